// bench/replay/replay_bench.cpp: a frame loop with and without recording,
// and a program that waits on a 60 Hz timer, replayed and captured on the
// virtual clock, against the real time it takes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "graphics/graphics.h"
#include "input/input.h"
#include "language/system_commands.h"
#include "startup/lifecycle.h"
#include "startup/replay/replay.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string temp(const char* name) { return "/tmp/kvreplay-bench-" + std::to_string(getpid()) + "-" + name; }

void prepare(const kvRunOptions& o, benchmark::State& state) {
    if (auto e = kvPrepareRun(o)) state.SkipWithError(e->c_str());
}

// --- a frame loop ------------------------------------------------------------------

benchmark::State* loopState = nullptr;

void frameLoopProgram() {
    Graphics(320, 240, 32, 2);
    SetBuffer(BackBuffer());
    int x = 0;
    for (auto _ : *loopState) {
        for (int key : {200, 203, 205, 208}) x += KeyDown(key);
        x += MilliSecs() & 1;
        Cls();
        Rect(x % 300, 100, 20, 20);
        Flip(0);
    }
}

void BM_FrameLoop(benchmark::State& state) {
    kvRunOptions o;
    if (state.range(0)) o.recordPath = temp("loop.kvr");
    prepare(o, state);
    loopState = &state;
    Execute(frameLoopProgram, "", nullptr);
    std::filesystem::remove(temp("loop.kvr"));
}
BENCHMARK(BM_FrameLoop)->ArgName("recording")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --- a program that waits on the clock ----------------------------------------
// Times are those of the program's main routine: the runtime's start-up
// and shutdown around it cost the same in real, replayed and virtual runs.

constexpr int kFrames = 120;
double programSeconds = 0;

void waitingProgram() {
    const auto t0 = Clock::now();
    Graphics(320, 240, 32, 2);
    SetBuffer(BackBuffer());
    const int32_t timer = CreateTimer(60);
    for (int f = 0; f < kFrames; ++f) {
        WaitTimer(timer);
        Cls();
        Rect((MilliSecs() / 5) % 300, 100, 20, 20);
        Flip(0);
    }
    FreeTimer(timer);
    programSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
}

// Records the waiting program once on the real clock; its length in seconds.
double recordedSeconds() {
    static const double seconds = [] {
        kvRunOptions o;
        o.recordPath = temp("wait.kvr");
        kvPrepareRun(o);
        Execute(waitingProgram, "", nullptr);
        std::atexit([] { std::filesystem::remove(temp("wait.kvr")); });
        return programSeconds;
    }();
    return seconds;
}

// Runs the waiting program per iteration; reports how many times faster
// than `realSeconds` per run it went.
template <class Setup>
void timesRealTime(benchmark::State& state, double realSeconds, Setup setup) {
    double spent = 0;
    for (auto _ : state) {
        setup();
        Execute(waitingProgram, "", nullptr);
        state.SetIterationTime(programSeconds);
        spent += programSeconds;
    }
    state.counters["x_real_time"] = realSeconds * double(state.iterations()) / spent;
}

void BM_ReplayWaitingProgram(benchmark::State& state) {
    const double real = recordedSeconds();
    kvRunOptions o;
    o.replayPath = temp("wait.kvr");
    timesRealTime(state, real, [&] { prepare(o, state); });
}
BENCHMARK(BM_ReplayWaitingProgram)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CaptureOnVirtualClock(benchmark::State& state) {
    kvRunOptions o;
    o.virtualStepUs = 16667;
    o.captureDir = temp("frames");
    o.captureEvery = 1;
    timesRealTime(state, kFrames / 60.0, [&] { prepare(o, state); });
    std::filesystem::remove_all(o.captureDir);
}
BENCHMARK(BM_CaptureOnVirtualClock)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
