// The image writer: the file format, the layouts of the records it writes
// for the runtime, and the images it refuses to write.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "compiler/image_writer.h"

using namespace kvc;

namespace {

// The low half comes first. The high half is widened before the shift, since shifting a 32-bit
// value by 32 is undefined. read32 gives 0 past the end, so an image that is too short shows up as
// a wrong value.
uint64_t wordAt(const ImageWriter& w, uint32_t offset) { return w.read32(offset) | uint64_t(w.read32(offset + 4)) << 32; }

// The absolute relocations as "name@offset=stored" for one comparison.
std::vector<std::string> absoluteFields(const ImageWriter& w) {
    std::vector<std::string> out;
    // Entries keep the order in which the relocations were added, so the tests fix that order too.
    // The stored value is shown as signed.
    for (const NamedOffset& r : w.absolute())
        out.push_back(r.name + "@" + std::to_string(r.offset) + "=" + std::to_string(int32_t(w.read32(r.offset))));
    return out;
}

// Writes the low byte first whatever the host's byte order: 9 becomes 09 00 00 00.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void putName(std::vector<uint8_t>& out, const char* name, uint32_t offset) {
    // The + 1 copies the terminating zero as well, which is what separates the name from the
    // offset after it.
    out.insert(out.end(), name, name + std::strlen(name) + 1);
    putU32(out, offset);
}

}  // namespace

// The file is the code size and the code, then three counted lists of names with offsets: symbols,
// relative relocations and absolute ones. The expected bytes are put together by hand, so an error
// in the writer cannot hide in the expectation.
TEST(ImageWriter, WritesTheFileFormat) {
    ImageWriter w;
    w.defineSymbol("__MAIN");
    w.byte(0xC3);
    w.defineSymbol("_fown");
    // addRelative only records an offset and writes nothing. It has to come before the u32 that
    // fills the field, while size() is still the field's start, 1.
    w.addRelative("_fother", w.size());
    w.u32(uint32_t(-4));
    // abs32 both writes the field, here with the addend 2, and records its relocation at offset 5.
    // The code ends at 5 + 4 = 9 bytes.
    w.abs32("_vx", 2);
    const ImageResult r = w.finish();
    ASSERT_TRUE(r.ok()) << r.error;

    std::vector<uint8_t> expected;
    putU32(expected, 9);
    expected.insert(expected.end(), {0xC3, 0xFC, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0});
    putU32(expected, 2);
    putName(expected, "__MAIN", 0);
    putName(expected, "_fown", 1);
    putU32(expected, 1);
    putName(expected, "_fother", 1);
    putU32(expected, 1);
    putName(expected, "_vx", 5);
    EXPECT_EQ(r.bytes, expected);
}

TEST(ImageWriter, BufferHelpers) {
    ImageWriter w;
    w.byte(1);
    w.align(8);
    EXPECT_EQ(w.size(), 8u);
    w.align(8);  // already aligned: nothing added
    EXPECT_EQ(w.size(), 8u);
    // The text takes three bytes with its closing zero, 8 to 10. The words after it are not
    // aligned: u64 starts at 11 and absWord at 19, which ends at 27.
    w.text("ab");
    w.u64(0x1122334455667788ull);
    w.absWord("__kvIntType");
    EXPECT_EQ(w.size(), 27u);
    EXPECT_EQ(w.code()[10], 0);
    EXPECT_EQ(wordAt(w, 11), 0x1122334455667788ull);
    EXPECT_EQ(wordAt(w, 19), 0u);  // the high half stays 0; the linker fills the low one
    EXPECT_EQ(absoluteFields(w), std::vector<std::string>{"__kvIntType@19=0"});
    // Four bytes from 25 would reach 28, one past the size of 27. The patch at 24 needs bytes 24
    // to 27 and fails by a single byte.
    EXPECT_EQ(w.read32(25), 0u);  // a read past the end yields 0
    w.patch32(24, 1);             // and a patch past the end is an error
    EXPECT_EQ(w.error(), "patch past the end of the code");
}

TEST(ImageWriter, TypeRecordLayout) {
    ImageWriter w;
    w.byte(0xC3);
    // The custom type's name becomes the symbol _tother, while the vector's label _7 is used as
    // given. Both are only referred to: the record defines no symbol but its own.
    const FieldType fields[] = {FieldType::integer(), FieldType::floating(), FieldType::string(),
                                FieldType::custom("Other"), FieldType::vector("_7")};
    EXPECT_EQ(w.typeRecord("Thing", fields), "_tthing");
    ASSERT_EQ(w.symbols().size(), 1u);
    EXPECT_EQ(w.symbols()[0].name, "_tthing");
    const uint32_t t = w.symbols()[0].offset;
    // The single code byte is padded to 8, since the record starts on an 8-byte boundary.
    EXPECT_EQ(t, 8u);
    EXPECT_EQ(w.size(), t + 8 * (1 + 5 + 5 + 1 + 5));

    // code, then two sentinels (fields, next, prev, type, refcount), the
    // field count and the descriptors. next and prev hold the stored
    // addends of their relocations: the sentinel's offset in the record.
    const uint64_t words[] = {5, 0, 8, 8, 0, uint64_t(-1), 0, 48, 48, 0, uint64_t(-1), 5};
    for (size_t i = 0; i < std::size(words); ++i) EXPECT_EQ(wordAt(w, t + 8 * uint32_t(i)), words[i]) << "word " << i;
    // The offsets follow from the record's start at 8. The first sentinel's next is word 2, at 8 +
    // 16 = 24, and the first descriptor is word 12, at 8 + 96 = 104. The stored 8 and 48 are
    // relative to _tthing, not to the start of the code.
    EXPECT_EQ(absoluteFields(w), (std::vector<std::string>{
                                     "_tthing@24=8", "_tthing@32=8",    // live list: next, prev -> itself
                                     "_tthing@64=48", "_tthing@72=48",  // free list
                                     "__kvIntType@104=0", "__kvFltType@112=0", "__kvStrType@120=0",
                                     "_tother@128=0", "_7@136=0"}));
}

TEST(ImageWriter, VectorTypeRecordLayout) {
    ImageWriter w;
    w.byte(0xC3);
    // Three words: the kind, the element count and the address of the element type's descriptor,
    // which the linker fills in. The label is used unchanged as the symbol.
    w.vectorTypeRecord("_12", 10, FieldType::custom("Thing"));
    ASSERT_EQ(w.symbols().size(), 1u);
    EXPECT_EQ(w.symbols()[0].name, "_12");
    EXPECT_EQ(w.symbols()[0].offset, 8u);
    EXPECT_EQ(wordAt(w, 8), 6u);
    EXPECT_EQ(wordAt(w, 16), 10u);
    EXPECT_EQ(wordAt(w, 24), 0u);
    EXPECT_EQ(absoluteFields(w), std::vector<std::string>{"_tthing@24=0"});
}

TEST(ImageWriter, DataTableLayout) {
    ImageWriter w;
    w.byte(0xC3);
    const DataValue values[] = {DataValue::integer(42), DataValue::floating(2.5f), DataValue::textValue("ab"),
                                DataValue::integer(-1), DataValue::textValue("")};
    w.dataTable(values);
    ASSERT_EQ(w.symbols().size(), 1u);
    EXPECT_EQ(w.symbols()[0].name, "__DATA");
    const uint32_t d = w.symbols()[0].offset;
    EXPECT_EQ(d, 8u);
    // Each entry is a 4-byte kind and a 4-byte value, closed by an entry of kind 0. Six entries
    // from offset 8 end at 56, where the texts begin: "ab" takes 56 to 58 and the empty text is
    // the single zero at 59. A float is stored as its bits, so 2.5 is 0x40200000.
    const uint32_t entries[][2] = {{1, 42}, {2, 0x40200000}, {4, 56}, {1, uint32_t(-1)}, {4, 59}, {0, 0}};
    for (uint32_t i = 0; i < std::size(entries); ++i) {
        EXPECT_EQ(w.read32(d + 8 * i), entries[i][0]) << "entry " << i;
        EXPECT_EQ(w.read32(d + 8 * i + 4), entries[i][1]) << "entry " << i;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.code().data()) + 56), "ab");
    EXPECT_EQ(w.code()[59], 0);
    EXPECT_EQ(w.size(), 60u);
    // A text address is the image's own address plus the text's offset.
    EXPECT_EQ(absoluteFields(w), (std::vector<std::string>{"__MAIN@28=56", "__MAIN@44=59"}));
}

TEST(ImageWriter, LibsBlockLayout) {
    ImageWriter w;
    w.byte(0xC3);
    // fb with the symbol _fbee shows that the symbol is taken as given and not made from the
    // function's name. The second library has no functions, so its list is just the empty name.
    const ImportedLibrary libs[] = {{"liba.so", {{"fa", "_ffa"}, {"fb", "_fbee"}}}, {"libb.so", {}}};
    w.libsBlock(libs);
    // Library name, function records (name, 4-byte slot address) up to an
    // empty name, and an empty library name at the end.
    static const char kBlock[] = "liba.so\0fa\0\0\0\0\0fb\0\0\0\0\0\0libb.so\0\0";
    const std::string block(kBlock, sizeof kBlock);  // with the literal's own zero: the last one
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.code().data()) + 1, block.size()), block);
    // One symbol for the block and one for each function's slot; a library adds none.
    EXPECT_EQ(w.symbols().size(), 3u);
    EXPECT_EQ(w.symbols()[0].name, "__LIBS");
    EXPECT_EQ(w.symbols()[0].offset, 1u);
    // The 8-byte slots follow, aligned.
    EXPECT_EQ(w.symbols()[1].name, "_ffa");
    // The block fills bytes 1 to 33, so the next multiple of 8 is 40.
    EXPECT_EQ(w.symbols()[1].offset, 40u);
    EXPECT_EQ(w.symbols()[2].name, "_fbee");
    EXPECT_EQ(w.symbols()[2].offset, 48u);
    EXPECT_EQ(w.size(), 56u);
    EXPECT_EQ(absoluteFields(w), (std::vector<std::string>{"_ffa@12=0", "_fbee@19=0"}));
}

// Names are lowered because the language ignores case, so MoveIt and moveit have to meet in one
// symbol. Digits and underscores stay as they are.
TEST(ImageWriter, ModuleNames) {
    EXPECT_EQ(moduleSymbol('f', "MoveIt"), "_fmoveit");
    EXPECT_EQ(moduleSymbol('v', "x_2"), "_vx_2");
    EXPECT_EQ(labelSymbol(12), "_12");
    EXPECT_EQ(FieldType::custom("Alien").descriptor, "_talien");
}

TEST(ImageWriter, RefusesImagesTheLinkerWould) {
    struct Case {
        const char* what;
        std::function<void(ImageWriter&)> build;
        const char* error;
    };
    // Starts from an image that is valid, eight bytes with __MAIN at 0, so the one step added by
    // the case is what gets refused. The inner lambda captures more by value because it outlives
    // this call.
    auto withMain = [](std::function<void(ImageWriter&)> more) {
        return [more](ImageWriter& w) {
            w.defineSymbol("__MAIN");
            w.u64(0xC3);
            more(w);
        };
    };
    // The bounds are tight. _lend is defined at offset 8 of an 8-byte image, where no code is
    // left, and a 4-byte field at 6 would end at 10.
    const Case cases[] = {
        {"nothing", [](ImageWriter&) {}, "no code"},
        {"no main", [](ImageWriter& w) { w.byte(0xC3); }, "no __MAIN"},
        {"main not at 0",
         [](ImageWriter& w) {
             w.u64(0);
             w.defineSymbol("__MAIN", 4);
         },
         "__MAIN must be at offset 0"},
        {"empty symbol", withMain([](ImageWriter& w) { w.defineSymbol("", 1); }), "name not printable ASCII: \"\""},
        {"space", withMain([](ImageWriter& w) { w.addRelative("_fa b", 0); }), "name not printable ASCII: \"_fa b\""},
        {"non-ASCII", withMain([](ImageWriter& w) { w.abs32("_f\xe9"); }), "name not printable ASCII: \"_f\xe9\""},
        {"control", withMain([](ImageWriter& w) { w.addAbsolute("_f\x01", 0); }),
         "name not printable ASCII: \"_f\x01\""},
        {"symbol past end", withMain([](ImageWriter& w) { w.defineSymbol("_lend"); }),
         "symbol _lend lies past the end of the code"},
        {"field past end", withMain([](ImageWriter& w) { w.addRelative("_fx", 6); }),
         "relocation against _fx past the end of the code"},
        {"twice", withMain([](ImageWriter& w) { w.defineSymbol("__MAIN", 2); }), "symbol __MAIN defined twice"},
        {"unnamed library", withMain([](ImageWriter& w) { w.libsBlock(std::vector<ImportedLibrary>{{"", {}}}); }),
         "a user library without a file name"},
    };
    for (const Case& c : cases) {
        // A fresh writer for each case, since an error stays with the writer that met it.
        ImageWriter w;
        c.build(w);
        const ImageResult r = w.finish();
        EXPECT_EQ(r.error, c.error) << c.what;
        // A refused image must hand back no bytes at all, so that a caller cannot write out a
        // partial file.
        EXPECT_TRUE(r.bytes.empty()) << c.what;
    }
}
