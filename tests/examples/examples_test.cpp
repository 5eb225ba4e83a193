// The example programs as a newcomer runs them: each is started by `korvo
// --debug` in a copy of the examples folder, on the virtual clock with
// scripted input, for a few hundred frames; a captured frame shows what the
// program is about, and the programs that write a report or a conversation
// to the debug log are checked by it as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "graphics/picture.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace {

struct Rgb {
    int r, g, b;
};

Rgb at(const gxPicture& p, int x, int y) {
    const uint32_t c = p.argb[size_t(y) * size_t(p.width) + size_t(x)];
    return {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
}

// The share of the pixels of a rectangle (x0, y0 inclusive, x1, y1
// exclusive) for which `is` holds.
double share(const gxPicture& p, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& is) {
    int n = 0, hits = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) hits += is(at(p, x, y)) ? 1 : 0;
    return n ? double(hits) / n : 0;
}

bool bluish(Rgb c) { return c.b > c.r + 20 && c.b > c.g; }
bool greenish(Rgb c) { return c.g > c.r + 20 && c.g > c.b + 10; }
bool reddish(Rgb c) { return c.r > 90 && c.r > 2 * c.g && c.r > 2 * c.b; }
bool yellowish(Rgb c) { return c.r > 200 && c.g > 170 && c.b < 160; }

struct Example {
    const char* program;
    std::vector<std::string> args;
    const char* input;  // the scripted input, one action per line
    int frames, capture;
    // What the captured frame and the debug log must show.
    std::function<void(const gxPicture&, const std::string& log)> check;
};

const Example kExamples[] = {
    {"stars.kv", {}, "10 keydown 205\n60 keyup 205\n", 300, 299,
     [](const gxPicture& p, const std::string&) {
         // The score at the top left, the ship (pale blue) steered right of the middle.
         EXPECT_GT(share(p, 10, 8, 120, 30, yellowish), 0.05);
         EXPECT_GT(share(p, 330, 420, 640, 460, [](Rgb c) { return c.b > 200 && c.g > 150 && c.r < 150; }), 0.01);
         EXPECT_EQ(share(p, 0, 420, 300, 460, [](Rgb c) { return c.b > 200 && c.g > 150 && c.r < 150; }), 0.0);
     }},
    {"yard.kv", {}, "10 keydown 200\n60 keyup 200\n70 keydown 203\n100 keyup 203\n150 move 650 350\n160 click\n", 200, 199,
     [](const gxPicture& p, const std::string&) {
         // Sky above the wall, grass below, and the clicked crate marked red.
         EXPECT_GT(share(p, 300, 80, 500, 150, bluish), 0.9);
         EXPECT_GT(share(p, 0, 500, 800, 600, greenish), 0.3);
         EXPECT_GT(share(p, 560, 250, 800, 450, reddish), 0.2);
     }},
    {"flyover.kv", {}, "100 keydown 203\n160 keyup 203\n", 240, 239,
     [](const gxPicture& p, const std::string&) {
         // Sky and clouds at the top, the valley at the bottom.
         EXPECT_GT(share(p, 0, 50, 800, 60, [](Rgb c) { return c.b > c.r; }), 0.9);
         EXPECT_GT(share(p, 0, 560, 800, 600, greenish), 0.8);
     }},
    {"chat.kv", {}, "20 type hello\n50 key 28\n", 100, 99,
     [](const gxPicture& p, const std::string& log) {
         // The conversation went through the server both ways.
         EXPECT_NE(log.find("[server] you: hello\n"), std::string::npos) << log;
         EXPECT_NE(log.find("bot: You said \"hello\", that is 5 letters.\n"), std::string::npos) << log;
         EXPECT_GT(share(p, 0, 450, 640, 480, [](Rgb c) { return c.r == 60 && c.g == 70 && c.b == 100; }), 0.5);
     }},
    {"files.kv", {"hello.txt"}, "", 30, 29,
     [](const gxPicture& p, const std::string& log) {
         EXPECT_NE(log.find("size 12 bytes, CRC-32 AF083B2D, 1 lines, 2 words\n"), std::string::npos) << log;
         EXPECT_NE(log.find("000000  68 65 6C 6C 6F 20 77 6F 72 6C 64 0A"), std::string::npos) << log;
         EXPECT_NE(log.find("  Grace" + std::string(15, ' ') + "8700\n"), std::string::npos) << log;
         EXPECT_NE(log.find("  80 bytes on disk\n"), std::string::npos) << log;
         // Headings in orange at the left.
         EXPECT_GT(share(p, 10, 25, 120, 45, [](Rgb c) { return c.r > 200 && c.g > 150 && c.b < 120; }), 0.03);
     }},
    {"bricks.kv", {}, "100 key 57\n130 key 57\n", 400, 399,
     [](const gxPicture& p, const std::string&) {
         // The first garden's top row of red bricks, and the score bar.
         EXPECT_GT(share(p, 20, 72, 620, 88, reddish), 0.6);
         EXPECT_GT(share(p, 0, 0, 640, 34, [](Rgb c) { return c.r < 40 && c.g < 50; }), 0.8);
     }},
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.program; }

class Examples : public testing::TestWithParam<Example> {};

TEST_P(Examples, RunHeadlessAndShowWhatTheyAreAbout) {
    const Example& e = GetParam();
    ScratchFolder folder("kv-example");
    folder.linkContents(KV_EXAMPLES_DIR);
    const std::string dir = folder.path();
    std::ofstream(dir + "/input.txt") << e.input;
    std::ofstream(dir + "/hello.txt") << "hello world\n";

    std::string command = "cd '" + dir + "' && exec '" KV_KORVO_BIN "' --debug --kv-virtual-clock --kv-frames=" +
                          std::to_string(e.frames) + " --kv-input=input.txt --kv-capture=shots --kv-capture-frames=" +
                          std::to_string(e.capture) + " " + e.program;
    for (const std::string& a : e.args) command += " " + a;
    const ProcessResult r = runProcess({"/bin/sh", "-c", command},
                                       {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    char frame[32];
    std::snprintf(frame, sizeof frame, "/shots/frame_%06d.png", e.capture);
    gxPicture picture;
    ASSERT_TRUE(gxLoadPicture(dir + frame, picture)) << r.err;
    e.check(picture, r.out);
}

std::string exampleName(const testing::TestParamInfo<Example>& info) {
    const std::string p = info.param.program;
    return p.substr(0, p.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Programs, Examples, testing::ValuesIn(kExamples), exampleName);

}  // namespace
