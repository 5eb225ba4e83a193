// tests/engine3d/animation/skinning_test.cpp: skinned vertices against the
// weighted bone transforms computed here, and bone matrices of a player
// against the bind pose.
#include <gtest/gtest.h>

#include <vector>

#include "engine3d/animation/animation_player.h"
#include "engine3d/animation/skinning.h"
#include "engine3d/scene/scene_object.h"

namespace {

// The layout of a mesh vertex: position, normal, ..., skin data at 44.
struct Vertex {
    Vector3 position, normal;
    uint32_t colour = 0xffffffff;
    float uv[4] = {};
    SkinWeights skin;
};
static_assert(sizeof(Vertex) == 64);

struct Out {
    Vector3 position, normal;
};

const SkinSource kSource{nullptr, sizeof(Vertex), 0, 12, 44};

void expectNear(const Vector3& a, const Vector3& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(Skinning, MatchesWeightedBoneTransforms) {
    const std::vector<Transform> bones = {
        composeTransform({1, 2, 3}, quatFromEulerDegrees(10, 20, 30), {1, 2, 0.5f}),
        composeTransform({-4, 0, 1}, quatFromEulerDegrees(-35, 80, 5), {1.5f, 1.5f, 1.5f}),
        composeTransform({0, -2, 7}, quatFromEulerDegrees(60, -10, 45), {0.7f, 1.2f, 2}),
        composeTransform({3, 3, 3}, quatFromEulerDegrees(0, 180, 0), {1, 1, 1}),
    };
    // Two tangents per vertex; its normal is their cross product, so the
    // deformed normal of one bone is the cross product of the deformed
    // tangents (any scale keeps it perpendicular to the surface).
    const Vector3 t1 = normalize({1, 0.3f, -0.2f}), t2 = normalize({-0.1f, 0.4f, 1});
    const Vector3 position{0.5f, -1.25f, 2};
    struct Case {
        uint8_t bones[4];
        float weights[4];
    } cases[] = {
        {{255, 255, 255, 255}, {}},                        // unbound: bone 0
        {{2, 255, 255, 255}, {0.3f}},                      // one bone: the weight is ignored
        {{1, 3, 255, 0}, {0.25f, 0.75f, 9, 9}},            // the list ends at 255
        {{0, 1, 2, 3}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {{3, 200, 255, 255}, {0.5f, 0.5f}},                // missing bone: identity
    };
    std::vector<Vertex> in(std::size(cases));
    for (size_t v = 0; v < in.size(); ++v) {
        in[v].position = position;
        in[v].normal = cross(t1, t2);
        std::copy(std::begin(cases[v].bones), std::end(cases[v].bones), in[v].skin.bones);
        std::copy(std::begin(cases[v].weights), std::end(cases[v].weights), in[v].skin.weights);
    }
    std::vector<Out> out(in.size());
    SkinSource src = kSource;
    src.data = in.data();
    skinVertices(bones, src, {out.data(), sizeof(Out), 0, 12}, in.size());

    const Transform identity;
    auto bone = [&](uint8_t b) -> const Transform& { return b < bones.size() ? bones[b] : identity; };
    auto deformedNormal = [&](const Transform& t) {
        return cross(transformVector(t, t1), transformVector(t, t2));
    };
    for (size_t v = 0; v < in.size(); ++v) {
        SCOPED_TRACE(v);
        const Case& c = cases[v];
        Vector3 p, n;
        if (c.bones[0] == 255 || c.bones[1] == 255) {
            const Transform& t = bone(c.bones[0] == 255 ? 0 : c.bones[0]);
            p = transformPoint(t, position);
            n = deformedNormal(t);
        } else {
            for (int k = 0; k < 4 && c.bones[k] != 255; ++k) {
                p += transformPoint(bone(c.bones[k]), position) * c.weights[k];
                n += deformedNormal(bone(c.bones[k])) * c.weights[k];
            }
            n = normalize(n);
        }
        expectNear(out[v].position, p);
        expectNear(out[v].normal, n);
    }
}

TEST(Skinning, NoBonesLeavesVerticesInPlace) {
    Vertex v;
    v.position = {1, 2, 3};
    v.normal = {0, 1, 0};
    v.skin.bones[0] = 7;
    v.skin.bones[1] = 9;
    v.skin.weights[0] = v.skin.weights[1] = 0.5f;
    Out o;
    SkinSource src = kSource;
    src.data = &v;
    skinVertices({}, src, {&o, sizeof o, 0, 12}, 1);
    expectNear(o.position, {1, 2, 3});
    expectNear(o.normal, {0, 1, 0});
}

TEST(Skinning, PlayerBonesFollowTheBindPose) {
    // A two-bone arm: the bind pose maps vertices to themselves; turning the
    // forearm carries its vertices about the elbow.
    PivotEntity* arm = new PivotEntity;
    PivotEntity* forearm = new PivotEntity;
    forearm->setParent(arm);
    arm->setLocalPosition({1, 0, 0});
    forearm->setLocalPosition({2, 0, 0});
    AnimationPlayer player(*arm);
    player.setBindMatrices({inverse(arm->worldTransform()), inverse(forearm->worldTransform())});

    std::vector<Transform> bones;
    player.boneMatrices(bones, false);
    ASSERT_EQ(bones.size(), 2u);
    Vertex v;
    v.position = {4, 1, 0};
    v.normal = {0, 1, 0};
    v.skin.bones[0] = 1;
    Out o;
    SkinSource src = kSource;
    src.data = &v;
    skinVertices(bones, src, {&o, sizeof o, 0, 12}, 1);
    expectNear(o.position, {4, 1, 0});

    forearm->setLocalRotation(quatFromEulerDegrees(0, 90, 0));
    player.boneMatrices(bones, false);
    skinVertices(bones, src, {&o, sizeof o, 0, 12}, 1);
    // The vertex keeps its offset (1, 1, 0) from the turned elbow.
    expectNear(o.position, transformPoint(forearm->worldTransform(), {1, 1, 0}));
    EXPECT_GT(std::fabs(o.position.z), 0.9f);
    expectNear(o.normal, {0, 1, 0});
    delete arm;
}
