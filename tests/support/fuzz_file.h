// tests/support/fuzz_file.h: for fuzz targets whose reader takes a file
// name: the input bytes in a file of this process for as long as the
// object lives.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

class FuzzFile {
public:
    // Writes data to kvfuzz-<pid>/<name> in /dev/shm (memory; /tmp where
    // there is none). The folder goes with the file (libFuzzer ends the
    // process without running exit handlers).
    FuzzFile(const uint8_t* data, size_t size, const std::string& name) : path_(folder() + "/" + name) {
        mkdir(folder().c_str(), 0700);
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        const bool ok = f && std::fwrite(data, 1, size, f) == size;
        if (!f || std::fclose(f) != 0 || !ok) path_.clear();
    }
    ~FuzzFile() {
        if (!path_.empty()) std::remove(path_.c_str());
        rmdir(folder().c_str());
    }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    // The file, empty when it could not be written.
    const std::string& path() const { return path_; }

private:
    static const std::string& folder() {
        static const std::string f = [] {
            const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
            return std::string(base) + "/kvfuzz-" + std::to_string(getpid());
        }();
        return f;
    }

    std::string path_;
};
