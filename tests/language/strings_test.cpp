// String records: comparison, number conversions both ways, ownership and
// the pool's record reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "language/str.h"
#include "language/string_commands.h"
#include "language/strings.h"
#include "support/run_program.h"

namespace {

// Str(r) takes the record over and its destructor releases it, so the text is copied out first and
// r must not be used after the call.
std::string take(StringRecord* r) { return Str(r).str(); }

}  // namespace

// Bytes rank as unsigned values: 0xE9 is 233 and sorts after "z" (122), where a signed comparison
// would see -23 and put it first.
TEST(Strings, CompareIsBytewiseThenByLength) {
    // The two texts with a zero byte are given an explicit length of 3. Built from a plain literal
    // they would both end at "a" and compare equal.
    const struct { std::string a, b; int want; } cases[] = {
        {"abc", "abd", -1}, {"ab", "abc", -1}, {"abc", "ab", 1}, {"", "", 0},
        {"\xe9", "z", 1}, {std::string("a\0b", 3), std::string("a\0c", 3), -1}, {"same", "same", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(_kvStrCompare(kvNewString(c.a), kvNewString(c.b)), c.want) << c.a;
}

TEST(Strings, TextToInt) {
    // Digits past the 32-bit range wrap instead of saturating: 4294967297 is 2^32 + 1 and gives 1,
    // and 2147483648 is 2^31 and gives INT32_MIN. Text with no digits gives 0.
    const struct { const char* text; int32_t want; } cases[] = {
        {"  -42abc", -42}, {"abc", 0}, {"4294967297", 1}, {"+17", 17}, {"\t\n 8", 8}, {"", 0}, {"-", 0},
        {"2147483648", INT32_MIN},
    };
    for (auto c : cases) EXPECT_EQ(_kvStrToInt(_kvStrConst(c.text)), c.want) << c.text;
}

TEST(Strings, TextToFloat) {
    // Parsing keeps the longest valid number at the front. "1e" has no exponent digits and counts
    // as 1, "0x10" stops at the x, and the word "inf" is not a number here.
    const struct { const char* text; float want; } cases[] = {
        {"2.5", 2.5f}, {"  -1e3x", -1000.0f}, {".5", 0.5f}, {"5.", 5.0f}, {"1e", 1.0f}, {"abc", 0.0f},
        {"0x10", 0.0f}, {"inf", 0.0f}, {"1e400", INFINITY}, {"1e-400", 0.0f}, {"0.1", 0.1f},
    };
    for (auto c : cases) EXPECT_EQ(_kvStrToFloat(_kvStrConst(c.text)), c.want) << c.text;
}

TEST(Strings, TextToFloatIsCorrectlyRoundedForAnyLength) {
    const std::string zeros(400, '0');
    // Long zero runs and exponents must be weighed together: 400 zeros, a 1 and e405 make 10^-401
    // * 10^405 = 10^4, though either half alone would underflow or overflow. Exponents too long
    // for an integer type must still end as infinity or zero.
    const struct { std::string text; float want; } cases[] = {
        // Just above the midpoint of 1 and the next float: a rounding to
        // double first would land on the midpoint and then on 1.
        {"1.00000005960464477550", 0x1.000002p0f},
        {"1.000000059604644775390625", 1.0f},  // the midpoint itself: ties to even
        {"1.000000059604644775390625" + zeros + "1", 0x1.000002p0f},
        {zeros + "1.5" + zeros, 1.5f},
        {"0." + zeros + "1", 0.0f},  // underflow without an exponent
        {"0." + zeros + "1e405", 1e4f},
        {"1" + zeros, INFINITY},  // overflow without an exponent
        {"1" + zeros + "e-398", 100.0f},
        {"3." + std::string(500, '3'), 3.33333333f},
        {"-0." + zeros + "7e999999999999999999999", -INFINITY},
        {"1e-99999999999999999999", 0.0f},
        {"7.0064923216240854e-46", 0x1p-149f},  // above half the smallest float
        {"7.0064923216240853e-46", 0.0f},       // below it
        {"3.4028235677973366e38", 3.4028235e38f},
        {"3.4028236e38", INFINITY},
    };
    // The failure message is cut to 60 characters because some of the texts run to hundreds of
    // digits.
    for (const auto& c : cases) EXPECT_EQ(kvTextToFloat(c.text), c.want) << c.text.substr(0, 60);
}

TEST(Strings, ResultsPastTheLengthLimitAreRefusedBeforeAllocating) {
    // Each result would pass 2^31 - 1 bytes: the error comes before any
    // buffer of that size is asked for (the sanitizers would stop a failed
    // allocation of it).
    const std::string mb(1 << 20, 'x');
    const int32_t before = kvActiveStrings();
    // 2^20 bytes repeated 2048 times is 2^31, one byte past the limit.
    EXPECT_EQ(errorOf([&] { Str(String(Str(mb), 2048)); }), "String too long");
    EXPECT_EQ(errorOf([&] { Str(String(Str("ab"), 0x40000000)); }), "String too long");
    // 2^20 matches of 4096 bytes come to 2^32, which a 32-bit sum would see as 0, so the length
    // has to be worked out in a wider type.
    EXPECT_EQ(errorOf([&] { Str(Replace(Str(mb), Str("x"), Str(std::string(4096, 'y')))); }), "String too long");
    EXPECT_EQ(Str(Replace(Str("abc"), Str("b"), Str("xyz"))).str(), "axyzc");

    // A record whose length stands just below the limit (only its length
    // is looked at before the refusal).
    StringRecord* big = kvNewString("abc");
    // With the length at the limit minus 1, adding two bytes gives the limit plus 1, the smallest
    // overshoot.
    big->size = uint32_t(kvMaxStringLength - 1);
    // A refused append leaves the record with its owner, which is why the next call can still use
    // it.
    EXPECT_EQ(errorOf([&] { kvAppend(big, "xy"); }), "String too long");
    EXPECT_EQ(errorOf([&] { _kvStrConcat(big, kvNewString("xy")); }), "String too long");  // releases both
    // Back at the starting count, so the refused calls released their operands on the error path
    // too.
    EXPECT_EQ(kvActiveStrings(), before);
}

TEST(Strings, FloatToText) {
    // Six significant digits are kept, so 1234567 prints as 1234570.0. The exponent form takes
    // over from 1e8 upwards and below 0.001, with at least three exponent digits. -1e-40 is
    // subnormal and has few bits left, hence the -9.99995e-041.
    const struct { float value; const char* text; } cases[] = {
        {0.0f, "0.0"}, {1.0f, "1.0"}, {0.5f, "0.5"}, {0.001234f, "0.001234"}, {3.14159274f, "3.14159"},
        {123456.7f, "123457.0"}, {1234567.0f, "1234570.0"}, {12345678.0f, "12345700.0"},
        {999999.5f, "1000000.0"}, {100000000.0f, "1.e+008"}, {15000000000.0f, "1.5e+010"},
        {0.0001f, "1.e-004"}, {-0.000123f, "-1.23e-004"}, {-2.5f, "-2.5"}, {0.1f, "0.1"},
        {0.001f, "0.001"}, {10.0f, "10.0"}, {NAN, "NaN"}, {INFINITY, "Infinity"}, {-INFINITY, "-Infinity"},
        {1e-30f, "1.e-030"}, {-1e-40f, "-9.99995e-041"}, {3.4028235e38f, "3.40282e+038"},
    };
    for (auto c : cases) EXPECT_EQ(take(_kvStrFromFloat(c.value)), c.text) << c.value;
}

TEST(Strings, IntToText) {
    // INT32_MIN has no positive counterpart in 32 bits, so a conversion that negates first would
    // fail on it.
    for (int32_t v : {0, 7, -7, 2147483647, INT32_MIN}) EXPECT_EQ(take(_kvStrFromInt(v)), std::to_string(v));
}

TEST(Strings, VariablesHoldIndependentCopies) {
    const int32_t before = kvActiveStrings();
    StringRecord* var = nullptr;
    // A variable that was never assigned is a null pointer and loads as a fresh empty record,
    // which take then releases.
    EXPECT_EQ(take(_kvStrLoad(&var)), "");
    _kvStrStore(&var, _kvStrConst("abc"));
    StringRecord* copy = _kvStrLoad(&var);
    EXPECT_NE(copy, var);
    // Joining uses up both operands, so the old copy pointer is dead here and is replaced by the
    // result.
    copy = _kvStrConcat(copy, _kvStrConst("def"));
    EXPECT_EQ(var->view(), "abc");
    EXPECT_EQ(take(copy), "abcdef");
    // Storing null releases the record the variable held, which brings the count back to its
    // start.
    _kvStrStore(&var, nullptr);
    EXPECT_EQ(kvActiveStrings(), before);
}

TEST(Strings, LongCopiesShareTheirTextUntilOneChanges) {
    const int32_t before = kvActiveStrings();
    const std::string text(1000, 'q');
    StringRecord* var = nullptr;
    _kvStrStore(&var, kvNewString(text));
    StringRecord* a = _kvStrLoad(&var);
    StringRecord* b = _kvStrLoad(&var);
    EXPECT_EQ(a->data, var->data);  // loading copied nothing
    // Every way of changing one copy leaves the others as they were.
    a = _kvStrConcat(a, _kvStrConst("!"));
    b = Upper(b);
    StringRecord* c = LSet(_kvStrLoad(&var), 1200);
    StringRecord* d = _kvStrConcat(_kvStrLoad(&var), _kvStrLoad(&var));  // a text appended to itself
    EXPECT_EQ(var->view(), text);
    EXPECT_EQ(take(a), text + "!");
    EXPECT_EQ(take(b), std::string(1000, 'Q'));
    EXPECT_EQ(take(c), text + std::string(200, ' '));
    EXPECT_EQ(take(d), text + text);
    // The last holder frees the text; a copy outlives its variable.
    StringRecord* e = _kvStrLoad(&var);
    _kvStrStore(&var, nullptr);
    EXPECT_EQ(take(e), text);
    const Str s(text), t = s;
    EXPECT_EQ(s.view().data(), t.view().data());
    EXPECT_EQ(kvActiveStrings(), before + 2);
}

TEST(Strings, DoubleReleaseCannotHandOutARecordTwice) {
    const int32_t before = kvActiveStrings();
    StringRecord* a = kvNewString("a");
    _kvStrRelease(a);
    _kvStrRelease(a);  // ignored: the record is already free
    EXPECT_EQ(kvActiveStrings(), before);
    std::vector<StringRecord*> fresh;
    // If the second release had queued the record again, two of these allocations would return the
    // same pointer. Sorting puts equal pointers side by side for adjacent_find.
    for (int i = 0; i < 1100; ++i) fresh.push_back(kvNewString("b"));
    std::sort(fresh.begin(), fresh.end());
    EXPECT_EQ(std::adjacent_find(fresh.begin(), fresh.end()), fresh.end());
    for (StringRecord* r : fresh) _kvStrRelease(r);
    EXPECT_EQ(kvActiveStrings(), before);
}

TEST(Strings, MillionsOfTemporariesLeaveOnlyLiveOnes) {
    const int32_t before = kvActiveStrings();
    StringRecord* var = nullptr;
    // Each pass makes a number text, a constant and their join. The join uses up the first two,
    // and the store releases the value from the pass before.
    for (int i = 0; i < 1000000; ++i) _kvStrStore(&var, _kvStrConcat(_kvStrFromInt(i), _kvStrConst("!")));
    EXPECT_EQ(kvActiveStrings(), before + 1);
    EXPECT_EQ(var->view(), "999999!");
    _kvStrRelease(var);
}

TEST(Str, HandsRecordsOverAndAdoptsResults) {
    const int32_t before = kvActiveStrings();
    {
        Str a("abc");
        // a.copy() gives the join a record of its own to use up, so a keeps its text. The
        // temporary Str hands its record over, and b adopts the result.
        Str b = _kvStrConcat(a.copy(), Str("def"));
        EXPECT_EQ(a, "abc");
        EXPECT_EQ(b, "abcdef");
        Str c = std::move(b);
        EXPECT_TRUE(b.empty());
        c += "!";
        EXPECT_EQ(c.view(), "abcdef!");
        // The comparison takes a's record, leaving a nothing to release when the block ends. The
        // count is read after the block, once the destructors have run.
        EXPECT_EQ(_kvStrCompare(std::move(a), Str("abc")), 0);
    }
    EXPECT_EQ(kvActiveStrings(), before);
}
