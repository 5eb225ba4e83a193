// game/config.cpp: the display and sound options file "config.dat", and the
// way every save file is replaced: written whole to a temporary file next to
// it, forced to the disk, renamed over it, and the folder forced to the disk
// too, so that a save cut short at any moment (the process killed, the
// machine stopped) leaves either the previous file or the new one, and a
// save that cannot be written whole (a full disk) leaves the previous file
// and says so. A file that did not read back soundly is kept as name +
// ".bak" before the game first writes over it.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/paths.h"
#include "game/game.h"
#include "game/profiles.h"
#include "io/filesystem.h"
#include "io/streams.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

namespace {

std::set<std::string> unsoundsaves;  // names whose file did not read back soundly

int renamefile(const std::string& from, const std::string& to) {
    return std::rename(kvResolvePath(from).c_str(), kvResolvePath(to).c_str());
}

// 0 or 1 from a stored flag; anything else gives the fallback and marks the file.
int flagvalue(int stored, int fallback, bool& sound) {
    if (stored == 0 || stored == 1) return stored;
    sound = false;
    return fallback;
}

float volumevalue(float stored, float fallback, bool& sound) {
    if (std::isfinite(stored) && stored >= 0.0f && stored <= 1.0f) return stored;
    sound = false;
    return fallback;
}

}  // namespace

int (*savefilerename)(const std::string& from, const std::string& to) = renamefile;

bool parsesaveint(const std::string& line, int& value) {
    size_t a = 0, b = line.size();
    while (a < b && (line[a] == ' ' || line[a] == '\t')) ++a;
    while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == '\r')) --b;
    bool negative = false;
    if (a < b && line[a] == '-') {
        negative = true;
        ++a;
    }
    if (a == b || b - a > 9) return false;
    int n = 0;
    for (size_t i = a; i < b; ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        n = n * 10 + (line[i] - '0');
    }
    value = negative ? -n : n;
    return true;
}

void marksaveunsound(const std::string& name) { unsoundsaves.insert(name); }

void reportsavefailure(const std::string& name) {
    const std::string text = "could not save " + name + " (is the disk full?); the previous file is kept";
    DebugLog(Str(text));
    std::fprintf(stderr, "ptep: %s\n", text.c_str());
}

int beginsavefile(const std::string& name) {
    if (!savingenabled) return 0;
    const int stream = WriteFile(Str(getappdir(name + ".tmp")));
    if (!stream) reportsavefailure(name);
    return stream;
}

bool finishsavefile(int stream, const std::string& name) {
    if (!stream) return false;
    const std::string path = getappdir(name);
    const std::string temporary = kvResolvePath(path + ".tmp");
    auto fail = [&] {
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        reportsavefailure(name);
        return false;
    };
    if (!closeFileDurably(stream)) return fail();
    if (unsoundsaves.count(name)) {
        std::error_code ec;
        const std::string old = kvResolvePath(path);
        if (std::filesystem::exists(old, ec))
            std::filesystem::copy_file(old, kvResolvePath(path + ".bak"),
                                       std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return fail();  // no backup, no overwrite: the old file stays
    }
    if (savefilerename(path + ".tmp", path) != 0) return fail();
    // The rename is only lasting once the folder is on the disk; the new
    // file is complete either way, so a failure here is not a lost save.
    syncFolderOf(path);
    unsoundsaves.erase(name);
    return true;
}

void configload() {
    const std::string path = getappdir("config.dat");
    const int file = ReadFile(Str(path));
    if (!file) {
        isfullscreen = 1;
        displaycursor = 0;
        return;
    }
    // Five four-byte values; a short file gives what it holds and the
    // defaults for the rest.
    const int size = FileSize(Str(path));
    bool sound = size == 20;
    if (size >= 4) isfullscreen = flagvalue(ReadInt(file), 1, sound);
    if (size >= 8) ismusicon = flagvalue(ReadInt(file), 1, sound);
    if (size >= 12) musicvolumeconf = volumevalue(ReadFloat(file), 1.0f, sound);
    if (size >= 16) soundvolumeconf = volumevalue(ReadFloat(file), 1.0f, sound);
    if (size >= 20) displaycursor = flagvalue(ReadInt(file), 0, sound);
    if (size < 4) isfullscreen = 1;
    if (size < 20) displaycursor = 0;
    CloseFile(file);
    if (!sound) marksaveunsound("config.dat");
}

void configsave() {
    const int file = beginsavefile("config.dat");
    if (!file) return;
    WriteInt(file, isfullscreen);
    WriteInt(file, ismusicon);
    WriteFloat(file, musicvolumeconf);
    WriteFloat(file, soundvolumeconf);
    WriteInt(file, displaycursor);
    finishsavefile(file, "config.dat");
}

}  // namespace ptep
