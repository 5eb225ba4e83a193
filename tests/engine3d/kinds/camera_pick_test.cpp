// tests/engine3d/kinds/camera_pick_test.cpp: picks through viewport pixels,
// projection of world points to pixels, and the view-volume test.
#include <gtest/gtest.h>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"
#include "test_geometry.h"

namespace {

constexpr float kTol = 1e-3f;

// A pickable 8 x 8 quad facing -Z at z = 5 on surface 7: triangle 0 is
// the half with x + y > 0, triangle 1 the other.
int32_t quadAtFive() {
    TestSurface s;
    s.handle = 7;
    s.quad({-4, 4, 5}, {4, 4, 5}, {4, -4, 5}, {-4, -4, 5});
    const int32_t h = TestGeometry::create({s})->handle();
    EntityPickMode(h, 2);
    return h;
}

}  // namespace

TEST(CameraPick, PixelsPickTheMeshTriangleAndPoint) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t cam = CreateCamera();  // 64 x 64 viewport, 90 degrees
        const int32_t quad = quadAtFive();
        struct {
            float px, py;
            int32_t triangle;
            float x, y;
        } cases[] = {
            {48, 16, 0, 2.5f, 2.5f},
            {16, 48, 1, -2.5f, -2.5f},
            {32, 32, -2, 0, 0},  // on the shared edge: either triangle
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.px);
            ASSERT_EQ(CameraPick(cam, c.px, c.py), quad);
            EXPECT_EQ(PickedSurface(), 7);
            if (c.triangle >= 0) {
                EXPECT_EQ(PickedTriangle(), c.triangle);
            }
            EXPECT_NEAR(PickedX(), c.x, kTol);
            EXPECT_NEAR(PickedY(), c.y, kTol);
            EXPECT_NEAR(PickedZ(), 5, kTol);
            EXPECT_NEAR(PickedNZ(), -1, kTol);
        }
        // Off the quad's corner: nothing.
        EXPECT_EQ(CameraPick(cam, 1, 1), 0);

        // Orthographic: straight along Z from the near rectangle.
        CameraProjMode(cam, 2);
        CameraZoom(cam, 0.25f);  // frustum 8 units wide
        ASSERT_EQ(CameraPick(cam, 48, 16), quad);
        EXPECT_NEAR(PickedX(), 2, kTol);
        EXPECT_NEAR(PickedY(), 2, kTol);
    });
}

TEST(CameraPick, CentrePixelFollowsTheCameraAxis) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t cam = CreateCamera();
        PositionEntity(cam, 3, 1, -2);
        RotateEntity(cam, 20, 70, 0);
        TFormVector(0, 0, 10, cam, 0);
        const int32_t ball = CreateSphere();
        PositionEntity(ball, 3 + TFormedX(), 1 + TFormedY(), -2 + TFormedZ());
        EntityPickMode(ball, 1);
        ASSERT_EQ(CameraPick(cam, 32, 32), ball);
        EXPECT_NEAR(PickedTime() * 1000, 9, 1e-2f);  // far range 1000, radius 1
    });
}

TEST(CameraProject, KnownPointsGiveKnownPixels) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t cam = CreateCamera();
        CameraRange(cam, 0.5f, 100);
        CameraViewport(cam, 0, 0, 64, 32);  // frustum 1 x 0.5 at the near plane
        PositionEntity(cam, 0, 0, -5);
        struct {
            float x, y, z;
            float px, py, pz;
        } cases[] = {
            {0, 0, 0, 32, 16, 0.5f},
            {2.5f, 0, 0, 48, 16, 0.5f},       // x / z = 0.5 of the half width 1
            {0, -1.25f, 0, 32, 24, 0.5f},     // y down the screen
            {0, 0, -6, 0, 0, 0},              // behind the camera
            {0, 0, 96, 0, 0, 0},              // beyond the far range
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.z);
            CameraProject(cam, c.x, c.y, c.z);
            EXPECT_NEAR(ProjectedX(), c.px, kTol);
            EXPECT_NEAR(ProjectedY(), c.py, kTol);
            EXPECT_NEAR(ProjectedZ(), c.pz, kTol);
        }
        // A projected point picks back the same place.
        const int32_t ball = CreateSphere();
        PositionEntity(ball, 1, 1, 3);
        EntityPickMode(ball, 1);
        CameraProject(cam, 1, 1, 3);
        EXPECT_EQ(CameraPick(cam, ProjectedX(), ProjectedY()), ball);
    });
}

TEST(EntityInView, InsideOutsideAndBoxOverlap) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t cam = CreateCamera();
        CameraRange(cam, 1, 50);
        const int32_t cube = CreateCube();
        const int32_t pivot = CreatePivot();
        struct {
            float x, y, z;
            int32_t cubeIn, pivotIn;
        } cases[] = {
            {0, 0, 10, 1, 1},
            {0, 0, -10, 0, 0},   // behind
            {0, 0, 60, 0, 0},    // beyond far
            {30, 0, 10, 0, 0},   // far to the right
            {-10.8f, 0, 10, 1, 0},  // centre outside, box edge across the side plane
            {0, 0, 50.5f, 1, 0},    // box reaches back inside the far plane
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.x + c.z);
            PositionEntity(cube, c.x, c.y, c.z);
            PositionEntity(pivot, c.x, c.y, c.z);
            EXPECT_EQ(EntityInView(cube, cam), c.cubeIn);
            EXPECT_EQ(EntityInView(pivot, cam), c.pivotIn);
        }
    });
    RecordingSink sink = runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        EntityInView(CreatePivot(), CreatePivot());
    });
    ASSERT_FALSE(sink.messages.empty());
    EXPECT_NE(sink.messages.back().find("Entity is not a camera"), std::string::npos);
}
