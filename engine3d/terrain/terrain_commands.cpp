// engine3d/terrain/terrain_commands.cpp: creating and loading terrains, their
// settings, heights and surface queries.
#include "engine3d/terrain/terrain_commands.h"

#include <algorithm>
#include <vector>

#include "core/handles.h"
#include "core/runtime.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene3d.h"
#include "engine3d/terrain/terrain.h"
#include "graphics/picture.h"
#include "language/str.h"

namespace {

// Lets scripts create terrains, change their heights and settings, and query the surface.
// CreateTerrain and LoadTerrain check the scene, the parent and the grid size before they build
// anything, then return the new entity's handle. The other commands turn that handle back into a
// TerrainEntity through terrainOf and pass the work on. TerrainX, TerrainY and TerrainZ share
// surfacePoint and differ only in the coordinate they return. No state is kept here; heights and
// settings live in the entity.
const kvCommand kCommands[] = {
    {"%CreateTerrain%grid_size%parent=0", fn(CreateTerrain)},
    {"%LoadTerrain$heightmap_file%parent=0", fn(LoadTerrain)},
    {"TerrainDetail%terrain%detail_level%morph=0", fn(TerrainDetail)},
    {"TerrainShading%terrain%enable", fn(TerrainShading)},
    {"%TerrainSize%terrain", fn(TerrainSize)},
    {"#TerrainHeight%terrain%terrain_x%terrain_z", fn(TerrainHeight)},
    {"ModifyTerrain%terrain%terrain_x%terrain_z#height%realtime=0", fn(ModifyTerrain)},
    {"#TerrainX%terrain#world_x#world_y#world_z", fn(TerrainX)},
    {"#TerrainY%terrain#world_x#world_y#world_z", fn(TerrainY)},
    {"#TerrainZ%terrain#world_x#world_y#world_z", fn(TerrainZ)},
};

// Zero means a root terrain and gives null, while any other handle must name a living entity.
Entity* parentOf(int32_t parent) {
    if (!parent) return nullptr;
    Entity* p = kvFind<Entity>(parent);
    if (!p) kvRuntimeError("Parent entity does not exist");
    return p;
}

// Narrows in two steps so that the message tells a non-model from a model of another kind. The
// dereferences rely on kvRuntimeError not returning.
TerrainEntity& terrainOf(int32_t handle) {
    ModelEntity* m = entityOf(handle).asModel();
    if (!m) kvRuntimeError("Entity is not a model");
    TerrainEntity* t = m->asTerrain();
    if (!t) kvRuntimeError("Entity is not a terrain");
    return *t;
}

// The exponent of a grid size the terrain accepts (a power of two up to
// the largest size), or -1.
int exponentOf(int64_t size) {
    // Accepts 1, 2, 4 and so on up to 4096: 256 gives 8, while 100, zero and negative sizes match
    // nothing and give -1.
    for (int n = 0; n <= TerrainEntity::kMaxExponent; ++n)
        if (size == int64_t(1) << n) return n;
    return -1;
}

// The world point put on the surface: into terrain space, onto the
// surface there, back to world space.
Vector3 surfacePoint(int32_t terrain, float x, float y, float z) {
    TerrainEntity& t = terrainOf(terrain);
    const Transform& world = t.worldTransform();
    // Only local x and z are used, so the point moves along the terrain's own y axis. With the
    // terrain at (100, 0, 0), y scale 20 and height 0.5, the point (105, 99, 7) becomes (105, 10,
    // 7).
    const Vector3 local = transformPoint(inverse(world), {x, y, z});
    return transformPoint(world, {local.x, t.surfaceHeight(local.x, local.z), local.z});
}

}  // namespace

std::span<const kvCommand> terrainCommands() { return kCommands; }

int32_t CreateTerrain(int32_t gridSize, int32_t parent) {
    requireScene3D();
    Entity* p = parentOf(parent);
    const int n = exponentOf(gridSize);
    if (n < 0) kvRuntimeError("Illegal terrain size");
    return TerrainEntity::create(n, p)->handle();
}

int32_t LoadTerrain(StringRecord* heightmapFile, int32_t parent) {
    const Str name(heightmapFile);
    requireScene3D();
    Entity* p = parentOf(parent);
    gxPicture picture;
    if (!gxLoadPicture(name.str(), picture)) kvRuntimeError("Unable to load heightmap image");
    // These checks come before create, so a bad image leaves no terrain behind.
    if (picture.width != picture.height) kvRuntimeError("Terrain must be square");
    const int n = exponentOf(picture.width);
    if (n < 0) kvRuntimeError("Illegal terrain size");
    const int size = picture.width;
    // Brightness is the largest channel; the top row is the far edge.
    std::vector<uint8_t> heights(size_t(size) * size_t(size));
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const uint32_t argb = picture.argb[size_t(r) * size_t(size) + size_t(c)];
            // Rows are flipped: in a 4 x 4 image, row 0 fills height row 3. Colour 0x204080 stores
            // 0x80, and alpha is ignored.
            heights[size_t(size - 1 - r) * size_t(size) + size_t(c)] =
                uint8_t(std::max({argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF}));
        }
    TerrainEntity* t = TerrainEntity::create(n, p);
    t->setHeights(heights.data());
    return t->handle();
}

void TerrainDetail(int32_t terrain, int32_t detailLevel, int32_t morph) {
    terrainOf(terrain).setDetail(detailLevel, morph != 0);
}

void TerrainShading(int32_t terrain, int32_t enable) { terrainOf(terrain).setShading(enable != 0); }

int32_t TerrainSize(int32_t terrain) { return terrainOf(terrain).size(); }

float TerrainHeight(int32_t terrain, int32_t terrainX, int32_t terrainZ) {
    return terrainOf(terrain).height(terrainX, terrainZ);
}

void ModifyTerrain(int32_t terrain, int32_t terrainX, int32_t terrainZ, float height, int32_t realtime) {
    TerrainEntity& t = terrainOf(terrain);
    // Points outside 0..size are ignored without an error, and size itself is let through.
    // TerrainHeight needs no such test because reads wrap.
    if (terrainX < 0 || terrainX > t.size() || terrainZ < 0 || terrainZ > t.size()) return;
    t.setHeight(terrainX, terrainZ, height, realtime != 0);
}

float TerrainX(int32_t terrain, float worldX, float worldY, float worldZ) {
    return surfacePoint(terrain, worldX, worldY, worldZ).x;
}

float TerrainY(int32_t terrain, float worldX, float worldY, float worldZ) {
    return surfacePoint(terrain, worldX, worldY, worldZ).y;
}

float TerrainZ(int32_t terrain, float worldX, float worldY, float worldZ) {
    return surfacePoint(terrain, worldX, worldY, worldZ).z;
}
