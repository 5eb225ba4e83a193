// String internals against std::string doing the same work: load a
// variable, concatenate a short literal, compare, release.
#include <benchmark/benchmark.h>

#include <string>

#include "language/strings.h"

namespace {

void BM_KorvoStringCycle(benchmark::State& state) {
    StringRecord* var = kvNewString("player");
    for (auto _ : state) {
        StringRecord* s = _kvStrConcat(_kvStrLoad(&var), _kvStrConst("_name"));
        benchmark::DoNotOptimize(_kvStrCompare(s, _kvStrConst("player_name")));
    }
    _kvStrRelease(var);
}
BENCHMARK(BM_KorvoStringCycle);

void BM_StdStringCycle(benchmark::State& state) {
    std::string var = "player";
    benchmark::DoNotOptimize(var);
    for (auto _ : state) {
        std::string s = var;
        s += std::string("_name");
        std::string other("player_name");
        benchmark::DoNotOptimize(s.compare(other));
    }
}
BENCHMARK(BM_StdStringCycle);

}  // namespace
