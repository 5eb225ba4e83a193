// tests/engine3d/texture/texture_test.cpp: textures through their commands:
// the image cache, filters, animation strips, cube maps, created textures,
// the texture matrix as drawn by the device, reference counting and the
// commands' errors.
#include <gtest/gtest.h>

#include <functional>

#include "engine3d/texture/textures.h"
#include "graphics/graphics.h"
#include "graphics/graphics_state.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "graphics/gxrenderdevice.h"
#include "graphics_support.h"
#include "language/str.h"

namespace {

// Every call makes a handle of its own, even for a picture already loaded. The result is not
// checked here, so a picture that cannot be read comes back as 0 for the caller to test.
int32_t load(const char* name, int32_t flags = 1) { return LoadTexture(Str(picture(name)).release(), flags); }

// Looks a buffer handle up in the current display. The tests pass handles of freed buffers on
// purpose: a null result is how they see that the canvas is gone.
gxCanvas* canvas(int32_t buffer) { return currentDisplay()->findCanvas(buffer); }

// The mask drops the top byte, so alpha plays no part in the comparisons: 0xFF0000FF reads as
// 0x0000FF.
uint32_t texel(int32_t texture, int x, int y, int frame = 0) {
    return uint32_t(ReadPixel(x, y, TextureBuffer(texture, frame))) & 0xFFFFFF;
}

}  // namespace

TEST(Textures, EqualLoadsShareOneCanvasUntilTheLastIsFreed) {
    run3D([] {
        // Counts are compared with this starting value, so the test does not depend on how many
        // textures exist already.
        const int before = ActiveTextures();
        const int32_t a = load("rgb.png"), b = load("RGB.PNG");
        ASSERT_NE(a, 0);
        ASSERT_NE(b, 0);
        // Sharing happens below the handles: two handles, one canvas, and one more active texture
        // rather than two. The second name differs only in case.
        EXPECT_NE(a, b);
        EXPECT_EQ(TextureBuffer(a), TextureBuffer(b));
        EXPECT_EQ(ActiveTextures(), before + 1);
        EXPECT_EQ(Str(TextureName(a)).str(), Str(TextureName(b)).str());
        EXPECT_NE(Str(TextureName(a)).str().find("rgb.png"), std::string::npos);
        // Other flags mean another image.
        const int32_t c = load("rgb.png", 2);
        EXPECT_NE(TextureBuffer(c), TextureBuffer(a));
        // The buffer handle has to be fetched while a is still valid; after the free only the
        // canvas lookup can tell whether the image survived.
        const int32_t buffer = TextureBuffer(a);
        FreeTexture(a);
        EXPECT_NE(canvas(buffer), nullptr);
        FreeTexture(b);
        EXPECT_EQ(canvas(buffer), nullptr);
        EXPECT_EQ(ActiveTextures(), before + 1);  // c remains
        // Pictures that cannot be read give 0 without an error.
        EXPECT_EQ(load("missing.png"), 0);
        EXPECT_EQ(load("corrupt.png"), 0);
        EXPECT_EQ(ActiveTextures(), before + 1);
    });
}

TEST(Textures, FiltersAddFlagsByName) {
    run3D([] {
        // The default filter makes every texture mipmapped with colour.
        const int32_t mipped = load("rgb.png", 1);
        // The load asked for colour alone, flag 1; the mipmap flag can only have come from the
        // filter.
        EXPECT_EQ(canvas(TextureBuffer(mipped))->flags() & 0xFF, kCanvasTexColor | kCanvasTexMipmap);
        ClearTextureFilters();
        const int32_t plain = load("rgb.png", 1);
        EXPECT_EQ(canvas(TextureBuffer(plain))->flags() & 0xFF, kCanvasTexColor);
        // Both loads passed the same name and flags, and the mipmapped one is still alive.
        // Different canvases show that the cache compares the flags after the filters have added
        // theirs.
        EXPECT_NE(TextureBuffer(plain), TextureBuffer(mipped));
        // A filter applies to names containing its text, in any case.
        TextureFilter(Str("_ALPHA").release(), kCanvasTexAlpha);
        EXPECT_TRUE(canvas(TextureBuffer(load("leaf_alpha.png")))->flags() & kCanvasTexAlpha);
        EXPECT_FALSE(canvas(TextureBuffer(load("halves.png")))->flags() & kCanvasTexAlpha);
        // A new 3D mode starts with the default filter again.
        Graphics3D(64, 64, 0, 2);
        EXPECT_TRUE(canvas(TextureBuffer(load("rgb.png", 1)))->flags() & kCanvasTexMipmap);
    });
}

TEST(Textures, AnimationStripsTakeTheCellsAskedFor) {
    run3D([] {
        // The last two arguments are the first cell, counted from 0, and the number of cells. 2
        // and 2 take cells 2 and 3, which become frames 0 and 1.
        const int32_t t = LoadAnimTexture(Str(picture("cells.png")).release(), 1, 64, 64, 2, 2);
        ASSERT_NE(t, 0);
        EXPECT_EQ(texel(t, 10, 10, 0), 0x0000FFu);  // third cell
        EXPECT_EQ(texel(t, 10, 10, 1), 0xFFFF00u);  // fourth cell
        EXPECT_EQ(TextureBuffer(t, 2), 0);
        EXPECT_EQ(TextureBuffer(t, -1), 0);
        // Three cells from cell 2 on would need a fifth cell, number 4; the whole load gives 0
        // instead of a shorter strip.
        EXPECT_EQ(LoadAnimTexture(Str(picture("cells.png")).release(), 1, 64, 64, 2, 3), 0);
    });
}

TEST(Textures, CubeMapsSplitSixFaces) {
    run3D([] {
        // Indexed by the number given to SetCubeFace. Face 1 is the +Z face, green, and face 3 is
        // the yellow one that CubeModesPickTheFaceLookedUp expects for -Z.
        const uint32_t faces[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
        const int32_t t = load("cube600.png", 1 | 128);
        ASSERT_NE(t, 0);
        // 100 x 32 faces on square power-of-two faces; +Z selected after
        // loading.
        EXPECT_EQ(TextureWidth(t), 128);
        EXPECT_EQ(TextureHeight(t), 128);
        gxCanvas* c = canvas(TextureBuffer(t));
        ASSERT_TRUE(c->isCube());
        EXPECT_EQ(c->cubeFace(), 1);
        for (int face = 0; face < 6; ++face) {
            SetCubeFace(t, face);
            EXPECT_EQ(texel(t, 5, 5), faces[face]) << face;
            // Column 120 lies beyond the 100 columns of a source face, so this texel has the right
            // colour only if the face was stretched to 128 and not copied into a corner.
            EXPECT_EQ(texel(t, 120, 30), faces[face]) << face;
        }
        SetCubeMode(t, 3);
        EXPECT_EQ(c->cubeMode(), 3);
        EXPECT_EQ(load("cube601.png", 1 | 128), 0);
    });
}

TEST(Textures, CreatedTexturesHavePowerOfTwoFramesAndNoName) {
    run3D([] {
        const int before = ActiveTextures();
        // Each side is rounded up on its own, 100 to 128 and 50 to 64, unlike the square cube
        // faces. The three frames are numbered 0 to 2.
        const int32_t t = CreateTexture(100, 50, 0, 3);
        EXPECT_EQ(TextureWidth(t), 128);
        EXPECT_EQ(TextureHeight(t), 64);
        EXPECT_NE(TextureBuffer(t, 2), 0);
        EXPECT_EQ(TextureBuffer(t, 3), 0);
        EXPECT_EQ(Str(TextureName(t)).str(), "");
        EXPECT_EQ(ActiveTextures(), before + 1);
        const int32_t frame = TextureBuffer(t, 1);
        FreeTexture(t);
        EXPECT_EQ(canvas(frame), nullptr);
        EXPECT_EQ(ActiveTextures(), before);
    });
}

TEST(Textures, MatrixFollowsScaleRotationAndOffset) {
    run3D([] {
        const int32_t t = load("halves.png");
        Texture& tex = textureOf(t);
        // Without a scale, rotation or offset there is no matrix at all, so code using it must
        // accept null.
        EXPECT_EQ(tex.matrix(), nullptr);
        EXPECT_EQ(tex.blend(), 2);
        EXPECT_EQ(tex.coords(), 0);
        ScaleTexture(t, 2, 4);
        RotateTexture(t, 90);
        PositionTexture(t, 0.25f, 0.5f);
        // Fetched after the three commands, since it was null before them. Scales enter as
        // reciprocals, 2 as 0.5 and 4 as 0.25, and entries 6 and 7 hold the negated offset.
        const float* m = tex.matrix();
        ASSERT_NE(m, nullptr);
        // rotation -90 degrees: cos 0, sin -1; scale (0.5, 0.25); offset negated.
        const float want[12] = {0, 0.25f, 0, -0.5f, 0, 0, -0.25f, -0.5f, 0, 0, 0, 0};
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(m[i], want[i], 1e-6f) << i;
    });
}

TEST(Textures, ScaleTwoDrawsTheTextureTwiceAsLarge) {
    run3D([] {
        // Keeps the default filter from adding mipmaps, so the pixel read back comes from the
        // full-size picture.
        ClearTextureFilters();
        const int32_t t = load("halves.png");
        gxRenderDevice& d = *gxCurrentRenderDevice();
        gxMeshBuffer* mb = d.createMeshBuffer(4, 2);
        gxVertex* v = mb->lock(true);
        const float xy[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}}, uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        // Position, normal towards the viewer, white, then two pairs of texture coordinates. Depth
        // 5 lies between the near and far distances of 1 and 100 set below.
        for (int i = 0; i < 4; ++i) v[i] = {xy[i][0], xy[i][1], 5, 0, 0, -1, ~0u, uv[i][0], uv[i][1], 0, 0};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        std::copy(idx, idx + 6, mb->indices());
        mb->unlock();
        // Reads the matrix anew on each call; that is how the second draw picks up the
        // ScaleTexture made in between.
        auto draw = [&] {
            Texture& tex = textureOf(t);
            gxBrushState b;
            b.fx = kFxFullBright;
            b.layers[0] = {tex.frame(0), tex.matrix(), tex.blend(), tex.coords()};
            d.beginScene({});
            d.setViewport(0, 0, 64, 64);
            // A view two units wide and high makes the quad, from -1 to 1, fill the 64 x 64
            // viewport.
            d.setOrtho(1, 100, 2, 2);
            d.clear(0, 0, 0, 1, 1, true, true);
            d.setBrush(b);
            d.draw(mb, 0, 4, 0, 2);
            d.endScene();
            return uint32_t(ReadPixel(48, 32, BackBuffer())) & 0xFFFFFF;
        };
        // Pixel 48 of 64 has u of about 0.76, in the green right half. With scale 2 the lookup is
        // halved to about 0.38, in the red left half.
        EXPECT_EQ(draw(), 0x00FF00u);
        ScaleTexture(t, 2, 2);
        EXPECT_EQ(draw(), 0xFF0000u);
    });
}

TEST(Textures, FreedHandleLeavesASharedTextureAlive) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t t = load("rgb.png");
        Texture& tex = textureOf(t);
        // This second reference keeps the record alive, and the reference tex valid, after
        // FreeTexture has taken the handle away.
        tex.share();  // as a brush layer does
        const int32_t buffer = TextureBuffer(t);
        FreeTexture(t);
        EXPECT_EQ(errorOf([&] { TextureWidth(t); }), "Texture does not exist");
        EXPECT_EQ(tex.frame(0), canvas(buffer));
        EXPECT_NE(canvas(buffer), nullptr);
        // A second handle to the same record, as GetBrushTexture makes.
        const int32_t again = textureNewHandle(tex);
        EXPECT_EQ(TextureBuffer(again), buffer);
        // Gives back the reference from share(), leaving the new handle as the last holder.
        // Freeing that handle then removes the canvas, and tex must not be used afterwards.
        tex.release();
        FreeTexture(again);
        EXPECT_EQ(canvas(buffer), nullptr);
        FreeTexture(0);
        FreeTexture(again);  // no longer in the set: left alone
    });
}

TEST(Textures, ErrorsAndTeardown) {
    RecordingSink sink = runGraphics([] {
        // These four checks have to come before Graphics3D, as they need the state without a 3D
        // mode.
        EXPECT_EQ(errorOf([] { load("rgb.png"); }), "3D Graphics mode not set");
        EXPECT_EQ(errorOf([] { CreateTexture(8, 8); }), "3D Graphics mode not set");
        EXPECT_EQ(errorOf([] { TextureFilter(Str("x").release(), 2); }), "3D Graphics mode not set");
        EXPECT_EQ(errorOf([] { ClearTextureFilters(); }), "3D Graphics mode not set");
        Graphics3D(64, 64, 0, 2);
        EXPECT_EQ(errorOf([] { CreateTexture(8, 8, 0, 0); }), "Illegal number of texture frames");
        const int32_t t = CreateTexture(8, 8);
        EXPECT_EQ(errorOf([] { TextureBlend(123456, 1); }), "Texture does not exist");
        // A buffer handle is a live handle of another kind, and is refused just like a number that
        // was never given out.
        EXPECT_EQ(errorOf([&] { TextureBlend(TextureBuffer(t), 1); }), "Texture does not exist");
        // Leaving the 3D mode frees every texture.
        Graphics(64, 64, 0, 2);
        EXPECT_EQ(errorOf([&] { TextureWidth(t); }), "Texture does not exist");
    });
    // Handles are checked with debug mode off as well.
    runGraphicsQuiet([] {
        Graphics3D(64, 64, 0, 2);
        EXPECT_EQ(errorOf([] { TextureWidth(99999); }), "Texture does not exist");
    });
}

TEST(Textures, CubeModesPickTheFaceLookedUp) {
    run3D([] {
        ClearTextureFilters();
        const int32_t t = load("cube600.png", 1 | 128);
        gxRenderDevice& d = *gxCurrentRenderDevice();
        gxMeshBuffer* mb = d.createMeshBuffer(4, 2);
        gxVertex* v = mb->lock(true);
        // The quad is small, at most 0.2 off the axis at distance 5, so the directions looked up
        // near its centre stay close to the Z axis and fall well inside one face.
        const float xy[4][2] = {{-0.2f, 0.2f}, {0.2f, 0.2f}, {0.2f, -0.2f}, {-0.2f, -0.2f}};
        // All texture coordinates are 0: the face must come from the direction the cube mode works
        // out.
        for (int i = 0; i < 4; ++i) v[i] = {xy[i][0], xy[i][1], 5, 0, 0, -1, ~0u, 0, 0, 0, 0};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        std::copy(idx, idx + 6, mb->indices());
        mb->unlock();
        // The quad faces the camera (normal -Z) straight ahead (position +Z):
        // the reflected view ray and the normal look up -Z, the position +Z.
        struct {
            int mode;
            uint32_t colour;
        } cases[] = {{1, 0xFFFF00}, {2, 0xFFFF00}, {3, 0x00FF00}};
        for (auto c : cases) {
            // The mode is kept by the texture's canvas and not by the brush layer, so it is set
            // before the layer is filled and drawn.
            SetCubeMode(t, c.mode);
            gxBrushState b;
            b.fx = kFxFullBright;
            b.layers[0] = {textureOf(t).frame(0), nullptr, 2, 0};
            d.beginScene({});
            d.setViewport(0, 0, 64, 64);
            d.setPerspective(1, 100, 1, 1);
            d.clear(0, 0, 0, 1, 1, true, true);
            d.setBrush(b);
            d.draw(mb, 0, 4, 0, 2);
            d.endScene();
            EXPECT_EQ(uint32_t(ReadPixel(32, 32, BackBuffer())) & 0xFFFFFF, c.colour) << "mode " << c.mode;
        }
    });
}
