// tools/game_assets/xwriter.cpp: writes a model scene as a text .x file:
// one Frame per node (its position, rotation and scale as the frame
// matrix), each node's triangles as a Mesh with normals, texture
// coordinates and one Material per brush. Animation keys are not written;
// the models the game loads from .x files are still.
#include <cmath>
#include <cstdio>
#include <string>

#include "loaders/k3d_writer.h"
#include "tools/game_assets/gamedata.h"

namespace gamedata {

namespace {

// Fixed six-decimal numbers: the same text on every run and machine.
std::string num(float v) {
    if (v == 0 || !std::isfinite(v)) v = 0;  // no "-0.000000"
    char b[32];
    std::snprintf(b, sizeof b, "%.6f", double(v));
    std::string s = b;
    return s == "-0.000000" ? "0.000000" : s;
}

std::string indent(int depth) { return std::string(size_t(depth) * 2, ' '); }

// The row-major 4x4 matrix of scale, then rotation (w, x, y, z), then
// translation, rows being the images of the axes.
void frameMatrix(const kvload::K3dNode& n, std::string& out, int depth) {
    const float w = n.rotation[0], x = n.rotation[1], y = n.rotation[2], z = n.rotation[3];
    const float r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
        {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
        {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)},
    };
    std::string m;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) m += num(r[row][col] * n.scale[row]) + ",";
        m += num(0) + ",";
    }
    m += num(n.position[0]) + "," + num(n.position[1]) + "," + num(n.position[2]) + "," + num(1) + ";;\n";
    out += indent(depth) + "FrameTransformMatrix {\n" + indent(depth + 1) + m + indent(depth) + "}\n";
}

void material(const kvload::K3dScene& s, const kvload::BrushDesc& b, std::string& out, int depth) {
    out += indent(depth) + "Material {\n";
    out += indent(depth + 1) + num(b.r) + ";" + num(b.g) + ";" + num(b.b) + ";" + num(b.a) + ";;\n";
    out += indent(depth + 1) + num(4 + 60 * b.shininess) + ";\n";
    const float specular = b.shininess;
    out += indent(depth + 1) + num(specular) + ";" + num(specular) + ";" + num(specular) + ";;\n";
    out += indent(depth + 1) + num(0) + ";" + num(0) + ";" + num(0) + ";;\n";
    if (b.textures[0] >= 0 && size_t(b.textures[0]) < s.textures.size())
        out += indent(depth + 1) + "TextureFilename {\n" + indent(depth + 2) + "\"" + s.textures[size_t(b.textures[0])].file +
               "\";\n" + indent(depth + 1) + "}\n";
    out += indent(depth) + "}\n";
}

void mesh(const kvload::K3dScene& s, const kvload::K3dNode& n, std::string& out, int depth) {
    const std::string in = indent(depth + 1);
    const size_t nv = n.vertices.size();
    out += indent(depth) + "Mesh {\n" + in + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i)
        out += in + num(n.vertices[i].x) + ";" + num(n.vertices[i].y) + ";" + num(n.vertices[i].z) + ";" +
               (i + 1 < nv ? ",\n" : ";\n");
    size_t nf = 0;
    for (const auto& t : n.triangles) nf += t.indices.size() / 3;
    out += in + std::to_string(nf) + ";\n";
    size_t f = 0;
    for (const auto& t : n.triangles)
        for (size_t i = 0; i + 2 < t.indices.size(); i += 3, ++f)
            out += in + "3;" + std::to_string(t.indices[i]) + "," + std::to_string(t.indices[i + 1]) + "," +
                   std::to_string(t.indices[i + 2]) + ";" + (f + 1 < nf ? ",\n" : ";\n");
    // normals: one per vertex, faces index them like the positions
    out += in + "MeshNormals {\n" + in + "  " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i)
        out += in + "  " + num(n.vertices[i].nx) + ";" + num(n.vertices[i].ny) + ";" + num(n.vertices[i].nz) + ";" +
               (i + 1 < nv ? ",\n" : ";\n");
    out += in + "  " + std::to_string(nf) + ";\n";
    f = 0;
    for (const auto& t : n.triangles)
        for (size_t i = 0; i + 2 < t.indices.size(); i += 3, ++f)
            out += in + "  3;" + std::to_string(t.indices[i]) + "," + std::to_string(t.indices[i + 1]) + "," +
                   std::to_string(t.indices[i + 2]) + ";" + (f + 1 < nf ? ",\n" : ";\n");
    out += in + "}\n";
    out += in + "MeshTextureCoords {\n" + in + "  " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i)
        out += in + "  " + num(n.vertices[i].u0) + ";" + num(n.vertices[i].v0) + ";" + (i + 1 < nv ? ",\n" : ";\n");
    out += in + "}\n";
    // materials: one per triangle group, in the node's order
    out += in + "MeshMaterialList {\n" + in + "  " + std::to_string(n.triangles.size()) + ";\n" + in + "  " +
           std::to_string(nf) + ";\n";
    f = 0;
    for (size_t g = 0; g < n.triangles.size(); ++g)
        for (size_t i = 0; i + 2 < n.triangles[g].indices.size(); i += 3, ++f)
            out += in + "  " + std::to_string(g) + (f + 1 < nf ? ",\n" : ";\n");
    for (const auto& t : n.triangles) {
        kvload::BrushDesc b;
        if (t.brush >= 0 && size_t(t.brush) < s.brushes.size()) b = s.brushes[size_t(t.brush)];
        material(s, b, out, depth + 2);
    }
    out += in + "}\n" + indent(depth) + "}\n";
}

void frame(const kvload::K3dScene& s, const kvload::K3dNode& n, std::string& out, int depth) {
    out += indent(depth) + "Frame " + (n.name.empty() ? std::string("node") : n.name) + " {\n";
    frameMatrix(n, out, depth + 1);
    if (n.hasMesh && !n.triangles.empty()) mesh(s, n, out, depth + 1);
    for (const auto& c : n.children) frame(s, c, out, depth + 1);
    out += indent(depth) + "}\n";
}

}  // namespace

std::string xText(const kvload::K3dScene& scene) {
    std::string out = "xof 0303txt 0032\n";
    frame(scene, scene.root, out, 0);
    return out;
}

bool writeXFile(const kvload::K3dScene& scene, const std::string& path) {
    makeParents(path);
    return writeText(path, xText(scene));
}

}  // namespace gamedata
