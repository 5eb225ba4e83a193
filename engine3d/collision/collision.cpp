// engine3d/collision/collision.cpp: swept sphere against sphere, edge,
// polygon and box. Every test rejects NaN times and normals by writing its
// checks as "accept when", so a non-finite input never becomes a contact.
#include "engine3d/collision/collision.h"

#include <cmath>

namespace {

uint32_t triangleTests = 0;

// Smaller root of a t^2 + b t + c = 0; false when there is none (a is
// zero or the discriminant negative or not a number).
bool smallerRoot(float a, float b, float c, float& t) {
    if (!(a > 0)) return false;
    const float disc = b * b - 4 * a * c;
    if (!(disc >= 0)) return false;
    t = (-b - std::sqrt(disc)) / (2 * a);
    return std::isfinite(t);
}

// The sphere against the segment e0 -> e1: first against the infinite line,
// then, when the contact lies before e0, against e0 itself. A contact past
// e1 belongs to the next edge's start corner.
bool sweepEdge(const Vector3& P, const Vector3& V, float r, const Vector3& e0, const Vector3& e1, Collision& best) {
    const Vector3 edge = e1 - e0;
    const float lambda = length(edge);
    if (!(lambda > 0)) return false;
    const Vector3 axis = edge / lambda;
    const Vector3 p = P - e0;
    const Vector3 pPerp = p - axis * dot(p, axis);
    const Vector3 vPerp = V - axis * dot(V, axis);
    float t;
    if (!smallerRoot(dot(vPerp, vPerp), 2 * dot(pPerp, vPerp), dot(pPerp, pPerp) - r * r, t)) return false;
    if (!(t <= best.time)) return false;
    const float y = dot(p + V * t, axis);
    if (y > lambda) return false;
    Vector3 closest = e0 + axis * y;
    if (!(y >= 0)) {
        if (!smallerRoot(dot(V, V), 2 * dot(p, V), dot(p, p) - r * r, t)) return false;
        if (!(t <= best.time)) return false;
        closest = e0;
    }
    const Vector3 n = normalize(P + V * t - closest);
    if (!(dot(n, n) > 0.5f)) return false;
    return acceptContact(V, t, n, best);
}

}  // namespace

bool acceptContact(const Vector3& V, float t, const Vector3& n, Collision& best) {
    const float nv = dot(n, V);
    if (!(t <= best.time) || !(nv < 0) || !(-t * nv >= -0.001f)) return false;
    best.time = t;
    best.normal = n;
    best.surface = 0;
    best.triangle = -1;
    return true;
}

bool sweepSphere(const Vector3& P, const Vector3& V, float r, const Vector3& centre, float R, Collision& best) {
    const Vector3 rel = P - centre;
    const float sum = r + R;
    const float b = 2 * dot(rel, V), c = dot(rel, rel) - sum * sum;
    if (c > 0 && b >= 0) return false;  // apart and not closing in
    float t;
    if (!smallerRoot(dot(V, V), b, c, t)) return false;
    if (!(t <= best.time)) return false;
    const Vector3 n = normalize(rel + V * t);
    if (!(dot(n, n) > 0.5f)) return false;
    return acceptContact(V, t, n, best);
}

bool sweepPolygon(const Vector3& P, const Vector3& V, float r, const Vector3* corners, int count,
                  Collision& best) {
    const Vector3& a = corners[0];
    const Vector3 n = normalize(cross(corners[1] - a, corners[2] - a));
    if (!(dot(n, n) > 0.5f)) return false;  // degenerate
    const float nv = dot(n, V);
    if (!(nv < 0)) return false;
    const float t = -(dot(n, P) - dot(n, a) - r) / nv;
    if (!(t <= best.time)) return false;

    // Edge planes contain an edge and the normal; for a convex polygon
    // cross(n, edge) points to the same side of every edge, found once
    // from the centroid.
    Vector3 centroid;
    for (int i = 0; i < count; ++i) centroid += corners[i];
    centroid = centroid / float(count);
    const float side = dot(cross(n, corners[1] - a), centroid - a) >= 0 ? 1.0f : -1.0f;
    const Vector3 centre = P + V * t;
    bool inside = true;
    for (int i = 0; i < count && inside; ++i) {
        const Vector3& v0 = corners[i];
        const Vector3& v1 = corners[(i + 1) % count];
        inside = side * dot(cross(n, v1 - v0), centre - v0) >= 0;
    }
    if (inside) return acceptContact(V, t, n, best);
    if (!(r > 0)) return false;
    bool hit = false;
    for (int k = 0; k < count; ++k) {
        const int i = (k + count - 1) % count;  // the edge from the last corner first
        hit |= sweepEdge(P, V, r, corners[i], corners[(i + 1) % count], best);
    }
    return hit;
}

bool sweepBox(const Vector3& P, const Vector3& V, float r, const Vector3& boxMin, const Vector3& boxMax,
              const Transform& frame, Collision& best) {
    const Matrix3 rows{normalize(frame.basis.i), normalize(frame.basis.j), normalize(frame.basis.k)};
    auto corner = [&](int x, int y, int z) {
        const Vector3 local{x ? boxMax.x : boxMin.x, y ? boxMax.y : boxMin.y, z ? boxMax.z : boxMin.z};
        return frame.position + local * rows;
    };
    bool hit = false;
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, w = (axis + 2) % 3;
        for (int high = 0; high < 2; ++high) {
            Vector3 quad[4];
            const int around[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int c = 0; c < 4; ++c) {
                int idx[3];
                idx[axis] = high;
                idx[u] = around[c][0];
                idx[w] = around[c][1];
                quad[c] = corner(idx[0], idx[1], idx[2]);
            }
            // Face outwards: along the frame's axis on the high side,
            // against it on the low side.
            const Vector3 outward = rows.row(axis) * (high ? 1.0f : -1.0f);
            if (dot(cross(quad[1] - quad[0], quad[2] - quad[0]), outward) < 0) {
                const Vector3 swap = quad[1];
                quad[1] = quad[3];
                quad[3] = swap;
            }
            hit |= sweepPolygon(P, V, r, quad, 4, best);
        }
    }
    return hit;
}

uint32_t collisionTriangleTests() { return triangleTests; }
void resetCollisionTriangleTests() { triangleTests = 0; }
void countCollisionTriangleTests(uint32_t count) { triangleTests += count; }
