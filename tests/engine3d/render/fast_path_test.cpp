// tests/engine3d/render/fast_path_test.cpp: the batched, runtime-lit render
// path draws what the device's own lighting draws; skinned meshes follow
// their bones when drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine3d/animation/animation_player.h"
#include "engine3d/animation/skinning.h"
#include "engine3d/brush/brush.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/device_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/texture/textures.h"
#include "graphics/graphics.h"
#include "graphics_support.h"

namespace {

constexpr int kSize = kRun3DSize;  // the side of run3D's view

std::vector<uint32_t> frame() {
    RenderWorld();
    std::vector<uint32_t> out;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) out.push_back(uint32_t(ReadPixel(x, y, BackBuffer())) & 0xFFFFFF);
    return out;
}

// Draws the scene through the fast path and through the reference path (one
// draw per surface, GL lighting) and compares them pixel by pixel. A few
// pixels on silhouette edges may differ by coverage alone.
void expectSameAsReference(const char* what) {
    setRenderFastPath(true, true);
    const std::vector<uint32_t> fast = frame();
    setRenderFastPath(false, false);
    const std::vector<uint32_t> reference = frame();
    setRenderFastPath(true, true);
    int off = 0, lit = 0, worst = 0, worstAt = 0;
    for (size_t i = 0; i < fast.size(); ++i) {
        if (reference[i]) ++lit;
        int d = 0;
        for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int(fast[i] >> s & 255) - int(reference[i] >> s & 255)));
        if (d > 2) ++off;
        if (d > worst) worst = d, worstAt = int(i);
    }
    EXPECT_GT(lit, kSize * kSize / 10) << what << ": the scene draws something";
    EXPECT_LE(off, 12) << what << ": worst difference " << worst << " at (" << worstAt % kSize << ", "
                       << worstAt / kSize << ") fast " << std::hex << fast[size_t(worstAt)] << " reference "
                       << reference[size_t(worstAt)];
}

// Cubes in a 3 x 3 grid, turned so that three faces show, painted with
// `brushes` in turn.
std::vector<int32_t> cubeGrid(const std::vector<int32_t>& brushes) {
    std::vector<int32_t> cubes;
    for (int i = 0; i < 9; ++i) {
        const int32_t c = CreateCube();
        PositionEntity(c, float(i % 3 - 1) * 2.4f, float(i / 3 - 1) * 2.4f, 7);
        RotateEntity(c, 30, float(40 + i * 7), 10);
        if (!brushes.empty()) PaintEntity(c, brushes[size_t(i) % brushes.size()]);
        cubes.push_back(c);
    }
    return cubes;
}

int32_t brush(int r, int g, int b, int fx = 0) {
    const int32_t h = CreateBrush(float(r), float(g), float(b));
    BrushFX(h, fx);
    return h;
}

}  // namespace

TEST(FastPath, MatchesDeviceLighting) {
    struct Case {
        const char* what;
        std::function<void()> scene;
    };
    const Case cases[] = {
        {"directional light, three brushes",
         [] {
             AmbientLight(40, 50, 60);
             const int32_t l = CreateLight(1);
             RotateEntity(l, 35, -25, 0);
             LightColor(l, 230, 200, 180);
             cubeGrid({brush(255, 128, 0), brush(90, 200, 255), brush(255, 255, 255)});
         }},
        {"two directional lights and a textured brush",
         [] {
             AmbientLight(30, 30, 30);
             RotateEntity(CreateLight(1), 20, 40, 0);
             const int32_t back = CreateLight(1);
             RotateEntity(back, -30, -140, 0);
             LightColor(back, 60, 80, 255);
             const int32_t tex = CreateTexture(8, 8);
             SetBuffer(TextureBuffer(tex));
             for (int y = 0; y < 8; ++y)
                 for (int x = 0; x < 8; ++x) WritePixel(x, y, int32_t((x + y) % 2 ? 0xFFFFFFFFu : 0xFF804020u));
             SetBuffer(BackBuffer());
             const int32_t b = brush(255, 220, 200);
             BrushTexture(b, tex);
             cubeGrid({b});
         }},
        {"point light with range",
         [] {
             AmbientLight(20, 20, 20);
             const int32_t l = CreateLight(2);
             PositionEntity(l, 2, 3, 6);
             LightRange(l, 6);
             LightColor(l, 255, 240, 200);
             cubeGrid({brush(255, 255, 255), brush(200, 120, 60)});
         }},
        {"spot light cone",
         [] {
             AmbientLight(10, 10, 10);
             const int32_t l = CreateLight(3);
             PositionEntity(l, 0, 0, 2);
             LightConeAngles(l, 10, 50);
             LightRange(l, 20);
             cubeGrid({brush(255, 255, 255)});
         }},
        {"vertex colours (fx 2), full bright (fx 1), flat shading (fx 4)",
         [] {
             AmbientLight(50, 50, 50);
             RotateEntity(CreateLight(1), 30, 30, 0);
             const std::vector<int32_t> cubes = cubeGrid({brush(255, 255, 255, 2), brush(255, 100, 50, 1),
                                                          brush(120, 220, 90, 4), brush(255, 255, 255, 2 | 4)});
             for (int32_t c : cubes) {
                 const int32_t s = GetSurface(c, 1);
                 for (int v = 0; v < CountVertices(s); ++v)
                     VertexColor(s, v, float(v * 40 % 256), float(255 - v * 10), float(v * 90 % 256));
             }
         }},
        {"second ambient (fx 0x4000) drops directional lights",
         [] {
             AmbientLight(60, 60, 60);
             RotateEntity(CreateLight(1), 30, 30, 0);
             const int32_t p = CreateLight(2);
             PositionEntity(p, -3, 0, 8);
             LightRange(p, 5);
             cubeGrid({brush(255, 255, 255, 0x4000), brush(255, 200, 100)});
         }},
        {"shiny brushes (lit by the device in the batch)",
         [] {
             AmbientLight(30, 30, 30);
             RotateEntity(CreateLight(1), 10, 10, 0);
             const int32_t b = brush(200, 60, 60);
             BrushShininess(b, 0.8f);
             cubeGrid({b, brush(60, 60, 200)});
         }},
        {"scaled and mirrored entities",
         [] {
             AmbientLight(40, 40, 40);
             RotateEntity(CreateLight(1), 30, -30, 0);
             const std::vector<int32_t> cubes = cubeGrid({brush(255, 200, 150)});
             ScaleEntity(cubes[0], 1.5f, 0.5f, 1);
             ScaleEntity(cubes[4], -1, 1, 1);
             ScaleEntity(cubes[8], 0.6f, 0.6f, 0.6f);
         }},
    };
    for (const Case& c : cases)
        run3D([&] {
            CreateCamera();
            c.scene();
            expectSameAsReference(c.what);
        });
}

TEST(FastPath, SmallMeshesSharingABrushDrawTogether) {
    run3D([] {
        CreateCamera();
        CreateLight(1);
        const int32_t a = brush(255, 0, 0), b = brush(0, 255, 0);
        for (int i = 0; i < 20; ++i) {
            const int32_t c = CreateCube();
            PositionEntity(c, float(i % 5) * 3 - 6, float(i / 5) * 3 - 4.5f, 20);
            PaintEntity(c, i % 2 ? a : b);
        }
        RenderWorld();
        const uint64_t before = worldDrawCalls();
        RenderWorld();
        EXPECT_EQ(worldDrawCalls() - before, 2u);
        EXPECT_EQ(TrisRendered(), 20 * 12);
    });
}

namespace {

// A full-bright quad around (cx, cy) in the mesh's space, every vertex
// bound to `bones` with equal weights.
MeshEntity& skinnedQuad(float cx, float cy, std::vector<uint8_t> bones) {
    const int32_t mesh = CreateMesh();
    EntityFX(mesh, 1);
    const int32_t s = CreateSurface(mesh);
    AddVertex(s, cx - 0.5f, cy + 0.5f, 0);
    AddVertex(s, cx + 0.5f, cy + 0.5f, 0);
    AddVertex(s, cx + 0.5f, cy - 0.5f, 0);
    AddVertex(s, cx - 0.5f, cy - 0.5f, 0);
    AddTriangle(s, 0, 1, 2);
    AddTriangle(s, 0, 2, 3);
    MeshEntity& m = meshOf(mesh);
    for (MeshVertex& v : m.geometry().surfaces[0]->vertices) {
        SkinWeights w;
        for (size_t k = 0; k < bones.size(); ++k) w.bones[k] = bones[k], w.weights[k] = 1.0f / float(bones.size());
        std::memcpy(&v.bone, &w, sizeof w);
    }
    return m;
}

// Gives `mesh` a player over itself and its descendants, bound where they
// are now, and marks it skinned. The vertices are taken to be where they
// were at that moment, as a loader binds a model before it is placed.
void bindSkeleton(MeshEntity& mesh) {
    mesh.animation = new AnimationPlayer(mesh);
    std::vector<Transform> binds;
    for (int32_t i = 0; i < mesh.animation->objectCount(); ++i)
        binds.push_back(inverse(mesh.animation->object(i)->worldTransform()));
    mesh.animation->setBindMatrices(std::move(binds));
    mesh.setSkinned(true);
}

// The pixel a world point at (x, y, z) lands on for a camera at the origin
// with zoom 1.
bool litAt(float x, float y, float z) {
    const int px = int(std::lround(kSize / 2 + kSize / 2 * x / z));
    const int py = int(std::lround(kSize / 2 - kSize / 2 * y / z));
    return (uint32_t(ReadPixel(px, py, BackBuffer())) & 0xFFFFFF) != 0;
}

}  // namespace

TEST(FastPath, SkinnedMeshFollowsItsBones) {
    run3D([] {
        CreateCamera();
        // One bone, turned a quarter round Z: the quad goes where a child of
        // the bone at its centre goes.
        MeshEntity& m = skinnedQuad(2, 0, {1});
        const int32_t bone = CreatePivot(m.handle());
        bindSkeleton(m);
        const int32_t marker = CreatePivot(bone);
        PositionEntity(marker, 2, 0, 0);
        PositionEntity(m.handle(), 0, 0, 8);
        RenderWorld();
        EXPECT_TRUE(litAt(2, 0, 8)) << "bind pose";
        TurnEntity(bone, 0, 0, 90);
        RenderWorld();
        const float x = EntityX(marker, 1), y = EntityY(marker, 1), z = EntityZ(marker, 1);
        EXPECT_NEAR(std::abs(y), 2, 0.01f);
        EXPECT_TRUE(litAt(x, y, z)) << "turned";
        EXPECT_FALSE(litAt(2, 0, 8)) << "turned";
        EXPECT_FALSE(litAt(x, -y, z)) << "turned the other way";

        // A hidden bone is not drawn this frame: its current transform
        // counts, not the one of the frame before.
        HideEntity(bone);
        TurnEntity(bone, 0, 0, 90);
        RenderWorld();
        EXPECT_TRUE(litAt(-2, 0, 8)) << "hidden bone turned on";
    });
    run3D([] {
        CreateCamera();
        // Two bones with equal weights: the quad moves half as far as the
        // bone that moved.
        MeshEntity& m = skinnedQuad(0, 0, {1, 2});
        CreatePivot(m.handle());
        const int32_t moving = CreatePivot(m.handle());
        bindSkeleton(m);
        PositionEntity(m.handle(), 0, 0, 8);
        MoveEntity(moving, 3, 0, 0);
        RenderWorld();
        EXPECT_TRUE(litAt(1.5f, 0, 8));
        EXPECT_FALSE(litAt(-0.3f, 0, 8));
        EXPECT_FALSE(litAt(3.3f, 0, 8));
        EXPECT_EQ(TrisRendered(), 2);
    });
}
