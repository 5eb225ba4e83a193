// game/main.cpp: the game executable. Runs the game's main program under the
// runtime's lifecycle from the game folder: the current directory when it
// holds the game's files ("mainmenu.xml"), else "gamedata/" next to the
// executable. `ptep --debug` prints the game's debug log to standard output.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "game/game.h"
#include "startup/command_line.h"
#include "startup/lifecycle.h"
#include "startup/replay/replay.h"

namespace {

void enterdatafolder() {
    std::error_code ec;
    if (std::filesystem::exists("mainmenu.xml", ec)) return;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    const std::filesystem::path data = exe.parent_path() / "gamedata";
    if (std::filesystem::is_directory(data, ec) && std::filesystem::exists(data / "mainmenu.xml", ec))
        if (chdir(data.c_str()) != 0) return;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const int status = kvSetUpRun(args, "ptep"); status >= 0) return status;
    const bool debug = !args.empty() && args.front() == "--debug";
    if (debug) args.erase(args.begin());
    enterdatafolder();
    StdioDebugSink stdiosink;
    std::vector<std::string> words{argv[0]};
    words.insert(words.end(), args.begin(), args.end());
    Execute(ptep::gamemain, argumentText(joinCommandLine(words)), debug ? &stdiosink : nullptr);
    return kvRunExitStatus();
}
