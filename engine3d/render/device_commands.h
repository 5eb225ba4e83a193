// engine3d/render/device_commands.h: the device switches and queries of the
// 3D world (ambient light, wireframe, antialias, dither, w-buffer,
// multitexturing, texture units, driver caps).
#pragma once

#include <span>

#include "startup/symbols.h"

// The device commands in registration order.
std::span<const kvCommand> deviceCommands();
