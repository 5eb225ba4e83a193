// bench/peer/irrlicht_load.cpp: how long the peer engine takes to load a
// model file into its scene manager (and drop it again, untimed part of the
// next call), with the null video driver.
//   peer_irrlicht_load FILE [ARCHIVE] [REPS]
// ARCHIVE (a .pk3) is opened first so that FILE can name a map inside it.
#include <irrlicht.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "peer_timing.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [ARCHIVE] [REPS]\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1], archive = argc > 2 ? argv[2] : "";
    const int reps = argc > 3 ? std::atoi(argv[3]) : 20;
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    if (!device) return 1;
    device->getLogger()->setLogLevel(irr::ELL_NONE);
    if (!archive.empty() && !device->getFileSystem()->addFileArchive(archive.c_str())) return 1;
    irr::scene::ISceneManager* scene = device->getSceneManager();
    const bool ok = printMedianMs(reps, [&] {
        scene->getMeshCache()->clear();
        device->getVideoDriver()->removeAllTextures();
        return scene->getMesh(file.c_str()) != nullptr;
    });
    device->drop();
    return ok ? 0 : 1;
}
