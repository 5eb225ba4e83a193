// engine3d/render/camera_light.h: the camera and light entities.
#pragma once

#include "engine3d/scene/scene_object.h"
#include "graphics/gxrenderdevice.h"

class CameraEntity final : public SceneObject {
public:
    // Creation steps: a new camera under `parent` whose viewport is the
    // current drawing buffer's.
    static CameraEntity* create(Entity* parent);

    CameraEntity* clone() const override { return new CameraEntity(*this); }
    const char* className() const override { return "Camera"; }
    CameraEntity* asCamera() override { return this; }

    // The frustum size at the near plane, recomputed when stale.
    void updateFrustum();

    float zoom = 1;
    int viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
    float clsRed = 0, clsGreen = 0, clsBlue = 0;
    bool clsColor = true, clsDepth = true;
    int projMode = 1;  // 0 off, 1 perspective, 2 orthographic
    float fogRed = 0, fogGreen = 0, fogBlue = 0;
    float fogNear = 1, fogFar = 1000;
    int fogMode = 0;
    float nearZ = 1, farZ = 1000;
    float frustumWidth = 0, frustumHeight = 0;
    bool frustumValid = false;

private:
    CameraEntity() = default;
    CameraEntity(const CameraEntity&) = default;
};

class LightEntity final : public SceneObject {
public:
    // Kinds at the command interface: 1 directional, 2 point, 3 spot.
    static LightEntity* create(int kind, Entity* parent);
    ~LightEntity() override;

    LightEntity* clone() const override { return new LightEntity(*this); }
    const char* className() const override { return "Light"; }
    LightEntity* asLight() override { return this; }
    // Also places the device light at the render position, along +Z.
    bool beginRender(float tween) override;

    // The device light; a light made while no device exists keeps its
    // settings here and is not drawn.
    gxLight* light() { return light_; }

private:
    LightEntity() = default;
    LightEntity(const LightEntity& other);
    gxLight* light_ = nullptr;
    gxRenderDevice* device_ = nullptr;
};
