// io/filesystem.cpp: the file system group. Owns every open file stream and
// directory reader; destroying the module closes what the program left
// open. A directory listing gives "." and ".." first and then the entries
// sorted by name, so a program sees the same order on every machine.
#include "io/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/runtime.h"
#include "io/file_stream.h"
#include "language/str.h"

namespace {

// Lets a program open, list, copy and delete files by path, and refer to open files and directory
// listings by integer handles. Opening puts an object into one of the two vectors, which own it,
// and returns its handle; later calls turn the handle back into the object, and closing erases it
// from the vector. A listing is read and sorted in full when it is opened, so NextFile only steps
// an index through stored names. Path commands keep no state of their own.
struct DirReader {
    static constexpr HandleKind kHandleKind = HandleKind::DirReader;
    std::vector<std::string> entries;
    size_t next = 0;
    int32_t handle = 0;
};

std::vector<std::unique_ptr<FileStream>> files;
std::vector<std::unique_ptr<DirReader>> dirs;

// Each text has to agree with the signature of its function: a leading % goes with an int32_t
// result, $ with a StringRecord*, and no sign with void. The same signs introduce the parameters,
// in order.
const kvCommand kFileSystemCommands[] = {
    {"%OpenFile$filename", fn(OpenFile)},
    {"%ReadFile$filename", fn(ReadFile)},
    {"%WriteFile$filename", fn(WriteFile)},
    {"CloseFile%file_stream", fn(CloseFile)},
    {"%FilePos%file_stream", fn(FilePos)},
    {"%SeekFile%file_stream%pos", fn(SeekFile)},
    {"%ReadDir$dirname", fn(ReadDir)},
    {"CloseDir%dir", fn(CloseDir)},
    {"$NextFile%dir", fn(NextFile)},
    {"$CurrentDir", fn(CurrentDir)},
    {"ChangeDir$dir", fn(ChangeDir)},
    {"CreateDir$dir", fn(CreateDir)},
    {"DeleteDir$dir", fn(DeleteDir)},
    {"%FileSize$file", fn(FileSize)},
    {"%FileType$file", fn(FileType)},
    {"CopyFile$file$to", fn(CopyFile)},
    {"DeleteFile$file", fn(DeleteFile)},
};

int32_t openFile(StringRecord* filename, FileStream::Mode mode) {
    const Str name(filename);
    if (name.empty()) return 0;
    auto stream = FileStream::open(kvResolvePath(name.view()), mode);
    if (!stream) return 0;
    files.push_back(std::move(stream));
    return files.back()->handle();
}

// A handle may belong to another kind of Stream, such as a socket, so the cast decides whether it
// is a file. The dereference relies on kvRuntimeError not returning.
FileStream& fileOf(int32_t handle) {
    auto* file = dynamic_cast<FileStream*>(kvFind<Stream>(handle));
    if (!file) kvRuntimeError("File does not exist");
    return *file;
}

std::string resolved(StringRecord* path) { return kvResolvePath(Str(path).view()); }

}  // namespace

std::span<const kvCommand> fileSystemCommands() { return kFileSystemCommands; }

bool fileSystemCreate() { return true; }

void fileSystemDestroy() {
    files.clear();
    // ReadDir registered these handles itself, so they are taken out by hand while the readers
    // they refer to still exist.
    for (auto& d : dirs) kvHandles().remove(d->handle);
    dirs.clear();
}

int32_t OpenFile(StringRecord* filename) { return openFile(filename, FileStream::Mode::Update); }

int32_t ReadFile(StringRecord* filename) { return openFile(filename, FileStream::Mode::Read); }

int32_t WriteFile(StringRecord* filename) { return openFile(filename, FileStream::Mode::Write); }

void CloseFile(int32_t fileStream) {
    FileStream* file = &fileOf(fileStream);
    // Erasing the owning pointer runs the destructor, which flushes pending output and closes the
    // descriptor.
    std::erase_if(files, [file](const std::unique_ptr<FileStream>& f) { return f.get() == file; });
}

bool closeFileDurably(int32_t fileStream) {
    auto* file = dynamic_cast<FileStream*>(kvFind<Stream>(fileStream));
    // Unlike CloseFile, an unknown handle gives false here and raises no error.
    if (!file) return false;
    // The result must be taken before CloseFile, which destroys the stream together with its
    // failure flag.
    const bool synced = file->sync();
    CloseFile(fileStream);
    return synced;
}

bool syncFolderOf(const std::string& path) {
    const std::string full = kvResolvePath(path);
    const size_t slash = full.find_last_of('/');
    // The folder is the part before the last slash: "/a/b" gives "/a", "/b" gives "/", and a bare
    // "b" gives the current directory.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : full.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int synced;
    do synced = fsync(fd);
    while (synced != 0 && errno == EINTR);
    close(fd);
    return synced == 0;
}

int32_t FilePos(int32_t fileStream) { return int32_t(fileOf(fileStream).position()); }

int32_t SeekFile(int32_t fileStream, int32_t pos) { return int32_t(fileOf(fileStream).seek(pos)); }

int32_t ReadDir(StringRecord* dirname) {
    const Str name(dirname);
    // An empty name lists the current directory.
    const std::string path = name.empty() ? std::string(".") : kvResolvePath(name.view());
    DIR* dir = opendir(path.c_str());
    if (!dir) return 0;
    auto reader = std::make_unique<DirReader>();
    while (const dirent* e = readdir(dir)) {
        const std::string n = e->d_name;
        // The dot entries are left out of the sort and put in front afterwards, because a name
        // such as "!x" would sort before them.
        if (n != "." && n != "..") reader->entries.push_back(n);
    }
    closedir(dir);
    std::sort(reader->entries.begin(), reader->entries.end());
    reader->entries.insert(reader->entries.begin(), {".", ".."});
    // The handle table gets the address of the reader itself, which stays the same when the
    // unique_ptr moves into the vector.
    reader->handle = kvHandles().add(HandleKind::DirReader, reader.get());
    dirs.push_back(std::move(reader));
    return dirs.back()->handle;
}

void CloseDir(int32_t dir) {
    DirReader* reader = kvFind<DirReader>(dir);
    // A handle that finds no reader is ignored, so closing a listing twice does no harm.
    if (!reader) return;
    kvHandles().remove(dir);
    std::erase_if(dirs, [reader](const std::unique_ptr<DirReader>& d) { return d.get() == reader; });
}

StringRecord* NextFile(int32_t dir) {
    DirReader& reader = kvLookup<DirReader>(dir, "Directory does not exist");
    // The end of the listing gives an empty string, again on each further call.
    if (reader.next >= reader.entries.size()) return kvNewString({});
    return kvNewString(reader.entries[reader.next++]);
}

StringRecord* CurrentDir() {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return kvNewString({});
    std::string dir = cwd;
    // The result ends in one slash, ready for a file name to be appended; the root is already "/"
    // and gets no second one.
    if (dir.empty() || dir.back() != '/') dir += '/';
    return kvNewString(dir);
}

void ChangeDir(StringRecord* dir) {
    const std::string path = resolved(dir);
    if (!path.empty()) (void)chdir(path.c_str());
}

void CreateDir(StringRecord* dir) {
    const std::string path = resolved(dir);
    if (!path.empty()) mkdir(path.c_str(), 0777);
}

void DeleteDir(StringRecord* dir) {
    const std::string path = resolved(dir);
    if (!path.empty()) rmdir(path.c_str());
}

int32_t FileSize(StringRecord* file) {
    const std::string path = resolved(file);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    // Keeps the low 32 bits of the size: 3221225472 bytes come back as -1073741824.
    return int32_t(uint32_t(uint64_t(st.st_size)));
}

int32_t FileType(StringRecord* file) {
    const std::string path = resolved(file);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

void CopyFile(StringRecord* file, StringRecord* to) {
    const std::string from = resolved(file);
    const std::string dest = resolved(to);
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    struct stat st;
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(in);
        return;
    }
    // Copying a file onto itself must not empty it.
    struct stat existing;
    // Device and inode identify the file itself, so a copy through a hard or symbolic link to the
    // source is caught too. The test must precede the open below, whose O_TRUNC empties the
    // destination.
    if (stat(dest.c_str(), &existing) == 0 && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
        close(in);
        return;
    }
    // The source's permission bits apply only when the destination is created, and the process
    // umask still reduces them.
    const int out = open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out >= 0) {
        char buf[65536];
        for (;;) {
            const ssize_t got = read(in, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            ssize_t done = 0;
            // A write may take only part of the block. If 40000 of 65536 bytes go out, the next
            // attempt starts at 40000 with 25536 left.
            while (done < got) {
                const ssize_t put = write(out, buf + done, size_t(got - done));
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) break;
                done += put;
            }
            if (done < got) break;
        }
        close(out);
    }
    close(in);
}

void DeleteFile(StringRecord* file) {
    const std::string path = resolved(file);
    struct stat st;
    // lstat looks at a link and not at its target, so a symbolic link to a directory is removed as
    // a file while the directory stays.
    if (!path.empty() && lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
}
