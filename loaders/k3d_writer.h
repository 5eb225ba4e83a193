// loaders/k3d_writer.h: writes K3D model files from a file-shaped scene, and
// reads that scene from a small text form (see tools/k3dwrite.cpp for it).
// Used by the tests, the benchmarks and the game's asset tools.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "loaders/model_data.h"

namespace kvload {

struct K3dNode {
    std::string name;
    float position[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    float rotation[4] = {1, 0, 0, 0};  // w, x, y, z
    bool hasMesh = false;
    int32_t meshBrush = -1;
    bool normals = false, colours = false;  // which vertex fields are written
    int32_t coordSets = 2;                  // texture coordinate sets written
    std::vector<Vertex> vertices;           // bones/weights are not written
    struct Triangles {
        int32_t brush = -1;
        std::vector<uint32_t> indices;
    };
    std::vector<Triangles> triangles;
    bool bone = false;  // writes a BONE chunk (possibly empty)
    std::vector<std::pair<uint32_t, float>> weights;
    KeySet keys;  // one KEYS chunk per distinct channel set
    bool hasAnim = false;
    int32_t animFrames = 0;
    float animFps = 60;
    std::vector<K3dNode> children;
};

struct K3dScene {
    std::vector<TextureDesc> textures;
    std::vector<BrushDesc> brushes;
    int32_t brushTextures = 1;  // texture ids per brush entry, 0..8
    K3dNode root;
};

void writeK3d(const K3dScene& scene, std::vector<uint8_t>& out);
bool writeK3dFile(const K3dScene& scene, const std::string& path);
// Parses the text form; false with `error` ("line N: ...") on a mistake.
bool parseK3dText(const std::string& text, K3dScene& scene, std::string* error);

}  // namespace kvload
