// engine3d/render/batch.h: the opaque draws of a view, sorted by render
// state and drawn in as few device calls as possible. Small meshes that
// share a state are transformed on the processor into one world-space
// stream and drawn together; when the state allows it, the stream's vertex
// colours are lit here with the device's fixed-function lighting formula, so
// that the device draws them unlit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/maths/transform.h"
#include "engine3d/scene/scene_object.h"
#include "graphics/gxrenderdevice.h"

// The lit colour of one vertex as the device's lighting gives it, for the
// lights a view uses. Positions and normals are in world space.
class FixedLighting {
public:
    // The lights the device uses this frame (at most the first eight),
    // its ambient colours, and the brush whose material is lit.
    void setLights(std::span<gxLight* const> lights, uint32_t ambient, uint32_t ambient2);
    void setMaterial(const gxBrushState& brush);
    // `normal` of unit length (or zero); `color` the vertex colour (ARGB),
    // used by the vertex-colour and vertex-emissive brushes. Returns ARGB.
    uint32_t shade(const Vector3& position, const Vector3& normal, uint32_t color) const;
    // Lights the vertices in place (positions and normals as for shade).
    void shadeAll(gxVertex* vertices, size_t count) const;

    // Directional lights only and the brush colour as the material: the
    // colour is base + the sum over lights of max(N.L, 0) * diffuse, which
    // callers may compute themselves from these.
    bool simple() const { return simple_; }
    int simpleLights() const { return litCount_; }
    const Vector3& simpleDirection(int i) const { return lit_[i]->toLight; }
    const float* simpleDiffuse(int i) const { return simpleDiffuse_[i]; }
    const float* simpleBase() const { return base_; }
    uint32_t simpleAlpha() const { return alphaByte_; }

private:
    struct Light {
        bool directional, spot;
        Vector3 toLight;  // directional: unit vector towards the light
        Vector3 position, spotDirection;
        float cosCutoff;
        float a0, a1, a2;
        float diffuse[3], ambient[3];
    };
    Light all_[8];
    int allCount_ = 0;
    float ambient_[3] = {}, ambient2_[3] = {};
    // For the current material.
    const Light* lit_[8];
    int litCount_ = 0;
    float sceneAmbient_[3] = {};
    float color_[4] = {1, 1, 1, 1};
    bool vertexColor_ = false, vertexEmissive_ = false;
    // Directional lights only and the brush colour as the material: the
    // colour is base + the sum of max(N.L, 0) * diffuse.
    bool simple_ = false;
    float base_[3] = {};
    float simpleDiffuse_[8][3] = {};
    uint32_t alphaByte_ = 255;
};

class RenderBatch {
public:
    // Starts a view: the device's lights for this frame and the view's
    // world-to-camera transform. Lighting is computed here only when the
    // view keeps lengths and angles (GL lights in camera space).
    void beginView(gxRenderDevice& device, std::span<gxLight* const> lights, const Transform& toCamera);
    // Adds an opaque draw placed by `world`, which must stay valid until
    // flush.
    void add(const RenderOp& op, const Transform& world);
    // Draws everything added, grouped by state; returns the device draw
    // calls made.
    uint64_t flush(gxRenderDevice& device);

    // Off: every draw goes to the device on its own, lit by the device.
    bool enabled = true;
    // Off: batched streams are lit by the device instead of here.
    bool cpuLighting = true;
    // Draws of at most this many vertices are batched.
    static constexpr int kMaxBatchVertices = 256;

private:
    struct Entry {
        RenderOp op;
        const Transform* world;
    };
    struct Key {
        uint64_t hash;
        uint32_t index;
        bool operator<(const Key& o) const { return hash != o.hash ? hash < o.hash : index < o.index; }
    };
    bool append(const Entry& e, bool prelit);
    // Positions and normals into world space (normals renormalised),
    // everything else copied; the second also lights them in the common case.
    void transform(const gxVertex* src, gxVertex* out, int count, const Transform& world, const Matrix3& normals);
    void transformLit(const gxVertex* src, gxVertex* out, int count, const Transform& world, const Matrix3& normals);
    uint64_t drawStream(gxRenderDevice& device, bool prelit);

    std::vector<Entry> entries_;
    std::vector<Key> order_;
    // The stream being built: storage of the largest size, counts in use.
    std::vector<gxVertex> vertices_;
    std::vector<uint16_t> indices_;
    size_t vertexCount_ = 0, indexCount_ = 0;
    FixedLighting lighting_;
    bool rigidView_ = false;
};

// Whether two brush states draw the same.
bool sameBrushState(const gxBrushState& a, const gxBrushState& b);
