// tests/engine3d/kinds/sprite_test.cpp: sprites drawn and read back: quad
// size, handle, scale, view modes, tweened rotation and the errors.
#include <gtest/gtest.h>

#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics/images.h"
#include "graphics_support.h"
#include "language/str.h"

namespace {

// Masks out all but the red channel, so a pixel counts as lit only when its red is above 0x80;
// alpha, green and blue have no effect.
bool lit(int x, int y) { return (uint32_t(ReadPixel(x, y, BackBuffer())) & 0xFF0000) > 0x800000; }

// The quad is 2 x 2 units. At distance 4, with 32 pixels per unit at distance 1, a unit covers 8
// pixels, so the square spans pixels 24 to 40 both ways. Effect 1 draws it in its full colour, as
// these scenes have no light.
int32_t redSprite() {
    const int32_t s = CreateSprite();
    EntityColor(s, 255, 0, 0);
    EntityFX(s, 1);
    PositionEntity(s, 0, 0, 4);
    return s;
}

// Pixels that must be inside and outside the drawn quad.
void expectShape(std::initializer_list<std::pair<int, int>> in, std::initializer_list<std::pair<int, int>> out) {
    for (auto [x, y] : in) EXPECT_TRUE(lit(x, y)) << "inside " << x << "," << y;
    for (auto [x, y] : out) EXPECT_FALSE(lit(x, y)) << "outside " << x << "," << y;
}

}  // namespace

TEST(Sprite, SizeHandleAndScale) {
    run3D([] {
        CreateCamera();
        const int32_t s = redSprite();
        RenderWorld();
        expectShape({{25, 25}, {38, 38}, {32, 32}}, {{22, 32}, {42, 32}, {32, 22}, {32, 42}});
        // The quad now runs right and down from the screen centre, covering about 32 to 48 on both
        // axes.
        HandleSprite(s, -1, 1);  // top-left corner at the entity
        RenderWorld();
        expectShape({{33, 33}, {46, 46}}, {{30, 33}, {33, 30}, {50, 40}, {40, 50}});
        HandleSprite(s, 0, 0);
        ScaleSprite(s, 2, 1);  // 4 x 2 units
        RenderWorld();
        expectShape({{17, 32}, {46, 32}, {32, 25}}, {{14, 32}, {50, 32}, {32, 22}});
        ScaleSprite(s, -2, -1);  // mirrored both ways: the same area
        RenderWorld();
        expectShape({{17, 32}, {46, 32}}, {{14, 32}, {32, 22}});
    });
}

TEST(Sprite, ViewModesFollowTheCamera) {
    run3D([] {
        const int32_t cam = CreateCamera();
        const int32_t s = redSprite();
        PositionEntity(s, 4, 0, 0);
        RotateEntity(cam, 0, -90, 0);  // looking along +X
        // Confirms the camera's forward axis is world +X before the modes are compared, since the
        // sprite at x = 4 must lie straight ahead.
        TFormVector(0, 0, 1, cam, 0);
        ASSERT_NEAR(TFormedX(), 1, 1e-5f);
        struct {
            int mode;
            bool seen;
        } cases[] = {{1, true}, {2, false}, {3, true}, {4, true}};
        // Mode 2 keeps the sprite's own unturned rotation, so this camera sees it edge-on and no
        // pixel is lit.
        for (const auto& c : cases) {
            SpriteViewMode(s, c.mode);
            RenderWorld();
            EXPECT_EQ(lit(32, 32), c.seen) << "mode " << c.mode;
            if (c.seen) expectShape({{25, 25}, {38, 38}}, {{22, 32}, {42, 32}});
        }
        // Mode 4 keeps upright when the camera looks down; mode 1 tilts.
        RotateEntity(cam, 30, -90, 0);
        // 0.5235988 is 30 degrees in radians: the sprite drops about 2.31 units to stay on the
        // tilted view axis. Its distance grows to about 4.62, so half its size is about 6.9
        // pixels.
        PositionEntity(s, 4, -4 * std::tan(0.5235988f), 0);
        SpriteViewMode(s, 1);
        RenderWorld();
        expectShape({{25, 25}, {38, 38}}, {{22, 32}, {42, 32}});
        SpriteViewMode(s, 4);
        RenderWorld();
        EXPECT_TRUE(lit(32, 32));
        // The upright quad's lower edge lands near row 37.4, while the tilted one reaches about
        // 38.9.
        EXPECT_FALSE(lit(32, 38)) << "an upright quad is foreshortened on screen";
    });
}

TEST(Sprite, TweenedRotationAndErrors) {
    run3D([] {
        CreateCamera();
        const int32_t s = redSprite();
        // Stores the unrotated pose as the start of the tween, so it must come before
        // RotateSprite.
        CaptureWorld();
        RotateSprite(s, 90);
        RenderWorld(0.5f);  // drawn at 45 degrees: a diamond
        // The diamond's corners reach about 11.3 pixels from the centre, past the square's 8,
        // while the square's own corners fall outside it.
        expectShape({{32, 22}, {32, 42}, {22, 32}}, {{25, 25}, {39, 39}});
        RenderWorld();
        expectShape({{25, 25}, {39, 39}}, {{32, 22}});
    });
    struct {
        void (*body)();
        const char* error;
    } errors[] = {
        {[] { RotateSprite(CreatePivot(), 1); }, "Entity is not a model"},
        {[] { ScaleSprite(CreateCube(), 1, 1); }, "Entity is not a sprite"},
    };
    for (const auto& e : errors) {
        RecordingSink sink = runGraphics([&] {
            Graphics3D(64, 64, 0, 2);
            e.body();
        });
        // Stops here when nothing was recorded, because back() needs a non-empty list.
        ASSERT_FALSE(sink.messages.empty());
        EXPECT_NE(sink.messages.back().find(e.error), std::string::npos) << sink.messages.back();
    }
}

TEST(Sprite, LoadedFromAPictureOrNothingWhenItIsMissing) {
    run3D([] {
        const std::string path = ::testing::TempDir() + "sprite_picture.bmp";
        ASSERT_NE(SaveImage(CreateImage(8, 8), Str(path)), 0);
        const int32_t s = LoadSprite(Str(path));
        EXPECT_NE(s, 0);
        EXPECT_EQ(Str(EntityClass(s)).str(), "Sprite");
        EXPECT_EQ(LoadSprite(Str(::testing::TempDir() + "no_such_picture.png")), 0);
    });
}
