// io/stream.h: the byte stream behind files and sockets. Every live stream
// has a handle of kind Stream; the generic stream commands work on any of
// them, file and socket commands on their own kind.
#pragma once

#include <cstdint>

#include "core/handles.h"

struct StringRecord;

class Stream {
public:
    static constexpr HandleKind kHandleKind = HandleKind::Stream;

    Stream() : handle_(kvHandles().add(HandleKind::Stream, this)) {}
    virtual ~Stream() { kvHandles().remove(handle_); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Reads up to n bytes; returns how many arrived (0 ... n).
    virtual int read(void* buffer, int n) = 0;
    // Writes n bytes; returns how many were written.
    virtual int write(const void* buffer, int n) = 0;
    // Bytes that can be read without waiting.
    virtual int avail() = 0;
    // 1 at the end of the data, 0 otherwise; sockets may give -1 (failed).
    virtual int eof() = 0;
    // Appends one line (up to a line feed, carriage returns dropped) to
    // `line`. The byte-by-byte default suits every stream; buffered streams
    // scan their buffer instead.
    virtual void readLine(StringRecord* line);

    // One byte, served from the read-ahead window without a virtual call
    // while it lasts; -1 when nothing more can be read.
    int readByte() {
        if (next_ < end_) return static_cast<unsigned char>(*next_++);
        unsigned char b;
        return read(&b, 1) == 1 ? b : -1;
    }
    // eof() with the same shortcut: buffered bytes mean not at the end.
    int atEnd() { return next_ < end_ ? 0 : eof(); }

    int32_t handle() const { return handle_; }

protected:
    // Bytes read ahead and not yet consumed: [next_, end_). Streams that
    // buffer keep their window here so the hot paths above can use it.
    const char* next_ = nullptr;
    const char* end_ = nullptr;

private:
    int32_t handle_;
};

// The live stream a handle names, or "Stream does not exist".
Stream& streamOf(int32_t handle);
