// The program corpus: every run/NAME.kv is compiled and run by `korvo
// --debug` on the virtual clock; its standard output must be NAME.out to
// the byte, and a program that ends in a runtime error has the error's
// report in NAME.err (the standard error of the run: the message after the
// statement's file and line, then the call stack).
// Every errors/NAME.kv is checked by `korvoc --check`: its standard error
// must be NAME.err and the exit status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> programsIn(const char* folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(KV_CORPUS_DIR) / folder, ec))
        if (e.path().extension() == ".kv") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

class RunCorpus : public testing::TestWithParam<std::string> {};

TEST_P(RunCorpus, PrintsItsExpectedOutput) {
    // Run from the corpus folder so that positions name the file as given.
    const fs::path folder = fs::path(KV_CORPUS_DIR) / "run";
    const fs::path base = folder / GetParam();
    const ProcessResult r = runProcess({"/bin/sh", "-c",
                                        "cd '" + folder.string() + "' && exec '" KV_KORVO_BIN
                                        "' --debug --kv-virtual-clock '" + GetParam() + ".kv'"},
                                       {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"});
    EXPECT_EQ(r.out, readText(base.string() + ".out"));
    if (const fs::path err = base.string() + ".err"; fs::exists(err)) {
        EXPECT_EQ(r.err, readText(err));
    }
    EXPECT_EQ(r.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, RunCorpus, testing::ValuesIn(programsIn("run")), testName);

// The same programs compiled without debug mode (no checks, no positions)
// print the same: each is compiled by korvoc into an image, which korvo then
// runs with the debug sink so that DebugLog lines show. Programs that end in
// a runtime error are left out: without the checks they would not stop there.
class ReleaseCorpus : public testing::TestWithParam<std::string> {};

TEST_P(ReleaseCorpus, PrintsTheSameCompiledWithoutDebugMode) {
    const fs::path folder = fs::path(KV_CORPUS_DIR) / "run";
    const fs::path base = folder / GetParam();
    const std::string image = testing::TempDir() + "release_" + GetParam() + ".kvi";
    const ProcessResult r = runProcess(
        {"/bin/sh", "-c",
         "cd '" + folder.string() + "' && '" KV_KORVOC_BIN "' '" + GetParam() + ".kv' -o '" + image +
             "' && exec '" KV_KORVO_BIN "' --debug --kv-virtual-clock '" + image + "'"},
        {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"});
    std::remove(image.c_str());
    EXPECT_EQ(r.out, readText(base.string() + ".out"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

std::vector<std::string> programsThatEndWell() {
    std::vector<std::string> names = programsIn("run");
    std::erase_if(names, [](const std::string& n) { return fs::exists(fs::path(KV_CORPUS_DIR) / "run" / (n + ".err")); });
    return names;
}

INSTANTIATE_TEST_SUITE_P(Programs, ReleaseCorpus, testing::ValuesIn(programsThatEndWell()), testName);

class ErrorCorpus : public testing::TestWithParam<std::string> {};

TEST_P(ErrorCorpus, ReportsItsExpectedErrors) {
    // Run from the corpus folder so that the messages name the file as given.
    const fs::path folder = fs::path(KV_CORPUS_DIR) / "errors";
    const ProcessResult r =
        runProcess({"/bin/sh", "-c", "cd '" + folder.string() + "' && exec '" KV_KORVOC_BIN "' --check -W '" + GetParam() + ".kv'"});
    EXPECT_EQ(r.err, readText(folder / (GetParam() + ".err")));
    EXPECT_EQ(r.exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(Programs, ErrorCorpus, testing::ValuesIn(programsIn("errors")), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ErrorCorpus);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RunCorpus);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReleaseCorpus);

}  // namespace
