// tools/make_md2_bsp_fixtures.cpp: writes the small MD2 model and BSP level
// the MD2/BSP tests read, from the published layouts of both formats.
//
//   make_md2_bsp_fixtures OUTPUT_DIR
//
// model.md2: a tetrahedron of 4 vertices and 12 frames. Vertex k of frame f
// lies at base[k] + (f, 0, 2f) in the file's axes (x forward, z up), so in
// the engine's axes every vertex moves by (0, 2f, f).
//
// level/level.bsp (positions below in the engine's axes, Y up):
//   face 0: floor, x -100..0, z 0..200, y 0, vertex colour (0, 200, 0), no lightmap
//   face 1: floor, x 0..100, same, vertex colour (0, 200, 0), lightmap 0 = (200, 0, 0)
//   face 2: wall facing -Z at z 150, x 10..90, y 0..80, shader "textures/wall"
//   face 3: curved patch facing -Z, x -90..-10, y 0..80, bulging from z 180 to 150
//   leaf 0 (cluster 0, x < 0): faces 0, 3; leaf 1 (cluster 1, x >= 0): faces 1, 2;
//   leaf 2 (no cluster): above y 500. Cluster 0 sees only itself; cluster 1 sees both.
// level/wall.tga: 4 x 4 pixels of blue (0, 0, 255).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Writer {
    std::vector<uint8_t> bytes;
    void i32(int32_t v) { raw(&v, 4); }
    void u16(uint16_t v) { raw(&v, 2); }
    void s16(int16_t v) { raw(&v, 2); }
    void f32(float v) { raw(&v, 4); }
    void u8(uint8_t v) { bytes.push_back(v); }
    void raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void text(const char* s, size_t width) {
        std::vector<char> buf(width, 0);
        std::memcpy(buf.data(), s, std::min(std::strlen(s), width - 1));
        raw(buf.data(), width);
    }
};

bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> makeMd2() {
    const int frames = 12, verts = 4, sts = 4, tris = 4;
    const int frameSize = 40 + 4 * verts;
    const int ofsSkins = 68, ofsSt = ofsSkins, ofsTris = ofsSt + 4 * sts, ofsFrames = ofsTris + 12 * tris;
    const int ofsGl = ofsFrames + frames * frameSize;
    Writer w;
    w.raw("IDP2", 4);
    for (int v : {8, 64, 64, frameSize, 0, verts, sts, tris, 0, frames, ofsSkins, ofsSt, ofsTris, ofsFrames, ofsGl,
                  ofsGl})
        w.i32(v);
    const int16_t st[4][2] = {{0, 0}, {64, 0}, {0, 64}, {32, 32}};
    for (auto& s : st) w.s16(s[0]), w.s16(s[1]);
    const uint16_t tri[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};  // consistently wound
    for (auto& t : tri) {
        for (uint16_t v : t) w.u16(v);
        for (uint16_t v : t) w.u16(v);
    }
    const uint8_t base[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    for (int f = 0; f < frames; ++f) {
        for (float s : {1.0f, 1.0f, 1.0f}) w.f32(s);
        for (float t : {float(f), 0.0f, 2.0f * float(f)}) w.f32(t);
        char name[16];
        std::snprintf(name, sizeof name, "frame%02d", f);
        w.text(name, 16);
        for (auto& b : base) w.u8(b[0]), w.u8(b[1]), w.u8(b[2]), w.u8(0);
    }
    return w.bytes;
}

// ---- the level ----------------------------------------------------------------

struct V3 {
    float x, y, z;
};
// Engine axes (Y up) to the file's (Z up).
V3 fileAxes(V3 e) { return {e.x, e.z, e.y}; }

struct Vert {
    V3 pos;  // engine axes
    float u, v, lu, lv;
    V3 normal;  // engine axes
    uint8_t rgba[4];
};

std::vector<uint8_t> makeBsp() {
    std::vector<Vert> verts;
    std::vector<int32_t> meshVerts;
    struct Face {
        int32_t texture, type, vertex, count, meshVert, meshCount, lightmap, w, h;
        V3 normal;
    };
    std::vector<Face> faces;
    const uint8_t green[4] = {0, 200, 0, 255}, white[4] = {255, 255, 255, 255};
    auto quad = [&](V3 a, V3 b, V3 c, V3 d, V3 n, const uint8_t* col, int texture, int lightmap) {
        const int first = int(verts.size());
        const V3 corners[4] = {a, b, c, d};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i)
            verts.push_back({corners[i], uv[i][0], uv[i][1], 0.1f + 0.8f * uv[i][0], 0.1f + 0.8f * uv[i][1], n,
                             {col[0], col[1], col[2], col[3]}});
        const int firstMesh = int(meshVerts.size());
        for (int k : {0, 1, 2, 0, 2, 3}) meshVerts.push_back(k);
        faces.push_back({texture, 1, first, 4, firstMesh, 6, lightmap, 0, 0, n});
    };
    const V3 up{0, 1, 0}, back{0, 0, -1};
    quad({-100, 0, 0}, {0, 0, 0}, {0, 0, 200}, {-100, 0, 200}, up, green, 0, -1);
    quad({0, 0, 0}, {100, 0, 0}, {100, 0, 200}, {0, 0, 200}, up, green, 0, 0);
    quad({10, 0, 150}, {90, 0, 150}, {90, 80, 150}, {10, 80, 150}, back, white, 1, -1);
    {
        const int first = int(verts.size());
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const float z = c == 1 ? 150.0f : 180.0f;
                verts.push_back({{-90.0f + 40.0f * float(c), 40.0f * float(r), z}, float(c) / 2, float(r) / 2, 0, 0,
                                 back, {255, 255, 255, 255}});
            }
        faces.push_back({1, 2, first, 9, 0, 0, -1, 3, 3, back});
    }

    Writer lump[17];
    lump[0].text("{\n\"classname\" \"worldspawn\"\n}\n", 32);
    auto shader = [&](const char* name) {
        lump[1].text(name, 64);
        lump[1].i32(0);
        lump[1].i32(1);
    };
    shader("textures/floor");
    shader("textures/wall");
    // Planes in the file's axes: z = 500 (engine y), x = 0.
    for (float v : {0.0f, 0.0f, 1.0f, 500.0f, 1.0f, 0.0f, 0.0f, 0.0f}) lump[2].f32(v);
    // Nodes: plane, front child, back child, then an integer box.
    auto node = [&](int plane, int frontChild, int backChild) {
        for (int v : {plane, frontChild, backChild, -1000, -1000, -1000, 1000, 1000, 1000}) lump[3].i32(v);
    };
    node(0, -3, 1);
    node(1, -2, -1);
    auto leaf = [&](int cluster, V3 lo, V3 hi, int firstFace, int count) {
        const V3 a = fileAxes(lo), b = fileAxes(hi);
        for (int v : {cluster, 0, int(a.x), int(a.y), int(a.z), int(b.x), int(b.y), int(b.z), firstFace, count, 0, 0})
            lump[4].i32(v);
    };
    leaf(0, {-100, -10, -10}, {0, 200, 210}, 0, 2);
    leaf(1, {0, -10, -10}, {100, 200, 210}, 2, 2);
    leaf(-1, {-1000, 500, -1000}, {1000, 1000, 1000}, 4, 0);
    for (int f : {0, 3, 1, 2}) lump[5].i32(f);
    // One model: the whole level.
    for (float v : {-100.0f, -10.0f, -10.0f, 100.0f, 210.0f, 200.0f}) lump[7].f32(v);
    for (int v : {0, 4, 0, 0}) lump[7].i32(v);
    for (const Vert& v : verts) {
        const V3 p = fileAxes(v.pos), n = fileAxes(v.normal);
        for (float f : {p.x, p.y, p.z, v.u, v.v, v.lu, v.lv, n.x, n.y, n.z}) lump[10].f32(f);
        lump[10].raw(v.rgba, 4);
    }
    for (int32_t m : meshVerts) lump[11].i32(m);
    for (const Face& f : faces) {
        for (int v : {f.texture, -1, f.type, f.vertex, f.count, f.meshVert, f.meshCount, f.lightmap, 0, 0,
                      f.lightmap >= 0 ? 128 : 0, f.lightmap >= 0 ? 128 : 0})
            lump[13].i32(v);
        for (int i = 0; i < 9; ++i) lump[13].f32(0);  // lightmap origin and vectors
        const V3 n = fileAxes(f.normal);
        for (float v : {n.x, n.y, n.z}) lump[13].f32(v);
        lump[13].i32(f.w), lump[13].i32(f.h);
    }
    for (int i = 0; i < 128 * 128; ++i) lump[14].u8(200), lump[14].u8(0), lump[14].u8(0);
    lump[16].i32(2);
    lump[16].i32(1);
    lump[16].u8(0x01);
    lump[16].u8(0x03);

    Writer out;
    out.raw("IBSP", 4);
    out.i32(46);
    int32_t offset = 8 + 17 * 8;
    for (auto& l : lump) {
        out.i32(offset);
        out.i32(int32_t(l.bytes.size()));
        offset += int32_t(l.bytes.size());
    }
    for (auto& l : lump) out.raw(l.bytes.data(), l.bytes.size());
    return out.bytes;
}

// An uncompressed 24-bit TGA of one colour.
std::vector<uint8_t> makeTga(int size, uint8_t r, uint8_t g, uint8_t b) {
    Writer w;
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(size), 0, uint8_t(size), 0, 24, 0};
    w.raw(header, 18);
    for (int i = 0; i < size * size; ++i) w.u8(b), w.u8(g), w.u8(r);
    return w.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_md2_bsp_fixtures OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir + "/level");
    if (!save(dir + "/model.md2", makeMd2()) || !save(dir + "/level/level.bsp", makeBsp()) ||
        !save(dir + "/level/wall.tga", makeTga(4, 0, 0, 255))) {
        std::fprintf(stderr, "make_md2_bsp_fixtures: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
