// engine3d/world.cpp: the 3D world module. Joins the command tables of the
// engine's parts into the one 3D group, and creates and tears down the 3D
// scene when the graphics layer opens or leaves a 3D mode.
#include "engine3d/world.h"

#include <vector>

#include "core/runtime.h"
#include "engine3d/animation/animation_commands.h"
#include "engine3d/brush/brush.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/md2/md2_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/device_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene3d.h"
#include "engine3d/terrain/terrain_commands.h"
#include "engine3d/texture/textures.h"
#include "graphics/graphics.h"
#include "graphics/gxrenderdevice.h"

namespace {

// Keeps one flag for whether a 3D scene is open, and builds or dismantles the engine's parts
// around it. The create and teardown functions reach the graphics layer as hooks, and creation
// starts with a teardown, so a second scene replaces the first. The command table is independent
// of the scene.
bool sceneExists = false;

void sceneTeardown() {
    if (!sceneExists) return;
    // Cleared before anything is freed, so a nested or repeated call returns at once.
    sceneExists = false;
    entitiesFreeAll();
    collisionsSceneDestroy();
    // Brushes hold references to textures, so they go before the texture set is torn down.
    brushesFreeAll();
    texturesSceneDestroy();
    loaderMatricesClear();
    worldRenderDestroy();
    gxCloseRenderDevice();
}

void sceneCreate() {
    sceneTeardown();
    if (!gxOpenRenderDevice()) kvRuntimeError("Unable to create 3D Scene");
    // Set only once the device is open, because teardown closes the device whenever this flag is
    // set.
    sceneExists = true;
    texturesSceneCreate();
    loaderMatricesReset();
    worldRenderCreate();
}

}  // namespace

std::span<const kvCommand> worldCommands() {
    // Built on the first call and unchanged afterwards, so the returned span stays valid.
    static const std::vector<kvCommand> all = [] {
        std::vector<kvCommand> v;
        for (auto part : {
                 entityCommands(),
                 meshCommands(),
                 brushCommands(),
                 textureCommands(),
                 renderCommands(),
                 deviceCommands(),
                 collisionCommands(),
                 animationCommands(),
                 terrainCommands(),
                 kindCommands(),
                 md2BspCommands(),
             })
            v.insert(v.end(), part.begin(), part.end());
        return v;
    }();
    return all;
}

bool worldCreate() {
    setScene3DHooks(sceneCreate, sceneTeardown);
    return true;
}

void worldDestroy() {
    // Called directly, so an open scene is closed even if no mode change follows; the hooks are
    // dropped after it.
    sceneTeardown();
    setScene3DHooks(nullptr, nullptr);
}

bool scene3DOpen() { return sceneExists; }

void requireScene3D() {
    if (!sceneExists) kvRuntimeError("3D Graphics mode not set");
}
