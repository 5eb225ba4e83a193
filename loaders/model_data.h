// loaders/model_data.h: the plain description every model reader produces.
// A reader fills a ModelData from a file; a builder then turns it into
// entities, surfaces, brushes, textures, key sets and animation players.
// Nothing here touches the engine: the description is values only.
//
// Turning a description into entities (the builder's whole job):
//  1. Textures: for each TextureDesc, load `file` like LoadTexture with
//     `flags` while `directory` is the texture search directory. Set its
//     blend; coordSet 1 selects coordinate set 1. When hasOffset/hasScale/
//     hasRotation are set, write offset/scale/rotation into the texture
//     record's own fields as they are (no reciprocal, negation or degrees)
//     and mark the texture matrix in use and not valid.
//  2. Brushes: every BrushDesc (model brushes and surface brushes alike) is
//     a new Brush with colour, alpha, shininess, blend, fx and, for each
//     layer i with textures[i] >= 0, texture list[textures[i]], frame 0.
//  3. Nodes, in index order (a parent always comes before its children):
//     kind Mesh -> MeshEntity, kind Pivot -> PivotEntity. Set the name, then
//     the local transform: TRS (position, scale, rotation w,x,y,z) when
//     hasMatrix is false, otherwise the affine matrix (rows = images of the
//     x, y and z axes, then the position). Give the node's keys to the
//     entity as its keys under construction. Parent it to nodes[parent]
//     (parent -1: it is the root; node 0 is always the root).
//  4. Meshes: a node with mesh >= 0 gets the surfaces of meshes[mesh] in
//     order, each with its BrushDesc and its vertices (the first 44 bytes of
//     Vertex are the device vertex; bones/weights are the skinning data) and
//     triangles. When hasNormals is false, run UpdateNormals on the mesh.
//     brush >= 0 on the node sets the model's brush to brushes[brush].
//  5. Animations, in order: an AnimationPlayer over exactly `objects`
//     (node indices) with one sequence of `frames` frames, attached to
//     nodes[attach]. skinned: mark the mesh skinned and store as bind matrix
//     of each object the inverse of its world transform, after all nodes are
//     parented. Bone index b in a vertex means objects[b] (0 = the mesh).
//  6. The root is nodes[0]; it is not parented or registered.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/maths/transform.h"

namespace kvload {

// Load flags as the model commands pass them.
enum : int32_t { kLoadNoAnimation = 1, kLoadAnimationOnly = 2 };

// A vertex as a mesh surface stores it: 44 bytes of device vertex, then four
// bone indices (255 = none) and four weights, 64 bytes in all.
struct Vertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    uint32_t argb = 0xFFFFFFFFu;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    uint8_t bones[4] = {255, 255, 255, 255};
    float weights[4] = {0, 0, 0, 0};
};
static_assert(sizeof(Vertex) == 64);

struct TextureDesc {
    std::string file;
    int32_t flags = 0;  // texture creation flags (low 16 bits)
    int32_t blend = 2;
    bool coordSet1 = false;
    bool hasOffset = false, hasScale = false, hasRotation = false;
    float offset[2] = {0, 0};
    float scale[2] = {1, 1};
    float rotation = 0;  // radians
};

// All fields are 4 bytes wide and there is no padding, so two brushes compare
// by their bytes, which is how surfaces are grouped and ordered.
struct BrushDesc {
    float r = 1, g = 1, b = 1, a = 1;
    float shininess = 0;
    int32_t blend = 1;
    int32_t fx = 0;
    int32_t textures[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool operator<(const BrushDesc& o) const { return std::memcmp(this, &o, sizeof *this) < 0; }
    bool operator==(const BrushDesc& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

struct Surface {
    BrushDesc brush;
    std::vector<Vertex> vertices;        // at most 65536
    std::vector<uint16_t> triangles;     // three indices per triangle
};

struct MeshDesc {
    std::vector<Surface> surfaces;
    bool hasNormals = false;  // false: the builder computes normals
};

// One key of a node; `channels` says which of the values are present.
enum : int32_t { kKeyPosition = 1, kKeyScale = 2, kKeyRotation = 4 };
struct Key {
    int32_t channels = 0;
    float position[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    float rotation[4] = {1, 0, 0, 0};  // w, x, y, z
};
using KeySet = std::map<int32_t, Key>;  // frame -> key

enum class NodeKind : uint8_t { Mesh, Pivot };

struct Node {
    std::string name;
    NodeKind kind = NodeKind::Mesh;
    int32_t parent = -1;
    bool hasMatrix = false;
    float position[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    float rotation[4] = {1, 0, 0, 0};  // w, x, y, z
    Transform matrix;                  // used when hasMatrix
    int32_t mesh = -1;                 // index into meshes
    int32_t brush = -1;                // model brush, index into brushes
    KeySet keys;
    std::vector<int32_t> children;
};

struct Animation {
    int32_t attach = 0;
    std::vector<int32_t> objects;
    int32_t frames = 0;
    bool skinned = false;
};

struct ModelData {
    std::string directory;  // the model's folder: the texture search directory
    int32_t flags = 0;      // the load flags the reader was given
    std::vector<TextureDesc> textures;
    std::vector<BrushDesc> brushes;
    std::vector<Node> nodes;
    std::vector<MeshDesc> meshes;
    std::vector<Animation> animations;

    int32_t addNode(int32_t parent, std::string name = {}) {
        int32_t id = int32_t(nodes.size());
        nodes.emplace_back();
        nodes.back().name = std::move(name);
        nodes.back().parent = parent;
        if (parent >= 0) nodes[parent].children.push_back(id);
        return id;
    }
    // node and its descendants, pre-order (without recursion: hierarchies
    // from files may be deep)
    void preorder(int32_t node, std::vector<int32_t>& out) const {
        std::vector<int32_t> todo{node};
        while (!todo.empty()) {
            int32_t n = todo.back();
            todo.pop_back();
            out.push_back(n);
            for (auto c = nodes[n].children.rbegin(); c != nodes[n].children.rend(); ++c) todo.push_back(*c);
        }
    }
};

// Reads a model into `out`; false (and `error` set) when the file cannot be
// used. `matrix` is the loader matrix of the extension (rows x, y, z).
using LoaderMatrix = std::array<float, 9>;
constexpr LoaderMatrix kIdentityMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr LoaderMatrix k3dsLoaderMatrix = {1, 0, 0, 0, 0, 1, 0, 1, 0};

bool readK3d(const std::string& path, int32_t flags, ModelData& out, std::string* error = nullptr);
bool readK3dMemory(const uint8_t* data, size_t size, int32_t flags, ModelData& out, std::string* error = nullptr);
bool readX(const std::string& path, const LoaderMatrix& m, int32_t flags, ModelData& out, std::string* error = nullptr);
bool readXMemory(const uint8_t* data, size_t size, const LoaderMatrix& m, int32_t flags, ModelData& out,
                 std::string* error = nullptr);
bool read3ds(const std::string& path, const LoaderMatrix& m, int32_t flags, ModelData& out, std::string* error = nullptr);
bool read3dsMemory(const uint8_t* data, size_t size, const LoaderMatrix& m, int32_t flags, ModelData& out,
                   std::string* error = nullptr);

// Picks the reader by the extension after the last full stop ("x", "3ds",
// "k3d", any case); false for a name without one or another extension.
bool readModel(const std::string& path, const LoaderMatrix& m, int32_t flags, ModelData& out,
               std::string* error = nullptr);

}  // namespace kvload
