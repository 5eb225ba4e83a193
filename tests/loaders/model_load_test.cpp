// tests/loaders/model_load_test.cpp: model files loaded through LoadMesh,
// LoadAnimMesh and LoadAnimSeq into entities: hierarchy, transforms,
// surfaces, brushes and textures, skinning against moving bones, loader
// matrices, a drawn texture, and broken files. Fixtures are written at test
// time with the K3D writer, the 3DS test builder and a small BMP writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine3d/animation/animation_commands.h"
#include "engine3d/animation/animation_player.h"
#include "engine3d/animation/skinning.h"
#include "engine3d/brush/brush.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/device_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/texture/textures.h"
#include "graphics/graphics.h"
#include "graphics_support.h"
#include "language/str.h"
#include "loaders/k3d_writer.h"
#include "loaders/model_builder.h"
#include "support/scratch_folder.h"
#include "tds_file.h"

using namespace kvload;

namespace {

// A folder of its own for each test's files, in a scratch folder that goes
// when the process ends; the path ends in a slash.
std::string folder() {
    // The scratch folder is created on the first call and shared by the later ones; the counter
    // keeps the tests apart, giving subfolders 0/, 1/, 2/ and so on in the order of the calls.
    static const ScratchFolder scratch("kvmodels");
    static int n = 0;
    std::string d = scratch.path() + "/" + std::to_string(n++) + "/";
    mkdir(d.c_str(), 0700);
    return d;
}

// Returns void because ASSERT_TRUE leaves its function with a plain return. A file that cannot be
// opened therefore ends save with a recorded failure, while the calling test runs on.
void save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    // data() of an empty vector may be null, so nothing is written then; opening with "wb" has
    // already made the zero-length file that the cut at 0 in BrokenFilesLoadAsNothing needs.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> k3dBytes(const K3dScene& s) {
    std::vector<uint8_t> b;
    writeK3d(s, b);
    return b;
}

// A 2 x 2 picture of one colour as a 24-bit BMP.
void saveBmp(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    // 54 bytes of headers come before the pixels. A row holds 2 x 3 = 6 bytes of colour and is
    // padded to 8, since BMP rows end on a multiple of four.
    std::vector<uint8_t> f(54 + 2 * 8, 0);
    // Copies the value in the host's byte order, which must be little-endian to suit BMP. memcpy
    // is used because offsets such as 2 and 10 are not aligned for a 32-bit store.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    f[0] = 'B', f[1] = 'M';
    put32(2, uint32_t(f.size()));
    // Pixels start at byte 54, the info header is 40 bytes long, and the picture is 2 wide and 2
    // high.
    put32(10, 54), put32(14, 40), put32(18, 2), put32(22, 2);
    f[26] = 1, f[28] = 24;
    put32(34, 16);
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 2; ++x) {
            uint8_t* p = &f[54 + row * 8 + x * 3];
            // BMP stores a pixel as blue, green, red, the reverse of the parameter order.
            p[0] = b, p[1] = g, p[2] = r;
        }
    save(path, f);
}

// Both texture coordinate sets get the same u and v, so a test reads the same values from either
// one. The normal is set to point along -Z.
Vertex vtx(float x, float y, float z, float u = 0, float v = 0) {
    Vertex w;
    w.x = x, w.y = y, w.z = z, w.u0 = w.u1 = u, w.v0 = w.v1 = v, w.nz = -1;
    return w;
}

// A quaternion holds half the turn, hence 360 and not 180 in the conversion to radians: 90 degrees
// gives h = 0.785 and the result (0.707, 0, 0.707, 0) in the order w, x, y, z.
Quat quatAboutY(float degrees) {
    const float h = degrees * 3.14159265f / 360;
    return {std::cos(h), 0, std::sin(h), 0};
}

// Str adopts the record a command returned and gives it back to the pool after the text is copied
// out, so callers can compare results without releasing anything.
std::string str(StringRecord* s) { return Str(s).str(); }

// Body: a textured quad and a blended triangle (two brushes), a child mesh
// node Hat placed, scaled and turned, and a bone Hand.
K3dScene bodyScene(const std::string& textureName) {
    K3dScene s;
    TextureDesc t;
    t.file = textureName;
    t.flags = 1;
    t.blend = 3;
    t.hasOffset = true, t.offset[0] = 0.5f;
    s.textures.push_back(t);
    BrushDesc red;
    // textures[0] is an index into the scene's texture list, here the one entry pushed above;
    // glass leaves its slots alone and so must load without a texture.
    red.r = 1, red.g = 0.5f, red.b = 0.25f, red.shininess = 0.5f, red.textures[0] = 0;
    BrushDesc glass;
    glass.r = 0, glass.g = 0, glass.b = 1, glass.a = 0.5f, glass.blend = 3, glass.fx = 1;
    // The order matters: the triangle groups below name their brush by its position here, 0 for
    // red and 1 for glass.
    s.brushes = {red, glass};
    K3dNode& body = s.root;
    body.name = "Body";
    body.position[0] = 1, body.position[1] = 2, body.position[2] = 3;
    body.hasMesh = body.normals = true;
    body.vertices = {vtx(-1, 1, 0, 0, 0), vtx(1, 1, 0, 1, 0), vtx(1, -1, 0, 1, 1), vtx(-1, -1, 0, 0, 1),
                     vtx(0, 3, 0)};
    body.triangles.push_back({0, {0, 1, 2, 0, 2, 3}});
    // Shares vertices 0 and 1 with the quad but uses the other brush. As each surface gets its own
    // copies, the test expects 4 and 3 vertices from the 5 stored here.
    body.triangles.push_back({1, {0, 4, 1}});
    K3dNode hat;
    hat.name = "Hat";
    hat.position[1] = 1;
    hat.scale[0] = hat.scale[1] = hat.scale[2] = 2;
    const Quat q = quatAboutY(90);
    // Rotations are stored as w, x, y, z, so a turn about Y fills elements 0 and 2.
    hat.rotation[0] = q.w, hat.rotation[2] = q.y;
    K3dNode hand;
    hand.name = "Hand";
    hand.bone = true;
    hand.position[2] = 1;
    // The children are copied into the list, so hat and hand have to be complete by this point.
    body.children = {hat, hand};
    return s;
}

// Arm at (1, 2, 3): five vertices skinned to Upper (at the arm's origin,
// turning 90 degrees about Z by frame 10) and Lower (one up, sliding from
// 1 to 1.5 over 20 frames, scale 2 throughout).
K3dScene armScene(int upperTurnFrame = 10, int frames = 20) {
    K3dScene s;
    K3dNode& arm = s.root;
    arm.name = "Arm";
    arm.position[0] = 1, arm.position[1] = 2, arm.position[2] = 3;
    arm.hasMesh = true;
    arm.vertices = {vtx(0, 0, 0), vtx(1, 0, 0), vtx(1, 1, 0), vtx(0, 1, 0), vtx(0, 2, 0)};
    // Brush index -1 means these triangles have no brush; the scene defines none.
    arm.triangles.push_back({-1, {0, 1, 2, 0, 2, 3, 3, 2, 4}});
    arm.hasAnim = true;
    arm.animFrames = frames;
    K3dNode upper;
    upper.name = "Upper";
    upper.bone = true;
    // Pairs of vertex index and weight. Vertices 2 and 3 are split evenly with Lower, so the
    // weights of each vertex add up to 1 over the two bones.
    upper.weights = {{0, 1}, {1, 1}, {2, 0.5f}, {3, 0.5f}};
    upper.keys[0].channels = kKeyRotation;
    Key& turn = upper.keys[upperTurnFrame];
    turn.channels = kKeyRotation;
    // Equal w and z of sqrt(0.5) make a turn of 90 degrees about Z, since the cosine and sine of
    // 45 degrees are both 0.707.
    turn.rotation[0] = turn.rotation[3] = std::sqrt(0.5f);
    K3dNode lower;
    lower.name = "Lower";
    lower.bone = true;
    lower.position[1] = 1;
    lower.weights = {{2, 0.5f}, {3, 0.5f}, {4, 1}};
    lower.keys[0].channels = kKeyPosition;
    lower.keys[0].position[1] = 1;
    // This is the only key with a scale, so there is nothing to blend from and the value 2 holds
    // from frame 0 on. The position does have a key at frame 0 and slides from 1 to 1.5.
    Key& slid = lower.keys[frames];
    slid.channels = kKeyPosition | kKeyScale;
    slid.position[1] = 1.5f;
    slid.scale[0] = slid.scale[1] = slid.scale[2] = 2;
    // Lower goes into Upper before Upper goes into the arm because push_back copies: the other way
    // round, the arm would hold an Upper without its child.
    upper.children.push_back(lower);
    arm.children.push_back(upper);
    return s;
}

// release() detaches the record from the temporary Str, whose destructor would otherwise free what
// has been handed to the command.
int32_t loadAnim(const std::string& path) { return LoadAnimMesh(Str(path).release()); }
int32_t loadStatic(const std::string& path) { return LoadMesh(Str(path).release()); }

// Walks the chain of top-level entities. Comparing the count before and after a failed load shows
// whether a half-built model was left in the world.
int countRoots() {
    int n = 0;
    for (Entity* e = Entity::firstRoot(); e; e = e->nextSibling()) ++n;
    return n;
}

// Returns false when the source cannot be opened, does not decompress or is empty. The caller
// takes false as "sample not installed" and skips its checks.
bool gunzip(const std::string& from, const std::string& to) {
    gzFile f = gzopen(from.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    // gzread ends the loop with 0 at the end of the data and with a negative value on an error, so
    // a non-zero n means that out holds only part of the file.
    if (n != 0 || out.empty()) return false;
    save(to, out);
    return true;
}

}  // namespace

TEST(ModelLoad, K3dHierarchyTransformsBrushesAndTextures) {
    run3D([] {
        const std::string dir = folder();
        // The file names its texture with a folder and in another case: the
        // model's own folder is searched for the file part, case-blind.
        saveBmp(dir + "Red.bmp", 255, 0, 0);
        save(dir + "body.K3D", k3dBytes(bodyScene("maps\\RED.BMP")));

        const int32_t body = loadAnim(dir + "body.K3D");
        ASSERT_NE(body, 0);
        EXPECT_EQ(str(EntityName(body)), "Body");
        EXPECT_EQ(str(EntityClass(body)), "Mesh");
        EXPECT_FLOAT_EQ(EntityX(body, 1), 1);
        ASSERT_EQ(CountChildren(body), 2);
        const int32_t hat = GetChild(body, 1), hand = GetChild(body, 2);
        EXPECT_EQ(str(EntityName(hat)), "Hat");
        EXPECT_EQ(str(EntityClass(hat)), "Mesh");
        EXPECT_EQ(str(EntityName(hand)), "Hand");
        EXPECT_EQ(str(EntityClass(hand)), "Pivot");
        // Hat sits 1 above Body, which is at y = 2 and neither turned nor scaled, so its world
        // height is 3. Hand's z of 4 below comes about the same way, 3 + 1.
        EXPECT_NEAR(EntityY(hat, 1), 3, 1e-5);
        // Only the size of the turn is checked; its sign is left open.
        EXPECT_NEAR(std::fabs(EntityYaw(hat)), 90, 1e-3);
        EXPECT_NEAR(EntityZ(hand, 1), 4, 1e-5);
        // Hat's scale: its local X axis has length 2.
        TFormVector(1, 0, 0, hat, 0);
        EXPECT_NEAR(std::hypot(TFormedX(), TFormedY(), TFormedZ()), 2, 1e-5);
        EXPECT_EQ(CountSurfaces(hat), 0);

        ASSERT_EQ(CountSurfaces(body), 2);
        int32_t quad = GetSurface(body, 1), tri = GetSurface(body, 2);
        // Surfaces come out in the byte order of their brushes, not in file order, so the two are
        // told apart by their vertex counts.
        if (CountVertices(quad) != 4) std::swap(quad, tri);
        EXPECT_EQ(CountVertices(quad), 4);
        EXPECT_EQ(CountTriangles(quad), 2);
        EXPECT_EQ(CountVertices(tri), 3);
        EXPECT_FLOAT_EQ(VertexU(quad, 1), 1);

        const Brush& qb = brushOf(GetSurfaceBrush(quad));
        EXPECT_FLOAT_EQ(qb.red(), 1);
        EXPECT_FLOAT_EQ(qb.green(), 0.5f);
        EXPECT_FLOAT_EQ(qb.blue(), 0.25f);
        EXPECT_FLOAT_EQ(qb.shininess(), 0.5f);
        const int32_t tex = GetBrushTexture(GetSurfaceBrush(quad), 0);
        ASSERT_NE(tex, 0);
        // The name reported is the model's folder plus the file part in lower case, which is
        // neither the spelling in the model (RED.BMP) nor the one on disk (Red.bmp).
        EXPECT_EQ(str(TextureName(tex)), dir + "red.bmp");
        EXPECT_EQ(textureOf(tex).blend(), 3);
        const float* m = textureOf(tex).matrix();
        ASSERT_NE(m, nullptr);
        EXPECT_FLOAT_EQ(m[6], 0.5f);  // the offset as stored
        const Brush& tb = brushOf(GetSurfaceBrush(tri));
        EXPECT_FLOAT_EQ(tb.alpha(), 0.5f);
        EXPECT_EQ(tb.blend(), 3);
        EXPECT_EQ(tb.fx(), 1);
        EXPECT_EQ(tb.texture(0), nullptr);

        // The bone makes Body a skinned mesh over Body and Hand.
        AnimationPlayer* p = objectOf(body).animation;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->objectCount(), 2);
        EXPECT_TRUE(meshOf(body).skinned());

        // LoadMesh: one mesh, every vertex placed by its node's transform.
        const int32_t flat = loadStatic(dir + "body.K3D");
        ASSERT_NE(flat, 0);
        EXPECT_EQ(CountChildren(flat), 0);
        EXPECT_EQ(CountSurfaces(flat), 2);
        // Body's x runs from -1 to 1 and its y from -1 to 3, which gives 2 by 4. Hat and Hand have
        // no vertices and add nothing.
        EXPECT_FLOAT_EQ(MeshWidth(flat), 2);
        EXPECT_FLOAT_EQ(MeshHeight(flat), 4);
        int32_t fq = GetSurface(flat, 1);
        if (CountVertices(fq) != 4) fq = GetSurface(flat, 2);
        // Vertex 0 is stored as (-1, 1, 0). With Body's position (1, 2, 3) applied to the vertices
        // themselves it becomes (0, 3, 3).
        EXPECT_FLOAT_EQ(VertexX(fq, 0), 0);
        EXPECT_FLOAT_EQ(VertexY(fq, 0), 3);
        EXPECT_FLOAT_EQ(VertexZ(fq, 0), 3);
    });
}

TEST(ModelLoad, SkinnedK3dFollowsItsBones) {
    run3D([] {
        const std::string dir = folder();
        save(dir + "arm.k3d", k3dBytes(armScene()));
        const int32_t arm = loadAnim(dir + "arm.k3d");
        ASSERT_NE(arm, 0);
        EXPECT_EQ(Animating(arm), 1);  // LoadAnimMesh starts the first sequence
        EXPECT_EQ(AnimLength(arm), 20);
        // The model is moved after loading; skinning follows.
        PositionEntity(arm, 5, 0, 0);
        Animate(arm, 1, 1);
        // Three ticks at speed 1 bring the animation to frame 3, which shows that UpdateWorld
        // drives it; the pose itself is checked at a frame set by hand.
        UpdateWorld(3);
        EXPECT_FLOAT_EQ(AnimTime(arm), 3);
        // At frame 10 Upper has finished its turn, and Lower is halfway along its slide, at 1.25.
        SetAnimTime(arm, 10);

        MeshEntity& mesh = meshOf(arm);
        ASSERT_TRUE(mesh.skinned());
        ASSERT_EQ(mesh.geometry().surfaces.size(), 1u);
        const ::Surface& s = *mesh.geometry().surfaces[0];
        ASSERT_EQ(s.vertices.size(), 5u);
        std::vector<Transform> bones;
        // These matrices lead to world space, which is why the arm's position of 5 shows up in the
        // expected values. There is one each for the arm, Upper and Lower.
        mesh.animation->boneMatrices(bones, false);
        ASSERT_EQ(bones.size(), 3u);
        float out[5][6];
        skinVertices(bones, {s.vertices.data(), 64, 0, 12, 44}, {out, sizeof out[0], 0, 12}, 5);
        // Worked out by hand: Upper turned +X to -Y at (5, 0, 0); Lower one
        // and a quarter along Upper's Y (world +X) and scaled by 2.
        const float expected[5][3] = {{5, 0, 0}, {5, -1, 0}, {6.125f, -1.5f, 0}, {6.125f, 0, 0}, {8.25f, 0, 0}};
        // Vertex 4 at (0, 2, 0) is 1 above Lower's rest position. Scaled by 2 and moved to 1.25 it
        // lies 3.25 along Upper's Y, so at x = 5 + 3.25 = 8.25. Vertex 2 at (1, 1, 0) goes to (6,
        // -1, 0) by Upper and (6.25, -2, 0) by Lower, and the equal weights average these to
        // (6.125, -1.5, 0).
        for (int i = 0; i < 5; ++i)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[i][c], expected[i][c], 1e-4) << "vertex " << i << " axis " << c;

        // Back where it was loaded, with Upper unturned, a vertex bound to
        // Upper is where the file puts it in the world.
        SetAnimTime(arm, 0);
        PositionEntity(arm, 1, 2, 3);
        // The matrices have to be fetched again: bones still holds the pose of frame 10 at the
        // arm's earlier position.
        mesh.animation->boneMatrices(bones, false);
        skinVertices(bones, {s.vertices.data(), 64, 0, 12, 44}, {out, sizeof out[0], 0, 12}, 5);
        // Vertex 1 is stored as (1, 0, 0) and bound to Upper alone, so the arm's position (1, 2,
        // 3) takes it to (2, 2, 3).
        EXPECT_NEAR(out[1][0], 2, 1e-5);
        EXPECT_NEAR(out[1][1], 2, 1e-5);
        EXPECT_NEAR(out[1][2], 3, 1e-5);
    });
}

TEST(ModelLoad, LoadAnimSeqAppendsTheFilesSequence) {
    run3D([] {
        const std::string dir = folder();
        save(dir + "arm.k3d", k3dBytes(armScene()));
        // The same bones turning by frame 4 of a 30-frame sequence.
        save(dir + "wave.k3d", k3dBytes(armScene(4, 30)));
        const int32_t arm = loadAnim(dir + "arm.k3d");
        ASSERT_NE(arm, 0);
        // The result is the index of the new sequence; the model's own sequence is number 0.
        EXPECT_EQ(LoadAnimSeq(arm, Str(dir + "wave.k3d").release()), 1);
        SetAnimTime(arm, 4, 1);
        // AnimLength follows the sequence selected by the call above: 30 frames here, against 20
        // in the model's own.
        EXPECT_EQ(AnimLength(arm), 30);
        const int32_t upper = FindChild(arm, Str("Upper").release());
        EXPECT_NEAR(std::fabs(EntityRoll(upper)), 90, 1e-3);
        SetAnimTime(arm, 4, 0);
        // The same frame number in sequence 0 is only 4/10 of the way through the turn, 36
        // degrees. This shows that the added keys have not replaced the first ones.
        EXPECT_NEAR(std::fabs(EntityRoll(upper)), 36, 1e-2);
        // Files that give nothing: -1, and the player is unchanged.
        EXPECT_EQ(LoadAnimSeq(arm, Str(dir + "missing.k3d").release()), -1);
        EXPECT_EQ(LoadAnimSeq(arm, Str(dir + "arm.obj").release()), -1);
        EXPECT_EQ(objectOf(arm).animation->sequenceCount(), 2);
    });
}

TEST(ModelLoad, LoaderMatricesPlaceXAnd3dsGeometry) {
    run3D([] {
        const std::string dir = folder();
        TdsFile f;
        f.begin(0x4D4D).begin(0x3D3D);
        // The nine numbers are three vertices, (1, 2, 3), (4, 2, 3) and (1, 5, 9), the same
        // triangle as in the .x text below, so one table of expected positions serves both
        // formats.
        f.object("Thing", {1, 2, 3, 4, 2, 3, 1, 5, 9}, {{0, 1, 2}});
        f.end().end();
        save(dir + "thing.3DS", f.bytes);
        const std::string x =
            "xof 0303txt 0032\nMesh Thing {\n3;\n1.0;2.0;3.0;,\n4.0;2.0;3.0;,\n1.0;5.0;9.0;;\n1;\n3;0,1,2;;\n}\n";
        save(dir + "thing.x", std::vector<uint8_t>(x.begin(), x.end()));

        struct Case {
            const char* file;
            const char* ext;  // loader matrix set first, or null for the default table
            float m[9];
            float first[3];   // where vertex (1, 2, 3) lands
        } cases[] = {
            {"thing.3DS", nullptr, {}, {1, 3, 2}},
            {"thing.x", nullptr, {}, {1, 2, 3}},
            {"thing.x", "X", {2, 0, 0, 0, 1, 0, 0, 0, 1}, {2, 2, 3}},
            // Rows are the images of the axes: x -> y, y -> z, z -> x.
            {"thing.x", "x", {0, 1, 0, 0, 0, 1, 1, 0, 0}, {3, 1, 2}},
        };
        // The order of the cases matters: a loader matrix stays in force for later loads, so those
        // relying on the defaults come first. "X" and "x" set the same entry. In the last case (1,
        // 2, 3) becomes 1 * (0, 1, 0) + 2 * (0, 0, 1) + 3 * (1, 0, 0) = (3, 1, 2).
        for (const Case& c : cases) {
            if (c.ext)
                ::LoaderMatrix(Str(c.ext).release(), c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5], c.m[6], c.m[7],
                               c.m[8]);
            const int32_t mesh = loadStatic(dir + c.file);
            ASSERT_NE(mesh, 0) << c.file;
            const int32_t s = GetSurface(mesh, 1);
            // No vertex order is assumed after loading; it is enough that one of the vertices
            // lands on the expected spot.
            bool found = false;
            for (int i = 0; i < CountVertices(s); ++i)
                found |= std::fabs(VertexX(s, i) - c.first[0]) < 1e-5f &&
                         std::fabs(VertexY(s, i) - c.first[1]) < 1e-5f && std::fabs(VertexZ(s, i) - c.first[2]) < 1e-5f;
            EXPECT_TRUE(found) << c.file << " " << (c.ext ? c.ext : "default");
        }

        // The sample files of a documentation package, when installed: the
        // 3DS room arrives with Y and Z swapped against an identity matrix.
        const std::string media = "/usr/share/doc/libirrlicht-dev/media/";
        // Without the sample files the test ends here and rests on the cases above.
        if (!gunzip(media + "room.3ds.gz", dir + "room.3ds") || !gunzip(media + "earth.x.gz", dir + "earth.x")) return;
        // Has to be loaded before the 3ds matrix is replaced below. The cases above set only the
        // one for x, so the default swap still applies here.
        const int32_t swapped = loadStatic(dir + "room.3ds");
        ::LoaderMatrix(Str("3ds").release(), 1, 0, 0, 0, 1, 0, 0, 0, 1);
        const int32_t plain = loadStatic(dir + "room.3ds");
        ASSERT_NE(swapped, 0);
        ASSERT_NE(plain, 0);
        EXPECT_NEAR(MeshHeight(swapped), MeshDepth(plain), 1e-3);
        EXPECT_NEAR(MeshDepth(swapped), MeshHeight(plain), 1e-3);
        EXPECT_NEAR(MeshWidth(swapped), MeshWidth(plain), 1e-3);
        ::LoaderMatrix(Str("x").release(), 1, 0, 0, 0, 1, 0, 0, 0, 1);
        const int32_t earth = loadAnim(dir + "earth.x");
        ASSERT_NE(earth, 0);
        // The surfaces may belong to the root or to child entities, depending on how the file is
        // built, so either will do.
        EXPECT_GT(CountSurfaces(earth) + CountChildren(earth), 0);
    });
}

TEST(ModelLoad, ComputedNormalsMatchUpdateNormals) {
    run3D([] {
        // A cube of 24 vertices, four per face, in .x text without normals:
        // the three vertices at each corner share one averaged normal.
        const int faces[6][4][3] = {{{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},
                                    {{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}},
                                    {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},
                                    {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}},
                                    {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},
                                    {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}};
        std::string x = "xof 0303txt 0032\nMesh {\n24;\n";
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 4; ++c)
                x += std::to_string(faces[f][c][0]) + ";" + std::to_string(faces[f][c][1]) + ";" +
                     std::to_string(faces[f][c][2]) + (f == 5 && c == 3 ? ";;\n" : ";,\n");
        x += "6;\n";
        // Face f uses the four vertices from 4 * f on. Entries are separated by a comma, and the
        // last one ends the list with a second semicolon.
        for (int f = 0; f < 6; ++f)
            x += "4;" + std::to_string(4 * f) + "," + std::to_string(4 * f + 1) + "," + std::to_string(4 * f + 2) +
                 "," + std::to_string(4 * f + 3) + (f == 5 ? ";;\n" : ";,\n");
        x += "}\n";
        const std::string dir = folder();
        save(dir + "cube.x", std::vector<uint8_t>(x.begin(), x.end()));
        const int32_t cube = loadStatic(dir + "cube.x");
        ASSERT_NE(cube, 0);
        const int32_t s = GetSurface(cube, 1);
        // Corners at the same place must stay separate vertices: they share a normal, not an
        // entry.
        ASSERT_EQ(CountVertices(s), 24);
        std::vector<float> loaded;
        for (int i = 0; i < 24; ++i) loaded.insert(loaded.end(), {VertexNX(s, i), VertexNY(s, i), VertexNZ(s, i)});
        // Corners blend the faces that meet there: no axis-aligned normal.
        for (float c : loaded) EXPECT_GT(std::fabs(c), 0.3f);
        MeshGeometry& g = meshOf(cube).geometry();
        // The version is set to -1 so that updateNormals does not take the loaded normals as
        // current. Otherwise the comparison below could set the loader's values against
        // themselves.
        g.normalsVersion = -1;
        g.updateNormals();
        for (int i = 0; i < 24; ++i) {
            EXPECT_NEAR(VertexNX(s, i), loaded[3 * i], 1e-6) << i;
            EXPECT_NEAR(VertexNY(s, i), loaded[3 * i + 1], 1e-6) << i;
            EXPECT_NEAR(VertexNZ(s, i), loaded[3 * i + 2], 1e-6) << i;
        }
    });
}

// The same on a surface large enough to be sorted by its coordinates'
// bits: a rolling grid of separate quads around the origin (negative,
// zero, negative zero and positive coordinates; four copies of every inner
// corner, which must meet to share a normal).
TEST(ModelLoad, ComputedNormalsMatchUpdateNormalsOnALargeGrid) {
    run3D([] {
        // 20 x 20 cells with four vertices of their own make 1600 vertices and 400 quads.
        constexpr int kCells = 20;
        std::string positions, quads;
        int vertices = 0;
        // Writes a new vertex on each call and returns its index, even for a place written before;
        // that is how the neighbouring quads come to have separate copies of a corner.
        auto corner = [&](int i, int j) {
            const float x = float(i - kCells / 2), z = float(j - kCells / 2);
            // Negative zero comes from here: at x = 0 the sine is 0, and for z of 4 or more either
            // side of the origin the cosine is negative.
            const float y = std::sin(x * 0.7f) * std::cos(z * 0.4f);
            char buf[96];
            // Nine significant digits bring a float back exactly, so the copies of one corner have
            // equal coordinates after parsing, and "-0" keeps its sign.
            std::snprintf(buf, sizeof buf, "%.9g;%.9g;%.9g;,\n", x, y, z);
            positions += buf;
            return vertices++;
        };
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                // Declarators in one declaration are evaluated from left to right, so a to d are
                // four consecutive indices running around the cell.
                const int a = corner(i, j), b = corner(i, j + 1), c = corner(i + 1, j + 1), d = corner(i + 1, j);
                quads += "4;" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                         std::to_string(d) + ";,\n";
            }
        // The loops end each entry with ";,". Replacing the last comma and line break with ";" and
        // a line break closes the list, here and for the quads.
        positions.replace(positions.size() - 2, 2, ";\n");
        quads.replace(quads.size() - 2, 2, ";\n");
        const std::string x = "xof 0303txt 0032\nMesh {\n" + std::to_string(vertices) + ";\n" + positions +
                              std::to_string(kCells * kCells) + ";\n" + quads + "}\n";
        const std::string dir = folder();
        save(dir + "grid.x", std::vector<uint8_t>(x.begin(), x.end()));
        const int32_t grid = loadStatic(dir + "grid.x");
        ASSERT_NE(grid, 0);
        const int32_t s = GetSurface(grid, 1);
        ASSERT_EQ(CountVertices(s), 4 * kCells * kCells);
        std::vector<float> loaded;
        for (int i = 0; i < CountVertices(s); ++i)
            loaded.insert(loaded.end(), {VertexNX(s, i), VertexNY(s, i), VertexNZ(s, i)});
        MeshGeometry& g = meshOf(grid).geometry();
        g.normalsVersion = -1;
        g.updateNormals();
        for (int i = 0; i < CountVertices(s); ++i) {
            EXPECT_NEAR(VertexNX(s, i), loaded[3 * i], 1e-6) << i;
            EXPECT_NEAR(VertexNY(s, i), loaded[3 * i + 1], 1e-6) << i;
            EXPECT_NEAR(VertexNZ(s, i), loaded[3 * i + 2], 1e-6) << i;
        }
    });
}

TEST(ModelLoad, DrawnModelShowsItsTextureColour) {
    run3D([] {
        const std::string dir = folder();
        saveBmp(dir + "paint.bmp", 40, 200, 90);
        K3dScene s;
        TextureDesc t;
        t.file = "paint.bmp";
        t.flags = 1;
        s.textures.push_back(t);
        BrushDesc b;
        b.fx = 1;  // full-bright: the texel as it is
        b.textures[0] = 0;
        s.brushes.push_back(b);
        s.root.name = "Card";
        s.root.hasMesh = true;
        // The mesh as a whole has no brush; the triangle group below names brush 0 itself.
        s.root.meshBrush = -1;
        s.root.vertices = {vtx(-1, 1, 0, 0, 0), vtx(1, 1, 0, 1, 0), vtx(1, -1, 0, 1, 1), vtx(-1, -1, 0, 0, 1)};
        s.root.triangles.push_back({0, {0, 1, 2, 0, 2, 3}});
        save(dir + "card.k3d", k3dBytes(s));
        const int32_t card = loadAnim(dir + "card.k3d");
        ASSERT_NE(card, 0);
        // Puts the card on the camera's axis, in front of it, so that the pixel read below falls
        // on the card.
        PositionEntity(card, 0, 0, 1.5f);
        CreateCamera();
        RenderWorld();
        // The mask drops the top byte, which is not part of the colour being checked.
        const uint32_t c = uint32_t(ReadPixel(32, 32, BackBuffer())) & 0xFFFFFF;
        // Red, green and blue are all different, so a swap of channels anywhere between the BMP
        // and the screen would fail; 3 steps either way are allowed for rounding.
        EXPECT_NEAR(int(c >> 16 & 255), 40, 3) << std::hex << c;
        EXPECT_NEAR(int(c >> 8 & 255), 200, 3) << std::hex << c;
        EXPECT_NEAR(int(c & 255), 90, 3) << std::hex << c;
    });
}

TEST(ModelLoad, BrokenFilesLoadAsNothing) {
    run3D([] {
        const std::string dir = folder();
        saveBmp(dir + "Red.bmp", 255, 0, 0);
        TdsFile f;
        f.begin(0x4D4D).begin(0x3D3D);
        f.object("Thing", {1, 2, 3, 4, 2, 3, 1, 5, 9}, {{0, 1, 2}}, {0, 0, 1, 0, 0, 1});
        f.end().begin(0xB000).node("Thing", 0xFFFF, 0).end().end();
        const std::string x = "xof 0303txt 0032\nFrame F {\nMesh {\n3;\n1.0;2.0;3.0;,\n4.0;2.0;3.0;,\n1.0;5.0;9.0;;\n"
                              "1;\n3;0,1,2;;\n}\n}\n";
        struct Whole {
            const char* name;
            std::vector<uint8_t> bytes;
        } wholes[] = {
            {"body.k3d", k3dBytes(bodyScene("red.bmp"))},
            {"arm.k3d", k3dBytes(armScene())},
            {"thing.3ds", f.bytes},
            {"thing.x", std::vector<uint8_t>(x.begin(), x.end())},
        };
        const int roots = countRoots();
        for (const Whole& w : wholes) {
            save(dir + w.name, w.bytes);
            // The whole file has to load first, otherwise a failure of the cut versions would say
            // nothing about the cut.
            ASSERT_NE(loadAnim(dir + w.name), 0) << w.name << " whole";
            // Removes the model just loaded, so the root count at the end shows only what the cut
            // files might have left behind.
            ClearWorld(1, 0, 0);
            // The cuts leave an empty file, a few bytes of the header, a quarter, a half, and a
            // file with just 9 or 2 bytes gone from its end.
            for (size_t cut : {size_t(0), size_t(3), size_t(7), w.bytes.size() / 4, w.bytes.size() / 2,
                               w.bytes.size() - 9, w.bytes.size() - 2}) {
                std::vector<uint8_t> part(w.bytes.begin(), w.bytes.begin() + long(cut));
                // The prefix keeps the extension at the end of the name, and with it the choice of
                // loader.
                const std::string path = dir + "cut_" + w.name;
                save(path, part);
                EXPECT_EQ(loadAnim(path), 0) << w.name << " cut at " << cut;
                EXPECT_EQ(loadStatic(path), 0) << w.name << " cut at " << cut;
            }
        }
        EXPECT_EQ(countRoots(), roots);
        // Names that lead to no loader.
        for (const char* name : {"missing.k3d", "noextension", "body.obj", "folder.k3d/"})
            EXPECT_EQ(loadAnim(dir + name), 0) << name;

        // A description whose node comes before its parent builds nothing.
        ModelData m;
        // The nodes are 0 "root", 1 with parent 2, and 2 "late" under the root. Parent 2 is a
        // valid index but comes after its child, so only a check of the order catches it.
        m.addNode(-1, "root");
        m.nodes.emplace_back();
        m.nodes.back().parent = 2;
        m.addNode(0, "late");
        EXPECT_EQ(buildModel(m), nullptr);
        // Node 0 is fine by itself, so this also makes sure that refusing the description leaves
        // no root entity behind.
        EXPECT_EQ(countRoots(), roots);
    });
}
