// tests/engine3d/render/render_test.cpp: frames drawn by RenderWorld and read
// back: lighting, fog, blending order, cameras, entity order, auto fade,
// tweening, culling and the commands' errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/device_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"

namespace {

// The mask drops the top byte, so tests compare only red, green and blue. The default point is the
// centre of a 64 x 64 view, where anything on the camera's axis lands.
uint32_t pixel(int x = 32, int y = 32) { return uint32_t(ReadPixel(x, y, BackBuffer())) & 0xFFFFFF; }

// Each channel is checked on its own, so a failure shows which one is off. A tolerance of 0 asks
// for an exact match, used where no lighting or blending rounds the result.
void expectColour(uint32_t got, int r, int g, int b, int tolerance = 3, const char* what = "") {
    const int gr = int(got >> 16 & 255), gg = int(got >> 8 & 255), gb = int(got & 255);
    EXPECT_LE(std::abs(gr - r), tolerance) << what << std::hex << " got " << got;
    EXPECT_LE(std::abs(gg - g), tolerance) << what << std::hex << " got " << got;
    EXPECT_LE(std::abs(gb - b), tolerance) << what << std::hex << " got " << got;
}

// A full-bright cube of one colour at (x, y, z).
int32_t flatCube(float x, float y, float z, int r, int g, int b) {
    // A cube reaches 1 unit from its centre on each axis, so the face seen by a camera at the
    // origin lies at z - 1.
    const int32_t c = CreateCube();
    EntityColor(c, float(r), float(g), float(b));
    // Full-bright keeps lights and ambient out of the result, so the expected colours follow from
    // the entity colour alone.
    EntityFX(c, 1);
    PositionEntity(c, x, y, z);
    return c;
}

}  // namespace

TEST(Render, LitCubeFaceFollowsTheLightingFormula) {
    run3D([] {
        CreateCamera();
        const int32_t light = CreateLight();
        const int32_t cube = CreateCube();
        PositionEntity(cube, 0, 0, 5);
        EntityColor(cube, 255, 128, 0);
        // With ambient at zero and the unturned light shining straight onto the front face, N.L is
        // 1 and the face shows the entity colour itself.
        AmbientLight(0, 0, 0);
        RenderWorld();
        expectColour(pixel(), 255, 128, 0, 3, "facing the light");
        // Turned by 60 degrees: N.L = 0.5, plus ambient times the colour.
        RotateEntity(light, 0, 60, 0);
        AmbientLight(51, 51, 51);
        RenderWorld();
        // Ambient 51 / 255 is 0.2, so the factor is 0.5 + 0.2 = 0.7: red 178, green 89.
        expectColour(pixel(), int(255 * 0.7f), int(128 * 0.7f), 0, 4, "at 60 degrees");
        // A hidden light lights nothing from the next frame on.
        HideEntity(light);
        RenderWorld();
        expectColour(pixel(), 51, 26, 0, 3, "ambient only");
        // The count covers the last frame only, not all three, and includes the cube's faces
        // turned away from the camera.
        EXPECT_EQ(TrisRendered(), 12);
    });
}

TEST(Render, LinearFogAtAKnownDistance) {
    run3D([] {
        const int32_t cam = CreateCamera();
        CameraFogMode(cam, 1);
        CameraFogRange(cam, 0, 10);
        CameraFogColor(cam, 0, 0, 255);
        const int32_t c = flatCube(0, 0, 5, 255, 255, 255);  // front face at distance 4
        RenderWorld();
        // Fog takes 4 / 10 of the colour at this distance: red and green are 255 * 0.6 = 153,
        // while blue gets 153 from the cube and 102 from the fog, 255 again.
        expectColour(pixel(), 153, 153, 255, 4);
        // Fx 8 turns fog off for the model.
        EntityFX(c, 1 | 8);
        RenderWorld();
        expectColour(pixel(), 255, 255, 255, 0);
    });
}

TEST(Render, BlendedModelsDrawAfterOpaqueOnes) {
    run3D([] {
        CreateCamera();
        const int32_t red = flatCube(0, 0, 10, 255, 0, 0);
        const int32_t green = flatCube(0, 0, 5, 0, 255, 0);
        EntityAlpha(green, 0.5f);
        RenderWorld();
        expectColour(pixel(), 128, 128, 0, 3, "blended in front");
        // Green's front face is now at 14, behind red's at 9, so the depth left by the opaque cube
        // must reject the blended one.
        PositionEntity(green, 0, 0, 15);
        RenderWorld();
        expectColour(pixel(), 255, 0, 0, 1, "blended behind");
        // Alpha 0: not drawn at all.
        EntityAlpha(red, 0);
        RenderWorld();
        // Red must leave no depth behind either, or green at 15 would stay hidden. Half of green
        // over the black background gives 128.
        expectColour(pixel(), 0, 128, 0, 3, "opaque one gone");
        EXPECT_EQ(TrisRendered(), 12);
    });
}

TEST(Render, CamerasByOrderAndViewport) {
    run3D([] {
        const int32_t a = CreateCamera();
        const int32_t b = CreateCamera();
        CameraClsColor(a, 255, 0, 0);
        CameraClsColor(b, 0, 0, 255);
        EntityOrder(a, 1);  // drawn first, so b's clear wins
        RenderWorld();
        expectColour(pixel(), 0, 0, 255, 0);
        EntityOrder(a, 0);
        EntityOrder(b, 1);
        RenderWorld();
        expectColour(pixel(), 255, 0, 0, 0);
        // Side by side; a zero-sized viewport and projection mode 0 draw
        // and clear nothing.
        CameraViewport(a, 0, 0, 32, 64);
        CameraViewport(b, 32, 0, 32, 64);
        RenderWorld();
        expectColour(pixel(8, 32), 255, 0, 0, 0);
        expectColour(pixel(56, 32), 0, 0, 255, 0);
        // The new clear colours are markers: green or yellow on screen would mean a disabled
        // camera still cleared. The red and blue expected below are the pixels left by the
        // previous frame.
        CameraClsColor(b, 0, 255, 0);
        CameraViewport(b, 32, 0, 0, 64);
        CameraProjMode(a, 0);
        CameraClsColor(a, 255, 255, 0);
        RenderWorld();
        expectColour(pixel(8, 32), 255, 0, 0, 0);
        expectColour(pixel(56, 32), 0, 0, 255, 0);
    });
}

TEST(Render, EntityOrderDrawsFirstOrLastWithoutDepth) {
    run3D([] {
        CreateCamera();
        const int32_t near = flatCube(0, 0, 5, 255, 0, 0);
        flatCube(0, 0, 10, 0, 255, 0);
        RenderWorld();
        expectColour(pixel(), 255, 0, 0, 0, "depth-sorted");
        EntityOrder(near, 1);  // drawn first: the farther cube covers it
        RenderWorld();
        expectColour(pixel(), 0, 255, 0, 0, "order 1");
        EntityOrder(near, -1);  // drawn last over everything
        // The near cube now lies behind the green one, so it can only show if the depth test is
        // ignored.
        PositionEntity(near, 0, 0, 20);
        RenderWorld();
        expectColour(pixel(), 255, 0, 0, 0, "order -1");
    });
}

TEST(Render, AutoFadeBetweenNearAndFar) {
    run3D([] {
        CreateCamera();
        const int32_t c = flatCube(0, 0, 15, 255, 255, 255);
        EntityAutoFade(c, 10, 20);
        RenderWorld();
        // The fade is (20 - 15) / (20 - 10) = 0.5, measured to the cube's position; its front face
        // at 14 would give 0.6, or 153.
        expectColour(pixel(), 128, 128, 128, 3, "half way");
        PositionEntity(c, 0, 0, 20);
        RenderWorld();
        expectColour(pixel(), 0, 0, 0, 0, "at far");
        // A fully faded model is skipped, not drawn invisibly, so it adds no triangles.
        EXPECT_EQ(TrisRendered(), 0);
        PositionEntity(c, 0, 0, 8);
        RenderWorld();
        expectColour(pixel(), 255, 255, 255, 0, "inside near");
    });
}

TEST(Render, TweenDrawsBetweenCaptureAndNow) {
    run3D([] {
        CreateCamera();
        // At x = -10 or 10 and z = 20 the cube is about 16 pixels off centre, so the middle pixel
        // is lit only when tweening puts it near x = 0.
        const int32_t c = flatCube(-10, 0, 20, 255, 255, 255);
        // Without a capture the current position is drawn.
        PositionEntity(c, 10, 0, 20);
        RenderWorld(0.5f);
        expectColour(pixel(), 0, 0, 0, 0, "no capture");
        PositionEntity(c, -10, 0, 20);
        CaptureWorld();
        PositionEntity(c, 10, 0, 20);
        RenderWorld(0.5f);
        expectColour(pixel(), 255, 255, 255, 0, "half way");
        RenderWorld(1);
        expectColour(pixel(), 0, 0, 0, 0, "now");
        // Alpha tweens too, from 1 at x = 10 to 0 at x = -10.
        EntityAlpha(c, 1);
        CaptureWorld();
        // The current alpha of 0 would hide the cube, so the decision to skip it must use the
        // tweened alpha of 0.5.
        EntityAlpha(c, 0);
        PositionEntity(c, -10, 0, 20);
        RenderWorld(0.5f);
        expectColour(pixel(), 128, 128, 128, 3, "half alpha");
    });
}

TEST(Render, CullingAndDegenerateGeometry) {
    run3D([] {
        CreateCamera();
        flatCube(0, 0, -5, 255, 255, 255);  // behind the camera
        RenderWorld();
        EXPECT_EQ(TrisRendered(), 0);
        // Zero-area triangles and an empty mesh draw without trouble.
        const int32_t m = CreateMesh();
        const int32_t s = CreateSurface(m);
        // All three corners share one point on the camera's axis, so any stray pixel would land
        // where the test reads.
        for (int i = 0; i < 3; ++i) AddVertex(s, 0, 0, 5);
        AddTriangle(s, 0, 1, 2);
        CreateMesh();
        UpdateNormals(m);
        RenderWorld();
        expectColour(pixel(), 0, 0, 0, 0);
        // A triangle added before its vertices is drawn once they exist.
        const int32_t late = CreateMesh();
        EntityFX(late, 1);
        const int32_t ls = CreateSurface(late);
        AddTriangle(ls, 0, 1, 2);
        AddVertex(ls, -5, 5, 5);
        // This frame runs while indices 1 and 2 have no vertices yet. The surface has then been
        // drawn incomplete, so the vertices added next must still reach the following frame.
        RenderWorld();
        AddVertex(ls, 5, 5, 5);
        AddVertex(ls, 0, -5, 5);
        RenderWorld();
        // The finished triangle spans the view's width at z = 5 and contains the centre, with its
        // corners clockwise as seen from the camera, like a cube's front face.
        expectColour(pixel(), 255, 255, 255, 0);
    });
}

TEST(Render, BadArguments) {
    RecordingSink sink = runGraphics([] {
        // These checks must come before Graphics3D, since they need the state in which no 3D mode
        // is set.
        EXPECT_EQ(errorOf([] { RenderWorld(); }), "3D Graphics mode not set");
        EXPECT_EQ(errorOf([] { CaptureWorld(); }), "3D Graphics mode not set");
        Graphics3D(64, 64, 0, 2);
        const int32_t p = CreatePivot();
        const int32_t cam = CreateCamera();
        EXPECT_EQ(errorOf([&] { CameraZoom(p, 2); }), "Entity is not a camera");
        EXPECT_EQ(errorOf([&] { LightColor(cam, 1, 1, 1); }), "Entity is not a light");
        EXPECT_EQ(errorOf([&] { EntityAutoFade(cam, 1, 2); }), "Entity is not a model");
        EXPECT_EQ(errorOf([&] { EntityOrder(p, 1); }), "Entity is not a model or camera");
        EXPECT_EQ(Stats3D(0), 0);
    });
}
