// engine3d/kinds/plane.cpp: plane footprint tessellation and contact.
#include "engine3d/kinds/plane.h"

#include <algorithm>
#include <cmath>

#include "engine3d/collision/collision.h"
#include "engine3d/render/render.h"
#include "graphics/gxrenderdevice.h"

PlaneEntity* PlaneEntity::create(int segments, Entity* parent) {
    PlaneEntity* p = new PlaneEntity;
    p->record_ = new PlaneRecord;
    p->record_->segments = segments;
    p->setParent(parent);
    p->insert();
    return p;
}

PlaneEntity::PlaneEntity(const PlaneEntity& other) : ModelEntity(other), record_(other.record_) { ++record_->refs; }

PlaneEntity::~PlaneEntity() {
    if (--record_->refs > 0) return;
    if (record_->buffer && record_->device && gxCurrentRenderDevice() == record_->device)
        record_->device->freeMeshBuffer(record_->buffer);
    delete record_;
}

void PlaneEntity::render(const RenderView& view) {
    Vector3 corners[8];
    view.frustumCorners(corners);
    // The frustum in the plane's space: where its edges cross y = 0 bounds
    // the visible part of the plane.
    const Transform toPlane = inverse(tweenWorld);
    for (Vector3& c : corners) c = transformPoint(toPlane, c);
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    float x0 = INFINITY, x1 = -INFINITY, z0 = INFINITY, z1 = -INFINITY;
    for (const auto& e : edges) {
        const Vector3 a = corners[e[0]], b = corners[e[1]];
        if ((a.y > 0) == (b.y > 0) && a.y != 0 && b.y != 0) continue;
        const float t = a.y == b.y ? 0 : a.y / (a.y - b.y);
        const Vector3 p = a + (b - a) * t;
        x0 = std::fmin(x0, p.x), x1 = std::fmax(x1, p.x);
        z0 = std::fmin(z0, p.z), z1 = std::fmax(z1, p.z);
    }
    if (!(x0 <= x1 && z0 <= z1) || !std::isfinite(x1 - x0) || !std::isfinite(z1 - z0)) return;

    gxRenderDevice* d = gxCurrentRenderDevice();
    if (!d) return;
    PlaneRecord& r = *record_;
    const int s = r.segments;
    if (r.device != d) r.buffer = nullptr, r.device = d;
    if (!r.buffer) r.buffer = d->createMeshBuffer(5 * s * s, 3 * s * s);
    if (!r.buffer) return;
    // An s x s grid over the footprint's bounding rectangle: (s + 1)^2
    // vertices and 2 s^2 triangles. Texture coordinates are the plane's
    // own x and z, so a texture repeats once per unit.
    gxVertex* v = r.buffer->lock(true);
    for (int j = 0; j <= s; ++j)
        for (int i = 0; i <= s; ++i) {
            const float x = x0 + (x1 - x0) * float(i) / float(s), z = z0 + (z1 - z0) * float(j) / float(s);
            *v++ = {x, 0, z, 0, 1, 0, 0xFFFFFFFFu, x, -z, x, -z};
        }
    uint16_t* t = r.buffer->indices();
    for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i) {
            const uint16_t a = uint16_t(j * (s + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + s + 1),
                           e = uint16_t(c + 1);
            // Clockwise seen from above (+Y): the top face is the front.
            const uint16_t quad[6] = {a, c, e, a, e, b};
            t = std::copy(quad, quad + 6, t);
        }
    r.buffer->unlock();
    queue({r.buffer, 0, (s + 1) * (s + 1), 0, 2 * s * s, &appliedBrush_});
}

bool PlaneEntity::collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                          const Transform& transform) {
    const Transform inv = inverse(transform);
    const Vector3 s = transformPoint(inv, start), dir = transformVector(inv, direction);
    if (!(dir.y < 0)) return false;
    // The radius in plane units along y: the distance from the plane of a
    // point at local height y is y * |det| / |cofactor row j|.
    const Vector3 nj = cofactor(transform.basis).j;
    const float r = radius * length(nj) / std::fabs(determinant(transform.basis));
    const float t = -(s.y - r) / dir.y;
    const Vector3 n = normalize(nj);
    return acceptContact(direction, t, n, best);
}
