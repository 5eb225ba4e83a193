// engine3d/terrain/terrain.h: TerrainEntity, a square height field of 2^n
// cells per side, drawn with a view-dependent level of detail under a
// triangle budget and tested at full resolution by collisions and picks.
//
// The surface is the finest level of a binary triangle tree over the
// square. Node 1 stands for the whole square, nodes 2 and 3 are the two base
// triangles on the diagonal (0,0)-(size,size), and node i splits into 2i
// and 2i + 1 at the midpoint of its hypotenuse. Nodes below 2 size^2 can be
// split; those from 2 size^2 up are the half cells of the grid. A cell
// (i, j) is cut along (i,j)-(i+1,j+1) when i + j is even, along
// (i+1,j)-(i,j+1) when it is odd.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine3d/scene/scene_object.h"

class gxRenderDevice;

// The heights and the per-node data derived from them; shared by a terrain
// and its copies until either changes a height.
struct TerrainData {
    int exponent = 0, size = 1, mask = 0;
    std::vector<uint8_t> heights;  // size * size, row-major by z then x
    // For the splittable nodes 1 .. 2 size^2 - 1: the largest height error
    // of the subtree (byte units, rounded up) and the lowest and highest
    // height under the node.
    std::vector<uint8_t> error, low, high;
    bool treeValid = false;

    uint8_t at(int x, int z) const { return heights[size_t(z & mask) * size_t(size) + size_t(x & mask)]; }
    // Rebuilds the error and bound tree from the heights.
    void rebuild();
    // Refreshes the nodes whose triangles touch grid point (x, z).
    void refreshAround(int x, int z);
};

class TerrainEntity final : public ModelEntity {
public:
    // Creation steps: a new flat terrain of 2^exponent cells per side under
    // `parent` (null: a root).
    static TerrainEntity* create(int exponent, Entity* parent);
    ~TerrainEntity() override;

    TerrainEntity* clone() const override { return new TerrainEntity(*this); }
    const char* className() const override { return "Terrain"; }
    TerrainEntity* asTerrain() override { return this; }
    void applyRenderBrush(const Brush& b) override;
    void render(const RenderView& view) override;
    // The sweep against the full-resolution surface; the level of detail
    // never plays a part.
    bool collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                 const Transform& transform) override;

    int size() const { return data_->size; }
    // Height 0..1 stored at a grid point (coordinates wrap).
    float height(int x, int z) const { return float(data_->at(x, z)) / 255.0f; }
    // Stores a height (clamped to 0..1) at a grid point; with `realtime`
    // the tree is refreshed around it now, otherwise before the next view.
    void setHeight(int x, int z, float height, bool realtime);
    // Replaces all heights: size * size bytes, row-major by z then x.
    void setHeights(const uint8_t* bytes);
    // The surface height (0..1) at a point of the terrain's own x-z plane,
    // interpolated on the triangle of the finest level that holds it;
    // coordinates wrap. NaN for a point that is not finite.
    float surfaceHeight(float x, float z) const;

    // Triangle budget (clamped to what one device buffer holds) and morph.
    void setDetail(int detail, bool morph);
    int detail() const { return detail_; }
    bool morph() const { return morph_; }
    void setShading(bool shading);
    bool shading() const { return shading_; }

    // Computes the tessellation for a camera at `camera` (world space):
    // splits from the two base triangles, most important first, until the
    // budget is reached. `frustum` (eight world-space corners as the render
    // pass gives them, or null for no culling) keeps triangles wholly
    // outside the view from being refined or drawn. Fills the vertex and
    // triangle lists below, in the terrain's own space.
    void updateLod(const Transform& world, const Vector3& camera, const Vector3* frustum);
    struct LodVertex {
        float x, y, z;  // y already morphed
        int gx, gz;     // grid point
    };
    const std::vector<LodVertex>& lodVertices() const { return vertices_; }
    // Index triples into lodVertices, the triangles to draw.
    const std::vector<uint32_t>& lodTriangles() const { return triangles_; }

    // Largest detail one device buffer allows.
    static constexpr int kMaxDetail = 65536 - 32;
    // Largest grid size accepted by the creation commands.
    static constexpr int kMaxExponent = 12;

private:
    TerrainEntity() = default;
    TerrainEntity(const TerrainEntity& other);

    struct Node {
        int32_t heap;
        int32_t a[2], l[2], r[2];  // apex and hypotenuse ends, grid x and z
        int32_t va, vl, vr;        // vertices
        int32_t left = -1, right = -1, base = -1;
        int32_t child = -1;        // first child (the second follows), -1: a leaf
        float priority = 0;
        bool visible = true;
    };
    struct QueueEntry {
        float priority;
        int32_t node;
        bool operator<(const QueueEntry& o) const { return priority < o.priority; }
    };
    struct Morph {
        int32_t vertex, from0, from1;
        float priority;
    };

    TerrainData& writable();
    void ensureTree();
    int32_t newVertex(int x, int z);
    int32_t newNode(int32_t heap, const int32_t a[2], const int32_t l[2], const int32_t r[2]);
    void evaluate(Node& n);
    int splitCost(int32_t node) const;
    void split(int32_t node);
    void fillBuffer();

    std::shared_ptr<TerrainData> data_;
    int detail_ = 2000;
    bool morph_ = false;
    bool shading_ = false;
    Brush appliedBrush_;

    // Level-of-detail state of the last view.
    std::vector<Node> nodes_;
    std::vector<QueueEntry> queue_;
    std::vector<Morph> morphs_;
    std::vector<LodVertex> vertices_;
    std::vector<float> trueHeights_;
    std::vector<uint32_t> triangles_;
    std::vector<int32_t> created_;
    // View parameters of the update in progress.
    Transform lodWorld_;
    Vector3 lodCamera_;
    float scaleY_ = 1, scaleXZ_ = 1;
    bool cull_ = false;
    Vector3 planeN_[6];
    float planeD_[6] = {};

    gxRenderDevice* device_ = nullptr;
    gxMeshBuffer* buffer_ = nullptr;
    int bufferDetail_ = 0;
};
