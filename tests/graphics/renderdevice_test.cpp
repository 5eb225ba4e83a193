// tests/graphics/renderdevice_test.cpp: the 3D device driven directly with
// hand-filled mesh buffers on a 64 x 64 window, checked by reading the
// rendered pixels back: lighting, fog, alpha test, blends and layer blends,
// culling, depth modes, extra passes, shadowed states, and 2D drawing before
// and after a 3D frame on the same back buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include "engine3d/render/device_commands.h"
#include "graphics/graphics.h"
#include "graphics/graphics_state.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "graphics/gxrenderdevice.h"
#include "graphics_support.h"
#include "host/gxhost.h"
#include "language/str.h"

namespace {

// Draws small meshes through the current 3D device and compares single pixels of the result with
// colours worked out by hand. A test body runs inside run3D or runGraphics, builds a quad(), fills
// a gxBrushState and draws both inside frame(); once frame() has ended the scene, pixel() samples
// the back buffer and near() judges the colour. frame() sets viewport, projection, view, depth
// mode and world matrix afresh. Fog, ambient light, flipped culling, multitexturing and wireframe
// are left alone, so they carry over from one frame to the next until a test changes them back.
constexpr int kSize = kRun3DSize;  // the side of run3D's view

gxRenderDevice& device() { return *gxCurrentRenderDevice(); }
gxDisplay& display() { return *currentDisplay(); }

// A square facing the camera, centred on the view axis at depth z, half the
// view wide under the test projection; clockwise as seen (front facing)
// unless `reversed`.
gxMeshBuffer* quad(float z, uint32_t argb = 0xFFFFFFFF, bool reversed = false, float half = 0.5f) {
    gxMeshBuffer* mb = device().createMeshBuffer(4, 2);
    gxVertex* v = mb->lock(true);
    // Corners run top left, top right, bottom right, bottom left with y upwards, while v grows
    // downwards. The default half of 0.5 under a view 2 units wide on 64 pixels covers pixels 16
    // to 47 both ways, so (32, 32) is inside and (4, 4) is outside.
    const float xy[4][2] = {{-half, half}, {half, half}, {half, -half}, {-half, -half}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The normal (0, 0, -1) points back at the camera even when the winding is reversed, and both
    // texture coordinate sets get the same values.
    for (int i = 0; i < 4; ++i)
        v[i] = {xy[i][0], xy[i][1], z, 0, 0, -1, argb, uv[i][0], uv[i][1], uv[i][0], uv[i][1]};
    // Both orders split the square along the diagonal from corner 0 to corner 2; swapping the last
    // two indices of a triangle is what turns its winding round.
    const uint16_t cw[6] = {0, 1, 2, 0, 2, 3}, ccw[6] = {0, 2, 1, 0, 3, 2};
    std::copy(reversed ? ccw : cw, (reversed ? ccw : cw) + 6, mb->indices());
    mb->unlock();
    return mb;
}

// One frame over the whole buffer with an orthographic view 2 units wide.
void frame(const std::function<void()>& body, std::vector<gxLight*> lights = {}, bool clearColor = true,
           float bg = 0) {
    gxRenderDevice& d = device();
    d.beginScene(lights);
    d.setViewport(0, 0, kSize, kSize);
    // Near and far planes are 1 and 100, so the depths 5 and 10 used by the tests lie inside the
    // view.
    d.setOrtho(1, 100, 2, 2);
    d.setViewMatrix(nullptr);
    // Depth is cleared whatever clearColor says; with clearColor false the picture already in the
    // back buffer stays under the new frame.
    d.clear(bg, bg, bg, 1, 1, clearColor, true);
    // Mode 0 tests and writes depth. It is set here because a body may leave another mode behind.
    d.setDepthMode(0);
    d.setWorldMatrix(nullptr);
    body();
    d.endScene();
}

// The arguments are first vertex, vertex count, first triangle and triangle count: the whole of a
// quad() buffer.
void drawQuad(gxMeshBuffer* mb) { device().draw(mb, 0, 4, 0, 2); }

// The mask drops the top byte, so comparisons see red, green and blue only.
uint32_t pixel(int x, int y) { return uint32_t(ReadPixel(x, y, BackBuffer())) & 0xFFFFFF; }

::testing::AssertionResult near(uint32_t got, int r, int g, int b, int tolerance = 3) {
    // Each channel is compared on its own, so a difference in one cannot be hidden by another; the
    // default tolerance of 3 steps leaves room for rounding in the renderer.
    const int gr = (got >> 16) & 255, gg = (got >> 8) & 255, gb = got & 255;
    if (std::abs(gr - r) <= tolerance && std::abs(gg - g) <= tolerance && std::abs(gb - b) <= tolerance)
        return ::testing::AssertionSuccess();
    char text[96];
    std::snprintf(text, sizeof text, "got (%d, %d, %d), want (%d, %d, %d)", gr, gg, gb, r, g, b);
    return ::testing::AssertionFailure() << text;
}

// A texture canvas filled with one colour (alpha kept when `alpha`).
gxCanvas* texture(uint32_t argb, bool alpha = false, int32_t extra = 0) {
    gxCanvas* c = display().createCanvas(
        4, 4, kCanvasTexture | kCanvasTexColor | (alpha ? kCanvasTexAlpha : 0) | extra);
    c->lock();
    // With one colour in all 16 texels, neither filtering nor the texture coordinates can change
    // the sampled value.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) c->writePixelFast(x, y, argb);
    c->unlock();
    return c;
}

// An unlit brush, so its colour reaches the screen unchanged by lights or ambient. fx is assigned
// here, so callers that need more effects must OR their bits in afterwards.
gxBrushState fullBright(float r, float g, float b) {
    gxBrushState s;
    s.red = r, s.green = g, s.blue = b;
    s.fx = kFxFullBright;
    return s;
}

}  // namespace

TEST(RenderDevice, LightsGiveTheFixedFunctionColours) {
    run3D([] {
        gxRenderDevice& d = device();
        gxMeshBuffer* mb = quad(5);
        gxBrushState brush;
        brush.red = 1, brush.green = 0.5f, brush.blue = 0.25f;
        // Directional light straight at the quad at half strength, ambient 0.2:
        // colour x (0.2 + 0.5).
        gxLight* sun = d.createLight(1);
        sun->setColor(0.5f, 0.5f, 0.5f);
        d.setAmbient(0.2f, 0.2f, 0.2f);
        frame([&] { d.setBrush(brush), drawQuad(mb); }, {sun});
        EXPECT_TRUE(near(pixel(32, 32), 178, 89, 45));
        // This pixel lies outside the quad and must keep the clear colour.
        EXPECT_TRUE(near(pixel(4, 4), 0, 0, 0));

        // A point light at the eye with range 2.5, five units from the quad:
        // attenuation 1 / (5 / 2.5), no ambient.
        gxLight* bulb = d.createLight(2);
        bulb->setRange(2.5f);
        // Ambient stays at zero for the rest of this test, so the results below come from the
        // lights, the second ambient or full-bright alone.
        d.setAmbient(0, 0, 0);
        frame([&] { d.setBrush(brush), drawQuad(mb); }, {bulb});
        EXPECT_TRUE(near(pixel(32, 32), 127, 63, 32, 5));

        // A texture modulates the lit colour (the sun alone now); full-bright
        // ignores the lights.
        gxBrushState textured = brush;
        // Layer blend 2 multiplies: with the sun at 0.5 and a texel of 128 / 255, red 1 becomes
        // about 0.25, which is 64. Full-bright drops the factor of 0.5 and gives 128.
        textured.layers[0] = {texture(0xFF808080), nullptr, 2, 0};
        frame([&] { d.setBrush(textured), drawQuad(mb); }, {sun});
        EXPECT_TRUE(near(pixel(32, 32), 64, 32, 16));
        textured.fx = kFxFullBright;
        frame([&] { d.setBrush(textured), drawQuad(mb); }, {sun});
        EXPECT_TRUE(near(pixel(32, 32), 128, 64, 32, 4));
        // The second ambient only applies with its fx bit; full-bright wins.
        d.setAmbient2(0.4f, 0.4f, 0.4f);
        // The sun is still in the scene, yet 102 is just 0.4 x 255; adding its 0.5 would give
        // about 229. The second ambient therefore takes the place of the lights instead of joining
        // them.
        brush.fx = kFxSecondAmbient;
        frame([&] { d.setBrush(brush), drawQuad(mb); }, {sun});
        EXPECT_TRUE(near(pixel(32, 32), 102, 51, 25));
        brush.fx = kFxSecondAmbient | kFxFullBright;
        frame([&] { d.setBrush(brush), drawQuad(mb); }, {sun});
        EXPECT_TRUE(near(pixel(32, 32), 255, 127, 64));
    });
}

TEST(RenderDevice, FogAndAlphaTest) {
    run3D([] {
        gxRenderDevice& d = device();
        gxMeshBuffer* mb = quad(5);
        // Linear fog from 0 to 10: half way at depth 5; fx 8 keeps it off.
        d.setFogMode(1);
        d.setFogColor(1, 0, 0);
        d.setFogRange(0, 10);
        // A black quad has no colour of its own, so any red read back is fog: (10 - 5) / 10 leaves
        // half of it, about 127.
        gxBrushState black = fullBright(0, 0, 0);
        frame([&] { d.setBrush(black), drawQuad(mb); });
        EXPECT_TRUE(near(pixel(32, 32), 127, 0, 0, 4));
        black.fx |= kFxNoFog;
        frame([&] { d.setBrush(black), drawQuad(mb); });
        EXPECT_TRUE(near(pixel(32, 32), 0, 0, 0));
        // frame() does not reset the fog, which would otherwise tint the alpha test cases below.
        d.setFogMode(0);

        // Alpha test against alpha x 128 = 128: the texel of alpha 100 is cut,
        // the one of 200 stays; with fx 0x20 the reference is 0.
        gxCanvas* t = display().createCanvas(2, 2, kCanvasTexture | kCanvasTexColor | kCanvasTexAlpha);
        t->lock();
        // The left column gets alpha 100 and the right column alpha 200; both are white, so only
        // the alpha test can tell them apart.
        for (int y = 0; y < 2; ++y) t->writePixelFast(0, y, 0x64FFFFFF), t->writePixelFast(1, y, 0xC8FFFFFF);
        t->unlock();
        // At brush alpha 0.5 the reference is 64: the texels give 50 and 100.
        struct {
            float alpha;
            int fx;
            bool leftDrawn;
        } cases[] = {{1, kFxAlphaTest, false}, {1, kFxAlphaTest | kFxAlphaRefZero, true}, {0.5f, kFxAlphaTest, false}};
        for (auto c : cases) {
            gxBrushState b = fullBright(0, 1, 0);
            b.alpha = c.alpha;
            b.fx |= c.fx;
            b.layers[0] = {t, nullptr, 2, 0};
            frame([&] { d.setBrush(b), drawQuad(mb); });
            // Across the quad, pixel 40 falls at about u = 0.77 and pixel 23 at about 0.23, close
            // to the centres of the right and left texels. A texel that passes shows full green
            // even at brush alpha 0.5, since nothing here asks for blending.
            EXPECT_TRUE(near(pixel(40, 32), 0, 255, 0)) << c.alpha << " " << c.fx;
            EXPECT_TRUE(near(pixel(23, 32), 0, c.leftDrawn ? 255 : 0, 0)) << c.alpha << " " << c.fx;
        }
    });
}

TEST(RenderDevice, BrushBlendsAndLayerBlends) {
    run3D([] {
        gxRenderDevice& d = device();
        gxMeshBuffer* mb = quad(5);
        // A grey background makes the destination's share visible; over black, blend 2 would give
        // black and blend 3 would only show the halved source.
        const float bg = 100.0f / 255.0f;
        const float c[3] = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f};
        struct {
            int blend;
            int r, g, b;
        } blends[] = {
            {0, 200, 100, 50},  // replace
            {1, 150, 100, 75},  // c x 0.5 + bg x 0.5
            {2, 78, 39, 20},    // c x bg
            {3, 200, 150, 125}, // c x 0.5 + bg
        };
        for (auto e : blends) {
            gxBrushState b = fullBright(c[0], c[1], c[2]);
            b.alpha = 0.5f;
            b.blend = e.blend;
            frame([&] { d.setBrush(b), drawQuad(mb); }, {}, true, bg);
            EXPECT_TRUE(near(pixel(32, 32), e.r, e.g, e.b)) << "blend " << e.blend;
        }

        // Layer blends over the lit colour P = (0.5, 0.5, 1) with the texel
        // T = (0.25, 0.75, 0.5) of alpha 0.25.
        gxCanvas* t = texture(0x4040BF80, true);
        const float T[3] = {0x40 / 255.0f, 0xBF / 255.0f, 0x80 / 255.0f}, Ta = 0x40 / 255.0f;
        const float P[3] = {0.5f, 0.5f, 1.0f};
        for (int layerBlend = 1; layerBlend <= 5; ++layerBlend) {
            float want[3];
            // The dot product treats 0.5 as zero and gives one value for all three channels. Red
            // and green of P are exactly 0.5 and drop out, leaving 4 x 0.002 x 0.5, about 0.004,
            // so the picture is almost black at 1 of 255.
            const float dot = 4 * ((T[0] - 0.5f) * (P[0] - 0.5f) + (T[1] - 0.5f) * (P[1] - 0.5f) +
                                   (T[2] - 0.5f) * (P[2] - 0.5f));
            for (int i = 0; i < 3; ++i) {
                // Worked for green, with T about 0.75 and P 0.5: blend 2 gives 96, blend 3 passes
                // 1 and is held at 255, and blend 5, the default label, doubles the product to
                // 191.
                switch (layerBlend) {
                case 1: want[i] = T[i] * Ta + P[i] * (1 - Ta); break;
                case 2: want[i] = T[i] * P[i]; break;
                case 3: want[i] = std::min(T[i] + P[i], 1.0f); break;
                case 4: want[i] = std::clamp(dot, 0.0f, 1.0f); break;
                default: want[i] = std::min(2 * T[i] * P[i], 1.0f); break;
                }
            }
            gxBrushState b = fullBright(P[0], P[1], P[2]);
            b.layers[0] = {t, nullptr, layerBlend, 0};
            frame([&] { d.setBrush(b), drawQuad(mb); });
            EXPECT_TRUE(near(pixel(32, 32), int(want[0] * 255 + 0.5f), int(want[1] * 255 + 0.5f),
                             int(want[2] * 255 + 0.5f), 4))
                << "layer blend " << layerBlend;
        }
    });
}

TEST(RenderDevice, CullingFollowsWindingFxAndMirrors) {
    run3D([] {
        gxRenderDevice& d = device();
        gxMeshBuffer* clockwise = quad(5, 0xFFFFFFFF, false);
        gxMeshBuffer* counter = quad(5, 0xFFFFFFFF, true);
        // A flipped culling mode and a reversed winding cancel out, so the quad is drawn when both
        // or neither are set; kFxNoCulling draws it in either case.
        struct {
            bool reversed, flipped;
            int fx;
            bool drawn;
        } cases[] = {
            {false, false, 0, true}, {true, false, 0, false},          {true, false, kFxNoCulling, true},
            {false, true, 0, false}, {true, true, 0, true},            {false, true, kFxNoCulling, true},
        };
        for (auto c : cases) {
            gxBrushState b = fullBright(1, 1, 1);
            b.fx |= c.fx;
            frame([&] {
                d.setFlippedCulling(c.flipped);
                d.setBrush(b);
                drawQuad(c.reversed ? counter : clockwise);
            });
            // A culled quad leaves the black clear colour, so all three channels are either 255 or
            // 0.
            EXPECT_TRUE(near(pixel(32, 32), c.drawn ? 255 : 0, c.drawn ? 255 : 0, c.drawn ? 255 : 0))
                << "reversed " << c.reversed << " flipped " << c.flipped << " fx " << c.fx;
        }
        // Restored by hand because frame() leaves the culling direction alone.
        d.setFlippedCulling(false);
    });
}

TEST(RenderDevice, DepthModes) {
    run3D([] {
        gxRenderDevice& d = device();
        gxMeshBuffer* nearQuad = quad(5);
        gxMeshBuffer* farQuad = quad(10);
        const gxBrushState red = fullBright(1, 0, 0), green = fullBright(0, 1, 0);
        // Near red first, far green second.
        struct {
            int nearMode, farMode;
            bool greenWins;
        } cases[] = {{0, 0, false}, {1, 1, true}, {2, 0, true}};
        for (auto c : cases) {
            // The near quad must be drawn first: in the opposite order it would win the ordinary
            // depth test and also cover the far one without any test.
            frame([&] {
                d.setDepthMode(c.nearMode), d.setBrush(red), drawQuad(nearQuad);
                d.setDepthMode(c.farMode), d.setBrush(green), drawQuad(farQuad);
            });
            EXPECT_TRUE(near(pixel(32, 32), c.greenWins ? 0 : 255, c.greenWins ? 255 : 0, 0))
                << c.nearMode << " " << c.farMode;
        }
        // No w-buffer here: asking for one changes nothing.
        d.setWBuffer(true);
        EXPECT_FALSE(d.wBuffer());
    });
}

TEST(RenderDevice, ExtraPassesMatchMultitexturing) {
    run3D([] {
        gxRenderDevice& d = device();
        gxMeshBuffer* mb = quad(5);
        gxBrushState b = fullBright(1, 1, 1);
        b.layers[0] = {texture(0xFFC08040), nullptr, 2, 0};
        // Layer 1 is left empty, so the device has to step over the gap. The product of the two
        // textures is 0xC0 x 0x80 / 255 = 0x60 in red and 0x40 in green and blue.
        b.layers[2] = {texture(0xFF8080FF), nullptr, 2, 1};
        EXPECT_GE(d.textureUnits(), 2);
        EXPECT_EQ(d.capsLevel(), 110);
        frame([&] { d.setBrush(b), drawQuad(mb); });
        const uint32_t together = pixel(32, 32);
        EXPECT_TRUE(near(together, 0x60, 0x40, 0x40, 4));
        // With a single unit the second texture needs another pass over the same triangles, and
        // the picture must still match the one made in a single go.
        d.setMultiTexture(false);
        EXPECT_EQ(d.textureUnits(), 1);
        frame([&] { d.setBrush(b), drawQuad(mb); });
        EXPECT_TRUE(near(pixel(32, 32), (together >> 16) & 255, (together >> 8) & 255, together & 255, 2));
        // Two frames of two triangles have been drawn, so the count starts again with each frame,
        // and a triangle drawn in several passes counts once.
        EXPECT_EQ(d.trianglesRendered(), 2);
        d.setMultiTexture(true);
    });
}

TEST(RenderDevice, RepeatedStatesMakeNoCalls) {
    run3D([] {
        gxRenderDevice& d = device();
        gxMeshBuffer* mb = quad(5);
        gxBrushState b;
        b.red = 0.3f, b.alpha = 0.5f, b.blend = 1, b.shininess = 0.4f;
        b.fx = kFxAlphaTest | kFxVertexColor | kFxFlatShaded | kFxNoCulling;
        b.layers[0] = {texture(0xFF808080, false, kCanvasTexMipmap), nullptr, 2, 0};
        b.layers[1] = {texture(0xFFFFFFFF), nullptr, 3, 1};
        // The translation sits in the last row of four, moving the quad 0.1 to the right, so this
        // differs from the null world matrix set by frame().
        const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1f, 0, 0, 1};
        frame([&] {
            d.setBrush(b);
            d.setWorldMatrix(world);
            drawQuad(mb);
            // Taken after a draw, so that work the device may put off until drawing is already
            // counted and cannot be mistaken for a repeated call.
            const uint64_t before = d.platformCalls();
            d.setBrush(b);
            d.setWorldMatrix(world);
            d.setDepthMode(0);
            d.setFogMode(0);
            // These are the very values frame() passed, so the shadowed projection must be
            // recognised as unchanged.
            d.setOrtho(1, 100, 2, 2);
            EXPECT_EQ(d.platformCalls(), before);
        });
    });
}

TEST(RenderDevice, TwoDBeforeAndAfterA3DFrameShareTheBackBuffer) {
    run3D([] {
        gxRenderDevice& d = device();
        gxMeshBuffer* mb = quad(5);
        const gxBrushState green = fullBright(0, 1, 0);
        // 2D first: a red band on the left, then a frame that clears depth only.
        Cls();
        Color(255, 0, 0);
        // The band spans x 0 to 7, clear of the quad that starts at 16, so both can be checked in
        // the same picture.
        Rect(0, 0, 8, kSize, 1);
        const uint64_t readsBefore = d.readBacks();
        frame([&] { d.setBrush(green), drawQuad(mb); }, {}, false);
        // Rendering over 2D content must not fetch pixels by itself; only the pixel() calls that
        // follow may do that.
        EXPECT_EQ(d.readBacks(), readsBefore);
        EXPECT_TRUE(near(pixel(2, 32), 255, 0, 0));
        EXPECT_TRUE(near(pixel(32, 32), 0, 255, 0));
        // Two pixels were read but only one read-back was made: the fetched copy serves until the
        // device draws again.
        EXPECT_EQ(d.readBacks(), readsBefore + 1);
        // 2D after the frame lands on the rendered picture.
        Color(0, 0, 255);
        // The square covers 30 to 33, so (31, 31) lies on it and (36, 36) shows the quad around
        // it.
        Rect(30, 30, 4, 4, 1);
        EXPECT_TRUE(near(pixel(31, 31), 0, 0, 255));
        EXPECT_TRUE(near(pixel(36, 36), 0, 255, 0));
        // SaveBuffer writes what was rendered.
        frame([&] { d.setBrush(fullBright(1, 1, 0)), drawQuad(mb); });
        const std::string path = tempPath("frame.bmp");
        ASSERT_EQ(SaveBuffer(BackBuffer(), Str(path).release()), 1);
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), {});
        // Deleted before the size check, so a failure there leaves no file behind.
        std::remove(path.c_str());
        // BMP rows are padded to 4 bytes and stored bottom up after a 54-byte header. Row 32 is
        // therefore the 31st from the bottom counting from zero, and its pixel 32 starts at 54 +
        // 31 x 192 + 96 = 6102.
        const size_t row = (kSize * 3 + 3) & ~3u, at = 54 + (kSize - 1 - 32) * row + 32 * 3;
        // An ASSERT, because the next line indexes up to at + 2 and a short file would be read
        // past its end.
        ASSERT_GT(bmp.size(), at + 2);
        // The file stores blue, green, red, so the bytes are put back into the order near()
        // expects.
        EXPECT_TRUE(near((uint32_t(bmp[at + 2]) << 16) | (bmp[at + 1] << 8) | bmp[at], 255, 255, 0));
    });
}

TEST(RenderDevice, AFrameOnlyIn3DIsPresentedWithoutReadBackOrUpload) {
    run3D([] {
        gxRenderDevice& d = device();
        gxMeshBuffer* mb = quad(5);
        // One flip before the counters are read keeps the start-up work out of the comparison.
        Flip(0);
        const uint64_t uploads = gxHost::current()->uploadCount(), reads = d.readBacks();
        // No pixel is sampled in this loop, since pixel() would cause the read-back that the test
        // forbids.
        for (int i = 0; i < 3; ++i) {
            frame([&] { d.setBrush(fullBright(0, 0, 1)), drawQuad(mb); });
            Flip(0);
        }
        EXPECT_EQ(gxHost::current()->uploadCount(), uploads);
        EXPECT_EQ(d.readBacks(), reads);
        // A 2D line after the frame is read back once and uploaded to show.
        frame([&] { d.setBrush(fullBright(0, 0, 1)), drawQuad(mb); });
        Color(255, 255, 255);
        Line(0, 0, 63, 0);
        Flip(0);
        // Checked before the pixels below, whose reads could raise the count themselves.
        EXPECT_EQ(d.readBacks(), reads + 1);
        // In this windowed mode the back buffer still holds the frame after Flip.
        EXPECT_TRUE(near(pixel(32, 32), 0, 0, 255));
        EXPECT_TRUE(near(pixel(10, 0), 255, 255, 255));
    });
}

TEST(RenderDevice, MipmapsAverageBlocksAndFollowDrawing) {
    run3D([] {
        gxRenderDevice& d = device();
        // A quad of exactly one pixel showing a whole 4 x 4 texture whose
        // middle 2 x 2 is white: the 1 x 1 level averages to 255 / 4, while
        // the full-size texture sampled in the middle is white.
        gxMeshBuffer* mb = d.createMeshBuffer(4, 2);
        gxVertex* v = mb->lock(true);
        // With a view as many units wide as the window has pixels, this unit square covers just
        // the pixel right of and above the centre, which is (32, 31) counted from the top.
        const float xy[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) v[i] = {xy[i][0], xy[i][1], 5, 0, 0, -1, ~0u, uv[i][0], uv[i][1], 0, 0};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        std::copy(idx, idx + 6, mb->indices());
        mb->unlock();
        // Returns the canvas it painted so that creation, painting and drawing can be chained.
        auto centreWhite = [](gxCanvas* c) {
            c->lock();
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) c->writePixelFast(x, y, (x == 1 || x == 2) && (y == 1 || y == 2) ? ~0u : 0);
            c->unlock();
            return c;
        };
        auto draw = [&](gxCanvas* t) {
            gxBrushState b = fullBright(1, 1, 1);
            b.layers[0] = {t, nullptr, 2, 0};
            // The scene is set up here instead of through frame(), whose view is 2 units wide and
            // would stretch the quad over 32 pixels.
            d.beginScene({});
            d.setViewport(0, 0, kSize, kSize);
            d.setOrtho(1, 100, kSize, kSize);
            d.clear(0, 0, 0, 1, 1, true, true);
            d.setBrush(b);
            d.draw(mb, 0, 4, 0, 2);
            d.endScene();
            return pixel(32, 31);
        };
        gxCanvas* mipped = centreWhite(texture(0, false, kCanvasTexMipmap));
        EXPECT_TRUE(near(draw(mipped), 63, 63, 63));
        // Without mipmaps the sample falls where the four white texels meet, so even a filtered
        // read stays white.
        EXPECT_TRUE(near(draw(centreWhite(texture(0))), 255, 255, 255));
        // Drawing on the canvas rebuilds its levels.
        mipped->setColor(0xFFFFFFFF);
        // The rectangle covers all 16 texels; a level kept from before would still show 63.
        mipped->rect(0, 0, 4, 4, true);
        EXPECT_TRUE(near(draw(mipped), 255, 255, 255));
    });
}

TEST(RenderDevice, FullScreenFlipKeepsEachBuffersPicture) {
    RecordingSink sink = runGraphics([] {
        Graphics3D(kSize, kSize, 0, 1);
        gxRenderDevice& d = device();
        gxMeshBuffer* mb = quad(5);
        frame([&] { d.setBrush(fullBright(1, 0, 0)), drawQuad(mb); });
        // The flip exchanges the two buffers: red goes to the front, and the green frame is then
        // drawn in the other one, so the second flip brings red to the back again.
        Flip(0);
        frame([&] { d.setBrush(fullBright(0, 1, 0)), drawQuad(mb); });
        Flip(0);
        // The front shows the last frame, the back holds the one before.
        EXPECT_TRUE(near(uint32_t(ReadPixel(32, 32, FrontBuffer())), 0, 255, 0));
        EXPECT_TRUE(near(pixel(32, 32), 255, 0, 0));
    });
    // A message starting with an exclamation mark is a runtime error, so the run must have
    // recorded none.
    for (const std::string& m : sink.messages) EXPECT_NE(m[0], '!') << m;
}

TEST(RenderDevice, TextureFormatTable) {
    using L = gxPixelLayout;
    const int32_t tex = kCanvasTexture;
    // Colour alone follows the depth unless high colour is asked for, while alpha or masking
    // forces a layout with an alpha channel even at depth 16.
    struct {
        int depth;
        int32_t flags;
        L want;
    } cases[] = {
        {16, tex | kCanvasTexColor, L::Rgb565},
        {16, tex | kCanvasTexColor | kCanvasTexHighColor, L::Xrgb8888},
        {32, tex | kCanvasTexColor, L::Xrgb8888},
        {16, tex | kCanvasTexColor | kCanvasTexAlpha, L::Argb8888},
        {16, tex | kCanvasTexAlpha, L::Argb8888},
        {16, tex | kCanvasTexMasked, L::Argb8888},
        {24, tex, L::Rgb888},  // none of colour, alpha, masked: the display's
    };
    // The third argument is the display's own layout, which is what the case without colour, alpha
    // or masking falls back to.
    for (auto c : cases) EXPECT_EQ(gxTextureLayout(c.depth, c.flags, gxPixelFormat::forDepth(c.depth).layout), c.want);
}

TEST(RenderDevice, DeviceCommands) {
    RecordingSink sink = runGraphics([] {
        // This must come before Graphics3D, as the error depends on there being no 3D mode yet.
        EXPECT_EQ(errorOf([] { HWMultiTex(0); }), "3D Graphics mode not set");
        Graphics3D(kSize, kSize, 0, 2);
        EXPECT_EQ(GfxDriverCaps3D(), 110);
        EXPECT_GE(HWTexUnits(), 2);
        HWMultiTex(0);
        EXPECT_EQ(HWTexUnits(), 1);
        // Any non-zero value turns multitexturing on; 5 is not a number of units.
        HWMultiTex(5);
        EXPECT_GE(HWTexUnits(), 2);
        AmbientLight(255, 127.5f, 0);
        // 127.5 loses its fraction and is stored as 0x7F.
        EXPECT_EQ(device().ambient(), 0xFF7F00u);
        WBuffer(1);
        EXPECT_FALSE(device().wBuffer());
        // Wireframe draws the quad's edges only.
        WireFrame(1);
        gxMeshBuffer* mb = quad(5);
        frame([&] { device().setBrush(fullBright(1, 1, 1)), drawQuad(mb); });
        EXPECT_TRUE(near(pixel(32, 32), 0, 0, 0));
        WireFrame(0);
        // The same quad fills the centre once wireframe is off, so the black pixel before was not
        // simply a failed draw.
        frame([&] { device().setBrush(fullBright(1, 1, 1)), drawQuad(mb); });
        EXPECT_TRUE(near(pixel(32, 32), 255, 255, 255));
        Dither(0);
        AntiAlias(1);
    });
}

TEST(RenderDevice, BadDrawsAndBuffersAreRefused) {
    run3D([] {
        gxRenderDevice& d = device();
        EXPECT_EQ(d.createMeshBuffer(0, 1), nullptr);
        // Indices are 16 bits wide and can reach at most 65536 vertices.
        EXPECT_EQ(d.createMeshBuffer(70000, 1), nullptr);
        gxMeshBuffer* mb = quad(5);
        mb->lock(false);
        // This spoils the first triangle only; the second keeps its indices 0, 2, 3, which the
        // last draw depends on.
        mb->indices()[1] = 9;  // past the four vertices
        mb->unlock();
        frame([&] {
            d.setBrush(fullBright(1, 1, 1));
            d.draw(mb, 0, 4, 0, 2);   // refused: an index is out of range
            d.draw(mb, 0, 4, 1, 5);   // refused: more triangles than held
            d.draw(mb, 2, 4, 0, 1);   // refused: more vertices than held
            d.draw(nullptr, 0, 4, 0, 1);
            d.draw(mb, 0, 4, 1, 1);   // the second triangle is sound
        });
        // A refused draw adds nothing to the count, and the index check looks only at the
        // triangles asked for, so the one sound triangle is counted.
        EXPECT_EQ(d.trianglesRendered(), 1);
    });
}

TEST(RenderDevice, Graphics3DWithoutADisplayServerFailsCleanlyOrWorks) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    RecordingSink sink = runGraphics([] {
        Graphics3D(kSize, kSize, 0, 2);
        EXPECT_NE(gxCurrentRenderDevice(), nullptr);
    });
    // The environment belongs to the whole process, so tests that run later would otherwise
    // inherit the driver choice.
    unsetenv("SDL_VIDEODRIVER");
    for (const std::string& m : sink.messages) {
        // A failure is acceptable only as this one message; other error text fails the test.
        if (m[0] == '!') {
            EXPECT_EQ(m, "!Unable to create 3D Scene");
        }
    }
}
