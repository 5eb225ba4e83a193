// 3DS reading: objects, materials, the loader matrix, the keyframer and a
// table of broken files. Files are built by TdsFile.
#include <gtest/gtest.h>

#include <cmath>

#include "loaders/model_data.h"
#include "tds_file.h"

using namespace kvload;

namespace {

bool read(const std::vector<uint8_t>& b, ModelData& m, const LoaderMatrix& mat = kIdentityMatrix, int32_t flags = 0) {
    std::string error;
    bool ok = read3dsMemory(b.data(), b.size(), mat, flags, m, &error);
    return ok;
}

// Two objects: a textured triangle with mapping and a plain one with a
// coloured material, and (optionally) a keyframer.
TdsFile scene(bool keyframer) {
    TdsFile t;
    t.begin(0x4D4D).begin(0x3D3D);
    t.begin(0xAFFF).begin(0xA000).str("paint").end();
    t.begin(0xA020).begin(0x0011).put<uint8_t>(255).put<uint8_t>(0).put<uint8_t>(51).end().end().end();
    t.begin(0xAFFF).begin(0xA000).str("wood").end();
    t.begin(0xA200).begin(0xA300).str("wood.png").end().end().end();
    t.object("tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}, {0, 0, 1, 0, 0.25f, 1}, "wood");
    const float axes[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};
    t.object("box", {10, 0, 0, 11, 0, 0, 10, 2, 0}, {{0, 1, 2}}, {}, "paint", axes);
    t.end();
    if (keyframer) {
        t.begin(0xB000).begin(0xB00A).u16(5).str("scene").u16(30).end();
        const float pivot[3] = {1, 0, 0};
        t.node("$$$DUMMY", 0xFFFF, 0, nullptr, "holder");
        t.node("box", 0, 1, pivot);
        t.begin(0xB002).begin(0xB030).u16(2).end().begin(0xB010).str("tri").u16(0).u16(0).u16(1).end();
        const float q = float(M_PI / 2);
        t.track(0xB021, {{0, {q, 0, 1, 0}}, {10, {q, 0, 1, 0}}, {40, {q, 0, 1, 0}}});
        t.track(0xB020, {{0, {1, 2, 3}}});
        t.end();
        t.node("ghost", 0xFFFF, 3);   // no such object
        t.node("tri", 77, 4);         // unknown parent
        t.end();
    }
    return t.end();
}

}  // namespace

TEST(TdsReader, ReadsObjectsAndMaterials) {
    ModelData m;
    ASSERT_TRUE(read(scene(false).bytes, m));
    ASSERT_EQ(m.nodes.size(), 3u);
    EXPECT_TRUE(m.animations.empty());  // no keyframer, no player
    const Node& tri = m.nodes[1];
    EXPECT_EQ(tri.name, "tri");
    const Surface& s = m.meshes[tri.mesh].surfaces[0];
    ASSERT_EQ(s.brush.textures[0], 0);
    EXPECT_EQ(m.textures[0].file, "wood.png");
    EXPECT_EQ(s.brush.r, 1.f);
    // v is flipped into both sets.
    EXPECT_EQ(s.vertices[2].u0, 0.25f);
    EXPECT_EQ(s.vertices[2].v0, 0.f);
    EXPECT_EQ(s.vertices[0].v1, 1.f);

    const Node& box = m.nodes[2];
    EXPECT_EQ(box.matrix.position.x, 10.f);
    const Surface& b = m.meshes[box.mesh].surfaces[0];
    EXPECT_EQ(b.brush.r, 1.f);
    EXPECT_FLOAT_EQ(b.brush.b, 0.2f);
    EXPECT_EQ(b.brush.g, 0.f);
    // Geometry in the object's own space; no mapping gives (0, 0).
    EXPECT_EQ(b.vertices[0].x, 0.f);
    EXPECT_EQ(b.vertices[1].x, 1.f);
    EXPECT_EQ(b.vertices[1].u0, 0.f);
    EXPECT_FALSE(m.meshes[box.mesh].hasNormals);
}

TEST(TdsReader, SwapMatrixExchangesCornersAndAxes) {
    ModelData m;
    ASSERT_TRUE(read(scene(true).bytes, m, k3dsLoaderMatrix));
    const Node* tri = nullptr;
    for (const Node& n : m.nodes)
        if (n.name == "tri") tri = &n;
    ASSERT_NE(tri, nullptr);
    const Surface& s = m.meshes[tri->mesh].surfaces[0];
    // (a, b, c) becomes (a, c, b); y and z of each vertex change places.
    EXPECT_EQ(s.vertices[s.triangles[1]].z, 1.f);
    EXPECT_EQ(s.vertices[s.triangles[2]].x, 1.f);
    // 90 degrees about y becomes -90 degrees about z.
    const Key& k = tri->keys.at(0);
    EXPECT_NEAR(k.rotation[0], std::cos(M_PI / 4), 1e-5);
    EXPECT_NEAR(k.rotation[3], -std::sin(M_PI / 4), 1e-5);
    EXPECT_EQ(tri->keys.at(0).position[1], 3.f);
}

TEST(TdsReader, BuildsTheKeyframerHierarchy) {
    ModelData m;
    ASSERT_TRUE(read(scene(true).bytes, m));
    // root -> holder (dummy) -> box -> tri; ghost and the second tri node dropped.
    ASSERT_EQ(m.nodes.size(), 4u);
    EXPECT_EQ(m.nodes[1].name, "holder");
    EXPECT_EQ(m.nodes[1].mesh, -1);
    EXPECT_EQ(m.nodes[2].name, "box");
    EXPECT_EQ(m.nodes[2].parent, 1);
    EXPECT_EQ(m.nodes[3].name, "tri");
    EXPECT_EQ(m.nodes[3].parent, 2);
    for (size_t i = 1; i < m.nodes.size(); ++i) EXPECT_LT(m.nodes[i].parent, int32_t(i));
    // The pivot moves box's geometry; reparenting keeps tri's world place.
    EXPECT_EQ(m.meshes[m.nodes[2].mesh].surfaces[0].vertices[0].x, -1.f);
    EXPECT_EQ(m.nodes[3].matrix.position.x, -10.f);
    // Relative rotation keys become absolute: 90, then 180 degrees; frame 40
    // is past the length of 30 and dropped.
    const KeySet& keys = m.nodes[3].keys;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NEAR(keys.at(0).rotation[2], std::sin(M_PI / 4), 1e-5);
    EXPECT_NEAR(keys.at(10).rotation[0], 0, 1e-5);
    EXPECT_NEAR(keys.at(10).rotation[2], 1, 1e-5);
    EXPECT_EQ(keys.at(0).channels, kKeyRotation | kKeyPosition);
    ASSERT_EQ(m.animations.size(), 1u);
    EXPECT_EQ(m.animations[0].frames, 30);
    EXPECT_EQ(m.animations[0].objects.size(), 4u);

    ASSERT_TRUE(read(scene(true).bytes, m, kIdentityMatrix, kLoadNoAnimation));
    EXPECT_TRUE(m.animations.empty());
    ASSERT_TRUE(read(scene(true).bytes, m, kIdentityMatrix, kLoadAnimationOnly));
    EXPECT_TRUE(m.meshes.empty());
    EXPECT_EQ(m.animations.size(), 1u);
}

TEST(TdsReader, RejectsBrokenFiles) {
    ModelData m;
    std::vector<uint8_t> whole = scene(true).bytes;
    for (size_t n = 0; n < whole.size(); ++n)
        ASSERT_FALSE(read(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)), m)) << n;

    auto facesPast = [] {
        TdsFile t;
        t.begin(0x4D4D).begin(0x3D3D).object("o", {0, 0, 0}, {{0, 0, 5}});
        return t.end().end().bytes;
    };
    auto badLength = [] {
        TdsFile t;
        t.begin(0x4D4D).begin(0x3D3D).begin(0x4000).str("o").begin(0x4100).begin(0x4110).u16(60000);
        return t.end().end().end().end().end().bytes;
    };
    auto faceMaterialPast = [] {
        TdsFile t;
        t.begin(0x4D4D).begin(0x3D3D).begin(0x4000).str("o").begin(0x4100);
        t.begin(0x4110).u16(3).f(0).f(0).f(0).f(1).f(0).f(0).f(0).f(1).f(0).end();
        t.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0).begin(0x4130).str("m").u16(1).u16(9).end().end();
        return t.end().end().end().end().bytes;
    };
    auto childPastParent = [&] {
        auto b = facesPast();
        uint32_t big = 1000;
        std::memcpy(&b[8], &big, 4);  // the editor chunk claims more than the main chunk holds
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"not a main chunk", {0x3D, 0x3D, 6, 0, 0, 0}},
        {"face vertex index out of range", facesPast()},
        {"vertex count past the chunk", badLength()},
        {"face material index out of range", faceMaterialPast()},
        {"chunk longer than its parent", childPastParent()},
    };
    for (const Case& c : cases) EXPECT_FALSE(read(c.bytes, m)) << c.what;

    // A chunk id of 0 ends the list early; the rest is not read.
    TdsFile t;
    t.begin(0x4D4D).u16(0).u32(6);
    t.begin(0x3D3D).object("o", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}).end().end();
    ASSERT_TRUE(read(t.bytes, m));
    EXPECT_EQ(m.nodes.size(), 1u);
}
