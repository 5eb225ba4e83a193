// tests/engine3d/collision/mesh_collision_test.cpp: mesh entities as
// collision and pick geometry: primitives and hand-built meshes stopping and
// sliding movers, the collider following geometry edits, picks reporting the
// surface and triangle, transformed meshes, the broad phase, tiny radii.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/collision/collision_world.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"

namespace {

constexpr float kTol = 1e-4f;

// A mesh of one surface: a square at height y from -half to half, facing
// up, as two triangles (0 1 2 and 0 2 3).
int32_t meshFloor(float half, float y = 0, int32_t type = 2) {
    const int32_t m = CreateMesh();
    const int32_t s = CreateSurface(m);
    AddVertex(s, -half, y, -half);
    AddVertex(s, -half, y, half);
    AddVertex(s, half, y, half);
    AddVertex(s, half, y, -half);
    AddTriangle(s, 0, 1, 2);
    AddTriangle(s, 0, 2, 3);
    EntityType(m, type);
    EntityPickMode(m, 2);
    return m;
}

int32_t mover(float x, float y, float z, float xRadius, float yRadius = 0) {
    const int32_t h = CreatePivot();
    PositionEntity(h, x, y, z);
    EntityRadius(h, xRadius, yRadius);
    EntityType(h, 1);
    return h;
}

// Puts `m` at `from`, forgets its motion, then moves it to `to` in one update.
void sweep(int32_t m, const Vector3& from, const Vector3& to) {
    PositionEntity(m, from.x, from.y, from.z);
    ResetEntity(m);
    PositionEntity(m, to.x, to.y, to.z);
    UpdateWorld();
}

}  // namespace

TEST(MeshCollision, CubeStopsAMoverAndRecordsItsTopFace) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 1);
        const int32_t cube = CreateCube();
        EntityType(cube, 2);
        const int32_t m = mover(0.3f, 5, -0.2f, 0.5f);
        PositionEntity(m, 0.3f, -5, -0.2f);
        UpdateWorld();
        EXPECT_NEAR(EntityY(m), 1.501f, kTol);
        ASSERT_EQ(CountCollisions(m), 1);
        EXPECT_EQ(CollisionEntity(m, 1), cube);
        EXPECT_EQ(CollisionSurface(m, 1), GetSurface(cube, 1));
        // Face 4 of the cube (+Y) is triangles 8 and 9; (0.3, -0.2) lies in
        // triangle 8 (corners (-1,1,1), (1,1,1), (1,1,-1)).
        EXPECT_EQ(CollisionTriangle(m, 1), 8);
        EXPECT_NEAR(CollisionNY(m, 1), 1, kTol);
        EXPECT_NEAR(CollisionX(m, 1), 0.3f, kTol);
        EXPECT_NEAR(CollisionY(m, 1), 1, kTol);
        // The cube holds the mirrored record.
        ASSERT_EQ(CountCollisions(cube), 1);
        EXPECT_EQ(CollisionEntity(cube, 1), m);
        EXPECT_EQ(CollisionTriangle(cube, 1), 8);

        // Freeing the mesh frees its collider; nothing is hit afterwards.
        FreeEntity(cube);
        sweep(m, {0, 5, 0}, {0, -5, 0});
        EXPECT_NEAR(EntityY(m), -5, kTol);
        EXPECT_EQ(CountCollisions(m), 0);
    });
}

// A slope rising along +x at 1 in 2 made with AddTriangle: a sphere
// dropped on it stops where it touches with response 1 and 3 and slides
// down with response 2.
TEST(MeshCollision, SlopeFromAMeshStopsOrSlidesByResponse) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const Vector3 n = normalize(Vector3{-0.5f, 1, 0});
        for (int32_t response : {1, 2, 3}) {
            SCOPED_TRACE(response);
            ClearWorld();
            ClearCollisions();
            Collisions(1, 2, 2, response);
            const int32_t slope = CreateMesh();
            const int32_t s = CreateSurface(slope);
            AddVertex(s, -10, -5, -10);
            AddVertex(s, -10, -5, 10);
            AddVertex(s, 10, 5, 10);
            AddVertex(s, 10, 5, -10);
            AddTriangle(s, 0, 1, 2);
            AddTriangle(s, 0, 2, 3);
            EntityType(slope, 2);
            const int32_t m = mover(0, 3, 0, 0.5f);
            PositionEntity(m, 0, -3, 0);
            UpdateWorld();
            const Vector3 p{EntityX(m), EntityY(m), EntityZ(m)};
            EXPECT_NEAR(dot(n, p), 0.501f, 1e-3f);  // resting 0.001 off the slope
            EXPECT_NEAR(p.z, 0, kTol);
            if (response == 2) {
                EXPECT_LT(p.x, -0.5f);  // slid downhill
            } else {
                EXPECT_NEAR(p.x, 0, kTol);
                EXPECT_NEAR(p.y, 0.501f * std::sqrt(1.25f), 1e-3f);
            }
            ASSERT_GE(CountCollisions(m), 1);
            EXPECT_EQ(CollisionSurface(m, 1), s);
            EXPECT_NEAR(CollisionNX(m, 1), n.x, kTol);
            EXPECT_NEAR(CollisionNY(m, 1), n.y, kTol);
        }
    });
}

// Every kind of geometry edit reaches the collider: the mover, dropped
// from above after the edit, lands on the edited geometry.
TEST(MeshCollision, ColliderFollowsGeometryEdits) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const float none = std::numeric_limits<float>::quiet_NaN();  // falls through, picks nothing
        struct {
            const char* edit;
            void (*apply)(int32_t mesh);
            float x, restY, pickY;
        } cases[] = {
            {"none", [](int32_t) {}, 0, 0.501f, 0},
            {"VertexCoords",
             [](int32_t m) {
                 const int32_t s = GetSurface(m, 1);
                 for (int v = 0; v < 4; ++v) VertexCoords(s, v, VertexX(s, v), 2, VertexZ(s, v));
             },
             0, 2.501f, 2},
            // Triangle 0 becomes y = 3/8 (z - x); the sphere rests 0.501
            // off it along its normal, straight above where it fell.
            {"one corner raised", [](int32_t m) { VertexCoords(GetSurface(m, 1), 1, -4, 3, 4); }, -2,
             0.75f + 0.501f * std::sqrt(1 + 2 * 0.375f * 0.375f), 0.75f},
            {"NaN corner drops both of its triangles",
             [](int32_t m) { VertexCoords(GetSurface(m, 1), 0, std::numeric_limits<float>::quiet_NaN(), 0, 0); },
             0, none, none},
            {"PositionMesh", [](int32_t m) { PositionMesh(m, 0, 1.5f, 0); }, 0, 2.001f, 1.5f},
            {"ScaleMesh", [](int32_t m) { ScaleMesh(m, 0.1f, 1, 0.1f); }, 0, 0.501f, 0},
            {"ScaleMesh past the mover", [](int32_t m) { ScaleMesh(m, 0.1f, 1, 0.1f); }, 1, none, none},
            {"RotateMesh upside down (back face)", [](int32_t m) { RotateMesh(m, 180, 0, 0); }, 0, none, none},
            {"FitMesh", [](int32_t m) { FitMesh(m, -4, 3, -4, 8, 0, 8); }, 0, 3.501f, 3},
            {"AddTriangle above",
             [](int32_t m) {
                 const int32_t s = CreateSurface(m);
                 AddVertex(s, -1, 1, -1);
                 AddVertex(s, -1, 1, 1);
                 AddVertex(s, 1, 1, 0);
                 AddTriangle(s, 0, 1, 2);
             },
             0, 1.501f, 1},
            {"AddMesh of a cube",
             [](int32_t m) {
                 const int32_t cube = CreateCube();
                 PositionMesh(cube, 0, 1, 0);
                 AddMesh(cube, m);
                 FreeEntity(cube);
             },
             0, 2.501f, 2},
            {"ClearSurface", [](int32_t m) { ClearSurface(GetSurface(m, 1), 0, 1); }, 0, none, none},
        };
        Collisions(1, 2, 2, 1);
        for (auto& c : cases) {
            SCOPED_TRACE(c.edit);
            ClearWorld();
            const int32_t floor = meshFloor(4);
            const int32_t m = mover(c.x, 10, 0, 0.5f);
            sweep(m, {c.x, 10, 0}, {c.x, -5, 0});  // builds the collider before the edit
            c.apply(floor);
            sweep(m, {c.x, 10, 0}, {c.x, -5, 0});
            // A pick sees the same geometry without an update in between.
            if (std::isnan(c.restY)) {
                EXPECT_NEAR(EntityY(m), -5, kTol);
                EXPECT_EQ(LinePick(c.x, 10, 0, 0, -20, 0), 0);
            } else {
                EXPECT_NEAR(EntityY(m), c.restY, 1e-3f);
                EXPECT_EQ(LinePick(c.x, 10, 0, 0, -20, 0), floor);
                EXPECT_NEAR(PickedY(), c.pickY, 1e-3f);
            }
        }
    });
}

TEST(MeshCollision, PicksReportSurfaceTrianglePointAndNormal) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        // Surface a: the floor, its triangle 0 where z > x; surface b: a
        // wall facing -x at x = 3, its triangle 0 where z > y.
        const int32_t mesh = meshFloor(10);
        const int32_t a = GetSurface(mesh, 1);
        const int32_t b = CreateSurface(mesh);
        AddVertex(b, 3, -5, -5);
        AddVertex(b, 3, -5, 5);
        AddVertex(b, 3, 5, 5);
        AddVertex(b, 3, 5, -5);
        AddTriangle(b, 0, 1, 2);
        AddTriangle(b, 0, 2, 3);
        struct {
            Vector3 from, along;
            float radius;
            int32_t surface, triangle;
            Vector3 point, normal;
        } cases[] = {
            {{-2, 5, 1}, {0, -10, 0}, 0, a, 0, {-2, 0, 1}, {0, 1, 0}},
            {{2, 5, -1}, {0, -10, 0}, 0, a, 1, {2, 0, -1}, {0, 1, 0}},
            {{-5, 2, 1}, {10, 0, 0}, 0, b, 1, {3, 2, 1}, {-1, 0, 0}},
            {{-5, 1, 2}, {10, 0, 0}, 0, b, 0, {3, 1, 2}, {-1, 0, 0}},
            {{-5, 1, 2}, {10, 0, 0}, 0.5f, b, 0, {3, 1, 2}, {-1, 0, 0}},  // a fat pick touches at the same point
        };
        for (auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.from.x << " " << c.radius);
            EXPECT_EQ(LinePick(c.from.x, c.from.y, c.from.z, c.along.x, c.along.y, c.along.z, c.radius), mesh);
            EXPECT_EQ(PickedSurface(), c.surface);
            EXPECT_EQ(PickedTriangle(), c.triangle);
            EXPECT_NEAR(PickedX(), c.point.x, kTol);
            EXPECT_NEAR(PickedY(), c.point.y, kTol);
            EXPECT_NEAR(PickedZ(), c.point.z, kTol);
            EXPECT_NEAR(PickedNX(), c.normal.x, kTol);
            EXPECT_NEAR(PickedNY(), c.normal.y, kTol);
            EXPECT_NEAR(PickedNZ(), c.normal.z, kTol);
        }

        // The same floor turned and moved: point and normal follow it.
        PositionEntity(mesh, 0, 1, 0);
        RotateEntity(mesh, 0, 30, 90);
        TFormNormal(0, 1, 0, mesh, 0);
        const Vector3 n{TFormedX(), TFormedY(), TFormedZ()};
        TFormPoint(0.5f, 0, 0.7f, mesh, 0);  // in triangle 0
        const Vector3 p{TFormedX(), TFormedY(), TFormedZ()};
        ASSERT_LT(std::fabs(n.y), 0.01f);  // really turned
        EXPECT_EQ(LinePick(p.x + 5 * n.x, p.y + 5 * n.y, p.z + 5 * n.z, -10 * n.x, -10 * n.y, -10 * n.z), mesh);
        EXPECT_EQ(PickedSurface(), a);
        EXPECT_EQ(PickedTriangle(), 0);
        EXPECT_NEAR(PickedX(), p.x, kTol);
        EXPECT_NEAR(PickedY(), p.y, kTol);
        EXPECT_NEAR(PickedZ(), p.z, kTol);
        EXPECT_NEAR(PickedNX(), n.x, kTol);
        EXPECT_NEAR(PickedNY(), n.y, kTol);
        EXPECT_NEAR(PickedNZ(), n.z, kTol);
        RotateEntity(mesh, 0, 0, 0);
        PositionEntity(mesh, 0, 0, 0);

        // From a camera looking straight down through the viewport centre,
        // and along an entity's Z axis.
        const int32_t cam = CreateCamera();
        PositionEntity(cam, -2, 6, 1);
        RotateEntity(cam, 90, 0, 0);
        EXPECT_EQ(CameraPick(cam, 160, 120), mesh);
        EXPECT_EQ(PickedSurface(), a);
        EXPECT_EQ(PickedTriangle(), 0);
        EXPECT_NEAR(PickedX(), -2, 1e-3f);
        EXPECT_NEAR(PickedZ(), 1, 1e-3f);
        EXPECT_NEAR(PickedNY(), 1, kTol);
        const int32_t eye = CreatePivot();
        PositionEntity(eye, 0, 1, 2);
        RotateEntity(eye, 0, -90, 0);  // Z axis along +x
        EXPECT_EQ(EntityPick(eye, 2), 0);  // out of reach
        EXPECT_EQ(EntityPick(eye, 5), mesh);
        EXPECT_EQ(PickedSurface(), b);
        EXPECT_EQ(PickedTriangle(), 0);
        EXPECT_NEAR(PickedX(), 3, kTol);

        // Hidden meshes and pick mode 0 are not picked.
        HideEntity(mesh);
        EXPECT_EQ(LinePick(-2, 5, 1, 0, -10, 0), 0);
        ShowEntity(mesh);
        EntityPickMode(mesh, 0);
        EXPECT_EQ(LinePick(-2, 5, 1, 0, -10, 0), 0);
    });
}

// The mesh's whole world transform places it: scale, rotation and a parent.
TEST(MeshCollision, ScaledRotatedMeshCollidesWhereItIsDrawn) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 1);
        const int32_t holder = CreatePivot();
        PositionEntity(holder, 0, 0, 10);
        const int32_t cube = CreateCube(holder);
        EntityType(cube, 2);
        ScaleEntity(cube, 1, 2, 3);
        RotateEntity(cube, 0, 90, 0);  // the 3-long Z axis now lies along X
        const int32_t m = mover(20, 0.5f, 10, 0.5f);
        PositionEntity(m, 0, 0.5f, 10);
        UpdateWorld();
        EXPECT_NEAR(EntityX(m), 3.501f, kTol);
        ASSERT_EQ(CountCollisions(m), 1);
        EXPECT_NEAR(CollisionNX(m, 1), 1, kTol);
        EXPECT_NEAR(CollisionX(m, 1), 3, 1e-3f);
        // Its top is at y = 2 now.
        sweep(m, {0.5f, 8, 10}, {0.5f, 0, 10});
        EXPECT_NEAR(EntityY(m), 2.501f, kTol);
        // An ellipsoid twice as tall as wide rests twice as high.
        EntityRadius(m, 0.5f, 1);
        sweep(m, {0.5f, 8, 10}, {0.5f, 0, 10});
        EXPECT_NEAR(EntityY(m), 3.002f, 1e-3f);
        // Moving the parent moves the geometry.
        PositionEntity(holder, 0, 10, 10);
        UpdateWorld();  // the mesh's own step takes the new place
        sweep(m, {0.5f, 18, 10}, {0.5f, 0, 10});
        EXPECT_NEAR(EntityY(m), 13.002f, 1e-3f);
    });
}

// The broad phase skips targets whose bounds the sweep does not reach,
// without changing what is hit: a mover far from a mesh tests none of its
// triangles; boxes and spheres placed by rotations are still hit at their
// corners.
TEST(MeshCollision, FarTargetsNeverReachTheExactTest) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        Collisions(1, 2, 2, 2);
        Collisions(1, 3, 3, 1);
        const int32_t floor = meshFloor(4);
        const int32_t m = mover(100, 5, 0, 0.5f);
        sweep(m, {100, 5, 0}, {100, -5, 0});
        EXPECT_EQ(updateTriangleTests(), 0u);
        EXPECT_EQ(CountCollisions(m), 0);
        sweep(m, {4.3f, 5, 0}, {4.3f, -5, 0});  // just off the edge: the sphere still grazes it
        EXPECT_GT(updateTriangleTests(), 0u);
        EXPECT_EQ(CountCollisions(m), 1);
        EXPECT_EQ(CollisionEntity(m, 1), floor);
        EXPECT_GT(CollisionNX(m, 1), 0.5f);  // the edge pushes it outwards

        // A box turned 45 degrees: its vertical edge sticks out to x = sqrt 2.
        const int32_t crate = CreatePivot();
        PositionEntity(crate, 0, 0, 20);
        RotateEntity(crate, 0, 45, 0);
        EntityBox(crate, -1, -1, -1, 2, 2, 2);
        EntityType(crate, 3);
        sweep(m, {5, 0, 20}, {1.8f, 0, 20});
        EXPECT_NEAR(EntityX(m), std::sqrt(2.0f) + 0.501f, 1e-3f);
        EXPECT_EQ(CollisionEntity(m, 1), crate);
    });
}

// Radii as small as the game's 0.0140625: resting on a mesh floor, on the
// diagonal shared by its two triangles and on a shared corner, and against
// a cube's side; never through the cracks.
TEST(MeshCollision, TinyRadiiRestOnMeshesWithoutFallingThrough) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        constexpr float r = 0.0140625f;
        Collisions(1, 2, 2, 2);
        meshFloor(4);
        const int32_t m = mover(0, 1, 0, r);
        struct {
            Vector3 from, to;
        } drops[] = {
            {{1.3f, 1, 0.7f}, {1.3f, -1, 0.7f}},   // inside triangle 1
            {{0.5f, 1, 0.5f}, {0.5f, -1, 0.5f}},   // on the diagonal
            {{-4, 1, -4}, {-4, -1, -4}},           // on the corner both triangles share
            {{-1, 1, 1}, {-1.2f, -1, 1.2f}},       // slanted through the diagonal
            {{0.5f, 0.02f, 0.5f}, {0.6f, -0.001f, 0.6f}},  // starting just above, barely moving
        };
        for (auto& d : drops) {
            SCOPED_TRACE(testing::Message() << d.from.x << "," << d.from.z);
            sweep(m, d.from, d.to);
            EXPECT_NEAR(EntityY(m), r + 0.001f, 1e-4f);
        }
        const int32_t cube = CreateCube();
        PositionEntity(cube, 0, 2, 0);
        EntityType(cube, 2);
        sweep(m, {-3, 2, 0}, {3, 2, 0});
        EXPECT_NEAR(EntityX(m), -1 - r - 0.001f, 1e-4f);
    });
}

namespace {

// Everything the update pass decided over a run: positions and records,
// with entities named by their place in `all`.
std::vector<double> runBusyScene(bool broadPhase) {
    ClearWorld();
    ClearCollisions();
    setCollisionBroadPhase(broadPhase);
    Collisions(1, 2, 2, 2);
    Collisions(1, 3, 3, 3);
    Collisions(1, 4, 1, 1);
    Collisions(1, 1, 1, 2);
    std::vector<int32_t> all;
    // A bumpy 12 x 12 ground as one surface with shared vertices.
    const int32_t ground = CreateMesh();
    const int32_t s = CreateSurface(ground);
    for (int z = 0; z <= 12; ++z)
        for (int x = 0; x <= 12; ++x) AddVertex(s, float(x), 0.4f * std::sin(x * 1.3f) * std::cos(z * 0.7f), float(z));
    for (int z = 0; z < 12; ++z)
        for (int x = 0; x < 12; ++x) {
            const int v = z * 13 + x;
            AddTriangle(s, v, v + 13, v + 14);
            AddTriangle(s, v, v + 14, v + 1);
        }
    EntityType(ground, 2);
    all.push_back(ground);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> where(1, 11), turn(0, 360), size(0.3f, 1.5f);
    for (int n = 0; n < 6; ++n) {  // turned, scaled cubes; boxes; spheres
        const int32_t cube = CreateCube();
        PositionEntity(cube, where(rng), 0.5f, where(rng));
        RotateEntity(cube, turn(rng), turn(rng), 0);
        ScaleEntity(cube, size(rng), size(rng), size(rng));
        EntityType(cube, 2);
        const int32_t box = CreatePivot();
        PositionEntity(box, where(rng), 0.5f, where(rng));
        RotateEntity(box, 0, turn(rng), turn(rng));
        EntityBox(box, -0.5f, -0.5f, -0.5f, 1, size(rng), 1);
        EntityType(box, 3);
        const int32_t ball = CreatePivot();
        PositionEntity(ball, where(rng), 0.5f, where(rng));
        EntityRadius(ball, size(rng));
        EntityType(ball, 4);
        all.insert(all.end(), {cube, box, ball});
    }
    std::vector<Vector3> velocity;
    const float radii[] = {0.0140625f, 0.25f, 0.5f, 0.8f};
    for (int n = 0; n < 16; ++n) {
        const int32_t m = mover(where(rng), 2, where(rng), radii[n % 4], n % 3 == 0 ? radii[n % 4] * 2 : 0);
        all.push_back(m);
        const float a = turn(rng) * kDegToRad;
        velocity.push_back({0.3f * std::cos(a), -0.2f, 0.3f * std::sin(a)});
    }
    auto place = [&](int32_t h) { return double(std::find(all.begin(), all.end(), h) - all.begin()); };
    std::vector<double> out;
    for (int frame = 0; frame < 40; ++frame) {
        for (int n = 0; n < 16; ++n) {
            const int32_t m = all[all.size() - 16 + n];
            if (frame % 10 == 9) velocity[n] = {-velocity[n].x, velocity[n].y, -velocity[n].z};
            TranslateEntity(m, velocity[n].x, velocity[n].y, velocity[n].z);
        }
        UpdateWorld();
        for (int32_t e : all) {
            out.insert(out.end(), {EntityX(e, 1), EntityY(e, 1), EntityZ(e, 1), double(CountCollisions(e))});
            for (int i = 1; i <= CountCollisions(e); ++i)
                out.insert(out.end(), {place(CollisionEntity(e, i)), CollisionX(e, i), CollisionY(e, i),
                                       CollisionZ(e, i), CollisionNX(e, i), CollisionNY(e, i), CollisionNZ(e, i),
                                       CollisionTime(e, i), double(CollisionSurface(e, i) != 0),
                                       double(CollisionTriangle(e, i))});
        }
    }
    setCollisionBroadPhase(true);
    return out;
}

}  // namespace

// Skipping far targets changes nothing: a busy scene of meshes, boxes,
// spheres and movers of every size runs the same with and without it.
TEST(MeshCollision, BroadPhaseKeepsEveryResult) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const std::vector<double> exhaustive = runBusyScene(false);
        const std::vector<double> broad = runBusyScene(true);
        ASSERT_EQ(exhaustive.size(), broad.size());
        for (size_t i = 0; i < broad.size(); ++i) ASSERT_EQ(exhaustive[i], broad[i]) << "value " << i;
        const size_t records = (broad.size() - 40 * 35 * 4) / 10;
        EXPECT_GT(records, 500u);  // the scene really collides
    });
}
