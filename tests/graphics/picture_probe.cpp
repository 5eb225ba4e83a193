// picture_probe FILE: decodes one picture file in a process of its own, for
// tests that run a load under resource limits. Prints "WIDTHxHEIGHT" or
// "refused", then the growth of the process's address space during the load
// in KB ("vm+N"). Exit status 0 whether or not the file decoded; anything
// else means the load itself failed (a signal, an exception).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/picture.h"

namespace {

// A field of /proc/self/status in KB, 0 when it cannot be read.
long statusKilobytes(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long value = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_probe FILE\n");
        return 2;
    }
    const long before = statusKilobytes("VmPeak");
    gxPicture picture;
    const bool loaded = gxLoadPicture(argv[1], picture);
    const long peak = statusKilobytes("VmPeak");
    if (loaded) std::printf("%dx%d", picture.width, picture.height);
    else std::printf("refused");
    std::printf(" vm+%ld\n", peak - before);
    return 0;
}
