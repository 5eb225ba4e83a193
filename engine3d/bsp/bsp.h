// engine3d/bsp/bsp.h: BspEntity, a level read from a version 46 BSP file,
// drawn with its lightmaps, culled by its cluster visibility, and collidable.
//
// Axes: the file is right-handed with +Z up; a point (x, y, z) of the file
// is (x, z, y) in the entity's space (Y up, left-handed), one unit per unit.
// Each triangle is wound so that its front faces the way the file's vertex
// normals point.
//
// Lighting: a face shows (baked light + the level's ambient colour + point
// and spot lights) x its texture, where the baked light is its lightmap
// (lightmaps on, face has one) or else its vertex colours. gamma_adj scales
// the baked light by 2^gamma_adj, keeping each colour's hue when a channel
// would pass full brightness.
//
// Visibility: the leaf holding the camera gives its cluster; the faces of
// the leaves in clusters visible from it and inside the view frustum are
// drawn. When the camera lies in no cluster (outside the level or inside a
// solid) or the file has no visibility data, every leaf in the frustum is
// drawn. Faces no leaf lists (those of the level's moving parts) are
// always drawn.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine3d/collision/collider.h"
#include "engine3d/scene/scene_object.h"

class gxRenderDevice;
class Texture;

struct BspRecord;

// Options of a load.
struct BspLoadOptions {
    float gammaAdjust = 0;
    // The level's folder; shader textures are looked up from it.
    std::string directory;
};

// Reads a BSP file held in memory; null when the header check fails or
// any part lies outside the file. Textures and lightmaps are made only when
// `makeTextures` (a 3D scene is open).
BspRecord* bspParse(std::span<const uint8_t> bytes, const BspLoadOptions& options, bool makeTextures);
void bspRelease(BspRecord* record);
// The leaves of the level's tree, for tools and benchmarks that place
// viewpoints: their count, and leaf i's box (entity space) and cluster.
int bspLeafCount(const BspRecord& record);
void bspLeaf(const BspRecord& record, int i, Vector3& min, Vector3& max, int& cluster);

// Counts of the last view drawn.
struct BspDrawStats {
    int facesDrawn = 0, facesTotal = 0, cluster = -1;
};

class BspEntity final : public ModelEntity {
public:
    // Creation steps: a new level drawing `record` (reference taken over).
    static BspEntity* create(BspRecord* record, Entity* parent);
    ~BspEntity() override;

    BspEntity* clone() const override { return new BspEntity(*this); }
    const char* className() const override { return "BSP"; }
    BspEntity* asBsp() override { return this; }
    void applyRenderBrush(const Brush& b) override {
        appliedBrush_ = b;
        brushesValid_ = false;
    }
    void render(const RenderView& view) override;
    bool collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                 const Transform& transform) override;

    void setAmbient(float red, float green, float blue);
    void setLightmaps(bool on);
    const BspDrawStats& stats() const { return stats_; }
    const BspRecord& record() const { return *record_; }
    // The cluster of a point in the entity's space (-1: none).
    int clusterAt(const Vector3& p) const;

private:
    BspEntity() = default;
    BspEntity(const BspEntity& other);
    void buildBrushes();

    BspRecord* record_ = nullptr;
    Brush appliedBrush_;
    std::vector<Brush> brushes_;  // per batch, merged with the model's brush
    bool brushesValid_ = false;
    bool brushesLightmapped_ = true;
    std::vector<uint32_t> faceStamp_;
    uint32_t stamp_ = 0;
    BspDrawStats stats_;
};
