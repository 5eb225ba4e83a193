// tests/engine3d/scene/maths_test.cpp: the maths library's conventions:
// Euler angles, quaternion and basis conversions, transform algebra.
#include <gtest/gtest.h>

#include <cmath>

#include "core/maths/transform.h"

namespace {

constexpr float kTol = 1e-4f;

void expectNear(const Vector3& a, const Vector3& b, float tol = kTol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expectNear(const Matrix3& a, const Matrix3& b, float tol = kTol) {
    expectNear(a.i, b.i, tol);
    expectNear(a.j, b.j, tol);
    expectNear(a.k, b.k, tol);
}

}  // namespace

TEST(Maths, PositiveAnglesTipForwardDownTurnItLeftAndLiftX) {
    // Pitch tips forward down, yaw turns forward toward -X, roll lifts X.
    const Matrix3 pitch = basisFromQuat(quatFromEulerDegrees(30, 0, 0));
    const Matrix3 yaw = basisFromQuat(quatFromEulerDegrees(0, 30, 0));
    const Matrix3 roll = basisFromQuat(quatFromEulerDegrees(0, 0, 30));
    expectNear(pitch.k, {0, -0.5f, 0.8660254f});
    expectNear(yaw.k, {-0.5f, 0, 0.8660254f});
    expectNear(roll.i, {0.8660254f, 0.5f, 0});
    // Roll first, then pitch, then yaw: with pitch 90 and yaw 90 the
    // forward axis points down whatever the yaw, and X follows the yaw.
    const Matrix3 both = basisFromQuat(quatFromEulerDegrees(90, 90, 0));
    expectNear(both.k, {0, -1, 0});
    expectNear(both.i, {0, 0, 1});
}

TEST(Maths, EulerAnglesRoundTripThroughTheBasis) {
    struct {
        float pitch, yaw, roll;
    } cases[] = {
        {20, 40, 60}, {0, 0, 0}, {-30, 170, -120}, {89, -45, 10}, {-89, 135, 179}, {45, -179, -90},
    };
    for (auto c : cases) {
        const Matrix3 b = basisFromQuat(quatFromEulerDegrees(c.pitch, c.yaw, c.roll));
        const EulerDegrees e = eulerFromBasis(b.i, b.j, b.k);
        EXPECT_NEAR(e.pitch, c.pitch, 0.01f) << c.pitch << " " << c.yaw << " " << c.roll;
        EXPECT_NEAR(e.yaw, c.yaw, 0.01f) << c.pitch << " " << c.yaw << " " << c.roll;
        EXPECT_NEAR(e.roll, c.roll, 0.01f) << c.pitch << " " << c.yaw << " " << c.roll;
    }
}

TEST(Maths, PitchOfNinetyDegreesGivesAnglesThatRebuildTheSameBasis) {
    // At +-90 yaw and roll share one degree of freedom; whatever split the
    // extraction picks must describe the same orientation.
    for (float pitch : {90.0f, -90.0f}) {
        const Matrix3 b = basisFromQuat(quatFromEulerDegrees(pitch, 30, 20));
        const EulerDegrees e = eulerFromBasis(b.i, b.j, b.k);
        EXPECT_NEAR(e.pitch, pitch, 0.05f);
        EXPECT_TRUE(std::isfinite(e.yaw) && std::isfinite(e.roll));
        expectNear(basisFromQuat(quatFromEulerDegrees(e.pitch, e.yaw, e.roll)), b, 2e-3f);
    }
}

TEST(Maths, QuaternionProductAppliesTheLeftOperandFirst) {
    const Quat a = quatFromEulerDegrees(10, 20, 30), b = quatFromEulerDegrees(-40, 50, 5);
    expectNear(basisFromQuat(a * b), basisFromQuat(a) * basisFromQuat(b));
    const Vector3 v{1, 2, 3};
    expectNear(rotate(a, v), v * basisFromQuat(a));
    expectNear(rotate(a * b, v), rotate(b, rotate(a, v)));
}

TEST(Maths, BasisToQuaternionCoversEveryBranchOfTheTraceMethod) {
    // Half turns about each axis have trace -1 and take the diagonal branches.
    const Quat cases[] = {
        quatFromEulerDegrees(20, 40, 60), quatFromAxisAngle({1, 0, 0}, 3.1415927f),
        quatFromAxisAngle({0, 1, 0}, 3.1415927f), quatFromAxisAngle({0, 0, 1}, 3.1415927f),
        quatFromAxisAngle(normalize(Vector3{1, 1, 0}), 3.1f), quatFromAxisAngle(normalize(Vector3{0, 1, -1}), 3.0f),
    };
    for (const Quat& q : cases) {
        const Matrix3 b = basisFromQuat(q);
        const Quat back = quatFromRotationBasis(b);
        EXPECT_NEAR(std::fabs(dot(back, q)), 1, 1e-5f) << q.w << " " << q.x << " " << q.y << " " << q.z;
    }
}

TEST(Maths, TransformInverseCofactorAndCombineAgree) {
    const Transform t = composeTransform({3, -2, 7}, quatFromEulerDegrees(15, -70, 33), {2, 0.5f, 3});
    const Transform id = combine(t, inverse(t));
    expectNear(id.basis, Matrix3{});
    expectNear(id.position, {});
    const Vector3 p{1, 2, 3};
    expectNear(transformPoint(inverse(t), transformPoint(t, p)), p);
    // The cofactor matrix is the determinant times the inverse transpose.
    expectNear(cofactor(t.basis), transpose(inverse(t.basis)) * determinant(t.basis), 1e-3f);
    // Child then parent: a point of the child lands where the two steps put it.
    const Transform parent = composeTransform({10, 0, 0}, quatFromEulerDegrees(0, 90, 0), {2, 2, 2});
    expectNear(transformPoint(combine(parent, t), p), transformPoint(parent, transformPoint(t, p)));
}

TEST(Maths, DecomposeGivesBackPositionRotationAndScale) {
    struct {
        Vector3 scale;
    } cases[] = {{{1, 1, 1}}, {{2, 3, 4}}, {{-1, 1, 1}}, {{0.01f, 100, 1}}};
    const Quat q = quatFromEulerDegrees(-25, 120, 80);
    for (auto c : cases) {
        const Transform t = composeTransform({1, 2, 3}, q, c.scale);
        const TransformParts parts = decompose(t);
        expectNear(composeTransform(parts.position, parts.rotation, parts.scale).basis, t.basis, 1e-3f);
        expectNear(parts.position, {1, 2, 3});
    }
}

TEST(Maths, DegenerateBasesStillGiveAFiniteUnitRotation) {
    const Matrix3 cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}},
        {{1, 0, 0}, {0, 1, 0}, {0, 1, 0}},
    };
    for (const Matrix3& m : cases) {
        const Quat q = decompose({m, {}}).rotation;
        EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
        EXPECT_NEAR(dot(q, q), 1, 1e-5f);
    }
}

TEST(Maths, SlerpFollowsTheShorterArc) {
    const Quat a = quatFromEulerDegrees(0, 0, 0), b = quatFromEulerDegrees(0, 90, 0);
    const EulerDegrees half = [&] {
        const Matrix3 m = basisFromQuat(slerp(a, -b, 0.5f));  // -b is the same rotation
        return eulerFromBasis(m.i, m.j, m.k);
    }();
    EXPECT_NEAR(half.yaw, 45, 0.01f);
}
