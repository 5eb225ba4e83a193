// io/file_stream.h: a stream over an operating-system file with its own
// read-ahead and write-behind buffer. Bytes pass untranslated. The buffered
// bytes not yet consumed are what avail() reports.
#pragma once

#include <memory>

#include "io/stream.h"

class FileStream final : public Stream {
public:
    enum class Mode { Read, Write, Update };

    // Opens the file (path already resolved); null when it cannot be opened.
    static std::unique_ptr<FileStream> open(const std::string& path, Mode mode);
    ~FileStream() override;

    int read(void* buffer, int n) override;
    int write(const void* buffer, int n) override;
    int avail() override { return int(end_ - next_); }
    int eof() override;
    void readLine(StringRecord* line) override;

    int64_t position() const;
    int64_t seek(int64_t position);
    // Writes out the buffered bytes and waits until the file's data is on
    // the disk; false when that, or any earlier write, failed (a full disk,
    // a file-size limit), so that a save can keep the previous file.
    bool sync();

    static constexpr int kBufferSize = 4096;

private:
    FileStream(int fd, Mode mode);
    bool refill();
    void flushWrites();
    void dropReadAhead();

    int fd_;
    Mode mode_;
    std::unique_ptr<char[]> buffer_;  // read-ahead window [next_, end_) or write-behind [0, writeLen_)
    int writeLen_ = 0;
    int64_t filePos_ = 0;  // the descriptor's position
    bool writeFailed_ = false;
};
