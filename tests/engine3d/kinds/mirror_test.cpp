// tests/engine3d/kinds/mirror_test.cpp: a mirror shows a cube that is
// behind the camera.
#include <gtest/gtest.h>

#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"

TEST(Mirror, ReflectsAColouredCube) {
    RecordingSink sink = runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        CreateCamera();
        const int32_t cube = CreateCube();
        EntityColor(cube, 0, 0, 255);
        EntityFX(cube, 1);
        PositionEntity(cube, 0, 0, -5);  // behind the camera
        RenderWorld();
        EXPECT_EQ(uint32_t(ReadPixel(32, 32, BackBuffer())) & 0xFFFFFF, 0u);
        // A wall mirror at z = 5 facing the camera: the cube shows at z = 15.
        const int32_t mirror = CreateMirror();
        PositionEntity(mirror, 0, 0, 5);
        RotateEntity(mirror, 90, 0, 0);
        RenderWorld();
        EXPECT_GT(uint32_t(ReadPixel(32, 32, BackBuffer())) & 0xFF, 0xF0u);
        EXPECT_EQ(uint32_t(ReadPixel(20, 32, BackBuffer())) & 0xFFFFFF, 0u);  // 1 unit at 15 is 2 pixels
        HideEntity(mirror);
        RenderWorld();
        EXPECT_EQ(uint32_t(ReadPixel(32, 32, BackBuffer())) & 0xFFFFFF, 0u);
    });
    for (const std::string& m : sink.messages) EXPECT_NE(m[0], '!') << m;
}
