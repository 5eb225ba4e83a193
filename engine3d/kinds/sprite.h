// engine3d/kinds/sprite.h: sprites, textured quads computed in world
// space each view and turned toward the camera by their view mode. All
// sprites share one device vertex buffer of 4-vertex slots.
#pragma once

#include "engine3d/scene/scene_object.h"

class SpriteEntity final : public ModelEntity {
public:
    // Creation steps: a new white sprite under `parent`.
    static SpriteEntity* create(Entity* parent);
    ~SpriteEntity() override;

    SpriteEntity* clone() const override { return new SpriteEntity(*this); }
    const char* className() const override { return "Sprite"; }
    SpriteEntity* asSprite() override { return this; }

    // Also stores rotation and scale as the tween start.
    void capture() override;
    // Also moves the tweened rotation and scale toward the current ones.
    bool beginRender(float tween) override;
    void applyRenderBrush(const Brush& b) override { appliedBrush_ = b; }
    void render(const RenderView& view) override;

    // The four world-space corners the sprite draws for a camera with world
    // transform `camera`, in vertex order (top-left, top-right,
    // bottom-right, bottom-left).
    void corners(const Transform& camera, Vector3 out[4]) const;

    float handleX = 0, handleY = 0;
    float rotation = 0;  // radians
    float scaleX = 1, scaleY = 1;
    int viewMode = 1;

private:
    SpriteEntity();
    SpriteEntity(const SpriteEntity& other);

    float tweenRotation_ = 0, tweenScaleX_ = 1, tweenScaleY_ = 1;
    bool tweenStateValid_ = false;
    int slot_ = -1;
    Brush appliedBrush_;
};
