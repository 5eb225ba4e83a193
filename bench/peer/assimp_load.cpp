// bench/peer/assimp_load.cpp: how long the peer importer takes to read a
// model file into its scene, triangulated and with smooth normals made
// where the file has none (what the project's loaders hand on).
//   peer_assimp_load FILE [REPS]
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "peer_timing.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [REPS]\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const int reps = argc > 2 ? std::atoi(argv[2]) : 20;
    Assimp::Importer importer;
    const bool ok = printMedianMs(reps, [&] {
        const aiScene* scene = importer.ReadFile(file, aiProcess_Triangulate | aiProcess_GenSmoothNormals);
        importer.FreeScene();
        return scene != nullptr;
    });
    return ok ? 0 : 1;
}
