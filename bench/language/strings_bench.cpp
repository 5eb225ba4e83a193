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

namespace {

// The same cycle with std::string values behind the calling interface that
// compiled code has: every operation an out-of-line call on string handles.
[[gnu::noinline]] std::string* stdLoad(std::string* const* var) { return new std::string(**var); }
[[gnu::noinline]] std::string* stdConst(const char* text) { return new std::string(text); }
[[gnu::noinline]] std::string* stdConcat(std::string* a, std::string* b) {
    *a += *b;
    delete b;
    return a;
}
[[gnu::noinline]] int stdCompare(std::string* a, std::string* b) {
    const int c = a->compare(*b);
    delete a;
    delete b;
    return c < 0 ? -1 : c > 0;
}

void BM_StdStringThroughCalls(benchmark::State& state) {
    std::string* var = new std::string("player");
    for (auto _ : state) {
        std::string* s = stdConcat(stdLoad(&var), stdConst("_name"));
        benchmark::DoNotOptimize(stdCompare(s, stdConst("player_name")));
    }
    delete var;
}
BENCHMARK(BM_StdStringThroughCalls);

}  // namespace
