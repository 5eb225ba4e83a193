// engine3d/bsp/bsp.cpp: BSP level reading, curved patch tessellation,
// cluster culling, drawing and collisions.
#include "engine3d/bsp/bsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine3d/render/render.h"
#include "engine3d/texture/textures.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxrenderdevice.h"

namespace {

// Lumps of the file, in header order.
enum Lump {
    kEntities, kTextures, kPlanes, kNodes, kLeaves, kLeafFaces, kLeafBrushes, kModels, kBrushes, kBrushSides,
    kVertices, kMeshVerts, kEffects, kFaces, kLightmaps, kLightVols, kVisData, kLumpCount
};
// The identifier and the version take 8 bytes, then each of the 17 lumps has an offset and a
// length of 4 bytes each: 8 + 8 * 17 = 144 bytes.
constexpr int kHeaderSize = 8 + 8 * kLumpCount;
constexpr int kLightmapSize = 128;
// Subdivisions along each side of a 3 x 3 patch piece.
constexpr int kPatchLevel = 8;
// Shader flags and contents that matter here.
constexpr int32_t kSurfNoDraw = 0x80, kSurfNonSolid = 0x4000, kContentsSolid = 1;

// Copied bytewise because a lump may start at any offset, so `p` need not be aligned for an
// int32_t. The caller must have checked that 4 bytes are there.
int32_t readInt(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float readFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    // Infinities and NaN become 0, so one bad number cannot spread through the bounds, the plane
    // tests or the patch sums.
    return std::isfinite(v) ? v : 0.0f;
}

// The file's right-handed Z-up axes to the entity's space.
Vector3 toEngine(float x, float y, float z) { return {x, z, y}; }

// A bounds-checked slice of the file. count() rounds down, so a partial record at the end is
// ignored; at() checks nothing, and callers keep `index` below count().
struct LumpView {
    const uint8_t* data = nullptr;
    size_t length = 0;
    size_t count(size_t size) const { return length / size; }
    const uint8_t* at(size_t index, size_t size) const { return data + index * size; }
};

// A vertex of the file in the entity's space, before packing.
struct RawVertex {
    Vector3 position, normal;
    float u, v, lu, lv;
    // Colour channels stay floats on the 0-255 scale until packColor, so brightening and patch
    // blending round only once.
    float r, g, b, a;
};

// This and operator+ work on every field, colours and both sets of texture coordinates included,
// so a patch vertex can be written as one weighted sum of control vertices.
RawVertex operator*(const RawVertex& x, float s) {
    return {x.position * s, x.normal * s, x.u * s, x.v * s, x.lu * s, x.lv * s, x.r * s, x.g * s, x.b * s, x.a * s};
}
RawVertex operator+(const RawVertex& x, const RawVertex& y) {
    return {x.position + y.position, x.normal + y.normal, x.u + y.u, x.v + y.v, x.lu + y.lu, x.lv + y.lv,
            x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
}

// Scales a colour by `scale`, then brings it back under 255 without
// changing its hue.
void brighten(float& r, float& g, float& b, float scale) {
    r *= scale, g *= scale, b *= scale;
    const float top = std::max({r, g, b});
    if (top > 255) {
        // All three channels shrink by the same factor, which keeps their ratios. With scale 2,
        // (200, 100, 50) becomes (400, 200, 100), k is 0.6375 and the result is (255, 127.5,
        // 63.75).
        const float k = 255 / top;
        r *= k, g *= k, b *= k;
    }
}

uint32_t packColor(float r, float g, float b, float a) {
    // Rounds to the nearest integer before clamping, so 127.5 packs as 128 and anything outside
    // 0-255 is held at the nearer end.
    auto c = [](float x) { return uint32_t(std::clamp(int(std::lround(x)), 0, 255)); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

}  // namespace

// Everything read from one level, shared by a BspEntity and its clones through `refs`. The
// geometry and tree are fixed once bspParse returns; later only the settings, device buffers and
// collider change.
struct BspRecord {
    // Geometry that fits one mesh buffer. Indices are 16 bits wide, hence the limit of 65536
    // vertices. The arrays are kept after upload because a new device needs the buffers filled
    // again and the collider is built from them.
    struct Chunk {
        std::vector<gxVertex> vertices;
        std::vector<uint16_t> indices;
        gxMeshBuffer* buffer = nullptr;
        uint32_t firstFace = 0, faceCount = 0;  // into faces
    };
    struct Face {
        // `firstTriangle` counts from the start of the chunk's index list, not from the start of
        // the level.
        uint32_t chunk, firstTriangle, triangleCount;
        int batch;
        bool collides;
    };
    struct Batch {
        int texture, lightmap;
    };
    struct Plane {
        Vector3 normal;  // file axes
        float dist;
    };
    struct Node {
        // A child of 0 or more is a node; a negative one is leaf -child - 1, so -1 is leaf 0 and
        // -3 is leaf 2.
        int32_t plane, child[2];
    };
    struct Leaf {
        int32_t cluster;
        Vector3 min, max;  // entity space
        uint32_t firstFace, faceCount;  // into leafFaces
    };

    // The first reference belongs to whoever called bspParse, and BspEntity::create takes it over
    // without counting again.
    int refs = 1;
    std::vector<Chunk> chunks;
    std::vector<Face> faces;          // drawn faces, by chunk, then batch
    std::vector<Batch> batches;
    std::vector<Plane> planes;
    std::vector<Node> nodes;
    std::vector<Leaf> leaves;
    // Keeps the length and order of the file's own list, so a leaf's firstFace and faceCount stay
    // valid even where faces were dropped.
    std::vector<int32_t> leafFaces;   // drawn face index, or -1 for a face not drawn
    std::vector<uint32_t> unlisted;   // drawn faces no leaf lists
    int32_t visClusters = 0, visRowBytes = 0;
    std::vector<uint8_t> vis;
    std::vector<Texture*> textures;   // per shader, null for none
    std::vector<Texture*> lightmaps;
    Vector3 boundsMin, boundsMax;     // of every drawn vertex
    float ambient[3] = {0, 0, 0};
    bool lightmapsOn = true;
    uint64_t settingsVersion = 0;
    gxRenderDevice* device = nullptr;
    Collider collider;
    bool colliderReady = false;

    bool clusterSees(int32_t from, int32_t to) const {
        // Doubt counts as visible: a cluster out of range, or a file without visibility data,
        // hides nothing.
        if (from < 0 || from >= visClusters || to < 0 || to >= visClusters || visRowBytes <= 0) return true;
        if (to >= visRowBytes * 8) return true;
        // Each cluster has a row of bits, one per target cluster, lowest bit first. Target 10 is
        // bit 2 of byte 1 in the row of `from`.
        return (vis[size_t(from) * size_t(visRowBytes) + size_t(to >> 3)] >> (to & 7)) & 1;
    }
};

namespace {

// Each name is looked for in the level's folder first, then as given.
Texture* loadShaderTexture(const std::string& name, const std::string& directory) {
    for (const char* ext : {".tga", ".jpg"})
        if (Texture* t = textureLoad(name + ext, 1, directory)) return t;
    // Levels usually sit in a maps folder beside the textures folder.
    if (!directory.empty())
        for (const char* ext : {".tga", ".jpg"})
            if (Texture* t = textureLoad(directory + "../" + name + ext, 1, directory)) return t;
    return nullptr;
}

Texture* makeLightmap(const uint8_t* rgb, float scale) {
    const int32_t h = CreateTexture(kLightmapSize, kLightmapSize, 1 | 8);
    Texture& t = textureOf(h);
    TextureCoords(h, 1);  // the second set of texture coordinates
    TextureBlend(h, 3);   // added to the light the vertices receive
    // The reference must be taken before FreeTexture gives up the handle, since `t` is still
    // filled below and returned. bspRelease gives this reference back.
    t.share();
    FreeTexture(h);
    if (gxCanvas* c = t.frame(0)) {
        // Each byte value scaled, and packed as a channel: a texel whose
        // scaled channels all stay within 255 is brightened no further, so
        // it packs from these; only brighter ones take the whole way.
        float scaled[256];
        uint32_t channel[256];
        for (int v = 0; v < 256; ++v) {
            scaled[v] = float(v) * scale;
            // Packed into the lowest byte with alpha 0, so each entry is a plain 0-255 number that
            // the loop can shift into any channel.
            channel[v] = packColor(0, 0, scaled[v], 0);
        }
        c->lock();
        for (int y = 0; y < kLightmapSize; ++y)
            for (int x = 0; x < kLightmapSize; ++x) {
                const uint8_t* p = rgb + 3 * (y * kLightmapSize + x);
                uint32_t argb;
                // The three channels must be judged together: if one passes 255, the other two
                // have to shrink with it, which a table per channel cannot do.
                if (std::max({scaled[p[0]], scaled[p[1]], scaled[p[2]]}) > 255) {
                    float r = p[0], g = p[1], b = p[2];
                    brighten(r, g, b, scale);
                    argb = packColor(r, g, b, 255);
                } else {
                    argb = 0xFF000000u | channel[p[0]] << 16 | channel[p[1]] << 8 | channel[p[2]];
                }
                c->writePixelFast(x, y, argb);
            }
        c->unlock();
    }
    return &t;
}

// Evaluates a 3 x 3 biquadratic patch piece on a (level + 1)^2 grid.
void tessellatePiece(const RawVertex* ctrl[9], int level, std::vector<RawVertex>& out) {
    for (int j = 0; j <= level; ++j) {
        const float t = float(j) / float(level);
        // The three weights sum to 1 for every t. At t = 0 they are 1, 0, 0, so the patch meets
        // its corner control points; at t = 0.5 they are 0.25, 0.5, 0.25.
        const float bt[3] = {(1 - t) * (1 - t), 2 * t * (1 - t), t * t};
        for (int i = 0; i <= level; ++i) {
            const float s = float(i) / float(level);
            const float bs[3] = {(1 - s) * (1 - s), 2 * s * (1 - s), s * s};
            // A zero vertex to add to; the nine weighted control vertices are summed into it.
            RawVertex v = *ctrl[0] * 0.0f;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) v = v + *ctrl[r * 3 + c] * (bt[r] * bs[c]);
            // A weighted sum of unit normals is generally shorter than 1, so the length is
            // restored.
            v.normal = normalize(v.normal);
            // Points go out row by row, so point (i, j) is at j * (level + 1) + i after the
            // piece's first vertex. bspParse relies on this order when it builds the triangles.
            out.push_back(v);
        }
    }
}

}  // namespace

void bspRelease(BspRecord* r) {
    // Null is accepted, and only the last reference goes on to free anything.
    if (!r || --r->refs > 0) return;
    // Buffers belong to the device that made them. If that device is no longer the current one,
    // their pointers are dropped without being used.
    const bool deviceAlive = r->device && gxCurrentRenderDevice() == r->device;
    for (auto& c : r->chunks)
        if (c.buffer && deviceAlive) r->device->freeMeshBuffer(c.buffer);
    for (Texture* t : r->textures)
        if (t) t->release();
    for (Texture* t : r->lightmaps)
        if (t) t->release();
    delete r;
}

int bspLeafCount(const BspRecord& r) { return int(r.leaves.size()); }

void bspLeaf(const BspRecord& r, int i, Vector3& min, Vector3& max, int& cluster) {
    // at() throws when `i` is outside the leaf list, so callers stay below bspLeafCount.
    const BspRecord::Leaf& l = r.leaves.at(size_t(i));
    min = l.min, max = l.max, cluster = l.cluster;
}

// All checks that can fail run on local vectors before the record is allocated, so each early
// return of null frees everything by itself. Keep new checks above that allocation.
BspRecord* bspParse(std::span<const uint8_t> bytes, const BspLoadOptions& options, bool makeTextures) {
    if (bytes.size() < size_t(kHeaderSize)) return nullptr;
    const uint8_t* b = bytes.data();
    if (std::memcmp(b, "IBSP", 4) != 0 || readInt(b + 4) != 46) return nullptr;
    LumpView lumps[kLumpCount];
    for (int i = 0; i < kLumpCount; ++i) {
        // Widened to 64 bits so that offset + length cannot overflow: two values near 2^31 would
        // wrap to a negative sum in 32 bits and pass the test.
        const int64_t offset = readInt(b + 8 + 8 * i), length = readInt(b + 12 + 8 * i);
        if (offset < 0 || length < 0 || offset + length > int64_t(bytes.size())) return nullptr;
        lumps[i] = {b + offset, size_t(length)};
    }

    const size_t numTextures = lumps[kTextures].count(72), numVerts = lumps[kVertices].count(44),
                 numMeshVerts = lumps[kMeshVerts].count(4), numFaces = lumps[kFaces].count(104),
                 numLightmaps = lumps[kLightmaps].count(kLightmapSize * kLightmapSize * 3),
                 numPlanes = lumps[kPlanes].count(16), numNodes = lumps[kNodes].count(36),
                 numLeaves = lumps[kLeaves].count(48), numLeafFaces = lumps[kLeafFaces].count(4);

    // The tree and the leaves.
    std::vector<BspRecord::Plane> planes(numPlanes);
    for (size_t i = 0; i < numPlanes; ++i) {
        const uint8_t* p = lumps[kPlanes].at(i, 16);
        planes[i] = {{readFloat(p), readFloat(p + 4), readFloat(p + 8)}, readFloat(p + 12)};
    }
    std::vector<BspRecord::Node> nodes(numNodes);
    for (size_t i = 0; i < numNodes; ++i) {
        const uint8_t* p = lumps[kNodes].at(i, 36);
        BspRecord::Node& n = nodes[i];
        n = {readInt(p), {readInt(p + 4), readInt(p + 8)}};
        if (n.plane < 0 || size_t(n.plane) >= numPlanes) return nullptr;
        // Checked once here so that clusterAt can index without tests. The negation is done in 64
        // bits because the lowest int32_t has no positive counterpart in 32.
        for (int32_t c : n.child)
            if (c >= 0 ? size_t(c) >= numNodes : size_t(-int64_t(c) - 1) >= numLeaves) return nullptr;
    }
    std::vector<BspRecord::Leaf> leaves(numLeaves);
    for (size_t i = 0; i < numLeaves; ++i) {
        const uint8_t* p = lumps[kLeaves].at(i, 48);
        BspRecord::Leaf& l = leaves[i];
        l.cluster = readInt(p);
        const Vector3 a = toEngine(float(readInt(p + 8)), float(readInt(p + 12)), float(readInt(p + 16)));
        const Vector3 c = toEngine(float(readInt(p + 20)), float(readInt(p + 24)), float(readInt(p + 28)));
        // Sorted per axis, so the box is valid even when the file gives its corners in the other
        // order.
        l.min = {std::min(a.x, c.x), std::min(a.y, c.y), std::min(a.z, c.z)};
        l.max = {std::max(a.x, c.x), std::max(a.y, c.y), std::max(a.z, c.z)};
        const int64_t first = readInt(p + 32), count = readInt(p + 36);
        if (first < 0 || count < 0 || first + count > int64_t(numLeafFaces)) return nullptr;
        l.firstFace = uint32_t(first), l.faceCount = uint32_t(count);
    }
    std::vector<int32_t> leafFaces(numLeafFaces);
    for (size_t i = 0; i < numLeafFaces; ++i) {
        leafFaces[i] = readInt(lumps[kLeafFaces].at(i, 4));
        if (leafFaces[i] < 0 || size_t(leafFaces[i]) >= numFaces) return nullptr;
    }
    int32_t visClusters = 0, visRowBytes = 0;
    std::vector<uint8_t> vis;
    // A lump too short for its two counts means no visibility data. Both counts then stay 0 and
    // render culls by the frustum alone.
    if (lumps[kVisData].length >= 8) {
        visClusters = readInt(lumps[kVisData].data), visRowBytes = readInt(lumps[kVisData].data + 4);
        if (visClusters < 0 || visRowBytes < 0 ||
            int64_t(visClusters) * visRowBytes > int64_t(lumps[kVisData].length) - 8)
            return nullptr;
        vis.assign(lumps[kVisData].data + 8, lumps[kVisData].data + 8 + size_t(visClusters) * size_t(visRowBytes));
    }

    // Shaders.
    std::vector<int32_t> shaderFlags(numTextures), shaderContents(numTextures);
    for (size_t i = 0; i < numTextures; ++i) {
        const uint8_t* p = lumps[kTextures].at(i, 72);
        // The two integers follow the 64-byte name at the start of the record.
        shaderFlags[i] = readInt(p + 64), shaderContents[i] = readInt(p + 68);
    }

    // Vertices in the entity's space, with the baked colours brightened.
    const float scale = std::exp2(std::clamp(options.gammaAdjust, -8.0f, 8.0f));
    std::vector<RawVertex> verts(numVerts);
    for (size_t i = 0; i < numVerts; ++i) {
        const uint8_t* p = lumps[kVertices].at(i, 44);
        RawVertex& v = verts[i];
        v.position = toEngine(readFloat(p), readFloat(p + 4), readFloat(p + 8));
        v.u = readFloat(p + 12), v.v = readFloat(p + 16), v.lu = readFloat(p + 20), v.lv = readFloat(p + 24);
        v.normal = toEngine(readFloat(p + 28), readFloat(p + 32), readFloat(p + 36));
        v.r = p[40], v.g = p[41], v.b = p[42], v.a = p[43];
        brighten(v.r, v.g, v.b, scale);
    }
    std::vector<int32_t> meshVerts(numMeshVerts);
    // These count from the first vertex of the face that uses them, so they can be range-checked
    // only when the face is read.
    for (size_t i = 0; i < numMeshVerts; ++i) meshVerts[i] = readInt(lumps[kMeshVerts].at(i, 4));

    // Faces into triangle lists.
    struct Built {
        std::vector<RawVertex> vertices;
        std::vector<uint32_t> triangles;
        int texture, lightmap;
        bool collides;
        size_t fileIndex;
    };
    std::vector<Built> built;
    std::vector<RawVertex> scratch;
    for (size_t f = 0; f < numFaces; ++f) {
        const uint8_t* p = lumps[kFaces].at(f, 104);
        const int32_t texture = readInt(p), type = readInt(p + 8);
        const int64_t first = readInt(p + 12), count = readInt(p + 16), firstMesh = readInt(p + 20),
                      countMesh = readInt(p + 24);
        int32_t lightmap = readInt(p + 28);
        if (texture < 0 || size_t(texture) >= numTextures) return nullptr;
        if (lightmap >= int64_t(numLightmaps)) return nullptr;
        // Every negative value means no lightmap. Folding them into -1 gives such faces one batch
        // key per texture instead of several.
        if (lightmap < 0) lightmap = -1;
        // Skipping a face is not an error: leaves that list it get -1 in their face list. A bad
        // texture or lightmap index rejects the whole file, even on a face that would be skipped.
        if (type < 1 || type > 3 || (shaderFlags[size_t(texture)] & kSurfNoDraw)) continue;
        if (first < 0 || count < 0 || first + count > int64_t(numVerts)) return nullptr;
        Built out{{}, {}, texture, lightmap, false, f};
        const int32_t fl = shaderFlags[size_t(texture)], contents = shaderContents[size_t(texture)];
        out.collides = !(fl & kSurfNonSolid) && (contents == 0 || (contents & kContentsSolid));
        if (type == 2) {
            const int32_t w = readInt(p + 96), h = readInt(p + 100);
            // Pieces share their border rows and columns, so both sides must be odd. A 5 x 3 grid
            // holds 2 x 1 pieces, the second starting at column 2.
            if (w < 3 || h < 3 || (w & 1) == 0 || (h & 1) == 0 || int64_t(w) * h > count) return nullptr;
            const int pw = (w - 1) / 2, ph = (h - 1) / 2;
            const int side = kPatchLevel + 1;
            // Each piece makes 9 * 9 = 81 vertices, so up to 809 pieces fit in a chunk. The
            // product is taken in 64 bits to avoid overflow.
            if (int64_t(pw) * ph * side * side > 65536) continue;  // too large to draw as one piece
            for (int py = 0; py < ph; ++py)
                for (int px = 0; px < pw; ++px) {
                    const RawVertex* ctrl[9];
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c)
                            ctrl[r * 3 + c] = &verts[size_t(first) + size_t((py * 2 + r) * w + px * 2 + c)];
                    const uint32_t base = uint32_t(out.vertices.size());
                    tessellatePiece(ctrl, kPatchLevel, out.vertices);
                    for (int j = 0; j < kPatchLevel; ++j)
                        for (int i = 0; i < kPatchLevel; ++i) {
                            // The corners of one grid cell: `a` and `bb` lie on row j, `c` and `d`
                            // below them on row j + 1. Two triangles per cell give 128 per piece.
                            const uint32_t a = base + uint32_t(j * side + i), bb = a + 1, c = a + uint32_t(side),
                                           d = c + 1;
                            out.triangles.insert(out.triangles.end(), {a, c, d, a, d, bb});
                        }
                }
        } else {
            if (count > 65536) continue;
            if (firstMesh < 0 || countMesh < 0 || firstMesh + countMesh > int64_t(numMeshVerts)) return nullptr;
            out.vertices.assign(verts.begin() + first, verts.begin() + first + count);
            // One or two indices left over at the end of the list form no triangle and are
            // ignored.
            for (int64_t i = 0; i + 2 < countMesh; i += 3)
                for (int k = 0; k < 3; ++k) {
                    const int32_t m = meshVerts[size_t(firstMesh + i + k)];
                    if (m < 0 || m >= count) return nullptr;
                    out.triangles.push_back(uint32_t(m));
                }
        }
        // Front faces where the vertex normals point.
        for (size_t t = 0; t + 2 < out.triangles.size(); t += 3) {
            const RawVertex &a = out.vertices[out.triangles[t]], &bb = out.vertices[out.triangles[t + 1]],
                            &c = out.vertices[out.triangles[t + 2]];
            // The cross product gives the side the winding faces; if it points against the summed
            // vertex normals, swapping two corners turns the triangle. This also corrects the
            // mirroring that toEngine causes by exchanging two axes. A result of 0 leaves the
            // order alone.
            const Vector3 n = cross(bb.position - a.position, c.position - a.position);
            if (dot(n, a.normal + bb.normal + c.normal) < 0) std::swap(out.triangles[t + 1], out.triangles[t + 2]);
        }
        if (out.triangles.empty()) continue;
        built.push_back(std::move(out));
    }

    BspRecord* rec = new BspRecord;
    rec->planes = std::move(planes);
    rec->nodes = std::move(nodes);
    rec->leaves = std::move(leaves);
    rec->visClusters = visClusters, rec->visRowBytes = visRowBytes;
    rec->vis = std::move(vis);

    // Batches by (texture, lightmap); faces packed into chunks of at most
    // 65536 vertices in batch order, so visible neighbours merge into one
    // draw.
    std::map<std::pair<int, int>, int> batchOf;
    // Keys are collected first and numbered afterwards, so batch numbers follow the map's order:
    // by texture, then lightmap, with -1 (no lightmap) first.
    for (const Built& f : built) batchOf.try_emplace({f.texture, f.lightmap}, 0);
    for (auto& [key, id] : batchOf) {
        id = int(rec->batches.size());
        rec->batches.push_back({key.first, key.second});
    }
    std::vector<size_t> order(built.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so faces of one batch keep their order in the file. Every key is already in the map,
    // so the lookups add nothing.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return batchOf[{built[x].texture, built[x].lightmap}] < batchOf[{built[y].texture, built[y].lightmap}];
    });
    std::vector<int32_t> drawnOf(numFaces, -1);
    for (size_t k : order) {
        Built& f = built[k];
        // A face is never split. With 65000 vertices in the chunk, a face of 600 opens a new one.
        // Larger faces were skipped above, so each face fits an empty chunk.
        if (rec->chunks.empty() || rec->chunks.back().vertices.size() + f.vertices.size() > 65536) {
            rec->chunks.emplace_back();
            rec->chunks.back().firstFace = uint32_t(rec->faces.size());
        }
        BspRecord::Chunk& c = rec->chunks.back();
        const uint32_t base = uint32_t(c.vertices.size());
        for (const RawVertex& v : f.vertices)
            c.vertices.push_back({v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z,
                                  packColor(v.r, v.g, v.b, v.a), v.u, v.v, v.lu, v.lv});
        const uint32_t firstTri = uint32_t(c.indices.size() / 3);
        // The sum stays at or below 65535 because of the chunk limit, so the narrowing loses
        // nothing.
        for (uint32_t i : f.triangles) c.indices.push_back(uint16_t(base + i));
        // Must come before the push_back, while the size of the list is still the index this face
        // will get.
        drawnOf[f.fileIndex] = int32_t(rec->faces.size());
        rec->faces.push_back({uint32_t(rec->chunks.size() - 1), firstTri, uint32_t(f.triangles.size() / 3),
                              batchOf[{f.texture, f.lightmap}], f.collides});
        ++c.faceCount;
    }
    // Starts inside out so that the first vertex sets both corners. With no drawn faces it stays
    // that way, so create and render test for an empty face list before using the box.
    Vector3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (const auto& c : rec->chunks)
        for (const gxVertex& v : c.vertices) {
            lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
            hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
        }
    rec->boundsMin = lo, rec->boundsMax = hi;
    std::vector<bool> listed(rec->faces.size(), false);
    rec->leafFaces.resize(leafFaces.size());
    for (size_t i = 0; i < leafFaces.size(); ++i) {
        const int32_t d = drawnOf[size_t(leafFaces[i])];
        rec->leafFaces[i] = d;
        if (d >= 0) listed[size_t(d)] = true;
    }
    for (size_t i = 0; i < listed.size(); ++i)
        if (!listed[i]) rec->unlisted.push_back(uint32_t(i));

    if (makeTextures) {
        rec->textures.assign(numTextures, nullptr);
        // Goes through the batches, not the shader list, so shaders that no drawn face uses cost
        // no texture load.
        for (const auto& batch : rec->batches) {
            const size_t t = size_t(batch.texture);
            if (rec->textures[t]) continue;
            const char* name = reinterpret_cast<const char*>(lumps[kTextures].at(t, 72));
            // A name may fill all 64 bytes without a terminator, so its length is bounded by the
            // field.
            const std::string shader(name, strnlen(name, 64));
            if (!shader.empty()) rec->textures[t] = loadShaderTexture(shader, options.directory);
        }
        rec->lightmaps.assign(numLightmaps, nullptr);
        // Kept at their index in the file, because batches refer to them by that number.
        for (size_t i = 0; i < numLightmaps; ++i)
            rec->lightmaps[i] = makeLightmap(lumps[kLightmaps].at(i, kLightmapSize * kLightmapSize * 3), scale);
    }
    return rec;
}

// ---- the entity ------------------------------------------------------------------

BspEntity* BspEntity::create(BspRecord* record, Entity* parent) {
    BspEntity* e = new BspEntity;
    e->record_ = record;
    if (!record->faces.empty()) e->boxMin = record->boundsMin, e->boxMax = record->boundsMax;
    e->setParent(parent);
    e->insert();
    return e;
}

// Shares the record and copies the applied brush. Merged brushes and face stamps keep their empty
// defaults, so the clone builds its own at its first render.
BspEntity::BspEntity(const BspEntity& other)
    : ModelEntity(other), record_(other.record_), appliedBrush_(other.appliedBrush_) {
    ++record_->refs;
}

BspEntity::~BspEntity() { bspRelease(record_); }

void BspEntity::setAmbient(float red, float green, float blue) {
    // Stored in the shared record, so the colour applies to every clone of the level, as does the
    // lightmap switch below.
    record_->ambient[0] = red, record_->ambient[1] = green, record_->ambient[2] = blue;
}

void BspEntity::setLightmaps(bool on) {
    if (record_->lightmapsOn == on) return;
    // No brushes are touched here. Each entity compares this flag with brushesLightmapped_ in
    // render and rebuilds its own, which also covers clones.
    record_->lightmapsOn = on;
    ++record_->settingsVersion;
}

int BspEntity::clusterAt(const Vector3& p) const {
    const BspRecord& r = *record_;
    if (r.leaves.empty()) return -1;
    // Planes are kept in file axes, so the point is converted back; exchanging y and z is its own
    // inverse.
    const Vector3 q{p.x, p.z, p.y};  // file axes
    int32_t node = 0;
    // The tree was checked to point only at existing nodes and leaves; the
    // step limit guards against a file whose nodes form a cycle.
    for (size_t steps = 0; !r.nodes.empty() && steps <= r.nodes.size(); ++steps) {
        const BspRecord::Node& n = r.nodes[size_t(node)];
        const BspRecord::Plane& pl = r.planes[size_t(n.plane)];
        // Child 0 is the side the plane's normal points to, and a point exactly on the plane goes
        // there too.
        const int32_t child = n.child[dot(pl.normal, q) - pl.dist >= 0 ? 0 : 1];
        if (child < 0) return r.leaves[size_t(-int64_t(child) - 1)].cluster;
        node = child;
    }
    // A file without nodes has everything in leaf 0. Running out of steps gives -1, which render
    // takes as a reason to skip cluster culling.
    return r.nodes.empty() ? r.leaves[0].cluster : -1;
}

void BspEntity::buildBrushes() {
    const BspRecord& r = *record_;
    brushes_.resize(r.batches.size());
    for (size_t i = 0; i < r.batches.size(); ++i) {
        const BspRecord::Batch& bt = r.batches[i];
        Texture* tex = size_t(bt.texture) < r.textures.size() ? r.textures[size_t(bt.texture)] : nullptr;
        // The size tests also cover a record parsed with makeTextures false, whose texture lists
        // are empty.
        Texture* lm = r.lightmapsOn && bt.lightmap >= 0 && size_t(bt.lightmap) < r.lightmaps.size()
                          ? r.lightmaps[size_t(bt.lightmap)]
                          : nullptr;
        Brush b;
        // Layers are filled without gaps: the shader texture goes on layer 1 above a lightmap, but
        // on layer 0 when there is none.
        int layer = 0;
        if (lm) b.setTexture(layer++, lm, 0);
        if (tex) b.setTexture(layer++, tex, 0);
        // Without a lightmap the vertex colours carry the baked light.
        b.setFX(kFxSecondAmbient | (lm ? 0 : kFxVertexEmissive));
        brushes_[i] = Brush::merge(b, appliedBrush_);
    }
    brushesValid_ = true;
    brushesLightmapped_ = r.lightmapsOn;
}

void BspEntity::render(const RenderView& view) {
    BspRecord& r = *record_;
    // Set before the early returns, so a view that draws nothing does not report the previous
    // view's counts.
    stats_ = {0, int(r.faces.size()), -1};
    if (r.faces.empty()) return;
    if (!view.boxVisible(tweenWorld, r.boundsMin, r.boundsMax)) return;
    gxRenderDevice* d = gxCurrentRenderDevice();
    if (!d) return;
    if (r.device != d) {
        // These pointers came from another device, so they are forgotten rather than freed, and
        // the loop below makes new buffers.
        for (auto& c : r.chunks) c.buffer = nullptr;
        r.device = d;
    }
    for (auto& c : r.chunks) {
        if (c.buffer) continue;
        c.buffer = d->createMeshBuffer(int(c.vertices.size()), int(c.indices.size() / 3));
        // A failed buffer stays null: the drawing loop passes over its chunk and the next render
        // tries again.
        if (!c.buffer) continue;
        gxVertex* v = c.buffer->lock(true);
        std::copy(c.vertices.begin(), c.vertices.end(), v);
        std::copy(c.indices.begin(), c.indices.end(), c.buffer->indices());
        c.buffer->unlock();
    }
    if (!brushesValid_ || brushesLightmapped_ != r.lightmapsOn || brushes_.size() != r.batches.size())
        buildBrushes();

    // Mark the faces of the leaves seen from the camera's cluster.
    if (faceStamp_.size() != r.faces.size()) faceStamp_.assign(r.faces.size(), 0), stamp_ = 0;
    // A face is marked when its stamp equals the current number, so nothing is cleared between
    // views. When the counter wraps to 0, old stamps could match again, so they are wiped and
    // counting restarts at 1.
    if (++stamp_ == 0) std::fill(faceStamp_.begin(), faceStamp_.end(), 0), stamp_ = 1;
    // The tree and leaf boxes are in entity space, so the camera is brought there; this holds for
    // a moved, turned or scaled level.
    const Vector3 eye = transformPoint(inverse(tweenWorld), view.cameraWorld().position);
    const int cluster = clusterAt(eye);
    stats_.cluster = cluster;
    const bool everything = cluster < 0 || r.visRowBytes <= 0;
    for (const BspRecord::Leaf& leaf : r.leaves) {
        if (leaf.faceCount == 0) continue;
        // The negative test is needed because clusterSees answers true for cluster numbers out of
        // range; leaves in no cluster are drawn only when `everything` is set.
        if (!everything && (leaf.cluster < 0 || !r.clusterSees(cluster, leaf.cluster))) continue;
        if (!view.boxVisible(tweenWorld, leaf.min, leaf.max)) continue;
        for (uint32_t i = 0; i < leaf.faceCount; ++i) {
            const int32_t f = r.leafFaces[leaf.firstFace + i];
            // Marking instead of queuing here means a face listed by several leaves is still drawn
            // once.
            if (f >= 0) faceStamp_[size_t(f)] = stamp_;
        }
    }
    for (uint32_t f : r.unlisted) faceStamp_[f] = stamp_;

    // Runs of neighbouring visible faces of one batch become one draw.
    for (const auto& c : r.chunks) {
        if (!c.buffer) continue;
        const int nv = int(c.vertices.size());
        uint32_t f = c.firstFace;
        const uint32_t end = c.firstFace + c.faceCount;
        while (f < end) {
            if (faceStamp_[f] != stamp_) {
                ++f;
                continue;
            }
            const BspRecord::Face& start = r.faces[f];
            uint32_t tris = start.triangleCount;
            ++stats_.facesDrawn;
            uint32_t g = f + 1;
            // Faces of a chunk were packed one after another, so neighbours have adjoining
            // triangles: triangles 0-9 and 10-13 of one batch become one draw of 14 from triangle
            // 0. A hidden face or another batch ends the run.
            while (g < end && faceStamp_[g] == stamp_ && r.faces[g].batch == start.batch) {
                tris += r.faces[g].triangleCount;
                ++stats_.facesDrawn;
                ++g;
            }
            // The vertex range is the whole chunk because the indices count from its start.
            queue({c.buffer, 0, nv, int(start.firstTriangle), int(tris), &brushes_[size_t(start.batch)]});
            f = g;
        }
    }
    d->setAmbient2(r.ambient[0], r.ambient[1], r.ambient[2]);
}

bool BspEntity::collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                        const Transform& transform) {
    BspRecord& r = *record_;
    // Built at the first query, so a level nobody collides with costs nothing. The collider sits
    // in the record, so clones share it, and `transform` places it for each entity.
    if (!r.colliderReady) {
        r.collider.clear();
        std::vector<uint16_t> solid;
        for (size_t ci = 0; ci < r.chunks.size(); ++ci) {
            const auto& c = r.chunks[ci];
            solid.clear();
            for (uint32_t f = c.firstFace; f < c.firstFace + c.faceCount; ++f) {
                const BspRecord::Face& face = r.faces[f];
                // Nonsolid faces stay in the vertex array but lose their triangles, so the
                // remaining indices need no renumbering.
                if (!face.collides) continue;
                solid.insert(solid.end(), c.indices.begin() + face.firstTriangle * 3,
                             c.indices.begin() + (face.firstTriangle + face.triangleCount) * 3);
            }
            if (solid.empty()) continue;
            // Reads positions straight out of the drawing vertices. This relies on gxVertex
            // beginning with x, y, z laid out like a Vector3, with its full size as the stride.
            r.collider.addSurface(0, reinterpret_cast<const Vector3*>(&c.vertices[0].x), c.vertices.size(),
                                  sizeof(gxVertex), solid);
        }
        r.collider.build();
        // Never reset, since the geometry does not change after parsing. Code that edits the
        // chunks would have to clear it.
        r.colliderReady = true;
    }
    return r.collider.collide(start, direction, radius, best, transform);
}
