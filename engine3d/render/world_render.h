// engine3d/render/world_render.h: the 3D world record and its per-frame
// lists, the camera and light commands, capture and RenderWorld.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

std::span<const kvCommand> renderCommands();
// 3D scene creation and teardown.
void worldRenderCreate();
void worldRenderDestroy();

// Draw calls made by RenderWorld since the program started.
uint64_t worldDrawCalls();
// The fast render path, both on by default: small meshes sharing a brush
// drawn as one batch transformed by the runtime, and those batches lit by
// the runtime. Off, every draw goes to the device on its own and GL lights
// it (the reference the fast path is checked against).
void setRenderFastPath(bool batching, bool cpuLighting);

void RenderWorld(float tween = 1);
void CaptureWorld();
int32_t TrisRendered();
float Stats3D(int32_t type);
int32_t CreateCamera(int32_t parent = 0);
void CameraZoom(int32_t camera, float zoom);
void CameraRange(int32_t camera, float nearZ, float farZ);
void CameraClsColor(int32_t camera, float red, float green, float blue);
void CameraClsMode(int32_t camera, int32_t clsColor, int32_t clsZBuffer);
void CameraProjMode(int32_t camera, int32_t mode);
void CameraViewport(int32_t camera, int32_t x, int32_t y, int32_t width, int32_t height);
void CameraFogRange(int32_t camera, float nearZ, float farZ);
void CameraFogColor(int32_t camera, float red, float green, float blue);
void CameraFogMode(int32_t camera, int32_t mode);
int32_t CreateLight(int32_t type = 1, int32_t parent = 0);
void LightColor(int32_t light, float red, float green, float blue);
void LightRange(int32_t light, float range);
void LightConeAngles(int32_t light, float innerAngle, float outerAngle);
void EntityAutoFade(int32_t entity, float nearZ, float farZ);
void EntityOrder(int32_t entity, int32_t order);
