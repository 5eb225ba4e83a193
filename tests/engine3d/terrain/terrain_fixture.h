// tests/engine3d/terrain/terrain_fixture.h: helpers shared by the terrain
// tests: the entity behind a handle and deterministic rolling heights.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/handles.h"
#include "engine3d/terrain/terrain.h"
#include "engine3d/terrain/terrain_commands.h"

inline TerrainEntity& terrainEntity(int32_t handle) { return *kvFind<Entity>(handle)->asModel()->asTerrain(); }

// Hills of a few cells with a finer ripple, 0..1.
inline float rollingHeight(int x, int z) {
    return 0.5f + 0.3f * std::sin(float(x) * 0.37f) * std::cos(float(z) * 0.23f) +
           0.15f * std::sin(float(x * 7 + z * 3) * 0.11f);
}

inline void fillRolling(int32_t terrain) {
    const int size = TerrainSize(terrain);
    for (int z = 0; z < size; ++z)
        for (int x = 0; x < size; ++x) ModifyTerrain(terrain, x, z, rollingHeight(x, z));
}
