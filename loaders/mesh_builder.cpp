// loaders/mesh_builder.cpp: grouping of triangles by brush into surfaces.
#include "loaders/mesh_builder.h"

#include <algorithm>

namespace kvload {

namespace {

// Storage handed from one builder to the next on this thread. Lists larger
// than this many bytes are given back instead of kept.
constexpr size_t kKeepBytes = size_t(16) << 20;
thread_local std::vector<Vertex> spareVertices;
thread_local std::vector<uint32_t> spareTriangles;
thread_local std::vector<int32_t> spareRemap;

template <class T>
void keep(std::vector<T>& spare, std::vector<T>& v) {
    if (v.capacity() > spare.capacity() && v.capacity() * sizeof(T) <= kKeepBytes) {
        v.clear();
        spare.swap(v);
    }
}

}  // namespace

MeshBuilder::MeshBuilder() {
    vertices_.swap(spareVertices);
    vertices_.clear();
}

MeshBuilder::~MeshBuilder() {
    keep(spareVertices, vertices_);
    for (auto& [brush, t] : tris_) keep(spareTriangles, t);
}

std::vector<uint32_t>& MeshBuilder::trianglesOf(const BrushDesc& brush) {
    auto [it, fresh] = tris_.try_emplace(brush);
    if (fresh) it->second.swap(spareTriangles);  // empty, maybe with room
    return it->second;
}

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
    // Builder vertex -> surface vertex, -1 when not yet copied; `used` lists
    // the entries to clear for the next surface.
    std::vector<int32_t> remap;
    remap.swap(spareRemap);
    remap.assign(vertices_.size(), -1);
    std::vector<uint32_t> used;
    auto reset = [&] {
        for (uint32_t u : used) remap[u] = -1;
        used.clear();
    };
    for (auto& [brush, tris] : tris_) {
        size_t s = 0;
        while (s < mesh.surfaces.size() && !(mesh.surfaces[s].brush == brush)) ++s;
        if (s == mesh.surfaces.size()) mesh.surfaces.push_back(Surface{brush, {}, {}});
        reset();
        Surface* surf = &mesh.surfaces[s];
        surf->triangles.reserve(surf->triangles.size() + tris.size());
        surf->vertices.reserve(std::min<size_t>(65536, surf->vertices.size() + std::min(vertices_.size(), tris.size())));
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
            int fresh = 0;
            for (int c = 0; c < 3; ++c) fresh += remap[tris[t + c]] < 0;
            if (surf->vertices.size() + fresh > 65536) {
                // Full: continue in a new surface with the same brush.
                mesh.surfaces.push_back(Surface{brush, {}, {}});
                s = mesh.surfaces.size() - 1;
                surf = &mesh.surfaces[s];
                reset();
            }
            for (int c = 0; c < 3; ++c) {
                uint32_t v = tris[t + c];
                if (remap[v] < 0) {
                    remap[v] = int32_t(surf->vertices.size());
                    used.push_back(v);
                    surf->vertices.push_back(vertices_[v]);
                }
                surf->triangles.push_back(uint16_t(remap[v]));
            }
        }
    }
    vertices_.clear();
    for (auto& [brush, t] : tris_) keep(spareTriangles, t);
    tris_.clear();
    keep(spareRemap, remap);
}

}  // namespace kvload
