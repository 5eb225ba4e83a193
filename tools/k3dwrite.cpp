// tools/k3dwrite.cpp: writes a K3D model file from its text form.
//
//   k3dwrite INPUT.txt OUTPUT.k3d
//
// The text form has one item per line; '#' starts a comment. Top level:
//   texture FILE [flags N] [blend N] [coords1] [offset U V] [scale U V] [rotation R]
//   brushtextures N            texture ids written per brush (0..8, default 1)
//   brush R G B A [shininess S] [blend N] [fx N] [tex ID ID ...]
//   node NAME                  opens the single top-level node
// Inside a node (until its "end"):
//   position X Y Z | scale X Y Z | rotation W X Y Z
//   mesh [brush ID] [normals] [colours] [coordsets N]
//   v X Y Z [n NX NY NZ] [c R G B A] [uv U V] [uv1 U V]   a vertex of the mesh
//   tris BRUSH_ID A B C [A B C ...]                         one triangle list
//   bone V W [V W ...]         makes the node a bone with these vertex weights
//                              (vertices of the nearest enclosing mesh node)
//   key FRAME [pos X Y Z] [scale X Y Z] [rot W X Y Z]
//   anim FRAMES [FPS]
//   node NAME ... end          a child node
//   end
// Texture and brush ids count from 0 in order of appearance; -1 means none.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "loaders/k3d_writer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: k3dwrite INPUT.txt OUTPUT.k3d\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "k3dwrite: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    kvload::K3dScene scene;
    std::string error;
    if (!kvload::parseK3dText(text.str(), scene, &error)) {
        std::fprintf(stderr, "k3dwrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!kvload::writeK3dFile(scene, argv[2])) {
        std::fprintf(stderr, "k3dwrite: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
