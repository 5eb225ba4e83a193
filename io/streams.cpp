// io/streams.cpp: the stream group. Streams belong to the module that
// opened them (files, sockets); this group only reads and writes through
// the Stream interface. Values read short are zero-filled.
#include "io/streams.h"

#include <cstring>
#include <memory>
#include <string>

#include "core/runtime.h"
#include "io/file_stream.h"
#include "language/str.h"

namespace {

const kvCommand kStreamCommands[] = {
    {"%Eof%stream", fn(Eof)},
    {"%ReadAvail%stream", fn(ReadAvail)},
    {"%ReadByte%stream", fn(ReadByte)},
    {"%ReadShort%stream", fn(ReadShort)},
    {"%ReadInt%stream", fn(ReadInt)},
    {"#ReadFloat%stream", fn(ReadFloat)},
    {"$ReadString%stream", fn(ReadString)},
    {"$ReadLine%stream", fn(ReadLine)},
    {"WriteByte%stream%byte", fn(WriteByte)},
    {"WriteShort%stream%short", fn(WriteShort)},
    {"WriteInt%stream%int", fn(WriteInt)},
    {"WriteFloat%stream#float", fn(WriteFloat)},
    {"WriteString%stream$string", fn(WriteString)},
    {"WriteLine%stream$string", fn(WriteLine)},
    {"CopyStream%src_stream%dest_stream%buffer_size=16384", fn(CopyStream)},
};

// Reads up to 4 bytes into a zeroed little-endian value.
uint32_t readValue(int32_t handle, int bytes) {
    uint8_t b[4] = {0, 0, 0, 0};
    streamOf(handle).read(b, bytes);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void writeValue(int32_t handle, uint32_t v, int bytes) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    streamOf(handle).write(b, bytes);
}

}  // namespace

void Stream::readLine(StringRecord* line) {
    for (int c = readByte(); c >= 0 && c != '\n'; c = readByte())
        if (c != '\r') {
            const char ch = char(c);
            kvAppend(line, std::string_view(&ch, 1));
        }
}

Stream& streamOf(int32_t handle) { return kvLookup<Stream>(handle, "Stream does not exist"); }

std::span<const kvCommand> streamCommands() { return kStreamCommands; }

bool streamsCreate() { return true; }

void streamsDestroy() {}

int32_t Eof(int32_t stream) { return streamOf(stream).atEnd(); }

int32_t ReadAvail(int32_t stream) { return streamOf(stream).avail(); }

int32_t ReadByte(int32_t stream) {
    const int b = streamOf(stream).readByte();
    return b < 0 ? 0 : b;
}

int32_t ReadShort(int32_t stream) { return int32_t(readValue(stream, 2)); }

int32_t ReadInt(int32_t stream) { return int32_t(readValue(stream, 4)); }

float ReadFloat(int32_t stream) {
    const uint32_t bits = readValue(stream, 4);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

StringRecord* ReadString(int32_t stream) {
    Stream& s = streamOf(stream);
    uint8_t b[4];
    // A length cut short by the end of the data defines no string.
    if (s.read(b, 4) < 4) return kvNewString({});
    const int32_t length = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    // Read in bounded chunks so a corrupt length never reserves more than
    // the data that actually arrives; a body cut short gives what arrived.
    StringRecord* out = kvNewString({});
    char chunk[65536];
    int32_t left = length;
    while (left > 0) {
        const int want = left < int32_t(sizeof chunk) ? left : int32_t(sizeof chunk);
        const int got = s.read(chunk, want);
        kvAppend(out, std::string_view(chunk, size_t(got > 0 ? got : 0)));
        if (got < want) break;
        left -= got;
    }
    return out;
}

StringRecord* ReadLine(int32_t stream) {
    Stream& s = streamOf(stream);
    StringRecord* line = kvNewString({});
    s.readLine(line);
    return line;
}

void WriteByte(int32_t stream, int32_t value) { writeValue(stream, uint32_t(value), 1); }

void WriteShort(int32_t stream, int32_t value) { writeValue(stream, uint32_t(value), 2); }

void WriteInt(int32_t stream, int32_t value) { writeValue(stream, uint32_t(value), 4); }

void WriteFloat(int32_t stream, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    writeValue(stream, bits, 4);
}

void WriteString(int32_t stream, StringRecord* string) {
    const Str s(string);
    Stream& out = streamOf(stream);
    const uint32_t n = uint32_t(s.size());
    const uint8_t b[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    out.write(b, 4);
    if (n) out.write(s.view().data(), int(n));
}

void WriteLine(int32_t stream, StringRecord* string) {
    const Str s(string);
    Stream& out = streamOf(stream);
    if (!s.empty()) out.write(s.view().data(), int(s.size()));
    out.write("\r\n", 2);
}

void CopyStream(int32_t source, int32_t destination, int32_t bufferSize) {
    Stream& src = streamOf(source);
    Stream& dst = streamOf(destination);
    if (bufferSize < 1 || bufferSize > 1048576) kvRuntimeError("Illegal buffer size");
    if (src.eof()) return;
    std::unique_ptr<char[]> buffer(new char[size_t(bufferSize)]);
    // A file being written is always at its end: only a socket's end state
    // (closed or failed) stops the copy.
    const bool destinationIsFile = dynamic_cast<FileStream*>(&dst) != nullptr;
    for (;;) {
        if (!destinationIsFile && dst.eof() != 0) break;
        const int got = src.read(buffer.get(), bufferSize);
        if (got > 0) dst.write(buffer.get(), got);
        if (got < bufferSize || src.eof()) break;
    }
}
