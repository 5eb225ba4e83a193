// loaders/mesh_builder.h: the mesh under construction, shared by every model
// reader. Collects vertices and triangles grouped by brush, then finishes
// them into surfaces: one surface per distinct brush (a new one past 65536
// vertices), with vertices copied on first use and unused ones dropped.
#pragma once

#include <map>
#include <vector>

#include "loaders/model_data.h"

namespace kvload {

class MeshBuilder {
public:
    // The vertex and triangle lists start from storage kept by the previous
    // builder of this thread (up to a limit), so loading one model after
    // another does not fault in fresh memory for every mesh.
    MeshBuilder();
    ~MeshBuilder();
    MeshBuilder(const MeshBuilder&) = delete;
    MeshBuilder& operator=(const MeshBuilder&) = delete;

    int32_t addVertex(const Vertex& v) {
        vertices_.push_back(v);
        return int32_t(vertices_.size() - 1);
    }
    void reserveVertices(size_t n) { vertices_.reserve(vertices_.size() + n); }
    size_t vertexCount() const { return vertices_.size(); }
    Vertex& vertex(size_t i) { return vertices_[i]; }
    std::vector<Vertex>& vertices() { return vertices_; }

    // The caller checks that the indices are below vertexCount().
    void addTriangle(const BrushDesc& brush, uint32_t a, uint32_t b, uint32_t c) {
        auto& t = trianglesOf(brush);
        t.push_back(a), t.push_back(b), t.push_back(c);
    }
    // The index list of a brush's triangles, for appending many at once;
    // the caller keeps every index below vertexCount().
    std::vector<uint32_t>& trianglesOf(const BrushDesc& brush);
    size_t triangleCount() const;

    // Adds an influence to vertex i; four at most, in order of decreasing
    // weight (an equal weight goes after the existing one).
    void addBoneWeight(size_t i, uint8_t bone, float weight);

    // Normalises bone weights, then appends the triangles to `mesh`, reusing
    // its first surface with an equal brush (while it has room).
    void finish(MeshDesc& mesh);

private:
    std::vector<Vertex> vertices_;
    std::map<BrushDesc, std::vector<uint32_t>> tris_;
};

}  // namespace kvload
