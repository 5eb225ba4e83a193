// tests/engine3d/collision/update_test.cpp: UpdateWorld moving entities by
// the collision rules: landings, slides on slopes, steps, box corners,
// ellipsoids, tiny radii, the records of both parties, errors and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/collision/collision_world.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"
#include "test_geometry.h"

namespace {

constexpr float kTol = 1e-4f;

int32_t geometry(const TestSurface& s, int32_t type) {
    const int32_t h = TestGeometry::create({s})->handle();
    EntityType(h, type);
    return h;
}

int32_t flatFloor(int32_t type = 2) {
    TestSurface s;
    s.floor(-10, -10, 10, 10, 0);
    return geometry(s, type);
}

int32_t mover(float x, float y, float z, float xRadius, float yRadius = 0, int32_t type = 1) {
    const int32_t h = CreatePivot();
    PositionEntity(h, x, y, z);
    EntityRadius(h, xRadius, yRadius);
    EntityType(h, type);
    return h;
}

Vector3 at(int32_t e) { return {EntityX(e, 1), EntityY(e, 1), EntityZ(e, 1)}; }

#define EXPECT_VEC_NEAR(v, ex, ey, ez, tol) \
    do {                                     \
        const Vector3 v_ = (v);              \
        EXPECT_NEAR(v_.x, ex, tol);          \
        EXPECT_NEAR(v_.y, ey, tol);          \
        EXPECT_NEAR(v_.z, ez, tol);          \
    } while (0)

}  // namespace

TEST(UpdateWorld, LandingOnAFloorByResponse) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        struct {
            int32_t response;
            Vector3 target, expected;
        } cases[] = {
            // Straight down: every response rests 0.001 above radius height.
            {1, {0, -1, 0}, {0, 0.501f, 0}},
            {2, {0, -1, 0}, {0, 0.501f, 0}},
            {3, {0, -1, 0}, {0, 0.501f, 0}},
            // Diagonally: stop where the plane is met, or slide on to x = 2.
            {1, {2, -1, 0}, {2 * (0.5f - 0.001f / 3), 0.501f, 0}},
            {2, {2, -1, 0}, {2, 0.501f, 0}},
            {3, {2, -1, 0}, {2, 0.501f, 0}},
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.response);
            ClearWorld();
            ClearCollisions();
            Collisions(1, 2, 2, c.response);
            const int32_t m = mover(0, 2, 0, 0.5f);
            const int32_t floor = flatFloor();  // created after the mover: its record must survive
            PositionEntity(m, c.target.x, c.target.y, c.target.z);
            UpdateWorld();
            EXPECT_VEC_NEAR(at(m), c.expected.x, c.expected.y, c.expected.z, kTol);
            ASSERT_EQ(CountCollisions(m), 1);
            EXPECT_EQ(CollisionEntity(m, 1), floor);
            EXPECT_NEAR(CollisionTime(m, 1), 0.5f, kTol);
            EXPECT_VEC_NEAR((Vector3{CollisionNX(m, 1), CollisionNY(m, 1), CollisionNZ(m, 1)}), 0, 1, 0, kTol);
            EXPECT_NEAR(CollisionY(m, 1), 0, kTol);
            EXPECT_NEAR(CollisionX(m, 1), c.target.x / 2, kTol);
            EXPECT_EQ(CollisionSurface(m, 1), 1);
            EXPECT_GE(CollisionTriangle(m, 1), 0);
            ASSERT_EQ(CountCollisions(floor), 1);
            EXPECT_EQ(CollisionEntity(floor, 1), m);
            EXPECT_EQ(EntityCollided(m, 2), floor);
            EXPECT_EQ(EntityCollided(floor, 1), m);
            EXPECT_EQ(EntityCollided(m, 3), 0);
            // The statistics count the floor's triangles of this update only.
            const uint32_t tested = updateTriangleTests();
            EXPECT_GE(tested, 2u);
            EntityPickMode(floor, 2);
            LinePick(0, 5, 0, 0, -10, 0);
            EXPECT_EQ(updateTriangleTests(), tested);
            // Resting there, the next update tests nothing and forgets the records.
            UpdateWorld();
            EXPECT_EQ(CountCollisions(m), 0);
            EXPECT_EQ(CountCollisions(floor), 0);
        }
    });
}

// A sphere dropped onto a 30 degree slope: sliding (2) goes down the slope
// by the length left after the contact; stopping (1) and sliding without
// sliding down (3) stay where they touched.
TEST(UpdateWorld, DropOnASlope) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const float angle = 30 * kDegToRad, slope = std::tan(angle);
        const float s = std::sin(angle), c = std::cos(angle);
        const float r = 0.5f, top = 3, drop = 5;
        const float rest = (r + 0.001f) / c;        // height of the stop on the vertical line
        const float left = drop - (top - rest);     // motion left after the contact
        struct {
            int32_t response;
            float x, y;
        } cases[] = {
            {1, 0, rest},
            {2, left * c * s, rest - left * s * s},
            {3, 0, rest},
        };
        for (auto& k : cases) {
            SCOPED_TRACE(k.response);
            ClearWorld();
            ClearCollisions();
            Collisions(1, 2, 2, k.response);
            TestSurface surface;
            surface.quad({-10, 10 * slope, -10}, {-10, 10 * slope, 10}, {10, -10 * slope, 10},
                         {10, -10 * slope, -10});
            geometry(surface, 2);
            const int32_t m = mover(0, top, 0, r);
            PositionEntity(m, 0, top - drop, 0);
            UpdateWorld();
            EXPECT_NEAR(EntityX(m), k.x, 1e-3f);
            EXPECT_NEAR(EntityY(m), k.y, 1e-3f);
            ASSERT_GE(CountCollisions(m), 1);
            EXPECT_NEAR(CollisionNX(m, 1), s, kTol);
            EXPECT_NEAR(CollisionNY(m, 1), c, kTol);
        }
    });
}

// With response 3 a move down and sideways into the slope slides along it
// only as far as its horizontal part allows.
TEST(UpdateWorld, SlideWithoutSlidingDownKeepsHorizontalLength) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 3);
        TestSurface surface;
        const float slope = std::tan(30 * kDegToRad);
        surface.quad({-10, 10 * slope, -10}, {-10, 10 * slope, 10}, {10, -10 * slope, 10}, {10, -10 * slope, -10});
        geometry(surface, 2);
        const int32_t m = mover(0, 1, 0, 0.5f);
        const Vector3 start = at(m);
        PositionEntity(m, 0, -3, 1);  // 1 unit sideways, far down
        UpdateWorld();
        const Vector3 end = at(m);
        const float horizontal = std::hypot(end.x - start.x, end.z - start.z);
        EXPECT_LE(horizontal, 1 + kTol);
        EXPECT_GT(end.z, 0.4f);
        EXPECT_NEAR(end.x * std::sin(30 * kDegToRad) + end.y * std::cos(30 * kDegToRad), 0.501f, 1e-3f);
    });
}

TEST(UpdateWorld, EllipsoidsAreScaledSpheres) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 2);
        flatFloor();
        TestSurface wall;  // facing -x at x = 3
        wall.quad({3, -5, -5}, {3, -5, 5}, {3, 5, 5}, {3, 5, -5});
        geometry(wall, 2);
        const int32_t tall = mover(0, 5, 0, 1, 2);
        PositionEntity(tall, 0, -1, 0);
        UpdateWorld();
        EXPECT_NEAR(EntityY(tall), 2.002f, 1e-3f);  // twice as tall as wide
        PositionEntity(tall, 6, EntityY(tall), 0);
        UpdateWorld();
        EXPECT_NEAR(EntityX(tall), 3 - 1.001f, 1e-3f);

        // Against a slope the record holds the slope's own normal and a
        // point on it.
        ClearWorld();
        TestSurface surface;
        const float slope = std::tan(30 * kDegToRad);
        surface.quad({-10, 10 * slope, -10}, {-10, 10 * slope, 10}, {10, -10 * slope, 10}, {10, -10 * slope, -10});
        geometry(surface, 2);
        const int32_t e = mover(0, 4, 0, 0.5f, 1);
        PositionEntity(e, 0, -4, 0);
        UpdateWorld();
        ASSERT_GE(CountCollisions(e), 1);
        EXPECT_NEAR(CollisionNX(e, 1), 0.5f, kTol);
        EXPECT_NEAR(CollisionNY(e, 1), std::cos(30 * kDegToRad), kTol);
        EXPECT_NEAR(CollisionX(e, 1) * 0.5f + CollisionY(e, 1) * std::cos(30 * kDegToRad), 0, 1e-3f);
    });
}

// Walking with gravity: steps lower than the radius are climbed, a wall is
// not; by a sphere and by an ellipsoid narrower than it is tall.
TEST(UpdateWorld, WalkingUpStepsButNotWalls) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 2);
        struct {
            float riser, rx, ry;
        } cases[] = {{0.2f, 0.5f, 0.5f}, {1.0f, 0.5f, 0.5f}, {0.2f, 0.35f, 0.5f}, {1.0f, 0.35f, 0.5f}};
        for (auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.riser << " " << c.rx << "x" << c.ry);
            ClearWorld();
            TestSurface s;
            s.floor(-5, -5, 2, 5, 0);
            for (int step = 0; step < 3; ++step) {
                const float x = 2.0f + float(step), y0 = c.riser * float(step), y1 = y0 + c.riser;
                s.quad({x, y0, -5}, {x, y0, 5}, {x, y1, 5}, {x, y1, -5});  // riser facing -x
                s.floor(x, -5, step == 2 ? 12 : x + 1, 5, y1);
            }
            geometry(s, 2);
            // Resting height: 0.001 above the floor in the space where the
            // ellipsoid is a sphere of its x radius.
            const float rest = (c.rx + 0.001f) * c.ry / c.rx;
            const int32_t m = mover(0, rest, 0, c.rx, c.ry);
            float lowest = 1e9f;
            for (int frame = 0; frame < 100; ++frame) {
                TranslateEntity(m, 0.1f, -0.05f, 0);
                UpdateWorld();
                lowest = std::min(lowest, EntityY(m) - (EntityX(m) >= 2 ? c.riser : 0));
            }
            if (c.riser < 0.5f) {
                EXPECT_GT(EntityX(m), 7);
                EXPECT_NEAR(EntityY(m), 3 * c.riser + rest, 1e-3f);
                EXPECT_GT(lowest, rest - 0.05f);  // never sank into a tread
            } else {
                EXPECT_NEAR(EntityX(m), 2 - (c.rx + 0.001f), 1e-3f);
                EXPECT_NEAR(EntityY(m), rest, 1e-3f);
            }
        }
    });
}

// Moving into a box, also diagonally into its corner, never ends inside
// the box or closer than the radius.
TEST(UpdateWorld, BoxesAndTheirCorners) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 5, 3, 2);
        const Vector3 targets[] = {{0.3f, 0, 0.3f}, {0, 0, 0.5f}, {0.5f, 0, -0.2f}, {-0.2f, 0.1f, 3}, {1.2f, 0, 1.2f}};
        for (const Vector3& target : targets) {
            SCOPED_TRACE(testing::Message() << target.x << "," << target.z);
            ClearWorld();
            const int32_t box = CreatePivot();
            EntityType(box, 5);
            RotateEntity(box, 0, 10, 0);
            ScaleEntity(box, 3, 3, 3);  // the box ignores scale
            const int32_t m = mover(-3, 0, -3, 0.5f);
            PositionEntity(m, target.x, target.y, target.z);
            UpdateWorld();
            ASSERT_GE(CountCollisions(m), 1);
            EXPECT_EQ(CollisionEntity(m, 1), box);
            EXPECT_EQ(CollisionSurface(m, 1), 0);
            EXPECT_EQ(CollisionTriangle(m, 1), -1);
            // Distance from the centre to the unit box in the box's frame.
            TFormPoint(EntityX(m, 1), EntityY(m, 1), EntityZ(m, 1), 0, box);
            const Vector3 local = Vector3{TFormedX(), TFormedY(), TFormedZ()} * 3;  // undo the scale
            const Vector3 outside{std::max(std::fabs(local.x) - 1, 0.0f), std::max(std::fabs(local.y) - 1, 0.0f),
                                  std::max(std::fabs(local.z) - 1, 0.0f)};
            EXPECT_GE(length(outside), 0.5f);
        }
    });
}

TEST(UpdateWorld, TinyAndZeroMoves) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 2);
        TestSurface wall;
        wall.quad({0, -5, -5}, {0, -5, 5}, {0, 5, 5}, {0, 5, -5});
        const int32_t w = geometry(wall, 2);
        const int32_t m = mover(-0.3f, 0, 0, 0.5f);  // already overlapping the wall
        UpdateWorld();
        EXPECT_EQ(CountCollisions(m), 0);  // never moved: never tested
        EXPECT_EQ(CountCollisions(w), 0);
        MoveEntity(m, 0.0000005f, 0, 0);
        UpdateWorld();
        EXPECT_EQ(EntityX(m), -0.3f);  // a sub-threshold move is undone
        PositionEntity(m, -0.2f, 0, 0);
        ResetEntity(m);
        UpdateWorld();
        EXPECT_EQ(CountCollisions(m), 0);
        EXPECT_EQ(EntityX(m), -0.2f);
    });
}

// The smallest radius the game uses rests on a tiled floor and walks over
// its seams without falling through.
TEST(UpdateWorld, TinyRadiusWalksOverSeams) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 2);
        TestSurface tiles;
        for (int x = -4; x < 4; ++x)
            for (int z = -4; z < 4; ++z) tiles.floor(float(x) * 0.5f, float(z) * 0.5f, float(x + 1) * 0.5f, float(z + 1) * 0.5f, 0);
        geometry(tiles, 2);
        const float r = 0.0140625f;
        const int32_t m = mover(-1.9f, 1, -1.7f, r, r);
        PositionEntity(m, -1.9f, -1, -1.7f);
        UpdateWorld();
        EXPECT_NEAR(EntityY(m), r + 0.001f, kTol);
        for (int frame = 0; frame < 120; ++frame) {
            TranslateEntity(m, 0.03f, -0.02f, 0.025f);
            UpdateWorld();
            ASSERT_GT(EntityY(m), r) << frame;
        }
        EXPECT_GT(EntityX(m), 1.5f);
    });
}

// A closed box seen from inside has only back faces: leaving is not blocked.
// Turned inwards, the same box holds the mover.
TEST(UpdateWorld, BackFacesNeverBlock) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 2);
        for (bool inward : {false, true}) {
            ClearWorld();
            TestSurface s;
            s.box({-2, -2, -2}, {2, 2, 2}, inward);
            geometry(s, 2);
            const int32_t m = mover(0, 0, 0, 0.5f);
            PositionEntity(m, 5, 0, 0);
            UpdateWorld();
            EXPECT_NEAR(EntityX(m), inward ? 2 - 0.501f : 5, 1e-3f);
            EXPECT_EQ(CountCollisions(m), inward ? 1 : 0);
        }
    });
}

// A sphere dropped into a V-shaped valley rests touching both sides.
TEST(UpdateWorld, SettlesInACrease) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 2);
        TestSurface v;
        v.quad({-5, 5, -5}, {-5, 5, 5}, {0, 0, 5}, {0, 0, -5});  // left side, normal (1, 1, 0)
        v.quad({0, 0, -5}, {0, 0, 5}, {5, 5, 5}, {5, 5, -5});    // right side, normal (-1, 1, 0)
        geometry(v, 2);
        const int32_t m = mover(0.3f, 3, 0.2f, 0.5f);
        for (int frame = 0; frame < 10; ++frame) {
            TranslateEntity(m, 0.05f, -1, 0.1f);
            UpdateWorld();
        }
        const Vector3 p = at(m);
        const float left = (p.x + p.y) / std::sqrt(2.0f), right = (p.y - p.x) / std::sqrt(2.0f);
        EXPECT_GE(left, 0.5f);
        EXPECT_GE(right, 0.5f);
        EXPECT_LT(p.y, 0.5f * std::sqrt(2.0f) + 0.05f);  // down in the valley
    });
}

// The nine rules of the game: methods 1, 2 and 3, responses 0 to 3, a
// rule repeated with another response keeping the first.
TEST(UpdateWorld, TheGamesNineRules) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t rules[][4] = {{1, 2, 2, 2}, {3, 2, 2, 1}, {4, 2, 2, 1}, {1, 5, 3, 2}, {1, 1, 3, 0},
                                    {1, 6, 1, 3}, {3, 5, 2, 1}, {3, 6, 2, 1}, {7, 2, 2, 1}, {1, 2, 2, 1}};
        for (auto& r : rules) Collisions(r[0], r[1], r[2], r[3]);
        const int32_t floor = flatFloor(2);
        const int32_t crate = CreatePivot();
        PositionEntity(crate, 3, 0.5f, 0);
        EntityBox(crate, 0.5f, 0.5f, 0.5f, -1, -1, -1);  // negative sizes are sorted
        EntityType(crate, 5);
        const int32_t bubble = CreatePivot();
        PositionEntity(bubble, 0, 0.0150625f, 3);
        EntityRadius(bubble, 0.5f);
        EntityType(bubble, 6);
        const int32_t other = CreatePivot();
        PositionEntity(other, -3, 0.5f, 0);
        EntityBox(other, -0.5f, -0.5f, -0.5f, 1, 1, 1);
        EntityType(other, 1);
        const int32_t player = mover(0, 1, 0, 0.0140625f, 0.0140625f, 1);
        const int32_t enemy = mover(5, 1, 5, 0.3f, 0, 3);

        PositionEntity(player, 1, -1, 0);  // diagonal fall: response 2 of the first rule slides on
        PositionEntity(enemy, 6, -1, 5);   // response 1 stops at the contact
        UpdateWorld();
        EXPECT_NEAR(EntityX(player), 1, kTol);
        EXPECT_NEAR(EntityY(player), 0.0150625f, kTol);
        EXPECT_EQ(EntityCollided(player, 2), floor);
        EXPECT_NEAR(EntityY(enemy), 0.301f, kTol);
        EXPECT_LT(EntityX(enemy), 5.5f);
        EXPECT_EQ(CountCollisions(floor), 2);

        TranslateEntity(player, 3, 0, 0);  // into the crate
        UpdateWorld();
        EXPECT_EQ(EntityCollided(player, 5), crate);
        EXPECT_EQ(EntityCollided(crate, 1), player);
        EXPECT_NEAR(EntityX(player), 2.5f - 0.0150625f, kTol);

        PositionEntity(player, 0, 0.0150625f, 0);
        ResetEntity(player);
        PositionEntity(player, 0, 0.0150625f, 5);  // head on into the bubble's sphere
        UpdateWorld();
        EXPECT_EQ(EntityCollided(player, 6), bubble);
        EXPECT_NEAR(EntityZ(player), 3 - 0.5150625f, 1e-3f);

        PositionEntity(player, 0, 0.0150625f, 0);
        ResetEntity(player);
        PositionEntity(player, -5, 0.0150625f, 0);  // into the other type-1 entity's box
        UpdateWorld();
        EXPECT_EQ(EntityCollided(player, 1), other);
        EXPECT_EQ(EntityCollided(other, 1), player);
        EXPECT_GE(EntityX(player), -2.5f);
    });
}

TEST(UpdateWorld, ChecksRaiseTheirTexts) {
    runGraphics([] {
        struct {
            std::function<void()> call;
            const char* message;
        } before[] = {
            {[] { UpdateWorld(); }, "3D Graphics mode not set"},
            {[] { Collisions(1, 2, 2, 2); }, "3D Graphics mode not set"},
            {[] { ClearCollisions(); }, "3D Graphics mode not set"},
        };
        for (auto& c : before) EXPECT_EQ(errorOf(c.call), c.message);
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 2);
        flatFloor();
        const int32_t m = mover(0, 1, 0, 0.5f);
        PositionEntity(m, 0, -1, 0);
        UpdateWorld();
        ASSERT_EQ(CountCollisions(m), 1);
        struct {
            std::function<void()> call;
            const char* message;
        } cases[] = {
            {[=] { CollisionX(m, 0); }, "Collision index out of range"},
            {[=] { CollisionNY(m, 2); }, "Collision index out of range"},
            {[=] { CollisionEntity(m, -1); }, "Collision index out of range"},
            {[=] { EntityType(m, 1000); }, "EntityType ID must be in the range 0...999"},
            {[=] { EntityType(m, -1); }, "EntityType ID must be in the range 0...999"},
            {[=] { Collisions(1, 1000, 2, 2); }, "EntityType ID must be in the range 0...999"},
            {[=] { CountCollisions(99999); }, "Entity does not exist"},
            {[=] { EntityRadius(0, 1); }, "Entity does not exist"},
            {[=] { CollisionX(m, 1); }, "no error"},
        };
        for (auto& c : cases) EXPECT_EQ(errorOf(c.call), c.message);
        EXPECT_EQ(GetEntityType(m), 1);
        // A freed party is named 0 in the records that outlive it.
        FreeEntity(CollisionEntity(m, 1));
        EXPECT_EQ(CollisionEntity(m, 1), 0);
        EXPECT_EQ(EntityCollided(m, 2), 0);
        UpdateWorld();
    });
}

// NaN places, huge sweeps and unusable radii: no crash, no NaN carried
// into other entities, and sound movement afterwards.
TEST(UpdateWorld, BadInputStaysContained) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        Collisions(1, 2, 2, 2);
        Collisions(1, 1, 1, 2);
        flatFloor();
        const int32_t bad = mover(0, 1, 0, 0.5f);
        const int32_t good = mover(2, 1, 0, 0.5f);
        PositionEntity(bad, nan, 1, 0);
        PositionEntity(good, -2, -1, 0);  // sweeps past the bad one
        UpdateWorld();
        EXPECT_VEC_NEAR(at(good), -2, 0.501f, 0, 1e-3f);
        UpdateWorld();
        PositionEntity(bad, 0, 1, 0);
        UpdateWorld();
        PositionEntity(bad, 0, -1e30f, 0);  // a huge sweep lands on the floor
        UpdateWorld();
        EXPECT_VEC_NEAR(at(bad), 0, 0.501f, 0, 1e-3f);

        for (float radius : {0.0f, -2.0f, nan}) {
            SCOPED_TRACE(radius);
            const int32_t point = mover(5, 1, 5, radius);
            PositionEntity(point, 5, -1, 5);
            UpdateWorld();
            EXPECT_NEAR(EntityY(point), 0.001f, kTol);  // swept as a point
        }
    });
}

// Many contacts in one update: every record stays whole while the pool
// grows, and a recursive type reaches a whole hierarchy.
TEST(UpdateWorld, ManyRecordsAndRecursiveTypes) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 2);
        const int32_t floor = flatFloor();
        const int32_t group = CreatePivot();
        std::vector<int32_t> movers;
        for (int n = 0; n < 300; ++n) {
            const int32_t m = CreatePivot(group);
            PositionEntity(m, float(n % 20) - 9.5f, 2, float(n / 20) - 7.5f);
            EntityRadius(m, 0.25f);
            movers.push_back(m);
        }
        EntityType(group, 1, 1);
        EXPECT_EQ(GetEntityType(movers[123]), 1);
        TranslateEntity(group, 0, -3, 0);
        UpdateWorld();
        ASSERT_EQ(CountCollisions(floor), 300);
        for (int n = 0; n < 300; ++n) {
            ASSERT_EQ(CountCollisions(movers[size_t(n)]), 1);
            EXPECT_EQ(CollisionEntity(floor, n + 1), movers[size_t(n)]);
            EXPECT_EQ(CollisionEntity(movers[size_t(n)], 1), floor);
            EXPECT_NEAR(CollisionX(floor, n + 1), EntityX(movers[size_t(n)], 1), kTol);
            EXPECT_NEAR(EntityY(movers[size_t(n)], 1), 0.251f, kTol);
        }
    });
}
