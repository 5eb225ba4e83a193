// Surface grouping, vertex copying and bone weights of the shared mesh builder.
#include <gtest/gtest.h>

#include "loaders/mesh_builder.h"

using namespace kvload;

namespace {
Vertex at(float x) {
    Vertex v;
    v.x = x;
    return v;
}
BrushDesc coloured(float r) {
    BrushDesc b;
    b.r = r;
    return b;
}
}  // namespace

TEST(MeshBuilder, GroupsTrianglesByBrushAndCopiesVerticesPerSurface) {
    MeshBuilder b;
    for (int i = 0; i < 6; ++i) b.addVertex(at(float(i)));
    b.addTriangle(coloured(1), 0, 1, 2);
    b.addTriangle(coloured(0.5f), 2, 3, 4);  // vertex 2 is shared across brushes
    b.addTriangle(coloured(1), 2, 1, 3);     // same brush as the first: same surface
    MeshDesc mesh;
    b.finish(mesh);
    ASSERT_EQ(mesh.surfaces.size(), 2u);
    // Surfaces come in brush byte order; 0.5 < 1 as float bytes.
    const Surface& half = mesh.surfaces[0];
    const Surface& full = mesh.surfaces[1];
    EXPECT_EQ(half.brush.r, 0.5f);
    EXPECT_EQ(half.vertices.size(), 3u);
    ASSERT_EQ(full.vertices.size(), 4u);  // vertex 5 is unused and dropped
    EXPECT_EQ(full.triangles, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(full.vertices[3].x, 3.f);
    EXPECT_EQ(half.vertices[0].x, 2.f);

    // A second mesh added to the same description reuses the equal surface.
    MeshBuilder again;
    again.addVertex(at(9)), again.addVertex(at(8)), again.addVertex(at(7));
    again.addTriangle(coloured(1), 0, 1, 2);
    again.finish(mesh);
    EXPECT_EQ(mesh.surfaces.size(), 2u);
    EXPECT_EQ(mesh.surfaces[1].vertices.size(), 7u);
    EXPECT_EQ(mesh.surfaces[1].triangles.back(), 6);
}

TEST(MeshBuilder, KeepsFourLargestBoneWeightsNormalised) {
    MeshBuilder b;
    b.addVertex(at(0));
    b.addVertex(at(1));
    const float w[5] = {0.1f, 0.4f, 0.2f, 0.4f, 0.3f};
    for (int i = 0; i < 5; ++i) b.addBoneWeight(0, uint8_t(i + 1), w[i]);
    b.addBoneWeight(1, 3, 2);
    b.addTriangle(BrushDesc{}, 0, 1, 0);
    MeshDesc mesh;
    b.finish(mesh);
    const Vertex& v = mesh.surfaces[0].vertices[0];
    // 0.1 falls off; the second 0.4 goes after the first.
    EXPECT_EQ((std::vector<int>{v.bones[0], v.bones[1], v.bones[2], v.bones[3]}), (std::vector<int>{2, 4, 5, 3}));
    EXPECT_FLOAT_EQ(v.weights[0], 0.4f / 1.3f);
    EXPECT_FLOAT_EQ(v.weights[0] + v.weights[1] + v.weights[2] + v.weights[3], 1.f);
    const Vertex& single = mesh.surfaces[0].vertices[1];
    EXPECT_EQ(single.bones[0], 3);
    EXPECT_EQ(single.bones[1], 255);
    EXPECT_FLOAT_EQ(single.weights[0], 1.f);
}

TEST(MeshBuilder, StartsANewSurfacePast65536Vertices) {
    MeshBuilder b;
    const uint32_t tris = 30000;  // 90000 distinct vertices
    for (uint32_t i = 0; i < tris * 3; ++i) b.addVertex(at(float(i)));
    for (uint32_t i = 0; i < tris; ++i) b.addTriangle(BrushDesc{}, i * 3, i * 3 + 1, i * 3 + 2);
    MeshDesc mesh;
    b.finish(mesh);
    ASSERT_EQ(mesh.surfaces.size(), 2u);
    size_t total = 0;
    for (const Surface& s : mesh.surfaces) {
        EXPECT_LE(s.vertices.size(), 65536u);
        total += s.triangles.size() / 3;
        for (size_t t = 0; t < s.triangles.size(); ++t)
            ASSERT_EQ(s.vertices[s.triangles[t]].x, s.vertices[s.triangles[t - t % 3]].x + float(t % 3));
    }
    EXPECT_EQ(total, tris);
}
