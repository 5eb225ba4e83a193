// bench/engine3d/md2bsp/md2bsp_bench.cpp: animated MD2 crowds and a real
// BSP level on a 640 x 480 windowed 3D display. Each scene prints its
// definition. Per frame it reports the time in the runtime (UpdateWorld
// advancing the animations, RenderWorld returning with GL calls queued),
// the time GL then needs to finish, heap allocations once the scene is
// steady, and for the level the faces drawn against its total. The sample
// model and map come from the engine documentation package when it is
// installed (the generated fixture model stands in for the model).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/runtime_main.h"
#include "core/handles.h"
#include "core/runtime.h"
#include "engine3d/bsp/bsp.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/collision/collision_world.h"
#include "engine3d/md2/md2_commands.h"
#include "engine3d/render/device_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics/gxrenderdevice.h"
#include "language/str.h"
#include "sample_media.h"
#include "startup/lifecycle.h"
#include "tests/support/counting_new.h"

namespace {

using Clock = std::chrono::steady_clock;

// The folder is created on the first call and its path kept for later ones. A folder left by an
// earlier run is accepted as it is.
std::string mediaDir() {
    static const std::string dir = [] {
        const std::string d = (std::filesystem::temp_directory_path() / "korvo_md2bsp_bench").string();
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Decided once per process: an empty result from unpackSample selects the fixture model, so the
// crowd and load benchmarks use the same file.
std::string sampleModel() {
    static const std::string path = [] {
        const std::string s = unpackSample("sydney.md2", mediaDir());
        return s.empty() ? std::string(KV_MD2BSP_DIR) + "/model.md2" : s;
    }();
    return path;
}

// Returns an empty string when the package is absent or does not unpack, and the BSP benchmarks
// then skip themselves. The outcome is cached, so a failure is not tried again for each of them.
std::string sampleMap() {
    static const std::string path = [] {
        const std::string pk3 = unpackSample("map-20kdm2.pk3", mediaDir());
        if (pk3.empty() || !unpackZip(pk3, mediaDir())) return std::string();
        return mediaDir() + "/maps/20kdm2.bsp";
    }();
    return path;
}

void BM_Md2Crowd(benchmark::State& state) {
    const int count = int(state.range(0));
    const int32_t cam = CreateCamera();
    CameraRange(cam, 1, 2000);
    const int32_t light = CreateLight(1);
    RotateEntity(light, 30, 20, 0);
    const int32_t master = LoadMD2(Str(sampleModel()).release());
    // The camera and light already exist here, so the world is cleared before leaving; the
    // benchmarks that follow run in the same one.
    if (!master) {
        state.SkipWithError("model did not load");
        ClearWorld(1, 1, 1);
        return;
    }
    std::vector<int32_t> crowd;
    for (int i = 0; i < count; ++i) {
        const int32_t e = CopyEntity(master);
        // Fills layers of 10 by 10, each layer 60 further away. Copy 137 is in column 7, row 3,
        // layer 1, which gives x = 100, y = -75, z = 460.
        PositionEntity(e, float(i % 10) * 40 - 180, float(i / 10 % 10) * 50 - 225, 400 + float(i / 100) * 60);
        TurnEntity(e, 0, float(i * 37 % 360), 0);
        // Mixed modes, speeds and ranges, some mid-transition at times.
        AnimateMD2(e, 1 + i % 2, 0.2f + float(i % 5) * 0.1f, i % 3 * 10, 39 + i % 3 * 10, float(i % 4));
        crowd.push_back(e);
    }
    // Hidden, not freed: only the copies are drawn, while MD2AnimLength below still needs the
    // master.
    HideEntity(master);
    std::printf("scene: %d animated copies of %s (%d frames), loop and ping-pong, speeds 0.2..0.6, "
                "one directional light, 640 x 480\n",
                count, sampleModel().c_str(), MD2AnimLength(master));
    // Relies on runAll having opened the display before any benchmark starts.
    gxRenderDevice& d = *gxCurrentRenderDevice();
    double anim = 0, runtime = 0, gl = 0;
    // One frame split by four clock readings: animation, rendering, then the wait in finish until
    // GL is done. An untimed frame does the same work but leaves the sums alone.
    auto frame = [&](bool timed) {
        const auto t0 = Clock::now();
        UpdateWorld();
        const auto t1 = Clock::now();
        RenderWorld();
        const auto t2 = Clock::now();
        d.finish();
        const auto t3 = Clock::now();
        if (!timed) return;
        anim += std::chrono::duration<double, std::milli>(t1 - t0).count();
        runtime += std::chrono::duration<double, std::milli>(t2 - t1).count();
        gl += std::chrono::duration<double, std::milli>(t3 - t2).count();
    };
    for (int i = 0; i < 5; ++i) frame(false);
    // Restart every transition once so that the steady state has had its
    // first one (the transition buffer is made then).
    for (size_t i = 0; i < crowd.size(); ++i)
        AnimateMD2(crowd[i], 1 + int(i) % 2, 0.3f, 0, 39, 1 + float(i % 4));
    for (int i = 0; i < 5; ++i) frame(false);
    // Read after the warm-up frames, so buffers made on first use are not charged to the measured
    // frames.
    const uint64_t allocs = heapAllocations();
    int64_t frames = 0;
    for (auto _ : state) {
        frame(true);
        ++frames;
    }
    // Falls back to 1 so that the averages never divide by zero when no frame ran.
    const double n = double(frames ? frames : 1);
    state.counters["update_ms"] = anim / n;
    state.counters["render_runtime_ms"] = runtime / n;
    state.counters["gl_ms"] = gl / n;
    state.counters["allocs_per_frame"] = double(heapAllocations() - allocs) / n;
    state.counters["tris"] = TrisRendered();
    // All benchmarks share one runtime, so entities left here would be drawn and updated in the
    // next one.
    ClearWorld(1, 1, 1);
}
// 100 copies fill one layer of the grid and 200 fill two.
BENCHMARK(BM_Md2Crowd)->Arg(100)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Md2Load(benchmark::State& state) {
    std::printf("scene: LoadMD2 of %s\n", sampleModel().c_str());
    for (auto _ : state) {
        const int32_t model = LoadMD2(Str(sampleModel()).release());
        benchmark::DoNotOptimize(model);
        // Freeing is kept out of the time, but it must happen each round or the loaded models
        // would pile up.
        state.PauseTiming();
        FreeEntity(model);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Md2Load)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BspLoad(benchmark::State& state) {
    const std::string map = sampleMap();
    // Checked before anything is created, so this early return has nothing to clean up.
    if (map.empty()) {
        state.SkipWithError("sample map not installed");
        return;
    }
    std::printf("scene: LoadBSP of %s (textures found in the map's folders, cached after the first load)\n",
                map.c_str());
    for (auto _ : state) {
        const int32_t level = LoadBSP(Str(map).release(), 1);
        benchmark::DoNotOptimize(level);
        // The clock stops while the level is freed, so an iteration measures loading alone.
        state.PauseTiming();
        FreeEntity(level);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BspLoad)->UseRealTime()->Unit(benchmark::kMillisecond);

// Viewpoint v: the centre of a leaf in a cluster, chosen at a fixed
// fraction through the leaf list, looking along a fixed yaw.
void BM_BspView(benchmark::State& state) {
    const std::string map = sampleMap();
    if (map.empty()) {
        state.SkipWithError("sample map not installed");
        return;
    }
    const int view = int(state.range(0));
    const int32_t level = LoadBSP(Str(map).release(), 1);
    // A reference into the level entity, valid only until ClearWorld; the statistics at the end
    // are therefore read before that call.
    BspEntity& b = *kvFind<Entity>(level)->asObject()->asModel()->asBsp();
    // Holds leaf indices, not clusters. Leaves with a negative cluster are left out, so the camera
    // is not placed in one.
    std::vector<int> clustered;
    for (int i = 0; i < bspLeafCount(b.record()); ++i) {
        Vector3 lo, hi;
        int cluster;
        bspLeaf(b.record(), i, lo, hi, cluster);
        if (cluster >= 0) clustered.push_back(i);
    }
    Vector3 lo, hi;
    int cluster;
    // Multiplying before dividing keeps the fraction. With 1,000 clustered leaves, views 0 to 3
    // take entries 200, 400, 600 and 800, so the index stays inside a list that is not empty.
    bspLeaf(b.record(), clustered[clustered.size() * size_t(view + 1) / 5], lo, hi, cluster);
    // The midpoint of the leaf's two box corners.
    const Vector3 eye = (lo + hi) * 0.5f;
    const int32_t cam = CreateCamera();
    CameraRange(cam, 1, 10000);
    PositionEntity(cam, eye.x, eye.y, eye.z);
    RotateEntity(cam, 0, float(view * 90), 0);
    gxRenderDevice& d = *gxCurrentRenderDevice();
    double runtime = 0, gl = 0;
    // There is no UpdateWorld here, as nothing in the scene moves; only rendering and the wait for
    // GL are timed.
    auto frame = [&](bool timed) {
        const auto t0 = Clock::now();
        RenderWorld();
        const auto t1 = Clock::now();
        d.finish();
        const auto t2 = Clock::now();
        if (!timed) return;
        runtime += std::chrono::duration<double, std::milli>(t1 - t0).count();
        gl += std::chrono::duration<double, std::milli>(t2 - t1).count();
    };
    // These frames also come before the printf because it reports the cluster from the level's
    // statistics.
    for (int i = 0; i < 3; ++i) frame(false);
    std::printf("scene: %s at (%.0f, %.0f, %.0f) yaw %d, cluster %d, 640 x 480\n", map.c_str(), eye.x, eye.y,
                eye.z, view * 90, b.stats().cluster);
    const uint64_t allocs = heapAllocations();
    int64_t frames = 0;
    for (auto _ : state) {
        frame(true);
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["runtime_ms"] = runtime / n;
    state.counters["gl_ms"] = gl / n;
    state.counters["allocs_per_frame"] = double(heapAllocations() - allocs) / n;
    // Camera and level stay still, so the last frame's face counts stand for the whole run.
    state.counters["faces_drawn"] = b.stats().facesDrawn;
    state.counters["faces_total"] = b.stats().facesTotal;
    state.counters["tris"] = TrisRendered();
    ClearWorld(1, 1, 1);
}
// Gives the four views, 0 to 3, that the division by 5 above is laid out for.
BENCHMARK(BM_BspView)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The centres of the map's clustered leaves (the playable space).
std::vector<Vector3> clusteredLeafCentres(BspEntity& b) {
    // Keeps the order of the leaf list, so callers that index into it at fixed steps get the same
    // places on every run.
    std::vector<Vector3> centres;
    for (int i = 0; i < bspLeafCount(b.record()); ++i) {
        Vector3 lo, hi;
        int cluster;
        bspLeaf(b.record(), i, lo, hi, cluster);
        if (cluster >= 0) centres.push_back((lo + hi) * 0.5f);
    }
    return centres;
}

// 100 ellipsoid movers (radii 16 x 28) walking with gravity through the
// map, sliding on its walls and floors; time = one UpdateWorld.
void BM_BspSweeps(benchmark::State& state) {
    const std::string map = sampleMap();
    if (map.empty()) {
        state.SkipWithError("sample map not installed");
        return;
    }
    const int32_t level = LoadBSP(Str(map).release(), 1);
    EntityType(level, 2);
    // Pairs the movers, given type 1 below, with the level, type 2. No rule pairs type 1 with
    // itself, so movers are not tested against each other.
    Collisions(1, 2, 2, 2);
    const std::vector<Vector3> centres = clusteredLeafCentres(*kvFind<Entity>(level)->asObject()->asModel()->asBsp());
    struct Mover {
        int32_t entity;
        float dx, dz;
    };
    std::vector<Mover> movers;
    // The fixed seed gives the movers the same headings on every run, which keeps results
    // comparable.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> turn(0, 6.2831853f);
    for (int n = 0; n < 100; ++n) {
        // Spreads the starts evenly over the list: with 1,000 centres, mover 37 starts at entry
        // 370. With fewer than 100 centres some movers share one.
        const Vector3 p = centres[centres.size() * size_t(n) / 100];
        const int32_t e = CreatePivot();
        PositionEntity(e, p.x, p.y, p.z);
        EntityRadius(e, 16, 28);
        EntityType(e, 1);
        const float a = turn(rng);
        // Cosine and sine of one angle make every mover walk 6 units per update, whatever its
        // heading.
        movers.push_back({e, 6 * std::cos(a), 6 * std::sin(a)});
    }
    // Run once untimed, so that anything left over from placing the movers stays out of the
    // measurement.
    UpdateWorld();
    uint64_t sweeps = 0, tests = 0;
    int64_t updates = 0;
    for (auto _ : state) {
        // The flip falls on updates 39, 79 and so on, counted from 0: an unhindered mover walks 39
        // steps, or 234 units, then 40 steps back, or 240. The moves are timed together with the
        // update.
        for (Mover& m : movers) {
            // Turn around now and then so that movers keep meeting walls.
            if (updates % 40 == 39) m.dx = -m.dx, m.dz = -m.dz;
            TranslateEntity(m.entity, m.dx, -4, m.dz);
        }
        UpdateWorld();
        // Both counts are fetched after each update and added up, since they are treated as
        // figures for that update alone.
        sweeps += collisionSweepCount();
        tests += updateTriangleTests();
        ++updates;
    }
    std::printf("scene: 100 ellipsoids 16 x 28 walking 6/frame + gravity 4 through %s\n", map.c_str());
    // The rate flag divides the total by the elapsed time, which is wall time under UseRealTime.
    state.counters["sweeps_per_s"] =
        benchmark::Counter(double(sweeps), benchmark::Counter::kIsRate);
    state.counters["tri_tests_per_sweep"] = double(tests) / double(sweeps ? sweeps : 1);
    // Drops the collision rule as well as the entities, so a later benchmark does not inherit it.
    ClearCollisions();
    ClearWorld(1, 1, 1);
}
BENCHMARK(BM_BspSweeps)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 10,000 line picks of length 1,000 from the leaf centres in every
// direction (radius 0, and 8 for a thick line).
void BM_BspPicks(benchmark::State& state) {
    const std::string map = sampleMap();
    if (map.empty()) {
        state.SkipWithError("sample map not installed");
        return;
    }
    // The benchmark argument is the line's radius: 0 or 8.
    const float radius = float(state.range(0));
    const int32_t level = LoadBSP(Str(map).release(), 1);
    EntityPickMode(level, 2);
    const std::vector<Vector3> centres = clusteredLeafCentres(*kvFind<Entity>(level)->asObject()->asModel()->asBsp());
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> unit(-1, 1);
    // The rays are prepared ahead of the loop, so random numbers and normalizing cost nothing in
    // the measured time.
    std::vector<Vector3> from, along;
    for (int n = 0; n < 10000; ++n) {
        // Wraps around, so a map with fewer than 10,000 clustered leaves uses each centre several
        // times with different directions.
        from.push_back(centres[size_t(n) % centres.size()]);
        // Scaled to length 1,000 whatever was drawn: a direction of (0.6, 0, 0.8) becomes (600, 0,
        // 800). The braces fix the order of the three draws, so the seed always gives the same
        // rays.
        along.push_back(normalize(Vector3{unit(rng), unit(rng), unit(rng)}) * 1000);
    }
    int64_t picks = 0, hits = 0;
    for (auto _ : state) {
        // An iteration is the full batch of 10,000 picks, so its reported time is for all of them.
        // Each pick that finds an entity adds 1 to hits.
        for (int n = 0; n < 10000; ++n) hits += pickAlong(from[n], along[n], radius).entity != 0;
        picks += 10000;
    }
    std::printf("scene: 10,000 LinePicks of length 1,000, radius %d, from leaf centres of %s\n", int(radius),
                map.c_str());
    state.counters["picks_per_s"] = benchmark::Counter(double(picks), benchmark::Counter::kIsRate);
    // A share between 0 and 1. Comparing it for the two radii shows how much of a difference in
    // speed comes with more hits.
    state.counters["hit_fraction"] = double(hits) / double(picks ? picks : 1);
    ClearWorld(1, 1, 1);
}
BENCHMARK(BM_BspPicks)->Arg(0)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The display has to be open first, because the benchmarks load models and use the current render
// device without checking for one.
void runAll() {
    Graphics3D(640, 480, 0, 2);
    benchmark::RunSpecifiedBenchmarks();
}

}  // namespace

// Passes runAll to the runtime helper instead of using the library's stock main, as the engine
// commands need a running program around them.
int main(int argc, char** argv) { return kvBenchInRuntime(argc, argv, runAll); }
