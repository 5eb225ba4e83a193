// Handle churn: 10 million create/free cycles of entities, banks and streams
// (a particle system or a server opening a stream per connection) with a few
// thousand objects alive throughout. The counters show that the table's
// slots and the process's resident memory end where they started, and how
// long a cycle takes (the time in ms over 10 is ns per cycle); BM_HandleLookup in handles_bench.cpp is the lookup.
#include <benchmark/benchmark.h>


#include <vector>

#include "core/handles.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene/scene_object.h"
#include "io/banks.h"
#include "io/stream.h"
#include "support/process_stats.h"

namespace {

// A stream with no data behind it: it takes and frees its handle exactly as
// file and socket streams do, without their system calls.
class EmptyStream final : public Stream {
public:
    int read(void*, int) override { return 0; }
    int write(const void*, int n) override { return n; }
    int avail() override { return 0; }
    int eof() override { return 1; }
};

constexpr int kLive = 3000;  // per kind, alive throughout
constexpr int64_t kCycles = 10'000'000;

void BM_HandleChurn(benchmark::State& state) {
    const int kind = int(state.range(0));
    auto create = [kind]() -> int32_t {
        switch (kind) {
        case 0: return PivotEntity::create(nullptr)->handle();
        case 1: return CreateBank(16);
        default: return (new EmptyStream)->handle();
        }
    };
    auto destroy = [kind](int32_t h) {
        switch (kind) {
        case 0: FreeEntity(h); break;
        case 1: FreeBank(h); break;
        default: delete &kvLookup<Stream>(h, "Stream does not exist"); break;
        }
    };
    for (auto _ : state) {
        std::vector<int32_t> ring(kLive);
        for (int32_t& h : ring) h = create();
        // Warm up: one pass through the ring, so the table has its working size.
        for (int32_t& h : ring) destroy(h), h = create();
        const uint32_t startSlots = kvHandles().capacity();
        const double startMegabytes = residentMegabytes();
        for (int64_t n = 0; n < kCycles; ++n) {
            int32_t& h = ring[size_t(n % kLive)];
            destroy(h);
            h = create();
        }
        state.counters["slots_start"] = startSlots;
        state.counters["slots_end"] = kvHandles().capacity();
        state.counters["rss_start_MB"] = startMegabytes;
        state.counters["rss_end_MB"] = residentMegabytes();
        for (int32_t h : ring) destroy(h);
    }
    state.SetLabel(kind == 0 ? "entities" : kind == 1 ? "banks" : "streams");
}
BENCHMARK(BM_HandleChurn)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
