// engine3d/render/render.h: what model kinds need from the render pass
// while they queue geometry: the view being drawn, which the pass hands to
// each model's render().
#pragma once

#include "core/maths/transform.h"

// One view of a render pass: world to camera space, the frustum's shape,
// and whether it is a reflection (drawn with flipped winding).
struct RenderView {
    Transform toCamera;
    Vector3 position;  // the camera's world position
    bool ortho = false;
    bool mirrored = false;
    float nearZ = 1, farZ = 1000;
    float slopeX = 1, slopeY = 1;  // perspective: half size at z = 1
    float halfW = 1, halfH = 1;    // orthographic: half size

    // The world transform of the view's camera.
    Transform cameraWorld() const { return inverse(toCamera); }
    // Whether a box in a model's own space, placed by `world`, can be seen
    // (false when it lies wholly outside one plane of the frustum).
    bool boxVisible(const Transform& world, const Vector3& boxMin, const Vector3& boxMax) const;
    // The eight world-space corners of the frustum: the near rectangle
    // (top-left, top-right, bottom-right, bottom-left), then the far one in
    // the same order.
    void frustumCorners(Vector3 out[8]) const;
};
