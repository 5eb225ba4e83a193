// Files as streams and the file system commands: round trips of every
// value kind, short reads, the read-ahead that ReadAvail reports, update
// mode, directory listings and the module closing what is left open.
#include <sys/stat.h>

#include "io/filesystem.h"
#include "io/streams.h"
#include "io_fixture.h"
#include "language/str.h"
#include "support/run_program.h"

namespace {

// The std::string result compares by length, so text with zero bytes inside is checked in full.
std::string s(Str v) { return v.str(); }

}  // namespace

using Files = ScratchDir;

TEST_F(Files, ValuesRoundTrip) {
    const int32_t out = WriteFile(Str("data.bin"));
    ASSERT_NE(out, 0);
    WriteByte(out, 300);
    WriteShort(out, -1);
    WriteInt(out, -123456);
    WriteFloat(out, 2.5f);
    WriteString(out, Str(""));
    WriteString(out, Str(std::string("a\0b", 3)));
    WriteLine(out, Str("line one"));
    CloseFile(out);
    // In order: 300 cut to 2c, -1 as a short, -123456 (0xfffe1dc0) low byte first, 2.5f
    // (0x40200000), a four-byte length 0, length 3 with its text, and the line closed by CR LF.
    // That is 1 + 2 + 4 + 4 + 4 + 7 + 10 = 32 bytes.
    EXPECT_EQ(get("data.bin"), std::string("\x2c\xff\xff\xc0\x1d\xfe\xff\x00\x00\x20\x40"
                                           "\0\0\0\0\x03\0\0\0a\0bline one\r\n", 32));

    // The name differs in case from the file written above; opening has to find it all the same.
    const int32_t in = ReadFile(Str("DATA.BIN"));
    ASSERT_NE(in, 0);
    EXPECT_EQ(ReadByte(in), 44);
    EXPECT_EQ(ReadShort(in), 65535);
    EXPECT_EQ(ReadInt(in), -123456);
    EXPECT_EQ(ReadFloat(in), 2.5f);
    EXPECT_EQ(s(ReadString(in)), "");
    EXPECT_EQ(s(ReadString(in)), std::string("a\0b", 3));
    EXPECT_EQ(s(ReadLine(in)), "line one");
    EXPECT_EQ(Eof(in), 1);
    // Reading at the end gives 0 and raises nothing.
    EXPECT_EQ(ReadByte(in), 0);
    CloseFile(in);
}

TEST_F(Files, ShortReadsAreZeroFilled) {
    put("ff", "\xff\xff\xff\xff");
    put("three", "\x01\x02\x03");
    // The length prefix promises 16 bytes, but three follow.
    put("cut", std::string("\x10\0\0\0abc", 7));
    put("len2", "\x05\x00");
    int32_t f = ReadFile(Str("ff"));
    EXPECT_EQ(ReadInt(f), -1);
    CloseFile(f);
    f = ReadFile(Str("three"));
    // The missing fourth byte counts as zero: 01 02 03 gives 0x00030201.
    EXPECT_EQ(ReadInt(f), 0x030201);
    EXPECT_EQ(ReadInt(f), 0);
    CloseFile(f);
    f = ReadFile(Str("cut"));
    EXPECT_EQ(s(ReadString(f)), "abc");  // the body ends early: what arrived
    CloseFile(f);
    f = ReadFile(Str("len2"));
    EXPECT_EQ(s(ReadString(f)), "");  // the length itself is cut short
    CloseFile(f);
    // The prefix 0x7fffffff claims 2147483647 bytes with four behind it, so the length cannot be
    // trusted as an allocation size.
    put("huge", std::string("\xff\xff\xff\x7f", 4) + "tiny");
    f = ReadFile(Str("huge"));
    EXPECT_EQ(s(ReadString(f)), "tiny");  // a corrupt length reserves nothing it cannot fill
    CloseFile(f);
}

TEST_F(Files, LinesDropCarriageReturnsAndEndWithoutLineFeed) {
    put("lines.txt", "first\r\nse\rcond\n\nlast");
    const int32_t f = ReadFile(Str("lines.txt"));
    EXPECT_EQ(ReadAvail(f), 0);  // nothing read ahead yet
    EXPECT_EQ(s(ReadLine(f)), "first");
    // The file has 20 bytes and the first line took 7 with its CR LF. The remaining 13 were
    // already read ahead by that one ReadLine.
    EXPECT_EQ(ReadAvail(f), 13);
    // The carriage return in the middle of the line is dropped too, not just one before the line
    // feed.
    EXPECT_EQ(s(ReadLine(f)), "second");
    EXPECT_EQ(s(ReadLine(f)), "");
    EXPECT_EQ(s(ReadLine(f)), "last");
    EXPECT_EQ(Eof(f), 1);
    EXPECT_EQ(s(ReadLine(f)), "");
    CloseFile(f);
}

TEST_F(Files, UpdateModeSeeksReadsAndWrites) {
    put("u.bin", "0123456789");
    const int32_t f = OpenFile(Str("u.bin"));
    ASSERT_NE(f, 0);
    EXPECT_EQ(ReadByte(f), '0');
    EXPECT_EQ(FilePos(f), 1);
    // The write has to follow the position the program sees, even if the read before it fetched
    // more bytes from the file.
    WriteByte(f, 'X');  // lands at position 1, after the byte read
    EXPECT_EQ(FilePos(f), 2);
    EXPECT_EQ(ReadByte(f), '2');
    EXPECT_EQ(SeekFile(f, 8), 8);
    EXPECT_EQ(ReadShort(f), '8' | '9' << 8);
    // ReadShort left the position at 10, the old end, so the integer extends the file. Its low
    // byte goes first, which spells DCBA.
    WriteInt(f, 0x41424344);
    CloseFile(f);
    EXPECT_EQ(get("u.bin"), "0X23456789DCBA");
    EXPECT_EQ(OpenFile(Str("absent.bin")), 0);
    EXPECT_EQ(ReadFile(Str("")), 0);
    // The system lets a folder be opened for reading, so the command itself has to turn it down.
    mkdir("adir", 0777);
    EXPECT_EQ(ReadFile(Str("adir")), 0);
}

TEST_F(Files, HandlesOfTheWrongKindRaise) {
    const int32_t dir = ReadDir(Str("."));
    // The handle is live but belongs to a directory; a stream command must check the kind, not
    // just that the handle exists.
    EXPECT_EQ(errorOf([&] { ReadByte(dir); }), "Stream does not exist");
    EXPECT_EQ(errorOf([] { CloseFile(12345); }), "File does not exist");
    EXPECT_EQ(errorOf([] { NextFile(0); }), "Directory does not exist");
    CloseDir(dir);
    CloseDir(dir);  // ignored
    const int32_t f = WriteFile(Str("x"));
    CloseFile(f);
    EXPECT_EQ(errorOf([&] { WriteByte(f, 1); }), "Stream does not exist");
    const int32_t a = WriteFile(Str("a"));
    // A buffer of zero bytes could never move any data, so it raises before the copy starts.
    EXPECT_EQ(errorOf([&] { CopyStream(a, a, 0); }), "Illegal buffer size");
    CloseFile(a);
}

TEST_F(Files, CopyStreamCopiesIntoFiles) {
    std::string big(100000, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values, so zeros and line ends must pass
    // unchanged. The size is no multiple of 4096: after 24 full blocks, 1696 bytes remain for a
    // partial one.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    put("src", big);
    const int32_t in = ReadFile(Str("src"));
    const int32_t out = WriteFile(Str("dst"));
    CopyStream(in, out, 4096);
    CloseFile(in);
    CloseFile(out);
    EXPECT_EQ(get("dst"), big);
}

TEST_F(Files, DirectoriesAndFileTypes) {
    put("b.txt", "12345");
    put("A.txt", "1");
    mkdir("sub", 0777);
    for (const char* name : {".", "./", ".\\"}) {
        const int32_t d = ReadDir(Str(name));
        ASSERT_NE(d, 0) << name;
        std::vector<std::string> got;
        // An empty name marks the end of the listing.
        for (std::string n = s(NextFile(d)); !n.empty(); n = s(NextFile(d))) got.push_back(n);
        // Names come out sorted, although b.txt was created before A.txt.
        EXPECT_EQ(got, (std::vector<std::string>{".", "..", "A.txt", "b.txt", "sub"})) << name;
        CloseDir(d);
    }
    EXPECT_EQ(ReadDir(Str("nowhere")), 0);
    EXPECT_EQ(FileType(Str("B.TXT")), 1);
    EXPECT_EQ(FileType(Str("SUB")), 2);
    EXPECT_EQ(FileType(Str("none")), 0);
    EXPECT_EQ(FileSize(Str("b.txt")), 5);
    EXPECT_EQ(FileSize(Str("sub")), 0);
    EXPECT_EQ(FileSize(Str("none")), 0);

    // The target matches A.txt regardless of case, so that file is overwritten and no second one
    // appears beside it.
    CopyFile(Str("b.txt"), Str("A.TXT"));  // replaces the existing file
    EXPECT_EQ(get("A.txt"), "12345");
    // B.txt resolves to the source itself. Opening it for writing first would empty it before a
    // byte was copied.
    CopyFile(Str("b.txt"), Str("B.txt"));  // onto itself: untouched
    EXPECT_EQ(get("b.txt"), "12345");
    DeleteFile(Str("a.txt"));
    EXPECT_EQ(FileType(Str("A.txt")), 0);
    DeleteFile(Str("sub"));  // not a file: refused
    // Also gives sub some content, which the refused DeleteDir below depends on.
    CreateDir(Str("sub\\deeper"));
    EXPECT_EQ(FileType(Str("Sub/Deeper")), 2);
    DeleteDir(Str("sub"));  // not empty: refused
    EXPECT_EQ(FileType(Str("sub")), 2);
    ChangeDir(Str("SUB\\deeper"));
    // The result carries the names as they are on disk, not as typed, and ends in a slash.
    EXPECT_EQ(s(CurrentDir()), dir_ + "/sub/deeper/");
    ChangeDir(Str(".."));
    DeleteDir(Str("deeper"));
    EXPECT_EQ(FileType(Str("deeper")), 0);
}

TEST_F(Files, NamesWithAZeroByteNameNoFile) {
    // Each name reads as an existing file or folder up to its zero byte; the
    // command must act on nothing, not on that shorter name.
    put("keep", "precious");
    put("other", "other");
    mkdir("dir", 0777);
    mkdir("empty", 0777);
    // The lengths count the zero byte and the text after it, as in 4 + 1 + 4 = 9 for the first
    // name.
    const std::string keep("keep\0.bak", 9), dir("dir\0x", 5), empty("empty\0x", 7), fresh("fresh\0x", 7);
    EXPECT_EQ(ReadFile(Str(keep)), 0);
    EXPECT_EQ(OpenFile(Str(keep)), 0);
    // Opening the shorter name for writing would empty the file; the content check on keep below
    // would show it.
    EXPECT_EQ(WriteFile(Str(keep)), 0);
    EXPECT_EQ(FileType(Str(keep)), 0);
    EXPECT_EQ(FileSize(Str(keep)), 0);
    DeleteFile(Str(keep));
    // The odd name is tried as target and then as source; the second copy must not even create its
    // target.
    CopyFile(Str("other"), Str(keep));
    CopyFile(Str(keep), Str("copy"));
    EXPECT_EQ(get("keep"), "precious");
    EXPECT_EQ(FileType(Str("copy")), 0);

    EXPECT_EQ(ReadDir(Str(dir)), 0);
    EXPECT_EQ(FileType(Str(dir)), 0);
    DeleteDir(Str(empty));
    EXPECT_EQ(FileType(Str("empty")), 2);
    CreateDir(Str(fresh));
    EXPECT_EQ(FileType(Str("fresh")), 0);
    ChangeDir(Str(dir));
    EXPECT_EQ(s(CurrentDir()), dir_ + "/");
}

TEST_F(Files, ModuleClosesFilesLeftOpen) {
    // The handle is deliberately not closed, so the text can reach the disk only through the
    // clean-up that ends the run.
    runMain([] {
        const int32_t f = WriteFile(Str("left-open.txt"));
        WriteLine(f, Str("flushed at the end"));
    });
    EXPECT_EQ(get("left-open.txt"), "flushed at the end\r\n");
}
