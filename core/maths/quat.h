// core/maths/quat.h: Quat, a rotation quaternion (w, x, y, z), and the
// engine's Euler-angle convention. Header-only, inline, allocation-free.
//
// The basis of a rotation (see Matrix3 in transform.h) holds the images of
// the local axes as rows, and a local vector v maps to v.x*i + v.y*j + v.z*k.
// Under that convention the Hamilton product a * b applies a first and then
// b: a child's world rotation is local * parentWorld, a turn about the
// entity's own axes is turn * rotation, a turn about the world axes is
// rotation * turn.
#pragma once

#include <cmath>

#include "core/maths/angles.h"
#include "core/maths/vector3.h"

struct Quat {
    float w = 1, x = 0, y = 0, z = 0;

    constexpr Quat() = default;
    constexpr Quat(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}
    constexpr Quat(float w_, const Vector3& v) : w(w_), x(v.x), y(v.y), z(v.z) {}

    constexpr Vector3 vec() const { return {x, y, z}; }
    constexpr bool operator==(const Quat&) const = default;

    // Hamilton product: w = a.w*b.w - a.v.b.v, v = a.w*b.v + b.w*a.v + a.v x b.v.
    constexpr Quat operator*(const Quat& b) const {
        return {w * b.w - x * b.x - y * b.y - z * b.z,
                w * b.x + b.w * x + (y * b.z - z * b.y),
                w * b.y + b.w * y + (z * b.x - x * b.z),
                w * b.z + b.w * z + (x * b.y - y * b.x)};
    }
    constexpr Quat operator-() const { return {-w, -x, -y, -z}; }
};

constexpr Quat conjugate(const Quat& q) { return {q.w, -q.x, -q.y, -q.z}; }
constexpr float dot(const Quat& a, const Quat& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

// q divided by its length; a zero or non-finite length leaves q unchanged.
inline Quat normalize(const Quat& q) {
    const float len = std::sqrt(dot(q, q));
    if (!(len > 0) || !std::isfinite(len)) return q;
    return {q.w / len, q.x / len, q.y / len, q.z / len};
}

// Rotation by `radians` about a unit axis.
inline Quat quatFromAxisAngle(const Vector3& axis, float radians) {
    const float h = radians * 0.5f;
    return Quat(std::cos(h), axis * std::sin(h));
}

// Pitch, yaw and roll in radians: roll about Z first, then pitch about X,
// then yaw about Y, as Qz(-roll) * Qx(-pitch) * Qy(yaw). Positive pitch tips
// the forward axis down, positive yaw turns it toward -X, positive roll
// turns the local X axis up.
inline Quat quatFromEuler(float pitch, float yaw, float roll) {
    const float hp = -pitch * 0.5f, hy = yaw * 0.5f, hr = -roll * 0.5f;
    const Quat qx(std::cos(hp), std::sin(hp), 0, 0);
    const Quat qy(std::cos(hy), 0, std::sin(hy), 0);
    const Quat qz(std::cos(hr), 0, 0, std::sin(hr));
    return qz * qx * qy;
}

// The same with the angles in degrees.
inline Quat quatFromEulerDegrees(float pitch, float yaw, float roll) {
    return quatFromEuler(pitch * kDegToRad, yaw * kDegToRad, roll * kDegToRad);
}

// v rotated by q: q* (0, v) q, equal to v.x*i + v.y*j + v.z*k with the
// rows of q's basis.
constexpr Vector3 rotate(const Quat& q, const Vector3& v) {
    return (conjugate(q) * Quat(0, v) * q).vec();
}

// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc;
// nearly equal rotations interpolate linearly.
inline Quat slerp(const Quat& a, Quat b, float t) {
    float d = dot(a, b);
    if (d < 0) {
        b = -b;
        d = -d;
    }
    float wa = 1 - t, wb = t;
    if (d < 0.999999f) {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        wa = std::sin((1 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    return {a.w * wa + b.w * wb, a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb};
}

// Pitch, yaw and roll in degrees from the basis rows i, j, k of a rotation;
// the inverse of quatFromEuler for pitch within -90..90. Looking straight up
// or down, yaw and roll turn about the same axis and the forward axis holds
// only rounding noise about the yaw: then the whole turn is reported as yaw
// (read from the X axis, which is level there) and roll is 0, so the angles
// still rebuild the same orientation.
struct EulerDegrees {
    float pitch, yaw, roll;
};
inline EulerDegrees eulerFromBasis(const Vector3& i, const Vector3& j, const Vector3& k) {
    const float level = std::sqrt(k.x * k.x + k.z * k.z);
    const float pitch = -std::atan2(k.y, level) * kRadToDeg;
    if (level < 1e-5f) return {pitch, std::atan2(i.z, i.x) * kRadToDeg, 0};
    return {pitch, -std::atan2(k.x, k.z) * kRadToDeg, std::atan2(i.y, j.y) * kRadToDeg};
}
