// bench/game/soak_bench.cpp: the game played for a long time. The route
// bot plays every generated level one after another (tutorial, then each
// era's levels), going back to the main menu after each, on the virtual
// clock, until MINUTES of game time have passed (default 60). After each
// level it prints a CSV line: the level, game minutes so far, resident
// memory, live handles and open files. The last lines compare the end of
// the run with the end of the first round of levels (the goal: no growth
// beyond 2 %). Run under Xvfb: xvfb-run -a build/game_soak [MINUTES]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "core/clock.h"
#include "core/handles.h"
#include "game/game.h"
#include "route_bot.h"
#include "startup/lifecycle.h"
#include "support/process_stats.h"

namespace {

constexpr int kTicksPerSecond = 30;

struct Sample {
    double minutes = 0;
    double residentMb = 0;
    uint32_t handles = 0;
    int files = 0;
};

std::vector<std::string> levelOrder() {
    std::vector<std::string> levels{"levels/tutorial/tutorial"};
    for (const char* era : {"prehistoric", "medieval", "future", "bonus"})
        for (int n = 1; n <= 20; ++n) levels.push_back(std::string("levels/") + era + "/" + std::to_string(n));
    return levels;
}

double gameMinutes = 60;
std::vector<Sample> samples;
size_t firstRound = 0;  // samples in the first round of levels

void soak() {
    using namespace ptep;
    gamestartup();
    const std::vector<std::string> levels = levelOrder();
    long ticks = 0;
    std::printf("level,game_minutes,resident_mb,live_handles,open_files,won\n");
    for (size_t i = 0; double(ticks) / kTicksPerSecond / 60 < gameMinutes; ++i) {
        const std::string& level = levels[i % levels.size()];
        const routebot::LevelResult r = routebot::playlevel(level);
        ticks += r.ticks;
        pendingfile = "mainmenu";
        newfile = 1;
        for (int tick = 0; tick < 60; ++tick, ++ticks) logicframe();
        const Sample s{double(ticks) / kTicksPerSecond / 60, residentMegabytes(), kvHandles().live(), openFiles()};
        samples.push_back(s);
        if (i + 1 == levels.size()) firstRound = samples.size();
        std::printf("%s,%.2f,%.1f,%u,%d,%d\n", level.c_str(), s.minutes, s.residentMb, s.handles, s.files, r.won);
        std::fflush(stdout);
    }
}

// The most of each measure over a stretch of samples.
Sample most(size_t from, size_t to) {
    Sample m;
    for (size_t i = from; i < to; ++i) {
        m.residentMb = std::max(m.residentMb, samples[i].residentMb);
        m.handles = std::max(m.handles, samples[i].handles);
        m.files = std::max(m.files, samples[i].files);
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) gameMinutes = std::atof(argv[1]);
    GameDataFolder folder;
    kvClockSetVirtual(16667);
    Execute(soak, "", nullptr);
    if (firstRound == 0 || firstRound >= samples.size()) {
        std::printf("# fewer levels than one round and one more: no comparison (give more minutes)\n");
        return 0;
    }
    const Sample first = most(0, firstRound), rest = most(firstRound, samples.size());
    auto growth = [](double a, double b) { return a > 0 ? (b - a) * 100 / a : 0.0; };
    std::printf("# most after the first round / after it: resident %.1f / %.1f MB (%+.1f %%), handles %u / %u "
                "(%+.1f %%), open files %d / %d\n",
                first.residentMb, rest.residentMb, growth(first.residentMb, rest.residentMb), first.handles,
                rest.handles, growth(first.handles, rest.handles), first.files, rest.files);
    return 0;
}
