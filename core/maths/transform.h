// core/maths/transform.h: Matrix3 (a 3x3 basis stored as rows i, j, k)
// and Transform (a basis plus a position, twelve floats), with the
// conversions between quaternions and bases. Header-only, inline,
// allocation-free.
//
// Row i is the image of the local X axis, j of Y, k of Z. A vector v maps to
// v * m = v.x*i + v.y*j + v.z*k, a point to position + v * m; so a * b is
// "apply a, then b" and a child's world basis is local * parentWorld.
#pragma once

#include <cmath>

#include "core/maths/quat.h"
#include "core/maths/vector3.h"

struct Matrix3 {
    Vector3 i{1, 0, 0}, j{0, 1, 0}, k{0, 0, 1};

    constexpr Matrix3() = default;
    constexpr Matrix3(const Vector3& i_, const Vector3& j_, const Vector3& k_) : i(i_), j(j_), k(k_) {}

    constexpr const Vector3& row(int r) const { return r == 0 ? i : r == 1 ? j : k; }
    constexpr bool operator==(const Matrix3&) const = default;
};

// Row vector times matrix: v.x*i + v.y*j + v.z*k.
constexpr Vector3 operator*(const Vector3& v, const Matrix3& m) { return m.i * v.x + m.j * v.y + m.k * v.z; }
// a, then b.
constexpr Matrix3 operator*(const Matrix3& a, const Matrix3& b) { return {a.i * b, a.j * b, a.k * b}; }
constexpr Matrix3 operator*(const Matrix3& m, float s) { return {m.i * s, m.j * s, m.k * s}; }

constexpr Matrix3 transpose(const Matrix3& m) {
    return {{m.i.x, m.j.x, m.k.x}, {m.i.y, m.j.y, m.k.y}, {m.i.z, m.j.z, m.k.z}};
}
constexpr float determinant(const Matrix3& m) { return dot(m.i, cross(m.j, m.k)); }
// Cofactor matrix: determinant times the inverse transpose. Maps normals
// the way the matrix maps surfaces, up to length, and exists even when the
// matrix is singular.
constexpr Matrix3 cofactor(const Matrix3& m) { return {cross(m.j, m.k), cross(m.k, m.i), cross(m.i, m.j)}; }
// Adjugate: the transpose of the cofactor matrix.
constexpr Matrix3 adjugate(const Matrix3& m) { return transpose(cofactor(m)); }
// Adjugate divided by the determinant. A singular matrix gives infinities or
// NaN, never a trap; callers that need a finite result check the input.
constexpr Matrix3 inverse(const Matrix3& m) { return adjugate(m) * (1.0f / determinant(m)); }

// Rotation basis of a unit quaternion.
constexpr Matrix3 basisFromQuat(const Quat& q) {
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    return {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
}

// Quaternion of an orthonormal rotation basis by the trace method; when
// 1 + trace is too small, the branch of the largest diagonal element keeps
// the division well away from zero.
inline Quat quatFromRotationBasis(const Matrix3& m) {
    const float trace = m.i.x + m.j.y + m.k.z;
    if (1 + trace > 0.000001f) {
        const float s = std::sqrt(1 + trace) * 2;  // 4w
        return {s * 0.25f, (m.k.y - m.j.z) / s, (m.i.z - m.k.x) / s, (m.j.x - m.i.y) / s};
    }
    if (m.i.x >= m.j.y && m.i.x >= m.k.z) {
        const float s = std::sqrt(1 + m.i.x - m.j.y - m.k.z) * 2;  // 4x
        return {(m.k.y - m.j.z) / s, s * 0.25f, (m.i.y + m.j.x) / s, (m.i.z + m.k.x) / s};
    }
    if (m.j.y >= m.k.z) {
        const float s = std::sqrt(1 + m.j.y - m.i.x - m.k.z) * 2;  // 4y
        return {(m.i.z - m.k.x) / s, (m.i.y + m.j.x) / s, s * 0.25f, (m.j.z + m.k.y) / s};
    }
    const float s = std::sqrt(1 + m.k.z - m.i.x - m.j.y) * 2;  // 4z
    return {(m.j.x - m.i.y) / s, (m.i.z + m.k.x) / s, (m.j.z + m.k.y) / s, s * 0.25f};
}

// Makes a basis orthonormal from its Z and Y rows: k normalised,
// i = normalize(j x k), j = k x i. Degenerate rows (zero scale, parallel
// axes) fall back to the nearest usable axes so the result stays a proper
// rotation.
inline Matrix3 orthonormalize(const Matrix3& m) {
    Vector3 k = normalize(m.k);
    if (!(dot(k, k) > 0.5f)) {
        k = normalize(cross(m.i, m.j));
        if (!(dot(k, k) > 0.5f)) k = {0, 0, 1};
    }
    Vector3 i = normalize(cross(m.j, k));
    if (!(dot(i, i) > 0.5f)) {
        // j is missing or parallel to k: keep what i has off k, else any
        // axis perpendicular to k.
        i = normalize(m.i - k * dot(m.i, k));
        if (!(dot(i, i) > 0.5f)) {
            const Vector3 up = std::fabs(k.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{0, 0, -1};
            i = normalize(cross(up, k));
        }
    }
    return {i, cross(k, i), k};
}

struct Transform {
    Matrix3 basis;
    Vector3 position;

    constexpr bool operator==(const Transform&) const = default;
};

// The 4x4 matrix of t for APIs that take column vectors in column-major
// order (OpenGL): rows i, j, k and position become the four columns.
constexpr void toColumnMajor(const Transform& t, float out[16]) {
    const Vector3* rows[4] = {&t.basis.i, &t.basis.j, &t.basis.k, &t.position};
    for (int c = 0; c < 4; ++c) {
        out[c * 4 + 0] = rows[c]->x;
        out[c * 4 + 1] = rows[c]->y;
        out[c * 4 + 2] = rows[c]->z;
        out[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
    }
}

constexpr Vector3 transformPoint(const Transform& t, const Vector3& v) { return t.position + v * t.basis; }
constexpr Vector3 transformVector(const Transform& t, const Vector3& v) { return v * t.basis; }

// Local transform of rotation q, scale s and position p: rows i*sx, j*sy,
// k*sz of q's basis.
constexpr Transform composeTransform(const Vector3& position, const Quat& rotation, const Vector3& scale) {
    const Matrix3 r = basisFromQuat(rotation);
    return {{r.i * scale.x, r.j * scale.y, r.k * scale.z}, position};
}

// `local` placed in `parent`'s space: child, then parent.
constexpr Transform combine(const Transform& parent, const Transform& local) {
    return {local.basis * parent.basis, transformPoint(parent, local.position)};
}

// The transform that undoes t. Singular bases give non-finite values.
constexpr Transform inverse(const Transform& t) {
    const Matrix3 inv = inverse(t.basis);
    return {inv, -(t.position * inv)};
}

// Position, scale and rotation of a transform: scale is the length of each
// row, rotation the quaternion of the basis made orthonormal from its Z and
// Y rows. A mirroring basis (negative determinant) keeps its mirror as a
// negative X scale, so compose(decompose(t)) gives t back for any basis
// without shear.
struct TransformParts {
    Vector3 position;
    Quat rotation;
    Vector3 scale;
};
inline TransformParts decompose(const Transform& t) {
    TransformParts out;
    out.position = t.position;
    out.scale = {length(t.basis.i), length(t.basis.j), length(t.basis.k)};
    Matrix3 m = t.basis;
    if (determinant(m) < 0) {
        out.scale.x = -out.scale.x;
        m.i = -m.i;
    }
    out.rotation = normalize(quatFromRotationBasis(orthonormalize(m)));
    return out;
}
