// engine3d/collision/collider.h: Collider, the triangle set of one piece of
// polygon geometry with a bounding-box tree over it, and the sweep test
// against it.
//
// How a geometry kind takes part in collisions and picks: it owns a
// Collider, fills it from its surfaces and overrides SceneObject::collide
// to forward to Collider::collide:
//
//     bool collide(const Vector3& start, const Vector3& direction, float radius,
//                  Collision& best, const Transform& transform) override {
//         if (collider.version() != geometryVersion) {        // lazily, once per change
//             collider.clear();
//             for (each surface s)
//                 collider.addSurface(s.handle(), s.positions(), s.indices());
//             collider.setVersion(geometryVersion);
//         }
//         return collider.collide(start, direction, radius, best, transform);
//     }
//
// collide receives the sweep in world space (start, direction: the centre
// moves from start to start + direction over the time 0..1; radius 0 is a
// ray), the best contact found so far, and the transform that places the
// geometry in that same space (it may carry a scaled Y axis when the mover
// is an ellipsoid, so always use it instead of the entity's own world
// transform). It returns true only when it found a contact not later than
// best.time, and then has replaced best's time, normal (unit, world space,
// toward the mover), surface handle and triangle index.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine3d/collision/collision.h"

class Collider {
public:
    // Forgets every triangle (the tree is rebuilt on the next test).
    void clear();
    // Adds a surface: its vertex positions and its triangles as index
    // triples into them. Triangles with an index out of range, a
    // non-finite corner or no area are left out (they could never be hit).
    void addSurface(int32_t surface, std::span<const Vector3> positions, std::span<const uint16_t> indices);
    // The same for positions inside larger vertex records: `count`
    // positions, the first at `first`, each `strideBytes` after the last.
    void addSurface(int32_t surface, const Vector3* first, size_t count, size_t strideBytes,
                    std::span<const uint16_t> indices);
    // Builds the tree now; collide builds it when needed.
    void build();

    // The sweep test described above.
    bool collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                 const Transform& transform);

    // The box around every kept triangle, in the geometry's own space
    // (builds the tree when needed); false when there is no triangle.
    bool bounds(Vector3& lo, Vector3& hi);

    // The caller's geometry version the triangles were taken from.
    uint64_t version() const { return version_; }
    void setVersion(uint64_t version) { version_ = version; }
    size_t triangleCount() const { return triangles_.size(); }
    size_t nodeCount() const { return nodes_.size(); }

    static constexpr int kLeafSize = 16;

private:
    struct Triangle {
        uint32_t v[3];     // into vertices_
        int32_t surface;   // surface handle
        int32_t index;     // triangle index within the surface
    };
    struct Box {
        Vector3 min, max;
    };
    struct Node {
        Vector3 min, max;
        // A leaf holds triangles [first, first + count); an inner node has
        // count 0 and children first and first + 1.
        uint32_t first = 0, count = 0;
    };

    // Vertex v placed by the transform of the current test, computed once
    // per transform: a new transform starts a new epoch, and a vertex is
    // placed again only when first used in it.
    const Vector3& placed(uint32_t v, const Transform& transform) {
        if (placedEpoch_[v] != epoch_) {
            placedEpoch_[v] = epoch_;
            placed_[v] = transformPoint(transform, vertices_[v]);
        }
        return placed_[v];
    }

    std::vector<Vector3> vertices_;
    std::vector<Vector3> placed_;
    std::vector<uint32_t> placedEpoch_;
    Transform placedBy_;
    uint32_t epoch_ = 0;
    std::vector<Triangle> triangles_;
    std::vector<Box> triangleBoxes_;  // in the geometry's own space, one per triangle, in tree order
    std::vector<Node> nodes_;
    bool built_ = false;
    uint64_t version_ = ~uint64_t(0);
};
