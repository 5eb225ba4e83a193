// core/paths.cpp: separator and case-blind path resolution over POSIX.
#include "core/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The listings of folders searched without regard to case, kept while the
// folder is unchanged: a level load probes the same few folders for many
// names that are not there, and reading a folder of hundreds of entries for
// each probe costs far more than the one stat that checks a kept listing.
class FolderListings {
public:
    enum class Result { NoFolder, NoMatch, Found };

    // The entry of `folder` whose name matches `name` without regard to
    // case; the alphabetically first one when several do, so the choice is
    // stable.
    Result find(const std::string& folder, std::string_view name, std::string& found) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Result::NoFolder;
        const std::string key = lowered(name);
        std::lock_guard lock(mutex_);
        Listing& listing = listings_[folder];
        if (!listing.kept || !listing.sameFolder(st)) {
            if (!read(folder, st, listing)) {
                listings_.erase(folder);
                return Result::NoFolder;
            }
        }
        const auto it = listing.names.find(key);
        if (it == listing.names.end()) return Result::NoMatch;
        found = it->second;
        return Result::Found;
    }

private:
    struct Listing {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        bool kept = false;  // false: read again on the next search
        // Lower-cased name -> the alphabetically first entry with that name.
        std::unordered_map<std::string, std::string> names;

        bool sameFolder(const struct stat& st) const {
            return st.st_dev == device && st.st_ino == inode && st.st_mtim.tv_sec == modified.tv_sec &&
                   st.st_mtim.tv_nsec == modified.tv_nsec;
        }
    };

    static std::string lowered(std::string_view name) {
        std::string out(name);
        for (char& c : out) c = lower(c);
        return out;
    }

    // Reads the folder into `listing`; false when it cannot be opened.
    static bool read(const std::string& folder, const struct stat& st, Listing& listing) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) return false;
        listing.names.clear();
        while (const dirent* e = readdir(dir)) {
            auto [it, added] = listing.names.try_emplace(lowered(e->d_name), e->d_name);
            if (!added && it->second > e->d_name) it->second = e->d_name;
        }
        closedir(dir);
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        listing.modified = st.st_mtim;
        // A folder stamps a change with a coarse clock, so a change made in
        // the same tick as this reading would leave the stamp as it is. A
        // listing is kept only when its stamp is older than any tick that
        // could still be running (the file system's clock, not a reading a
        // program sees).
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        listing.kept = now.tv_sec - st.st_mtim.tv_sec > kSettledSeconds;
        return true;
    }

    // Longer than the coarsest time stamps of common file systems (two
    // seconds) and the clock tick.
    static constexpr time_t kSettledSeconds = 3;

    std::mutex mutex_;
    std::unordered_map<std::string, Listing> listings_;
};

FolderListings::Result findIgnoringCase(const std::string& folder, std::string_view name, std::string& found) {
    // Never destroyed: files may still be resolved while other statics are
    // torn down at exit.
    static FolderListings& listings = *new FolderListings;
    return listings.find(folder, name, found);
}

// A folder part ("" or ending in "/") the component walk below keeps
// exactly as written when it exists: no empty component but a leading "/",
// no "." or "..".
bool plainFolder(std::string_view prefix) {
    if (prefix.find("//") != std::string_view::npos) return false;
    size_t pos = 0;
    while (pos < prefix.size()) {
        const size_t end = prefix.find('/', pos);
        const std::string_view part = prefix.substr(pos, end - pos);
        if (part == "." || part == "..") return false;
        pos = end + 1;
    }
    return true;
}

// The common case of a name that is not there as written: its folder is,
// so only the last component needs matching, without a stat per component.
// False when the folder is not there as written (the walk handles that).
bool resolveInExistingFolder(const std::string& slashed, std::string& out) {
    const size_t slash = slashed.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(slashed).substr(nameAt);
    // The folder as the walk names it: "." for none, else with its final "/".
    const std::string prefix = slashed.substr(0, nameAt);
    if (name.empty() || name == "." || name == ".." || !plainFolder(prefix)) return false;
    std::string match;
    switch (findIgnoringCase(prefix.empty() ? std::string(".") : prefix, name, match)) {
    case FolderListings::Result::NoFolder:
        return false;
    case FolderListings::Result::NoMatch:
        out = slashed;
        return true;
    case FolderListings::Result::Found:
        out = prefix + match;
        return true;
    }
    return false;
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
    if (std::string resolved; resolveInExistingFolder(slashed, resolved)) return resolved;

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
                if (findIgnoringCase(folder.empty() ? std::string(".") : folder, part, match) ==
                    FolderListings::Result::Found)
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
