// loaders/model_builder.cpp: ModelData -> entities, and the registration of
// the model readers with the engine.
#include "loaders/model_builder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "engine3d/animation/animation_player.h"
#include "engine3d/brush/brush.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/scene/scene_object.h"
#include "engine3d/texture/textures.h"
#include "loaders/position_sort.h"

namespace kvload {
namespace {

static_assert(sizeof(Vertex) == sizeof(MeshVertex));
static_assert(sizeof(MeshTriangle) == 3 * sizeof(uint16_t));

bool inRange(int32_t i, size_t n) { return i >= 0 && size_t(i) < n; }

// Whether every index of the description points inside its list, parents
// come before their children and the root is a mesh.
bool consistent(const ModelData& m) {
    if (m.nodes.empty() || m.nodes[0].kind != NodeKind::Mesh || m.nodes[0].parent != -1) return false;
    for (const BrushDesc& b : m.brushes)
        for (int32_t t : b.textures)
            if (t >= 0 && !inRange(t, m.textures.size())) return false;
    for (const MeshDesc& mesh : m.meshes)
        for (const Surface& s : mesh.surfaces) {
            if (s.vertices.size() > size_t(::Surface::kMaxVertices) || s.triangles.size() % 3) return false;
            for (int32_t t : s.brush.textures)
                if (t >= 0 && !inRange(t, m.textures.size())) return false;
        }
    for (size_t i = 1; i < m.nodes.size(); ++i)
        if (!inRange(m.nodes[i].parent, i)) return false;
    for (const Node& n : m.nodes)
        if ((n.mesh >= 0 && !inRange(n.mesh, m.meshes.size())) || (n.brush >= 0 && !inRange(n.brush, m.brushes.size())))
            return false;
    for (const Animation& a : m.animations) {
        if (!inRange(a.attach, m.nodes.size()) || a.objects.empty() || a.objects[0] != a.attach) return false;
        for (int32_t o : a.objects)
            if (!inRange(o, m.nodes.size())) return false;
    }
    return true;
}

// Texture references taken by the build, released when it ends: the
// brushes that use a texture hold references of their own.
struct Textures {
    std::vector<Texture*> list;
    ~Textures() {
        for (Texture* t : list)
            if (t) t->release();
    }
};

void loadTextures(const ModelData& m, const std::string& textureDirectory, Textures& out) {
    out.list.assign(m.textures.size(), nullptr);
    const std::string& directory = m.directory.empty() ? textureDirectory : m.directory;
    for (size_t i = 0; i < m.textures.size(); ++i) {
        const TextureDesc& d = m.textures[i];
        Texture* t = textureLoad(d.file, d.flags & 0xFFFF, directory);
        out.list[i] = t;
        if (!t) continue;
        t->setBlend(d.blend);
        if (d.coordSet1) t->setCoords(1);
        if (d.hasOffset) t->setOffset(d.offset[0], d.offset[1]);
        if (d.hasScale) t->setScale(d.scale[0], d.scale[1]);
        if (d.hasRotation) t->setRotation(d.rotation);
    }
}

// One Brush per distinct description; equal descriptions share a record,
// which copy-on-write keeps apart from the moment either is changed.
class Brushes {
public:
    explicit Brushes(const Textures& t) : textures_(t) {}
    const Brush& of(const BrushDesc& d) {
        auto it = made_.find(d);
        if (it != made_.end()) return it->second;
        Brush b;
        b.setColor(d.r, d.g, d.b);
        b.setAlpha(d.a);
        b.setShininess(d.shininess);
        b.setBlend(d.blend);
        b.setFX(d.fx);
        for (int i = 0; i < 8; ++i)
            if (d.textures[i] >= 0)
                if (Texture* t = textures_.list[size_t(d.textures[i])]) b.setTexture(i, t, 0);
        return made_.emplace(d, b).first->second;
    }

private:
    const Textures& textures_;
    std::map<BrushDesc, Brush> made_;
};

// Smooth normals as UpdateNormals makes them (each triangle's unit normal
// added at every corner to the vertices sharing that corner's position,
// positions within 0.000001 per component counting as one, surfaces kept
// apart), but grouping positions by sorting instead of a tree of positions.
void smoothNormals(::Surface& s, std::vector<SortedPosition>& order, std::vector<SortedPosition>& scratch,
                   std::vector<uint32_t>& group, std::vector<Vector3>& sums) {
    constexpr float kEps = 0.000001f;
    const size_t nv = s.vertices.size();
    auto pos = [&](size_t i) {
        const gxVertex& v = s.vertices[i].v;
        return Vector3{v.x, v.y, v.z};
    };
    order.resize(nv);
    for (size_t i = 0; i < nv; ++i) order[i] = {pos(i), uint32_t(i)};
    sortPositions(order, scratch);
    group.resize(nv);
    uint32_t groups = 0;
    Vector3 first;
    for (size_t k = 0; k < nv; ++k) {
        const Vector3 p = order[k].position;
        if (k == 0 || std::abs(p.x - first.x) > kEps || std::abs(p.y - first.y) > kEps ||
            std::abs(p.z - first.z) > kEps) {
            first = p;
            ++groups;
        }
        group[order[k].index] = groups - 1;
    }
    sums.assign(groups, Vector3{});
    for (const MeshTriangle& t : s.triangles) {
        if (t.v[0] >= nv || t.v[1] >= nv || t.v[2] >= nv) continue;
        const Vector3 a = pos(t.v[0]), b = pos(t.v[1]), c = pos(t.v[2]);
        Vector3 n = cross(b - a, c - a);
        const float len = length(n);
        if (!(len > kEps)) continue;
        n = n / len;
        for (int k = 0; k < 3; ++k) sums[group[t.v[k]]] += n;
    }
    for (size_t i = 0; i < nv; ++i) {
        const Vector3 n = normalize(sums[group[i]]);
        gxVertex& v = s.vertices[i].v;
        v.nx = n.x, v.ny = n.y, v.nz = n.z;
    }
}

void fillMesh(const MeshDesc& desc, MeshEntity& mesh, Brushes& brushes) {
    MeshGeometry& g = mesh.geometry();
    for (const Surface& s : desc.surfaces) {
        ::Surface* out = g.addSurface(brushes.of(s.brush));
        // A model vertex is laid out like a mesh vertex: the device vertex,
        // then the bone indices and weights the skinning reads.
        out->vertices.resize(s.vertices.size());
        if (!s.vertices.empty())
            std::memcpy(static_cast<void*>(out->vertices.data()), s.vertices.data(),
                        s.vertices.size() * sizeof(Vertex));
        out->triangles.resize(s.triangles.size() / 3);
        if (!s.triangles.empty())
            std::memcpy(out->triangles.data(), s.triangles.data(), out->triangles.size() * sizeof(MeshTriangle));
    }
    g.bump();
    if (!desc.hasNormals) {
        std::vector<SortedPosition> order, scratch;
        std::vector<uint32_t> group;
        std::vector<Vector3> sums;
        for (const auto& surface : g.surfaces) smoothNormals(*surface, order, scratch, group, sums);
        g.normalsVersion = g.geometryVersion;
    }
}

void setKeys(const KeySet& keys, SceneObject& o) {
    ::KeySet& k = o.animKeys.edit();
    for (const auto& [frame, key] : keys) {
        if (key.channels & kKeyPosition) k.positions.set(frame, {key.position[0], key.position[1], key.position[2]});
        if (key.channels & kKeyScale) k.scales.set(frame, {key.scale[0], key.scale[1], key.scale[2]});
        if (key.channels & kKeyRotation)
            k.rotations.set(frame, Quat{key.rotation[0], key.rotation[1], key.rotation[2], key.rotation[3]});
    }
}

void setLocal(const Node& n, Entity& e) {
    if (n.hasMatrix) {
        e.setLocalTransform(n.matrix);
        return;
    }
    e.setLocalPosition({n.position[0], n.position[1], n.position[2]});
    e.setLocalScale({n.scale[0], n.scale[1], n.scale[2]});
    e.setLocalRotation({n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]});
}

void addPlayers(const ModelData& m, const std::vector<SceneObject*>& objects) {
    std::vector<SceneObject*> list;
    for (const Animation& a : m.animations) {
        list.clear();
        for (int32_t o : a.objects) list.push_back(objects[size_t(o)]);
        SceneObject& owner = *objects[size_t(a.attach)];
        auto player = std::make_unique<AnimationPlayer>(std::span<SceneObject* const>(list));
        // The key sets are shared, not taken: an object animated by a
        // skinned mesh's player and by an ancestor's player gets its keys
        // in both.
        std::vector<KeySetRef> keys;
        keys.reserve(list.size());
        for (SceneObject* o : list) keys.push_back(o->animKeys);
        player->addSequence(a.frames, std::move(keys));
        MeshEntity* mesh = owner.asModel() ? owner.asModel()->asMesh() : nullptr;
        if (a.skinned && mesh) {
            // Bone i's bind matrix takes a vertex from the mesh's space as
            // loaded into the bone's space as loaded, so that the skinned
            // result is the vertex in world space however the model is
            // placed afterwards; for the mesh itself that is the identity.
            const Transform meshWorld = mesh->worldTransform();
            std::vector<Transform> binds;
            binds.reserve(list.size());
            for (SceneObject* o : list) binds.push_back(combine(inverse(o->worldTransform()), meshWorld));
            mesh->geometry().boneBinds = binds;
            player->setBindMatrices(std::move(binds));
            mesh->setSkinned(true);
        }
        delete owner.animation;
        owner.animation = player.release();
    }
    // Keys that became part of a sequence are no longer under construction.
    for (const Animation& a : m.animations)
        for (int32_t o : a.objects) objects[size_t(o)]->animKeys.reset();
}

std::string lowerExtension(const std::string& path) {
    const std::string name = kvFilePart(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int32_t loadAnimSeq(SceneObject& entity, std::string_view file) {
    if (!entity.animation) return -1;
    const std::string path = kvResolvePath(file);
    const std::string ext = lowerExtension(path);
    if (ext.empty()) return -1;
    MeshEntity* loaded = loadModelFile(path, readerMatrix(loaderMatrix(ext)), kLoadAnimationOnly, {});
    if (!loaded) return -1;
    int32_t last = -1;
    if (loaded->animation) last = entity.animation->appendSequencesByName(*loaded->animation);
    delete loaded;
    return last;
}

}  // namespace

MeshEntity* buildModel(const ModelData& m, const std::string& textureDirectory) {
    if (!consistent(m)) return nullptr;
    const bool keys = !(m.flags & kLoadNoAnimation);
    const bool geometry = !(m.flags & kLoadAnimationOnly);
    Textures textures;
    if (geometry) loadTextures(m, textureDirectory, textures);
    Brushes brushes(textures);

    std::vector<SceneObject*> objects(m.nodes.size(), nullptr);
    MeshEntity* root = nullptr;
    try {
        for (size_t i = 0; i < m.nodes.size(); ++i) {
            const Node& n = m.nodes[i];
            MeshEntity* mesh = n.kind == NodeKind::Mesh ? new MeshEntity : nullptr;
            SceneObject* o = mesh ? static_cast<SceneObject*>(mesh) : new PivotEntity;
            objects[i] = o;
            if (i == 0) root = mesh;
            else o->setParent(objects[size_t(n.parent)]);
            o->setName(n.name);
            setLocal(n, *o);
            if (keys && !n.keys.empty()) setKeys(n.keys, *o);
            if (!mesh || !geometry) continue;
            if (n.mesh >= 0) fillMesh(m.meshes[size_t(n.mesh)], *mesh, brushes);
            if (n.brush >= 0) mesh->setBrush(brushes.of(m.brushes[size_t(n.brush)]));
        }
        if (keys) addPlayers(m, objects);
    } catch (...) {
        // Everything made so far hangs below the root.
        delete root;
        throw;
    }
    return root;
}

MeshEntity* loadModelFile(const std::string& path, const LoaderMatrix& matrix, int32_t flags,
                          const std::string& textureDirectory, std::string* error) {
    ModelData m;
    if (!readModel(path, matrix, flags, m, error)) return nullptr;
    MeshEntity* root = buildModel(m, textureDirectory);
    if (!root && error) *error = "inconsistent model description";
    return root;
}

LoaderMatrix readerMatrix(const Matrix3& e) {
    // Engine rows are the images of the axes; the readers' columns are.
    return {e.i.x, e.j.x, e.k.x, e.i.y, e.j.y, e.k.y, e.i.z, e.j.z, e.k.z};
}

bool modelLoadersCreate() {
    for (const char* ext : {"k3d", "x", "3ds"})
        registerModelLoader(ext, [](const std::string& path, const Matrix3& matrix, bool staticOnly,
                                    const std::string& textureDirectory) -> Entity* {
            MeshEntity* root =
                loadModelFile(path, readerMatrix(matrix), staticOnly ? kLoadNoAnimation : 0, textureDirectory);
            // An animated model starts playing its first sequence in a loop.
            if (root && !staticOnly && root->animation) root->animation->animate(AnimationPlayer::kLoop, 1, 0, 0);
            return root;
        });
    setAnimSeqLoader(loadAnimSeq);
    return true;
}

}  // namespace kvload
