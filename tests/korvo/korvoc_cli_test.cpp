// The compiler's command line: what it writes, what it prints and its exit
// status, and korvo telling a source file from an image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Drives the built korvoc and korvo programs as child processes and judges them by exit status,
// printed text and the files they leave. Each test writes small sources into a scratch folder of
// its own, compiles them there, and runs the resulting image or bundle under korvo or directly.
// Later steps use files made by earlier ones, so the compile steps are ASSERTs: a failed compile
// ends the test instead of running a file that is absent or stale. Programs are run with dummy
// video and audio drivers, so no display or sound device is needed.
const std::vector<std::string> kHeadless{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"};

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

TEST(Korvoc, UsageHelpVersionAndExitStatus) {
    ScratchFolder dir("korvoc");
    // Positions count from 1: in this line the word Print starts at column 6, where a Then or the
    // line end should stand, hence 1:6 in the table below.
    writeText(fs::path(dir.path()) / "bad.kv", "If 1 Print 2\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string inOut, inErr;
    } cases[] = {
        {{}, 2, "", "no source file"},
        {{"--frobnicate", "x.kv"}, 2, "", "unknown option --frobnicate"},
        {{"a.kv", "b.kv"}, 2, "", "one source file at a time"},
        {{"a.kv", "-o"}, 2, "", "-o needs a file name"},
        {{"--check", "a.kv", "-o", "x"}, 2, "", "--check writes nothing"},
        {{"--help"}, 0, "usage: korvoc", ""},
        {{"--version"}, 0, "korvoc 1.", ""},
        {{"--check", (fs::path(dir.path()) / "bad.kv").string()}, 1, "", "bad.kv:1:6: error: expected 'Then' or the end of the line"},
        {{"--check", (fs::path(dir.path()) / "missing.kv").string()}, 1, "", "cannot read"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{KV_KORVOC_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r = runProcess(argv);
        EXPECT_EQ(r.exitCode, c.status) << argv.size();
        // Output is searched, not compared whole, so a message may have other text around it, such
        // as the folder in front of bad.kv or the rest of the version number.
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    }
}

TEST(Korvoc, WritesImagesAndProgramsThatRun) {
    ScratchFolder dir("korvoc");
    const fs::path src = fs::path(dir.path()) / "hello.kv";
    writeText(src, "DebugLog \"hello \" + (6 * 7)\n");

    // --check writes nothing.
    EXPECT_EQ(runProcess({KV_KORVOC_BIN, "--check", src.string()}).exitCode, 0);
    EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "hello.kvi"));

    // The default image name, and an image run by korvo.
    ASSERT_EQ(runProcess({KV_KORVOC_BIN, src.string()}).exitCode, 0);
    const fs::path image = fs::path(dir.path()) / "hello.kvi";
    ASSERT_TRUE(fs::exists(image));
    // The program computes 6 * 7 itself and joins the number to a string; DebugLog ends the line.
    EXPECT_EQ(runProcess({KV_KORVO_BIN, "--debug", image.string()}, kHeadless).out, "hello 42\n");

    // The same source run directly, and as a bundled executable.
    EXPECT_EQ(runProcess({KV_KORVO_BIN, "--debug", src.string()}, kHeadless).out, "hello 42\n");
    const fs::path program = fs::path(dir.path()) / "hello_program";
    ASSERT_EQ(runProcess({KV_KORVOC_BIN, src.string(), "--bundle", "-o", program.string()}).exitCode, 0);
    const ProcessResult bundled = runProcess({program.string()}, kHeadless);
    EXPECT_EQ(bundled.exitCode, 0);

    // A source file with errors run by korvo: the errors, status 1.
    writeText(src, "x = (1 +\n");
    // The source was overwritten, so korvo must compile it afresh and not pick up the older
    // hello.kvi beside it. Column 9 is the line end just after the eight characters of "x = (1 +".
    const ProcessResult broken = runProcess({KV_KORVO_BIN, src.string()}, kHeadless);
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.err.find("hello.kv:1:9: error: expected an expression"), std::string::npos) << broken.err;
}

TEST(Korvoc, OnlyDebugImagesCarryPositions) {
    // Run from the folder so that the position names the file as given.
    ScratchFolder dir("korvoc");
    const fs::path folder(dir.path());
    writeText(folder / "boom.kv", "x = 1\nshout(x)\nFunction shout(n)\n  RuntimeError \"boom \" + n\nEnd Function\n");
    const auto inFolder = [&](const std::string& command) {
        return runProcess({"/bin/sh", "-c", "cd '" + folder.string() + "' && exec " + command}, kHeadless);
    };
    // Binary mode and the iterator pair keep every byte of the image, zeros included, so the
    // search below covers the whole file.
    const auto fileText = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        std::string compile;  // korvoc options
        bool debugCalls;      // the image calls the debug internals
        std::string err;      // of `korvo --debug IMAGE`
    } cases[] = {
        {"", false, "boom 1\n"},
        {"--debug", true, "boom.kv:4: boom 1\n  in shout (boom.kv:4)\n  in the main program (boom.kv:2)\n"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(inFolder("'" KV_KORVOC_BIN "' " + c.compile + " boom.kv -o boom.kvi").exitCode, 0) << c.compile;
        // The test relies on the image holding the names of the internals it calls as plain text.
        const std::string image = fileText(folder / "boom.kvi");
        for (const char* internal : {"__kvDebugStmt", "__kvDebugEnter", "__kvDebugLeave"})
            EXPECT_EQ(image.find(internal) != std::string::npos, c.debugCalls) << c.compile << " " << internal;
        const ProcessResult r = inFolder("'" KV_KORVO_BIN "' --debug boom.kvi");
        EXPECT_EQ(r.err, c.err) << c.compile;
        // A runtime error in the program still leaves korvo's own exit status at 0, with or
        // without positions.
        EXPECT_EQ(r.exitCode, 0) << c.compile;
    }
}

}  // namespace
