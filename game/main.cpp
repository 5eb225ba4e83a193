// game/main.cpp: the game executable. Runs the game's main program under the
// runtime's lifecycle from the game folder: the current directory when it
// holds the game's files ("mainmenu.xml"), else "gamedata/" next to the
// executable. `ptep --debug` prints the game's debug log to standard output.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "game/game.h"
#include "startup/command_line.h"
#include "startup/korvo_version.h"
#include "startup/lifecycle.h"
#include "startup/replay/replay.h"

namespace {

// Answers --help and --version itself, takes --debug out, lets the runtime pick up its run
// options, then moves to the data folder and runs ptep::gamemain. The order counts: each step
// works on the arguments the one before has left, and the game may start only once the current
// folder is settled. The exit status comes from the runtime.
constexpr const char* kUsage = "usage: ptep [--debug] [--kv-OPTION...]\n";
constexpr const char* kHelp =
    "Quillo Hollowfin Pondskip Trials 2: Epoch Panic.\n"
    "\n"
    "  --debug     print the game's debug log to standard output\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Run options (also from KORVO_RUN): --kv-record=FILE, --kv-replay=FILE,\n"
    "--kv-virtual-clock[=MS], --kv-frames=N, --kv-capture=DIR,\n"
    "--kv-capture-every=N, --kv-capture-frames=LIST, --kv-input=FILE\n"
    "(see korvo --help).\n"
    "\n"
    "The game reads its data from the current folder when it holds\n"
    "mainmenu.xml, else from gamedata/ next to the executable; progress,\n"
    "scores and options are kept in $XDG_DATA_HOME/PTEP/ (by default\n"
    "~/.local/share/PTEP/).\n";

void enterdatafolder() {
    std::error_code ec;
    if (std::filesystem::exists("mainmenu.xml", ec)) return;
    // Names the running executable whatever the current folder or argv[0] is; this path exists on
    // Linux. If it cannot be read, the current folder stays.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    const std::filesystem::path data = exe.parent_path() / "gamedata";
    if (std::filesystem::is_directory(data, ec) && std::filesystem::exists(data / "mainmenu.xml", ec))
        if (chdir(data.c_str()) != 0) return;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("%s\n%s", kUsage, kHelp);
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::printf("ptep %s\n", kKorvoVersion);
        return 0;
    }
    // --debug may stand anywhere among the options.
    bool debug = false;
    // The scan stops at the first word without a leading --, and only one --debug is taken out. It
    // has to go before the dash check below, which would refuse it as unknown.
    for (size_t i = 0; i < args.size() && args[i].rfind("--", 0) == 0; ++i)
        if (args[i] == "--debug") {
            debug = true;
            args.erase(args.begin() + long(i));
            break;
        }
    // A status of 0 or more ends the program here; a negative one means go on.
    if (const int status = kvSetUpRun(args, "ptep"); status >= 0) return status;
    // What still starts with a dash is an error, but a lone - passes as a plain word.
    for (const std::string& a : args)
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "ptep: unknown option %s (ptep --help tells the options)\n", a.c_str());
            return 2;
        }
    enterdatafolder();
    StdioDebugSink stdiosink;
    // args lacks the program name, so it goes back in front.
    std::vector<std::string> words{argv[0]};
    words.insert(words.end(), args.begin(), args.end());
    Execute(ptep::gamemain, argumentText(joinCommandLine(words)), debug ? &stdiosink : nullptr);
    return kvRunExitStatus();
}
