// loaders/k3d_reader.cpp: reads the engine's own chunked model files into a
// ModelData. Coordinates are taken as stored; the load flags are recorded
// but change nothing here (flattening and sequence extraction happen later).
// Every chunk must lie inside its parent and every record inside its chunk;
// a file that breaks that, or whose ids and indices point outside their
// lists, is rejected as a whole.
#include <algorithm>
#include <memory>

#include "loaders/mesh_builder.h"
#include "loaders/reader_util.h"

namespace kvload {
namespace {

// Parsing moves one cursor, r.pos, through nested chunks: run checks the outer chunk and sends
// each inner one to its reader, and readNode calls itself for child nodes. Texture, brush and node
// lists grow in the shared ModelData as chunks arrive, and ids are checked against what has been
// read so far, so textures must precede brushes, brushes must precede nodes, and a mesh must
// precede its bones. Triangles and weights collect in a MeshBuilder until the mesh node's chunk
// ends, when they become surfaces. The first failure stops everything, and readK3dMemory then
// empties the result.
constexpr int kMaxDepth = 256;

// The first letter goes into the lowest byte, so "NODE" becomes 0x45444F4E.
uint32_t tag(const char* s) { return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 |
                                     uint32_t(uint8_t(s[2])) << 16 | uint32_t(uint8_t(s[3])) << 24; }

struct K3dReader {
    ByteReader r;
    ModelData& m;
    std::string error;
    std::vector<int32_t> bones;  // bone nodes since the last skinned mesh
    // Used as a stack, because a mesh node may sit below another mesh node. The last entry belongs
    // to the innermost mesh still being read, and that is the one bones add weights to.
    std::vector<std::unique_ptr<MeshBuilder>> builders;
    int depth = 0;

    K3dReader(const uint8_t* data, size_t size, ModelData& md) : r{data, size}, m(md) {}

    // The first reason is kept, so a caller may call fail again on the way out without hiding the
    // real cause. The constant false lets callers write "return fail(...)".
    bool fail(const char* why) {
        if (error.empty()) error = why;
        return false;
    }
    // Reads a chunk header inside [.., end); sets the chunk's end.
    bool header(size_t end, uint32_t& id, size_t& chunkEnd) {
        // The subtraction is unsigned and needs r.pos <= end. That is why the readers test r.pos >
        // end before they come back here.
        if (end - r.pos < 8) return fail("truncated chunk header");
        id = r.u32();
        uint32_t len = r.u32();
        // Compares with the bytes left rather than testing r.pos + len, so a huge length cannot
        // wrap around where size_t is 32 bits wide.
        if (len > end - r.pos) return fail("chunk longer than its parent");
        chunkEnd = r.pos + len;
        return true;
    }
    bool readTextures(size_t end);
    bool readBrushes(size_t end);
    bool readNode(size_t end, int32_t parent);
    bool readVertices(size_t end, MeshBuilder& b, int32_t& vflags);
    bool readTriangles(size_t end, MeshBuilder& b);
    bool readBone(size_t end, int32_t node);
    bool readKeys(size_t end, KeySet& keys);
    bool run();
};

bool K3dReader::readTextures(size_t end) {
    while (r.pos < end) {
        TextureDesc t;
        t.file = r.str(end);
        int32_t flags = r.i32();
        t.flags = flags & 0xFFFF;
        // Bit 16 picks the second coordinate set and the low 16 bits stay as flags: 0x10001 gives
        // flags 1 and coordSet1 true.
        t.coordSet1 = (flags & 0x10000) != 0;
        t.blend = r.i32();
        float px = r.f32(), py = r.f32(), sx = r.f32(), sy = r.f32(), rot = r.f32();
        // One test after the whole record is enough, since nothing from it is stored in the model
        // before this point.
        if (r.bad || r.pos > end) return fail("truncated texture entry");
        // Offset, scale and rotation are marked present only when they differ from 0, 1 and 0, so
        // an entry that changes nothing leaves the has-flags unset.
        if (px != 0 || py != 0) t.hasOffset = true, t.offset[0] = px, t.offset[1] = py;
        if (sx != 1 || sy != 1) t.hasScale = true, t.scale[0] = sx, t.scale[1] = sy;
        if (rot != 0) t.hasRotation = true, t.rotation = rot;
        m.textures.push_back(std::move(t));
    }
    return true;
}

bool K3dReader::readBrushes(size_t end) {
    int32_t n = r.i32();
    // The count is given once for the whole chunk and sets the size of every entry below;
    // b.textures is filled up to that index, hence the limit of 8.
    if (r.bad || r.pos > end || n < 0 || n > 8) return fail("bad brush texture count");
    while (r.pos < end) {
        BrushDesc b;
        // The brush name is read only to move past it.
        r.str(end);
        b.r = r.f32(), b.g = r.f32(), b.b = r.f32(), b.a = r.f32();
        b.shininess = r.f32();
        b.blend = r.i32();
        b.fx = r.i32();
        for (int i = 0; i < n; ++i) {
            int32_t id = r.i32();
            if (id >= int32_t(m.textures.size())) return fail("brush texture id out of range");
            // Any negative id means no texture and is stored as -1.
            b.textures[i] = id < 0 ? -1 : id;
        }
        if (r.bad || r.pos > end) return fail("truncated brush entry");
        m.brushes.push_back(b);
    }
    return true;
}

bool K3dReader::readVertices(size_t end, MeshBuilder& b, int32_t& vflags) {
    vflags = r.i32();
    int32_t sets = r.i32(), setSize = r.i32();
    if (r.bad || r.pos > end || sets < 0 || setSize < 0 || sets > 8 || setSize > 10)
        return fail("bad vertex format");
    auto clamp255 = [](float c) {
        // Written as a negated test so that NaN also gives 0.
        if (!(c >= 0)) return 0u;
        return c > 1 ? 255u : uint32_t(c * 255);
    };
    // Bytes per vertex: with normals, colours and one set of two coordinates this is 12 + 12 + 16
    // + 8 = 48. It cannot be 0, because the position is always there.
    const size_t stride = 12 + (vflags & 1 ? 12 : 0) + (vflags & 2 ? 16 : 0) + size_t(sets * setSize) * 4;
    // Whole vertices only: the record sizes are fixed, so the chunk is read
    // as one block after this check.
    if ((end - r.pos) % stride) return fail("truncated vertex");
    const size_t count = (end - r.pos) / stride;
    std::vector<Vertex>& out = b.vertices();
    // A further VRTS chunk in the same mesh appends to the list, and triangle indices count from
    // the start of the whole list, not of the chunk.
    const size_t base = out.size();
    out.resize(base + count);
    const uint8_t* p = r.data + r.pos;
    const size_t second = size_t(setSize) * 4;  // offset of coordinate set 1
    for (size_t i = 0; i < count; ++i) {
        Vertex& v = out[base + i];
        std::memcpy(&v.x, p, 12);
        p += 12;
        if (vflags & 1) std::memcpy(&v.nx, p, 12), p += 12;
        if (vflags & 2) {
            float c[4];
            std::memcpy(c, p, 16);
            p += 16;
            // The file holds red, green, blue, alpha as floats; the packed colour has alpha in the
            // top byte, then red, green, blue.
            v.argb = clamp255(c[3]) << 24 | clamp255(c[0]) << 16 | clamp255(c[1]) << 8 | clamp255(c[2]);
        }
        // Coordinates beyond the first two of a set, and sets beyond the second, are stepped over
        // by the advance at the end of the loop.
        if (sets > 0 && setSize > 0) std::memcpy(&v.u0, p, 4);
        if (sets > 0 && setSize > 1) std::memcpy(&v.v0, p + 4, 4);
        if (sets > 1 && setSize > 0) std::memcpy(&v.u1, p + second, 4);
        if (sets > 1 && setSize > 1) std::memcpy(&v.v1, p + second + 4, 4);
        p += size_t(sets * setSize) * 4;
    }
    r.pos = end;
    return true;
}

bool K3dReader::readTriangles(size_t end, MeshBuilder& b) {
    int32_t id = r.i32();
    if (r.bad || r.pos > end || id >= int32_t(m.brushes.size())) return fail("bad triangle brush id");
    // A negative id selects a default brush. Triangles are grouped by brush value, so two ids with
    // equal descriptions share one list.
    const BrushDesc brush = id < 0 ? BrushDesc{} : m.brushes[id];
    if ((end - r.pos) % 12) return fail("truncated triangle");
    const size_t count = (end - r.pos) / 12;
    const size_t n = b.vertexCount();
    std::vector<uint32_t>& out = b.trianglesOf(brush);
    // Many small chunks may use one brush. Reserving at least double keeps the copying low: a full
    // list of 300 that needs 30 more grows to 600, not 330.
    if (out.capacity() < out.size() + count * 3) out.reserve(std::max(out.size() + count * 3, out.capacity() * 2));
    const uint8_t* p = r.data + r.pos;
    for (size_t i = 0; i < count; ++i, p += 12) {
        uint32_t t[3];
        std::memcpy(t, p, 12);
        // Read as unsigned, so a negative index turns into a very large one and is refused here
        // too. The vertices must already have been read.
        if (t[0] >= n || t[1] >= n || t[2] >= n) return fail("triangle vertex index out of range");
        out.insert(out.end(), t, t + 3);
    }
    r.pos = end;
    return true;
}

bool K3dReader::readBone(size_t end, int32_t node) {
    m.nodes[node].kind = NodeKind::Pivot;
    bones.push_back(node);
    // Bones are numbered from 1 in a uint8_t, and the mesh builder uses 255 to mark a free slot,
    // so 254 is the highest usable number.
    if (bones.size() > 254) return fail("too many bones for one mesh");
    if (builders.empty()) return fail("bone outside a mesh");
    MeshBuilder& b = *builders.back();
    while (r.pos < end) {
        uint32_t v = r.u32();
        float w = r.f32();
        if (r.bad || r.pos > end) return fail("truncated bone weight");
        if (v >= b.vertexCount()) return fail("bone vertex index out of range");
        if (!std::isfinite(w)) return fail("bone weight is not a number");
        b.addBoneWeight(v, uint8_t(bones.size()), w);
    }
    return true;
}

// A node may have several KEYS chunks, each with its own channels, and they merge by frame.
// Positions for frame 10 in one chunk (1) and rotations for frame 10 in another (4) give one key
// with channels 5. A channel given twice for a frame keeps the later value.
bool K3dReader::readKeys(size_t end, KeySet& keys) {
    int32_t flags = r.i32() & 7;
    if (r.bad || r.pos > end) return fail("truncated keys");
    while (r.pos < end) {
        int32_t frame = r.i32();
        Key k;
        if (flags & 1) k.position[0] = r.f32(), k.position[1] = r.f32(), k.position[2] = r.f32();
        if (flags & 2) k.scale[0] = r.f32(), k.scale[1] = r.f32(), k.scale[2] = r.f32();
        if (flags & 4)
            for (float& q : k.rotation) q = r.f32();
        if (r.bad || r.pos > end) return fail("truncated key");
        // The map entry is made only after the record has proved complete, and only the channels
        // present are copied, so those from earlier chunks survive.
        Key& dst = keys[frame];
        if (flags & 1) std::memcpy(dst.position, k.position, sizeof k.position);
        if (flags & 2) std::memcpy(dst.scale, k.scale, sizeof k.scale);
        if (flags & 4) std::memcpy(dst.rotation, k.rotation, sizeof k.rotation);
        dst.channels |= flags;
    }
    return true;
}

bool K3dReader::readNode(size_t end, int32_t parent) {
    // Limits the recursion, and with it the stack a file can use. Successful returns count back
    // down, so this measures nesting and not the number of nodes; a failure needs no such step
    // because reading ends.
    if (++depth > kMaxDepth) return fail("nodes nested too deeply");
    int32_t id = m.addNode(parent);
    std::string name = r.str(end);
    float f[10];
    for (float& x : f) x = r.f32();
    if (r.bad || r.pos > end) return fail("truncated node");
    {
        // The reference ends with this block because child nodes add to m.nodes later, which may
        // move its elements; after that the node is looked up again by id.
        Node& n = m.nodes[id];
        n.name = std::move(name);
        std::memcpy(n.position, f, 12);
        std::memcpy(n.scale, f + 3, 12);
        std::memcpy(n.rotation, f + 6, 16);
    }
    int32_t frames = 0, meshBrush = -1, vflags = 0;
    bool hasMesh = false;
    while (r.pos < end) {
        uint32_t t;
        size_t cend;
        if (!header(end, t, cend)) return false;
        if (t == tag("ANIM")) {
            r.i32();
            // Only the frame count is kept. Whatever follows it in the chunk is skipped by the
            // jump to cend.
            frames = r.i32();
            if (r.bad || r.pos > cend) return fail("truncated animation");
        } else if (t == tag("BONE")) {
            if (!readBone(cend, id)) return false;
        } else if (t == tag("KEYS")) {
            if (!readKeys(cend, m.nodes[id].keys)) return false;
        } else if (t == tag("MESH")) {
            if (hasMesh) return fail("second mesh in one node");
            hasMesh = true;
            builders.push_back(std::make_unique<MeshBuilder>());
            meshBrush = r.i32();
            if (r.bad || r.pos > cend || meshBrush >= int32_t(m.brushes.size())) return fail("bad mesh brush id");
            while (r.pos < cend) {
                uint32_t st;
                size_t send;
                if (!header(cend, st, send)) return false;
                if (st == tag("VRTS") && !readVertices(send, *builders.back(), vflags)) return false;
                if (st == tag("TRIS") && !readTriangles(send, *builders.back())) return false;
                r.pos = send;
            }
        } else if (t == tag("NODE")) {
            if (!readNode(cend, id)) return false;
        }
        // Moves to the chunk's end whatever was consumed, which skips unknown chunks and unread
        // trailing bytes.
        r.pos = cend;
    }
    // The mesh is finished only after all child chunks, since bones below it are still adding
    // weights and finish scales those weights to a sum of 1.
    if (hasMesh) {
        Node& n = m.nodes[id];
        n.mesh = int32_t(m.meshes.size());
        m.meshes.emplace_back();
        m.meshes.back().hasNormals = (vflags & 1) != 0;
        builders.back()->finish(m.meshes.back());
        builders.pop_back();
        if (meshBrush >= 0) n.brush = meshBrush;
        if (!bones.empty()) {
            Animation a;
            a.attach = id;
            // The mesh node goes first so that a bone's position in this list equals the number
            // stored in the vertices, which starts at 1. Reordering the list would break the
            // skinning.
            a.objects.push_back(id);
            a.objects.insert(a.objects.end(), bones.begin(), bones.end());
            a.frames = frames;
            a.skinned = true;
            m.animations.push_back(std::move(a));
            bones.clear();
            --depth;
            return true;
        }
    }
    if (frames != 0) {
        Animation a;
        a.attach = id;
        m.preorder(id, a.objects);
        a.frames = frames;
        m.animations.push_back(std::move(a));
    }
    --depth;
    return true;
}

bool K3dReader::run() {
    uint32_t t;
    size_t end;
    if (!header(r.size, t, end) || t != tag("KV3D")) return fail("not a K3D file");
    int32_t version = r.i32();
    if (r.bad || r.pos > end || version >= 2) return fail("unsupported K3D version");
    int32_t root = -1;
    while (r.pos < end) {
        uint32_t ct;
        size_t cend;
        if (!header(end, ct, cend)) return false;
        if (ct == tag("TEXS") && !readTextures(cend)) return false;
        if (ct == tag("BRUS") && !readBrushes(cend)) return false;
        if (ct == tag("NODE")) {
            // Overwritten by each top-level node, so the last one wins.
            root = int32_t(m.nodes.size());
            if (!readNode(cend, -1)) return false;
        }
        r.pos = cend;
    }
    if (root < 0) return fail("no top-level node");
    // readBone changes the kind of its node, which is how a bone shows up here.
    if (m.nodes[root].kind != NodeKind::Mesh) return fail("top-level node is a bone");
    if (root != 0) {
        // Only the last top-level node is the result: keep its subtree alone,
        // renumbered so that it starts at 0.
        ModelData keep;
        keep.directory = m.directory;
        keep.flags = m.flags;
        keep.textures = std::move(m.textures);
        keep.brushes = std::move(m.brushes);
        std::vector<int32_t> order;
        m.preorder(root, order);
        // Old node number to new, -1 for dropped nodes. With trees of 3 and 2 nodes the root is 3,
        // and nodes 3 and 4 become 0 and 1.
        std::vector<int32_t> map(m.nodes.size(), -1);
        for (int32_t old : order) {
            Node n = std::move(m.nodes[old]);
            int32_t nid = int32_t(keep.nodes.size());
            map[old] = nid;
            // Preorder visits a parent before its children, so the parent's new number is already
            // in the map.
            n.parent = n.parent >= 0 && old != root ? map[n.parent] : -1;
            n.children.clear();
            if (n.mesh >= 0) {
                keep.meshes.push_back(std::move(m.meshes[n.mesh]));
                n.mesh = int32_t(keep.meshes.size() - 1);
            }
            keep.nodes.push_back(std::move(n));
            if (keep.nodes[nid].parent >= 0) keep.nodes[keep.nodes[nid].parent].children.push_back(nid);
        }
        for (Animation& a : m.animations) {
            // An animation attached to a dropped tree goes with it. One that is kept names only
            // nodes of its own top-level tree, so each object has a new number.
            if (map[a.attach] < 0) continue;
            a.attach = map[a.attach];
            for (int32_t& o : a.objects) o = map[o];
            keep.animations.push_back(std::move(a));
        }
        m = std::move(keep);
    }
    return true;
}

}  // namespace

bool readK3dMemory(const uint8_t* data, size_t size, int32_t flags, ModelData& out, std::string* error) {
    out = ModelData{};
    out.flags = flags;
    K3dReader k(data, size, out);
    if (k.run()) return true;
    if (error) *error = k.error.empty() ? "malformed K3D file" : k.error;
    out = ModelData{};
    return false;
}

bool readK3d(const std::string& path, int32_t flags, ModelData& out, std::string* error) {
    FileBytes bytes;
    // When the file cannot be opened, out is left untouched; a file that is read but rejected
    // leaves it empty.
    if (!bytes.open(path)) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    if (!readK3dMemory(bytes.data(), bytes.size(), flags, out, error)) return false;
    // Set last, because readK3dMemory starts by resetting out.
    out.directory = directoryOf(path);
    return true;
}

}  // namespace kvload
