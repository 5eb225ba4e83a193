// tests/engine3d/collision/test_geometry.cpp: shapes for the collision tests.
#include "test_geometry.h"

void TestSurface::triangle(const Vector3& a, const Vector3& b, const Vector3& c) {
    // Taken before the insert, so it is the index of the first new corner: after one quad it is 4.
    // Indices have 16 bits, so a surface can hold at most 65536 positions.
    const uint16_t base = uint16_t(positions.size());
    positions.insert(positions.end(), {a, b, c});
    indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2)});
}

void TestSurface::quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
    const uint16_t base = uint16_t(positions.size());
    positions.insert(positions.end(), {a, b, c, d});
    indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                   uint16_t(base + 3)});
}

// The corner order gives an upward normal as long as x0 < x1 and z0 < z1; reversing one pair turns
// the floor over.
void TestSurface::floor(float x0, float z0, float x1, float z1, float y) {
    quad({x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0});
}

void TestSurface::box(const Vector3& lo, const Vector3& hi, bool inside) {
    auto face = [&](Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
        // Reversing the order around a flips the normal but keeps the diagonal from a to c.
        if (inside) quad(a, d, c, b);
        else quad(a, b, c, d);
    };
    const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
    face({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0});  // top
    face({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1});  // bottom
    face({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0});  // -z
    face({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});  // +z
    face({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0});  // -x
    face({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1});  // +x
}

// The handle is available once insert has run. Nothing here deletes the object, and build is not
// called because the collider also answers without it.
TestGeometry* TestGeometry::create(const std::vector<TestSurface>& surfaces, Entity* parent) {
    TestGeometry* g = new TestGeometry;
    for (const TestSurface& s : surfaces) g->collider.addSurface(s.handle, s.positions, s.indices);
    g->setParent(parent);
    g->insert();
    return g;
}
