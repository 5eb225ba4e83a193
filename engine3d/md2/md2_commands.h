// engine3d/md2/md2_commands.h: the MD2 and BSP model commands.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"
#include "language/strings.h"

// Declares the calls that load MD2 and BSP models, play MD2 frames and set a level's lighting,
// with the table that lists them by name.
std::span<const kvCommand> md2BspCommands();

int32_t LoadMD2(StringRecord* file, int32_t parent = 0);
void AnimateMD2(int32_t md2, int32_t mode = 1, float speed = 1, int32_t firstFrame = 0, int32_t lastFrame = 9999,
                float transition = 0);
float MD2AnimTime(int32_t md2);
int32_t MD2AnimLength(int32_t md2);
int32_t MD2Animating(int32_t md2);
int32_t LoadBSP(StringRecord* file, float gammaAdjust = 0, int32_t parent = 0);
// Components are on a scale where 255 is full.
void BSPAmbientLight(int32_t bsp, float red, float green, float blue);
void BSPLighting(int32_t bsp, int32_t useLightmaps);
