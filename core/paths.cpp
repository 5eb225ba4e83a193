// core/paths.cpp: separator and case-blind path resolution over POSIX.
#include "core/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The entry of `folder` whose name matches `name` without regard to case;
// the alphabetically first one when several do, so the choice is stable.
bool findIgnoringCase(const std::string& folder, std::string_view name, std::string& found) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool any = false;
    while (const dirent* e = readdir(dir)) {
        if (sameIgnoringCase(e->d_name, name) && (!any || found > e->d_name)) {
            found = e->d_name;
            any = true;
        }
    }
    closedir(dir);
    return any;
}

}  // namespace

std::string kvSlashes(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string kvResolvePath(std::string_view path) {
    if (kvHasZeroByte(path)) return {};
    std::string slashed = kvSlashes(path);
    if (slashed.empty() || exists(slashed)) return slashed;

    std::string out;
    size_t pos = 0;
    if (slashed[0] == '/') {
        out = "/";
        pos = 1;
    }
    bool matching = true;
    while (pos <= slashed.size()) {
        size_t end = slashed.find('/', pos);
        if (end == std::string::npos) end = slashed.size();
        const std::string_view part = std::string_view(slashed).substr(pos, end - pos);
        if (!part.empty()) {
            const std::string folder = out;
            if (!out.empty() && out.back() != '/') out += '/';
            std::string candidate = out + std::string(part);
            std::string match;
            if (matching && part != "." && part != ".." && !exists(candidate)) {
                if (findIgnoringCase(folder.empty() ? std::string(".") : folder, part, match))
                    candidate = out + match;
                else
                    matching = false;
            }
            out = std::move(candidate);
        }
        if (end < slashed.size() && (out.empty() || out.back() != '/')) out += '/';
        pos = end + 1;
    }
    return out;
}

std::string kvFullPath(std::string_view path) {
    std::string p = kvSlashes(path);
    if (p.empty() || p[0] != '/') {
        char cwd[4096];
        const std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/";
        p = base + "/" + p;
    }
    const bool trailing = p.back() == '/';
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos < p.size()) {
        size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        const std::string_view part = std::string_view(p).substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    if (out.empty() || trailing) out += '/';
    return out;
}

std::string kvDirectoryPart(std::string_view path) {
    const std::string full = kvFullPath(path);
    if (full.back() == '/') return {};
    return full.substr(0, full.rfind('/') + 1);
}

std::string kvFilePart(std::string_view path) {
    const std::string full = kvFullPath(path);
    return full.substr(full.rfind('/') + 1);
}

std::string kvExecutablePath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}
