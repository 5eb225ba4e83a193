// tests/game/frame_capture.h: drawing a frame of the running game in the
// test process and counting its pixels by colour.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine3d/render/world_render.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/obstacles.h"
#include "graphics/graphics.h"
#include "graphics/picture.h"
#include "language/str.h"

// Draws the world as the frame loop does and saves it (PNG) for reading
// back. PTEP_SHOTS names a folder that keeps the frames for a look.
inline void captureframe(const std::string& path) {
    using namespace ptep;
    Cls();
    dofriendhackstart();
    hideobstacleshadows();
    CaptureWorld();
    dofriendhackfinish();
    dofriendhackstart();
    RenderWorld(1.0f);
    dofriendhackfinish();
    SaveBuffer(BackBuffer(), Str(path));
    if (const char* keep = std::getenv("PTEP_SHOTS"))
        std::filesystem::copy_file(path, std::filesystem::path(keep) / std::filesystem::path(path).filename(),
                                   std::filesystem::copy_options::overwrite_existing);
}

// Pixels inside a box whose colour passes a test.
inline int countpixels(const gxPicture& p, int x0, int y0, int x1, int y1, bool (*test)(int r, int g, int b)) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t c = p.argb[size_t(y * p.width + x)];
            if (test(int((c >> 16) & 0xff), int((c >> 8) & 0xff), int(c & 0xff))) ++count;
        }
    return count;
}
