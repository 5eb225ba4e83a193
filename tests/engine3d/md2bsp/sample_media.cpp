// tests/engine3d/md2bsp/sample_media.cpp: gzip and zip unpacking with zlib.
#include "sample_media.h"

#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Files pass through memory whole: readAll loads one, inflateAll expands it and writeAll stores
// the result, creating its folder first. unpackSample runs that chain once for a gzip file, while
// unpackZip walks the archive's central directory and expands and writes entry by entry. When
// unpackZip gives up midway, the files already written stay in the folder.
const char* kMediaDir = "/usr/share/doc/libirrlicht-dev/media/";

bool readAll(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool writeAll(const std::string& path, const uint8_t* data, size_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// Inflates a raw deflate stream (zip) or a gzip stream (windowBits 31).
bool inflateAll(const uint8_t* in, size_t size, int windowBits, std::vector<uint8_t>& out, size_t expected) {
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return false;
    // Without an expected size the first guess is 4 * size + 1024, so 100 packed bytes start with
    // 1424; the constant keeps the buffer non-empty, which the doubling below needs.
    out.resize(expected ? expected : size * 4 + 1024);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(size);
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.total_out == out.size()) out.resize(out.size() * 2);
        // Growing may move the buffer, so the write position is taken again each round from the
        // bytes produced so far.
        z.next_out = out.data() + z.total_out;
        z.avail_out = uInt(out.size() - z.total_out);
        rc = inflate(&z, Z_NO_FLUSH);
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    // Truncated input leaves the loop with Z_BUF_ERROR once inflate can make no progress, so only
    // a complete stream counts.
    return rc == Z_STREAM_END;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

std::string sampleMedia(const std::string& name) {
    const std::string path = kMediaDir + name + ".gz";
    return std::filesystem::exists(path) ? path : "";
}

std::string unpackSample(const std::string& name, const std::string& folder) {
    const std::string src = sampleMedia(name);
    if (src.empty()) return "";
    std::vector<uint8_t> packed, bytes;
    if (!readAll(src, packed) || !inflateAll(packed.data(), packed.size(), 31, bytes, 0)) return "";
    const std::string dst = folder + "/" + name;
    return writeAll(dst, bytes.data(), bytes.size()) ? dst : "";
}

bool unpackZip(const std::string& archive, const std::string& folder) {
    std::vector<uint8_t> zip;
    if (!readAll(archive, zip)) return false;
    // The central directory lists every entry with its sizes.
    size_t eocd = zip.size() >= 22 ? zip.size() - 22 : 0;
    while (eocd > 0 && le32(&zip[eocd]) != 0x06054b50) --eocd;
    // The search stops at offset 0 without testing it, so the signature is checked once more here.
    if (zip.size() < 22 || le32(&zip[eocd]) != 0x06054b50) return false;
    size_t at = le32(&zip[eocd + 16]);
    const int entries = le16(&zip[eocd + 10]);
    for (int e = 0; e < entries; ++e) {
        if (at + 46 > zip.size() || le32(&zip[at]) != 0x02014b50) return false;
        const uint16_t method = le16(&zip[at + 10]);
        const uint32_t packedSize = le32(&zip[at + 20]), size = le32(&zip[at + 24]);
        const uint16_t nameLen = le16(&zip[at + 28]), extra = le16(&zip[at + 30]), comment = le16(&zip[at + 32]);
        const uint32_t local = le32(&zip[at + 42]);
        std::string name(reinterpret_cast<const char*>(&zip[at + 46]), nameLen);
        // Advancing before the skip below lets continue reach the next entry; a 10-byte name with
        // no extra or comment moves by 56.
        at += 46 + size_t(nameLen) + extra + comment;
        // Folder entries need no file, as writeAll creates parents; a name containing ".." could
        // lead out of the target folder.
        if (name.empty() || name.back() == '/' || name.find("..") != std::string::npos) continue;
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (size_t(local) + 30 > zip.size()) return false;
        // The local header has its own name and extra lengths, which may differ from the
        // directory's: a header at 100 with lengths 8 and 4 puts the data at 142.
        const size_t data = size_t(local) + 30 + le16(&zip[local + 26]) + le16(&zip[local + 28]);
        if (data + packedSize > zip.size()) return false;
        std::vector<uint8_t> bytes;
        // Method 0 is stored bytes, copied unchanged, and method 8 is deflate; another method
        // fails the whole archive.
        if (method == 0) {
            bytes.assign(zip.begin() + long(data), zip.begin() + long(data + packedSize));
        } else if (method != 8 || !inflateAll(&zip[data], packedSize, -MAX_WBITS, bytes, size)) {
            return false;
        }
        if (!writeAll(folder + "/" + name, bytes.data(), bytes.size())) return false;
    }
    return true;
}
