// engine3d/scene/entity_commands.cpp: the entity commands.
#include "engine3d/scene/entity_commands.h"

std::span<const kvCommand> entityCommands() { return {}; }

void entitiesFreeAll() {}
