// bench/runtime_main.h: the main routine of a benchmark program whose
// benchmarks need the runtime around them (window, graphics, sound, input):
// `body` runs as the program's main routine, does its set-up and calls
// benchmark::RunSpecifiedBenchmarks. The debug log stays quiet.
#pragma once

#include <benchmark/benchmark.h>

#include "startup/lifecycle.h"

inline int kvBenchInRuntime(int argc, char** argv, kvMainRoutine body) {
    benchmark::Initialize(&argc, argv);
    Execute(body, "", nullptr);
    benchmark::Shutdown();
    return 0;
}
