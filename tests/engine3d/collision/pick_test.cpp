// tests/engine3d/collision/pick_test.cpp: line and entity picks against
// known triangles, spheres and boxes; hidden entities; line of sight.
#include <gtest/gtest.h>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"
#include "test_geometry.h"

namespace {

// An absolute tolerance is enough here, because the picked coordinates stay within a few tens of
// units of the origin.
constexpr float kTol = 1e-4f;

// A floor at y = 0 over two surfaces: x < 0 is surface 7, x >= 0 surface 8.
int32_t twoSurfaceFloor() {
    // The handles are set by hand so that a pick shows which side of the seam at x = 0 it hit.
    TestSurface left, right;
    left.handle = 7;
    right.handle = 8;
    left.floor(-10, -10, 0, 10, 0);
    right.floor(0, -10, 10, 10, 0);
    // This square shares x and y with the first one but lies at z = 20 to 30, so the triangle
    // number has to tell the two apart.
    right.floor(0, 20, 10, 30, 0);  // triangles 2 and 3 of surface 8
    const int32_t h = TestGeometry::create({left, right})->handle();
    // Mode 2 picks by triangles. An entity without a pick mode is passed over by LinePick.
    EntityPickMode(h, 2);
    return h;
}

}  // namespace

TEST(Picking, LinePickReportsTrianglePointAndNormal) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        EXPECT_EQ(LinePick(0, 10, 0, 0, -20, 0), 0);  // nothing pickable
        EXPECT_EQ(PickedEntity(), 0);
        const int32_t floor = twoSurfaceFloor();
        struct {
            Vector3 from;
            float radius;
            int32_t surface;
            bool farTiles;
            // Fraction of the line covered at the hit. From y = 10 along -20 the floor is met at
            // 10 / 20 = 0.5; a sphere of radius 1 touches it with its centre at y = 1, so 9 / 20 =
            // 0.45.
            float time;
        } cases[] = {
            {{-3, 10, 2}, 0, 7, false, 0.5f},
            {{4, 10, -2}, 0, 8, false, 0.5f},
            {{4, 10, 25}, 0, 8, true, 0.5f},
            {{4, 10, 2}, 1, 8, false, 0.45f},  // one unit earlier, same point on the floor
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.surface);
            EXPECT_EQ(LinePick(c.from.x, c.from.y, c.from.z, 0, -20, 0, c.radius), floor);
            EXPECT_EQ(PickedEntity(), floor);
            EXPECT_NEAR(PickedX(), c.from.x, kTol);
            EXPECT_NEAR(PickedY(), 0, kTol);
            EXPECT_NEAR(PickedZ(), c.from.z, kTol);
            EXPECT_NEAR(PickedNY(), 1, kTol);
            EXPECT_NEAR(PickedTime(), c.time, kTol);
            EXPECT_EQ(PickedSurface(), c.surface);
            // Halving turns a triangle number into a square's number. The exact triangle is left
            // open because (4, -2) lies on the diagonal shared by triangles 0 and 1.
            EXPECT_EQ(PickedTriangle() / 2, c.farTiles ? 1 : 0);
        }
        // From below the floor is a back face; beside it nothing is hit.
        EXPECT_EQ(LinePick(1, -5, 1, 0, 20, 0), 0);
        EXPECT_EQ(LinePick(50, 10, 0, 0, -20, 0), 0);
        // A miss overwrites the earlier hit: the entity goes back to 0 and the time to 1, the full
        // line.
        EXPECT_EQ(PickedEntity(), 0);
        EXPECT_EQ(PickedTime(), 1);
    });
}

TEST(Picking, SphereAndBoxModesAndTheNearestWins) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t ball = CreatePivot(), crate = CreatePivot(), floor = twoSurfaceFloor();
        PositionEntity(ball, 0, 5, 0);
        EntityRadius(ball, 1.5f);
        EntityPickMode(ball, 1);
        PositionEntity(crate, 5, 2, 0);
        // The arguments are a corner and a size, relative to the entity, so in the world the crate
        // spans x 4 to 6 and y 1 to 3.
        EntityBox(crate, -1, -1, -1, 2, 2, 2);
        // The last argument, obscurer 0, does not keep LinePick from finding the crate.
        EntityPickMode(crate, 3, 0);
        // The line meets the ball's top at 5 + 1.5 = 6.5 before the floor at 0.
        EXPECT_EQ(LinePick(0, 10, 0, 0, -20, 0), ball);
        EXPECT_NEAR(PickedY(), 6.5f, kTol);
        EXPECT_NEAR(PickedNY(), 1, kTol);
        // A sphere has no surfaces or triangles, so the record holds 0 and -1 instead.
        EXPECT_EQ(PickedSurface(), 0);
        EXPECT_EQ(PickedTriangle(), -1);
        EXPECT_EQ(LinePick(5, 10, 0, 0, -20, 0), crate);
        EXPECT_NEAR(PickedY(), 3, kTol);
        EXPECT_EQ(LinePick(-10, 2, 0, 20, 0, 0), crate);  // sideways: only the crate is on the line
        EXPECT_NEAR(PickedX(), 4, kTol);
        EXPECT_NEAR(PickedNX(), -1, kTol);

        // Hidden entities, their children and pick mode 0 are not picked.
        HideEntity(ball);
        EXPECT_EQ(LinePick(0, 10, 0, 0, -20, 0), floor);
        ShowEntity(ball);
        // The ball is visible again by now, so mode 0 alone must keep it out.
        EntityPickMode(ball, 0);
        EXPECT_EQ(LinePick(0, 10, 0, 0, -20, 0), floor);
        const int32_t holder = CreatePivot();
        // The holder sits at the origin, so the crate stays where it was and only the hidden
        // parent can explain the floor being picked.
        EntityParent(crate, holder);
        HideEntity(holder);
        EXPECT_EQ(LinePick(5, 10, 0, 0, -20, 0), floor);
    });
}

TEST(Picking, EntityPickFollowsTheScaledZAxis) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t wall = CreatePivot();
        PositionEntity(wall, 0, 0, 15);
        EntityBox(wall, -5, -5, -0.5f, 10, 10, 1);
        EntityPickMode(wall, 3);
        const int32_t eye = CreatePivot();
        // The wall's near face is at 15 - 0.5 = 14.5, beyond a range of 10.
        EXPECT_EQ(EntityPick(eye, 10), 0);
        ScaleEntity(eye, 2, 2, 2);
        EXPECT_EQ(EntityPick(eye, 10), wall);  // reaches 20
        EXPECT_NEAR(PickedZ(), 14.5f, kTol);
        EXPECT_NEAR(PickedNZ(), -1, kTol);
        RotateEntity(eye, 0, 90, 0);  // looking along -X now
        EXPECT_EQ(EntityPick(eye, 10), 0);
        EXPECT_EQ(errorOf([] { EntityPick(99999, 1); }), "Entity does not exist");
        EXPECT_EQ(errorOf([] { EntityPickMode(99999, 1); }), "Entity does not exist");
    });
}

TEST(Picking, EntityVisibleSeesPastNonObscurers) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t a = CreatePivot(), b = CreatePivot(), wall = CreatePivot();
        PositionEntity(a, 0, 0, -5);
        PositionEntity(b, 0, 0, 5);
        EntityBox(wall, -3, -3, -0.5f, 6, 6, 1);
        EXPECT_EQ(EntityVisible(a, b), 1);  // not pickable
        EntityPickMode(wall, 3);             // obscurer by default
        EntityPickMode(a, 1);                // the two ends never hide each other
        EntityPickMode(b, 1);
        // This line meets the wall's top at y = 3, so the record names an entity before
        // EntityVisible runs and a cleared record would show.
        LinePick(0, 10, 0, 0, -20, 0);
        const int32_t picked = PickedEntity();
        EXPECT_EQ(EntityVisible(a, b), 0);
        EXPECT_EQ(PickedEntity(), picked);  // the pick record is untouched
        // The wall stays pickable as a box; obscurer 0 only takes it out of the line of sight.
        EntityPickMode(wall, 3, 0);
        EXPECT_EQ(EntityVisible(a, b), 1);
        EntityPickMode(wall, 3, 5);  // any non-zero obscurer value obscures
        HideEntity(wall);
        EXPECT_EQ(EntityVisible(a, b), 1);
        EXPECT_EQ(errorOf([] { LinePick(0, 0, 0, 1, 1, 1); }), "no error");
    });
}

TEST(Picking, LinePickNeedsA3DMode) {
    // Graphics3D is deliberately not called first here.
    runGraphics([] { EXPECT_EQ(errorOf([] { LinePick(0, 0, 0, 1, 1, 1); }), "3D Graphics mode not set"); });
}
