// PeekInt and PokeInt against plain loads and stores on a 64 KB block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "io/banks.h"

namespace {

// Measures what a bank access costs over a plain memory access, by storing an offset at itself and
// reading it back, four bytes further on in each iteration.
void BM_PokePeekInt(benchmark::State& state) {
    const int32_t bank = CreateBank(65536);
    int32_t offset = 0;
    for (auto _ : state) {
        PokeInt(bank, offset, offset);
        benchmark::DoNotOptimize(PeekInt(bank, offset));
        // Steps to the next int and wraps at the end of the block: 65532 + 4 = 65536, and 65536 &
        // 65532 is 0.
        offset = (offset + 4) & 65532;
    }
    FreeBank(bank);
}
BENCHMARK(BM_PokePeekInt);

void BM_RawStoreLoad(benchmark::State& state) {
    std::vector<char> block(65536);
    int32_t offset = 0;
    for (auto _ : state) {
        std::memcpy(block.data() + offset, &offset, 4);
        int32_t v;
        std::memcpy(&v, block.data() + offset, 4);
        benchmark::DoNotOptimize(v);
        offset = (offset + 4) & 65532;
    }
}
BENCHMARK(BM_RawStoreLoad);

}  // namespace
