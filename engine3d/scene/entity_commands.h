// engine3d/scene/entity_commands.h: the entity commands: creation,
// hierarchy, names, visibility, placement and transform queries.
#pragma once

#include <span>

#include "startup/symbols.h"

// The entity commands in registration order.
std::span<const kvCommand> entityCommands();
// Frees every entity (3D scene teardown).
void entitiesFreeAll();
