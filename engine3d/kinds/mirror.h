// engine3d/kinds/mirror.h: a mirror reflects the scene through its local
// XZ plane; each camera first draws the reflected scene, then the scene.
#pragma once

#include "engine3d/scene/scene_object.h"

class MirrorEntity final : public SceneObject {
public:
    // Creation steps: a new mirror under `parent`.
    static MirrorEntity* create(Entity* parent);

    MirrorEntity* clone() const override { return new MirrorEntity(*this); }
    const char* className() const override { return "Mirror"; }
    MirrorEntity* asMirror() override { return this; }

    // The world transform that reflects through this mirror's plane, as
    // drawn this frame.
    Transform reflection() const;

private:
    MirrorEntity() = default;
    MirrorEntity(const MirrorEntity&) = default;
};
