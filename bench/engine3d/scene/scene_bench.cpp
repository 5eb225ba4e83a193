// bench/engine3d/scene/scene_bench.cpp: the scene graph's hot paths: world
// transform queries after a move (how many transforms are rebuilt) and a
// frame of many moving entities.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene/scene_object.h"

namespace {

// A 10-deep chain; each iteration moves the root and queries the leaf. The
// counter shows how many world transforms one query rebuilt: the stale
// chain only, 10, and 0 for a second query without a move.
void BM_DeepChainQueryAfterRootMove(benchmark::State& state) {
    Entity* chain[10];
    for (int n = 0; n < 10; ++n) chain[n] = PivotEntity::create(n ? chain[n - 1] : nullptr);
    const uint64_t start = Entity::worldRebuildCount();
    float x = 0;
    for (auto _ : state) {
        chain[0]->setLocalPosition({x += 0.001f, 0, 0});
        benchmark::DoNotOptimize(chain[9]->worldPosition());
        benchmark::DoNotOptimize(chain[9]->worldPosition());  // cached
    }
    state.counters["rebuilds_per_move"] =
        double(Entity::worldRebuildCount() - start) / double(state.iterations());
    destroyAllEntities();
}
BENCHMARK(BM_DeepChainQueryAfterRootMove);

// The same chain, moving a node in the middle: only the nodes below it.
void BM_DeepChainQueryAfterMiddleMove(benchmark::State& state) {
    Entity* chain[10];
    for (int n = 0; n < 10; ++n) chain[n] = PivotEntity::create(n ? chain[n - 1] : nullptr);
    const uint64_t start = Entity::worldRebuildCount();
    float x = 0;
    for (auto _ : state) {
        chain[5]->setLocalPosition({x += 0.001f, 0, 0});
        benchmark::DoNotOptimize(chain[9]->worldPosition());
    }
    state.counters["rebuilds_per_move"] =
        double(Entity::worldRebuildCount() - start) / double(state.iterations());
    destroyAllEntities();
}
BENCHMARK(BM_DeepChainQueryAfterMiddleMove);

// One frame of 10,000 entities through the commands a game calls: each is
// turned and moved along its own axes, then its world position is read.
// Half are roots and half children of a moving pivot, as in a game where
// props ride on platforms. Time per entity is the frame time / 10,000.
void BM_MovingEntitiesFrame(benchmark::State& state) {
    constexpr int kCount = 10000;
    std::vector<int32_t> handles;
    handles.reserve(kCount);
    Entity* platform = PivotEntity::create(nullptr);
    for (int n = 0; n < kCount; ++n) {
        Entity* e = PivotEntity::create(n % 2 ? platform : nullptr);
        e->setLocalPosition({float(n % 100), 0, float(n / 100)});
        handles.push_back(e->handle());
    }
    float sum = 0;
    for (auto _ : state) {
        platform->setLocalPosition(platform->localPosition() + Vector3{0.01f, 0, 0});
        for (int32_t h : handles) {
            TurnEntity(h, 0, 1, 0);
            MoveEntity(h, 0, 0, 0.1f);
            sum += EntityX(h, 1) + EntityY(h, 1) + EntityZ(h, 1);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kCount);
    state.counters["ns_per_entity"] = benchmark::Counter(
        double(state.iterations()) * kCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    destroyAllEntities();
}
BENCHMARK(BM_MovingEntitiesFrame)->Unit(benchmark::kMillisecond);

// The same frame through the class interface other engine parts use.
void BM_MovingEntitiesFrameDirect(benchmark::State& state) {
    constexpr int kCount = 10000;
    std::vector<Entity*> entities;
    for (int n = 0; n < kCount; ++n) entities.push_back(PivotEntity::create(nullptr));
    const Quat turn = quatFromEulerDegrees(0, 1, 0);
    float sum = 0;
    for (auto _ : state) {
        for (Entity* e : entities) {
            e->setLocalRotation(turn * e->localRotation());
            e->setLocalPosition(e->localPosition() + rotate(e->localRotation(), {0, 0, 0.1f}));
            sum += e->worldTransform().position.x;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ns_per_entity"] = benchmark::Counter(
        double(state.iterations()) * kCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    destroyAllEntities();
}
BENCHMARK(BM_MovingEntitiesFrameDirect)->Unit(benchmark::kMillisecond);

}  // namespace
