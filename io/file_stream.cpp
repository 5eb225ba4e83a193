// io/file_stream.cpp: buffered file I/O over a descriptor. One buffer serves
// either reading or writing at a time; switching direction flushes pending
// writes or gives back the unread read-ahead, as a C stream in update mode
// does. The read-ahead is the window the Stream base serves bytes from.
#include "io/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "language/strings.h"

// Moves bytes between callers and a descriptor through one buffer that holds either unread input,
// between next_ and end_, or pending output, counted by writeLen_. Reads drain the window and then
// refill it, which flushes output first; writes drop the window first, so the two uses do not
// overlap. filePos_ follows the descriptor, and position corrects it by what is buffered. A failed
// write is remembered until sync reports it.
std::unique_ptr<FileStream> FileStream::open(const std::string& path, Mode mode) {
    const int flags = mode == Mode::Read ? O_RDONLY : mode == Mode::Write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDWR;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    // Opening a directory for reading succeeds, so directories have to be refused here.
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
    next_ = end_ = buffer_.get();
    if (mode_ == Mode::Write) return false;
    ssize_t got;
    do got = ::read(fd_, buffer_.get(), kBufferSize);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    end_ = buffer_.get() + got;
    filePos_ += got;
    return true;
}

int FileStream::read(void* buffer, int n) {
    auto* out = static_cast<char*>(buffer);
    int done = 0;
    while (done < n) {
        if (next_ == end_ && !refill()) break;
        const int take = std::min(n - done, int(end_ - next_));
        std::memcpy(out + done, next_, size_t(take));
        next_ += take;
        done += take;
    }
    return done;
}

void FileStream::readLine(StringRecord* line) {
    for (;;) {
        // At the end of the file the text gathered so far stands as the last line, even without a
        // newline.
        if (next_ == end_ && !refill()) return;
        const char* nl = static_cast<const char*>(std::memchr(next_, '\n', size_t(end_ - next_)));
        const char* stop = nl ? nl : end_;
        // Carriage returns vanish wherever they are in the line.
        for (const char* p = next_; p < stop;) {
            const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
            const char* upto = cr ? cr : stop;
            kvAppend(line, std::string_view(p, size_t(upto - p)));
            p = cr ? cr + 1 : stop;
        }
        next_ = nl ? nl + 1 : end_;
        if (nl) return;
    }
}

void FileStream::dropReadAhead() {
    // The descriptor is ahead of the caller by the unread bytes. With filePos_ at 4096 and 3996
    // bytes unread it goes back to 100, so the next write lands right after the last byte
    // consumed.
    if (next_ < end_) filePos_ = lseek(fd_, filePos_ - (end_ - next_), SEEK_SET);
    next_ = end_ = nullptr;
}

void FileStream::flushWrites() {
    int done = 0;
    while (done < writeLen_) {
        const ssize_t put = ::write(fd_, buffer_.get() + done, size_t(writeLen_ - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            writeFailed_ = true;  // the rest of the buffer is lost
            break;
        }
        done += int(put);
    }
    // Counts only the bytes the descriptor took, which keeps position honest after a failure.
    filePos_ += done;
    writeLen_ = 0;
}

bool FileStream::sync() {
    flushWrites();
    int synced;
    do synced = fsync(fd_);
    while (synced != 0 && errno == EINTR);
    // writeFailed_ is not reset, so a failure in an earlier flush still gives false here even when
    // fsync succeeds.
    return synced == 0 && !writeFailed_;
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
    if (next_ < end_) return 0;
    return refill() ? 0 : 1;
}

int64_t FileStream::position() const { return filePos_ - (end_ - next_) + writeLen_; }

int64_t FileStream::seek(int64_t position) {
    // Pending output belongs at the old position and must go out before the descriptor moves. The
    // read-ahead can simply be forgotten, since the new position is absolute.
    flushWrites();
    next_ = end_ = nullptr;
    const off_t at = lseek(fd_, position < 0 ? 0 : position, SEEK_SET);
    if (at >= 0) filePos_ = at;
    return filePos_;
}
