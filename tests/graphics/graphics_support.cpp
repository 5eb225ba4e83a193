// tests/graphics/graphics_support.cpp: see graphics_support.h.
#include "graphics_support.h"

#include <unistd.h>

#include "host/gxhost.h"

namespace {
// Holds the closure for mainRoutine, a plain function that cannot carry captures itself, so runs
// must not nest or overlap.
std::function<void()> body;
void mainRoutine() { body(); }
}  // namespace

RecordingSink runGraphics(std::function<void()> b) {
    body = std::move(b);
    RecordingSink sink = runMain(mainRoutine);
    body = nullptr;
    return sink;
}

void runGraphicsQuiet(std::function<void()> b) {
    body = std::move(b);
    DebugSink sink;
    // If opening fails the body never runs, and callers see their captured variables unchanged.
    if (gxHost* host = gxHost::open("", sink)) {
        runProgram(*host, mainRoutine, false);
        gxHost::close(host);
    }
    body = nullptr;
}

std::string picture(const char* name) { return std::string(KV_PICTURE_DIR) + "/" + name; }

std::string tempPath(const char* name) {
    return "/tmp/kvgfx-" + std::to_string(getpid()) + "-" + name;
}
