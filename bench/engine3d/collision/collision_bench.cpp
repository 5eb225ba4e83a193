// bench/engine3d/collision/collision_bench.cpp: ellipsoid movers sliding
// over a level-like mesh, and line picks against it.
//
// The level: one mesh entity of two surfaces, a 98 x 98 grid of unit cells
// with rolling heights (19,208 triangles) plus 66 boxes (792 triangles):
// low ones as steps, tall ones as walls; 20,000 triangles in all. Optional
// props: separate 12-triangle crate meshes scattered over it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine3d/collision/collision.h"
#include "engine3d/collision/collision_world.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/scene/scene_object.h"
#include "test_geometry.h"

namespace {

constexpr int kGrid = 98;

// Stays within -0.6 to 0.6. The ground mesh, boxes, crates and movers all take their heights from
// here, so they agree on where the surface is.
float groundHeight(float x, float z) { return 0.6f * std::sin(x * 0.21f) * std::cos(z * 0.17f); }

// A mesh entity with the triangles of `surfaces`, one mesh surface each.
MeshEntity* meshFrom(const std::vector<TestSurface>& surfaces) {
    MeshEntity* mesh = MeshEntity::create(nullptr);
    MeshGeometry& g = mesh->geometry();
    for (const TestSurface& t : surfaces) {
        Surface* s = g.addSurface(Brush());
        for (const Vector3& p : t.positions) {
            MeshVertex v;
            v.v.x = p.x, v.v.y = p.y, v.v.z = p.z;
            s->addVertex(v);
        }
        // Writing the bound as i + 2 keeps an empty index list from wrapping round, as size() - 2
        // would, and drops one or two leftover indices.
        for (size_t i = 0; i + 2 < t.indices.size(); i += 3)
            s->addTriangle(t.indices[i], t.indices[i + 1], t.indices[i + 2]);
    }
    return mesh;
}

size_t triangleCount(MeshEntity* mesh) {
    size_t n = 0;
    for (const auto& s : mesh->geometry().surfaces) n += s->triangles.size();
    return n;
}

MeshEntity* buildLevel() {
    TestSurface ground, boxes;
    for (int z = 0; z < kGrid; ++z)
        for (int x = 0; x < kGrid; ++x) {
            auto p = [](int gx, int gz) { return Vector3{float(gx), groundHeight(float(gx), float(gz)), float(gz)}; };
            // The corners go round the cell so that the cross product of the first two edges
            // points up. Neighbouring cells compute their shared corners from the same grid
            // points, so no gaps open between them.
            ground.quad(p(x, z), p(x, z + 1), p(x + 1, z + 1), p(x + 1, z));
        }
    std::mt19937 rng(5);
    // Ends 8 short of the grid edge: a wall reaches 6 further in z, so the furthest one ends at 96
    // of 98.
    std::uniform_real_distribution<float> where(4, kGrid - 8);
    for (int b = 0; b < 66; ++b) {
        const float x = where(rng), z = where(rng);
        const bool wall = b % 3 == 0;
        // The base starts 1 below the ground at this corner, so the box does not float where the
        // ground falls away. Measured at the same corner, a step stands 0.25 proud and a wall 3.
        const Vector3 lo{x, groundHeight(x, z) - 1, z};
        const Vector3 hi = wall ? Vector3{x + 0.5f, lo.y + 4, z + 6} : Vector3{x + 2, lo.y + 1.25f, z + 2};
        boxes.box(lo, hi);
    }
    MeshEntity* level = meshFrom({ground, boxes});
    // Type 2 is the target type in the movers' polygon rule, and the crates use it too. Movers are
    // type 1.
    level->collisionType = 2;
    level->pickMode = 2;
    level->resetCollisionState();
    return level;
}

// `count` crates of 1 x 1 x 1, each its own mesh entity, on the ground.
void scatterProps(int count) {
    std::mt19937 rng(17);
    // A quarter turn covers every distinct orientation, since the crate has a square base.
    std::uniform_real_distribution<float> where(3, kGrid - 3), turn(0, 90);
    TestSurface crate;
    crate.box({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f});
    for (int n = 0; n < count; ++n) {
        MeshEntity* prop = meshFrom({crate});
        const float x = where(rng), z = where(rng);
        // Sunk by 0.2 so that the flat base does not hang over the rolling ground, which leaves
        // about 0.8 showing.
        prop->setLocalPosition({x, groundHeight(x, z) - 0.2f, z});
        prop->setLocalRotation(quatFromEulerDegrees(0, turn(rng), 0));
        prop->collisionType = 2;
        prop->resetCollisionState();
    }
}

// Holds a plain pointer. The entity belongs to the world and goes with destroyAllEntities, so a
// Mover must not be used after that.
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
        // Starts 3 above the ground and comes down 0.1 per frame, so the first frames are mostly
        // falling and the sliding follows.
        o->setLocalPosition({x, groundHeight(x, z) + 3, z});
        o->radii = n % 2 ? Vector3{0.4f, 0.8f, 0.4f} : Vector3{0.5f, 0.5f, 0.5f};
        o->collisionType = 1;
        o->resetCollisionState();
        // The heading is random but the horizontal step has length 0.15 for all movers: angle 0
        // gives (0.15, 0).
        movers.push_back({o, 0.15f * std::cos(a), 0.15f * std::sin(a)});
    }
    return movers;
}

// 100 movers walk with gravity over the level (slide response) and into
// each other (spheres); each frame is one update pass. Arguments: props,
// broad phase on (1) or every target tested exactly (0).
void BM_MoversSlidingOverLevel(benchmark::State& state) {
    MeshEntity* level = buildLevel();
    const int props = int(state.range(0));
    scatterProps(props);
    // This switch, the rules and the entities are global and outlast the function, which is why
    // the end of the benchmark resets all three.
    setCollisionBroadPhase(state.range(1) != 0);
    addCollisionRule(1, 2, kMethodPolygon, kResponseSlide);
    addCollisionRule(1, 1, kMethodSphere, kResponseSlide);
    std::vector<Mover> movers = makeMovers(100);
    updateCollisions(1);  // builds the colliders
    uint64_t sweeps = 0, tests = 0;
    for (auto _ : state) {
        for (Mover& m : movers) {
            // Read back from the object because the last collision pass may have stopped or slid
            // the mover short of where it was sent.
            Vector3 p = m.object->localPosition();
            // Reverses the heading near the edge: at x 1.9 with dx -0.15, dx becomes 0.15 and the
            // mover is sent to 2.05.
            if (p.x < 2 || p.x > kGrid - 2) m.dx = -m.dx;
            if (p.z < 2 || p.z > kGrid - 2) m.dz = -m.dz;
            m.object->setLocalPosition({p.x + m.dx, p.y - 0.1f, p.z + m.dz});
        }
        updateCollisions(1);
        // Both counts are added after every update, so they are taken as figures for one pass. The
        // pick benchmark instead resets its counter once and reads a running total.
        sweeps += collisionSweepCount();
        tests += updateTriangleTests();
    }
    // The rate is iterations / 1000 per second, and inverting it gives milliseconds per update:
    // 2,000 updates in one second give 2, inverted to 0.5 ms.
    state.counters["ms_per_update"] = benchmark::Counter(double(state.iterations()) / 1000,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sweeps_per_s"] = benchmark::Counter(double(sweeps), benchmark::Counter::kIsRate);
    state.counters["tri_tests_per_sweep"] = double(tests) / double(sweeps ? sweeps : 1);
    state.counters["level_triangles"] = double(triangleCount(level));
    state.SetLabel("100 movers (r 0.5 spheres and 0.4x0.8 ellipsoids), 0.15/frame + gravity 0.1, over a "
                   "20,000-triangle MeshEntity level with steps and walls, " +
                   std::to_string(props) + " crate meshes, broad phase " + (state.range(1) ? "on" : "off") +
                   "; time = one UpdateWorld");
    // Needed because the run with the broad phase off would otherwise pass that setting on, and
    // leftover rules and entities would add to the next run's work.
    setCollisionBroadPhase(true);
    clearCollisionRules();
    destroyAllEntities();
}
BENCHMARK(BM_MoversSlidingOverLevel)
    ->ArgNames({"props", "broad"})
    ->Args({0, 1})
    ->Args({200, 1})
    ->Args({200, 0})
    ->Unit(benchmark::kMicrosecond);

// 10,000 line picks per iteration against the level: straight down from
// above (radius 0 and 2) and slanted rays across it.
void BM_LinePicks(benchmark::State& state) {
    // The returned pointer is not needed: pickAlong is given no mesh and finds the level in the
    // world.
    buildLevel();
    const float radius = float(state.range(0));
    const bool slanted = state.range(1) != 0;
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> where(0, kGrid), spread(-20, 20);
    // The rays are made ahead of the timed loop so that random number generation is not measured.
    std::vector<Vector3> from, along;
    for (int n = 0; n < 10000; ++n) {
        from.push_back({where(rng), 10, where(rng)});
        // Rays start at height 10 and end at -10 or -2, below the lowest ground at -0.6. A slanted
        // one can still miss by leaving the grid sideways: from x 95 with a spread of 20 it passes
        // height 0 near x 112.
        along.push_back(slanted ? Vector3{spread(rng), -12, spread(rng)} : Vector3{0, -20, 0});
    }
    int64_t picks = 0, hits = 0;
    // Cleared after the level is built, so that the tests per pick cover the timed picks only.
    resetCollisionTriangleTests();
    for (auto _ : state) {
        for (int n = 0; n < 10000; ++n) hits += pickAlong(from[n], along[n], radius).entity != 0;
        picks += 10000;
    }
    state.counters["picks_per_s"] = benchmark::Counter(double(picks), benchmark::Counter::kIsRate);
    state.counters["hit_fraction"] = double(hits) / double(picks);
    state.counters["tri_tests_per_pick"] = double(collisionTriangleTests()) / double(picks);
    state.SetLabel(std::string("10,000 LinePicks over the 20,000-triangle MeshEntity level, ") +
                   (slanted ? "slanted 12 down and up to 20 across" : "straight down 20") +
                   ", radius " + std::to_string(int(radius)));
    destroyAllEntities();
}
// The arguments are the radius and then slanted (1) or straight down (0).
BENCHMARK(BM_LinePicks)->Args({0, 0})->Args({2, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

}  // namespace
