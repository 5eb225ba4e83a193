// loaders/k3d_writer.cpp: K3D output and the text form of a K3D scene.
#include "loaders/k3d_writer.h"

#include <cstdio>
#include <sstream>

namespace kvload {
namespace {

// Turns a K3dScene into chunked bytes, and builds such a scene from lines of text. On the way out,
// Out appends to one byte vector, and each chunk is opened with a blank length that is filled in
// when it closes; writeK3d emits textures, brushes and then the node tree through the recursive
// writeNode. On the way in, parseK3dText splits each line into words, reads them through Line, and
// applies them to the node on top of a stack of open nodes. Ids and vertex indices pass through
// both directions unchecked.
struct Out {
    std::vector<uint8_t>& b;
    template <class T>
    void put(T v) {
        // Copies the value's bytes in the machine's own order. The type of T sets the width in the
        // file, so integers are written with an explicit put<int32_t>.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + sizeof v);
    }
    void str(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    // Returns where the chunk's body starts, which close needs later. It is an offset and not a
    // pointer because the vector may move as it grows.
    size_t open(const char* tag) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(tag[i]));
        put<uint32_t>(0);
        return b.size();
    }
    // The length excludes the 8 header bytes. A chunk opened at offset 0 has start 8; with 12 body
    // bytes the size is 20, and 12 is stored at bytes 4 to 7. Inner chunks must be closed before
    // outer ones, so that the outer length covers them.
    void close(size_t start) {
        uint32_t len = uint32_t(b.size() - start);
        std::memcpy(&b[start - 4], &len, 4);
    }
};

// The mesh is written before bones and children because the reader checks bone weights against
// vertices it already has. For the same reason vertices come before triangles inside the mesh.
void writeNode(Out& o, const K3dNode& n) {
    size_t node = o.open("NODE");
    o.str(n.name);
    for (float f : n.position) o.put(f);
    for (float f : n.scale) o.put(f);
    for (float f : n.rotation) o.put(f);
    if (n.hasMesh) {
        size_t mesh = o.open("MESH");
        o.put<int32_t>(n.meshBrush);
        size_t vrts = o.open("VRTS");
        o.put<int32_t>((n.normals ? 1 : 0) | (n.colours ? 2 : 0));
        o.put<int32_t>(n.coordSets);
        // Each set has two coordinates. With normals, colours and two sets a vertex takes 12 + 12
        // + 16 + 16 = 56 bytes.
        o.put<int32_t>(2);
        for (const Vertex& v : n.vertices) {
            o.put(v.x), o.put(v.y), o.put(v.z);
            if (n.normals) o.put(v.nx), o.put(v.ny), o.put(v.nz);
            if (n.colours) {
                // Half a step up, so that the reader's truncation gives the
                // same byte back.
                auto c = [](uint32_t byte) { return (float(byte & 255) + 0.5f) / 255.f; };
                o.put(c(v.argb >> 16)), o.put(c(v.argb >> 8)), o.put(c(v.argb)), o.put(c(v.argb >> 24));
            }
            float uv[4] = {v.u0, v.v0, v.u1, v.v1};
            // A vertex holds two sets; any further set asked for repeats the first, so the record
            // keeps the size its header announces.
            for (int s = 0; s < n.coordSets; ++s) o.put(uv[s < 2 ? s * 2 : 0]), o.put(uv[s < 2 ? s * 2 + 1 : 0]);
        }
        o.close(vrts);
        for (const auto& t : n.triangles) {
            size_t tris = o.open("TRIS");
            o.put<int32_t>(t.brush);
            for (uint32_t i : t.indices) o.put<int32_t>(int32_t(i));
            o.close(tris);
        }
        o.close(mesh);
    }
    if (n.bone) {
        size_t bone = o.open("BONE");
        for (auto [v, w] : n.weights) o.put<int32_t>(int32_t(v)), o.put(w);
        o.close(bone);
    }
    // A KEYS chunk has one channel mask for all its records, so keys are grouped by mask. Keys
    // with masks 5 and 1 give two chunks, mask 1 first. A key with no channels is not written.
    for (int32_t channels = 1; channels < 8; ++channels) {
        bool any = false;
        // Looks for a match first, so that no empty chunk is opened.
        for (auto& [f, k] : n.keys) any |= k.channels == channels;
        if (!any) continue;
        size_t keys = o.open("KEYS");
        o.put<int32_t>(channels);
        for (auto& [f, k] : n.keys) {
            if (k.channels != channels) continue;
            o.put<int32_t>(f);
            if (channels & 1)
                for (float x : k.position) o.put(x);
            if (channels & 2)
                for (float x : k.scale) o.put(x);
            if (channels & 4)
                for (float x : k.rotation) o.put(x);
        }
        o.close(keys);
    }
    if (n.hasAnim) {
        size_t anim = o.open("ANIM");
        o.put<int32_t>(0), o.put<int32_t>(n.animFrames), o.put(n.animFps);
        o.close(anim);
    }
    for (const K3dNode& c : n.children) writeNode(o, c);
    o.close(node);
}

}  // namespace

void writeK3d(const K3dScene& s, std::vector<uint8_t>& bytes) {
    bytes.clear();
    Out o{bytes};
    size_t top = o.open("KV3D");
    // The format version; the reader refuses 2 and above.
    o.put<int32_t>(1);
    if (!s.textures.empty()) {
        size_t texs = o.open("TEXS");
        for (const TextureDesc& t : s.textures) {
            o.str(t.file);
            // The reverse of the reader's split: flags in the low 16 bits, the second coordinate
            // set in bit 16.
            o.put<int32_t>((t.flags & 0xFFFF) | (t.coordSet1 ? 0x10000 : 0));
            o.put<int32_t>(t.blend);
            // These five values are written even when the has-flags are unset, since the record
            // has a fixed layout.
            o.put(t.offset[0]), o.put(t.offset[1]), o.put(t.scale[0]), o.put(t.scale[1]), o.put(t.rotation);
        }
        o.close(texs);
    }
    if (!s.brushes.empty()) {
        size_t brus = o.open("BRUS");
        // Stored once, ahead of the entries; the loop below must write exactly this many ids per
        // brush or the reader loses its place.
        o.put<int32_t>(s.brushTextures);
        for (const BrushDesc& b : s.brushes) {
            o.str("");
            o.put(b.r), o.put(b.g), o.put(b.b), o.put(b.a), o.put(b.shininess);
            o.put<int32_t>(b.blend), o.put<int32_t>(b.fx);
            for (int i = 0; i < s.brushTextures && i < 8; ++i) o.put<int32_t>(b.textures[i]);
        }
        o.close(brus);
    }
    writeNode(o, s.root);
    o.close(top);
}

bool writeK3dFile(const K3dScene& scene, const std::string& path) {
    std::vector<uint8_t> bytes;
    writeK3d(scene, bytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, so the handle is released. Its result counts too,
    // because buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// --- text form -----------------------------------------------------------

namespace {

struct Line {
    std::vector<std::string> w;
    // Starts at 1 because word 0 is the command.
    size_t i = 1;
    // Once false it stays false, so a command can read all its values and the parser tests the
    // outcome once at the end of the line.
    bool ok = true;
    bool more() const { return i < w.size(); }
    // Consumes the word only on a match, which lets a chain of tests try one option after another.
    bool is(const char* s) {
        if (i < w.size() && w[i] == s) return ++i, true;
        return false;
    }
    float f() {
        if (i >= w.size()) return ok = false, 0.f;
        char* e;
        float v = std::strtof(w[i].c_str(), &e);
        // Characters left after the number, as in "1.5x", make the line malformed.
        if (*e) ok = false;
        return ++i, v;
    }
    int32_t n() {
        if (i >= w.size()) return ok = false, 0;
        char* e;
        // Base 0 accepts prefixes: "0x10" is 16, and "010" is octal 8.
        long v = std::strtol(w[i].c_str(), &e, 0);
        if (*e) ok = false;
        return ++i, int32_t(v);
    }
    std::string s() { return i < w.size() ? w[i++] : (ok = false, std::string()); }
};

uint32_t packColour(float r, float g, float b, float a) {
    // Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
    auto c = [](float x) { return x <= 0 ? 0u : x >= 1 ? 255u : uint32_t(x * 255 + 0.5f); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

}  // namespace

bool parseK3dText(const std::string& text, K3dScene& scene, std::string* error) {
    scene = K3dScene{};
    // Open nodes, innermost last. The pointers stay valid because only the top node gains
    // children: growing its list may move its earlier children, but those are closed and off the
    // stack.
    std::vector<K3dNode*> stack;
    bool haveRoot = false;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    auto bad = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        // A # cuts the line wherever it stands, even inside a name. Names also cannot hold spaces,
        // as words are split at white space.
        if (size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
        Line l;
        std::istringstream ws(raw);
        for (std::string w; ws >> w;) l.w.push_back(w);
        if (l.w.empty()) continue;
        const std::string& cmd = l.w[0];
        K3dNode* n = stack.empty() ? nullptr : stack.back();
        if (cmd == "texture") {
            TextureDesc t;
            t.file = l.s();
            // An unknown option clears ok, which ends the loop; the error is reported after the
            // command chain.
            while (l.ok && l.more()) {
                if (l.is("flags")) t.flags = l.n();
                else if (l.is("blend")) t.blend = l.n();
                else if (l.is("coords1")) t.coordSet1 = true;
                else if (l.is("offset")) t.offset[0] = l.f(), t.offset[1] = l.f(), t.hasOffset = true;
                else if (l.is("scale")) t.scale[0] = l.f(), t.scale[1] = l.f(), t.hasScale = true;
                else if (l.is("rotation")) t.rotation = l.f(), t.hasRotation = true;
                else l.ok = false;
            }
            scene.textures.push_back(t);
        } else if (cmd == "brushtextures") {
            scene.brushTextures = l.n();
            if (scene.brushTextures < 0 || scene.brushTextures > 8) return bad("0 to 8 texture ids per brush");
        } else if (cmd == "brush") {
            BrushDesc b;
            b.r = l.f(), b.g = l.f(), b.b = l.f(), b.a = l.f();
            // The "tex" option reads up to 8 ids from the words that follow, so with fewer than 8
            // it has to be the last option on the line.
            while (l.ok && l.more()) {
                if (l.is("shininess")) b.shininess = l.f();
                else if (l.is("blend")) b.blend = l.n();
                else if (l.is("fx")) b.fx = l.n();
                else if (l.is("tex"))
                    for (int k = 0; k < 8 && l.more(); ++k) b.textures[k] = l.n();
                else l.ok = false;
            }
            scene.brushes.push_back(b);
        } else if (cmd == "node") {
            if (!n && haveRoot) return bad("a second top-level node");
            K3dNode* child;
            if (!n) child = &scene.root, haveRoot = true;
            else n->children.emplace_back(), child = &n->children.back();
            child->name = l.s();
            stack.push_back(child);
        } else if (cmd == "end") {
            if (!n) return bad("end without node");
            stack.pop_back();
        } else if (!n) {
            // From here on n is not null, so the commands below use it freely.
            return bad("'" + cmd + "' outside a node");
        } else if (cmd == "position") {
            for (float& x : n->position) x = l.f();
        } else if (cmd == "scale") {
            for (float& x : n->scale) x = l.f();
        } else if (cmd == "rotation") {
            for (float& x : n->rotation) x = l.f();
        } else if (cmd == "mesh") {
            n->hasMesh = true;
            while (l.ok && l.more()) {
                if (l.is("brush")) n->meshBrush = l.n();
                else if (l.is("normals")) n->normals = true;
                else if (l.is("colours")) n->colours = true;
                else if (l.is("coordsets")) n->coordSets = l.n();
                else l.ok = false;
            }
        } else if (cmd == "v") {
            Vertex v;
            v.x = l.f(), v.y = l.f(), v.z = l.f();
            while (l.ok && l.more()) {
                if (l.is("n")) v.nx = l.f(), v.ny = l.f(), v.nz = l.f();
                else if (l.is("c")) {
                    // Read into variables first: as arguments of one call, the reads could run in
                    // any order.
                    float r = l.f(), g = l.f(), b = l.f(), a = l.f();
                    v.argb = packColour(r, g, b, a);
                } else if (l.is("uv")) v.u0 = l.f(), v.v0 = l.f();
                else if (l.is("uv1")) v.u1 = l.f(), v.v1 = l.f();
                else l.ok = false;
            }
            n->vertices.push_back(v);
        } else if (cmd == "tris") {
            K3dNode::Triangles t;
            t.brush = l.n();
            while (l.ok && l.more()) t.indices.push_back(uint32_t(l.n()));
            if (t.indices.size() % 3) return bad("triangle indices not a multiple of 3");
            n->triangles.push_back(std::move(t));
        } else if (cmd == "bone") {
            n->bone = true;
            while (l.ok && l.more()) {
                // The index is read in its own statement so that it is sure to be taken before the
                // weight.
                uint32_t v = uint32_t(l.n());
                n->weights.emplace_back(v, l.f());
            }
        } else if (cmd == "key") {
            int32_t frame = l.n();
            Key k;
            while (l.ok && l.more()) {
                if (l.is("pos")) k.channels |= kKeyPosition, k.position[0] = l.f(), k.position[1] = l.f(), k.position[2] = l.f();
                else if (l.is("scale")) k.channels |= kKeyScale, k.scale[0] = l.f(), k.scale[1] = l.f(), k.scale[2] = l.f();
                else if (l.is("rot")) {
                    k.channels |= kKeyRotation;
                    for (float& x : k.rotation) x = l.f();
                } else l.ok = false;
            }
            // Replaces any earlier key for the frame, where the reader would merge them. "key 10
            // pos" followed by "key 10 rot" keeps only the rotation, so both belong on one line.
            n->keys[frame] = k;
        } else if (cmd == "anim") {
            n->hasAnim = true;
            n->animFrames = l.n();
            if (l.more()) n->animFps = l.f();
        } else {
            return bad("unknown word '" + cmd + "'");
        }
        if (!l.ok) return bad("malformed '" + cmd + "' line");
    }
    // At this point lineNo is the last line of the text, so that is the line the message names.
    if (!stack.empty()) return bad("node without end");
    if (!haveRoot) return bad("no node");
    return true;
}

}  // namespace kvload
