// game/main.cpp: the game executable. Runs the game's main routine as the
// program under the runtime's lifecycle. Until the game itself lands, the
// main routine opens the default window and waits for a key or the close box.
#include <string>
#include <vector>

#include "graphics/gxhost.h"
#include "language/str.h"
#include "language/system_commands.h"
#include "startup/command_line.h"
#include "startup/lifecycle.h"
#include "startup/replay.h"

namespace {

void gameMain() {
    AppTitle(Str("Quillo Hollowfin Pondskip Trials 2: Epoch Panic"), Str(""));
    gxHost* host = gxHost::current();
    host->showWindow(400, 300);
    while (!host->takeKeyHit()) Delay(10);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const int status = kvSetUpRun(args, "ptep"); status >= 0) return status;
    std::vector<std::string> words{argv[0]};
    words.insert(words.end(), args.begin(), args.end());
    Execute(gameMain, argumentText(joinCommandLine(words)), nullptr);
    return kvRunExitStatus();
}
