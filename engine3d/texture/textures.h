// engine3d/texture/textures.h: textures: loading through the image cache,
// animation strips, cube maps, created textures, and their commands.
#pragma once

#include <span>

#include "startup/symbols.h"

// The texture commands in registration order.
std::span<const kvCommand> textureCommands();
// 3D scene creation resets the texture filters; teardown frees every
// texture and clears the filters.
void texturesSceneCreate();
void texturesSceneDestroy();
// Frees every texture in the texture set (ClearWorld with textures).
void texturesFreeAll();
