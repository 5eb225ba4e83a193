// tests/engine3d/md2bsp/bsp_test.cpp: BSP reading, lightmaps, cluster
// culling, collisions, picks and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/handles.h"
#include "engine3d/bsp/bsp.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/md2/md2_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"
#include "language/str.h"
#include "sample_media.h"

namespace {

std::string fixture(const char* name) { return std::string(KV_MD2BSP_DIR) + "/" + name; }

std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

BspEntity& bsp(int32_t h) { return *kvFind<Entity>(h)->asObject()->asModel()->asBsp(); }

int32_t loadLevel() { return LoadBSP(Str(fixture("level/level.bsp")).release()); }

uint32_t pixel(int x, int y) { return uint32_t(ReadPixel(x, y, BackBuffer())) & 0xFFFFFF; }
int red(uint32_t c) { return int(c >> 16 & 255); }
int green(uint32_t c) { return int(c >> 8 & 255); }
int blue(uint32_t c) { return int(c & 255); }

}  // namespace

TEST(Bsp, DrawsLightmapsAndCullsByCluster) {
    RecordingSink sink = runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t level = loadLevel();
        ASSERT_NE(level, 0);
        BspEntity& b = bsp(level);
        const int32_t cam = CreateCamera();
        CameraClsColor(cam, 0, 0, 0);

        // In cluster 1: the floor below shows its red lightmap, the wall
        // ahead its blue texture.
        PositionEntity(cam, 60, 40, 20);
        RenderWorld();
        EXPECT_EQ(b.stats().cluster, 1);
        uint32_t floor = pixel(32, 60), wall = pixel(32, 32);
        EXPECT_GT(red(floor), 180) << std::hex << floor;
        EXPECT_LT(green(floor), 30) << std::hex << floor;
        EXPECT_GT(blue(wall), 230) << std::hex << wall;
        EXPECT_LT(red(wall) + green(wall), 30) << std::hex << wall;

        // The ambient colour adds to the baked light.
        BSPAmbientLight(level, 0, 0, 100);
        RenderWorld();
        floor = pixel(32, 60);
        EXPECT_NEAR(blue(floor), 100, 6) << std::hex << floor;
        EXPECT_GT(red(floor), 180) << std::hex << floor;
        BSPAmbientLight(level, 0, 0, 0);

        // Lightmaps off: the vertex colours (green) light the floor.
        BSPLighting(level, 0);
        RenderWorld();
        floor = pixel(32, 60);
        EXPECT_GT(green(floor), 180) << std::hex << floor;
        EXPECT_LT(red(floor), 30) << std::hex << floor;
        BSPLighting(level, 1);

        // Just across the split, in cluster 0, which does not see cluster
        // 1: the same view loses the wall.
        PositionEntity(cam, 1, 40, 20);
        RenderWorld();
        EXPECT_GT(blue(pixel(48, 32)), 230);
        PositionEntity(cam, -1, 40, 20);
        RenderWorld();
        EXPECT_EQ(b.stats().cluster, 0);
        EXPECT_EQ(pixel(48, 32), 0u);
        EXPECT_EQ(b.stats().facesDrawn, 2);  // its floor and the patch

        // Above the level, in no cluster: everything in view is drawn.
        PositionEntity(cam, 0, 600, 100);
        RotateEntity(cam, 90, 0, 0);
        RenderWorld();
        EXPECT_EQ(b.stats().cluster, -1);
        EXPECT_EQ(b.stats().facesDrawn, 4);
        EXPECT_EQ(b.stats().facesTotal, 4);
    });
    for (const std::string& msg : sink.messages) EXPECT_NE(msg[0], '!') << msg;
}

TEST(Bsp, CollidesAndPicks) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t level = loadLevel();
        EntityType(level, 2);
        EntityPickMode(level, 2);
        // Moved as a whole: the level's geometry follows its entity.
        PositionEntity(level, 0, -10, 0);
        const int32_t ball = CreatePivot();
        EntityType(ball, 1);
        EntityRadius(ball, 5, 8);
        Collisions(1, 2, 2, 1);
        PositionEntity(ball, 50, 50, 50);
        UpdateWorld();
        TranslateEntity(ball, 0, -200, 0);
        UpdateWorld();
        EXPECT_NEAR(EntityY(ball), -2, 1e-2f);
        ASSERT_GE(CountCollisions(ball), 1);
        EXPECT_EQ(CollisionEntity(ball, 1), level);
        EXPECT_NEAR(CollisionNY(ball, 1), 1, 1e-4f);

        // The wall and the middle of the curved patch.
        EXPECT_EQ(LinePick(50, 30, 0, 0, 0, 300), level);
        EXPECT_NEAR(PickedZ(), 150, 1e-3f);
        EXPECT_NEAR(PickedNZ(), -1, 1e-4f);
        EXPECT_EQ(LinePick(-50, 30, 0, 0, 0, 300), level);
        EXPECT_NEAR(PickedZ(), 165, 1e-2f);
        // Past the wall's side nothing is hit.
        EXPECT_EQ(LinePick(95, 30, 0, 0, 0, 300), 0);
    });
}

TEST(Bsp, CopiesShareAndWrongEntitiesRaiseErrors) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t level = loadLevel();
        const int32_t copy = CopyEntity(level);
        EXPECT_EQ(&bsp(level).record(), &bsp(copy).record());
        FreeEntity(level);
        const int32_t cam = CreateCamera();
        PositionEntity(cam, 60, 40, 20);
        RenderWorld();
        EXPECT_GT(blue(pixel(32, 32)), 230);
    });
    struct Case {
        bool pivot;
        const char* text;
    };
    for (const Case& k : {Case{true, "Entity is not a model"}, Case{false, "Entity is not a BSP Model"}}) {
        RecordingSink sink = runGraphics([&] {
            Graphics3D(64, 64, 0, 2);
            const int32_t e = k.pivot ? CreatePivot() : LoadMD2(Str(fixture("model.md2")).release());
            BSPLighting(e, 0);
        });
        ASSERT_FALSE(sink.messages.empty());
        EXPECT_NE(sink.messages.back().find(k.text), std::string::npos) << sink.messages.back();
    }
}

TEST(Bsp, DamagedFilesLoadAsNothing) {
    const std::vector<uint8_t> good = bytesOf(fixture("level/level.bsp"));
    ASSERT_GT(good.size(), 144u);
    auto rejects = [](const std::vector<uint8_t>& bytes) {
        BspRecord* r = bspParse(bytes, {}, false);
        const bool rejected = r == nullptr;
        bspRelease(r);
        return rejected;
    };
    ASSERT_FALSE(rejects(good));
    // Any truncation cuts a lump short of its stated length.
    for (size_t n = 0; n < good.size(); n += 7) EXPECT_TRUE(rejects({good.begin(), good.begin() + long(n)})) << n;
    auto patched = [&](size_t at, int32_t value) {
        std::vector<uint8_t> bad = good;
        std::memcpy(&bad[at], &value, 4);
        return bad;
    };
    EXPECT_TRUE(rejects(patched(4, 47)));  // version
    EXPECT_TRUE(rejects(patched(0, 0)));   // magic
    // Every lump's offset past the end, negative, or its length too long.
    for (int lump = 0; lump < 17; ++lump) {
        const size_t entry = 8 + 8 * size_t(lump);
        EXPECT_TRUE(rejects(patched(entry, int32_t(good.size())  + 1))) << lump;
        EXPECT_TRUE(rejects(patched(entry, -8))) << lump;
        EXPECT_TRUE(rejects(patched(entry + 4, int32_t(good.size())))) << lump;
    }
    // Indices inside lumps: a node child, a leaf's faces, a face's
    // vertices, meshverts and texture, the visibility size.
    auto lumpAt = [&](int lump) {
        int32_t v;
        std::memcpy(&v, &good[8 + 8 * size_t(lump)], 4);
        return size_t(v);
    };
    EXPECT_TRUE(rejects(patched(lumpAt(3) + 4, 7)));          // node 0 front child
    EXPECT_TRUE(rejects(patched(lumpAt(3) + 8, -9)));         // node 0 back child: leaf 8
    EXPECT_TRUE(rejects(patched(lumpAt(4) + 36, 99)));        // leaf 0 face count
    EXPECT_TRUE(rejects(patched(lumpAt(5), 40)));             // leaf face index
    EXPECT_TRUE(rejects(patched(lumpAt(13), 5)));             // face 0 texture
    EXPECT_TRUE(rejects(patched(lumpAt(13) + 12, 1000)));     // face 0 first vertex
    EXPECT_TRUE(rejects(patched(lumpAt(13) + 20, 1000)));     // face 0 first meshvert
    EXPECT_TRUE(rejects(patched(lumpAt(11), 4)));             // meshvert past the face's vertices
    EXPECT_TRUE(rejects(patched(lumpAt(13) + 3 * 104 + 96, 4)));  // patch width even
    EXPECT_TRUE(rejects(patched(lumpAt(16), 1000)));          // visibility rows
    // A level without visibility data draws every face.
    {
        std::vector<uint8_t> novis = patched(8 + 8 * 16 + 4, 0);
        BspRecord* r = bspParse(novis, {}, false);
        ASSERT_NE(r, nullptr);
        bspRelease(r);
    }
    const std::string dir = tempPath("badlevel");
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/v47.bsp", std::ios::binary)
        .write(reinterpret_cast<const char*>(patched(4, 47).data()), std::streamsize(good.size()));
    runGraphics([&] {
        Graphics3D(64, 64, 0, 2);
        EXPECT_EQ(LoadBSP(Str(dir + "/v47.bsp").release()), 0);
        EXPECT_EQ(LoadBSP(Str(dir + "/missing.bsp").release()), 0);
    });
}

TEST(Bsp, SampleMapLoadsDrawsAndCollides) {
    const std::string dir = tempPath("q3map");
    const std::string pk3 = unpackSample("map-20kdm2.pk3", dir);
    if (pk3.empty()) GTEST_SKIP() << "sample map not installed";
    ASSERT_TRUE(unpackZip(pk3, dir));
    runGraphics([&] {
        Graphics3D(160, 120, 0, 2);
        const int32_t level = LoadBSP(Str(dir + "/maps/20kdm2.bsp").release(), 1);
        ASSERT_NE(level, 0);
        BspEntity& b = bsp(level);
        const int32_t cam = CreateCamera();
        CameraRange(cam, 1, 10000);
        CameraClsColor(cam, 0, 0, 0);
        // The tree walk from a leaf's box centre mostly ends in that leaf's
        // cluster (not always: a wedge-shaped leaf's box centre can lie
        // beside it).
        int same = 0, clustered = 0;
        for (int i = 0; i < bspLeafCount(b.record()); ++i) {
            Vector3 lo, hi;
            int cluster;
            bspLeaf(b.record(), i, lo, hi, cluster);
            if (cluster < 0) continue;
            ++clustered;
            if (b.clusterAt((lo + hi) * 0.5f) == cluster) ++same;
        }
        EXPECT_GT(same, clustered * 8 / 10) << same << " of " << clustered;
        // From the middle of leaves in clusters, looking four ways, most of
        // the view shows lit walls (or the untextured sky): faces front the
        // right way and carry their lightmaps. Each view culls most faces.
        int lit = 0, total = 0, culled = 0;
        for (int i = 0, views = 0; i < bspLeafCount(b.record()) && views < 4; i += 97) {
            Vector3 lo, hi;
            int cluster;
            bspLeaf(b.record(), i, lo, hi, cluster);
            const Vector3 eye = (lo + hi) * 0.5f;
            if (cluster < 0 || b.clusterAt(eye) != cluster) continue;
            PositionEntity(cam, eye.x, eye.y, eye.z);
            RotateEntity(cam, 0, float(views * 90), 0);
            ++views;
            RenderWorld();
            if (b.stats().facesDrawn < b.stats().facesTotal / 2) ++culled;
            for (int y = 0; y < 120; y += 4)
                for (int x = 0; x < 160; x += 4, ++total)
                    if ((uint32_t(ReadPixel(x, y, BackBuffer())) & 0xFFFFFF) != 0) ++lit;
        }
        EXPECT_GT(b.stats().facesTotal, 1000);
        EXPECT_GT(lit, total * 6 / 10) << lit << " of " << total;
        EXPECT_GE(culled, 3);
        // A ray straight down from high above hits the level.
        EntityPickMode(level, 2);
        EXPECT_EQ(LinePick(b.boxMin.x * 0.1f + b.boxMax.x * 0.9f, b.boxMax.y + 10, (b.boxMin.z + b.boxMax.z) / 2, 0,
                           -(b.boxMax.y - b.boxMin.y) - 20, 0),
                  level);
    });
}
