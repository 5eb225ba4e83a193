// loaders/mesh_builder.cpp: grouping of triangles by brush into surfaces.
#include "loaders/mesh_builder.h"

#include <unordered_map>

namespace kvload {

size_t MeshBuilder::triangleCount() const {
    size_t n = 0;
    for (auto& [brush, t] : tris_) n += t.size() / 3;
    return n;
}

void MeshBuilder::addBoneWeight(size_t i, uint8_t bone, float weight) {
    Vertex& v = vertices_[i];
    int slot = 0;
    while (slot < 4 && v.bones[slot] != 255 && !(v.weights[slot] < weight)) ++slot;
    if (slot == 4) return;
    for (int k = 3; k > slot; --k) {
        v.bones[k] = v.bones[k - 1];
        v.weights[k] = v.weights[k - 1];
    }
    v.bones[slot] = bone;
    v.weights[slot] = weight;
}

void MeshBuilder::finish(MeshDesc& mesh) {
    for (Vertex& v : vertices_) {
        if (v.bones[0] == 255) continue;
        float sum = 0;
        for (int k = 0; k < 4 && v.bones[k] != 255; ++k) sum += v.weights[k];
        // A zero (or non-finite) sum leaves the weights as they are rather
        // than turning them into NaNs.
        if (!(sum > 0) || !std::isfinite(sum)) continue;
        for (int k = 0; k < 4 && v.bones[k] != 255; ++k) v.weights[k] /= sum;
    }
    std::unordered_map<uint32_t, uint16_t> remap;
    for (auto& [brush, tris] : tris_) {
        size_t s = 0;
        while (s < mesh.surfaces.size() && !(mesh.surfaces[s].brush == brush)) ++s;
        if (s == mesh.surfaces.size()) mesh.surfaces.push_back(Surface{brush, {}, {}});
        remap.clear();
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
            Surface* surf = &mesh.surfaces[s];
            int fresh = 0;
            for (int c = 0; c < 3; ++c) fresh += !remap.count(tris[t + c]);
            if (surf->vertices.size() + fresh > 65536) {
                // Full: continue in a new surface with the same brush.
                mesh.surfaces.push_back(Surface{brush, {}, {}});
                s = mesh.surfaces.size() - 1;
                surf = &mesh.surfaces[s];
                remap.clear();
            }
            for (int c = 0; c < 3; ++c) {
                auto [it, added] = remap.try_emplace(tris[t + c], uint16_t(surf->vertices.size()));
                if (added) surf->vertices.push_back(vertices_[tris[t + c]]);
                surf->triangles.push_back(it->second);
            }
        }
    }
    vertices_.clear();
    tris_.clear();
}

}  // namespace kvload
