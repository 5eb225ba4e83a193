// engine3d/mesh/mesh.cpp: surfaces, shared mesh geometry and the mesh
// entity's brush merging and render queueing.
#include "engine3d/mesh/mesh.h"

#include <algorithm>
#include <map>

#include "core/runtime.h"
#include "engine3d/animation/animation_player.h"
#include "engine3d/animation/skinning.h"
#include "engine3d/render/render.h"
#include "engine3d/scene/entity_commands.h"

// ---- Surface -----------------------------------------------------------------

Surface::Surface(MeshGeometry* geometry, const Brush& b) : brush(b), geometry_(geometry) {
    // The handle table keeps this address, so a surface must not move in memory; copying is
    // deleted and MeshGeometry holds surfaces through unique_ptr.
    handle_ = kvHandles().add(HandleKind::Surface, this);
}

Surface::~Surface() {
    releaseBuffer();
    kvHandles().remove(handle_);
}

void Surface::releaseBuffer() {
    // Only free the buffer through the device that made it, and only while
    // that device is still the live one.
    if (buffer_ && bufferDevice_ && gxCurrentRenderDevice() == bufferDevice_) bufferDevice_->freeMeshBuffer(buffer_);
    // Forgotten even when it was not freed. With no buffer left, the next deviceBuffer call makes
    // a new one and refills it from the first element.
    buffer_ = nullptr;
    bufferDevice_ = nullptr;
    vertexCapacity_ = triangleCapacity_ = 0;
}

int Surface::addVertex(const MeshVertex& v) {
    // The limit keeps the highest index at 65535, the largest a 16-bit triangle index can hold.
    if (int(vertices.size()) >= kMaxVertices) kvRuntimeError("Too many vertices in surface");
    vertices.push_back(v);
    // No changed mark is needed for an append: after a fill of 10 vertices firstChangedVertex_ is
    // 10, which is the index the next vertex gets.
    geometry_->bump();
    return int(vertices.size()) - 1;
}

// Indices are not checked against the vertex count, so a triangle may come before its vertices.
// Until they exist, deviceBuffer draws vertex 0 in their place and updateNormals skips the
// triangle.
int Surface::addTriangle(int v0, int v1, int v2) {
    triangles.push_back({{uint16_t(v0), uint16_t(v1), uint16_t(v2)}});
    geometry_->bump();
    return int(triangles.size()) - 1;
}

void Surface::clear(bool clearVertices, bool clearTriangles) {
    // Elements added after a clear reuse low indices the buffer already holds, so filling has to
    // restart at 0.
    if (clearVertices) vertices.clear(), firstChangedVertex_ = 0;
    if (clearTriangles) triangles.clear(), firstChangedTriangle_ = 0;
    geometry_->bump();
}

// Keeps the lowest changed index, as the next fill rewrites everything from there on. Pass moved
// as false when positions stay put, so that the box, the collider and the normals are not taken as
// stale.
void Surface::vertexChanged(int i, bool moved) {
    firstChangedVertex_ = std::min(firstChangedVertex_, i);
    if (moved) geometry_->bump();
}

void Surface::trianglesChanged(int first) {
    firstChangedTriangle_ = std::min(firstChangedTriangle_, first);
    geometry_->bump();
}

void Surface::setBrush(const Brush& b) {
    brush = b;
    // Makes each mesh entity sharing this geometry merge its brushes again at its next render;
    // assigning to brush directly would not.
    ++geometry_->brushesVersion;
}

gxMeshBuffer* Surface::deviceBuffer() {
    const int nv = int(vertices.size()), nt = int(triangles.size());
    if (!nv || !nt) return nullptr;
    gxRenderDevice* device = gxCurrentRenderDevice();
    if (!device) return nullptr;
    // A buffer from another device is dropped without being freed, because only the device that
    // made it may free it.
    if (buffer_ && bufferDevice_ != device) buffer_ = nullptr, vertexCapacity_ = triangleCapacity_ = 0;
    if (!buffer_ || nv > vertexCapacity_ || nt > triangleCapacity_) {
        if (buffer_) device->freeMeshBuffer(buffer_);
        // Grow to the size needed plus half the previous capacity.
        const int vc = std::min(kMaxVertices, nv + vertexCapacity_ / 2);
        // With room for 100 triangles and 101 needed, the new capacity is 101 + 50 = 151, so
        // adding one at a time does not recreate the buffer at each step. The first buffer fits
        // exactly.
        const int tc = nt + triangleCapacity_ / 2;
        buffer_ = device->createMeshBuffer(vc, tc);
        bufferDevice_ = device;
        if (!buffer_) {
            vertexCapacity_ = triangleCapacity_ = 0;
            return nullptr;
        }
        vertexCapacity_ = vc, triangleCapacity_ = tc;
        // The new buffer holds none of the old contents, so everything is written again.
        firstChangedVertex_ = firstChangedTriangle_ = 0;
    }
    // Triangles that pointed past the vertices were drawn with vertex 0;
    // once vertices are added they are written again.
    if (clampedIndices_ && nv != filledVertices_) firstChangedTriangle_ = 0;
    if (firstChangedVertex_ < nv || firstChangedTriangle_ < nt) {
        // Only elements from the first changed one on are written, so this depends on lock(false)
        // keeping the earlier ones.
        gxVertex* out = buffer_->lock(false);
        for (int i = firstChangedVertex_; i < nv; ++i) out[i] = vertices[i].v;
        uint16_t* idx = buffer_->indices();
        // Only a rewrite of all triangles can show that no clamped index is left; a partial one
        // keeps the flag.
        if (firstChangedTriangle_ == 0) clampedIndices_ = false;
        for (int i = firstChangedTriangle_; i < nt; ++i)
            for (int c = 0; c < 3; ++c) {
                // An index past the vertices draws vertex 0 instead of
                // reading outside the buffer.
                const uint16_t k = triangles[i].v[c];
                // With 5 vertices, index 7 is written as 0 and flagged. Once the surface has 8,
                // the count differs from filledVertices_, all triangles are rewritten and 7 goes
                // in.
                if (k >= nv) clampedIndices_ = true;
                idx[i * 3 + c] = k < nv ? k : 0;
            }
        filledVertices_ = nv;
        buffer_->unlock();
        // Triangles pointing at vertices that did not exist yet must be
        // rechecked when vertices are added.
        firstChangedVertex_ = nv;
        firstChangedTriangle_ = nt;
    }
    return buffer_;
}

// ---- MeshGeometry -------------------------------------------------------------

Surface* MeshGeometry::addSurface(const Brush& brush) {
    surfaces.push_back(std::make_unique<Surface>(this, brush));
    // The geometry version stays as it is, since an empty surface changes neither box nor
    // collider.
    ++brushesVersion;
    return surfaces.back().get();
}

// Rescans only when the geometry version moved. The box starts inside out, so without vertices the
// minimum stays above the maximum and the result is false. Vertices that no triangle uses count
// too.
bool MeshGeometry::updateBox() {
    if (boxVersion != geometryVersion) {
        boxVersion = geometryVersion;
        boxMin = {10000000, 10000000, 10000000};
        boxMax = {-10000000, -10000000, -10000000};
        for (const auto& s : surfaces)
            for (const MeshVertex& mv : s->vertices) {
                const gxVertex& v = mv.v;
                boxMin = {std::min(boxMin.x, v.x), std::min(boxMin.y, v.y), std::min(boxMin.z, v.z)};
                boxMax = {std::max(boxMax.x, v.x), std::max(boxMax.y, v.y), std::max(boxMax.z, v.z)};
            }
    }
    return boxMin.x <= boxMax.x;
}

void MeshGeometry::transform(const Transform& t) {
    // The cofactor keeps normals perpendicular under uneven scaling. For a scale of (2, 1, 1) the
    // normal (1, 1, 0) becomes (1, 2, 0), still at right angles to the edge (1, -1, 0), which
    // became (2, -1, 0).
    const Matrix3 n = cofactor(t.basis);
    for (const auto& s : surfaces) {
        for (size_t i = 0; i < s->vertices.size(); ++i) {
            gxVertex& v = s->vertices[i].v;
            const Vector3 p = transformPoint(t, {v.x, v.y, v.z});
            const Vector3 nn = Vector3{v.nx, v.ny, v.nz} * n;
            v.x = p.x, v.y = p.y, v.z = p.z;
            v.nx = nn.x, v.ny = nn.y, v.nz = nn.z;
        }
        if (!s->vertices.empty()) s->vertexChanged(0, true);
    }
    bump();
}

// Adds up the unit normals of the triangles meeting at a position and normalizes the sum, so each
// triangle weighs the same whatever its area. Vertices at one position with different texture
// coordinates get the same normal.
void MeshGeometry::updateNormals() {
    if (normalsVersion == geometryVersion) return;
    // Positions within this distance per component share one normal.
    constexpr float kEps = 0.000001f;
    struct Less {
        bool operator()(const Vector3& a, const Vector3& b) const {
            if (std::abs(a.x - b.x) > kEps) return a.x < b.x;
            if (std::abs(a.y - b.y) > kEps) return a.y < b.y;
            if (std::abs(a.z - b.z) > kEps) return a.z < b.z;
            return false;
        }
    };
    std::map<Vector3, Vector3, Less> sums;
    for (const auto& s : surfaces) {
        // Sums are kept per surface, so the edge between two surfaces is not smoothed.
        sums.clear();
        const int nv = int(s->vertices.size());
        auto pos = [&](int i) {
            const gxVertex& v = s->vertices[i].v;
            return Vector3{v.x, v.y, v.z};
        };
        for (const MeshTriangle& t : s->triangles) {
            if (t.v[0] >= nv || t.v[1] >= nv || t.v[2] >= nv) continue;
            const Vector3 a = pos(t.v[0]), b = pos(t.v[1]), c = pos(t.v[2]);
            Vector3 n = cross(b - a, c - a);
            const float len = length(n);
            // Skips triangles with almost no area, whose direction is meaningless; written this
            // way round, the test also rejects NaN.
            if (!(len > kEps)) continue;
            n = n / len;
            // Where three faces of a cube meet with one triangle each, the sum is (1, 1, 1) and
            // the normal about (0.577, 0.577, 0.577).
            sums[a] += n, sums[b] += n, sums[c] += n;
        }
        for (int i = 0; i < nv; ++i) {
            auto it = sums.find(pos(i));
            // A vertex that no usable triangle touches gets a zero normal.
            const Vector3 n = it == sums.end() ? Vector3{} : normalize(it->second);
            gxVertex& v = s->vertices[i].v;
            v.nx = n.x, v.ny = n.y, v.nz = n.z;
        }
        // Positions did not move, so the box and collider stay valid while the buffer is refilled.
        if (nv) s->vertexChanged(0, false);
    }
    normalsVersion = geometryVersion;
}

void addGeometry(const MeshGeometry& source, MeshGeometry& dest) {
    // A snapshot of the source surfaces: source and dest may share surfaces
    // only when they are one geometry, which callers rule out.
    for (const auto& s : source.surfaces) {
        // Surfaces with equal brushes are merged. The search also sees surfaces added earlier in
        // this loop, so two source surfaces with the same brush end up in one.
        Surface* d = nullptr;
        for (const auto& candidate : dest.surfaces)
            if (candidate->brush == s->brush) {
                d = candidate.get();
                break;
            }
        if (!d) d = dest.addSurface(s->brush);
        const size_t base = d->vertices.size();
        // Checked before anything is appended, so that the shifted indices below still fit in 16
        // bits.
        if (base + s->vertices.size() > size_t(Surface::kMaxVertices))
            kvRuntimeError("Too many vertices in surface");
        // Source indices are shifted by the vertices already there: with base 100, triangle (0, 1,
        // 2) becomes (100, 101, 102).
        const int firstTriangle = int(d->triangles.size());
        for (const MeshTriangle& t : s->triangles)
            d->triangles.push_back({{uint16_t(t.v[0] + base), uint16_t(t.v[1] + base), uint16_t(t.v[2] + base)}});
        d->vertices.insert(d->vertices.end(), s->vertices.begin(), s->vertices.end());
        d->vertexChanged(int(base), true);
        d->trianglesChanged(firstTriangle);
    }
    dest.bump();
}

// ---- MeshEntity ---------------------------------------------------------------

MeshEntity::MeshEntity() : geometry_(new MeshGeometry) {}

// A copy shares the geometry and takes a reference, so edits show in both. The merged brushes are
// not copied; the copy builds its own at its first render.
MeshEntity::MeshEntity(const MeshEntity& other) : ModelEntity(other), geometry_(other.geometry_) {
    geometry_->share();
    skinned_ = other.skinned_;
}

MeshEntity::~MeshEntity() { geometry_->release(); }

MeshEntity* MeshEntity::create(Entity* parent) {
    MeshEntity* m = new MeshEntity;
    m->setParent(parent);
    m->insert();
    return m;
}

void MeshEntity::applyRenderBrush(const Brush& b) {
    appliedBrush_ = b;
    // The geometry's count starts at 0 and goes up, so -1 forces a new merge at the next render.
    brushesVersionSeen_ = -1;
}

void MeshEntity::render(const RenderView& view) {
    MeshGeometry& g = *geometry_;
    if (!g.updateBox()) return;
    if (!view.boxVisible(tweenWorld, g.boxMin, g.boxMax)) return;
    if (brushesVersionSeen_ != g.brushesVersion || surfaceBrushes_.size() != g.surfaces.size()) {
        brushesVersionSeen_ = g.brushesVersion;
        surfaceBrushes_.resize(g.surfaces.size());
        for (size_t i = 0; i < g.surfaces.size(); ++i)
            surfaceBrushes_[i] = Brush::merge(g.surfaces[i]->brush, appliedBrush_);
    }
    const bool skinning = skinned();
    if (skinning) {
        // Bone i: its world tween transform after its bind matrix, the
        // geometry's when it has them, else the player's.
        AnimationPlayer& player = *animation;
        const int32_t n = player.objectCount();
        const std::vector<Transform>& playerBinds = player.bindMatrices();
        bones_.resize(size_t(n));
        for (int32_t b = 0; b < n; ++b) {
            const SceneObject* o = player.object(b);
            if (!o) {
                // A missing object still needs an entry, because vertices pick their bone by
                // index.
                bones_[size_t(b)] = Transform{};
                continue;
            }
            const Transform& world = o->tweenValid ? o->tweenWorld : o->worldTransform();
            // Chosen per bone: with 3 geometry binds and 5 player binds, bones 0 to 2 use the
            // geometry's, 3 and 4 the player's, and from 5 on the world transform is used alone.
            const Transform* bind = size_t(b) < g.boneBinds.size()   ? &g.boneBinds[size_t(b)]
                                    : size_t(b) < playerBinds.size() ? &playerBinds[size_t(b)]
                                                                      : nullptr;
            bones_[size_t(b)] = bind ? combine(world, *bind) : world;
        }
    }
    for (size_t i = 0; i < g.surfaces.size(); ++i) {
        Surface& s = *g.surfaces[i];
        gxMeshBuffer* buffer = s.deviceBuffer();
        if (!buffer) continue;
        if (skinning) {
            // The buffer holds the bind pose's colours and coordinates;
            // positions and normals are replaced by the skinned ones.
            gxVertex* out = buffer->lock(false);
            // The source numbers are byte offsets in MeshVertex: position at 0, normal at 12 and
            // bone index at 44, right after the gxVertex. They must follow any change of that
            // layout.
            skinVertices(bones_, {s.vertices.data(), sizeof(MeshVertex), 0, 12, 44}, {out, sizeof(gxVertex), 0, 12},
                         s.vertices.size());
            buffer->unlock();
        } else if (buffersSkinned_) {
            // The last render left world-space positions in the buffer. Marking from vertex 0
            // makes the second deviceBuffer call overwrite them, and moved is false because the
            // surface's own vertices never changed.
            s.vertexChanged(0, false);  // the bind pose goes back in
            buffer = s.deviceBuffer();
            if (!buffer) continue;
        }
        queue({buffer, 0, int(s.vertices.size()), 0, int(s.triangles.size()), &surfaceBrushes_[i]});
    }
    buffersSkinned_ = skinning;
}

// ---- lookups --------------------------------------------------------------------

MeshEntity& meshOf(int32_t handle) {
    ModelEntity* m = entityOf(handle).asModel();
    // An entity that is no model at all gets the same error as a model of another kind.
    MeshEntity* mesh = m ? m->asMesh() : nullptr;
    if (!mesh) kvRuntimeError("Entity is not a mesh");
    return *mesh;
}

Surface& surfaceOf(int32_t handle) { return kvLookup<Surface>(handle, "Surface does not exist"); }
