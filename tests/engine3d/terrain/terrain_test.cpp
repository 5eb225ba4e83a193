// tests/engine3d/terrain/terrain_test.cpp: terrain creation and loading,
// heights, surface queries and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics/images.h"
#include "graphics_support.h"
#include "language/str.h"
#include "terrain_fixture.h"

namespace {

void expectError(const RecordingSink& sink, const char* text) {
    ASSERT_FALSE(sink.messages.empty()) << text;
    EXPECT_NE(sink.messages.back().find(text), std::string::npos) << sink.messages.back();
}

}  // namespace

TEST(Terrain, SizesAndWrongEntities) {
    for (int bad : {100, 0, -4, 3, 1 << 13, 1 << 30, int32_t(0x80000000)}) {
        RecordingSink sink = runGraphics([bad] {
            Graphics3D(64, 64, 0, 2);
            CreateTerrain(bad);
        });
        expectError(sink, "Illegal terrain size");
    }
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        for (int size : {1, 2, 128}) {
            const int32_t t = CreateTerrain(size);
            EXPECT_EQ(TerrainSize(t), size);
            EXPECT_EQ(TerrainHeight(t, 0, 0), 0.0f);
            EXPECT_EQ(std::string(Str(EntityClass(t)).str()), "Terrain");
        }
        const int32_t pivot = CreatePivot(), plane = CreatePlane();
        EXPECT_EQ(errorOf([&] { TerrainSize(pivot); }), "Entity is not a model");
        EXPECT_EQ(errorOf([&] { TerrainHeight(plane, 0, 0); }), "Entity is not a terrain");
        EXPECT_EQ(errorOf([&] { TerrainDetail(12345, 10); }), "Entity does not exist");
    });
}

TEST(Terrain, HeightsRoundTripClampAndWrap) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t t = CreateTerrain(16);
        ModifyTerrain(t, 3, 5, 0.5f);
        EXPECT_NEAR(TerrainHeight(t, 3, 5), 0.5f, 1 / 255.0f);
        // Grid coordinates wrap when read; the far edge is the near edge.
        EXPECT_EQ(TerrainHeight(t, 3 + 16, 5 - 32), TerrainHeight(t, 3, 5));
        ModifyTerrain(t, 16, 16, 0.25f, 1);
        EXPECT_NEAR(TerrainHeight(t, 0, 0), 0.25f, 1 / 255.0f);
        // Coordinates outside 0..size are ignored; heights are clamped to
        // 0..1; a NaN height changes nothing.
        const struct {
            int x, z;
            float h, expect;
        } cases[] = {{-1, 2, 0.9f, 0}, {17, 2, 0.9f, 0}, {2, 17, 0.9f, 0}, {4, 4, 1.7f, 1},
                     {5, 5, -0.3f, 0},  {6, 6, NAN, 0}, {7, 7, 1.0f, 1}};
        for (const auto& c : cases) {
            ModifyTerrain(t, c.x, c.z, c.h);
            EXPECT_EQ(TerrainHeight(t, c.x, c.z), c.expect) << c.x << "," << c.z;
        }
        EXPECT_EQ(TerrainHeight(t, 15, 2), 0.0f);  // what x = -1 would have wrapped to
        // A copy shares the heights until either changes them.
        const int32_t copy = CopyEntity(t);
        EXPECT_EQ(TerrainHeight(copy, 7, 7), 1.0f);
        ModifyTerrain(copy, 7, 7, 0);
        EXPECT_EQ(TerrainHeight(copy, 7, 7), 0.0f);
        EXPECT_EQ(TerrainHeight(t, 7, 7), 1.0f);
    });
}

TEST(Terrain, LoadsAPictureByBrightness) {
    const std::string path = tempPath("heights.bmp"), oblong = tempPath("oblong.bmp"),
                      odd = tempPath("odd.bmp");
    RecordingSink sink = runGraphics([&] {
        Graphics3D(64, 64, 0, 2);
        const int32_t image = CreateImage(256, 256);
        const int32_t buffer = ImageBuffer(image);
        const auto grey = [](int c, int r) { return (c * 7 + r * 3) & 255; };
        for (int r = 0; r < 256; ++r)
            for (int c = 0; c < 256; ++c) {
                const int g = grey(c, r);
                WritePixel(c, r, int32_t(0xFF000000u | uint32_t(g) << 16 | uint32_t(g) << 8 | uint32_t(g)), buffer);
            }
        // A coloured pixel counts by its brightest channel.
        WritePixel(9, 40, int32_t(0xFF204010u), buffer);
        ASSERT_EQ(SaveImage(image, Str(path).release()), 1);
        const int32_t small = CreateImage(8, 4);
        ASSERT_EQ(SaveImage(small, Str(oblong).release()), 1);
        const int32_t twelve = CreateImage(12, 12);
        ASSERT_EQ(SaveImage(twelve, Str(odd).release()), 1);

        const int32_t t = LoadTerrain(Str(path).release());
        ASSERT_NE(t, 0);
        EXPECT_EQ(TerrainSize(t), 256);
        EXPECT_EQ(TerrainHeight(t, 0, 255), float(grey(0, 0)) / 255.0f);  // top-left pixel
        for (int z : {0, 17, 128, 255})
            for (int x : {1, 80, 254})
                EXPECT_EQ(TerrainHeight(t, x, z), float(grey(x, 255 - z)) / 255.0f) << x << "," << z;
        EXPECT_EQ(TerrainHeight(t, 9, 255 - 40), float(0x40) / 255.0f);
    });
    for (const std::string& m : sink.messages) EXPECT_NE(m[0], '!') << m;
    const struct {
        std::string file;
        const char* error;
    } bad[] = {{tempPath("missing.png"), "Unable to load heightmap image"},
               {oblong, "Terrain must be square"},
               {odd, "Illegal terrain size"}};
    for (const auto& b : bad) {
        sink = runGraphics([&] {
            Graphics3D(64, 64, 0, 2);
            LoadTerrain(Str(b.file).release());
        });
        expectError(sink, b.error);
    }
}

// TerrainY lies on the plane of the finest triangle under the point, through
// the entity's transform; TerrainX and TerrainZ give the point's own x, z.
TEST(Terrain, SurfaceQueriesFollowTheTriangles) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t t = CreateTerrain(8);
        fillRolling(t);
        PositionEntity(t, -3, 2, 5);
        ScaleEntity(t, 2, 10, 3);
        // Grid points give the stored heights.
        for (int x : {0, 3, 7})
            for (int z : {0, 4, 6})
                EXPECT_NEAR(TerrainY(t, -3 + 2.0f * float(x), 99, 5 + 3.0f * float(z)), 2 + 10 * TerrainHeight(t, x, z),
                            1e-4f);
        // Inside a cell the height is linear along either edge direction
        // within each half of the cell; each cell is cut along one diagonal.
        const auto local = [&](float x, float z) { return (TerrainY(t, -3 + 2 * x, 0, 5 + 3 * z) - 2) / 10; };
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j) {
                const float h00 = TerrainHeight(t, i, j), h10 = TerrainHeight(t, i + 1, j),
                            h01 = TerrainHeight(t, i, j + 1), h11 = TerrainHeight(t, i + 1, j + 1);
                const bool mainDiagonal = (i + j) % 2 == 0;
                const float onDiagonal = mainDiagonal ? (h00 + h11) / 2 : (h10 + h01) / 2;
                EXPECT_NEAR(local(i + 0.5f, j + 0.5f), onDiagonal, 1e-4f) << i << "," << j;
                // A point in the lower-x, lower-z corner lies on the triangle
                // holding (i, j).
                const float expect = mainDiagonal ? h00 + 0.25f * (h01 - h00) + 0.1f * (h11 - h01)
                                                  : h00 + 0.1f * (h10 - h00) + 0.25f * (h01 - h00);
                EXPECT_NEAR(local(i + 0.1f, j + 0.25f), expect, 1e-4f) << i << "," << j;
            }
        EXPECT_FLOAT_EQ(TerrainX(t, 4.5f, 50, 11), 4.5f);
        EXPECT_FLOAT_EQ(TerrainZ(t, 4.5f, 50, 11), 11);
        // Outside the square the heights repeat.
        EXPECT_NEAR(TerrainY(t, -3 + 2 * (8 + 1.5f), 0, 5 + 3 * 2.5f), TerrainY(t, -3 + 2 * 1.5f, 0, 5 + 3 * 2.5f),
                    1e-4f);
        // Points that are not finite give NaN, not a crash.
        EXPECT_TRUE(std::isnan(TerrainY(t, NAN, 0, 1)));
        EXPECT_TRUE(std::isnan(TerrainY(t, 1, 0, INFINITY)));
        EXPECT_TRUE(std::isfinite(TerrainY(t, 1e30f, 0, -1e30f)));
    });
}

namespace {

uint32_t pixel(int x, int y) { return uint32_t(ReadPixel(x, y, BackBuffer())) & 0xFFFFFF; }
bool green(int x, int y) { return (pixel(x, y) & 0x00FF00) > 0x008000 && (pixel(x, y) & 0xFF0000) < 0x400000; }

}  // namespace

TEST(Terrain, DrawnWithItsBrushToTheHorizon) {
    RecordingSink sink = runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t cam = CreateCamera();
        CameraRange(cam, 0.5f, 5000);
        const int32_t t = CreateTerrain(64);
        ScaleEntity(t, 40, 1, 40);
        PositionEntity(t, -1280, 0, -1280);
        EntityColor(t, 0, 255, 0);
        EntityFX(t, 1);
        // From above, looking straight down: the whole view is terrain.
        PositionEntity(cam, 0, 50, 0);
        RotateEntity(cam, 90, 0, 0);
        RenderWorld();
        for (int p : {1, 32, 62}) EXPECT_TRUE(green(p, p)) << p;
        EXPECT_GT(TrisRendered(), 0);
        EXPECT_LE(TrisRendered(), 2000);
        // Level with the horizon, a little above the ground: the lower half
        // is terrain, the upper half the clear colour.
        PositionEntity(cam, 0, 2, 0);
        RotateEntity(cam, 0, 30, 0);
        RenderWorld();
        for (int x : {1, 32, 62}) {
            EXPECT_TRUE(green(x, 63)) << x;
            EXPECT_TRUE(green(x, 34)) << x;
            EXPECT_EQ(pixel(x, 29), 0u) << x;
            EXPECT_EQ(pixel(x, 0), 0u) << x;
        }
        // Shading colours the vertices by their slope: a face toward the
        // light is brighter than one facing away.
        EntityColor(t, 255, 255, 255);
        TerrainShading(t, 1);
        ScaleEntity(t, 40, 1000, 40);
        for (int z = 0; z <= 64; ++z)
            for (int x = 0; x <= 64; ++x) ModifyTerrain(t, x, z, x < 32 ? x / 32.0f : (64 - x) / 32.0f);
        PositionEntity(cam, 0, 3000, 0);
        RotateEntity(cam, 90, 0, 0);
        RenderWorld();
        // The camera looks at world x 0, which is terrain x 32, the ridge.
        const uint32_t left = pixel(24, 32) & 0xFF, right = pixel(40, 32) & 0xFF;
        EXPECT_GT(left, right + 40) << "the light comes from -x";
        EXPECT_GT(right, 0u);
    });
    for (const std::string& m : sink.messages) EXPECT_NE(m[0], '!') << m;
}
