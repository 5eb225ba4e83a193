// The korvo executable end to end: images assembled for the tests are
// linked and run in a child process; output, messages and exit codes are
// what a user sees.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "support/run_program.h"

namespace {

std::string image(const char* name) { return std::string(KV_IMAGE_DIR) + "/" + name + ".kvi"; }

// Puts the executable in front of the arguments and selects SDL's offscreen driver, so the tests
// need no display. Both lists are taken by value because they are changed here.
ProcessResult korvo(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), KV_KORVO_BIN);
    env.push_back("SDL_VIDEODRIVER=offscreen");
    return runProcess(args, env);
}

}  // namespace

TEST(Korvo, RunsAnImageWithArguments) {
    const ProcessResult r = korvo({"--debug", image("hello"), "one", "two words"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // "two words" is passed as a single argument and comes back in quotes, which keeps it distinct
    // from two separate ones.
    EXPECT_EQ(r.out, "Hello, world\n4.0\n-84\n2.75\none \"two words\"\n");
    EXPECT_EQ(r.err, "Program has ended\n");
}

TEST(Korvo, RuntimeErrorsUnwindThroughCompiledFrames) {
    const ProcessResult r = korvo({"--debug", image("error_nested")});
    // A runtime error still ends the process with 0; the message on stderr is what tells it from a
    // normal end.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "before\n");
    EXPECT_EQ(r.err, "boom\n");
}

TEST(Korvo, ReportsWhatEndsAProgram) {
    // The exit code is 0 for errors and normal ends alike, so stderr decides. Output stays empty
    // without --debug even for images that print, such as module_wins, which gives 7 in the next
    // test.
    const struct { const char* image; int exitCode; const char* err; const char* out; } cases[] = {
        {"divide_zero", 0, "Integer divide by zero\n", ""},
        {"missing_symbol", 0, "Can't find symbol: _fnosuchcommand\n", ""},
        {"module_wins", 0, "", ""},
        {"objects", 0, "", ""},
        {"empty_libs", 0, "", ""},
    };
    for (auto c : cases) {
        const ProcessResult r = korvo({image(c.image)});  // no --debug: only serious messages reach stderr
        EXPECT_EQ(r.exitCode, c.exitCode) << c.image;
        EXPECT_EQ(r.err, c.err) << c.image;
        EXPECT_EQ(r.out, c.out) << c.image;
    }
}

TEST(Korvo, ImagesUseTheLanguageRuntime) {
    EXPECT_EQ(korvo({"--debug", image("module_wins")}).out, "7\n");
    EXPECT_EQ(korvo({"--debug", image("objects")}).out, "[1,\"1\"]\n[3,\"3\"]\n");
    // The counts of 0 show that nothing is still alive when the image reports them.
    EXPECT_EQ(korvo({"--debug", image("empty_libs")}).out,
              "Active strings :0\nActive objects :0\nUnreleased objs:0\n");
}

TEST(Korvo, RefusesUnreadableImages) {
    // A copy of a good image that lacks its last 3 bytes, so it starts correctly but is
    // incomplete.
    const std::string cut = ::testing::TempDir() + "cut.kvi";
    {
        std::ifstream in(image("hello"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    }
    // A truncated file, a path that doesn't exist and a folder must all give the same message and
    // exit code.
    for (const std::string& path : {cut, std::string("/nonexistent/image.kvi"), std::string("/tmp")}) {
        const ProcessResult r = korvo({path});
        EXPECT_EQ(r.exitCode, 255) << path;
        EXPECT_EQ(r.err, "Unable to run Korvo Basic module\n") << path;
    }
}

TEST(Korvo, AnswersHelpVersionAndUnknownOptions) {
    const ProcessResult help = korvo({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: korvo ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--kv-virtual-clock"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const ProcessResult version = korvo({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("korvo ", 0), 0u) << version.out;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus", image("hello")},
                                                 std::vector<std::string>{"--debug", "-x"}}) {
        const ProcessResult r = korvo(args);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // After the program every word is the program's own.
    EXPECT_EQ(korvo({"--debug", image("hello"), "--bogus"}).exitCode, 0);
}

TEST(Korvo, StartsSilentlyWithoutASessionBus) {
    // No Wayland session, no runtime folder, the video driver left to the
    // runtime: a normal run prints nothing of its own.
    const ProcessResult r = runProcess({KV_KORVO_BIN, image("module_wins")},
                                       {"WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(Korvo, UserLibrariesLoadThroughKorvopath) {
    const ProcessResult found = korvo({"--debug", image("userlib")}, {std::string("korvopath=") + KV_KORVOPATH});
    // The message on stderr is the same with and without korvopath, so the output of 15 is what
    // tells the two runs apart.
    EXPECT_EQ(found.out, "15\n");
    EXPECT_EQ(found.err, "User lib not found\n");

    const ProcessResult unset = korvo({"--debug", image("userlib")});
    EXPECT_EQ(unset.out, "");
    EXPECT_EQ(unset.err, "User lib not found\n");
}

TEST(Korvo, ListsSymbolsAndBundlesImages) {
    const ProcessResult symbols = korvo({"--symbols"});
    EXPECT_EQ(symbols.exitCode, 0);
    // Nine characters cover the first two lines, 4 for End and 5 for Stop with their line breaks.
    EXPECT_EQ(symbols.out.substr(0, 9), "End\nStop\n");
    // The line breaks on both sides make this match a whole line, not part of a longer one.
    EXPECT_NE(symbols.out.find("\nAppTitle$title$close_prompt=\"\"\n"), std::string::npos);
    EXPECT_NE(symbols.out.find("\n_kvStrLoad\n"), std::string::npos);

    const std::string bundled = ::testing::TempDir() + "hello_bundle";
    // Nothing below can work without the bundle, so a failure stops the test here.
    ASSERT_EQ(korvo({"--bundle", image("hello"), bundled}).exitCode, 0);
    // The bundle is started directly, not through the helper, so the offscreen driver has to be
    // set here too.
    const ProcessResult r = runProcess({bundled, "x"}, {"SDL_VIDEODRIVER=offscreen"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");  // a bundled program runs without a debug sink
    unlink(bundled.c_str());
}
