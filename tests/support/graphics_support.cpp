// tests/support/graphics_support.cpp: see graphics_support.h.
#include "graphics_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "graphics/graphics.h"
#include "graphics/gxrenderdevice.h"
#include "host/gxhost.h"

namespace {
// mainRoutine takes no arguments, so the body reaches it through this variable; only one run can
// be under way at a time.
std::function<void()> body;
void mainRoutine() { body(); }
}  // namespace

RecordingSink runGraphics(std::function<void()> b) {
    body = std::move(b);
    RecordingSink sink = runMain(mainRoutine);
    // Drops the body's captures, which may refer to locals of the caller.
    body = nullptr;
    return sink;
}

void runGraphicsQuiet(std::function<void()> b) {
    body = std::move(b);
    DebugSink sink;
    if (gxHost* host = gxHost::open("", sink)) {
        runProgram(*host, mainRoutine, false);
        gxHost::close(host);
    }
    body = nullptr;
}

void run3D(const std::function<void()>& test, SeriousMessages serious) {
    // A failed ASSERT returns from this lambda only: the test body is skipped, the program still
    // ends normally and the message check below still runs.
    RecordingSink sink = runGraphics([&] {
        Graphics3D(kRun3DSize, kRun3DSize, 0, 2);
        ASSERT_NE(gxCurrentRenderDevice(), nullptr);
        test();
    });
    if (serious == SeriousMessages::Expected) return;
    // RecordingSink puts "!" before serious messages, so others pass unnoticed.
    for (const std::string& m : sink.messages) EXPECT_NE(m[0], '!') << m;
}

std::string picture(const char* name) { return std::string(KV_PICTURE_DIR) + "/" + name; }

std::string tempPath(const char* name) {
    return "/tmp/kvgfx-" + std::to_string(getpid()) + "-" + name;
}
