// bench/engine3d/render/world_render_bench.cpp: RenderWorld on a 640 x 480
// windowed 3D display. Each scene prints its definition; per frame it
// reports:
//   runtime_ms  time in RenderWorld outside GL's draw and upload calls (the
//               runtime's own share: culling, sorting, batching, lighting);
//               runtime_min_ms and runtime_median_ms over the frames, which
//               a machine shared with other work disturbs less than the mean
//   gl_ms       time inside GL's draw and upload calls, plus waiting for GL
//               to finish the frame after RenderWorld returns
//   frame_ms    the two together
//   cpu_ms      processor time of this thread for the frame (the machine
//               may be shared: wall times include waiting for a core)
//   draw_calls  GL draws made by RenderWorld, allocs_per_frame heap
//               allocations once the scene is steady
//   skin_ms     (skinned scene) median time to skin every mesh of the scene
//               once, as the render pass does for each visible skinned mesh
// Runs inside a program lifecycle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/runtime_main.h"
#include "core/runtime.h"
#include "engine3d/animation/animation_player.h"
#include "engine3d/animation/skinning.h"
#include "engine3d/brush/brush.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/device_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/texture/textures.h"
#include "graphics/graphics.h"
#include "graphics/gxrenderdevice.h"
#include "startup/lifecycle.h"
#include "tests/support/counting_new.h"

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

double threadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void runScene(benchmark::State& state, Scene& s, const std::function<void()>& step = {}) {
    gxRenderDevice& d = *gxCurrentRenderDevice();
    double cpuTotal = 0;
    std::vector<double> samples;
    samples.reserve(100000);
    double* cpu = nullptr;
    auto frame = [&](double* runtime, double* gl) {
        if (step) step();
        else
            for (int32_t e : s.entities) TurnEntity(e, 0.5f, 1, 0);
        const uint64_t inGl = d.platformDrawNanos();
        const double c0 = threadCpuMs();
        const auto t0 = Clock::now();
        RenderWorld();
        const double render = msSince(t0);
        const auto t1 = Clock::now();
        d.finish();
        const double wait = msSince(t1);
        const double drawing = double(d.platformDrawNanos() - inGl) / 1e6;
        if (cpu) *cpu += threadCpuMs() - c0;
        if (runtime) *runtime += render - drawing;
        if (runtime && samples.size() < samples.capacity()) samples.push_back(render - drawing);
        if (gl) *gl += drawing + wait;
    };
    for (int i = 0; i < 3; ++i) frame(nullptr, nullptr);  // settle: buffers, brushes, list capacities
    // Allocations over steady frames, away from the harness's own.
    constexpr int kCounted = 10;
    const uint64_t allocs = heapAllocations();
    for (int i = 0; i < kCounted; ++i) frame(nullptr, nullptr);
    const double allocsPerFrame = double(heapAllocations() - allocs) / kCounted;
    double runtime = 0, gl = 0;
    const uint64_t calls = worldDrawCalls();
    int64_t frames = 0;
    cpu = &cpuTotal;
    for (auto _ : state) {
        frame(&runtime, &gl);
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["runtime_ms"] = runtime / n;
    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        state.counters["runtime_min_ms"] = samples.front();
        state.counters["runtime_median_ms"] = samples[samples.size() / 2];
    }
    state.counters["gl_ms"] = gl / n;
    state.counters["frame_ms"] = (runtime + gl) / n;
    state.counters["cpu_ms"] = cpuTotal / n;
    state.counters["draw_calls"] = double(worldDrawCalls() - calls) / n;
    state.counters["allocs_per_frame"] = allocsPerFrame;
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

// Whole frames as a program shows them: RenderWorld then Flip, with
// nothing else drawn, for small scenes where what a frame costs beyond the
// scene (presenting the picture) shows. Frames per second over the run.
void BM_CubesShown(benchmark::State& state) {
    Scene s;
    buildCubes(s, int(state.range(0)), 1);
    auto frame = [&] {
        for (int32_t e : s.entities) TurnEntity(e, 0.5f, 1, 0);
        RenderWorld();
        Flip(0);
    };
    for (int i = 0; i < 5; ++i) frame();
    int64_t frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    s.clear();
}
BENCHMARK(BM_CubesShown)->Arg(0)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// 50 skinned meshes: each a column of 2,000 vertices bound to a chain of
// 30 bones (one to four bones per vertex), the chain turning every frame.
constexpr int kSkinMeshes = 50, kSkinVertices = 2000, kSkinBones = 30;

struct SkinnedScene {
    std::vector<MeshEntity*> meshes;
    std::vector<std::vector<Transform>> bones;
};

MeshEntity* buildSkinned(int index) {
    const int32_t mesh = CreateMesh();
    const int32_t surf = CreateSurface(mesh);
    for (int i = 0; i < kSkinVertices; ++i) {
        const int ring = i / 20, k = i % 20;
        const float a = float(k) * 0.314159f;
        AddVertex(surf, std::cos(a) * 0.3f, float(ring) * 0.15f, std::sin(a) * 0.3f);
    }
    for (int ring = 0; ring + 1 < kSkinVertices / 20; ++ring)
        for (int k = 0; k < 20; ++k) {
            const int a = ring * 20 + k, b = ring * 20 + (k + 1) % 20;
            AddTriangle(surf, a, b + 20, a + 20);
            AddTriangle(surf, a, b, b + 20);
        }
    UpdateNormals(mesh);
    MeshEntity& m = meshOf(mesh);
    int32_t parent = mesh;
    for (int b = 1; b <= kSkinBones; ++b) {
        parent = CreatePivot(parent);
        PositionEntity(parent, 0, b == 1 ? 0 : 0.5f, 0);
    }
    for (auto& mv : m.geometry().surfaces[0]->vertices) {
        SkinWeights w;
        const int bone = std::min(kSkinBones, 1 + int(mv.v.y / 0.5f));
        const int count = 1 + int(&mv - m.geometry().surfaces[0]->vertices.data()) % 4;
        for (int k = 0; k < count; ++k) {
            w.bones[k] = uint8_t(std::min(kSkinBones, bone + k));
            w.weights[k] = 1.0f / float(count);
        }
        std::memcpy(&mv.bone, &w, sizeof w);
    }
    m.animation = new AnimationPlayer(m);
    std::vector<Transform> binds;
    for (int32_t i = 0; i < m.animation->objectCount(); ++i)
        binds.push_back(inverse(m.animation->object(i)->worldTransform()));
    m.animation->setBindMatrices(std::move(binds));
    m.setSkinned(true);
    PositionEntity(mesh, float(index % 10) * 4 - 18, float(index / 10) * 5 - 14, 40);
    return &m;
}

void BM_Skinned50(benchmark::State& state) {
    Scene s;
    setupView();
    std::vector<MeshEntity*> meshes;
    for (int i = 0; i < kSkinMeshes; ++i) meshes.push_back(buildSkinned(i));
    std::printf("scene: %d skinned meshes of %d vertices bound to %d bones (1-4 per vertex), every bone "
                "turning every frame, one directional light, 640 x 480\n",
                kSkinMeshes, kSkinVertices, kSkinBones);
    int frameNo = 0;
    std::vector<double> skinning;
    skinning.reserve(100000);
    std::vector<Transform> bones;
    std::vector<gxVertex> out(kSkinVertices);
    auto step = [&] {
        ++frameNo;
        for (MeshEntity* m : meshes) {
            AnimationPlayer& p = *m->animation;
            for (int32_t b = 1; b < p.objectCount(); ++b)
                p.object(b)->setLocalRotation(quatFromEulerDegrees(std::sin(float(frameNo + b) * 0.1f) * 10, 0, 5));
        }
        // The skinning alone, as the render pass does it for each mesh.
        const auto t0 = Clock::now();
        for (MeshEntity* m : meshes) {
            m->animation->boneMatrices(bones, false);
            const auto& vs = m->geometry().surfaces[0]->vertices;
            skinVertices(bones, {vs.data(), sizeof(MeshVertex), 0, 12, 44}, {out.data(), sizeof(gxVertex), 0, 12},
                         vs.size());
        }
        if (skinning.size() < skinning.capacity()) skinning.push_back(msSince(t0));
        benchmark::DoNotOptimize(out.data());
    };
    runScene(state, s, step);
    // Median over the frames.
    std::sort(skinning.begin(), skinning.end());
    state.counters["skin_ms"] = skinning.empty() ? 0 : skinning[skinning.size() / 2];
}
BENCHMARK(BM_Skinned50)->UseRealTime()->Unit(benchmark::kMillisecond);

void runAll() {
    Graphics3D(640, 480, 0, 2);
    benchmark::RunSpecifiedBenchmarks();
}

}  // namespace

int main(int argc, char** argv) { return kvBenchInRuntime(argc, argv, runAll); }
