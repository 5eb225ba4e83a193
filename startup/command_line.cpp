// startup/command_line.cpp: command-line splitting and the bundle trailer.
#include "startup/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// Works on a view and copies only the result. "prog a b" gives "a b"; after a quoted name the cut
// comes right behind the closing quote, so a space that follows it stays in the result.
std::string argumentText(std::string_view line) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    size_t end;
    if (!line.empty() && line.front() == '"') {
        end = line.find('"', 1);
    } else {
        end = line.find(' ');
    }
    if (end == std::string_view::npos) return {};
    return std::string(line.substr(end + 1));
}

std::string joinCommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty()) line += ' ';
        // An empty word is written as a pair of quotes so that it does not vanish. It also keeps
        // `line` non-empty, so the next word still gets its space.
        if (w.find(' ') != std::string::npos || w.empty())
            line += '"' + w + '"';
        else
            line += w;
    }
    return line;
}

std::optional<std::vector<uint8_t>> readFileBytes(const std::string& path) {
    struct stat st;
    // Opening a directory as a stream can succeed on Linux, so anything but a regular file is
    // refused first. An empty file gives an empty vector, not nullopt.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::vector<uint8_t>> readBundledImage(const std::string& executable) {
    std::FILE* f = std::fopen(executable.c_str(), "rb");
    if (!f) return std::nullopt;
    std::optional<std::vector<uint8_t>> image;
    uint8_t trailer[16];
    // Seeking back 16 bytes fails on a shorter file, which then counts as having no bundle.
    if (std::fseek(f, -16, SEEK_END) == 0 && std::fread(trailer, 1, 16, f) == 16 &&
        std::memcmp(trailer + 8, kBundleMagic, 8) == 0) {
        uint64_t size = 0;
        for (int i = 7; i >= 0; --i) size = size << 8 | trailer[i];
        // Having just read the last 16 bytes, the position equals the file size.
        const long end = std::ftell(f);
        // The length is checked before it is subtracted, so the start cannot fall before the file.
        // With 1000000 bytes and an image of 2000, the image starts at 997984.
        if (end >= 16 && size <= uint64_t(end - 16) &&
            std::fseek(f, end - 16 - long(size), SEEK_SET) == 0) {
            std::vector<uint8_t> bytes(size);
            if (std::fread(bytes.data(), 1, size, f) == size) image = std::move(bytes);
        }
    }
    std::fclose(f);
    return image;
}

bool writeBundle(const std::string& runtime, const std::vector<uint8_t>& image, const std::string& out) {
    const auto exe = readFileBytes(runtime);
    if (!exe) return false;
    // Failures to open or write are not tested one by one: the stream keeps its failed state until
    // the check after close().
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(exe->data()), std::streamsize(exe->size()));
    o.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    uint8_t trailer[16];
    uint64_t size = image.size();
    for (int i = 0; i < 8; ++i) trailer[i] = uint8_t(size >> (8 * i));
    std::memcpy(trailer + 8, kBundleMagic, 8);
    o.write(reinterpret_cast<const char*>(trailer), 16);
    // Closing first flushes the last buffered bytes, so a full disk is noticed by the check below.
    o.close();
    if (!o) return false;
    chmod(out.c_str(), 0755);
    return true;
}
