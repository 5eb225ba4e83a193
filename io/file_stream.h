// io/file_stream.h: a stream over an operating-system file with its own
// read-ahead and write-behind buffer. Bytes pass untranslated. The buffered
// bytes not yet consumed are what avail() reports.
#pragma once

#include <memory>
#include <string>

#include "io/stream.h"

class FileStream final : public Stream {
public:
    enum class Mode { Read, Write, Update };

    // Opens the file (path already resolved); null when it cannot be opened.
    static std::unique_ptr<FileStream> open(const std::string& path, Mode mode);
    ~FileStream() override;

    int read(void* buffer, int n) override;
    int write(const void* buffer, int n) override;
    int avail() override { return readEnd_ - readPos_; }
    int eof() override;
    void readLine(std::string& line) override;

    // Reads one byte; -1 at the end. The hot path of ReadByte.
    int getByte() {
        if (readPos_ < readEnd_) return static_cast<unsigned char>(buffer_[readPos_++]);
        return refillAndGet();
    }
    int64_t position() const;
    int64_t seek(int64_t position);

    static constexpr int kBufferSize = 4096;

private:
    FileStream(int fd, Mode mode);
    bool refill();
    int refillAndGet();
    void flushWrites();
    void dropReadAhead();

    int fd_;
    Mode mode_;
    std::unique_ptr<char[]> buffer_;
    int readPos_ = 0;  // read-ahead: buffer_[readPos_, readEnd_)
    int readEnd_ = 0;
    int writeLen_ = 0;  // write-behind: buffer_[0, writeLen_)
    int64_t filePos_ = 0;  // the descriptor's position
};
