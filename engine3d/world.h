// engine3d/world.h: the 3D world: entities, meshes, textures, rendering.
#pragma once

#include <span>

#include "startup/symbols.h"

// The module's commands in registration order.
std::span<const kvCommand> worldCommands();
// Module creation and destruction, called by the program runner.
bool worldCreate();
void worldDestroy();
