// tests/engine3d/collision/test_geometry.h: a scene object that owns a
// collider over hand-made triangles, as a mesh kind does, and builders for
// the shapes the tests use.
#pragma once

#include <cstdint>
#include <vector>

#include "engine3d/collision/collider.h"
#include "engine3d/scene/scene_object.h"

// Triangles of one surface under construction.
struct TestSurface {
    int32_t handle = 1;
    std::vector<Vector3> positions;
    std::vector<uint16_t> indices;

    void triangle(const Vector3& a, const Vector3& b, const Vector3& c);
    // Two triangles a b c and a c d; front face as for triangles.
    void quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d);
    // A square at height y from (x0, z0) to (x1, z1) facing up.
    void floor(float x0, float z0, float x1, float z1, float y);
    // An axis-aligned box; faces point outwards, or inwards with `inside`.
    void box(const Vector3& lo, const Vector3& hi, bool inside = false);
};

class TestGeometry final : public ModelEntity {
public:
    // A new inserted entity (it has a handle) with these surfaces.
    static TestGeometry* create(const std::vector<TestSurface>& surfaces, Entity* parent = nullptr);

    bool collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                 const Transform& transform) override {
        return collider.collide(start, direction, radius, best, transform);
    }
    TestGeometry* clone() const override { return new TestGeometry(*this); }
    const char* className() const override { return "Mesh"; }

    Collider collider;

private:
    TestGeometry() = default;
    TestGeometry(const TestGeometry&) = default;
};
