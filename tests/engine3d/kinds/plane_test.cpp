// tests/engine3d/kinds/plane_test.cpp: a plane drawn to the horizon and
// stopping a falling ellipsoid and a pick.
#include <gtest/gtest.h>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"

namespace {

bool lit(int x, int y) { return (uint32_t(ReadPixel(x, y, BackBuffer())) & 0x00FF00) > 0x008000; }

}  // namespace

TEST(Plane, DrawnToTheHorizon) {
    RecordingSink sink = runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t cam = CreateCamera();
        PositionEntity(cam, 100, 2, -300);  // far from the origin: the plane has no edge
        RotateEntity(cam, 10, 30, 0);        // horizon about 5.6 rows above the centre
        const int32_t plane = CreatePlane(4);
        EntityColor(plane, 0, 255, 0);
        EntityFX(plane, 1);
        RenderWorld();
        for (int x : {1, 32, 62}) {
            EXPECT_TRUE(lit(x, 63)) << x;
            EXPECT_TRUE(lit(x, 28)) << x;  // about a degree below the horizon: 130 units away
            EXPECT_FALSE(lit(x, 24)) << x;
        }
        // Looking up, nothing of it is seen.
        RotateEntity(cam, -60, 0, 0);
        RenderWorld();
        EXPECT_FALSE(lit(32, 63));
        EXPECT_EQ(TrisRendered(), 0);
    });
    for (const std::string& m : sink.messages) EXPECT_NE(m[0], '!') << m;
    sink = runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        CreatePlane(21);
    });
    ASSERT_FALSE(sink.messages.empty());
    EXPECT_NE(sink.messages.back().find("Illegal number of segments"), std::string::npos);
}

TEST(Plane, StopsAFallingEllipsoidAndPicks) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t plane = CreatePlane();
        PositionEntity(plane, 0, 1, 0);
        EntityType(plane, 2);
        EntityPickMode(plane, 2);
        const int32_t ball = CreatePivot();
        EntityType(ball, 1);
        EntityRadius(ball, 0.5f, 0.25f);
        Collisions(1, 2, 2, 1);
        PositionEntity(ball, 300, 6, -40);
        UpdateWorld();
        TranslateEntity(ball, 0, -20, 0);
        UpdateWorld();
        EXPECT_NEAR(EntityY(ball), 1.25f, 1e-3f);
        ASSERT_EQ(CountCollisions(ball), 1);
        EXPECT_EQ(CollisionEntity(ball, 1), plane);
        EXPECT_NEAR(CollisionNY(ball, 1), 1, 1e-5f);
        // From below the plane does not stop anything.
        PositionEntity(ball, 0, -5, 0);
        ResetEntity(ball);
        TranslateEntity(ball, 0, 10, 0);
        UpdateWorld();
        EXPECT_NEAR(EntityY(ball), 5, 1e-3f);

        EXPECT_EQ(LinePick(7, 11, 7, 0, -20, 0), plane);
        EXPECT_NEAR(PickedY(), 1, 1e-4f);
        EXPECT_NEAR(PickedTime(), 0.5f, 1e-5f);
    });
}
