// tests/replay/shared_display_test.cpp: deterministic runs sharing one X
// display. Each run opens a full-screen window; the second one takes the
// focus from the first, which must go on to its end instead of waiting to
// be given the focus back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace {

// Opens its window, says so with a file, and runs until the file of the
// other run appears, then 200 frames more.
const char kFirst[] = R"(Graphics 320, 240, 32, 1
SetBuffer BackBuffer()
f = WriteFile("first.open")
CloseFile f
Repeat
    Cls
    Rect frames Mod 300, 10, 20, 20
    Flip
    If FileType("second.open") = 1 Then extra = extra + 1
    frames = frames + 1
Until extra = 200
)";

const char kSecond[] = R"(Graphics 320, 240, 32, 1
SetBuffer BackBuffer()
f = WriteFile("second.open")
CloseFile f
For i = 1 To 100
    Cls
    Flip
Next
)";

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

TEST(SharedDisplay, DeterministicRunsNeverWaitForTheFocus) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const char* const kOptions[] = {"--kv-virtual-clock", "--kv-frames=1000000"};
    for (const char* option : kOptions) {
        ScratchFolder dir("kv-shared-display", ScratchFolder::Cwd::Enter);
        std::ofstream(dir.path() + "/first.kv") << kFirst;
        std::ofstream(dir.path() + "/second.kv") << kSecond;
        const std::vector<std::string> env = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"};
        // runProcess gives up after 60 s: a run waiting for the focus ends with 124.
        auto first = std::async(std::launch::async, [&] {
            return runProcess({KV_KORVO_BIN, option, dir.path() + "/first.kv"}, env);
        });
        for (int n = 0; n < 3000 && !exists(dir.path() + "/first.open"); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(exists(dir.path() + "/first.open")) << option << ": the first run never opened its window";
        const ProcessResult second = runProcess({KV_KORVO_BIN, option, dir.path() + "/second.kv"}, env);
        const ProcessResult r = first.get();
        EXPECT_EQ(second.exitCode, 0) << option << ": " << second.err;
        EXPECT_EQ(r.exitCode, 0) << option << ": the first run " << (r.exitCode == 124 ? "waited for the focus" : r.err);
    }
}
