// bench/game/game_bench.cpp: the game's start-up to the main menu, and one
// frame of the main menu at 800 x 600, on the virtual clock with the smallest
// game folder and with the generated game data (main menu and tutorial).
// Run under Xvfb: xvfb-run -a build/game_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "game/game.h"
#include "game_folder.h"
#include "startup/lifecycle.h"
#include "startup/replay/replay.h"

namespace {

benchmark::State* frameState = nullptr;

// A fresh game folder (the smallest one the game starts from) with its save
// folder inside, current for the run.
struct Folder : BenchFolder {
    Folder() {
        setenv("XDG_DATA_HOME", (dir + "/save").c_str(), 1);
        writegamefolder();
    }
};

void virtualclock(benchmark::State& state) {
    kvRunOptions o;
    o.virtualStepUs = 16667;
    if (auto e = kvPrepareRun(o)) state.SkipWithError(e->c_str());
}

// Start-up to the main menu, run again for every iteration.
template <class Where>
void BM_StartUp(benchmark::State& state) {
    Where folder;
    for (auto _ : state) {
        virtualclock(state);
        Execute(ptep::gamestartup, "", nullptr);
    }
}

// Frames timed by `frames`, which starts the game, settles and then renders
// one frame per iteration.
template <class Where, kvMainRoutine frames>
void BM_Frames(benchmark::State& state) {
    Where folder;
    virtualclock(state);
    frameState = &state;
    Execute(frames, "", nullptr);
}

void menuFrames() {
    ptep::gamestartup();
    for (int i = 0; i < 20; ++i) ptep::renderframe();  // past the frames that are not shown
    for (auto _ : *frameState) ptep::renderframe();
}

void tutorialFrames() {
    ptep::gamestartup();
    ptep::pendingfile = "levels\\tutorial\\tutorial";
    ptep::newfile = 1;
    for (int i = 0; i < 300; ++i) ptep::renderframe();  // loaded, landed, camera settled
    for (auto _ : *frameState) ptep::renderframe();
}

BENCHMARK(BM_StartUp<Folder>)->Name("BM_StartUpToMainMenu")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Frames<Folder, menuFrames>)->Name("BM_MainMenuFrame")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUp<GameDataFolder>)
    ->Name("BM_StartUpToMainMenuWithGameData")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Frames<GameDataFolder, menuFrames>)->Name("BM_MainMenuFrameWithGameData")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frames<GameDataFolder, tutorialFrames>)
    ->Name("BM_TutorialFrameWithGameData")
    ->Unit(benchmark::kMillisecond);

// Every level of the game in turn: loaded, settled for 90 frames (the
// camera introduction and the landing are past), then 30 frames timed by
// the CPU time of the game's thread. The slowest level's time per frame is
// the benchmark's result; its name is the label.
double threadseconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void levelFrames() {
    ptep::gamestartup();
    std::string slowest;
    double worst = 0, total = 0;
    int levels = 0;
    std::vector<std::string> files = {"levels\\tutorial\\tutorial"};
    for (const char* era : {"prehistoric", "medieval", "future", "bonus"})
        for (int n = 1; n <= 20; ++n) files.push_back(std::string("levels\\") + era + "\\" + std::to_string(n));
    for (auto _ : *frameState) {
        for (const std::string& file : files) {
            ptep::pendingfile = file;
            ptep::newfile = 1;
            for (int i = 0; i < 90; ++i) ptep::renderframe();
            const double start = threadseconds();
            for (int i = 0; i < 30; ++i) ptep::renderframe();
            const double perframe = (threadseconds() - start) / 30;
            total += perframe;
            ++levels;
            if (perframe > worst) worst = perframe, slowest = file;
        }
    }
    frameState->counters["slowest_ms"] = worst * 1e3;
    frameState->counters["mean_ms"] = total / levels * 1e3;
    frameState->SetLabel(slowest);
}

BENCHMARK(BM_Frames<GameDataFolder, levelFrames>)
    ->Name("BM_SlowestLevelFrameWithGameData")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
