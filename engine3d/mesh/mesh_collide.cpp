// engine3d/mesh/mesh_collide.cpp: meshes in collisions and picks. The
// geometry owns one collider over the triangles of all its surfaces,
// shared by every mesh entity sharing the geometry; it is refilled on the
// first test after the geometry version changes.
#include <cstddef>
#include <span>

#include "engine3d/collision/collider.h"
#include "engine3d/mesh/mesh.h"

namespace {

static_assert(offsetof(gxVertex, x) == 0 && offsetof(gxVertex, y) == 4 && offsetof(gxVertex, z) == 8,
              "vertex positions are read as one Vector3");
static_assert(sizeof(Vector3) == 3 * sizeof(float));

// The geometry's collider, refilled from the surfaces when stale.
Collider& currentCollider(MeshGeometry& g) {
    if (!g.collider) g.collider = new Collider;
    Collider& c = *static_cast<Collider*>(g.collider);
    if (g.colliderVersion != g.geometryVersion) {
        c.clear();
        for (const auto& s : g.surfaces) {
            if (s->vertices.empty() || s->triangles.empty()) continue;
            const std::span<const uint16_t> indices(s->triangles.front().v, s->triangles.size() * 3);
            c.addSurface(s->handle(), reinterpret_cast<const Vector3*>(&s->vertices.front().v.x),
                         s->vertices.size(), sizeof(MeshVertex), indices);
        }
        g.colliderVersion = g.geometryVersion;
    }
    return c;
}

}  // namespace

MeshGeometry::~MeshGeometry() { delete static_cast<Collider*>(collider); }

bool MeshEntity::collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                         const Transform& transform) {
    return currentCollider(geometry()).collide(start, direction, radius, best, transform);
}

bool MeshEntity::collisionBounds(Vector3& lo, Vector3& hi) { return currentCollider(geometry()).bounds(lo, hi); }
