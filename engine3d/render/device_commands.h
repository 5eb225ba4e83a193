// engine3d/render/device_commands.h: the device switches and queries of the
// 3D world (ambient light, wireframe, antialias, dither, w-buffer,
// multitexturing, texture units, driver caps).
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

// The device commands in registration order.
std::span<const kvCommand> deviceCommands();

void AmbientLight(float red, float green, float blue);
void WireFrame(int32_t enable);
void AntiAlias(int32_t enable);
void Dither(int32_t enable);
void WBuffer(int32_t enable);
void HWMultiTex(int32_t enable);
int32_t HWTexUnits();
int32_t GfxDriverCaps3D();
