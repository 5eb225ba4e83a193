// engine3d/texture/textures.cpp: the texture commands.
#include "engine3d/texture/textures.h"

std::span<const kvCommand> textureCommands() { return {}; }

void texturesSceneCreate() {}

void texturesSceneDestroy() {}
void texturesFreeAll() {}
