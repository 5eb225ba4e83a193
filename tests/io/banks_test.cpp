// Banks: values at offsets, growing and shrinking, overlapping copies,
// checks that keep every access inside the bank, streams and CallDLL.
#include "io/banks.h"
#include "io/filesystem.h"
#include "io/streams.h"
#include "io_fixture.h"
#include "language/str.h"

using Banks = ScratchDir;

TEST_F(Banks, PeekAndPokeLittleEndian) {
    const int32_t b = CreateBank(8);
    EXPECT_EQ(BankSize(b), 8);
    // A byte keeps the low eight bits of the value: 300 is 256 + 44, so 44 comes back.
    PokeByte(b, 0, 300);
    EXPECT_EQ(PeekByte(b, 0), 44);
    // Shorts are read unsigned, so the stored ff ff gives 65535, while PeekInt below is signed and
    // returns the -1 it was given.
    PokeShort(b, 0, -1);
    EXPECT_EQ(PeekShort(b, 0), 65535);
    PokeInt(b, 4, -1);
    EXPECT_EQ(PeekInt(b, 4), -1);
    PokeFloat(b, 4, 1.5f);
    EXPECT_EQ(PeekFloat(b, 4), 1.5f);
    // 1.5f has the bits 0x3fc00000. With the low byte first, its top byte 3f lands at offset 4 + 3
    // = 7.
    EXPECT_EQ(PeekByte(b, 7), 0x3f);
    EXPECT_EQ(BankSize(CreateBank()), 0);
    FreeBank(b);
    FreeBank(b);  // ignored
    EXPECT_EQ(errorOf([&] { BankSize(b); }), "kvBank does not exist");
}

TEST_F(Banks, AccessesStayInsideTheBank) {
    const int32_t b = CreateBank(4);
    // The lambdas capture nothing, so they convert to plain function pointers and receive the bank
    // as an argument.
    const struct { void (*call)(int32_t); const char* what; } cases[] = {
        {[](int32_t h) { PeekByte(h, 4); }, "PeekByte at size"},
        {[](int32_t h) { PeekByte(h, -1); }, "negative offset"},
        {[](int32_t h) { PeekShort(h, 3); }, "PeekShort across the end"},
        {[](int32_t h) { PokeInt(h, 1, 0); }, "PokeInt across the end"},
        {[](int32_t h) { PeekFloat(h, INT32_MAX); }, "offset overflowing"},
        {[](int32_t h) { CopyBank(h, 0, h, 1, 4); }, "copy past the end"},
        {[](int32_t h) { CopyBank(h, 0, h, 0, -1); }, "negative count"},
    };
    for (auto c : cases) EXPECT_EQ(errorOf([&] { c.call(b); }), "Offset out of range") << c.what;
    // The refused PokeInt at offset 1 must not have stored the part that would have fitted.
    EXPECT_EQ(PeekInt(b, 0), 0);
    EXPECT_EQ(errorOf([] { CreateBank(-1); }), "Illegal bank size");
    EXPECT_EQ(errorOf([&] { ResizeBank(b, -5); }), "Illegal bank size");
}

TEST_F(Banks, GrowingShowsZeros) {
    const int32_t b = CreateBank(10);
    for (int i = 0; i < 10; ++i) PokeByte(b, i, i + 1);
    ResizeBank(b, 5);
    // Shrinking dropped bytes 5 to 9, so growing back must show zeros there and not the old values
    // 6 to 10.
    ResizeBank(b, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(PeekByte(b, i), i < 5 ? i + 1 : 0) << i;
    ResizeBank(b, 1000);
    EXPECT_EQ(PeekByte(b, 999), 0);
    EXPECT_EQ(PeekByte(b, 4), 5);
}

TEST_F(Banks, OverlappingCopiesDoNotSmear) {
    const int32_t b = CreateBank(11);
    for (int i = 0; i < 10; ++i) PokeByte(b, i, i + 1);
    // Source 0-9 and target 1-10 overlap. A plain forward byte loop would spread the first 1 over
    // the whole target; the right result is 1, 1, 2, up to 10.
    CopyBank(b, 0, b, 1, 10);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(PeekByte(b, i), i == 0 ? 1 : i) << i;
}

TEST_F(Banks, StreamsAndOutsideLibraries) {
    const int32_t b = CreateBank(4);
    // The bytes lie as 01 02 03 04, so three bytes from offset 1 are 02 03 04.
    PokeInt(b, 0, 0x04030201);
    const int32_t out = WriteFile(Str("bank.bin"));
    EXPECT_EQ(WriteBytes(b, out, 1, 3), 3);
    CloseFile(out);
    EXPECT_EQ(get("bank.bin"), "\x02\x03\x04");
    const int32_t in = ReadFile(Str("bank.bin"));
    EXPECT_EQ(ReadBytes(b, in, 0, 4), 3);  // only three bytes there
    EXPECT_EQ(errorOf([&] { ReadBytes(b, in, 2, 3); }), "Offset out of range");
    EXPECT_EQ(errorOf([&] { ReadBytes(b, 999, 0, 1); }), "Stream does not exist");
    CloseFile(in);
    // The short read replaced offsets 0 to 2 and left the old 04 at offset 3.
    EXPECT_EQ(PeekInt(b, 0), 0x04040302);

    EXPECT_EQ(CallDLL(Str("libkv-no-such-library.so"), Str("f")), 0);
    EXPECT_EQ(CallDLL(Str("libc.so.6"), Str("no_such_function_here")), 0);
    EXPECT_EQ(errorOf([] { CallDLL(Str("libc.so.6"), Str("abs"), 4242); }), "kvBank does not exist");

    const int32_t sums = CreateBank(4);
    EXPECT_EQ(CallDLL(Str(KV_USERLIB), Str("kv_sum"), b, sums), 4);
    EXPECT_EQ(PeekInt(sums, 0), 2 + 3 + 4 + 4);
    EXPECT_EQ(CallDLL(Str(KV_USERLIB), Str("kv_sum")), 0);  // no banks: null and 0
}

TEST_F(Banks, LibraryNamesWithAZeroByteNameNothing) {
    const int32_t in = CreateBank(4), out = CreateBank(4);
    PokeInt(in, 0, 5);
    // Proves that the plain names work, so each 0 below comes from the altered name and not from a
    // library that failed to load.
    ASSERT_EQ(CallDLL(Str(KV_USERLIB), Str("kv_sum"), in, out), 4);
    // The explicit length 2 matters: built from a bare literal, the string would stop at the zero
    // byte.
    EXPECT_EQ(CallDLL(Str(std::string(KV_USERLIB) + std::string("\0x", 2)), Str("kv_sum"), in, out), 0);
    EXPECT_EQ(CallDLL(Str(KV_USERLIB), Str(std::string("kv_sum\0x", 8)), in, out), 0);
    EXPECT_EQ(CallDLL(Str(std::string("libc.so.6\0x", 11)), Str("abs")), 0);
    EXPECT_EQ(CallDLL(Str(""), Str("abs")), 0);  // not the runtime itself
}
