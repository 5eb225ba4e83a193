// .x reading: the hand-written scene in all four encodings, the loader
// matrix, the load flags and a table of broken files.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "loaders/model_data.h"
#include "loaders/reader_util.h"
#include "loaders/x_tokens.h"

using namespace kvload;

namespace {

const std::string kText = KV_MODEL_SOURCE_DIR "/scene.x";

bool readText(const std::string& text, ModelData& m, const LoaderMatrix& mat = kIdentityMatrix, int32_t flags = 0) {
    return readXMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), mat, flags, m);
}

// A stable text dump of everything a builder would use.
std::string dump(const ModelData& m) {
    std::string s;
    char buf[256];
    for (const TextureDesc& t : m.textures) s += "tex " + t.file + "\n";
    for (const Node& n : m.nodes) {
        std::snprintf(buf, sizeof buf, "node %s parent %d mesh %d matrix %d pos %g %g %g\n", n.name.c_str(), n.parent,
                      n.mesh, n.hasMatrix, n.matrix.position.x, n.matrix.position.y, n.matrix.position.z);
        s += buf;
        for (auto& [f, k] : n.keys) {
            std::snprintf(buf, sizeof buf, " key %d %d p %g %g %g s %g %g %g r %g %g %g %g\n", f, k.channels,
                          k.position[0], k.position[1], k.position[2], k.scale[0], k.scale[1], k.scale[2],
                          k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3]);
            s += buf;
        }
    }
    for (const MeshDesc& mesh : m.meshes) {
        s += mesh.hasNormals ? "mesh normals\n" : "mesh\n";
        for (const Surface& surf : mesh.surfaces) {
            std::snprintf(buf, sizeof buf, " surface %g %g %g %g tex %d\n", surf.brush.r, surf.brush.g, surf.brush.b,
                          surf.brush.a, surf.brush.textures[0]);
            s += buf;
            for (uint16_t i : surf.triangles) {
                const Vertex& v = surf.vertices[i];
                std::snprintf(buf, sizeof buf, "  %g %g %g n %g %g %g c %08x uv %g %g\n", v.x, v.y, v.z, v.nx, v.ny,
                              v.nz, v.argb, v.u0, v.v0);
                s += buf;
            }
        }
    }
    for (const Animation& a : m.animations) s += "anim " + std::to_string(a.frames) + " objects " +
                                                 std::to_string(a.objects.size()) + "\n";
    return s;
}

}  // namespace

TEST(XReader, ReadsTheTextScene) {
    ModelData m;
    std::string error;
    ASSERT_TRUE(readX(kText, kIdentityMatrix, 0, m, &error)) << error;
    ASSERT_EQ(m.nodes.size(), 3u);  // root, Body, Arm
    const Node& body = m.nodes[1];
    EXPECT_EQ(body.name, "Body");
    EXPECT_TRUE(body.hasMatrix);
    EXPECT_EQ(body.matrix.position.y, 6.f);
    EXPECT_EQ(m.nodes[2].parent, 1);

    // Quad and Second share the material: one surface, 2 + 1 triangles.
    const MeshDesc& mesh = m.meshes[body.mesh];
    ASSERT_EQ(mesh.surfaces.size(), 1u);
    const Surface& s = mesh.surfaces[0];
    EXPECT_EQ(s.brush.r, 1.f);
    EXPECT_EQ(s.brush.a, 0.5f);
    ASSERT_EQ(s.triangles.size(), 9u);
    auto x = [&](int t) { return std::to_string(int(s.vertices[s.triangles[t]].x)) + std::to_string(int(s.vertices[s.triangles[t]].y)); };
    // Fan (f0, f1, f2), (f0, f2, f3).
    EXPECT_EQ(x(0) + x(1) + x(2) + x(3) + x(4) + x(5), "001011" "001101");
    EXPECT_EQ(s.vertices[0].nz, 1.f);  // normalised
    EXPECT_FALSE(mesh.hasNormals);     // Second has none: the entity's are computed
    EXPECT_EQ(s.vertices[0].argb, 0xFFFF0000u);
    EXPECT_EQ(s.vertices[s.triangles[2]].u0, 1.f);
    EXPECT_EQ(s.vertices[s.triangles[2]].v1, 1.f);

    // The textured material is white with alpha 1 (its alpha 0 is ignored).
    const Surface& arm = m.meshes[m.nodes[2].mesh].surfaces[0];
    EXPECT_EQ(arm.brush.g, 1.f);
    EXPECT_EQ(arm.brush.a, 1.f);
    ASSERT_EQ(arm.brush.textures[0], 0);
    EXPECT_EQ(m.textures[0].file, "skin.png");

    // Keys of Arm; the animation of the unknown frame is ignored.
    const KeySet& keys = m.nodes[2].keys;
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys.at(0).scale[1], 2.f);  // -2 stored as its absolute value
    EXPECT_EQ(keys.at(20).scale[2], 3.f);
    EXPECT_EQ(keys.at(10).position[1], 3.f);
    EXPECT_EQ(keys.at(5).channels, kKeyRotation);
    ASSERT_EQ(m.animations.size(), 1u);
    EXPECT_EQ(m.animations[0].frames, 20);
    EXPECT_EQ(m.animations[0].objects, (std::vector<int32_t>{0, 1, 2}));
}

TEST(XReader, AllEncodingsReadTheSame) {
    ModelData text, other;
    ASSERT_TRUE(readX(kText, kIdentityMatrix, 0, text));
    for (const char* enc : {"bin", "tzip", "bzip"}) {
        std::string error;
        ASSERT_TRUE(readX(std::string(KV_MODEL_DIR "/scene_") + enc + ".x", kIdentityMatrix, 0, other, &error))
            << enc << ": " << error;
        EXPECT_EQ(dump(other), dump(text)) << enc;
    }
}

TEST(XReader, AppliesTheLoaderMatrixAndFlags) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readFile(kText, bytes));
    std::string text(bytes.begin(), bytes.end());
    ModelData m;
    ASSERT_TRUE(readText(text, m, k3dsLoaderMatrix));
    const Node& body = m.nodes[1];
    EXPECT_EQ(body.matrix.position.y, 7.f);  // y and z swapped
    EXPECT_EQ(body.matrix.position.z, 6.f);
    const Surface& s = m.meshes[body.mesh].surfaces[0];
    // Corners two and three change places; vertex (1, 0, 0) keeps its place.
    EXPECT_EQ(s.vertices[s.triangles[1]].z, 1.f);
    EXPECT_EQ(s.vertices[s.triangles[2]].x, 1.f);
    EXPECT_EQ(s.vertices[s.triangles[2]].z, 0.f);
    EXPECT_EQ(s.vertices[0].ny, 1.f);  // normal (0, 0, 2) mirrored, still facing the front
    // Rotation of 90 degrees about y: the axis goes to z, the angle is negated.
    const Key& r = m.nodes[2].keys.at(5);
    EXPECT_NEAR(r.rotation[0], 0.7071f, 1e-4);
    EXPECT_NEAR(r.rotation[3], -0.7071f, 1e-4);
    EXPECT_EQ(m.nodes[2].keys.at(0).scale[2], 2.f);

    ASSERT_TRUE(readText(text, m, kIdentityMatrix, kLoadNoAnimation));
    EXPECT_TRUE(m.animations.empty());
    EXPECT_TRUE(m.nodes[2].keys.empty());
    ASSERT_TRUE(readText(text, m, kIdentityMatrix, kLoadAnimationOnly));
    EXPECT_TRUE(m.meshes.empty());
    EXPECT_EQ(m.nodes[2].keys.size(), 4u);

    // Frames and meshes only: still a sequence, of length 0.
    ASSERT_TRUE(readText("xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n", m));
    ASSERT_EQ(m.animations.size(), 1u);
    EXPECT_EQ(m.animations[0].frames, 0);
    EXPECT_EQ(m.meshes[0].surfaces[0].brush, BrushDesc{});
}

TEST(XReader, RejectsBrokenFiles) {
    const std::string head = "xof 0303txt 0032\n";
    std::string deep = head;
    for (int i = 0; i < 2000; ++i) deep += "Frame {";
    for (int i = 0; i < 2000; ++i) deep += "}";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no header", "Mesh {}"},
        {"unknown encoding", "xof 0303abc 0032\n"},
        {"unterminated object", head + "Frame A { Frame B {"},
        {"unterminated string", head + "Frame A { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
                                       "MeshMaterialList { 1;1;0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; "
                                       "TextureFilename { \"a.png } } } } }"},
        {"vertex count past the data", head + "Mesh { 100; 0;0;0;; 0;; }"},
        {"face index out of range", head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }"},
        {"face count past the data", head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 5; 3;0,1,2;; }"},
        {"short frame matrix", head + "Frame A { FrameTransformMatrix { 1,0,0; } }"},
        {"nesting 2000 deep", deep},
        {"corrupt compressed block", std::string("xof 0303tzip0032") + std::string("\x40\0\0\0\x10\0\x06\0CKabcd", 14)},
    };
    ModelData m;
    for (const Case& c : cases) EXPECT_FALSE(readText(c.text, m)) << c.what;

    // Counts that do not match the vertex count: the list is ignored.
    ASSERT_TRUE(readText(head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshTextureCoords { 2; 1;1;, 1;1;; } "
                                "MeshNormals { 1; 0;0;1;; 0;; } }",
                         m));
    EXPECT_EQ(m.meshes[0].surfaces[0].vertices[1].u0, 0.f);
    EXPECT_FALSE(m.meshes[0].hasNormals);

    // A negative or huge material index falls back to the default brush.
    for (const char* idx : {"-2", "1e300"}) {
        ASSERT_TRUE(readText(head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1;1;" + idx +
                                 ";; Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; } } }",
                             m))
            << idx;
        EXPECT_EQ(m.meshes[0].surfaces[0].brush, BrushDesc{}) << idx;
    }

    // Every prefix of the binary and compressed fixtures fails cleanly or reads.
    for (const char* enc : {"bin", "bzip"}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(readFile(std::string(KV_MODEL_DIR "/scene_") + enc + ".x", bytes));
        for (size_t n = 0; n < bytes.size(); n += 3) readXMemory(bytes.data(), n, kIdentityMatrix, 0, m);
    }
}

// Numbers in text files read as std::from_chars reads them, to the bit, on
// the short path for plain decimals and on the general one for the rest.
TEST(XLexer, NumbersReadAsFromCharsReadsThem) {
    std::vector<std::string> numbers = {
        "0", "-0", "-0.0", "7.", ".5", "-.5", "+2.5", "00012.50000", "1.000000", "-13.000000",
        "123456789012345", "1234567890123456", "0.123456789012345", "0.1234567890123456",
        "0.0000000000000000000001", "0.00000000000000000000001", "9007199254740993", "1e5", "1.5E-3",
        "-2.5e+10", "340282346638528859811704183484516925440", "0.1", "0.3", "2.675", "1.0000000000000002",
    };
    std::mt19937 rng(7);
    for (int n = 0; n < 20000; ++n) {
        std::string s = rng() % 4 ? "" : "-";
        const int whole = int(rng() % 9), fraction = int(rng() % 26);
        for (int i = 0; i < whole; ++i) s += char('0' + rng() % 10);
        if (fraction || !whole) s += '.';
        for (int i = 0; i < fraction || s.back() == '.' || s == "-"; ++i) s += char('0' + rng() % 10);
        numbers.push_back(s);
    }
    std::string text = "xof 0303txt 0032\n";
    for (const std::string& s : numbers) text += s + ";\n";
    XLexer lex;
    std::string error;
    ASSERT_TRUE(lex.open(reinterpret_cast<const uint8_t*>(text.data()), text.size(), error)) << error;
    for (const std::string& s : numbers) {
        const char* b = s.data() + (s[0] == '+');
        double want = 0;
        std::from_chars(b, s.data() + s.size(), want);
        const XToken t = lex.next();
        ASSERT_EQ(t.type, XTok::Number) << s;
        EXPECT_EQ(std::memcmp(&t.num, &want, sizeof want), 0) << s << ": " << t.num << " against " << want;
        EXPECT_EQ(lex.next().type, XTok::Punct) << s;
    }
    EXPECT_EQ(lex.next().type, XTok::End);
    EXPECT_FALSE(lex.bad());
}

// Reading the numbers after a number in one go, as the parser does, gives
// the same tokens as reading them one by one, once the separators (Punct
// tokens, which the parser skips) are dropped.
TEST(XLexer, MoreNumbersReadsWhatTokensRead) {
    const char* bodies[] = {
        "1;2;3;,4.5;-6 ;; 7 } tail",
        "1, 2 # a comment 3\n 4 // another\n5;Name { }",
        "1;2D;3",  // "2D" is a name
        "1;-;2",   // so is a lone minus
        "1;+;2",   // a lone plus is a separator
        "1;+2;\"text\";3",
        "1.5e3;2.;.25;-.5;<GUID>;8",
        "1;2;3",  // the end of the data
        "1 ;",
        "1;\"open",  // an unterminated string
    };
    // Every token but separators; numbers after a number read in bulk when
    // `bulk`.
    auto stream = [](const std::string& text, bool bulk) {
        XLexer lex;
        std::string error;
        EXPECT_TRUE(lex.open(reinterpret_cast<const uint8_t*>(text.data()), text.size(), error));
        std::vector<std::string> out;
        for (XToken t = lex.next(); t.type != XTok::End; t = lex.next()) {
            if (t.type == XTok::Punct) continue;
            out.push_back(std::to_string(int(t.type)) + ":" + t.text + ":" + std::to_string(t.num));
            if (t.type != XTok::Number || !bulk) continue;
            std::vector<double> more;
            lex.moreNumbers(more);
            for (double d : more) out.push_back(std::to_string(int(XTok::Number)) + "::" + std::to_string(d));
        }
        out.push_back(lex.bad() ? "bad" : "good");
        return out;
    };
    for (const char* body : bodies) {
        const std::string text = std::string("xof 0303txt 0032\n") + body;
        EXPECT_EQ(stream(text, true), stream(text, false)) << body;
    }
}
