// engine3d/terrain/terrain.cpp: the terrain's height tree, its level of
// detail per view, its drawing and its sweep test.
#include "engine3d/terrain/terrain.h"

#include <algorithm>
#include <cmath>

#include "core/report.h"
#include "engine3d/collision/collision.h"
#include "engine3d/render/render.h"
#include "graphics/gxrenderdevice.h"

namespace {

struct Bounds {
    uint8_t error, low, high;
};

// A triangle of the tree by its apex and hypotenuse ends in grid units.
struct Tri {
    int32_t a[2], l[2], r[2];
    // The two halves, apex at the hypotenuse midpoint; they keep the
    // winding of the parent.
    void children(Tri& c0, Tri& c1) const {
        const int32_t m[2] = {(l[0] + r[0]) / 2, (l[1] + r[1]) / 2};
        c0 = {{m[0], m[1]}, {a[0], a[1]}, {l[0], l[1]}};
        c1 = {{m[0], m[1]}, {r[0], r[1]}, {a[0], a[1]}};
    }
    int32_t minX() const { return std::min({a[0], l[0], r[0]}); }
    int32_t maxX() const { return std::max({a[0], l[0], r[0]}); }
    int32_t minZ() const { return std::min({a[1], l[1], r[1]}); }
    int32_t maxZ() const { return std::max({a[1], l[1], r[1]}); }
};

// The two base triangles: front faces up (clockwise seen from +Y).
Tri baseTri(const TerrainData& d, int which) {
    const int32_t s = d.size;
    return which == 0 ? Tri{{0, s}, {s, s}, {0, 0}} : Tri{{s, 0}, {0, 0}, {s, s}};
}

uint32_t splittableEnd(const TerrainData& d) { return 2u * uint32_t(d.size) * uint32_t(d.size); }

Bounds leafBounds(const TerrainData& d, const Tri& t) {
    const uint8_t ha = d.at(t.a[0], t.a[1]), hl = d.at(t.l[0], t.l[1]), hr = d.at(t.r[0], t.r[1]);
    return {0, std::min({ha, hl, hr}), std::max({ha, hl, hr})};
}

Bounds nodeBounds(const TerrainData& d, uint32_t heap, const Tri& t) {
    if (heap >= splittableEnd(d)) return leafBounds(d, t);
    return {d.error[heap], d.low[heap], d.high[heap]};
}

// Stores a splittable node's values from its children's and its own
// midpoint error: how far the true height at the hypotenuse midpoint lies
// from the hypotenuse, in byte units rounded up.
void storeNode(TerrainData& d, uint32_t heap, const Tri& t, const Bounds& b0, const Bounds& b1) {
    const int32_t mx = (t.l[0] + t.r[0]) / 2, mz = (t.l[1] + t.r[1]) / 2;
    const int e2 = std::abs(2 * int(d.at(mx, mz)) - int(d.at(t.l[0], t.l[1])) - int(d.at(t.r[0], t.r[1])));
    d.error[heap] = uint8_t(std::min(255, std::max({(e2 + 1) / 2, int(b0.error), int(b1.error)})));
    d.low[heap] = std::min(b0.low, b1.low);
    d.high[heap] = std::max(b0.high, b1.high);
}

Bounds buildNode(TerrainData& d, uint32_t heap, const Tri& t) {
    if (heap >= splittableEnd(d)) return leafBounds(d, t);
    Tri c0, c1;
    t.children(c0, c1);
    const Bounds b0 = buildNode(d, 2 * heap, c0), b1 = buildNode(d, 2 * heap + 1, c1);
    storeNode(d, heap, t, b0, b1);
    return {d.error[heap], d.low[heap], d.high[heap]};
}

void storeRoot(TerrainData& d, const Bounds& b0, const Bounds& b1) {
    d.error[1] = std::max(b0.error, b1.error);
    d.low[1] = std::min(b0.low, b1.low);
    d.high[1] = std::max(b0.high, b1.high);
}

bool touches(const Tri& t, int x, int z) {
    return x >= t.minX() && x <= t.maxX() && z >= t.minZ() && z <= t.maxZ();
}

// Recomputes the splittable nodes under `heap` whose triangles touch any of
// the grid points (a point on the near edge also stands on the far edge).
void refreshNode(TerrainData& d, uint32_t heap, const Tri& t, const int* xs, int nx, const int* zs, int nz) {
    if (heap >= splittableEnd(d)) return;
    Tri c0, c1;
    t.children(c0, c1);
    for (const Tri* c : {&c0, &c1}) {
        bool hit = false;
        for (int i = 0; i < nx && !hit; ++i)
            for (int j = 0; j < nz && !hit; ++j) hit = touches(*c, xs[i], zs[j]);
        if (hit) refreshNode(d, 2 * heap + (c == &c1 ? 1 : 0), *c, xs, nx, zs, nz);
    }
    storeNode(d, heap, t, nodeBounds(d, 2 * heap, c0), nodeBounds(d, 2 * heap + 1, c1));
}

// The segment s + v t, t in [0, tMax], against the box lo..hi: whether it
// meets it, and the first time it is inside.
bool segmentMeetsBox(const float s[3], const float v[3], const float lo[3], const float hi[3], float tMax,
                     float& tEnter) {
    float t0 = 0, t1 = tMax;
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(v[a]) < 1e-20f) {
            if (s[a] < lo[a] || s[a] > hi[a]) return false;
            continue;
        }
        const float inv = 1.0f / v[a];
        float ta = (lo[a] - s[a]) * inv, tb = (hi[a] - s[a]) * inv;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta), t1 = std::min(t1, tb);
        if (!(t0 <= t1)) return false;
    }
    tEnter = t0;
    return true;
}

// One sweep against the tree: the sweep in the terrain's own space (for
// the descent) and in the caller's space (for the triangle tests).
struct Sweep {
    const TerrainData* d;
    float s[3], v[3], e[3];
    Vector3 start, direction;
    float radius;
    const Transform* transform;
    Collision* best;
    bool hit = false, degenerate = false;

    bool enters(uint32_t heap, const Tri& t, float& tEnter) const {
        const Bounds b = nodeBounds(*d, heap, t);
        const float lo[3] = {float(t.minX()) - e[0], float(b.low) / 255.0f - e[1], float(t.minZ()) - e[2]};
        const float hi[3] = {float(t.maxX()) + e[0], float(b.high) / 255.0f + e[1], float(t.maxZ()) + e[2]};
        return segmentMeetsBox(s, v, lo, hi, best->time, tEnter);
    }

    void descend(uint32_t heap, const Tri& t) {
        if (heap >= splittableEnd(*d)) {
            testLeaf(t);
            return;
        }
        Tri c[2];
        t.children(c[0], c[1]);
        float t0 = 0, t1 = 0;
        const bool in0 = enters(2 * heap, c[0], t0), in1 = enters(2 * heap + 1, c[1], t1);
        // Nearer child first: a hit there shortens the sweep for the other.
        const int first = in0 && in1 && t1 < t0 ? 1 : 0;
        for (int k = 0; k < 2; ++k) {
            const int i = k == 0 ? first : 1 - first;
            float again = 0;
            if ((i == 0 ? in0 : in1) && (k == 0 || enters(2 * heap + uint32_t(i), c[i], again)))
                descend(2 * heap + uint32_t(i), c[i]);
        }
    }

    Vector3 corner(const int32_t p[2]) const {
        return transformPoint(*transform, {float(p[0]), float(d->at(p[0], p[1])) / 255.0f, float(p[1])});
    }

    void testLeaf(const Tri& t) {
        const Vector3 A = corner(t.a), L = corner(t.l), R = corner(t.r);
        const auto same = [](const Vector3& p, const Vector3& q) {
            const Vector3 k = q - p;
            return dot(k, k) < 1e-12f;
        };
        if (same(A, L) || same(L, R) || same(R, A)) {
            degenerate = true;
            return;
        }
        countCollisionTriangleTests(1);
        if (sweepTriangle(start, direction, radius, A, L, R, *best)) hit = true;
    }
};

// Grid-space triangle of the finest level holding (x, z) in cell (i, j):
// the height there by the plane of that triangle.
float cellHeight(const TerrainData& d, int i, int j, float fx, float fz) {
    const float h00 = d.at(i, j) / 255.0f, h10 = d.at(i + 1, j) / 255.0f, h01 = d.at(i, j + 1) / 255.0f,
                h11 = d.at(i + 1, j + 1) / 255.0f;
    if (((i + j) & 1) == 0) {  // cut along (i,j)-(i+1,j+1)
        if (fx >= fz) return h00 + fx * (h10 - h00) + fz * (h11 - h10);
        return h00 + fz * (h01 - h00) + fx * (h11 - h01);
    }
    // cut along (i+1,j)-(i,j+1)
    if (fx + fz <= 1) return h00 + fx * (h10 - h00) + fz * (h01 - h00);
    return h11 + (1 - fx) * (h01 - h11) + (1 - fz) * (h10 - h11);
}

}  // namespace

// ---- the height tree ---------------------------------------------------------------

void TerrainData::rebuild() {
    const Bounds b0 = buildNode(*this, 2, baseTri(*this, 0));
    const Bounds b1 = buildNode(*this, 3, baseTri(*this, 1));
    storeRoot(*this, b0, b1);
    treeValid = true;
}

void TerrainData::refreshAround(int x, int z) {
    x &= mask, z &= mask;
    const int xs[2] = {x, size}, zs[2] = {z, size};
    const int nx = x == 0 ? 2 : 1, nz = z == 0 ? 2 : 1;
    const Tri t0 = baseTri(*this, 0), t1 = baseTri(*this, 1);
    refreshNode(*this, 2, t0, xs, nx, zs, nz);
    refreshNode(*this, 3, t1, xs, nx, zs, nz);
    storeRoot(*this, nodeBounds(*this, 2, t0), nodeBounds(*this, 3, t1));
}

// ---- the entity ----------------------------------------------------------------------

TerrainEntity* TerrainEntity::create(int exponent, Entity* parent) {
    TerrainEntity* t = new TerrainEntity;
    auto d = std::make_shared<TerrainData>();
    d->exponent = exponent;
    d->size = 1 << exponent;
    d->mask = d->size - 1;
    const size_t cells = size_t(d->size) * size_t(d->size);
    d->heights.assign(cells, 0);
    d->error.assign(2 * cells, 0);
    d->low.assign(2 * cells, 0);
    d->high.assign(2 * cells, 0);
    d->treeValid = true;  // flat: every value is 0
    t->data_ = std::move(d);
    t->boxMin = {0, 0, 0};
    t->boxMax = {float(t->data_->size), 1, float(t->data_->size)};
    t->setParent(parent);
    t->insert();
    return t;
}

TerrainEntity::TerrainEntity(const TerrainEntity& other)
    : ModelEntity(other),
      data_(other.data_),
      detail_(other.detail_),
      morph_(other.morph_),
      shading_(other.shading_) {}

TerrainEntity::~TerrainEntity() {
    if (buffer_ && device_ && gxCurrentRenderDevice() == device_) device_->freeMeshBuffer(buffer_);
}

TerrainData& TerrainEntity::writable() {
    if (data_.use_count() > 1) data_ = std::make_shared<TerrainData>(*data_);
    return *data_;
}

void TerrainEntity::ensureTree() {
    if (!data_->treeValid) data_->rebuild();
}

void TerrainEntity::setHeight(int x, int z, float height, bool realtime) {
    if (std::isnan(height)) return;
    TerrainData& d = writable();
    const uint8_t byte = uint8_t(std::nearbyint(std::clamp(height, 0.0f, 1.0f) * 255.0f));
    d.heights[size_t(z & d.mask) * size_t(d.size) + size_t(x & d.mask)] = byte;
    if (realtime && d.treeValid) d.refreshAround(x, z);
    else d.treeValid = false;
}

void TerrainEntity::setHeights(const uint8_t* bytes) {
    TerrainData& d = writable();
    std::copy(bytes, bytes + d.heights.size(), d.heights.begin());
    d.treeValid = false;
}

float TerrainEntity::surfaceHeight(float x, float z) const {
    if (!std::isfinite(x) || !std::isfinite(z)) return NAN;
    const TerrainData& d = *data_;
    const double s = d.size;
    const double xw = double(x) - s * std::floor(double(x) / s), zw = double(z) - s * std::floor(double(z) / s);
    const int i = std::clamp(int(xw), 0, d.size - 1), j = std::clamp(int(zw), 0, d.size - 1);
    const float fx = std::clamp(float(xw - i), 0.0f, 1.0f), fz = std::clamp(float(zw - j), 0.0f, 1.0f);
    return cellHeight(d, i, j, fx, fz);
}

void TerrainEntity::setDetail(int detail, bool morph) {
    detail_ = std::clamp(detail, 0, kMaxDetail);
    morph_ = morph;
}

void TerrainEntity::setShading(bool shading) {
    shading_ = shading;
    brushChanged = true;
}

void TerrainEntity::applyRenderBrush(const Brush& b) {
    appliedBrush_ = b;
    if (shading_) appliedBrush_.setFX(b.fx() | kFxVertexColor);
}

// ---- level of detail -----------------------------------------------------------------

int32_t TerrainEntity::newVertex(int x, int z) {
    vertices_.push_back({float(x), 0, float(z), x, z});
    trueHeights_.push_back(float(data_->at(x, z)) / 255.0f);
    return int32_t(vertices_.size() - 1);
}

int32_t TerrainEntity::newNode(int32_t heap, const int32_t a[2], const int32_t l[2], const int32_t r[2]) {
    Node n;
    n.heap = heap;
    std::copy(a, a + 2, n.a), std::copy(l, l + 2, n.l), std::copy(r, r + 2, n.r);
    n.va = n.vl = n.vr = -1;
    evaluate(n);
    nodes_.push_back(n);
    created_.push_back(int32_t(nodes_.size() - 1));
    return int32_t(nodes_.size() - 1);
}

// Visibility and split priority of a node: the world-space height error it
// would remove plus a quarter of its size, over its distance from the
// camera. The size term makes ground near the camera the first to reach
// full detail (smooth ground as well, which lighting and fog need) while
// the error term still refines distant ridges before distant plains.
void TerrainEntity::evaluate(Node& n) {
    const TerrainData& d = *data_;
    const Tri t{{n.a[0], n.a[1]}, {n.l[0], n.l[1]}, {n.r[0], n.r[1]}};
    const Bounds b = nodeBounds(d, uint32_t(n.heap), t);
    const float lo[3] = {float(t.minX()), b.low / 255.0f, float(t.minZ())};
    const float hi[3] = {float(t.maxX()), b.high / 255.0f, float(t.maxZ())};
    n.visible = true;
    if (cull_)
        for (int p = 0; p < 6; ++p) {
            const Vector3& N = planeN_[p];
            const Vector3 far{N.x > 0 ? hi[0] : lo[0], N.y > 0 ? hi[1] : lo[1], N.z > 0 ? hi[2] : lo[2]};
            if (dot(N, far) + planeD_[p] < 0) {
                n.visible = false;
                n.priority = -1;
                return;
            }
        }
    const Vector3 centre{float(n.a[0] + n.l[0] + n.r[0]) / 3.0f, (lo[1] + hi[1]) / 2,
                         float(n.a[1] + n.l[1] + n.r[1]) / 3.0f};
    const float leg = std::hypot(float(n.a[0] - n.l[0]), float(n.a[1] - n.l[1]));
    const float reach = leg * scaleXZ_ + (hi[1] - lo[1]) * 0.5f * scaleY_;
    const float dist = std::max(distance(transformPoint(lodWorld_, centre), lodCamera_) - reach, 1e-6f);
    const float error = float(b.error) / 255.0f * scaleY_;
    const float p = (error + 0.25f * leg * scaleXZ_) / dist;
    n.priority = std::isfinite(p) ? p : (std::isnan(p) ? 0.0f : 3e38f);
}

int TerrainEntity::splitCost(int32_t node) const {
    const Node& n = nodes_[size_t(node)];
    if (n.base < 0) return 1;
    if (nodes_[size_t(n.base)].base == node) return 2;
    return splitCost(n.base) + 2;
}

// Splits a leaf and whatever keeps the surface without cracks: a base
// neighbour that is not its diamond partner is split first, and the partner
// is split with it.
void TerrainEntity::split(int32_t t) {
    if (nodes_[size_t(t)].child >= 0) return;
    if (const int32_t b = nodes_[size_t(t)].base; b >= 0 && nodes_[size_t(b)].base != t) split(b);

    const Node n = nodes_[size_t(t)];
    const int32_t m[2] = {(n.l[0] + n.r[0]) / 2, (n.l[1] + n.r[1]) / 2};
    int32_t vm;
    if (n.base >= 0 && nodes_[size_t(n.base)].child >= 0) {
        vm = nodes_[size_t(nodes_[size_t(n.base)].child)].va;
    } else {
        vm = newVertex(m[0], m[1]);
        const float partner = n.base >= 0 ? nodes_[size_t(n.base)].priority : -1.0f;
        morphs_.push_back({vm, n.vl, n.vr, std::max(n.priority, partner)});
    }
    const int32_t c0 = newNode(2 * n.heap, m, n.a, n.l);
    const int32_t c1 = newNode(2 * n.heap + 1, m, n.r, n.a);
    nodes_[size_t(c0)].va = vm, nodes_[size_t(c0)].vl = n.va, nodes_[size_t(c0)].vr = n.vl;
    nodes_[size_t(c1)].va = vm, nodes_[size_t(c1)].vl = n.vr, nodes_[size_t(c1)].vr = n.va;
    nodes_[size_t(t)].child = c0;

    nodes_[size_t(c0)].base = n.left;
    nodes_[size_t(c0)].left = c1;
    nodes_[size_t(c1)].base = n.right;
    nodes_[size_t(c1)].right = c0;
    const auto relink = [&](int32_t neighbour, int32_t child) {
        if (neighbour < 0) return;
        Node& x = nodes_[size_t(neighbour)];
        if (x.base == t) x.base = child;
        else if (x.left == t) x.left = child;
        else if (x.right == t) x.right = child;
    };
    relink(n.left, c0);
    relink(n.right, c1);
    if (n.base >= 0) {
        const int32_t bc = nodes_[size_t(n.base)].child;
        if (bc >= 0) {
            nodes_[size_t(bc)].right = c1;
            nodes_[size_t(bc + 1)].left = c0;
            nodes_[size_t(c0)].right = bc + 1;
            nodes_[size_t(c1)].left = bc;
        } else {
            split(n.base);
        }
    }
}

void TerrainEntity::updateLod(const Transform& world, const Vector3& camera, const Vector3* frustum) {
    ensureTree();
    const TerrainData& d = *data_;
    nodes_.clear(), queue_.clear(), morphs_.clear(), vertices_.clear(), trueHeights_.clear();
    triangles_.clear(), created_.clear();
    lodWorld_ = world;
    lodCamera_ = camera;
    scaleY_ = length(world.basis.j);
    scaleXZ_ = std::max(length(world.basis.i), length(world.basis.k));

    cull_ = false;
    if (frustum) {
        // The frustum's planes in the terrain's own space, each facing in.
        const Transform toLocal = inverse(world);
        Vector3 c[8], centre;
        for (int i = 0; i < 8; ++i) centre += (c[i] = transformPoint(toLocal, frustum[i]));
        centre = centre / 8;
        static const int faces[6][3] = {{0, 1, 2}, {4, 5, 6}, {0, 1, 5}, {3, 2, 6}, {0, 3, 7}, {1, 2, 6}};
        cull_ = isFinite(centre);
        for (int p = 0; p < 6 && cull_; ++p) {
            Vector3 N = cross(c[faces[p][1]] - c[faces[p][0]], c[faces[p][2]] - c[faces[p][0]]);
            float D = -dot(N, c[faces[p][0]]);
            if (dot(N, centre) + D < 0) N = -N, D = -D;
            if (!isFinite(N) || !std::isfinite(D) || dot(N, N) == 0) N = {}, D = 1;  // no plane
            planeN_[p] = N, planeD_[p] = D;
        }
    }

    const int32_t s = d.size;
    const int32_t v00 = newVertex(0, 0), vs0 = newVertex(s, 0), v0s = newVertex(0, s), vss = newVertex(s, s);
    const Tri t0 = baseTri(d, 0), t1 = baseTri(d, 1);
    const int32_t n2 = newNode(2, t0.a, t0.l, t0.r), n3 = newNode(3, t1.a, t1.l, t1.r);
    nodes_[size_t(n2)].va = v0s, nodes_[size_t(n2)].vl = vss, nodes_[size_t(n2)].vr = v00;
    nodes_[size_t(n3)].va = vs0, nodes_[size_t(n3)].vl = v00, nodes_[size_t(n3)].vr = vss;
    nodes_[size_t(n2)].base = n3, nodes_[size_t(n3)].base = n2;

    const uint32_t end = splittableEnd(d);
    const auto offer = [&] {
        for (int32_t c : created_) {
            const Node& n = nodes_[size_t(c)];
            if (n.visible && uint32_t(n.heap) < end) {
                queue_.push_back({n.priority, c});
                std::push_heap(queue_.begin(), queue_.end());
            }
        }
        created_.clear();
    };
    offer();
    const int budget = std::max(detail_, 2);
    int triangles = 2;
    float cutoff = 0;  // priority of the first split the budget refused
    while (!queue_.empty()) {
        std::pop_heap(queue_.begin(), queue_.end());
        const QueueEntry e = queue_.back();
        queue_.pop_back();
        if (nodes_[size_t(e.node)].child >= 0) continue;
        const int cost = splitCost(e.node);
        if (triangles + cost > budget) {
            cutoff = e.priority;
            break;
        }
        split(e.node);
        triangles += cost;
        offer();
    }

    // Heights: the true ones, or with morphing the vertices of the last
    // splits blended from the middle of their hypotenuse: a vertex split at
    // the cutoff priority starts there and reaches its height at one and a
    // half times it, so a vertex rises smoothly as the camera comes closer.
    for (size_t i = 0; i < vertices_.size(); ++i) vertices_[i].y = trueHeights_[i];
    if (morph_ && cutoff > 0)
        for (const Morph& m : morphs_) {
            const float f = std::clamp((m.priority / cutoff - 1.0f) * 2.0f, 0.0f, 1.0f);
            const float mid = (vertices_[size_t(m.from0)].y + vertices_[size_t(m.from1)].y) * 0.5f;
            vertices_[size_t(m.vertex)].y = mid + (trueHeights_[size_t(m.vertex)] - mid) * f;
        }

    for (const Node& n : nodes_)
        if (n.child < 0 && n.visible) {
            triangles_.push_back(uint32_t(n.va));
            triangles_.push_back(uint32_t(n.vl));
            triangles_.push_back(uint32_t(n.vr));
        }
}

void TerrainEntity::fillBuffer() {
    gxRenderDevice* dev = gxCurrentRenderDevice();
    if (!dev || triangles_.empty()) return;
    if (device_ != dev) buffer_ = nullptr, device_ = dev;
    if (buffer_ && bufferDetail_ != detail_) {
        dev->freeMeshBuffer(buffer_);
        buffer_ = nullptr;
    }
    if (!buffer_) {
        const int room = std::max(detail_, 2) + 32;
        buffer_ = dev->createMeshBuffer(room, room);
        bufferDetail_ = detail_;
    }
    if (!buffer_) return;
    const int vertexCount = int(vertices_.size()), triangleCount = int(triangles_.size() / 3);
    if (vertexCount > buffer_->vertexCount() || triangleCount > buffer_->triangleCount()) return;

    const TerrainData& d = *data_;
    // Shading: a fixed light from above, toward -x and +z, on the world-space
    // normal (normals go through the inverse transpose of the basis).
    const Matrix3 cof = cofactor(lodWorld_.basis);
    const float handed = determinant(lodWorld_.basis) < 0 ? -1.0f : 1.0f;
    const Vector3 light = normalize(Vector3{-0.4f, 1.0f, 0.3f});
    const float span = float(d.size);
    gxVertex* out = buffer_->lock(true);
    for (const LodVertex& v : vertices_) {
        const int x = v.gx, z = v.gz;
        const float dx = (float(d.at(x - 1, z)) - float(d.at(x + 1, z))) / 510.0f;
        const float dz = (float(d.at(x, z - 1)) - float(d.at(x, z + 1))) / 510.0f;
        const Vector3 n = normalize(Vector3{dx, 1, dz});
        uint32_t argb = 0xFFFFFFFFu;
        if (shading_) {
            const Vector3 w = normalize(cof.i * n.x + cof.j * n.y + cof.k * n.z) * handed;
            const float lit = 0.25f + 0.75f * std::max(0.0f, dot(w, light));
            const uint32_t c = uint32_t(std::clamp(lit, 0.0f, 1.0f) * 255.0f + 0.5f);
            argb = 0xFF000000u | c << 16 | c << 8 | c;
        }
        const float u = v.x, tv = span - v.z;
        *out++ = {v.x, v.y, v.z, n.x, n.y, n.z, argb, u, tv, u, tv};
    }
    uint16_t* idx = buffer_->indices();
    for (uint32_t i : triangles_) *idx++ = uint16_t(i);
    buffer_->unlock();
    queue({buffer_, 0, vertexCount, 0, triangleCount, &appliedBrush_});
}

void TerrainEntity::render(const RenderView& view) {
    Vector3 corners[8];
    view.frustumCorners(corners);
    updateLod(tweenWorld, view.cameraWorld().position, corners);
    fillBuffer();
}

// ---- collisions and picks ----------------------------------------------------------------

bool TerrainEntity::collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                            const Transform& transform) {
    ensureTree();
    const TerrainData& d = *data_;
    const Transform inv = inverse(transform);
    const Vector3 s = transformPoint(inv, start), v = transformVector(inv, direction);
    // The sphere's reach along each of the terrain's axes, with a little
    // room so that a sweep starting in contact is still tested.
    const Matrix3& B = inv.basis;
    const Vector3 e = Vector3{length(Vector3{B.i.x, B.j.x, B.k.x}), length(Vector3{B.i.y, B.j.y, B.k.y}),
                              length(Vector3{B.i.z, B.j.z, B.k.z})} *
                      std::max(radius, 0.0f);
    if (!isFinite(s) || !isFinite(v) || !isFinite(e)) return false;
    const float room = 1e-3f * std::max({e.x, e.y, e.z}) + 1e-4f;

    Sweep sweep;
    sweep.d = &d;
    for (int a = 0; a < 3; ++a) sweep.s[a] = s[a], sweep.v[a] = v[a], sweep.e[a] = e[a] + room;
    sweep.start = start, sweep.direction = direction, sweep.radius = radius;
    sweep.transform = &transform;
    sweep.best = &best;
    const float lo[3] = {-sweep.e[0], d.low[1] / 255.0f - sweep.e[1], -sweep.e[2]};
    const float hi[3] = {float(d.size) + sweep.e[0], d.high[1] / 255.0f + sweep.e[1], float(d.size) + sweep.e[2]};
    float enter = 0;
    if (!segmentMeetsBox(sweep.s, sweep.v, lo, hi, best.time, enter)) return false;
    const Tri t0 = baseTri(d, 0), t1 = baseTri(d, 1);
    float e0 = 0, e1 = 0;
    const bool in0 = sweep.enters(2, t0, e0), in1 = sweep.enters(3, t1, e1);
    if (in0 && in1 && e1 < e0) {
        sweep.descend(3, t1);
        if (sweep.enters(2, t0, e0)) sweep.descend(2, t0);
    } else {
        if (in0) sweep.descend(2, t0);
        if (in1 && sweep.enters(3, t1, e1)) sweep.descend(3, t1);
    }
    if (sweep.degenerate)
        kvLog("OUCH!");
    return sweep.hit;
}
