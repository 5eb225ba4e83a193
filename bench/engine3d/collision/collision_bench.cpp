// bench/engine3d/collision/collision_bench.cpp: ellipsoid movers sliding
// over a level-like mesh, and line picks against it.
//
// The level: a 98 x 98 grid of unit cells with rolling heights (19,208
// triangles) plus 66 boxes (792 triangles): low ones as steps, tall ones
// as walls; 20,000 triangles in all, one collider.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine3d/collision/collision_world.h"
#include "engine3d/scene/scene_object.h"
#include "test_geometry.h"

namespace {

constexpr int kGrid = 98;

float groundHeight(float x, float z) { return 0.6f * std::sin(x * 0.21f) * std::cos(z * 0.17f); }

TestGeometry* buildLevel() {
    TestSurface ground, boxes;
    ground.handle = 1;
    boxes.handle = 2;
    for (int z = 0; z < kGrid; ++z)
        for (int x = 0; x < kGrid; ++x) {
            auto p = [](int gx, int gz) { return Vector3{float(gx), groundHeight(float(gx), float(gz)), float(gz)}; };
            ground.quad(p(x, z), p(x, z + 1), p(x + 1, z + 1), p(x + 1, z));
        }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> where(4, kGrid - 8);
    for (int b = 0; b < 66; ++b) {
        const float x = where(rng), z = where(rng);
        const bool wall = b % 3 == 0;
        const Vector3 lo{x, groundHeight(x, z) - 1, z};
        const Vector3 hi = wall ? Vector3{x + 0.5f, lo.y + 4, z + 6} : Vector3{x + 2, lo.y + 1.25f, z + 2};
        boxes.box(lo, hi);
    }
    TestGeometry* level = TestGeometry::create({ground, boxes});
    level->collisionType = 2;
    level->pickMode = 2;
    level->resetCollisionState();
    return level;
}

struct Mover {
    SceneObject* object;
    float dx, dz;
};

std::vector<Mover> makeMovers(int count) {
    std::vector<Mover> movers;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> where(2, kGrid - 2), turn(0, 6.2831853f);
    for (int n = 0; n < count; ++n) {
        SceneObject* o = PivotEntity::create(nullptr);
        const float x = where(rng), z = where(rng), a = turn(rng);
        o->setLocalPosition({x, groundHeight(x, z) + 3, z});
        o->radii = n % 2 ? Vector3{0.4f, 0.8f, 0.4f} : Vector3{0.5f, 0.5f, 0.5f};
        o->collisionType = 1;
        o->resetCollisionState();
        movers.push_back({o, 0.15f * std::cos(a), 0.15f * std::sin(a)});
    }
    return movers;
}

// 100 movers walk with gravity over the level (slide response) and into
// each other (spheres); each frame is one update pass.
void BM_MoversSlidingOverLevel(benchmark::State& state) {
    TestGeometry* level = buildLevel();
    addCollisionRule(1, 2, kMethodPolygon, kResponseSlide);
    addCollisionRule(1, 1, kMethodSphere, kResponseSlide);
    std::vector<Mover> movers = makeMovers(100);
    updateCollisions(1);  // builds the tree
    uint64_t sweeps = 0, tests = 0;
    for (auto _ : state) {
        for (Mover& m : movers) {
            Vector3 p = m.object->localPosition();
            if (p.x < 2 || p.x > kGrid - 2) m.dx = -m.dx;
            if (p.z < 2 || p.z > kGrid - 2) m.dz = -m.dz;
            m.object->setLocalPosition({p.x + m.dx, p.y - 0.1f, p.z + m.dz});
        }
        updateCollisions(1);
        sweeps += collisionSweepCount();
        tests += collisionTriangleTests();
    }
    state.counters["sweeps_per_s"] = benchmark::Counter(double(sweeps), benchmark::Counter::kIsRate);
    state.counters["tri_tests_per_sweep"] = double(tests) / double(sweeps ? sweeps : 1);
    state.counters["mesh_triangles"] = double(level->collider.triangleCount());
    state.SetLabel("100 movers (r 0.5 spheres and 0.4x0.8 ellipsoids), 0.15/frame + gravity 0.1, "
                   "20,000-triangle grid level with steps and walls; time = one UpdateWorld");
    clearCollisionRules();
    destroyAllEntities();
}
BENCHMARK(BM_MoversSlidingOverLevel)->Unit(benchmark::kMicrosecond);

// 10,000 line picks per iteration against the level: straight down from
// above (radius 0 and 2) and slanted rays across it.
void BM_LinePicks(benchmark::State& state) {
    TestGeometry* level = buildLevel();
    const float radius = float(state.range(0));
    const bool slanted = state.range(1) != 0;
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> where(0, kGrid), spread(-20, 20);
    std::vector<Vector3> from, along;
    for (int n = 0; n < 10000; ++n) {
        from.push_back({where(rng), 10, where(rng)});
        along.push_back(slanted ? Vector3{spread(rng), -12, spread(rng)} : Vector3{0, -20, 0});
    }
    int64_t picks = 0, hits = 0;
    resetCollisionTriangleTests();
    for (auto _ : state) {
        for (int n = 0; n < 10000; ++n) hits += pickAlong(from[n], along[n], radius).entity != 0;
        picks += 10000;
    }
    state.counters["picks_per_s"] = benchmark::Counter(double(picks), benchmark::Counter::kIsRate);
    state.counters["hit_fraction"] = double(hits) / double(picks);
    state.counters["tri_tests_per_pick"] = double(collisionTriangleTests()) / double(picks);
    state.SetLabel(std::string("10,000 LinePicks over the 20,000-triangle level, ") +
                   (slanted ? "slanted 12 down and up to 20 across" : "straight down 20") +
                   ", radius " + std::to_string(int(radius)));
    (void)level;
    destroyAllEntities();
}
BENCHMARK(BM_LinePicks)->Args({0, 0})->Args({2, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

}  // namespace
