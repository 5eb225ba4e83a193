// game/appdir.cpp: the per-user save folder. It is the XDG data home
// ($XDG_DATA_HOME, or ~/.local/share when that is unset or not absolute)
// followed by "PTEP/", created when missing. When it cannot be made or
// written the game runs without saving and says so once on standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "game/game.h"
#include "io/banks.h"
#include "io/filesystem.h"
#include "language/str.h"

namespace ptep {

std::string getappdir(const std::string& name) { return appdatadir + name; }

// Only the user's application-data folder (26) is known on this platform;
// any other folder number gives an empty path.
std::string getspecialfolderlocation(int folder) {
    if (folder != 26) return "";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return "";
    return std::string(home) + "/.local/share";
}

std::string peekstring(int bank) {
    std::string text;
    const int size = BankSize(bank);
    for (int i = 0; i < size; ++i) {
        const int c = PeekByte(bank, i);
        if (c == 0) break;
        text += char(c);
    }
    return text;
}

void setupappdatadir() {
    std::string base = getspecialfolderlocation(26);
    savingenabled = 0;
    if (!base.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(base, ec);
        const Str remembered(CurrentDir());
        if (FileType(Str(base)) == 2) {
            ChangeDir(Str(base));
            if (FileType(Str("PTEP")) == 0) CreateDir(Str("PTEP"));
            ChangeDir(remembered.copy());
        }
        if (base.back() != '/') base += '/';
        const std::string folder = base + "PTEP";
        savingenabled = FileType(Str(folder)) == 2 && access(folder.c_str(), R_OK | W_OK | X_OK) == 0;
    }
    if (!savingenabled)
        std::fprintf(stderr, "ptep: the save folder %sPTEP cannot be used; playing without saving\n", base.c_str());
    appdatadir = base + "PTEP\\";
}

}  // namespace ptep
