// loaders/tds_reader.cpp: reads 3D Studio scene files (.3ds) into a ModelData:
// one child of the root per triangle object, rearranged into the keyframer
// hierarchy, with the loader matrix applied to geometry, transforms and keys.
// Chunks must lie inside their parents and records inside their chunks;
// anything else rejects the file. Unknown chunks are skipped by length.
#include <algorithm>
#include <unordered_map>

#include "loaders/mesh_builder.h"
#include "loaders/reader_util.h"

namespace kvload {
namespace {

// Walks the nested chunks with one shared cursor, `r`: next() opens a child and gives its end, a
// handler reads what it needs, and the caller moves the cursor on to that end. run() makes the
// root and sends chunks to their handlers. readMesh() hangs each triangle object under the root
// and lists it in `objects`; keyframer nodes then claim objects by name and reparent them, so
// meshes have to come first. `world` runs parallel to m.nodes until renumber() reorders the nodes
// at the end.
struct TdsReader {
    ByteReader r;
    ModelData& m;
    LoaderTransform lt;
    int32_t flags;
    std::string error;
    // Brushes by material name. Faces copy their brush while readMesh() runs, so a material takes
    // effect only in objects that follow it in the file.
    std::unordered_map<std::string, BrushDesc> materials;
    // Triangle objects not yet claimed by a keyframer node; readObjectNode() erases the entry it
    // takes. A repeated name leads to the latest object.
    std::unordered_map<std::string, int32_t> objects;
    // Keyframer node id to node index. An id is entered once its node has been read, so a parent
    // has to precede its children.
    std::unordered_map<uint32_t, int32_t> nodeIds;
    std::vector<Transform> world;  // world transform of every node
    // Last frame that readTrack() keeps. It is 0 until the 0xB00A chunk is read, so that chunk has
    // to come before the object nodes.
    int32_t animLength = 0;
    bool keyframer = false;

    TdsReader(const uint8_t* data, size_t size, ModelData& md, const LoaderMatrix& mat, int32_t f)
        : r{data, size}, m(md), lt(mat), flags(f) {}

    // Keeps the first reason. A set `error` also makes next() return false, which ends the
    // enclosing loops, so callers test `error` after a loop to tell a failure from the end of the
    // list.
    bool fail(const char* why) {
        if (error.empty()) error = why;
        return false;
    }
    bool animOnly() const { return flags & kLoadAnimationOnly; }
    // Next sub-chunk before `end`: false at the end of the list (or a chunk
    // id 0); on a malformed header, false with `error` set.
    bool next(size_t end, uint16_t& id, size_t& cend) {
        if (!error.empty() || r.pos >= end) return false;
        if (end - r.pos < 6) return fail("truncated chunk header");
        size_t start = r.pos;
        id = r.u16();
        uint32_t len = r.u32();
        if (id == 0) return false;
        // The length includes the 6 header bytes, hence the lower bound. Comparing with end -
        // start needs no sum that could overflow: with 100 bytes left in the parent, a length of
        // 100 passes and 101 fails.
        if (len < 6 || len > end - start) return fail("chunk longer than its parent");
        cend = start + len;
        return true;
    }
    Vector3 vec() {
        float x = r.f32(), y = r.f32(), z = r.f32();
        return {x, y, z};
    }
    // Catches a failed read as well as a cursor that left the chunk but is still within the file.
    // It has to run before the cursor is set to the chunk's end, which would hide the overrun.
    bool inside(size_t end) { return r.bad || r.pos > end ? fail("truncated chunk") : true; }

    bool readMaterial(size_t end);
    bool readObject(size_t end);
    bool readMesh(size_t end, const std::string& name);
    bool readKeyframer(size_t end);
    bool readObjectNode(size_t end);
    bool readTrack(size_t end, uint16_t kind, KeySet& keys);
    int32_t addNode(int32_t parent, const std::string& name, const Transform& local) {
        int32_t id = m.addNode(parent, name);
        m.nodes[id].hasMatrix = true;
        m.nodes[id].matrix = local;
        world.push_back(composeAffine(world[parent], local));
        return id;
    }
    bool run();
};

bool TdsReader::readMaterial(size_t end) {
    BrushDesc brush;
    std::string name, texture;
    uint16_t id;
    size_t cend;
    while (next(end, id, cend)) {
        if (id == 0xA000) {
            name = r.str(cend);
        } else if (id == 0xA020) {
            uint16_t sid;
            size_t send;
            while (next(cend, sid, send)) {
                if (sid == 0x0010) {
                    Vector3 c = vec();
                    brush.r = c.x, brush.g = c.y, brush.b = c.z;
                } else if (sid == 0x0011) {
                    // Byte colours are scaled to 0..1, so 51 becomes 0.2. If both colour forms are
                    // present, the later one wins.
                    brush.r = r.get<uint8_t>() / 255.f, brush.g = r.get<uint8_t>() / 255.f;
                    brush.b = r.get<uint8_t>() / 255.f;
                }
                if (!inside(send)) return false;
                r.pos = send;
            }
        } else if (id == 0xA200) {
            uint16_t sid;
            size_t send;
            while (next(cend, sid, send)) {
                if (sid == 0xA300) texture = r.str(send);
                if (!inside(send)) return false;
                r.pos = send;
            }
        }
        if (!inside(cend)) return false;
        r.pos = cend;
    }
    if (!error.empty()) return false;
    // A textured material gets a white brush in place of the colour read above. The texture's
    // index is the list size before the push.
    if (!texture.empty()) {
        TextureDesc t;
        t.file = texture;
        t.flags = 0;
        brush.textures[0] = int32_t(m.textures.size());
        m.textures.push_back(t);
        brush.r = brush.g = brush.b = 1;
    }
    if (!name.empty()) materials[name] = brush;
    return true;
}

// The matrix may come before or after the vertices, so the chunks are only gathered in the loop;
// moving the vertices into node space, checking face indices and building triangles wait until it
// ends.
bool TdsReader::readMesh(size_t end, const std::string& name) {
    int32_t e = addNode(0, name, Transform{});
    objects[name] = e;
    MeshBuilder b;
    struct Face {
        uint32_t a, b, c;
        BrushDesc brush;
    };
    std::vector<Face> faces;
    Transform local;
    uint16_t id;
    size_t cend;
    while (next(end, id, cend)) {
        if (id == 0x4110 && !animOnly()) {
            uint16_t n = r.u16();
            b.reserveVertices(n);
            for (uint32_t i = 0; i < n && !r.bad; ++i) {
                Vector3 p = vec();
                if (!lt.identity) p = lt.apply(p);
                Vertex v;
                v.x = p.x, v.y = p.y, v.z = p.z;
                b.addVertex(v);
            }
        } else if (id == 0x4120 && !animOnly()) {
            uint16_t n = r.u16();
            for (uint32_t i = 0; i < n && !r.bad; ++i) {
                uint16_t a = r.u16(), bb = r.u16(), c = r.u16();
                r.u16();
                // A mirroring loader matrix turns the faces inside out, so two corners are swapped
                // to restore the winding: 0, 1, 2 is stored as 0, 2, 1.
                faces.push_back(lt.negative ? Face{a, c, bb, {}} : Face{a, bb, c, {}});
            }
            // The sub-chunks start right behind the face list, so the cursor must still be inside
            // the chunk before next() reads from it.
            if (!inside(cend)) return false;
            uint16_t sid;
            size_t send;
            while (next(cend, sid, send)) {
                if (sid == 0x4130) {
                    std::string mat = r.str(send);
                    // An unknown name gets an entry with a default brush, so `it` can be used
                    // either way.
                    auto it = materials.try_emplace(mat).first;
                    uint16_t count = r.u16();
                    for (uint32_t i = 0; i < count && !r.bad; ++i) {
                        uint16_t f = r.u16();
                        if (f >= faces.size()) return fail("face material index out of range");
                        faces[f].brush = it->second;
                    }
                }
                if (!inside(send)) return false;
                r.pos = send;
            }
        } else if (id == 0x4140 && !animOnly()) {
            uint16_t n = r.u16();
            for (uint32_t i = 0; i < n && !r.bad; ++i) {
                float u = r.f32(), v = r.f32();
                // Coordinates beyond the vertices read so far are consumed but dropped, so the
                // vertex list has to come first. V is flipped: 0.25 is stored as 0.75.
                if (i < b.vertexCount()) {
                    Vertex& vx = b.vertex(i);
                    vx.u0 = vx.u1 = u;
                    vx.v0 = vx.v1 = 1 - v;
                }
            }
        } else if (id == 0x4160) {
            Transform l;
            // Braced initialisers are evaluated left to right, so the three rows are read in file
            // order.
            l.basis = {vec(), vec(), vec()};
            l.position = vec();
            local = lt.identity ? l : lt.conjugate(l);
        }
        if (!inside(cend)) return false;
        r.pos = cend;
    }
    if (!error.empty()) return false;
    m.nodes[e].matrix = local;
    world[e] = local;  // the root is the identity
    if (animOnly()) return true;
    // The vertices are in scene space, so the object's own transform is taken out of them. With an
    // unrotated object at x = 10, a vertex at x = 12 is stored as 2, and the node's matrix brings
    // it back to 12.
    Transform inv = inverseAffine(local);
    for (Vertex& v : b.vertices()) {
        Vector3 p = transformPoint(inv, {v.x, v.y, v.z});
        v.x = p.x, v.y = p.y, v.z = p.z;
    }
    for (const Face& f : faces) {
        if (f.a >= b.vertexCount() || f.b >= b.vertexCount() || f.c >= b.vertexCount())
            return fail("face vertex index out of range");
        b.addTriangle(f.brush, f.a, f.b, f.c);
    }
    m.nodes[e].mesh = int32_t(m.meshes.size());
    m.meshes.emplace_back();
    b.finish(m.meshes.back());
    return true;
}

bool TdsReader::readObject(size_t end) {
    std::string name = r.str(end);
    if (!inside(end)) return false;
    uint16_t id;
    size_t cend;
    while (next(end, id, cend)) {
        if (id == 0x4100 && !readMesh(cend, name)) return false;
        r.pos = cend;
    }
    return error.empty();
}

// Adds one track to `keys`, which the node's other tracks share. Of the 14 header bytes only the
// key count is used; the skips move the cursor unchecked, so inside() follows them.
bool TdsReader::readTrack(size_t end, uint16_t kind, KeySet& keys) {
    r.u16();
    r.pos += 8;
    uint16_t count = r.u16();
    r.pos += 2;
    if (!inside(end)) return false;
    Quat rot;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t frame = r.u32();
        uint16_t spline = r.u16();
        // Each of the low five bits that is set stands for one float ahead of the key's value,
        // read only to get past it. A `spline` of 3 skips two floats, 8 bytes.
        for (int bit = 0; bit < 5; ++bit)
            if (spline & (1 << bit)) r.f32();
        Key k;
        if (kind == 0xB020) {
            Vector3 p = vec();
            if (!lt.identity) p = lt.apply(p);
            k.channels = kKeyPosition, k.position[0] = p.x, k.position[1] = p.y, k.position[2] = p.z;
        } else if (kind == 0xB021) {
            float angle = r.f32();
            Vector3 axis = vec();
            // Each rotation is relative to the key before it, so `rot` accumulates them: after a
            // key of 30 degrees, one of 40 about the same axis is stored 40 degrees further round.
            // A near-zero axis leaves `rot` as it was, and the key repeats the previous rotation.
            if (length(axis) > 0.000001f) {
                // Mirroring reverses the sense of a rotation, so the angle changes sign. The axis
                // is brought back to unit length below because the matrix may stretch it.
                if (lt.negative) angle = -angle;
                if (!lt.identity) axis = lt.apply(axis);
                axis = divideByLength(axis);
                const float s = std::sin(angle / 2);
                // Unit factors keep the length finite, so normalize() divides
                // whenever it is positive.
                rot = normalize(quatProductInOrder(Quat(std::cos(angle / 2), axis * s), rot));
            }
            k.channels = kKeyRotation;
            k.rotation[0] = rot.w, k.rotation[1] = rot.x, k.rotation[2] = rot.y, k.rotation[3] = rot.z;
        } else {
            Vector3 s = vec();
            if (!lt.identity) s = lt.apply(s);
            k.channels = kKeyScale, k.scale[0] = s.x, k.scale[1] = s.y, k.scale[2] = s.z;
        }
        if (!inside(end)) return false;
        // Dropped only after it was read, so that the cursor stays on the key boundary and later
        // rotations still build on this one. With an animLength of 100, frame 100 is kept and 101
        // is not.
        if (frame > uint32_t(animLength)) continue;
        Key& dst = keys[int32_t(frame)];
        // Tracks that meet at a frame share one Key, so only this track's channel is copied;
        // assigning the whole key would wipe what another track stored.
        dst.channels |= k.channels;
        if (k.channels == kKeyPosition) std::memcpy(dst.position, k.position, sizeof k.position);
        if (k.channels == kKeyRotation) std::memcpy(dst.rotation, k.rotation, sizeof k.rotation);
        if (k.channels == kKeyScale) std::memcpy(dst.scale, k.scale, sizeof k.scale);
    }
    return true;
}

// Gathers the chunks first and acts on them after the loop. A node whose parent id or object is
// unknown is ignored without failing the file; its keys are dropped and its id is not entered, so
// nodes that name it as parent are ignored as well.
bool TdsReader::readObjectNode(size_t end) {
    Vector3 pivot;
    uint32_t parentId = 0xFFFF, nodeId = 0xFFFF;
    std::string object, instance;
    KeySet keys;
    uint16_t id;
    size_t cend;
    while (next(end, id, cend)) {
        if (id == 0xB010) {
            object = r.str(cend);
            r.u16(), r.u16();
            parentId = r.u16();
        } else if (id == 0xB011) {
            instance = r.str(cend);
        } else if (id == 0xB013) {
            pivot = vec();
            if (!lt.identity) pivot = lt.apply(pivot);
        } else if (id == 0xB030) {
            nodeId = r.u16();
        } else if ((id == 0xB020 || id == 0xB021 || id == 0xB022) && !(flags & kLoadNoAnimation)) {
            if (!readTrack(cend, id, keys)) return false;
        }
        if (!inside(cend)) return false;
        r.pos = cend;
    }
    if (!error.empty()) return false;
    int32_t parent = 0;
    if (parentId != 0xFFFF) {
        auto it = nodeIds.find(parentId);
        if (it == nodeIds.end()) return true;  // unresolved parent: the node is ignored
        parent = it->second;
    }
    int32_t e;
    if (object != "$$$DUMMY") {
        auto it = objects.find(object);
        if (it == objects.end()) return true;
        e = it->second;
        objects.erase(it);
        if (std::fabs(pivot.x) > 0.000001f || std::fabs(pivot.y) > 0.000001f || std::fabs(pivot.z) > 0.000001f) {
            // Moves the pivot to the node's origin. In animation-only mode the node has no mesh to
            // shift.
            if (m.nodes[e].mesh >= 0)
                for (Surface& s : m.meshes[m.nodes[e].mesh].surfaces)
                    for (Vertex& v : s.vertices) v.x -= pivot.x, v.y -= pivot.y, v.z -= pivot.z;
        }
        // Reparent, keeping the world transform.
        Node& n = m.nodes[e];
        auto& siblings = m.nodes[n.parent].children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), e));
        n.parent = parent;
        m.nodes[parent].children.push_back(e);
        // Solves world[parent] o matrix = world[e]; world[e] itself stays valid for later
        // children. With an unrotated parent at x = 10 and the object at x = 12, the local offset
        // is 2.
        n.matrix = composeAffine(inverseAffine(world[parent]), world[e]);
    } else {
        e = addNode(parent, instance, Transform{});
    }
    m.nodes[e].keys = std::move(keys);
    if (nodeId != 0xFFFF) nodeIds[nodeId] = e;
    return true;
}

bool TdsReader::readKeyframer(size_t end) {
    keyframer = true;
    uint16_t id;
    size_t cend;
    while (next(end, id, cend)) {
        if (id == 0xB00A) {
            r.u16();
            r.str(cend);
            animLength = r.u16();
        } else if (id == 0xB002) {
            if (!readObjectNode(cend)) return false;
        }
        if (!inside(cend)) return false;
        r.pos = cend;
    }
    return error.empty();
}

// Node indices in pre-order, so that every parent precedes its children.
void renumber(ModelData& m) {
    std::vector<int32_t> order;
    m.preorder(0, order);
    // Old index to new: a pre-order of 0, 3, 1, 2 gives map[3] = 1. `world`, `objects` and
    // `nodeIds` keep the old indices, so this may run only after the last chunk has been read.
    std::vector<int32_t> map(m.nodes.size(), -1);
    for (size_t i = 0; i < order.size(); ++i) map[order[i]] = int32_t(i);
    std::vector<Node> nodes(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        nodes[i] = std::move(m.nodes[order[i]]);
        if (nodes[i].parent >= 0) nodes[i].parent = map[nodes[i].parent];
        for (int32_t& c : nodes[i].children) c = map[c];
    }
    m.nodes = std::move(nodes);
}

bool TdsReader::run() {
    if (r.size < 6 || r.u16() != 0x4D4D) return fail("not a 3DS file");
    uint32_t len = r.u32();
    if (len < 6 || len > r.size) return fail("main chunk longer than the file");
    size_t end = len;
    // The root takes index 0 and its `world` entry is pushed by hand, because TdsReader::addNode()
    // needs the parent's entry to exist already.
    m.addNode(-1);
    world.push_back(Transform{});
    uint16_t id;
    size_t cend;
    while (next(end, id, cend)) {
        if (id == 0x3D3D) {
            uint16_t sid;
            size_t send;
            while (next(cend, sid, send)) {
                if (sid == 0x4000 && !readObject(send)) return false;
                if (sid == 0xAFFF && !animOnly() && !readMaterial(send)) return false;
                r.pos = send;
            }
        } else if (id == 0xB000) {
            if (!readKeyframer(cend)) return false;
        }
        // The inner loop also ends when next() fails, so the error is tested before moving on.
        if (!error.empty()) return false;
        r.pos = cend;
    }
    if (!error.empty()) return false;
    renumber(m);
    for (size_t i = 1; i < m.nodes.size(); ++i) m.nodes[i].hasMatrix = true;
    if (keyframer && !(flags & kLoadNoAnimation)) {
        Animation a;
        a.attach = 0;
        m.preorder(0, a.objects);
        a.frames = animLength;
        m.animations.push_back(std::move(a));
    }
    return true;
}

}  // namespace

bool read3dsMemory(const uint8_t* data, size_t size, const LoaderMatrix& matrix, int32_t flags, ModelData& out,
                   std::string* error) {
    out = ModelData{};
    out.flags = flags;
    TdsReader t(data, size, out, matrix, flags);
    if (t.run()) return true;
    if (error) *error = t.error.empty() ? "malformed 3DS file" : t.error;
    out = ModelData{};
    return false;
}

bool read3ds(const std::string& path, const LoaderMatrix& matrix, int32_t flags, ModelData& out, std::string* error) {
    FileBytes bytes;
    if (!bytes.open(path)) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    if (!read3dsMemory(bytes.data(), bytes.size(), matrix, flags, out, error)) return false;
    // Set after the read, which starts by clearing `out`.
    out.directory = directoryOf(path);
    return true;
}

}  // namespace kvload
