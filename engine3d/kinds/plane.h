// engine3d/kinds/plane.h: the infinite plane y = 0 of its entity's space,
// drawn over the part the camera sees and collidable from above.
#pragma once

#include "engine3d/scene/scene_object.h"

class gxRenderDevice;

// Shared by a plane and its copies: the device buffer of 5 s^2 vertices and
// 3 s^2 triangles for segment count s.
struct PlaneRecord {
    int refs = 1;
    int segments = 1;
    gxRenderDevice* device = nullptr;
    gxMeshBuffer* buffer = nullptr;
};

class PlaneEntity final : public ModelEntity {
public:
    // Creation steps: a new plane under `parent`; segments in 1..20.
    static PlaneEntity* create(int segments, Entity* parent);
    ~PlaneEntity() override;

    PlaneEntity* clone() const override { return new PlaneEntity(*this); }
    const char* className() const override { return "Plane"; }
    PlaneEntity* asPlane() override { return this; }
    void applyRenderBrush(const Brush& b) override { appliedBrush_ = b; }
    void render(const RenderView& view) override;
    // Contact with the top face, y = radius in the plane's space.
    bool collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                 const Transform& transform) override;

    int segments() const { return record_->segments; }

private:
    PlaneEntity() = default;
    PlaneEntity(const PlaneEntity& other);

    PlaneRecord* record_ = nullptr;
    Brush appliedBrush_;
};
