// bench/engine3d/render/world_render_bench.cpp: RenderWorld on a 640 x 480
// windowed 3D display. Each scene prints its definition; per frame it
// reports the time in the runtime (RenderWorld returning, with GL calls
// queued), the time GL then needs to finish, draw calls and heap
// allocations once the scene is steady. Runs inside a program lifecycle.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine3d/brush/brush.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/device_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/texture/textures.h"
#include "graphics/graphics.h"
#include "graphics/gxrenderdevice.h"
#include "startup/lifecycle.h"
#include "startup/runtime.h"

namespace {
std::atomic<uint64_t> allocations{0};
}

// Out of line so that the compiler sees no mismatch between the malloc
// inside and the deletes.
[[gnu::noinline]] void* operator new(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

struct Scene {
    std::vector<int32_t> entities;
    void clear() {
        ClearWorld(1, 1, 1);
        entities.clear();
    }
};

void setupView() {
    const int32_t cam = CreateCamera();
    CameraRange(cam, 1, 1000);
    const int32_t light = CreateLight(1);
    RotateEntity(light, 30, 20, 0);
    AmbientLight(60, 60, 60);
}

// `count` cubes spread over the view, sharing one mesh; `brushes` distinct
// textured brushes painted on the entities in turn.
void buildCubes(Scene& s, int count, int brushes) {
    setupView();
    const int32_t tex = CreateTexture(64, 64);
    std::vector<int32_t> b;
    for (int i = 0; i < brushes; ++i) {
        b.push_back(CreateBrush(float(100 + i * 3 % 155), 200, float(255 - i * 5 % 200)));
        BrushTexture(b.back(), tex);
    }
    const int32_t master = CreateCube();
    PaintMesh(master, b[0]);
    HideEntity(master);
    const int side = 1;
    for (int i = 0; i < count; ++i) {
        const int32_t e = CopyEntity(master);
        if (brushes > 1) PaintEntity(e, b[i % brushes]);
        const float x = float(i % 40) * 4 - 78, y = float(i / 40 % 25) * 4 - 48, z = 120 + float(i / 1000) * 8;
        PositionEntity(e, x, y, z);
        ScaleEntity(e, float(side), float(side), float(side));
        s.entities.push_back(e);
    }
    std::printf("scene: %d textured cubes (24 vertices, 12 triangles) sharing one mesh, %d brush(es), "
                "one directional light, all turning every frame, 640 x 480\n",
                count, brushes);
}

void buildQuads(Scene& s, int count) {
    setupView();
    const int32_t quad = CreateMesh();
    const int32_t surf = CreateSurface(quad);
    AddVertex(surf, -1, 1, 0, 0, 0);
    AddVertex(surf, 1, 1, 0, 1, 0);
    AddVertex(surf, 1, -1, 0, 1, 1);
    AddVertex(surf, -1, -1, 0, 0, 1);
    AddTriangle(surf, 0, 1, 2);
    AddTriangle(surf, 0, 2, 3);
    UpdateNormals(quad);
    EntityAlpha(quad, 0.5f);
    EntityFX(quad, 16);
    HideEntity(quad);
    for (int i = 0; i < count; ++i) {
        const int32_t e = CopyEntity(quad);
        EntityColor(e, float(i * 7 % 255), 128, float(255 - i * 3 % 255));
        PositionEntity(e, float(i % 25) * 3 - 36, float(i / 25 % 20) * 3 - 28, 60 + float(i % 17) * 2);
        s.entities.push_back(e);
    }
    std::printf("scene: %d alpha-blended quads (alpha 0.5), depth-sorted every frame, 640 x 480\n", count);
}

void runScene(benchmark::State& state, Scene& s) {
    gxRenderDevice& d = *gxCurrentRenderDevice();
    auto frame = [&](double* runtime, double* gl) {
        for (int32_t e : s.entities) TurnEntity(e, 0.5f, 1, 0);
        const auto t0 = Clock::now();
        RenderWorld();
        const auto t1 = Clock::now();
        d.finish();
        const auto t2 = Clock::now();
        if (runtime) *runtime += std::chrono::duration<double, std::milli>(t1 - t0).count();
        if (gl) *gl += std::chrono::duration<double, std::milli>(t2 - t1).count();
    };
    for (int i = 0; i < 3; ++i) frame(nullptr, nullptr);  // settle: buffers, brushes, list capacities
    double runtime = 0, gl = 0;
    const uint64_t calls = worldDrawCalls();
    const uint64_t allocs = allocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        frame(&runtime, &gl);
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["runtime_ms"] = runtime / n;
    state.counters["gl_ms"] = gl / n;
    state.counters["draw_calls"] = double(worldDrawCalls() - calls) / n;
    state.counters["allocs_per_frame"] = double(allocations.load() - allocs) / n;
    state.counters["tris"] = TrisRendered();
    s.clear();
}

void BM_Cubes1000(benchmark::State& state) {
    Scene s;
    buildCubes(s, 1000, 1);
    runScene(state, s);
}
BENCHMARK(BM_Cubes1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Cubes5000(benchmark::State& state) {
    Scene s;
    buildCubes(s, 5000, 1);
    runScene(state, s);
}
BENCHMARK(BM_Cubes5000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Cubes1000Brushes50(benchmark::State& state) {
    Scene s;
    buildCubes(s, 1000, 50);
    runScene(state, s);
}
BENCHMARK(BM_Cubes1000Brushes50)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AlphaQuads500(benchmark::State& state) {
    Scene s;
    buildQuads(s, 500);
    runScene(state, s);
}
BENCHMARK(BM_AlphaQuads500)->UseRealTime()->Unit(benchmark::kMillisecond);

void runAll() {
    Graphics3D(640, 480, 0, 2);
    benchmark::RunSpecifiedBenchmarks();
}

class QuietSink : public DebugSink {};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    QuietSink sink;
    Execute(runAll, "", &sink);
    benchmark::Shutdown();
    return 0;
}
