// io/file_stream.cpp: buffered file I/O over a descriptor. One buffer serves
// either reading or writing at a time; switching direction flushes pending
// writes or gives back the unread read-ahead, as a C stream in update mode
// does.
#include "io/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::unique_ptr<FileStream> FileStream::open(const std::string& path, Mode mode) {
    const int flags = mode == Mode::Read ? O_RDONLY : mode == Mode::Write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDWR;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileStream>(new FileStream(fd, mode));
}

FileStream::FileStream(int fd, Mode mode) : fd_(fd), mode_(mode), buffer_(new char[kBufferSize]) {}

FileStream::~FileStream() {
    flushWrites();
    ::close(fd_);
}

bool FileStream::refill() {
    flushWrites();
    if (mode_ == Mode::Write) return false;
    ssize_t got;
    do got = ::read(fd_, buffer_.get(), kBufferSize);
    while (got < 0 && errno == EINTR);
    readPos_ = 0;
    readEnd_ = got > 0 ? int(got) : 0;
    filePos_ += readEnd_;
    return readEnd_ > 0;
}

int FileStream::refillAndGet() { return refill() ? static_cast<unsigned char>(buffer_[readPos_++]) : -1; }

int FileStream::read(void* buffer, int n) {
    auto* out = static_cast<char*>(buffer);
    int done = 0;
    while (done < n) {
        if (readPos_ == readEnd_ && !refill()) break;
        const int take = std::min(n - done, readEnd_ - readPos_);
        std::memcpy(out + done, buffer_.get() + readPos_, size_t(take));
        readPos_ += take;
        done += take;
    }
    return done;
}

void FileStream::readLine(std::string& line) {
    for (;;) {
        if (readPos_ == readEnd_ && !refill()) return;
        const char* start = buffer_.get() + readPos_;
        const int left = readEnd_ - readPos_;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', size_t(left)));
        const int take = nl ? int(nl - start) : left;
        for (int i = 0; i < take; ++i)  // carriage returns vanish wherever they are
            if (start[i] != '\r') line += start[i];
        readPos_ += take + (nl ? 1 : 0);
        if (nl) return;
    }
}

void FileStream::dropReadAhead() {
    if (readPos_ < readEnd_) {
        filePos_ = lseek(fd_, filePos_ - (readEnd_ - readPos_), SEEK_SET);
    }
    readPos_ = readEnd_ = 0;
}

void FileStream::flushWrites() {
    int done = 0;
    while (done < writeLen_) {
        const ssize_t put = ::write(fd_, buffer_.get() + done, size_t(writeLen_ - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += int(put);
    }
    filePos_ += done;
    writeLen_ = 0;
}

int FileStream::write(const void* buffer, int n) {
    if (mode_ == Mode::Read || n <= 0) return 0;
    dropReadAhead();
    const auto* in = static_cast<const char*>(buffer);
    int done = 0;
    while (done < n) {
        const int take = std::min(n - done, kBufferSize - writeLen_);
        std::memcpy(buffer_.get() + writeLen_, in + done, size_t(take));
        writeLen_ += take;
        done += take;
        if (writeLen_ == kBufferSize) flushWrites();
    }
    return done;
}

int FileStream::eof() {
    if (readPos_ < readEnd_) return 0;
    return refill() ? 0 : 1;
}

int64_t FileStream::position() const { return filePos_ - (readEnd_ - readPos_) + writeLen_; }

int64_t FileStream::seek(int64_t position) {
    flushWrites();
    readPos_ = readEnd_ = 0;
    const off_t at = lseek(fd_, position < 0 ? 0 : position, SEEK_SET);
    if (at >= 0) filePos_ = at;
    return filePos_;
}
