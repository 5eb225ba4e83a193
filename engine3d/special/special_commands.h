// engine3d/special/special_commands.h: the commands of sprites, planes,
// mirrors, the listener and EmitSound.
#pragma once

#include <cstdint>
#include <span>

#include "startup/symbols.h"

std::span<const kvCommand> specialCommands();

int32_t CreateListener(int32_t parent, float rolloffFactor = 1, float dopplerScale = 1, float distanceScale = 1);
int32_t EmitSound(int32_t sound, int32_t entity);
