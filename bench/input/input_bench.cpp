// bench/input/input_bench.cpp: input queries in a frame loop. Each frame runs
// the host's event pump once (as Flip does) and then asks the keyboard,
// mouse and joystick commands 100 times; the counters show the pumps per
// frame (1 means the queries ran none of their own) and the cost of one
// query. A loop that only queries shows how seldom the queries pump. Runs
// inside a real program lifecycle.
#include <benchmark/benchmark.h>

#include "bench/runtime_main.h"
#include "core/runtime.h"
#include "host/gxhost.h"
#include "host/input_event.h"
#include "input/gxinput.h"
#include "input/input.h"
#include "startup/lifecycle.h"

namespace {

void BM_FrameOf100Queries(benchmark::State& state) {
    gxHost& host = *gxHost::current();
    const uint64_t pumps0 = host.pumpCount();
    int32_t sink = 0;
    for (auto _ : state) {
        host.idle();
        for (int i = 0; i < 20; ++i) {
            sink += KeyDown(1 + i) + KeyHit(200 + i) + MouseX() + MouseDown(1);
            sink += JoyXDir(0);
        }
    }
    benchmark::DoNotOptimize(sink);
    state.counters["pumps_per_frame"] =
        benchmark::Counter(double(host.pumpCount() - pumps0) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_FrameOf100Queries);

void BM_KeyDownWithoutFrames(benchmark::State& state) {
    gxHost& host = *gxHost::current();
    const uint64_t pumps0 = host.pumpCount();
    int32_t sink = 0;
    for (auto _ : state) sink += KeyDown(57);
    benchmark::DoNotOptimize(sink);
    state.counters["pumps_per_1M_queries"] =
        benchmark::Counter(double(host.pumpCount() - pumps0) * 1e6 / double(state.iterations()));
    state.counters["pumps_per_s"] = benchmark::Counter(double(host.pumpCount() - pumps0), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeyDownWithoutFrames);

void BM_KeyEventThroughSink(benchmark::State& state) {
    gxHost& host = *gxHost::current();
    gxInputEvent down, up;
    down.type = gxInputEventType::KeyDown;
    down.code = 30;
    down.plainChar = 'a';
    up.type = gxInputEventType::KeyUp;
    up.code = 30;
    for (auto _ : state) {
        host.deliverInput(down);
        host.deliverInput(up);
        benchmark::DoNotOptimize(GetKey());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeyEventThroughSink);

void runAll() { benchmark::RunSpecifiedBenchmarks(); }

}  // namespace

int main(int argc, char** argv) { return kvBenchInRuntime(argc, argv, runAll); }
