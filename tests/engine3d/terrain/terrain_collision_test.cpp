// tests/engine3d/terrain/terrain_collision_test.cpp: ellipsoids against the
// full-resolution surface, and picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"
#include "terrain_fixture.h"

namespace {

// A terrain flat at 0 up to x = 8, rising 15/255 per cell to the top at
// x = 25, scaled 17 up: the ground is the plane y = x - 8 (a 45 degree
// slope) for x in 8..25.
int32_t ramp() {
    const int32_t t = CreateTerrain(32);
    for (int z = 0; z <= 32; ++z)
        for (int x = 0; x <= 32; ++x) ModifyTerrain(t, x, z, float(std::clamp(x - 8, 0, 17) * 15) / 255.0f);
    ScaleEntity(t, 1, 17, 1);
    return t;
}

}  // namespace

TEST(TerrainCollision, EllipsoidStopsOrSlidesOnASlope) {
    const struct {
        int response;
        bool movesDownhill;
    } cases[] = {{1, false}, {2, true}, {3, false}};
    for (const auto& c : cases) {
        runGraphics([&] {
            Graphics3D(64, 64, 0, 2);
            const int32_t t = ramp();
            EntityType(t, 2);
            const int32_t ball = CreatePivot();
            EntityType(ball, 1);
            EntityRadius(ball, 0.5f);
            Collisions(1, 2, 2, c.response);
            PositionEntity(ball, 16, 20, 10);
            ResetEntity(ball);
            for (int step = 0; step < 40; ++step) {
                TranslateEntity(ball, 0, -1, 0);
                UpdateWorld();
            }
            const float x = EntityX(ball), y = EntityY(ball);
            EXPECT_NEAR(EntityZ(ball), 10, 1e-3f);
            ASSERT_GE(CountCollisions(ball), 1) << c.response;
            EXPECT_EQ(CollisionEntity(ball, 1), t);
            if (c.movesDownhill) {
                // Slid to the foot of the slope and rests on the flat.
                EXPECT_LT(x, 8.5f) << c.response;
                EXPECT_NEAR(y, 0.5f, 0.02f) << c.response;
                return;
            }
            // Resting on the slope where it landed: the centre lies its
            // radius away along the normal (-1, 1, 0) / sqrt 2.
            EXPECT_NEAR(x, 16, 0.5f) << c.response;
            EXPECT_NEAR(y - (x - 8), 0.5f * std::sqrt(2.0f), 0.02f) << c.response;
            EXPECT_NEAR(CollisionNX(ball, 1), -std::sqrt(0.5f), 1e-3f);
            EXPECT_NEAR(CollisionNY(ball, 1), std::sqrt(0.5f), 1e-3f);
        });
    }
}

// Collisions use the full-resolution surface whatever the view drew: a
// ball rolled across rolling hills with a tiny budget rests on the true
// heights.
TEST(TerrainCollision, RestsOnTheTrueSurfaceWhateverTheDetail) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t t = CreateTerrain(64);
        fillRolling(t);
        ScaleEntity(t, 1, 8, 1);
        TerrainDetail(t, 4);
        EntityType(t, 2);
        const int32_t cam = CreateCamera();
        PositionEntity(cam, 32, 40, -20);
        const int32_t ball = CreatePivot();
        EntityType(ball, 1);
        EntityRadius(ball, 0.1f);
        Collisions(1, 2, 2, 1);
        for (float x : {5.3f, 20.7f, 41.1f}) {
            PositionEntity(ball, x, 30, 12.6f);
            ResetEntity(ball);
            RenderWorld();
            TranslateEntity(ball, 0, -40, 0);
            UpdateWorld();
            // A small sphere rests close above the surface point under it.
            const float ground = TerrainY(t, x, 0, 12.6f);
            EXPECT_GT(EntityY(ball) - ground, 0.0f) << x;
            EXPECT_LT(EntityY(ball) - ground, 0.1f * 1.5f) << x;
        }
    });
}

TEST(TerrainCollision, PicksGiveThePointAndNormal) {
    RecordingSink sink = runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t t = ramp();
        PositionEntity(t, 100, 0, 0);
        EntityPickMode(t, 2);
        // Straight down onto the slope at x = 113.5 (terrain x 13.5).
        EXPECT_EQ(LinePick(113.5f, 50, 7.25f, 0, -100, 0), t);
        EXPECT_NEAR(PickedX(), 113.5f, 1e-4f);
        EXPECT_NEAR(PickedY(), 5.5f, 1e-3f);
        EXPECT_NEAR(PickedZ(), 7.25f, 1e-4f);
        EXPECT_NEAR(PickedNX(), -std::sqrt(0.5f), 1e-4f);
        EXPECT_NEAR(PickedNY(), std::sqrt(0.5f), 1e-4f);
        EXPECT_NEAR(PickedNZ(), 0, 1e-4f);
        EXPECT_NEAR(PickedTime(), (50 - 5.5f) / 100, 1e-4f);
        // A ray that ends above the ground or passes beside the terrain
        // misses; one from below meets only back faces.
        EXPECT_EQ(LinePick(113.5f, 50, 7.25f, 0, -40, 0), 0);
        EXPECT_EQ(LinePick(90, 50, 7, 0, -100, 0), 0);
        EXPECT_EQ(LinePick(113.5f, -5, 7.25f, 0, 100, 0), 0);

        // On rolling hills a pick straight down lands where TerrainY says,
        // across cells of both diagonals; a long slanted pick finds the
        // first hill it meets.
        const int32_t hills = CreateTerrain(32);
        fillRolling(hills);
        ScaleEntity(hills, 3, 10, 2);
        PositionEntity(hills, -200, 0, 0);
        EntityPickMode(hills, 2);
        for (float x = 0.3f; x < 90; x += 7.7f)
            for (float z : {0.4f, 13.1f, 33.3f, 61.9f}) {
                ASSERT_EQ(LinePick(-200 + x, 20, z, 0, -30, 0), hills) << x << "," << z;
                EXPECT_NEAR(PickedY(), TerrainY(hills, -200 + x, 0, z), 1e-3f) << x << "," << z;
            }
        ASSERT_EQ(LinePick(-200 + 5, 20, 5, 90, -20, 50), hills);
        const float px = PickedX(), py = PickedY(), pz = PickedZ();
        EXPECT_NEAR(py, TerrainY(hills, px, 0, pz), 1e-3f);
        for (float f = 0; f < PickedTime() - 0.01f; f += 0.01f)
            EXPECT_GT(20 - 20 * f, TerrainY(hills, -195 + 90 * f, 0, 5 + 50 * f)) << "nothing before the hit";

        // A camera pick through the middle of the view.
        const int32_t cam = CreateCamera();
        PositionEntity(cam, 113.5f, 40, 7.25f);
        RotateEntity(cam, 90, 0, 0);
        EXPECT_EQ(CameraPick(cam, 32, 32), t);
        EXPECT_NEAR(PickedY(), TerrainY(t, PickedX(), 0, PickedZ()), 1e-3f);

        // A terrain shrunk to nothing is skipped with a note in the log.
        ScaleEntity(hills, 1e-7f, 1e-7f, 1e-7f);
        EXPECT_EQ(LinePick(-200, 1, 0, 0, -2, 0), 0);
    });
    bool ouch = false;
    for (const std::string& l : sink.logs) ouch |= l == "OUCH!";
    EXPECT_TRUE(ouch);
}

// Ellipsoids dropped from above steep hills and pushed down and sideways
// keep sliding on top of them and never pass through.
TEST(TerrainCollision, SlidingEllipsoidsStayOnSteepHills) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t t = CreateTerrain(64);
        fillRolling(t);
        ScaleEntity(t, 2, 40, 2);
        PositionEntity(t, -64, 0, -64);
        EntityType(t, 2);
        Collisions(1, 2, 2, 2);
        std::vector<int32_t> balls;
        for (int i = 0; i < 16; ++i) {
            const int32_t b = CreatePivot();
            EntityType(b, 1);
            EntityRadius(b, 1.5f, 1);
            const float x = float(i % 4) * 24 - 36, z = float(i / 4) * 24 - 36;
            PositionEntity(b, x, 42, z);
            ResetEntity(b);
            balls.push_back(b);
        }
        for (int step = 0; step < 200; ++step) {
            for (size_t i = 0; i < balls.size(); ++i) {
                const float a = float(step) * 0.05f + float(i) * 0.7f;
                TranslateEntity(balls[i], 0.5f * std::cos(a), -1, 0.5f * std::sin(a));
            }
            UpdateWorld();
            for (int32_t b : balls)
                ASSERT_GT(EntityY(b), TerrainY(t, EntityX(b), 0, EntityZ(b))) << "step " << step << " ball " << b;
        }
        for (int32_t b : balls) EXPECT_GE(CountCollisions(b), 1);
    });
}
