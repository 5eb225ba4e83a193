// engine3d/collision/collider.cpp: building the triangle tree (median
// split of centroids along the longest axis) and walking it for a sweep.
#include "engine3d/collision/collider.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

Vector3 minEach(const Vector3& a, const Vector3& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
Vector3 maxEach(const Vector3& a, const Vector3& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}
float maxAbs(const Vector3& v) { return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)}); }

// A sweep in the geometry's own space: the centre moves from `from` along
// `along`, and a box is reached when the centre comes within `grow` of it
// on every axis.
struct LocalSweep {
    Vector3 from, along, invAlong, grow;
};

// Narrows [t0, t1] to the part of the line from + along * t inside the box
// lo..hi grown by `grow`; false when nothing is left. Inlined: it is the
// inner loop of every walk.
[[gnu::always_inline]] inline bool clipToBox(const LocalSweep& s, const Vector3& lo, const Vector3& hi, const Vector3& grow, float& t0,
               float& t1) {
    for (int a = 0; a < 3; ++a) {
        const float l = lo[a] - grow[a], h = hi[a] + grow[a];
        if (s.along[a] == 0) {
            if (!(s.from[a] >= l && s.from[a] <= h)) return false;
            continue;
        }
        float ta = (l - s.from[a]) * s.invAlong[a], tb = (h - s.from[a]) * s.invAlong[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (!(t0 <= t1)) return false;
    }
    return true;
}

}  // namespace

void Collider::clear() {
    vertices_.clear();
    triangles_.clear();
    triangleBoxes_.clear();
    nodes_.clear();
    placed_.clear();
    placedEpoch_.clear();
    built_ = false;
}

void Collider::addSurface(int32_t surface, std::span<const Vector3> positions, std::span<const uint16_t> indices) {
    addSurface(surface, positions.data(), positions.size(), sizeof(Vector3), indices);
}

// Indices count from this surface's own first vertex, so base shifts them into the shared pool.
// Vertices are copied bytewise because strideBytes may step over other data between positions. A
// trailing partial triple of indices is ignored.
void Collider::addSurface(int32_t surface, const Vector3* first, size_t count, size_t strideBytes,
                          std::span<const uint16_t> indices) {
    const uint32_t base = uint32_t(vertices_.size());
    const char* bytes = reinterpret_cast<const char*>(first);
    vertices_.resize(base + count);
    for (size_t v = 0; v < count; ++v) std::memcpy(&vertices_[base + v], bytes + v * strideBytes, sizeof(Vector3));
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const uint16_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        if (i0 >= count || i1 >= count || i2 >= count) continue;
        const Vector3 &a = vertices_[base + i0], &b = vertices_[base + i1], &c = vertices_[base + i2];
        if (!isFinite(a) || !isFinite(b) || !isFinite(c)) continue;
        const Vector3 n = cross(b - a, c - a);
        // Drops triangles without area; the negated test also catches NaN from an overflowing
        // cross product.
        if (!(dot(n, n) > 0)) continue;
        // The stored number is the triangle's place in the caller's list, so skipped triangles
        // leave gaps and the sorting in build does not change what a hit reports.
        triangles_.push_back({{base + i0, base + i1, base + i2}, surface, int32_t(t / 3)});
    }
    built_ = false;
}

void Collider::build() {
    nodes_.clear();
    if (!triangles_.empty()) {
        nodes_.reserve(2 * (triangles_.size() / kLeafSize + 1));
        nodes_.emplace_back();
        // Fill the root; children are appended in pairs.
        struct Job {
            uint32_t node, first, count;
        };
        std::vector<Job> jobs{{0, 0, uint32_t(triangles_.size())}};
        while (!jobs.empty()) {
            const Job job = jobs.back();
            jobs.pop_back();
            Vector3 lo = vertices_[triangles_[job.first].v[0]], hi = lo;
            for (uint32_t t = job.first; t < job.first + job.count; ++t)
                for (uint32_t v : triangles_[t].v) {
                    lo = minEach(lo, vertices_[v]);
                    hi = maxEach(hi, vertices_[v]);
                }
            nodes_[job.node].min = lo;
            nodes_[job.node].max = hi;
            if (job.count <= uint32_t(kLeafSize)) {
                nodes_[job.node].first = job.first;
                nodes_[job.node].count = job.count;
                continue;
            }
            // Longest extent; on a tie Y wins over Z, Z over X.
            const Vector3 extent = hi - lo;
            const int axis = extent.y >= extent.z && extent.y >= extent.x ? 1 : extent.z >= extent.x ? 2 : 0;
            auto centroid = [&](const Triangle& t) {
                return vertices_[t.v[0]][axis] + vertices_[t.v[1]][axis] + vertices_[t.v[2]][axis];
            };
            auto begin = triangles_.begin() + job.first;
            std::stable_sort(begin, begin + job.count,
                             [&](const Triangle& a, const Triangle& b) { return centroid(a) < centroid(b); });
            const uint32_t half = job.count / 2;
            const uint32_t child = uint32_t(nodes_.size());
            nodes_.emplace_back();
            nodes_.emplace_back();
            nodes_[job.node].first = child;
            nodes_[job.node].count = 0;
            jobs.push_back({child + 1, job.first + half, job.count - half});
            jobs.push_back({child, job.first, half});
        }
    }
    triangleBoxes_.resize(triangles_.size());
    for (size_t t = 0; t < triangles_.size(); ++t) {
        const Vector3 &a = vertices_[triangles_[t].v[0]], &b = vertices_[triangles_[t].v[1]],
                      &c = vertices_[triangles_[t].v[2]];
        triangleBoxes_[t] = {minEach(minEach(a, b), c), maxEach(maxEach(a, b), c)};
    }
    built_ = true;
}

// Gives the root box in geometry space; with no triangles it returns false and leaves lo and hi
// untouched.
bool Collider::bounds(Vector3& lo, Vector3& hi) {
    if (!built_) build();
    if (nodes_.empty()) return false;
    lo = nodes_[0].min;
    hi = nodes_[0].max;
    return true;
}

bool Collider::collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                       const Transform& transform) {
    if (!built_) build();
    if (nodes_.empty()) return false;

    // The sweep in geometry space. A world sphere of radius r becomes an
    // ellipsoid there; its box is r times the length of each column of the
    // inverse basis along that axis, so nodes grow by exactly that much.
    const float r = radius > 0 ? radius : 0;
    const Transform toLocal = inverse(transform);
    LocalSweep sweep;
    sweep.from = transformPoint(toLocal, start);
    sweep.along = transformVector(toLocal, direction);
    const Matrix3& inv = toLocal.basis;
    sweep.grow = Vector3{length({inv.i.x, inv.j.x, inv.k.x}), length({inv.i.y, inv.j.y, inv.k.y}),
                         length({inv.i.z, inv.j.z, inv.k.z})} *
                 r;
    if (!isFinite(sweep.from) || !isFinite(sweep.along) || !isFinite(sweep.grow)) return false;
    sweep.invAlong = {1 / sweep.along.x, 1 / sweep.along.y, 1 / sweep.along.z};

    // Every contact the exact test below accepts has the centre within r of
    // the triangle, at a time not later than the best but possibly a little
    // before the start (a sphere already touching). So a triangle whose box,
    // grown by the sweep's box, the whole line up to the best time misses
    // cannot be hit. The triangle boxes grow by a little more than the
    // nodes to cover the rounding between the two spaces.
    const float slack = 1e-5f * (maxAbs(nodes_[0].min) + maxAbs(nodes_[0].max) + maxAbs(sweep.from) +
                                 maxAbs(sweep.along)) +
                        1e-6f;
    const Vector3 triangleGrow = sweep.grow * 1.0001f + Vector3{slack, slack, slack};

    // Parameter at which the segment enters the grown node box, or a
    // negative value when it misses it before the best time so far.
    auto entry = [&](const Node& node) {
        float t0 = 0, t1 = best.time;
        return clipToBox(sweep, node.min, node.max, sweep.grow, t0, t1) ? t0 : -1.0f;
    };

    if (placed_.size() != vertices_.size() || !(transform == placedBy_) || epoch_ == 0) {
        placed_.resize(vertices_.size());
        placedEpoch_.resize(vertices_.size());
        placedBy_ = transform;
        if (++epoch_ == 0) {  // wrapped: forget every stamp
            std::fill(placedEpoch_.begin(), placedEpoch_.end(), 0);
            epoch_ = 1;
        }
    }

    bool hit = false;
    struct Pending {
        uint32_t node;
        float t;
    };
    Pending stack[64];
    int top = 0;
    if (const float t = entry(nodes_[0]); t >= 0) stack[top++] = {0, t};
    while (top) {
        const Pending pending = stack[--top];
        if (pending.t > best.time) continue;  // a closer contact was found meanwhile
        const Node& node = nodes_[pending.node];
        if (node.count == 0) {
            // Nearer child on top, so it is walked first.
            const float ta = entry(nodes_[node.first]), tb = entry(nodes_[node.first + 1]);
            const Pending a{node.first, ta}, b{node.first + 1, tb};
            const bool aFirst = !(tb >= 0) || (ta >= 0 && ta <= tb);
            const Pending& near = aFirst ? a : b;
            const Pending& far = aFirst ? b : a;
            if (far.t >= 0) stack[top++] = far;
            if (near.t >= 0) stack[top++] = near;
            continue;
        }
        countCollisionTriangleTests(node.count);
        for (uint32_t t = node.first; t < node.first + node.count; ++t) {
            float t0 = -std::numeric_limits<float>::infinity(), t1 = best.time;
            if (!clipToBox(sweep, triangleBoxes_[t].min, triangleBoxes_[t].max, triangleGrow, t0, t1)) continue;
            const Triangle& tri = triangles_[t];
            const Vector3 &a = placed(tri.v[0], transform), &b = placed(tri.v[1], transform),
                          &c = placed(tri.v[2], transform);
            if (r > 0) {
                // A sphere that never comes within r of the triangle's
                // bounding sphere before the best time cannot touch it; this
                // skips the edge tests of most triangles near the sweep.
                const Vector3 centre = (a + b + c) * (1.0f / 3);
                const float rho = std::sqrt(std::max({dot(a - centre, a - centre), dot(b - centre, b - centre),
                                                      dot(c - centre, c - centre)}));
                const Vector3 w = centre - start;
                const float vv = dot(direction, direction);
                const float s = vv > 0 ? std::clamp(dot(w, direction) / vv, 0.0f, best.time) : 0.0f;
                const Vector3 d = w - direction * s;
                const float reach = (r + rho) * 1.0001f + 1e-5f;
                if (dot(d, d) > reach * reach) continue;
            }
            if (sweepTriangle(start, direction, radius, a, b, c, best)) {
                best.surface = tri.surface;
                best.triangle = tri.index;
                hit = true;
            }
        }
    }
    return hit;
}
