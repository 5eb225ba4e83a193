// engine3d/terrain/terrain_commands.h: the terrain commands.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"
#include "language/strings.h"

// Declares the script commands that create, tune, edit and query terrains, with terrainCommands
// handing out the table that binds them to their script names. Terrains are passed as integer
// handles, and the default arguments repeat those in the table's signature strings.
std::span<const kvCommand> terrainCommands();

int32_t CreateTerrain(int32_t gridSize, int32_t parent = 0);
int32_t LoadTerrain(StringRecord* heightmapFile, int32_t parent = 0);
void TerrainDetail(int32_t terrain, int32_t detailLevel, int32_t morph = 0);
void TerrainShading(int32_t terrain, int32_t enable);
int32_t TerrainSize(int32_t terrain);
float TerrainHeight(int32_t terrain, int32_t terrainX, int32_t terrainZ);
void ModifyTerrain(int32_t terrain, int32_t terrainX, int32_t terrainZ, float height, int32_t realtime = 0);
float TerrainX(int32_t terrain, float worldX, float worldY, float worldZ);
float TerrainY(int32_t terrain, float worldX, float worldY, float worldZ);
float TerrainZ(int32_t terrain, float worldX, float worldY, float worldZ);
