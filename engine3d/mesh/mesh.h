// engine3d/mesh/mesh.h: MeshEntity and its shared geometry: surfaces of
// 64-byte vertices and 6-byte triangles, each with a brush and a device
// vertex buffer refilled from the first changed element; version counters
// that keep the bounding box, normals and collider lazily up to date.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine3d/scene/scene_object.h"
#include "graphics/gxrenderdevice.h"

class MeshGeometry;

// A vertex: the 44 bytes the device draws, then the bone index (255: not
// bound) and skinning data.
struct MeshVertex {
    gxVertex v{};
    uint8_t bone = 255;
    uint8_t skin[19] = {};
};
static_assert(sizeof(MeshVertex) == 64);

struct MeshTriangle {
    uint16_t v[3];
};
static_assert(sizeof(MeshTriangle) == 6);

class Surface {
public:
    static constexpr HandleKind kHandleKind = HandleKind::Surface;
    // A surface can address this many vertices with 16-bit indices.
    static constexpr int kMaxVertices = 65536;

    Surface(MeshGeometry* geometry, const Brush& brush);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int32_t handle() const { return handle_; }
    MeshGeometry* geometry() const { return geometry_; }

    // Appends; the index of the new element. addVertex raises an error past
    // kMaxVertices.
    int addVertex(const MeshVertex& v);
    int addTriangle(int v0, int v1, int v2);
    void clear(bool vertices, bool triangles);
    // Records an edit of vertex i (geometry version bumped when `moved`).
    void vertexChanged(int i, bool moved);
    void trianglesChanged(int first);
    void setBrush(const Brush& b);

    // Fills the device buffer from the first changed elements; the buffer,
    // or null when the surface has nothing to draw.
    gxMeshBuffer* deviceBuffer();
    // Drops the device buffer (the device is going away).
    void releaseBuffer();

    Brush brush;
    std::vector<MeshVertex> vertices;
    std::vector<MeshTriangle> triangles;

private:
    MeshGeometry* geometry_;
    int32_t handle_ = 0;
    gxMeshBuffer* buffer_ = nullptr;
    gxRenderDevice* bufferDevice_ = nullptr;
    int vertexCapacity_ = 0, triangleCapacity_ = 0;
    int firstChangedVertex_ = 0, firstChangedTriangle_ = 0;
    int filledVertices_ = 0;       // vertex count at the last fill
    bool clampedIndices_ = false;  // a filled triangle pointed past the vertices
};

class MeshGeometry {
public:
    MeshGeometry() = default;
    MeshGeometry(const MeshGeometry&) = delete;
    MeshGeometry& operator=(const MeshGeometry&) = delete;

    void share() { ++refs; }
    void release() {
        if (--refs == 0) delete this;
    }

    Surface* addSurface(const Brush& brush);
    // Brings the bounding box up to date; false when the mesh is empty.
    bool updateBox();
    // Applies a transform to every vertex: positions by it, normals by the
    // cofactor of its basis (not renormalised).
    void transform(const Transform& t);
    void updateNormals();
    void bump() { ++geometryVersion; }

    int refs = 1;
    int brushesVersion = 0;
    int geometryVersion = 0;
    Vector3 boxMin{10000000, 10000000, 10000000};
    Vector3 boxMax{-10000000, -10000000, -10000000};
    int boxVersion = -1, colliderVersion = -1, normalsVersion = -1;
    // The collision module's structure for this geometry (null: not built).
    void* collider = nullptr;
    std::vector<std::unique_ptr<Surface>> surfaces;
    std::vector<Transform> boneBinds;

private:
    ~MeshGeometry();  // frees the collider too (mesh_collide.cpp)
};

class MeshEntity : public ModelEntity {
public:
    // An empty mesh at the end of the root list, not yet inserted.
    MeshEntity();
    ~MeshEntity() override;
    // Creation steps: a new empty mesh under `parent`.
    static MeshEntity* create(Entity* parent);

    MeshEntity* clone() const override { return new MeshEntity(*this); }
    const char* className() const override { return "Mesh"; }
    MeshEntity* asMesh() override { return this; }

    void applyRenderBrush(const Brush& b) override;
    void render(const RenderView& view) override;

    // Collisions and picks against the triangles of every surface, through
    // the geometry's collider, rebuilt when the geometry version changes
    // (mesh_collide.cpp).
    bool collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                 const Transform& transform) override;
    // The box, in the mesh's own space, around the triangles collisions
    // can hit; false when there are none.
    bool collisionBounds(Vector3& lo, Vector3& hi);

    MeshGeometry& geometry() const { return *geometry_; }
    // A skinned mesh is deformed by the objects of its animation player (its
    // bones) when it is drawn: its vertices go to the device in world space.
    // Loaders set it when they bind the geometry to bones.
    bool skinned() const { return skinned_ && animation != nullptr; }
    void setSkinned(bool skinned) { skinned_ = skinned; }

private:
    MeshEntity(const MeshEntity& other);

    MeshGeometry* geometry_;
    int brushesVersionSeen_ = -1;
    Brush appliedBrush_;
    std::vector<Brush> surfaceBrushes_;
    bool skinned_ = false;
    std::vector<Transform> bones_;  // this frame's bone matrices, storage kept
    bool buffersSkinned_ = false;   // the device buffers hold skinned positions
};

// The mesh a handle names: "Entity does not exist", "Entity is not a mesh".
MeshEntity& meshOf(int32_t handle);
// The surface a handle names, or "Surface does not exist".
Surface& surfaceOf(int32_t handle);
// Appends `source`'s geometry to `dest` (AddMesh).
void addGeometry(const MeshGeometry& source, MeshGeometry& dest);
