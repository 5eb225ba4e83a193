// bench/graphics/graphics_bench.cpp: the 2D hot paths on an 800 x 600 32-bit
// windowed display: masked DrawImage, solid Rect, Cls, WritePixelFast inside
// one lock (beside a raw store loop), and Flip of an unchanged buffer, which
// must upload nothing. Runs inside a real program lifecycle.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench/runtime_main.h"
#include "core/runtime.h"
#include "graphics/graphics.h"
#include "graphics/images.h"
#include "host/gxhost.h"
#include "startup/lifecycle.h"

namespace {

int32_t sprite = 0;

void BM_DrawImageMasked64(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        DrawImage(sprite, (i * 37) % 700, (i * 53) % 500, 0);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawImageMasked64);

void BM_RectSolid100(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        Rect((i * 37) % 700, (i * 53) % 500, 100, 100, 1);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RectSolid100);

void BM_Cls800x600(benchmark::State& state) {
    for (auto _ : state) Cls();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Cls800x600);

void BM_WritePixelFastLocked(benchmark::State& state) {
    LockBuffer(0);
    for (auto _ : state)
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) WritePixelFast(x, y, x ^ y, 0);
    UnlockBuffer(0);
    state.SetItemsProcessed(state.iterations() * 800 * 600);
}
BENCHMARK(BM_WritePixelFastLocked);

// The same stores written straight into memory, one call-free store per
// pixel with the address computed from x and y.
void BM_RawStoreLoop(benchmark::State& state) {
    static uint32_t pixels[800 * 600];
    for (auto _ : state)
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                uint32_t* p = pixels + y * 800 + x;
                benchmark::DoNotOptimize(p);
                *p = uint32_t(x ^ y) & 0xFFFFFF;
            }
    state.SetItemsProcessed(state.iterations() * 800 * 600);
}
BENCHMARK(BM_RawStoreLoop);

// The same stores where each pixel is one call, as compiled programs call
// every command: the floor for any per-pixel command.
[[gnu::noinline]] void rawStore(uint8_t* base, int pitch, int x, int y, uint32_t argb) {
    *reinterpret_cast<uint32_t*>(base + size_t(y) * pitch + size_t(x) * 4) = argb & 0xFFFFFF;
}

void BM_RawStoreCallPerPixel(benchmark::State& state) {
    static uint32_t pixels[800 * 600];
    auto* base = reinterpret_cast<uint8_t*>(pixels);
    for (auto _ : state)
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) rawStore(base, 3200, x, y, uint32_t(x ^ y));
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations() * 800 * 600);
}
BENCHMARK(BM_RawStoreCallPerPixel);

void BM_FlipUnchanged800x600(benchmark::State& state) {
    gxHost& host = *gxHost::current();
    Flip(0);
    const uint64_t before = host.uploadCount();
    for (auto _ : state) Flip(0);
    state.counters["uploads"] = double(host.uploadCount() - before);
}
BENCHMARK(BM_FlipUnchanged800x600);

void runAll() {
    Graphics(800, 600, 0, 2);
    SetBuffer(BackBuffer());
    sprite = CreateImage(64, 64, 1);
    SetBuffer(ImageBuffer(sprite, 0));
    Color(192, 128, 64);
    Oval(2, 2, 60, 60, 1);
    SetBuffer(BackBuffer());
    benchmark::RunSpecifiedBenchmarks();
}

}  // namespace

int main(int argc, char** argv) { return kvBenchInRuntime(argc, argv, runAll); }
