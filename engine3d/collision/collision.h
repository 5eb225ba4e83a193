// engine3d/collision/collision.h: the swept-sphere tests every collision
// and pick is made of, and the Collision they fill in.
//
// A sweep is a sphere of radius r whose centre moves from P to P + V over
// the time 0..1 (radius 0: a ray). Each test looks for the first contact
// of the sweep with one primitive and, when that contact is not later than
// the best one found so far, makes it the best and returns true. All
// positions are in one space (the caller's world space, possibly with its
// Y axis scaled to turn an ellipsoid into a sphere).
#pragma once

#include <cstdint>

#include "core/maths/transform.h"

// The best contact of a sweep so far. Start a search with the defaults:
// time 1 (the end of the sweep), no surface, no triangle.
struct Collision {
    float time = 1;
    Vector3 normal;        // unit, pointing from the obstacle toward the sweep
    int32_t surface = 0;   // handle of the surface hit (0: not a mesh contact)
    int32_t triangle = -1; // triangle index within that surface (-1: none)
};

// Makes (t, n) the best contact when t is not later than the best, the
// sweep moves into the surface (n . V < 0) and the start lies at most
// 0.001 behind the contact plane. Clears surface and triangle; mesh tests
// set them after a success.
bool acceptContact(const Vector3& V, float t, const Vector3& n, Collision& best);

// The sphere against a sphere of radius R around `centre`.
bool sweepSphere(const Vector3& P, const Vector3& V, float r, const Vector3& centre, float R, Collision& best);

// The sphere against a convex planar polygon of `count` (3 or 4) corners.
// Its front face is the side (b - a) x (c - a) points to; back faces,
// motion along the plane and degenerate polygons never hit. The face is
// tested first, then, for r > 0, each edge (the edge starting at a corner
// also covers that corner).
bool sweepPolygon(const Vector3& P, const Vector3& V, float r, const Vector3* corners, int count,
                  Collision& best);

inline bool sweepTriangle(const Vector3& P, const Vector3& V, float r, const Vector3& a, const Vector3& b,
                          const Vector3& c, Collision& best) {
    const Vector3 corners[3] = {a, b, c};
    return sweepPolygon(P, V, r, corners, 3, best);
}

// The sphere against the box from boxMin to boxMax placed by `frame`
// without its scale (the frame's rows are normalised): six faces tested as
// quads facing outwards.
bool sweepBox(const Vector3& P, const Vector3& V, float r, const Vector3& boxMin, const Vector3& boxMax,
              const Transform& frame, Collision& best);

// Triangles tested by mesh colliders since the counter was last reset
// (each update pass resets it; see updateTriangleTests).
uint32_t collisionTriangleTests();
void resetCollisionTriangleTests();
void countCollisionTriangleTests(uint32_t count);
