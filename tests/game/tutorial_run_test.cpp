// The game with its generated data, end to end on the virtual clock: from
// start-up to the main menu, a click on the tutorial button, a walk forward
// collecting bubbles, recorded and replayed to the same frames.
#include <fstream>
#include <iterator>

#include "game_fixture.h"
#include "graphics/picture.h"
#include "support/run_program.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t pixel(const gxPicture& p, int x, int y) { return p.argb[size_t(y * p.width + x)] & 0xffffff; }

}  // namespace

using TutorialRun = GameFolder;

TEST_F(TutorialRun, MenuToTutorialRecordsAndReplays) {
    // A saved profile, so the game starts on the main menu (no name entry).
    std::string profile = "1\n!\nTESTER\n1\n1\n0\n0\n6\n0\n0\n";
    for (int i = 0; i < 80; ++i) profile += "0\n";
    put("save/PTEP/playerprofiles.txt", profile);
    // The menu is in place by frame 560; the tutorial button sits right of
    // the middle. The character walks forward (up arrow) once it has landed.
    put("in.kvi", "560 move 400 300\n570 move 520 300\n580 click\n900 keydown 200\n1000 keyup 200\n");
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + dir_ + "/save", "KORVO_RUN=", "SDL_AUDIODRIVER=dummy",
                                          "ALSOFT_DRIVERS=null"};
    const std::string frames = "--kv-capture-frames=560,800,1040";
    // The data folder next to the executable is used: this folder has none.
    const ProcessResult recorded =
        runProcess({KV_PTEP_BIN, "--kv-virtual-clock", "--kv-frames=1040", "--kv-input=" + dir_ + "/in.kvi",
                    "--kv-record=" + dir_ + "/run.kvr", "--kv-capture=" + dir_ + "/a", frames},
                   env);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;

    gxPicture menu, level, walked;
    ASSERT_TRUE(gxLoadPicture(dir_ + "/a/frame_000560.png", menu)) << recorded.err;
    ASSERT_TRUE(gxLoadPicture(dir_ + "/a/frame_000800.png", level));
    ASSERT_TRUE(gxLoadPicture(dir_ + "/a/frame_001040.png", walked));
    // The tutorial button is blue; in the level the sky shows there.
    const uint32_t button = pixel(menu, 470, 300);
    EXPECT_GT(button & 0xff, ((button >> 16) & 0xff) + 0x40) << std::hex << button;
    EXPECT_NE(pixel(level, 470, 300), button);
    // The level's sky fills the top edge, and walking changed the view.
    const uint32_t sky = pixel(level, 400, 2);
    EXPECT_GT(sky & 0xff, 0xc0) << std::hex << sky;
    EXPECT_NE(slurp(dir_ + "/a/frame_000800.png"), slurp(dir_ + "/a/frame_001040.png"));

    const ProcessResult replayed =
        runProcess({KV_PTEP_BIN, "--kv-replay=" + dir_ + "/run.kvr", "--kv-capture=" + dir_ + "/b", frames}, env);
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    for (const char* frame : {"frame_000560.png", "frame_000800.png", "frame_001040.png"})
        EXPECT_TRUE(slurp(dir_ + "/a/" + frame) == slurp(dir_ + "/b/" + frame)) << frame;
}
