// bench/engine3d/terrain/terrain_bench.cpp: terrains on a 640 x 480 windowed
// 3D display, inside a program lifecycle. Each scene prints its definition.
//
// Flyover: a camera flies a circle over rolling hills a few units above the
// ground, looking ahead and down. Per frame: frame_ms, RenderWorld plus
// waiting for GL to finish; lod_ms, the level-of-detail update alone for
// the same camera and frustum (run again outside the frame); draw_ms, the
// rest (filling the vertex buffer, the draw call and GL); tris, triangles
// drawn.
//
// Ellipsoids: 100 ellipsoids fall onto and slide over rolling hills under
// a slide response; per UpdateWorld: update_ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/runtime_main.h"
#include "core/handles.h"
#include "core/runtime.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/camera_light.h"
#include "engine3d/render/device_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/terrain/terrain.h"
#include "engine3d/terrain/terrain_commands.h"
#include "graphics/graphics.h"
#include "graphics/gxrenderdevice.h"
#include "startup/lifecycle.h"

namespace {

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time cannot distort an interval. The result keeps
// fractions of a millisecond.
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Heights stay inside 0 to 1: the waves add at most 0.25 + 0.15 + 0.05 = 0.45 to either side of
// 0.5, giving 0.05 to 0.95. At the height scale of 120 used below that is 6 to 114 units, and the
// ellipsoids' start at 122 relies on it.
float hills(int x, int z) {
    return 0.5f + 0.25f * std::sin(float(x) * 0.05f) * std::cos(float(z) * 0.043f) +
           0.15f * std::sin(float(x + 2 * z) * 0.21f) * std::sin(float(z) * 0.17f) +
           0.05f * std::sin(float(x * 3 - z) * 0.9f);
}

// The grid size changes the spacing of the height points, not the ground covered: with across =
// 1024, size 256 gives 4 units per step and size 1024 gives 1.
int32_t makeTerrain(int size, float across, float height) {
    const int32_t t = CreateTerrain(size);
    // This makes size * size calls, over a million for 1024, so callers build the terrain before
    // their timed loop.
    for (int z = 0; z < size; ++z)
        for (int x = 0; x < size; ++x) ModifyTerrain(t, x, z, hills(x, z));
    ScaleEntity(t, across / float(size), height, across / float(size));
    // Centres the terrain on the origin, so the camera circle of radius 300 stays well inside its
    // edges at about 512.
    PositionEntity(t, -across / 2, 0, -across / 2);
    return t;
}

// The handle must name a live terrain, since each pointer on the way is dereferenced without a
// test.
TerrainEntity& terrainOf(int32_t h) { return *kvFind<Entity>(h)->asModel()->asTerrain(); }

// The camera's frustum corners in world space, as the render pass makes them.
void frustumCorners(CameraEntity& c, Vector3 out[8]) {
    // The frustum size is measured at the near plane, so dividing by nearZ gives the half extent
    // per unit of depth, which then scales to either plane. With the range 1 to 2000 the far
    // corners lie 2000 times as far from the view axis as the near ones.
    const float sx = c.frustumWidth / 2 / c.nearZ, sy = c.frustumHeight / 2 / c.nearZ;
    int i = 0;
    for (float z : {c.nearZ, c.farZ})
        for (const auto& xy : {std::pair{-1, 1}, std::pair{1, 1}, std::pair{1, -1}, std::pair{-1, -1}})
            out[i++] = transformPoint(c.worldTransform(), {float(xy.first) * sx * z, float(xy.second) * sy * z, z});
}

void flyover(benchmark::State& state, int size, int detail) {
    const float across = 1024, height = 120;
    const int32_t cam = CreateCamera();
    CameraRange(cam, 1, 2000);
    const int32_t light = CreateLight(1);
    RotateEntity(light, 45, 30, 0);
    const int32_t h = makeTerrain(size, across, height);
    TerrainDetail(h, detail, 1);
    EntityColor(h, 90, 160, 70);
    // The library may call a benchmark function several times while it looks for an iteration
    // count, so the definition is printed once per slot: 256 uses slot 0, and larger sizes share
    // slot 1. The assignment inside the condition marks the slot.
    static bool printed[2];
    if (!printed[size > 256] && (printed[size > 256] = true))
        std::printf("flyover: %dx%d terrain, %.0f x %.0f x %.0f units, detail %d with morphing, 640x480, camera 8 "
                "units above the ground on a circle of radius 300, looking 15 degrees down\n",
                size, size, across, height, across, detail);
    TerrainEntity& t = terrainOf(h);
    CameraEntity& camera = *kvFind<Entity>(cam)->asCamera();
    gxRenderDevice& d = *gxCurrentRenderDevice();
    double frameMs = 0, lodMs = 0;
    int64_t frames = 0, tris = 0;
    float angle = 0;
    RenderWorld();  // builds the height tree once, outside the timing
    for (auto _ : state) {
        // In degrees: one step moves the camera about 2.1 units along the circle, and a full lap
        // takes 900 frames. The camera is placed before the clock starts, so the TerrainY query is
        // not part of frame_ms.
        angle += 0.4f;
        const float x = 300 * std::cos(angle * 0.017453292f), z = 300 * std::sin(angle * 0.017453292f);
        PositionEntity(cam, x, TerrainY(h, x, 0, z) + 8, z);
        RotateEntity(cam, 15, -angle, 0);  // along the circle
        const auto start = Clock::now();
        RenderWorld();
        d.finish();
        frameMs += msSince(start);
        tris += TrisRendered();
        Vector3 corners[8];
        frustumCorners(camera, corners);
        const auto lod = Clock::now();
        t.updateLod(t.worldTransform(), camera.worldTransform().position, corners);
        lodMs += msSince(lod);
        ++frames;
    }
    // Keeps the divisions valid when the loop never ran.
    const double n = double(frames ? frames : 1);
    state.counters["frame_ms"] = frameMs / n;
    state.counters["lod_ms"] = lodMs / n;
    // Derived, not measured: a frame of 5 ms with an update of 1 ms reports 4 ms.
    state.counters["draw_ms"] = (frameMs - lodMs) / n;
    state.counters["tris"] = double(tris) / n;
    // The benchmarks share one display and one world, so each run must remove what it created or
    // the next would render it too.
    ClearWorld(1, 1, 1);
}

void BM_Flyover256Detail2000(benchmark::State& state) { flyover(state, 256, 2000); }
// Judged by wall time, because time spent waiting for GL need not show up as CPU time.
BENCHMARK(BM_Flyover256Detail2000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Flyover1024Detail10000(benchmark::State& state) { flyover(state, 1024, 10000); }
BENCHMARK(BM_Flyover1024Detail10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Ellipsoids100On512(benchmark::State& state) {
    const float across = 1024, height = 120;
    const int32_t h = makeTerrain(512, across, height);
    EntityType(h, 2);
    Collisions(1, 2, 2, 2);
    static bool printed = false;
    if (!printed && (printed = true))
        std::printf("ellipsoids: 100 ellipsoids of radii 1.5 x 1 dropped onto a 512x512 terrain of %.0f x %.0f x %.0f units, "
                "sliding response; each update every ellipsoid moves 1 down and 0.5 sideways, its heading turning 1 degree per update\n",
                across, height, across);
    std::vector<int32_t> balls;
    for (int i = 0; i < 100; ++i) {
        const int32_t b = CreatePivot();
        EntityType(b, 1);
        EntityRadius(b, 1.5f, 1);
        // A 10 x 10 grid, 80 units apart, from -360 to 360 on both axes: i = 37 lands at x = 200,
        // z = -120.
        const float x = float(i % 10) * 80 - 360, z = float(i / 10) * 80 - 360;
        PositionEntity(b, x, height + 2, z);  // above every hill
        ResetEntity(b);
        balls.push_back(b);
    }
    double ms = 0;
    int64_t updates = 0;
    float heading = 0;
    for (auto _ : state) {
        heading += 0.017453292f;
        for (size_t i = 0; i < balls.size(); ++i) {
            // The offset of 0.7 radians sends neighbours in different directions. As the heading
            // turns 1 degree per update, the sideways steps alone trace a circle of radius about
            // 29, so even the outermost ellipsoids are not steered over the terrain's edge.
            const float a = heading + float(i) * 0.7f;
            TranslateEntity(balls[i], 0.5f * std::cos(a), -1, 0.5f * std::sin(a));
        }
        const auto start = Clock::now();
        UpdateWorld();
        ms += msSince(start);
        ++updates;
    }
    state.counters["update_ms"] = ms / double(updates ? updates : 1);
    // Counts the ellipsoids that had a contact in the last update, which shows whether the run got
    // past the initial fall. It must be read before ClearWorld, as it still uses the handles.
    state.counters["on_ground"] = [&] {
        int n = 0;
        for (int32_t b : balls) n += CountCollisions(b) > 0;
        return double(n);
    }();
    ClearWorld(1, 1, 1);
}
BENCHMARK(BM_Ellipsoids100On512)->UseRealTime()->Unit(benchmark::kMillisecond);

void runAll() {
    // The display comes first because flyover fetches the current render device without testing
    // for one.
    Graphics3D(640, 480, 0, 2);
    benchmark::RunSpecifiedBenchmarks();
}

}  // namespace

int main(int argc, char** argv) { return kvBenchInRuntime(argc, argv, runAll); }
