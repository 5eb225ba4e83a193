// engine3d/render/render.h: what model kinds need from the render pass
// while they queue geometry: the frustum of the view being drawn.
#pragma once

#include "core/maths/transform.h"

// Whether a box in a model's own space, placed by `world`, can be seen in
// the view being drawn (false when it lies wholly outside one plane of the
// view frustum). Outside a render pass every box counts as visible.
bool viewBoxVisible(const Transform& world, const Vector3& boxMin, const Vector3& boxMax);
// The world transform of the camera of the view being drawn (identity
// outside a render pass), and whether that view is a mirrored one.
Transform viewCameraWorld();
bool viewMirrored();
// The eight world-space corners of the view frustum being drawn: the near
// rectangle (top-left, top-right, bottom-right, bottom-left), then the far
// one in the same order. False outside a render pass.
bool viewFrustumCorners(Vector3 out[8]);
