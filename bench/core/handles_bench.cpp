// Handle lookup cost: the path every command takes from a handle to its
// object.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/handles.h"

namespace {

struct Thing {
    static constexpr HandleKind kHandleKind = HandleKind::Entity;
    int value = 1;
};

void BM_HandleLookup(benchmark::State& state) {
    HandleTable& table = kvHandles();
    table.clear();
    std::vector<Thing> things(100000);
    std::vector<int32_t> handles;
    for (Thing& t : things) handles.push_back(table.add(HandleKind::Entity, &t));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&kvLookup<Thing>(handles[i], "Entity does not exist"));
        i = (i + 7919) % handles.size();
    }
    table.clear();
}
BENCHMARK(BM_HandleLookup);

}  // namespace
