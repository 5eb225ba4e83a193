// engine3d/kinds/kind_commands.h: the commands of sprites, planes,
// mirrors, the listener and EmitSound.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"
#include "language/strings.h"

// Declares the functions that create sprites, planes, mirrors and a listener, adjust sprites and
// emit sounds. Entities and sounds pass through them as int32_t values, not pointers.
// CreateListener is the one creator whose parent has no default; the others fall back to 0.
std::span<const kvCommand> kindCommands();

int32_t CreateListener(int32_t parent, float rolloffFactor = 1, float dopplerScale = 1, float distanceScale = 1);
int32_t EmitSound(int32_t sound, int32_t entity);

int32_t CreateSprite(int32_t parent = 0);
int32_t LoadSprite(StringRecord* file, int32_t textureFlags = 1, int32_t parent = 0);
void RotateSprite(int32_t sprite, float angle);
void ScaleSprite(int32_t sprite, float xScale, float yScale);
void HandleSprite(int32_t sprite, float xHandle, float yHandle);
void SpriteViewMode(int32_t sprite, int32_t viewMode);
int32_t CreatePlane(int32_t segments = 1, int32_t parent = 0);
int32_t CreateMirror(int32_t parent = 0);
