// bench/game/levels_bench.cpp: CPU time per frame at 800 x 600 in the
// generated levels. One start-up; every level is loaded and timed over a
// short stretch of frames (the character standing at its start); the
// slowest level is then measured properly. Counters: the slowest level's
// index (0 tutorial, then 20 per era) and its stretch time per frame.
// Run under Xvfb: xvfb-run -a build/game_bench --benchmark_filter=Level
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "startup/lifecycle.h"
#include "startup/replay.h"

namespace {

benchmark::State* levelState = nullptr;

std::vector<std::string> levelfiles() {
    std::vector<std::string> v = {"levels\\tutorial\\tutorial"};
    for (const char* era : {"prehistoric", "medieval", "future", "bonus"})
        for (int n = 1; n <= 20; ++n) v.push_back(std::string("levels\\") + era + "\\" + std::to_string(n));
    return v;
}

double cpuseconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

void loadlevel(const std::string& file) {
    ptep::pendingfile = file;
    ptep::newfile = 1;
    for (int i = 0; i < 90; ++i) ptep::renderframe();  // loaded, the character landed, the intro faded
}

void slowestLevel() {
    ptep::gamestartup();
    const std::vector<std::string> files = levelfiles();
    size_t slowest = 0;
    double worst = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        loadlevel(files[i]);
        const double start = cpuseconds();
        for (int f = 0; f < 30; ++f) ptep::renderframe();
        const double perframe = (cpuseconds() - start) / 30;
        if (perframe > worst) worst = perframe, slowest = i;
    }
    loadlevel(files[slowest]);
    for (auto _ : *levelState) ptep::renderframe();
    levelState->counters["slowest_level"] = double(slowest);
    levelState->counters["stretch_ms_per_frame"] = worst * 1000;
}

void BM_SlowestLevelFrame(benchmark::State& state) {
    const std::string old = std::filesystem::current_path();
    const std::string save = std::filesystem::temp_directory_path() / "kvgame-levels-bench";
    std::filesystem::create_directories(save + "/PTEP");
    std::string profile = "1\n!\nBENCH\n1\n1\n0\n0\n6\n0\n0\n";
    for (int i = 0; i < 80; ++i) profile += "0\n";
    std::ofstream(save + "/PTEP/playerprofiles.txt") << profile;
    setenv("XDG_DATA_HOME", save.c_str(), 1);
    std::filesystem::current_path(KV_GAMEDATA_DIR);
    kvRunOptions o;
    o.virtualStepUs = 16667;
    if (auto e = kvPrepareRun(o)) state.SkipWithError(e->c_str());
    levelState = &state;
    Execute(slowestLevel, "", nullptr);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(save);
}
// A fixed count: the sweep over every level runs once.
BENCHMARK(BM_SlowestLevelFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
