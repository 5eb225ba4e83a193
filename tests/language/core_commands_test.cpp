// Core commands: string slicing and formatting, the random generator, math
// in degrees, environment, system properties and timers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "language/math_commands.h"
#include "language/str.h"
#include "language/string_commands.h"
#include "language/system_commands.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace {

// Checks the core commands by calling them as plain functions and comparing what they return.
// Commands that raise are wrapped in errorOf, which gives the error's message, while the timer and
// ExecFile tests run a small main program through runMain. The random generator and the
// environment are state of the whole process, so those tests first set the state they then read.
std::string s(Str value) { return value.str(); }

// At file scope so that the captureless lambda given to runMain can write it and the test can read
// it afterwards.
int32_t waited = 0;

}  // namespace

TEST(StringCommands, SliceSearchAndPad) {
    EXPECT_EQ(s(Mid(Str("Hello"), 2, 3)), "ell");
    // Positions count from 1, so 6 is one past the end of a five-letter string and gives an empty
    // result, not an error.
    EXPECT_EQ(s(Mid(Str("Hello"), 6)), "");
    EXPECT_EQ(s(Mid(Str("Hello"), 4)), "lo");
    EXPECT_EQ(s(Mid(Str("Hello"), 2, 99)), "ello");
    EXPECT_EQ(Instr(Str("Hello"), Str("l"), 4), 4);
    EXPECT_EQ(Instr(Str("Hello"), Str("lo")), 4);
    EXPECT_EQ(Instr(Str("Hello"), Str("x")), 0);
    EXPECT_EQ(Instr(Str("Hello"), Str("lo"), 5), 0);
    EXPECT_EQ(Instr(Str("Hello"), Str(""), 6), 6);
    EXPECT_EQ(Instr(Str("Hello"), Str(""), 7), 0);
    EXPECT_EQ(s(Left(Str("Hello"), 2)), "He");
    EXPECT_EQ(s(Left(Str("Hello"), 9)), "Hello");
    EXPECT_EQ(s(Right(Str("Hello"), 2)), "lo");
    EXPECT_EQ(s(Right(Str("Hello"), 9)), "Hello");
    // LSet pads and cuts on the right, RSet on the left: to width 2, "abc" becomes "ab" with one
    // and "bc" with the other.
    EXPECT_EQ(s(LSet(Str("abc"), 5)), "abc  ");
    EXPECT_EQ(s(LSet(Str("abc"), 2)), "ab");
    EXPECT_EQ(s(RSet(Str("abc"), 2)), "bc");
    EXPECT_EQ(s(RSet(Str("abc"), 5)), "  abc");
    EXPECT_EQ(s(String(Str("ab"), 3)), "ababab");
    EXPECT_EQ(s(String(Str("ab"), -1)), "");
}

TEST(StringCommands, ReplaceNeverRescansItsOutput) {
    // The search goes on after the inserted text. Each of the three letters is replaced once,
    // giving six; looking again at the output would never end.
    EXPECT_EQ(s(Replace(Str("aaa"), Str("a"), Str("aa"))), "aaaaaa");
    EXPECT_EQ(s(Replace(Str("a.b.c"), Str("."), Str(""))), "abc");
    EXPECT_EQ(s(Replace(Str("abcabc"), Str("bc"), Str("X"))), "aXaX");
    EXPECT_EQ(s(Replace(Str("abc"), Str(""), Str("X"))), "abc");
}

TEST(StringCommands, CaseTrimAndCodes) {
    // Only ASCII letters change case; the bytes 0xe9 and 0xc9 pass through whatever the locale.
    EXPECT_EQ(s(Upper(Str("abz\xe9!"))), "ABZ\xe9!");
    EXPECT_EQ(s(Lower(Str("ABZ\xc9!"))), "abz\xc9!");
    // Bytes 0x7f and 0xe9 are trimmed like white space, while the blank between x and y stays.
    EXPECT_EQ(s(Trim(Str("\t\r\n x y \x7f\xe9"))), "x y");
    EXPECT_EQ(s(Trim(Str(" \t "))), "");
    EXPECT_EQ(s(Hex(-1)), "FFFFFFFF");
    EXPECT_EQ(s(Hex(255)), "000000FF");
    EXPECT_EQ(s(Bin(5)), "00000000000000000000000000000101");
    EXPECT_EQ(s(Bin(-1)), std::string(32, '1'));
    EXPECT_EQ(Chr(0)->size, 1u);
    // The code is reduced to its low eight bits: 321 - 256 = 65, the letter A.
    EXPECT_EQ(s(Chr(321)), "A");
    EXPECT_EQ(Asc(Str("")), -1);
    EXPECT_EQ(Asc(Str("\xff")), 255);
    EXPECT_EQ(Len(Str(std::string("a\0b", 3))), 3);
}

TEST(StringCommands, NegativeCountsRaise) {
    EXPECT_EQ(errorOf([] { Left(Str("x"), -1); }), "parameter must be positive");
    EXPECT_EQ(errorOf([] { RSet(Str("x"), -1); }), "parameter must be positive");
    EXPECT_EQ(errorOf([] { Instr(Str("x"), Str("x"), 0); }), "parameter must be greater than 0");
    EXPECT_EQ(errorOf([] { Mid(Str("x"), 0); }), "parameter must be greater than 0");
}

TEST(StringCommands, DateAndTimeInEnglish) {
    EXPECT_TRUE(std::regex_match(s(CurrentDate()), std::regex("[0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4}")));
    EXPECT_TRUE(std::regex_match(s(CurrentTime()), std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")));
}

TEST(Random, ParkMillerWithLow16Bits) {
    // Puts the generator back to its starting seed, so the result does not depend on tests that
    // ran before.
    mathCreate();
    EXPECT_EQ(RndSeed(), 4660);
    Rnd(1.0f);
    // One Rnd moves the state one step: 48271 * 4660 = 224942860, still below the modulus. The LL
    // keeps the product in 64 bits.
    EXPECT_EQ(RndSeed(), int32_t(48271LL * 4660 % 2147483647));
    // Zero would stay zero under multiplication, so a seed of 0 becomes 1. A seed of -1 loses its
    // sign bit and becomes the modulus itself, whose next state is 0.
    SeedRnd(0);
    EXPECT_EQ(RndSeed(), 1);
    SeedRnd(-1);
    EXPECT_EQ(RndSeed(), 2147483647);
    const float u = Rnd(1.0f, 0.0f);  // state becomes 0 and stays there
    EXPECT_EQ(RndSeed(), 0);
    // From state 0 the low 16 bits are 0 and the fraction is (0 + 0.5) / 65536, taken from 1
    // towards 0. The added half keeps results off both ends, which is why the float loop below can
    // test with strict bounds.
    EXPECT_FLOAT_EQ(u, 1.0f - 0.5f / 65536.0f);
    Rnd(1.0f);
    EXPECT_EQ(RndSeed(), 0);

    SeedRnd(12345);
    bool seen[6] = {};
    for (int i = 0; i < 2000; ++i) {
        // The bounds are given in reverse order and both can be returned. Slot 0 of seen stays
        // unused.
        const int32_t r = Rand(5, 1);
        ASSERT_GE(r, 1);
        ASSERT_LE(r, 5);
        seen[r] = true;
    }
    for (int v = 1; v <= 5; ++v) EXPECT_TRUE(seen[v]) << v;
    for (int i = 0; i < 1000; ++i) {
        const float f = Rnd(-2.0f, 3.0f);
        ASSERT_GT(f, -2.0f);
        ASSERT_LT(f, 3.0f);
    }
}

TEST(Math, DegreesAtTheInterface) {
    EXPECT_FLOAT_EQ(Sin(90), 1.0f);
    // 90 degrees has no exact value in radians, so the cosine is only close to 0. A relative
    // comparison against 0 would fail, hence the absolute tolerance.
    EXPECT_NEAR(Cos(90), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(ATan2(1, 0), 90.0f);
    EXPECT_FLOAT_EQ(ATan2(0, -1), 180.0f);
    EXPECT_FLOAT_EQ(ASin(1), 90.0f);
    EXPECT_FLOAT_EQ(Floor(-1.5f), -2.0f);
    EXPECT_FLOAT_EQ(Ceil(-1.5f), -1.0f);
    EXPECT_FLOAT_EQ(Sqr(2.25f), 1.5f);
    EXPECT_FLOAT_EQ(Log10(1000), 3.0f);
}

TEST(SystemCommands, EnvironmentAndProperties) {
    SetEnv(Str("KV_TEST_VAR"), Str("a=b"));
    EXPECT_EQ(s(GetEnv(Str("KV_TEST_VAR"))), "a=b");
    SetEnv(Str("KV_TEST_VAR"), Str(""));
    EXPECT_EQ(s(GetEnv(Str("KV_TEST_VAR"))), "");
    EXPECT_EQ(s(GetEnv(Str("KV_SURELY_UNSET"))), "");
    // A name with a zero byte names no variable, not the one before the byte.
    SetEnv(Str("KV_TEST_VAR"), Str("kept"));
    // The length 13 covers the eleven letters, the zero byte and the X; without it the string
    // would stop at the zero byte and name the real variable.
    SetEnv(Str(std::string("KV_TEST_VAR\0X", 13)), Str("other"));
    EXPECT_EQ(s(GetEnv(Str("KV_TEST_VAR"))), "kept");
    EXPECT_EQ(s(GetEnv(Str(std::string("KV_TEST_VAR\0X", 13)))), "");
    SetEnv(Str("KV_TEST_VAR"), Str(""));

    const std::string appdir = s(SystemProperty(Str("AppDir")));
    EXPECT_EQ(appdir.front(), '/');
    EXPECT_EQ(appdir.back(), '/');
    EXPECT_EQ(s(SystemProperty(Str("tempdir"))).back(), '/');
    EXPECT_EQ(s(SystemProperty(Str("CPU"))), "Intel");
    EXPECT_EQ(s(SystemProperty(Str("nonsense"))), "");
    EXPECT_EQ(s(SystemProperty(Str("directdraw7"))), "");
}

TEST(Timers, TickWaitAndFree) {
    RecordingSink sink = runMain([] {
        const int32_t t = CreateTimer(200);
        waited = WaitTimer(t);
        waited += WaitTimer(t);
        FreeTimer(t);
        FreeTimer(t);       // no longer a timer: ignored
        FreeTimer(12345);   // never one
        const int32_t fast = CreateTimer(5000);
        // Adds 100 if the fast timer ticked. With at least one tick from each of the two earlier
        // waits, the sum is at least 102.
        waited += WaitTimer(fast) > 0 ? 100 : 0;
        // Must stay last: waiting on the freed timer raises the error that ends the program, and
        // the sink records it with a leading exclamation mark.
        WaitTimer(t);
    });
    EXPECT_GE(waited, 102);
    EXPECT_EQ(sink.messages, std::vector<std::string>{"!Timer does not exist"});
    EXPECT_EQ(runMain([] { CreateTimer(0); }).messages, std::vector<std::string>{"!Integer divide by zero"});
}

TEST(SystemCommands, ExecFileStartsProgramsWithoutAShell) {
    const ScratchFolder folder("kvexec");
    const std::string& dir = folder.path();
    const std::string script = dir + "/record args.sh";
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        // The script writes each argument followed by a bar, so the output shows exactly where one
        // argument ends and the next begins.
        std::fprintf(f, "#!/bin/sh\nprintf '%%s|' \"$@\" > \"%s/out\"\n", dir.c_str());
        std::fclose(f);
        chmod(script.c_str(), 0755);
    }
    // Static, so that the captureless lambda can use it.
    static std::string command;
    // The quotes hold the blank in the script's path and in "two words" together. In a shell the
    // semicolon would begin a second command that creates a file; here ;touch and the path must
    // arrive as ordinary arguments.
    command = "  \"" + script + "\"  one \"two words\" ;touch " + dir + "/pwned  ";
    runMain([] { ExecFile(Str(command)); });
    std::string out;
    // ExecFile does not wait for the program, so its output is polled for up to 200 * 10 ms, about
    // two seconds. A file that exists but is still empty counts as not ready.
    for (int i = 0; i < 200 && out.empty(); ++i) {
        usleep(10000);
        std::FILE* f = std::fopen((dir + "/out").c_str(), "r");
        if (!f) continue;
        char buf[256] = {};
        out = std::fgets(buf, sizeof buf, f) ? buf : "";
        std::fclose(f);
    }
    EXPECT_EQ(out, "one|two words|;touch|" + dir + "/pwned|");
    EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
}
