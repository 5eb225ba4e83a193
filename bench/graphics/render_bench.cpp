// bench/graphics/render_bench.cpp: the 3D device on an 800 x 600 windowed 3D
// display: a repeated brush state must reach GL no more (counted), and a 3D
// frame presented with Flip alone against the same frame with one line of
// Text drawn over it, whose extra cost is the read-back and upload that 2D
// over a 3D picture needs. Runs inside a real program lifecycle.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/runtime_main.h"
#include "core/runtime.h"
#include "graphics/graphics.h"
#include "graphics/graphics_state.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "graphics/gxrenderdevice.h"
#include "graphics/text.h"
#include "language/str.h"
#include "startup/lifecycle.h"

namespace {

gxMeshBuffer* grid = nullptr;
const char* const kLine = "Score 001230   Lives 3   Time 02:15";
gxBrushState brush;

// A 32 x 32 grid of quads over the view, lit by one light.
gxMeshBuffer* makeGrid(gxRenderDevice& d) {
    const int n = 32;
    gxMeshBuffer* mb = d.createMeshBuffer((n + 1) * (n + 1), n * n * 2);
    gxVertex* v = mb->lock(true);
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float u = float(x) / n, w = float(y) / n;
            v[y * (n + 1) + x] = {u * 2 - 1, 1 - w * 2, 5, 0, 0, -1, 0xFFFFFFFF, u, w, u, w};
        }
    uint16_t* i = mb->indices();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                           e = uint16_t(c + 1);
            *i++ = a, *i++ = b, *i++ = e, *i++ = a, *i++ = e, *i++ = c;
        }
    mb->unlock();
    return mb;
}

void renderFrame(gxRenderDevice& d, gxLight* light) {
    gxLight* lights[] = {light};
    d.beginScene(lights);
    d.setViewport(0, 0, 800, 600);
    d.setOrtho(1, 100, 2, 2);
    d.setViewMatrix(nullptr);
    d.clear(0.2f, 0.3f, 0.4f, 1, 1, true, true);
    d.setDepthMode(0);
    d.setWorldMatrix(nullptr);
    d.setBrush(brush);
    d.draw(grid, 0, grid->vertexCount(), 0, grid->triangleCount());
    d.endScene();
}

void BM_RepeatedBrushState(benchmark::State& state) {
    gxRenderDevice& d = *gxCurrentRenderDevice();
    d.beginScene({});
    d.setBrush(brush);
    const uint64_t before = d.platformCalls();
    for (auto _ : state) d.setBrush(brush);
    state.counters["gl_calls_after_first"] = double(d.platformCalls() - before);
    d.endScene();
}
BENCHMARK(BM_RepeatedBrushState);

void BM_Frame3DThenFlip800x600(benchmark::State& state) {
    gxRenderDevice& d = *gxCurrentRenderDevice();
    gxLight* light = d.createLight(1);
    const uint64_t reads = d.readBacks();
    for (auto _ : state) {
        renderFrame(d, light);
        Flip(0);
    }
    state.counters["read_backs"] = double(d.readBacks() - reads);
    d.freeLight(light);
}
BENCHMARK(BM_Frame3DThenFlip800x600)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Frame3DTextLineThenFlip800x600(benchmark::State& state) {
    gxRenderDevice& d = *gxCurrentRenderDevice();
    gxLight* light = d.createLight(1);
    const uint64_t reads = d.readBacks();
    for (auto _ : state) {
        renderFrame(d, light);
        Text(10, 10, Str(kLine).release());
        Flip(0);
    }
    state.counters["read_backs"] = benchmark::Counter(double(d.readBacks() - reads), benchmark::Counter::kAvgIterations);
    d.freeLight(light);
}
BENCHMARK(BM_Frame3DTextLineThenFlip800x600)->UseRealTime()->Unit(benchmark::kMillisecond);

// The two above with the frame drawn to completion outside the timing, so
// that only presenting (and the line) is timed: the difference between
// these two is the extra cost of the 2D line without the GPU's own drawing
// time folded in.
void presentOnly(benchmark::State& state, bool withText) {
    gxRenderDevice& d = *gxCurrentRenderDevice();
    gxLight* light = d.createLight(1);
    for (auto _ : state) {
        state.PauseTiming();
        renderFrame(d, light);
        d.finish();
        state.ResumeTiming();
        if (withText) Text(10, 10, Str(kLine).release());
        Flip(0);
        d.finish();
    }
    d.freeLight(light);
}

void BM_FlipAfter3DFrame800x600(benchmark::State& state) { presentOnly(state, false); }
BENCHMARK(BM_FlipAfter3DFrame800x600)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TextLineAndFlipAfter3DFrame800x600(benchmark::State& state) { presentOnly(state, true); }
BENCHMARK(BM_TextLineAndFlipAfter3DFrame800x600)->UseRealTime()->Unit(benchmark::kMicrosecond);

void runAll() {
    Graphics3D(800, 600, 0, 2);
    gxRenderDevice& d = *gxCurrentRenderDevice();
    grid = makeGrid(d);
    gxDisplay& display = *currentDisplay();
    gxCanvas* t1 = display.createCanvas(64, 64, kCanvasTexture | kCanvasTexColor | kCanvasTexMipmap);
    gxCanvas* t2 = display.createCanvas(64, 64, kCanvasTexture | kCanvasTexColor);
    brush.red = 0.8f, brush.green = 0.7f, brush.blue = 0.6f, brush.shininess = 0.3f;
    brush.fx = kFxAlphaTest | kFxVertexColor;
    brush.layers[0] = {t1, nullptr, 2, 0};
    brush.layers[1] = {t2, nullptr, 3, 1};
    Color(255, 255, 0);
    benchmark::RunSpecifiedBenchmarks();
}

}  // namespace

int main(int argc, char** argv) { return kvBenchInRuntime(argc, argv, runAll); }
