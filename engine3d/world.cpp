// engine3d/world.cpp: the 3D world: entities, meshes, textures, rendering.
// Registers nothing yet: the module is created and destroyed in its place in
// the runtime's order so that start-up order and failure texts hold.
#include "engine3d/world.h"

std::span<const kvCommand> worldCommands() { return {}; }

bool worldCreate() { return true; }

void worldDestroy() {}
