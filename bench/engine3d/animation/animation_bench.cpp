// bench/engine3d/animation/animation_bench.cpp: skinning 50 meshes of 2,000
// vertices bound to 30 bones (up to four bones per vertex) per frame, and
// advancing the players of 50 animated 30-bone hierarchies.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine3d/animation/animation_player.h"
#include "engine3d/animation/skinning.h"
#include "engine3d/scene/scene_object.h"

namespace {

// Bone numbers run from 0 to kBones - 1 and are stored as uint8_t in the skin weights, so kBones
// cannot grow past 256.
constexpr int kMeshes = 50, kVertices = 2000, kBones = 30;

// The layout is position at byte 0, normal at 12, colour at 24, uv at 28 and skin at 44, 64 bytes
// in total. The skinVertices calls pass 0, 12 and 44 as plain numbers, so moving a field means
// changing them too.
struct Vertex {
    Vector3 position, normal;
    uint32_t colour = 0xffffffff;
    float uv[4] = {};
    SkinWeights skin;
};
static_assert(sizeof(Vertex) == 64);

// A chain of kBones pivots with a 30-frame sequence turning every joint.
PivotEntity* makeSkeleton() {
    PivotEntity* top = new PivotEntity;
    PivotEntity* parent = top;
    for (int b = 1; b < kBones; ++b) {
        PivotEntity* p = new PivotEntity;
        p->setParent(parent);
        p->setLocalPosition({0, 0.5f, 0});
        parent = p;
    }
    std::vector<Transform> binds;
    // The bind matrices are pushed in the order of this walk. In a single chain that is the depth,
    // so entry b belongs to joint b, the numbering makeMesh uses.
    for (Entity* e = top; e; e = e->nextInSubtree(top)) {
        SceneObject& o = *e->asObject();
        // Taken while the chain still stands straight: joint 3 is at height 1.5, so its bind
        // matrix moves points down by 1.5 into the joint's own space.
        binds.push_back(inverse(o.worldTransform()));
        KeySet& k = o.animKeys.edit();
        k.rotations.set(0, quatFromEulerDegrees(0, 0, 0));
        k.rotations.set(15, quatFromEulerDegrees(10, 20, 5));
        k.rotations.set(30, quatFromEulerDegrees(-10, 0, 0));
    }
    top->animation = new AnimationPlayer(*top);
    top->animation->addSequenceFromObjects(30);
    top->animation->setBindMatrices(std::move(binds));
    top->animation->animate(AnimationPlayer::kLoop, 1, 0, 0);
    return top;
}

std::vector<Vertex> makeMesh(int seed) {
    std::vector<Vertex> vs(kVertices);
    for (int i = 0; i < kVertices; ++i) {
        Vertex& v = vs[i];
        const float y = float(i % 300) * 0.05f;
        v.position = {float((i * 7 + seed) % 13) * 0.1f - 0.6f, y, float((i * 3) % 11) * 0.1f - 0.5f};
        // The constant 0.1 keeps the vector from having zero length when x and z are both about 0.
        v.normal = normalize(Vector3{v.position.x, 0.1f, v.position.z});
        // Joints are 0.5 apart, so the height picks the bone. Vertex 25 has y 1.25, bone 2 and
        // count 2: bones 2 and 3 at weight 0.5 each. Vertex 299 has bone 29 and count 4, and the
        // clamp below gives all four slots bone 29 at 0.25, so the weights still sum to 1.
        const int b = std::min(kBones - 1, int(y / 0.5f));
        const int count = 1 + i % 4;
        for (int k = 0; k < count; ++k) {
            v.skin.bones[k] = uint8_t(std::min(kBones - 1, b + k));
            v.skin.weights[k] = 1.0f / float(count);
        }
    }
    return vs;
}

void BM_SkinFrame(benchmark::State& state) {
    std::vector<PivotEntity*> skeletons;
    std::vector<std::vector<Vertex>> meshes;
    for (int m = 0; m < kMeshes; ++m) {
        skeletons.push_back(makeSkeleton());
        meshes.push_back(makeMesh(m));
    }
    std::vector<float> device(size_t(kVertices) * 11);  // 44-byte device vertices
    std::vector<Transform> bones;
    for (auto _ : state) {
        for (int m = 0; m < kMeshes; ++m) {
            skeletons[m]->animation->update(0.5f);
            // Must follow update, so that the matrices belong to the new pose. The vector is
            // reused from mesh to mesh.
            skeletons[m]->animation->boneMatrices(bones, false);
            skinVertices(bones, {meshes[m].data(), sizeof(Vertex), 0, 12, 44}, {device.data(), 44, 0, 12},
                         kVertices);
        }
        benchmark::DoNotOptimize(device.data());
    }
    state.SetItemsProcessed(state.iterations() * kMeshes * kVertices);
    for (PivotEntity* s : skeletons) delete s;
}
BENCHMARK(BM_SkinFrame)->Unit(benchmark::kMillisecond);

void BM_SkinOnly(benchmark::State& state) {
    PivotEntity* skeleton = makeSkeleton();
    std::vector<Vertex> mesh = makeMesh(1);
    std::vector<float> device(size_t(kVertices) * 11);
    std::vector<Transform> bones;
    // The pose is worked out once, before timing starts, so the loop measures skinning without the
    // player's cost.
    skeleton->animation->update(7);
    skeleton->animation->boneMatrices(bones, false);
    for (auto _ : state) {
        for (int m = 0; m < kMeshes; ++m)
            skinVertices(bones, {mesh.data(), sizeof(Vertex), 0, 12, 44}, {device.data(), 44, 0, 12}, kVertices);
        benchmark::DoNotOptimize(device.data());
    }
    state.SetItemsProcessed(state.iterations() * kMeshes * kVertices);
    delete skeleton;
}
BENCHMARK(BM_SkinOnly)->Unit(benchmark::kMillisecond);

}  // namespace
