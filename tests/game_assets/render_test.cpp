// The characters and the bubble drawn by the engine: each loads as an
// animated model, its sequences cut at the frames the character file
// names, and it faces +Z (the way it walks): seen from the front its eyes
// show, seen from behind they do not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "engine3d/animation/animation_commands.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"
#include "language/str.h"
#include "loaders/k3d_writer.h"

namespace {

const std::string kDir = KV_GAMEDATA_DIR;

// Whether the engine loads K3D files at all: a one-triangle model written
// here. Without a registered reader every model load returns 0, and the
// checks below would say nothing about the game's data.
bool engineLoadsK3d() {
    kvload::K3dScene scene;
    scene.root.name = "probe";
    scene.root.hasMesh = true;
    scene.root.vertices.resize(3);
    scene.root.vertices[1].x = 1, scene.root.vertices[2].y = 1;
    scene.root.triangles.push_back({-1, {0, 1, 2}});
    const std::string path = tempPath("probe.k3d");
    if (!kvload::writeK3dFile(scene, path)) return false;
    const int32_t m = LoadMesh(Str(path));
    std::remove(path.c_str());
    if (m) FreeEntity(m);
    return m != 0;
}

struct Counts {
    int white = 0, body = 0;
};

// Pixels of the back buffer that are eye white, and that have the body's
// strongest channel clearly above the other two.
Counts count(int channel) {
    Counts c;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const uint32_t p = uint32_t(ReadPixel(x, y, BackBuffer()));
            const int rgb[3] = {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
            if (rgb[0] > 225 && rgb[1] > 225 && rgb[2] > 225) ++c.white;
            if (rgb[channel] > rgb[(channel + 1) % 3] + 30 && rgb[channel] > rgb[(channel + 2) % 3] + 30) ++c.body;
        }
    return c;
}

TEST(GameDataRender, CharactersFaceForwardAndAnimate) {
    const struct {
        const char* name;
        int channel;  // 0 red, 1 green, 2 blue: the body colour's strongest
    } characters[] = {{"quillo", 1}, {"mrtollo", 0}, {"hulmer", 2}};
    RecordingSink sink = runGraphics([&] {
        Graphics3D(128, 128, 0, 2);
        const int32_t camera = CreateCamera();
        CameraClsColor(camera, 0, 0, 0);
        const int32_t light = CreateLight(1);
        if (!engineLoadsK3d()) GTEST_SKIP() << "LoadMesh reads no K3D files in this build";
        for (const auto& ch : characters) {
            const int32_t model = LoadAnimMesh(Str(kDir + "/models/" + ch.name + ".k3d"));
            ASSERT_NE(model, 0) << ch.name;
            EXPECT_EQ(ExtractAnimSeq(model, 20, 35), 1) << ch.name << ": walk";
            const int32_t target = CreatePivot();
            PositionEntity(target, 0, 1.1f, 0);
            Counts front, back;
            for (int side = 0; side < 2; ++side) {
                // front: camera on +Z looking back at the face
                PositionEntity(camera, 0, 1.4f, side == 0 ? 3.0f : -3.0f);
                PointEntity(camera, target);
                PositionEntity(light, 0, 5, side == 0 ? 5.0f : -5.0f);
                PointEntity(light, target);
                RenderWorld();
                (side == 0 ? front : back) = count(ch.channel);
                if (std::getenv("KV_GAMEDATA_SHOTS"))
                    SaveBuffer(BackBuffer(), Str(tempPath((std::string(ch.name) + (side ? "_back.bmp" : "_front.bmp")).c_str())));
            }
            EXPECT_GT(front.body, 800) << ch.name << " is not drawn in its colour";
            EXPECT_GT(front.white, 40) << ch.name << ": no eyes seen from the front";
            EXPECT_LT(back.white, front.white / 4) << ch.name << ": eyes seen from behind";
            Animate(model, 1, 1, 1);
            for (int i = 0; i < 5; ++i) UpdateWorld();
            EXPECT_TRUE(Animating(model)) << ch.name;
            FreeEntity(model);
            FreeEntity(target);
        }
        const int32_t bubble = LoadMesh(Str(kDir + "/models/bubble.k3d"));
        EXPECT_NE(bubble, 0);
    });
    for (const std::string& m : sink.messages) EXPECT_NE(m[0], '!') << m;
}

// The obstacle models the game loads by era name: each loads through the
// engine (the jump boosts and the arm's base as .x files), has the size the
// game's collision boxes assume, and shows its lit top when seen from above.
TEST(GameDataRender, ObstacleModelsLoadWithTheSizesTheGameAssumes) {
    RecordingSink sink = runGraphics([&] {
        Graphics3D(128, 128, 0, 2);
        const int32_t camera = CreateCamera();
        CameraClsColor(camera, 0, 0, 0);
        const int32_t light = CreateLight(1);
        RotateEntity(light, 90, 0, 0);
        if (!engineLoadsK3d()) GTEST_SKIP() << "LoadMesh reads no K3D files in this build";
        const struct {
            std::string file;
            float width, height, depth, tolerance;  // tolerance 0: at least the size
        } models[] = {
            {"rotarmbase.x", 8.6f, 16, 8.6f, 0.05f},
            {"jumpboost_prehistoric.x", 10, 1, 10, 0.05f},
            {"jumpboost_medieval.x", 10, 1, 10, 0.05f},
            {"jumpboost_future.x", 10, 1, 10, 0.05f},
            {"jumpboost_bonus.x", 10, 1, 10, 0.05f},
            {"jumpboost_tutorial.x", 10, 1, 10, 0.05f},
            // the arm reaches 19 units out at height 13, where the game's hit test runs
            {"rotarm_prehistoric.k3d", 22, 15, 4, 0},
            {"rotarm_medieval.k3d", 22, 15, 4, 0},
            {"rotarm_future.k3d", 22, 15, 4, 0},
            {"rotarm_bonus.k3d", 22, 15, 4, 0},
            {"rotarm_tutorial.k3d", 22, 15, 4, 0},
        };
        for (const auto& m : models) {
            const int32_t mesh = LoadMesh(Str(kDir + "/models/obstacles/" + m.file));
            ASSERT_NE(mesh, 0) << m.file;
            const float size[3] = {MeshWidth(mesh), MeshHeight(mesh), MeshDepth(mesh)};
            const float want[3] = {m.width, m.height, m.depth};
            for (int i = 0; i < 3; ++i) {
                if (m.tolerance > 0) EXPECT_NEAR(size[i], want[i], m.tolerance) << m.file << " axis " << i;
                else EXPECT_GE(size[i], want[i]) << m.file << " axis " << i;
            }
            // from straight above, framing the whole model: its top faces
            // are drawn (a back-facing top would leave the buffer black)
            PositionEntity(camera, 0, 60, 0);
            RotateEntity(camera, 90, 0, 0);
            RenderWorld();
            int lit = 0;
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x)
                    if ((uint32_t(ReadPixel(x, y, BackBuffer())) & 0xFFFFFFu) != 0) ++lit;
            EXPECT_GT(lit, 60) << m.file << " is not seen from above";
            if (std::getenv("KV_GAMEDATA_SHOTS")) {  // a three-quarter view to look at
                PositionEntity(camera, 14, 22, 26);
                const int32_t target = CreatePivot();
                PositionEntity(target, -4, 6, 0);
                PointEntity(camera, target);
                FreeEntity(target);
                RenderWorld();
                SaveBuffer(BackBuffer(), Str(tempPath((m.file + ".png").c_str())));
            }
            FreeEntity(mesh);
        }
    });
    for (const std::string& m : sink.messages) EXPECT_NE(m[0], '!') << m;
}

}  // namespace
