// K3D reading: the written fixture, round trips through the writer, and a
// table of broken files.
#include <gtest/gtest.h>

#include <cmath>

#include "loaders/k3d_writer.h"
#include "loaders/model_data.h"

using namespace kvload;

namespace {

// Hand-made K3D bytes for what the writer cannot express.
struct K3dBytes {
    std::vector<uint8_t> b;
    // Payload start offsets of the chunks still open, innermost last.
    std::vector<size_t> open;
    // Writes the tag and a zero length that end() fills in later, because the payload size is not
    // known yet.
    K3dBytes& begin(const char* tag) {
        b.insert(b.end(), tag, tag + 4);
        i(0);
        open.push_back(b.size());
        return *this;
    }
    // Closes the innermost open chunk. The length counts the payload without the 8 header bytes
    // and goes into the 4 bytes just before it. Inner chunks must be closed first, so that the
    // outer length covers them; a call without a matching begin() would read an empty list.
    K3dBytes& end() {
        uint32_t len = uint32_t(b.size() - open.back());
        std::memcpy(&b[open.back() - 4], &len, 4);
        open.pop_back();
        return *this;
    }
    K3dBytes& i(int32_t v) { return put(v); }
    K3dBytes& f(float v) { return put(v); }
    template <class T>
    K3dBytes& put(T v) {
        // The value's bytes go in as they lie in memory, unaligned and without padding, so the
        // byte order is that of the host.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + sizeof v);
        return *this;
    }
    // The terminating zero is written too, since it marks the end of the text in the file.
    K3dBytes& s(const char* str) {
        b.insert(b.end(), str, str + std::strlen(str) + 1);
        return *this;
    }
    // Leaves the NODE chunk open so that meshes, bones and child nodes can follow; the caller must
    // end() it. The ten floats are position 0, scale 1 and the unit rotation with w first.
    K3dBytes& node(const char* name) {
        begin("NODE").s(name);
        for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f}) f(v);
        return *this;
    }
};

bool read(const std::vector<uint8_t>& bytes, ModelData& m) { return readK3dMemory(bytes.data(), bytes.size(), 0, m); }

}  // namespace

TEST(K3dReader, ReadsTheSkinnedFixture) {
    ModelData m;
    std::string error;
    ASSERT_TRUE(readK3d(KV_MODEL_DIR "/robot.k3d", 1, m, &error)) << error;
    EXPECT_EQ(m.directory, KV_MODEL_DIR "/");
    EXPECT_EQ(m.flags, 1);
    ASSERT_EQ(m.textures.size(), 1u);
    EXPECT_EQ(m.textures[0].file, "skin.png");
    EXPECT_EQ(m.textures[0].flags, 9);
    EXPECT_EQ(m.textures[0].blend, 3);
    EXPECT_TRUE(m.textures[0].hasOffset && m.textures[0].hasScale && !m.textures[0].hasRotation);
    ASSERT_EQ(m.brushes.size(), 2u);
    EXPECT_EQ(m.brushes[0].textures[0], 0);
    EXPECT_EQ(m.brushes[1].textures[0], -1);
    EXPECT_EQ(m.brushes[1].fx, 1);

    ASSERT_EQ(m.nodes.size(), 3u);
    const Node& arm = m.nodes[0];
    EXPECT_EQ(arm.name, "Arm");
    EXPECT_EQ(arm.kind, NodeKind::Mesh);
    EXPECT_EQ(arm.position[2], 3.f);
    EXPECT_EQ(arm.brush, 0);
    EXPECT_EQ(m.nodes[1].kind, NodeKind::Pivot);
    EXPECT_EQ(m.nodes[2].parent, 1);
    // Two lists with brush 0 share a surface; brush 1 gets its own copies.
    const MeshDesc& mesh = m.meshes[arm.mesh];
    EXPECT_FALSE(mesh.hasNormals);
    ASSERT_EQ(mesh.surfaces.size(), 2u);
    // The surface order follows the brush bytes, not the file, so the surface is picked by its
    // brush and s1 is whichever one remains.
    const Surface& s0 = mesh.surfaces[0].brush == m.brushes[0] ? mesh.surfaces[0] : mesh.surfaces[1];
    const Surface& s1 = &s0 == &mesh.surfaces[0] ? mesh.surfaces[1] : mesh.surfaces[0];
    EXPECT_EQ(s0.vertices.size(), 4u);
    // The list holds corner indices, three to a triangle, so 6 stands for two triangles.
    EXPECT_EQ(s0.triangles.size(), 6u);
    EXPECT_EQ(s1.vertices.size(), 3u);
    EXPECT_EQ(s1.vertices[2].v0, 2.f);
    // Vertex 2: bone 1 (Upper) and bone 2 (Lower), 0.5 each.
    const Vertex& v2 = s0.vertices[2];
    EXPECT_EQ(v2.bones[0], 1);
    EXPECT_EQ(v2.bones[1], 2);
    EXPECT_FLOAT_EQ(v2.weights[0], 0.5f);
    EXPECT_EQ(s0.vertices[0].bones[0], 1);
    EXPECT_FLOAT_EQ(s0.vertices[0].weights[0], 1.f);

    ASSERT_EQ(m.animations.size(), 1u);
    EXPECT_TRUE(m.animations[0].skinned);
    // The mesh node itself takes place 0, which is why the bone numbers in the vertices start at 1
    // for Upper and 2 for Lower.
    EXPECT_EQ(m.animations[0].objects, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(m.animations[0].frames, 20);
    const KeySet& lower = m.nodes[2].keys;
    ASSERT_EQ(lower.size(), 2u);
    EXPECT_EQ(lower.at(0).channels, kKeyPosition);
    EXPECT_EQ(lower.at(20).channels, kKeyPosition | kKeyScale);
    EXPECT_EQ(lower.at(20).scale[1], 2.f);
    // Rotations are stored w, x, y, z. A z of 0.7071 is the sine of 45 degrees, half of a 90
    // degree turn about Z.
    EXPECT_FLOAT_EQ(m.nodes[1].keys.at(10).rotation[3], 0.7071068f);
}

TEST(K3dReader, RoundTripsThroughTheWriter) {
    K3dScene s;
    s.brushes.push_back(BrushDesc{});
    // This makes the brush differ from the default one. With equal brushes the two triangle lists
    // below would share a single surface.
    s.brushes[0].g = 0.25f;
    K3dNode& root = s.root;
    root.name = "root";
    root.hasMesh = root.normals = root.colours = true;
    for (int i = 0; i < 3; ++i) {
        Vertex v;
        v.x = float(i), v.y = 1, v.z = -float(i);
        v.nz = 1;
        v.argb = 0xFF00FF00u + uint32_t(i);
        v.u0 = 0.5f, v.v0 = float(i), v.u1 = 2, v.v1 = 3;
        root.vertices.push_back(v);
    }
    root.triangles.push_back({0, {0, 1, 2}});
    // Brush -1 falls back to the default brush. The corners run backwards, which lets the
    // comparison below tell the two surfaces apart by order.
    root.triangles.push_back({-1, {2, 1, 0}});
    K3dNode child;
    child.name = "child";
    // Channels name the parts of the key that are set; scale is left out and must not come back as
    // a channel.
    child.keys[4].channels = kKeyRotation | kKeyPosition;
    child.keys[4].position[0] = 7;
    child.keys[4].rotation[2] = 1;
    child.hasAnim = true;
    child.animFrames = 12;
    root.children.push_back(child);

    std::vector<uint8_t> bytes;
    writeK3d(s, bytes);
    ModelData m;
    ASSERT_TRUE(read(bytes, m));
    const MeshDesc& mesh = m.meshes[m.nodes[0].mesh];
    EXPECT_TRUE(mesh.hasNormals);
    ASSERT_EQ(mesh.surfaces.size(), 2u);  // the brush and the default brush
    for (const Surface& surf : mesh.surfaces)
        for (int i = 0; i < 3; ++i) {
            const Vertex& v = surf.vertices[surf.triangles[i]];
            // Corner i of the default-brush triangle is vertex 2 - i, so its corner 0 is compared
            // with vertex 2.
            const Vertex& want = root.vertices[surf.brush == BrushDesc{} ? 2 - i : i];
            // The leading 44 bytes are compared bit for bit, so the values must survive writing
            // and reading without any rounding.
            EXPECT_EQ(std::memcmp(&v, &want, 44), 0) << "vertex " << i;
        }
    ASSERT_EQ(m.nodes.size(), 2u);
    EXPECT_EQ(m.nodes[1].keys.at(4).channels, kKeyRotation | kKeyPosition);
    EXPECT_EQ(m.nodes[1].keys.at(4).position[0], 7.f);
    EXPECT_EQ(m.nodes[1].keys.at(4).rotation[2], 1.f);
    // The child's sequence covers only itself; the static root has none.
    ASSERT_EQ(m.animations.size(), 1u);
    // The attach value is the child's index in the node list, where the root is 0.
    EXPECT_EQ(m.animations[0].attach, 1);
    EXPECT_EQ(m.animations[0].frames, 12);
    EXPECT_FALSE(m.animations[0].skinned);
}

TEST(K3dReader, ClampsColoursAndSkipsUnknownChunks) {
    const float nan = std::nanf("");
    K3dBytes k;
    // Unknown chunks are placed at the top level and, below, inside the node, one with a payload
    // and one empty. Skipping them relies on their length alone.
    k.begin("KV3D").i(1).begin("XTRA").i(5).end().node("n");
    k.begin("JUNK").end();
    k.begin("MESH").i(-1).begin("VRTS").i(2).i(0).i(0);
    // Each vertex is three position floats followed by red, green, blue and alpha. One c value
    // feeds the three colours and alpha stays 1.
    for (float c : {2.f, -1.f, nan, 0.5f}) k.f(0).f(0).f(0).f(c).f(c).f(c).f(1);
    // The two triangles use the four vertices between them, in first-use order 0, 1, 2, 3. A
    // vertex no triangle names would be dropped, and the indices checked below would shift.
    k.end().begin("TRIS").i(-1).i(0).i(1).i(2).i(3).i(2).i(1).end().end().end().end();
    ModelData m;
    ASSERT_TRUE(read(k.b, m));
    const Surface& s = m.meshes[0].surfaces[0];
    ASSERT_EQ(s.vertices.size(), 4u);
    EXPECT_EQ(s.vertices[0].argb, 0xFFFFFFFFu);
    EXPECT_EQ(s.vertices[1].argb, 0xFF000000u);
    // NaN passes neither a plain "below 0" nor a plain "above 1" test, so it needs its own care to
    // end as black.
    EXPECT_EQ(s.vertices[2].argb, 0xFF000000u);
    // 0.5 * 255 is 127.5 and is cut down to 127, which is 0x7F.
    EXPECT_EQ(s.vertices[3].argb, 0xFF7F7F7Fu);
    EXPECT_TRUE(m.animations.empty());
}

TEST(K3dReader, RejectsBrokenFiles) {
    // Builds a small file with a brush, a mesh and a bone, which the cases below damage one place
    // at a time.
    auto valid = [] {
        K3dBytes k;
        k.begin("KV3D").i(1).begin("BRUS").i(1).s("b").f(1).f(1).f(1).f(1).f(0).i(1).i(0).i(-1).end();
        k.node("n").begin("MESH").i(0).begin("VRTS").i(0).i(1).i(2);
        for (int v = 0; v < 3; ++v) k.f(float(v)).f(0).f(0).f(0).f(0);
        k.end().begin("TRIS").i(0).i(0).i(1).i(2).end().end();
        // The bone node sits inside the still open node "n". Its weight entry names vertex 0 of
        // that node's mesh with weight 1.
        k.node("bone").begin("BONE").i(0).f(1).end().end();
        return k.end().end();
    };
    ModelData m;
    ASSERT_TRUE(read(valid().b, m));

    // Every strict prefix of a valid file is rejected.
    std::vector<uint8_t> whole = valid().b;
    // Cutting the bytes leaves the stored lengths as they were, so even a cut between two chunks
    // has to show up as an outer chunk running past the end.
    for (size_t n = 0; n < whole.size(); ++n)
        ASSERT_FALSE(read(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)), m)) << n;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Overwrites four bytes of a fresh valid file, so each case carries a single mistake and the
    // others stay intact.
    auto patched = [&](size_t at, int32_t value) {
        auto b = valid().b;
        std::memcpy(&b[at], &value, 4);
        return b;
    };
    // Each node opens inside the one before it and the ends come afterwards. The lengths are
    // correct throughout, which leaves the depth as the reason for refusal.
    auto deep = [] {
        K3dBytes k;
        k.begin("KV3D").i(1);
        for (int i = 0; i < 400; ++i) k.node("d");
        for (int i = 0; i < 400; ++i) k.end();
        return k.end().b;
    };
    // The mesh has a single vertex, so 0 is the one valid index; 1 is the first past the end and
    // -1 the first below.
    auto tris = [](int32_t index) {
        K3dBytes k;
        k.begin("KV3D").i(1).node("n").begin("MESH").i(-1).begin("VRTS").i(0).i(0).i(0).f(0).f(0).f(0).end();
        return k.begin("TRIS").i(-1).i(0).i(0).i(index).end().end().end().end().b;
    };
    // Byte offsets into the valid file. The outer header and version take 12 bytes and the brush
    // header 8, giving 20. The brush payload ends at 58; then come the node header (8), its name
    // (2), ten floats (40) and the mesh header (8), giving 116. A change to valid() moves these
    // offsets.
    const size_t brushCount = 20, meshBrush = 116;
    Case cases[] = {
        {"wrong magic", patched(0, 0x44335658)},
        {"version 2", patched(8, 2)},
        {"chunk longer than the file", patched(4, 100000)},
        {"brush texture count above 8", patched(brushCount, 9)},
        {"mesh brush id out of range", patched(meshBrush, 5)},
        {"triangle index out of range", tris(1)},
        {"negative triangle index", tris(-1)},
        {"no node", K3dBytes().begin("KV3D").i(1).end().b},
        {"bone outside a mesh", K3dBytes().begin("KV3D").i(1).node("b").begin("BONE").end().end().end().b},
        {"nodes nested 400 deep", deep()},
    };
    for (const Case& c : cases) EXPECT_FALSE(read(c.bytes, m)) << c.what;
}

TEST(K3dWriter, TextFormReportsMistakesByLine) {
    K3dScene s;
    std::string error;
    EXPECT_FALSE(parseK3dText("node a\n  v 1 2\nend\n", s, &error));
    EXPECT_EQ(error.rfind("line 2", 0), 0u) << error;
    // The text ends while the node is still open, which is an error as well.
    EXPECT_FALSE(parseK3dText("node a\n", s, &error));
    EXPECT_TRUE(parseK3dText("# empty node\nnode a\nend\n", s, &error)) << error;
}
