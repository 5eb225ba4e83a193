// Linking module images: link names, relocation arithmetic, symbol bounds,
// name resolution order and images cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "language/strings.h"
#include "language/system_commands.h"
#include "startup/command_line.h"
#include "startup/linker.h"
#include "startup/symbols.h"
#include "startup/userlibs.h"

namespace {

// Writes image bytes the way the format lays them out.
struct ImageBuilder {
    std::vector<uint8_t> code;
    std::vector<std::pair<std::string, uint32_t>> symbols, relative, absolute;

    // Least significant byte first: 258 comes out as 02 01 00 00.
    static void u32(std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    // The layout is the code length, the code, then the symbol, relative and absolute lists in
    // that order, each a count followed by entries of a NUL-terminated name and a 4-byte offset.
    // An empty builder gives 16 zero bytes: the code length and three counts.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        u32(out, uint32_t(code.size()));
        out.insert(out.end(), code.begin(), code.end());
        for (const auto* list : {&symbols, &relative, &absolute}) {
            u32(out, uint32_t(list->size()));
            for (const auto& [name, offset] : *list) {
                out.insert(out.end(), name.begin(), name.end());
                out.push_back(0);
                u32(out, offset);
            }
        }
        return out;
    }
};

// Copies with memcpy because a field may start at an unaligned offset such as 2. The offset counts
// from r.main, so main must be non-null and sit at the start of the code.
int32_t fieldAt(const LinkResult& r, uint32_t offset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(r.main) + offset, 4);
    return v;
}

// A file that cannot be opened yields an empty vector, not an error, so EveryTruncationIsRefused
// checks the size first.
std::vector<uint8_t> testImage(const char* name) {
    std::ifstream in(std::string(KV_IMAGE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(LinkName, DerivesFromDeclaration) {
    // The type sign in front is dropped, the name stops at the first parameter sign, and the rest
    // is lowercased behind _f. A declaration that starts with an underscore instead gains one more
    // underscore and keeps its case.
    const struct { const char* decl; const char* name; } cases[] = {
        {"$CommandLine", "_fcommandline"},
        {"_kvStrLoad", "__kvStrLoad"},
        {"PositionEntity%entity#x#y#z%global=0", "_fpositionentity"},
        {"AppTitle$title$close_prompt=\"\"", "_fapptitle"},
        {"%MilliSecs", "_fmillisecs"},
        {"#ATan2#floata#floatb", "_fatan2"},
        {"Key_Name%x", "_fkey_name"},
    };
    for (auto c : cases) EXPECT_EQ(linkName(c.decl), c.name) << c.decl;
}

TEST(SymbolTable, GroupsRegisterInOrderWithTheirSizes) {
    EXPECT_EQ(systemCommands().size(), 18u);
    const std::vector<kvCommand> all = runtimeSymbols();
    // An assertion, since the indexing below needs these entries to exist. The groups follow one
    // another: 18 entries at 0 to 17, 52 at 18 to 69, 17 at 70 to 86, then the strings from 87.
    ASSERT_GE(all.size(), 122u);
    EXPECT_STREQ(all.front().declaration, "End");
    EXPECT_STREQ(all[18].declaration, "_kvIntType");
    EXPECT_STREQ(all[18 + 51].declaration, "RuntimeStats");
    EXPECT_STREQ(all[18 + 52].declaration, "#Sin#degrees");
    EXPECT_STREQ(all[18 + 52 + 17].declaration, "$String$string%repeat");
    EXPECT_STREQ(all.back().declaration, "_kvCStrToStr");
    for (const kvCommand& c : all) EXPECT_NE(c.address, nullptr) << c.declaration;
}

TEST(Linker, PatchesRelativeAndAbsoluteFields) {
    ImageBuilder b;
    b.code = {0xC3, 0xE8, 0xFC, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};  // ret; call rel32 -4; abs; abs+4
    std::memcpy(&b.code[10], "\x04\0\0\0", 4);
    b.symbols = {{"__MAIN", 0}, {"_fown", 1}};
    b.relative = {{"_fmillisecs", 2}};
    b.absolute = {{"_fmillisecs", 6}, {"_fown", 10}};
    const LinkResult r = linkImage(b.bytes(), runtimeSymbols());
    ASSERT_NE(r.main, nullptr) << r.error;
    const auto base = reinterpret_cast<uintptr_t>(r.main);
    const auto target = reinterpret_cast<uintptr_t>(&MilliSecs);
    EXPECT_LT(base, uintptr_t(1) << 31);
    // A rel32 operand counts from the end of its 4-byte field. The field starts out as -4, so
    // adding target minus the field's address, base + 2, gives target - (base + 6).
    EXPECT_EQ(fieldAt(r, 2), int32_t(target - (base + 2 + 4)));
    EXPECT_EQ(uint32_t(fieldAt(r, 6)), uint32_t(target));
    EXPECT_EQ(uint32_t(fieldAt(r, 10)), uint32_t(base + 1 + 4));  // addend kept
}

// The name is defined both in the image, at offset 1, and in the runtime table; the patched field
// must hold main + 1, not the address of MilliSecs.
TEST(Linker, ModuleSymbolWinsOverRuntimeName) {
    ImageBuilder b;
    b.code = {0xC3, 0xC3, 0, 0, 0, 0};
    b.symbols = {{"_fmillisecs", 1}};
    b.absolute = {{"_fmillisecs", 2}};
    const LinkResult r = linkImage(b.bytes(), runtimeSymbols());
    ASSERT_NE(r.main, nullptr);
    EXPECT_EQ(uint32_t(fieldAt(r, 2)), uint32_t(reinterpret_cast<uintptr_t>(r.main) + 1));
}

TEST(Linker, SymbolOffsetsMustLieInsideTheCode) {
    ImageBuilder b;
    // Three bytes of code make 2 the last valid offset; 3 equals the size and is already refused.
    b.code = {0xC3, 0x90, 0x90};
    b.symbols = {{"_lend", 2}};
    EXPECT_NE(linkImage(b.bytes(), {}).main, nullptr);
    b.symbols = {{"_lpast", 3}};
    const LinkResult r = linkImage(b.bytes(), {});
    EXPECT_EQ(r.main, nullptr);
    EXPECT_EQ(r.error, kUnableToRun);
    EXPECT_EQ(r.exitCode, 255);
}

TEST(Linker, ZeroSymbolsAndRelocationsRun) {
    ImageBuilder b;
    b.code = {0xC3};
    const LinkResult r = linkImage(b.bytes(), {});
    ASSERT_NE(r.main, nullptr);
    r.main();  // returns at once
}

TEST(Linker, RefusesBadImages) {
    ImageBuilder b;
    b.code = {0xC3, 0, 0, 0};
    // The image is well formed, but neither it nor the runtime defines this name. That case has
    // its own message and exit code 0.
    b.relative = {{"_fnothere", 0}};
    LinkResult r = linkImage(b.bytes(), runtimeSymbols());
    EXPECT_EQ(r.error, "Can't find symbol: _fnothere");
    EXPECT_EQ(r.exitCode, 0);

    b.relative = {{"__MAIN", 1}};  // field would run past the code
    EXPECT_EQ(linkImage(b.bytes(), {}).error, kUnableToRun);

    b.relative.clear();
    b.code.clear();  // nothing to run
    EXPECT_EQ(linkImage(b.bytes(), {}).error, kUnableToRun);

    // One byte of code, then a symbol count of 0x7FFFFFFF with no entries behind it. The linker
    // has to refuse it instead of working through the count.
    std::vector<uint8_t> hugeCount = {1, 0, 0, 0, 0xC3, 0xff, 0xff, 0xff, 0x7f};
    EXPECT_EQ(linkImage(hugeCount, {}).error, kUnableToRun);
}

TEST(Linker, EmptyOrMalformedNamesAreRefused) {
    // A well-formed image links; each broken name in any of the three lists
    // refuses it as malformed, before anything could run.
    const std::string bad[] = {"", " ", "_f\x01x", "_fa b", "\xff\xfe", "__MAIN\x7f"};
    ImageBuilder good;
    good.code = {0xC3, 0, 0, 0, 0, 0, 0, 0};
    good.symbols = {{"__MAIN", 0}, {"_l.x$1", 1}};
    good.relative = {{"_l.x$1", 2}};
    good.absolute = {{"__MAIN", 4}};
    LinkResult ok = linkImage(good.bytes(), {});
    ASSERT_NE(ok.main, nullptr) << ok.error;
    releaseImage(ok);
    for (const std::string& name : bad) {
        for (int list = 0; list < 3; ++list) {
            ImageBuilder b = good;
            auto& entries = list == 0 ? b.symbols : list == 1 ? b.relative : b.absolute;
            // Offset 0 is in range for each list, so only the name can cause the refusal. In the
            // relocation lists these names are also undefined, yet the expected error is
            // kUnableToRun: the name check has to come before the lookup.
            entries.push_back({name, 0});
            const LinkResult r = linkImage(b.bytes(), {});
            EXPECT_EQ(r.main, nullptr) << list << " '" << name << "'";
            EXPECT_EQ(r.error, kUnableToRun) << list << " '" << name << "'";
            EXPECT_EQ(r.exitCode, kUnableToRunExit);
        }
    }
}

TEST(Linker, EveryTruncationIsRefused) {
    const std::vector<uint8_t> image = testImage("hello.kvi");
    ASSERT_GT(image.size(), 100u);
    const std::vector<kvCommand> symbols = runtimeSymbols();
    // The whole image must link, or the refusals below would prove nothing about the cuts.
    ASSERT_NE(linkImage(image, symbols).main, nullptr);
    for (size_t n = 0; n < image.size(); ++n) {
        const LinkResult r = linkImage(std::span(image.data(), n), symbols);
        ASSERT_EQ(r.main, nullptr) << "cut at " << n;
        ASSERT_EQ(r.error, kUnableToRun) << "cut at " << n;
    }
}

TEST(Linker, CorruptImagesNeverReadOutside) {
    const std::vector<uint8_t> image = testImage("hello.kvi");
    const std::vector<kvCommand> symbols = runtimeSymbols();
    // A fixed seed gives the same 1200 overwrites (300 rounds of 4) on each run, so a failure can
    // be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bad = image;
        // Since C++17 the right side of an assignment is evaluated before the left, so the value
        // is drawn first and the index second, in a fixed order.
        for (int k = 0; k < 4; ++k) bad[next() % bad.size()] = uint8_t(next() >> 16);
        const LinkResult r = linkImage(bad, symbols);  // linked or refused; never a crash
        EXPECT_TRUE(r.main != nullptr || !r.error.empty());
    }
}

TEST(CommandLine, ArgumentTextDropsTheProgramName) {
    // After a quoted name the spaces are kept; an unquoted name loses its leading spaces and the
    // space behind it. An unclosed quote makes the whole line the name.
    const struct { const char* line; const char* args; } cases[] = {
        {"game.exe", ""},
        {"\"C:\\Games\\ptep.exe\"   -x  ", "   -x  "},
        {"\"C:\\Games\\ptep.exe", ""},
        {"  game.exe a b", "a b"},
        {"", ""},
    };
    for (auto c : cases) EXPECT_EQ(argumentText(c.line), c.args) << c.line;
    EXPECT_EQ(joinCommandLine({"/bin/korvo", "a b", "c"}), "/bin/korvo \"a b\" c");
}

TEST(UserLibs, CTextRingKeeps256Buffers) {
    const char* first = _kvStrToCStr(_kvStrConst("first"));
    EXPECT_STREQ(first, "first");
    // EXPECT_NE compares addresses here, while EXPECT_STREQ compares text. Together with first,
    // these 255 calls use up the 256 buffers, so none may return first's address.
    for (int i = 0; i < 255; ++i) EXPECT_NE(_kvStrToCStr(_kvStrConst("x")), first);
    EXPECT_STREQ(first, "first");  // still valid after 255 more calls
    EXPECT_EQ(_kvStrToCStr(_kvStrConst("again")), first);  // the 257th call reuses it
    EXPECT_STREQ(first, "again");
    StringRecord* back = _kvCStrToStr("text");
    EXPECT_EQ(back->view(), "text");
    _kvStrRelease(back);
}
