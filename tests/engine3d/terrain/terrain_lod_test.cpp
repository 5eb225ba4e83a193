// tests/engine3d/terrain/terrain_lod_test.cpp: the level of detail: the
// budget, full detail near the camera, a surface without cracks, morphing,
// culling and the tree kept up to date by height changes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"
#include "terrain_fixture.h"

namespace {

using Edge = std::pair<std::pair<int, int>, std::pair<int, int>>;

// Every edge inside the square is shared by exactly two triangles and
// every edge on its border belongs to one: no vertex lies on another
// triangle's edge, so the surface has no cracks. The triangles also cover
// the square once.
void expectConforming(const TerrainEntity& t) {
    const auto& v = t.lodVertices();
    const auto& tri = t.lodTriangles();
    std::map<Edge, int> edges;
    double area = 0;
    const int size = t.size();
    for (size_t i = 0; i < tri.size(); i += 3) {
        const TerrainEntity::LodVertex* c[3] = {&v[tri[i]], &v[tri[i + 1]], &v[tri[i + 2]]};
        const double cross = double(c[1]->gx - c[0]->gx) * (c[2]->gz - c[0]->gz) -
                             double(c[1]->gz - c[0]->gz) * (c[2]->gx - c[0]->gx);
        ASSERT_LT(cross, 0) << "every triangle faces up";
        area -= cross / 2;
        for (int k = 0; k < 3; ++k) {
            auto a = std::make_pair(c[k]->gx, c[k]->gz), b = std::make_pair(c[(k + 1) % 3]->gx, c[(k + 1) % 3]->gz);
            if (b < a) std::swap(a, b);
            ++edges[{a, b}];
        }
    }
    EXPECT_DOUBLE_EQ(area, double(size) * size);
    for (const auto& [e, n] : edges) {
        const bool border = (e.first.first == e.second.first && (e.first.first == 0 || e.first.first == size)) ||
                            (e.first.second == e.second.second && (e.first.second == 0 || e.first.second == size));
        EXPECT_EQ(n, border ? 1 : 2) << e.first.first << "," << e.first.second << " - " << e.second.first << ","
                                     << e.second.second;
    }
}

}  // namespace

TEST(TerrainLod, BudgetFullDetailNearTheCameraAndNoCracks) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t h = CreateTerrain(64);
        fillRolling(h);
        ScaleEntity(h, 2, 20, 2);
        TerrainEntity& t = terrainEntity(h);
        for (int budget : {0, 1, 2, 3, 100, 777, 2000}) {
            TerrainDetail(h, budget);
            const Vector3 camera{20, 25, 30};  // above grid point (10, 15)
            t.updateLod(t.worldTransform(), camera, nullptr);
            const int triangles = int(t.lodTriangles().size() / 3);
            EXPECT_LE(triangles, std::max(budget, 2)) << budget;
            EXPECT_GE(triangles, std::max(budget, 2) - 60) << "the budget is nearly used: " << budget;
            expectConforming(t);
            if (budget < 2000) continue;
            std::set<std::pair<int, int>> points;
            for (const auto& v : t.lodVertices()) points.insert({v.gx, v.gz});
            // Grid points within two cells of the point under the camera.
            for (int x = 8; x <= 12; ++x)
                for (int z = 13; z <= 17; ++z)
                    if ((x - 10) * (x - 10) + (z - 15) * (z - 15) <= 4) {
                        EXPECT_TRUE(points.count({x, z})) << x << "," << z;
                    }
            // Far corners are coarse.
            EXPECT_FALSE(points.count({63, 63}));
        }
        // A budget above the whole grid's triangle count draws the full grid.
        TerrainDetail(h, 20000);
        t.updateLod(t.worldTransform(), {20, 25, 30}, nullptr);
        EXPECT_EQ(t.lodTriangles().size() / 3, 2u * 64 * 64);
        expectConforming(t);
        for (const auto& v : t.lodVertices()) EXPECT_EQ(v.y, TerrainHeight(h, v.gx, v.gz));
        // Budgets beyond one device buffer are held to it.
        TerrainDetail(h, 1 << 30);
        EXPECT_EQ(t.detail(), TerrainEntity::kMaxDetail);
    });
}

TEST(TerrainLod, MorphBlendsOnlyTheLastSplits) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t h = CreateTerrain(64);
        fillRolling(h);
        ScaleEntity(h, 1, 30, 1);
        TerrainEntity& t = terrainEntity(h);
        const Vector3 camera{5, 19, 5};  // a few units above the ground
        TerrainDetail(h, 1500, 0);
        t.updateLod(t.worldTransform(), camera, nullptr);
        for (const auto& v : t.lodVertices()) EXPECT_EQ(v.y, TerrainHeight(h, v.gx, v.gz));
        const auto plain = t.lodTriangles();

        TerrainDetail(h, 1500, 1);
        t.updateLod(t.worldTransform(), camera, nullptr);
        EXPECT_EQ(t.lodTriangles(), plain) << "morphing changes heights, not the triangles";
        int blended = 0, exact = 0;
        for (const auto& v : t.lodVertices()) {
            const float truth = TerrainHeight(h, v.gx, v.gz);
            if (v.y == truth) ++exact;
            else ++blended;
            EXPECT_GE(v.y, -1e-6f);
            EXPECT_LE(v.y, 1 + 1e-6f);
        }
        EXPECT_GT(blended, 0);
        EXPECT_GT(exact, 0);
        // The vertices under the camera are never blended.
        for (const auto& v : t.lodVertices())
            if (std::abs(v.gx - 5) + std::abs(v.gz - 5) <= 2) {
                EXPECT_EQ(v.y, TerrainHeight(h, v.gx, v.gz)) << v.gx << "," << v.gz << " of " << t.lodVertices().size();
            }
    });
}

TEST(TerrainLod, ViewCullingAndHeightChanges) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t h = CreateTerrain(32);
        TerrainEntity& t = terrainEntity(h);
        TerrainDetail(h, 300);
        // A frustum looking away from the terrain, toward -x from x = -10:
        // nothing is refined or drawn.
        const int32_t cam = CreateCamera();
        PositionEntity(cam, -10, 5, 16);
        RotateEntity(cam, 0, 90, 0);  // yaw 90: looking toward -x
        RenderWorld();
        EXPECT_EQ(TrisRendered(), 0);
        RotateEntity(cam, 0, -90, 0);
        RenderWorld();
        EXPECT_GT(TrisRendered(), 0);
        EXPECT_LE(TrisRendered(), 300);

        // Realtime changes keep the tree as a rebuild would make it: the
        // same spikes set both ways give the same tessellation.
        const int32_t other = CreateTerrain(32);
        TerrainDetail(other, 300);
        const int spikes[][2] = {{0, 0}, {32, 7}, {5, 32}, {17, 9}, {31, 31}, {16, 16}};
        for (const auto& p : spikes) {
            ModifyTerrain(h, p[0], p[1], 0.9f, 1);
            ModifyTerrain(other, p[0], p[1], 0.9f, 0);
        }
        ModifyTerrain(h, 16, 16, 0.2f, 1);
        ModifyTerrain(other, 16, 16, 0.2f, 0);
        TerrainEntity& u = terrainEntity(other);
        for (const Vector3 camera : {Vector3{3, 2, 3}, Vector3{30, 1, 12}, Vector3{16, 0.5f, 16}}) {
            t.updateLod(t.worldTransform(), camera, nullptr);
            u.updateLod(u.worldTransform(), camera, nullptr);
            EXPECT_EQ(t.lodTriangles(), u.lodTriangles());
        }
        // Near the spike at (17, 9) the tessellation reaches full detail.
        t.updateLod(t.worldTransform(), {17, 3, 9}, nullptr);
        bool spike = false;
        for (const auto& v : t.lodVertices()) spike |= v.gx == 17 && v.gz == 9 && v.y > 0.8f;
        EXPECT_TRUE(spike);
    });
}
