// The game executable end to end on the virtual clock: start-up through the
// loading screen and logos to the main menu, recorded and replayed to the
// same frames.
#include <unistd.h>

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

}  // namespace

using GameRun = GameFolder;

TEST_F(GameRun, StartsToTheMainMenuAndReplaysTheSameFrames) {
    writegamefolder();
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + dir_ + "/save", "KORVO_RUN=", "SDL_AUDIODRIVER=dummy",
                                          "ALSOFT_DRIVERS=null"};
    // Loading and fade-out take about 90 frames at 60 per second and the
    // logos 300 more; the main menu is up well before frame 420.
    const ProcessResult recorded =
        runProcess({KV_PTEP_BIN, "--kv-virtual-clock", "--kv-frames=420", "--kv-record=" + dir_ + "/run.kvr",
                    "--kv-capture=" + dir_ + "/a", "--kv-capture-frames=3,200,420"},
                   env);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/save/PTEP"));

    gxPicture menu;
    ASSERT_TRUE(gxLoadPicture(dir_ + "/a/frame_000420.png", menu)) << recorded.err;
    ASSERT_EQ(menu.width, 800);
    // The menu's orange sprite fills the middle, shaded by the level's light.
    const uint32_t centre = menu.argb[size_t(300 * menu.width + 400)];
    const int r = (centre >> 16) & 0xff, g = (centre >> 8) & 0xff, b = centre & 0xff;
    EXPECT_GT(r, 0x60) << std::hex << centre;
    EXPECT_NEAR(g, r / 2, 2) << std::hex << centre;
    EXPECT_EQ(b, 0) << std::hex << centre;
    const uint32_t corner = menu.argb[5] & 0xffffff;
    EXPECT_EQ(corner, 0u) << std::hex << corner;

    const ProcessResult replayed = runProcess(
        {KV_PTEP_BIN, "--kv-replay=" + dir_ + "/run.kvr", "--kv-capture=" + dir_ + "/b", "--kv-capture-frames=3,200,420"},
        env);
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    for (const char* frame : {"frame_000003.png", "frame_000200.png", "frame_000420.png"}) {
        const std::string first = slurp(dir_ + "/a/" + frame), again = slurp(dir_ + "/b/" + frame);
        EXPECT_FALSE(first.empty()) << frame;
        EXPECT_TRUE(first == again) << frame;
    }
}

TEST(GameCommandLine, AnswersHelpVersionAndUnknownOptions) {
    const ProcessResult help = runProcess({KV_PTEP_BIN, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: ptep ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const ProcessResult version = runProcess({KV_PTEP_BIN, "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("ptep ", 0), 0u) << version.out;
    const ProcessResult bogus = runProcess({KV_PTEP_BIN, "--bogus"});
    EXPECT_EQ(bogus.exitCode, 2);
    EXPECT_EQ(bogus.out, "");
    EXPECT_EQ(bogus.err, "ptep: unknown option --bogus (ptep --help tells the options)\n");
}
