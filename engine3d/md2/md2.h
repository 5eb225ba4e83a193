// engine3d/md2/md2.h: Md2Entity, a model animated by whole vertex frames,
// and its shared record read from an MD2 file.
//
// Axes: the file's frames are right-handed with +Z up and the model looking
// along +X. They are turned into the engine's space as (x, y, z) ->
// (-y, z, x), so the model stands on +Y and looks along +Z, the direction
// MoveEntity moves it. Triangles are wound so that the model's outside is
// the front face, and normals are computed from each frame's surface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine3d/collision/collider.h"
#include "engine3d/scene/scene_object.h"

class gxRenderDevice;

// What an MD2 file holds once read, shared by a model and its copies.
struct Md2Record {
    int refs = 1;
    int frameCount = 0;
    // Vertices as drawn: one per distinct (position, texture coordinate)
    // pair of the file.
    int vertexCount = 0;
    Vector3 boxMin{10000000, 10000000, 10000000}, boxMax{-10000000, -10000000, -10000000};
    // frameCount x vertexCount positions and normals, frame 0 first.
    std::vector<Vector3> positions, normals;
    std::vector<float> u, v;           // per vertex
    std::vector<uint16_t> triangles;   // three vertex indices per triangle
    int triangleCount() const { return int(triangles.size() / 3); }
};

// Reads an MD2 file held in memory; null when the header check fails, the
// file has no frames or any part of it lies outside the bytes given.
Md2Record* md2Parse(std::span<const uint8_t> bytes);

class Md2Entity final : public ModelEntity {
public:
    static constexpr int kTransitionBit = 0x8000;

    // Creation steps: a new model drawing `record` (one reference taken
    // over) under `parent`.
    static Md2Entity* create(Md2Record* record, Entity* parent);
    ~Md2Entity() override;

    Md2Entity* clone() const override { return new Md2Entity(*this); }
    const char* className() const override { return "MD2"; }
    Md2Entity* asMd2() override { return this; }
    void applyRenderBrush(const Brush& b) override { appliedBrush_ = b; }
    void updateAnimation(float elapsed) override;
    void render(const RenderView& view) override;
    // Polygon collisions and picks against the pose shown now.
    bool collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                 const Transform& transform) override;

    // Starts, changes or stops playback (AnimateMD2).
    void animate(int mode, float speed, int first, int last, float transition);
    // Advances playback by `elapsed` updates' worth of frames.
    void advance(float elapsed);
    // The positions and normals shown now (transition and interpolation
    // applied), written as vertexCount (position, normal) pairs.
    void currentPose(Vector3* out) const;

    const Md2Record& record() const { return *record_; }

    // Playback state.
    int mode = 0;
    float time = 0;
    float speed = 1;
    int first = 0, last = 0, span = 0;
    float weight = 0;
    int frameA = 0, frameB = 0;
    float progress = 0, rate = 0;
    std::vector<Vector3> transitionStart;  // (position, normal) per vertex

private:
    Md2Entity() = default;
    Md2Entity(const Md2Entity& other);
    void setFrames();

    Md2Record* record_ = nullptr;
    Brush appliedBrush_;
    gxRenderDevice* device_ = nullptr;
    gxMeshBuffer* buffer_ = nullptr;
    // The shown pose as triangles, remade when the pose changed since.
    uint64_t poseVersion_ = 0;
    std::vector<Vector3> pose_;
    Collider collider_;
};
