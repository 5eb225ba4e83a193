// engine3d/world.h: the 3D world module: the one command group of the 3D
// engine, and the 3D scene that lives while a 3D graphics mode is open
// (whether it exists: scene3d.h).
#pragma once

#include <span>

#include "core/command.h"

// The module's commands in registration order: entities, meshes, brushes,
// textures, cameras and rendering, device switches, collisions and picks,
// animation.
std::span<const kvCommand> worldCommands();
// Module creation and destruction, called by the program runner.
bool worldCreate();
void worldDestroy();
