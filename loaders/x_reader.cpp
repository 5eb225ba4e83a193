// loaders/x_reader.cpp: reads .x model files into a ModelData. A generic
// parser turns the token stream into a tree of data objects (every
// template's data flattened into numbers and strings); the reader then
// interprets the templates it knows - frames, transforms, meshes with
// materials, coordinates, colours and normals, animation sets - and skips
// everything else. Templates declared in the file are parsed and ignored.
#include <unordered_map>

#include "loaders/mesh_builder.h"
#include "loaders/reader_util.h"
#include "loaders/x_tokens.h"

namespace kvload {
namespace {

// Works in two passes: XParser builds the complete XObject tree, then XReader walks it and fills
// the ModelData, taking values off each object through a Nums cursor. Because the tree is finished
// first, `named` can point into it and a material reference may precede its target. Frames are
// entered in `frames` as the walk reaches them, so an animation set has to follow the frames it
// drives. Recursion in both passes is limited by this depth, counted from 0 at the top level.
constexpr int kMaxDepth = 128;

// Numbers, strings and children each keep their file order, but how they were interleaved is lost.
// The reader therefore relies on counts among the numbers to find its way.
struct XObject {
    std::string type, name;  // type empty: a reference to `name`
    std::vector<double> nums;
    std::vector<std::string> strings;
    std::vector<XObject> children;
};

class XParser {
public:
    explicit XParser(XLexer& lex) : lex_(lex) {}
    bool parse(std::vector<XObject>& top, std::string& error) {
        for (;;) {
            XToken t = take();
            if (t.type == XTok::End) break;
            if (t.type == XTok::Template) {
                if (!skipTemplate()) return error = "malformed template", false;
            } else if (t.type == XTok::Name) {
                top.emplace_back();
                // object() adds only to the children of the object it is given, never to `top`, so
                // the reference to top.back() holds during the call.
                if (!object(t.text, top.back(), 0)) return error = "malformed data object", false;
            } else if (t.type != XTok::Punct) {
                return error = "unexpected token at the top level", false;
            }
        }
        if (lex_.bad()) return error = "malformed token", false;
        return true;
    }

private:
    XToken take() {
        if (!ahead_.empty()) {
            XToken t = std::move(ahead_.back());
            ahead_.pop_back();
            return t;
        }
        return lex_.next();
    }
    void putBack(XToken t) { ahead_.push_back(std::move(t)); }

    // Counts braces until the first one opened is closed again; what stands between them is
    // dropped. A closing brace before an opening one takes the depth to -1 and fails, as does the
    // end of the input.
    bool skipTemplate() {
        int depth = 0;
        for (;;) {
            XToken t = take();
            if (t.type == XTok::End) return false;
            if (t.type == XTok::OBrace) ++depth;
            if (t.type == XTok::CBrace && --depth <= 0) return depth == 0;
        }
    }
    // After the type name: [name] [guid] { data, children, references }.
    bool object(const std::string& type, XObject& o, int depth) {
        // Bounds the recursion, so deeply nested input fails cleanly instead of exhausting the
        // stack.
        if (depth > kMaxDepth) return false;
        o.type = type;
        XToken t = take();
        if (t.type == XTok::Name) o.name = std::move(t.text), t = take();
        if (t.type == XTok::Guid) t = take();
        if (t.type != XTok::OBrace) return false;
        for (;;) {
            t = take();
            switch (t.type) {
            case XTok::End: return false;
            case XTok::CBrace: return true;
            case XTok::Number:
                o.nums.push_back(t.num);
                // The lexer appends the following numbers directly, bypassing `ahead_`. With a
                // token still held back, they would overtake it.
                if (ahead_.empty()) lex_.moreNumbers(o.nums);
                break;
            case XTok::String: o.strings.push_back(std::move(t.text)); break;
            case XTok::OBrace: {  // a reference: { name [guid] } or { guid }
                // The type stays empty, which marks a reference: { Bone } gives the name "Bone".
                // With only a guid the name is empty too and resolves to nothing, since `frames`
                // and `named` hold no empty names.
                XObject ref;
                for (t = take(); t.type != XTok::CBrace; t = take()) {
                    if (t.type == XTok::End) return false;
                    if (t.type == XTok::Name && ref.name.empty()) ref.name = std::move(t.text);
                }
                o.children.push_back(std::move(ref));
                break;
            }
            case XTok::Name: {
                // A child object starts with a type name; a lone name among
                // the data (some exporters write them) is skipped.
                XToken n = take();
                if (n.type == XTok::Name || n.type == XTok::Guid || n.type == XTok::OBrace) {
                    putBack(std::move(n));
                    o.children.emplace_back();
                    if (!object(t.text, o.children.back(), depth + 1)) return false;
                } else {
                    putBack(std::move(n));
                }
                break;
            }
            // Separators and other tokens without data are passed over.
            default: break;
            }
        }
    }

    XLexer& lex_;
    // A token that was read too far. Each putBack() follows a take(), so at most one waits here.
    std::vector<XToken> ahead_;
};

// Reads numbers off a data object in order; running past the end marks the
// object malformed.
struct Nums {
    const std::vector<double>& v;
    // Callers also move this forward themselves to skip a run of numbers, after count() has shown
    // that the run fits.
    size_t i = 0;
    bool bad = false;
    double next() {
        if (i >= v.size()) return bad = true, 0.0;
        return v[i++];
    }
    float f() { return float(next()); }
    // An index; negative, too large or NaN values become UINT32_MAX, which every
    // caller treats as out of range.
    uint32_t index() {
        double d = next();
        // The range is tested on the double, because converting a value that does not fit is
        // undefined. NaN fails d >= 0; 2.7 becomes 2.
        return d >= 0 && d < 4294967295.0 ? uint32_t(d) : UINT32_MAX;
    }
    // A count that the remaining numbers can hold at `per` numbers each.
    uint32_t count(size_t per) {
        double d = next();
        // Keeps a false count from causing huge allocations or overruns: with 9 numbers left and
        // `per` 3, 3 is accepted and 4 is not. A failure returns 0, so loops over the count do
        // nothing. !(d >= 0) also catches NaN.
        if (bad || !(d >= 0) || d > 4294967295.0 || (per && d > double((v.size() - i) / per))) return bad = true, 0;
        return uint32_t(d);
    }
};

struct XReader {
    ModelData& m;
    LoaderTransform lt;
    int32_t flags;
    std::string error;
    std::unordered_map<std::string, int32_t> frames;
    std::unordered_map<std::string, const XObject*> named;  // top-level objects, for references
    // Latest key time over all animation sets; run() makes it the animation's length.
    double maxTime = 0;

    XReader(ModelData& md, const LoaderMatrix& mat, int32_t f) : m(md), lt(mat), flags(f) {}

    bool fail(const char* why) {
        if (error.empty()) error = why;
        return false;
    }
    BrushDesc material(const XObject& o) {
        Nums n{o.nums};
        BrushDesc b;
        b.r = n.f(), b.g = n.f(), b.b = n.f();
        float a = n.f();
        // An alpha of 0, which is also what a list that is too short yields, keeps the brush's
        // default.
        if (a != 0) b.a = a;
        for (const XObject& c : o.children)
            if (c.type == "TextureFilename" && !c.strings.empty()) {
                TextureDesc t;
                t.file = c.strings[0];
                b.textures[0] = int32_t(m.textures.size());
                m.textures.push_back(std::move(t));
                b.r = b.g = b.b = 1;
                break;
            }
        return b;
    }
    bool readMesh(const XObject& o, int32_t node);
    bool readFrame(const XObject& o, int32_t parent, int depth);
    bool readAnimationSet(const XObject& o);
    bool run(const std::vector<XObject>& top);
};

bool XReader::readMesh(const XObject& o, int32_t node) {
    Nums n{o.nums};
    uint32_t nv = n.count(3);
    MeshBuilder b;
    b.reserveVertices(nv);
    for (uint32_t i = 0; i < nv; ++i) {
        // Braces guarantee left-to-right evaluation, so x, y and z are read in file order.
        Vector3 p{n.f(), n.f(), n.f()};
        if (!lt.identity) p = lt.apply(p);
        Vertex v;
        v.x = p.x, v.y = p.y, v.z = p.z;
        b.addVertex(v);
    }
    uint32_t nf = n.count(1);
    std::vector<std::pair<size_t, uint32_t>> faces;  // (first index, count) into n.v
    faces.reserve(nf);
    for (uint32_t i = 0; i < nf && !n.bad; ++i) {
        // Each face is its corner count followed by that many indices: 3, 0, 1, 2 records the
        // position of the 0 and a count of 3. The indices are left in place and checked once the
        // triangles are built.
        uint32_t k = n.count(1);
        faces.emplace_back(n.i, k);
        n.i += k;
    }
    if (n.bad) return fail("malformed mesh");
    // Faces that the material list does not cover use material 0.
    std::vector<uint32_t> faceMaterial(nf, 0);
    std::vector<BrushDesc> materials;
    bool normals = false;
    for (const XObject& c : o.children) {
        Nums cn{c.nums};
        if (c.type == "MeshMaterialList") {
            cn.next();  // material count: the Material children decide
            uint32_t count = cn.count(1);
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t idx = cn.index();
                if (i < nf) faceMaterial[i] = idx;
            }
            for (const XObject& mc : c.children) {
                const XObject* mat = &mc;
                // An empty type means a reference, looked up among the named top-level objects. An
                // unresolved one adds no material.
                if (mc.type.empty()) {
                    auto it = named.find(mc.name);
                    mat = it == named.end() ? nullptr : it->second;
                }
                if (mat && mat->type == "Material") materials.push_back(material(*mat));
            }
        } else if (c.type == "MeshTextureCoords") {
            uint32_t count = cn.count(2);
            // Coordinates belong to vertices by position, so a list of another length is ignored
            // as a whole and the mesh is kept.
            if (cn.bad || count != nv) continue;
            for (uint32_t i = 0; i < nv; ++i) {
                Vertex& v = b.vertex(i);
                v.u0 = v.u1 = cn.f();
                v.v0 = v.v1 = cn.f();
            }
        } else if (c.type == "MeshVertexColors") {
            uint32_t count = cn.count(5);
            if (cn.bad || count != nv || count == 0) continue;
            // Clamps to 0..255, with NaN giving 0, and truncates: 0.5 becomes 127. The colour 1,
            // 0.5, 0 is thus stored as 0xFFFF7F00; the file's alpha is read only to step past it.
            auto byte = [](float x) { return x <= 0 || !(x == x) ? 0u : x >= 1 ? 255u : uint32_t(x * 255); };
            for (uint32_t i = 0; i < count; ++i) {
                double idx = cn.next();
                float r = cn.f(), g = cn.f(), bl = cn.f();
                cn.next();
                if (idx >= 0 && idx < nv)
                    b.vertex(size_t(idx)).argb = 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(bl);
            }
        } else if (c.type == "MeshNormals") {
            uint32_t count = cn.count(3);
            // Normals are matched to vertices one to one, so another count leaves the mesh without
            // them.
            if (cn.bad || count != nv) continue;
            for (uint32_t i = 0; i < nv; ++i) {
                Vector3 v{cn.f(), cn.f(), cn.f()};
                v = lt.identity ? divideByLength(v) : lt.applyNormal(v);
                Vertex& vx = b.vertex(i);
                vx.nx = v.x, vx.ny = v.y, vx.nz = v.z;
            }
            normals = true;
        }
    }
    // Gives material index 0 something to refer to when the mesh has no materials.
    if (materials.empty()) materials.emplace_back();
    for (uint32_t f = 0; f < nf; ++f) {
        auto [first, k] = faces[f];
        // An out-of-range material index falls back to the default brush.
        const BrushDesc brush = faceMaterial[f] < materials.size() ? materials[faceMaterial[f]] : BrushDesc{};
        // Tested as doubles before the conversions below, so negative, NaN and oversized indices
        // fail here. Faces with fewer than three corners are checked too, though they add no
        // triangle.
        for (uint32_t j = 0; j < k; ++j)
            if (!(n.v[first + j] >= 0 && n.v[first + j] < nv)) return fail("face vertex index out of range");
        // Splits the polygon into a fan around its first corner: 0, 1, 2, 3 gives 0, 1, 2 and 0,
        // 2, 3. A mirroring matrix swaps the last two corners to keep the winding.
        for (uint32_t j = 2; j < k; ++j) {
            uint32_t a = uint32_t(n.v[first]), p = uint32_t(n.v[first + j - 1]), q = uint32_t(n.v[first + j]);
            if (lt.negative) b.addTriangle(brush, a, q, p);
            else b.addTriangle(brush, a, p, q);
        }
    }
    Node& nd = m.nodes[node];
    // Several meshes of a frame, or at the top level, share one entry in m.meshes. hasNormals
    // stays true only if each of them brought normals.
    if (nd.mesh < 0) {
        nd.mesh = int32_t(m.meshes.size());
        m.meshes.emplace_back();
        m.meshes.back().hasNormals = normals;
    } else {
        m.meshes[nd.mesh].hasNormals &= normals;
    }
    b.finish(m.meshes[nd.mesh]);
    return true;
}

bool XReader::readFrame(const XObject& o, int32_t parent, int depth) {
    if (depth > kMaxDepth) return fail("frames nested too deeply");
    int32_t id = m.addNode(parent, o.name);
    // Entered for animation sets to find; with a repeated name the later frame wins.
    if (!o.name.empty()) frames[o.name] = id;
    for (const XObject& c : o.children) {
        if (c.type == "FrameTransformMatrix") {
            Nums n{c.nums};
            float v[16];
            for (float& x : v) x = n.f();
            if (n.bad) return fail("malformed frame transform");
            // The 16 numbers are four rows of four. The first three of each row are used, the last
            // row giving the position; the fourth column is dropped.
            const Transform t{{{v[0], v[1], v[2]}, {v[4], v[5], v[6]}, {v[8], v[9], v[10]}}, {v[12], v[13], v[14]}};
            m.nodes[id].hasMatrix = true;
            m.nodes[id].matrix = lt.identity ? t : lt.conjugate(t);
        } else if (c.type == "Mesh") {
            if (!(flags & kLoadAnimationOnly) && !readMesh(c, id)) return false;
        } else if (c.type == "Frame") {
            if (!readFrame(c, id, depth + 1)) return false;
        }
    }
    return true;
}

// Within an Animation the frame reference has to come before its keys. Keys without a known target
// are skipped, so a set that names an unknown frame does not fail the file.
bool XReader::readAnimationSet(const XObject& set) {
    for (const XObject& anim : set.children) {
        if (anim.type != "Animation") continue;
        int32_t target = -1;
        for (const XObject& c : anim.children) {
            if (c.type.empty()) {
                auto it = frames.find(c.name);
                target = it == frames.end() ? -1 : it->second;
                continue;
            }
            if (c.type != "AnimationKey" || target < 0) continue;
            Nums n{c.nums};
            double type = n.next();
            // A key takes at least two numbers, its time and its value count, hence the 2.
            uint32_t count = n.count(2);
            for (uint32_t i = 0; i < count && !n.bad; ++i) {
                double time = n.next();
                uint32_t nv = n.count(1);
                if (n.bad) break;
                size_t at = n.i;
                // Advanced before the tests below, so that a skipped key still leaves the cursor
                // at the next one.
                n.i += nv;
                // Keeps the cast to int32_t in range; the negated form also skips NaN.
                if (!(time >= 0 && time <= 2147483647.0)) continue;
                if (time > maxTime) maxTime = time;
                const double* v = &n.v[at];
                // Times are truncated, so 10.2 and 10.7 share frame 10, and for the same channel
                // the later key wins. Looking the key up creates it, which is why an unused one is
                // erased below.
                Key& k = m.nodes[target].keys[int32_t(time)];
                if (type == 0 && nv == 4) {
                    float q[4] = {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
                    if (!lt.identity) {
                        // With w first, acos(w) is half the rotation angle: w = 0.7071 gives 45
                        // degrees for a turn of 90. The axis goes through the matrix and the
                        // quaternion is rebuilt around it. Near w = 1 or -1 there is practically
                        // no rotation and no dependable axis, so the identity is stored.
                        if (std::fabs(q[0]) < 0.999999f) {
                            float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                            if (l > 0)
                                for (float& x : q) x /= l;
                            // Rounding can leave w slightly outside -1..1, where acos would return
                            // NaN.
                            float theta = std::acos(std::fmax(-1.f, std::fmin(1.f, q[0])));
                            // Mirroring reverses the sense of the rotation.
                            if (lt.negative) theta = -theta;
                            Vector3 axis = divideByLength(lt.apply({q[1], q[2], q[3]}));
                            q[0] = std::cos(theta);
                            q[1] = axis.x * std::sin(theta), q[2] = axis.y * std::sin(theta), q[3] = axis.z * std::sin(theta);
                        } else {
                            q[0] = 1, q[1] = q[2] = q[3] = 0;
                        }
                    }
                    std::memcpy(k.rotation, q, sizeof q);
                    k.channels |= kKeyRotation;
                } else if (type == 1 && nv == 3) {
                    Vector3 s{float(v[0]), float(v[1]), float(v[2])};
                    if (!lt.identity) s = lt.apply(s);
                    // A matrix that flips or mirrors an axis would give a negative factor; only
                    // its size is kept, so -3 is stored as 3.
                    k.scale[0] = std::fabs(s.x), k.scale[1] = std::fabs(s.y), k.scale[2] = std::fabs(s.z);
                    k.channels |= kKeyScale;
                } else if (type == 2 && nv == 3) {
                    Vector3 p{float(v[0]), float(v[1]), float(v[2])};
                    if (!lt.identity) p = lt.apply(p);
                    k.position[0] = p.x, k.position[1] = p.y, k.position[2] = p.z;
                    k.channels |= kKeyPosition;
                }
                // Drops the entry made above when the key's type or value count was not one of
                // those handled. A key that already held another channel stays.
                if (k.channels == 0) m.nodes[target].keys.erase(int32_t(time));
            }
        }
    }
    return true;
}

bool XReader::run(const std::vector<XObject>& top) {
    // All names are entered before anything is read, so references may point forward. The pointers
    // lead into `top`, which must not change while the reader runs.
    for (const XObject& o : top)
        if (!o.name.empty()) named[o.name] = &o;
    m.addNode(-1);
    for (const XObject& o : top) {
        if (o.type == "Mesh" && !(flags & kLoadAnimationOnly)) {
            if (!readMesh(o, 0)) return false;
        } else if (o.type == "Frame") {
            if (!readFrame(o, 0, 0)) return false;
        } else if (o.type == "AnimationSet" && !(flags & kLoadNoAnimation)) {
            if (!readAnimationSet(o)) return false;
        }
    }
    // Added even when the file has no animation sets; it then covers all nodes with a length of 0.
    if (!(flags & kLoadNoAnimation)) {
        Animation a;
        m.preorder(0, a.objects);
        a.frames = int32_t(maxTime);
        m.animations.push_back(std::move(a));
    }
    return true;
}

}  // namespace

bool readXMemory(const uint8_t* data, size_t size, const LoaderMatrix& matrix, int32_t flags, ModelData& out,
                 std::string* error) {
    out = ModelData{};
    out.flags = flags;
    std::string err;
    XLexer lex;
    std::vector<XObject> top;
    XReader x(out, matrix, flags);
    // Each step runs only if the one before succeeded, so at most one of `err` and x.error
    // explains the failure.
    if (lex.open(data, size, err) && XParser(lex).parse(top, err) && x.run(top)) return true;
    if (error) *error = !err.empty() ? err : !x.error.empty() ? x.error : "malformed .x file";
    out = ModelData{};
    return false;
}

bool readX(const std::string& path, const LoaderMatrix& matrix, int32_t flags, ModelData& out, std::string* error) {
    FileBytes bytes;
    if (!bytes.open(path)) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    if (!readXMemory(bytes.data(), bytes.size(), matrix, flags, out, error)) return false;
    // Set last, because readXMemory() clears `out` when it starts.
    out.directory = directoryOf(path);
    return true;
}

}  // namespace kvload
