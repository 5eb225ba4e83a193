// tests/engine3d/md2bsp/md2_test.cpp: MD2 reading, playback modes,
// interpolation, transitions, shared copies and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/handles.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/md2/md2.h"
#include "engine3d/md2/md2_commands.h"
#include "engine3d/mesh/mesh_commands.h"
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

Md2Entity& md2(int32_t h) { return *kvFind<Entity>(h)->asObject()->asModel()->asMd2(); }

int32_t loadModel() { return LoadMD2(Str(fixture("model.md2")).release()); }

// Vertex 1 of the fixture is (10, 0, 0) in the file at frame 0 and moves by
// (f, 0, 2f): (0, 2f, 10 + f) in the engine's axes.
Vector3 shownVertex1(const Md2Entity& m) {
    std::vector<Vector3> pose(2 * size_t(m.record().vertexCount));
    m.currentPose(pose.data());
    // The drawn vertex whose frame 0 position is the file's vertex 1.
    for (int i = 0; i < m.record().vertexCount; ++i)
        if (m.record().positions[size_t(i)] == Vector3(0, 0, 10)) return pose[2 * size_t(i)];
    ADD_FAILURE() << "vertex 1 not found";
    return {};
}

}  // namespace

TEST(Md2, ReadsFramesAndInterpolates) {
    RecordingSink sink = runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t h = loadModel();
        ASSERT_NE(h, 0);
        EXPECT_EQ(MD2AnimLength(h), 12);
        EXPECT_EQ(MD2Animating(h), 0);
        Md2Entity& m = md2(h);
        EXPECT_EQ(m.record().vertexCount, 4);
        EXPECT_EQ(m.record().triangleCount(), 4);
        // The box of all frames: y up to 2 * 11 + 10, z up to 10 + 11.
        EXPECT_EQ(m.record().boxMax.y, 32);
        EXPECT_EQ(m.record().boxMax.z, 21);
        EXPECT_EQ(m.record().boxMin.x, -10);  // file y 10 -> engine x -10
        // Triangles face outward: every face normal points away from the
        // centre of the tetrahedron.
        const auto& r = m.record();
        for (int t = 0; t < r.triangleCount(); ++t) {
            const Vector3 a = r.positions[r.triangles[3 * t]], b = r.positions[r.triangles[3 * t + 1]],
                          d = r.positions[r.triangles[3 * t + 2]];
            const Vector3 centroid = (r.positions[0] + r.positions[1] + r.positions[2] + r.positions[3]) * 0.25f;
            EXPECT_GT(dot(cross(b - a, d - a), (a + b + d) * (1.0f / 3) - centroid), 0) << t;
        }

        AnimateMD2(h, 1, 0.5f, 0, 11);
        EXPECT_EQ(MD2Animating(h), 1);
        for (int i = 0; i < 5; ++i) UpdateWorld();
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 2.5f);
        const Vector3 v = shownVertex1(m);
        EXPECT_NEAR(v.x, 0, 1e-5f);
        EXPECT_NEAR(v.y, 5, 1e-5f);
        EXPECT_NEAR(v.z, 12.5f, 1e-5f);
        // UpdateWorld's step scales the advance.
        UpdateWorld(2);
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 3.5f);

        // A render draws the model's four triangles.
        const int32_t cam = CreateCamera();
        PositionEntity(cam, 0, 10, -40);
        RenderWorld();
        EXPECT_EQ(TrisRendered(), 4);
        // Behind the camera it is skipped.
        TurnEntity(cam, 0, 180, 0);
        RenderWorld();
        EXPECT_EQ(TrisRendered(), 0);
    });
    for (const std::string& msg : sink.messages) EXPECT_NE(msg[0], '!') << msg;
}

TEST(Md2, PlaybackModes) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t h = loadModel();
        Md2Entity& m = md2(h);

        // First and last swapped: frames 5..10 loop, never leaving them.
        AnimateMD2(h, 1, 0.75f, 10, 5);
        EXPECT_EQ(m.first, 5);
        EXPECT_EQ(m.last, 10);
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 5);
        bool wrapped = false;
        float prev = MD2AnimTime(h);
        for (int i = 0; i < 40; ++i) {
            UpdateWorld();
            const float t = MD2AnimTime(h);
            EXPECT_GE(t, 5);
            EXPECT_LT(t, 10);
            EXPECT_GE(m.frameA, 5);
            EXPECT_LE(m.frameB, 10);
            if (t < prev) wrapped = true;
            prev = t;
        }
        EXPECT_TRUE(wrapped);

        // One-shot 0..9 at speed 1 stops at 9.
        AnimateMD2(h, 3, 1, 0, 9);
        for (int i = 0; i < 8; ++i) UpdateWorld();
        EXPECT_EQ(MD2Animating(h), 1);
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 8);
        UpdateWorld();
        EXPECT_EQ(MD2Animating(h), 0);
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 9);
        UpdateWorld();
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 9);
        EXPECT_NEAR(shownVertex1(m).y, 18, 1e-5f);

        // Ping-pong reflects at both ends.
        AnimateMD2(h, 2, 1.5f, 2, 4);
        UpdateWorld();  // 3.5
        UpdateWorld();  // 5 -> 3, running back
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 3);
        EXPECT_LT(m.speed, 0);
        UpdateWorld();  // 1.5 -> 2.5
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 2.5f);
        EXPECT_GT(m.speed, 0);

        // Negative speed outside loop mode starts at the last frame.
        AnimateMD2(h, 3, -1, 0, 4);
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 4);
        // Speed 0 or a single frame only holds that frame.
        AnimateMD2(h, 1, 0, 6, 9);
        EXPECT_EQ(MD2Animating(h), 0);
        EXPECT_EQ(m.frameA, 6);
        EXPECT_EQ(m.frameB, 6);
        // Frames clamp to the model's.
        AnimateMD2(h, 1, 1, -5, 500);
        EXPECT_EQ(m.first, 0);
        EXPECT_EQ(m.last, 11);
        // A huge step keeps a loop inside its frames.
        UpdateWorld(1000.5f);
        EXPECT_GE(MD2AnimTime(h), 0);
        EXPECT_LT(MD2AnimTime(h), 11);
        AnimateMD2(h, 0);
        EXPECT_EQ(MD2Animating(h), 0);
    });
}

TEST(Md2, TransitionBlendsFromTheShownPose) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t h = loadModel();
        Md2Entity& m = md2(h);
        AnimateMD2(h, 1, 0.5f, 0, 11);
        UpdateWorld();
        UpdateWorld();
        UpdateWorld();  // time 1.5: vertex 1 at y 3
        ASSERT_NEAR(shownVertex1(m).y, 3, 1e-5f);
        // Over four updates to frame 8 (y 16), from y 3.
        AnimateMD2(h, 3, 1, 8, 11, 4);
        EXPECT_EQ(MD2Animating(h), 1);
        EXPECT_NEAR(shownVertex1(m).y, 3, 1e-5f);
        UpdateWorld();
        EXPECT_NEAR(shownVertex1(m).y, 3 + 0.25f * 13, 1e-4f);
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 8);  // time waits for the transition
        // A new transition midway starts from the blended pose.
        AnimateMD2(h, 3, 1, 0, 11, 2);
        EXPECT_NEAR(shownVertex1(m).y, 6.25f, 1e-4f);
        UpdateWorld();
        EXPECT_NEAR(shownVertex1(m).y, 6.25f * 0.5f, 1e-4f);
        UpdateWorld();  // done: the bit clears and playback advances
        EXPECT_EQ(m.mode, 3);
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 1);
        // A transition to a held frame ends stopped.
        AnimateMD2(h, 1, 0, 4, 4, 1);
        EXPECT_EQ(MD2Animating(h), 1);
        UpdateWorld();
        EXPECT_EQ(MD2Animating(h), 0);
        EXPECT_NEAR(shownVertex1(m).y, 8, 1e-5f);
    });
}

TEST(Md2, PicksFollowTheShownPose) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t h = loadModel();
        EntityPickMode(h, 2);
        // The face through file vertices 0, 1 and 2 lies at z = f in
        // frame f, spanning x -10..0 and y 2f..2f + 10.
        auto pickZ = [&](float f, int32_t entity) {
            EXPECT_EQ(LinePick(-1, 2 * f + 1, -50, 0, 0, 100), entity) << f;
            return PickedZ();
        };
        EXPECT_NEAR(pickZ(0, h), 0, 1e-4f);
        AnimateMD2(h, 1, 0.5f, 0, 11);
        for (int i = 0; i < 5; ++i) UpdateWorld();
        EXPECT_NEAR(pickZ(2.5f, h), 2.5f, 1e-4f);
        const int32_t c = CopyEntity(h);
        AnimateMD2(c, 1, 0, 6, 6);
        // Each copy is hit in its own pose.
        HideEntity(h);
        EXPECT_NEAR(pickZ(6, c), 6, 1e-4f);
    });
}

TEST(Md2, CopiesShareTheModel) {
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t h = loadModel();
        AnimateMD2(h, 1, 1, 0, 11);
        const int32_t c = CopyEntity(h);
        EXPECT_EQ(&md2(h).record(), &md2(c).record());
        EXPECT_EQ(md2(h).record().refs, 2);
        // Each plays on its own.
        AnimateMD2(c, 0);
        UpdateWorld();
        EXPECT_FLOAT_EQ(MD2AnimTime(h), 1);
        EXPECT_FLOAT_EQ(MD2AnimTime(c), 0);
        FreeEntity(h);
        EXPECT_EQ(md2(c).record().refs, 1);
        EXPECT_EQ(MD2AnimLength(c), 12);
    });
}

TEST(Md2, WrongEntitiesRaiseTheirErrors) {
    struct Case {
        bool pivot;
        const char* text;
    };
    for (const Case& k : {Case{true, "Entity is not a model"}, Case{false, "Entity is not an MD2 Model"}}) {
        RecordingSink sink = runGraphics([&] {
            Graphics3D(64, 64, 0, 2);
            MD2Animating(k.pivot ? CreatePivot() : CreateCube());
        });
        ASSERT_FALSE(sink.messages.empty());
        EXPECT_NE(sink.messages.back().find(k.text), std::string::npos) << sink.messages.back();
    }
}

TEST(Md2, DamagedFilesLoadAsNothing) {
    const std::vector<uint8_t> good = bytesOf(fixture("model.md2"));
    ASSERT_GT(good.size(), 100u);
    {
        Md2Record* r = md2Parse(good);
        ASSERT_NE(r, nullptr);
        delete r;
    }
    auto rejects = [](std::vector<uint8_t> bytes) {
        Md2Record* r = md2Parse(bytes);
        const bool rejected = r == nullptr;
        delete r;
        return rejected;
    };
    // Every truncation.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_TRUE(rejects({good.begin(), good.begin() + long(n)})) << n;
    // Header fields: magic, version, frame count 0, counts and offsets
    // pointing outside, a triangle naming a vertex that does not exist.
    struct Patch {
        size_t at;
        int32_t value;
    };
    for (const Patch& p : {Patch{0, 0x32504449 + 1}, Patch{4, 7}, Patch{40, 0}, Patch{24, 1 << 20},
                           Patch{56, int32_t(good.size())}, Patch{52, -4}, Patch{48, int32_t(good.size()) - 2},
                           Patch{16, 8}, Patch{32, 100000}}) {
        std::vector<uint8_t> bad = good;
        std::memcpy(&bad[p.at], &p.value, 4);
        EXPECT_TRUE(rejects(bad)) << p.at;
    }
    {
        std::vector<uint8_t> bad = good;
        const int32_t ofsTris = 68 + 16;
        bad[size_t(ofsTris)] = 9;  // vertex 9 of 4
        EXPECT_TRUE(rejects(bad));
    }
    // Through the command: a damaged file and a missing one give 0.
    const std::string path = tempPath("short.md2");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(good.data()), 100);
    runGraphics([&] {
        Graphics3D(64, 64, 0, 2);
        EXPECT_EQ(LoadMD2(Str(path).release()), 0);
        EXPECT_EQ(LoadMD2(Str(fixture("missing.md2")).release()), 0);
    });
}

TEST(Md2, SampleModelsLoadAndDraw) {
    const std::string dir = tempPath("md2samples");
    const std::string sydney = unpackSample("sydney.md2", dir), faerie = unpackSample("faerie.md2", dir);
    if (sydney.empty()) GTEST_SKIP() << "sample models not installed";
    runGraphics([&] {
        Graphics3D(160, 120, 0, 2);
        for (const std::string& file : {sydney, faerie}) {
            const int32_t h = LoadMD2(Str(file).release());
            ASSERT_NE(h, 0) << file;
            EXPECT_GT(MD2AnimLength(h), 100);
            const Md2Record& r = md2(h).record();
            // Standing on the Y axis: taller than wide.
            EXPECT_GT(r.boxMax.y - r.boxMin.y, r.boxMax.x - r.boxMin.x) << file;
            AnimateMD2(h, 1, 0.3f, 0, 39, 2);
            for (int i = 0; i < 5; ++i) UpdateWorld();
            const int32_t cam = CreateCamera();
            PositionEntity(cam, 0, 0, -80);
            RenderWorld();
            EXPECT_EQ(TrisRendered(), r.triangleCount());
            FreeEntity(cam);
            FreeEntity(h);
        }
    });
}
