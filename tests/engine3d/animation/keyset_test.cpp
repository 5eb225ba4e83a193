// tests/engine3d/animation/keyset_test.cpp: key interpolation at and
// between keys, beyond the ends, with one key or none, and the
// copy-on-write sharing of key sets.
#include <gtest/gtest.h>

#include "engine3d/animation/keyset.h"

namespace {

Quat yawQuat(float degrees) { return quatFromAxisAngle({0, 1, 0}, degrees * kDegToRad); }

void expectQuatNear(const Quat& a, const Quat& b) {
    // q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(dot(a, b)), 1.0f, 1e-5f) << a.w << " " << a.x << " " << a.y << " " << a.z;
}

}  // namespace

TEST(KeySet, PositionInterpolation) {
    KeySet k;
    EXPECT_EQ(k.positionAt(3), Vector3(0, 0, 0));
    EXPECT_EQ(k.scaleAt(3), Vector3(1, 1, 1));
    EXPECT_EQ(k.rotationAt(3), Quat());
    k.positions.set(5, {1, 2, 3});
    for (float t : {-10.0f, 0.0f, 5.0f, 99.0f}) EXPECT_EQ(k.positionAt(t), Vector3(1, 2, 3));

    k.positions.set(10, {11, 2, -7});
    k.positions.set(20, {31, 2, -7});
    k.positions.set(10, {6, 2, -2});  // replaces the key at frame 10
    ASSERT_EQ(k.positions.size(), 3u);
    const struct {
        float t;
        Vector3 expected;
    } cases[] = {
        {-1, {1, 2, 3}},   {5, {1, 2, 3}},      {7.5f, {3.5f, 2, 0.5f}}, {10, {6, 2, -2}},
        {15, {18.5f, 2, -4.5f}}, {20, {31, 2, -7}}, {25, {31, 2, -7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const Vector3 p = k.positionAt(c.t);
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f);
    }
}

TEST(KeySet, RotationTakesTheShorterArc) {
    KeySet k;
    k.rotations.set(0, yawQuat(0));
    k.rotations.set(10, yawQuat(90));
    expectQuatNear(k.rotationAt(5), yawQuat(45));
    expectQuatNear(k.rotationAt(2.5f), yawQuat(22.5f));
    expectQuatNear(k.rotationAt(10), yawQuat(90));

    // The same end rotation stored negated still turns the short way.
    KeySet n;
    n.rotations.set(0, yawQuat(0));
    n.rotations.set(10, -yawQuat(90));
    expectQuatNear(n.rotationAt(5), yawQuat(45));

    // Nearly equal keys blend linearly instead of dividing by sin(0).
    KeySet same;
    same.rotations.set(0, yawQuat(30));
    same.rotations.set(4, yawQuat(30));
    const Quat q = same.rotationAt(1);
    EXPECT_TRUE(std::isfinite(q.w));
    expectQuatNear(q, yawQuat(30));
}

TEST(KeySetRef, CopiesOnWrite) {
    KeySetRef a;
    EXPECT_TRUE(a->empty());
    a.edit().positions.set(0, {1, 0, 0});
    KeySetRef b = a;
    EXPECT_TRUE(b.sharesWith(a));
    b.edit().positions.set(0, {2, 0, 0});
    EXPECT_FALSE(b.sharesWith(a));
    EXPECT_EQ(a->positionAt(0).x, 1);
    EXPECT_EQ(b->positionAt(0).x, 2);
    // A sole user edits in place.
    const KeySet* before = &b.get();
    b.edit().scales.set(1, {2, 2, 2});
    EXPECT_EQ(&b.get(), before);
}
