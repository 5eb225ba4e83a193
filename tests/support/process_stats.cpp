/*
 * Reads the process's own figures afresh from /proc/self on each call.
 */
#include "support/process_stats.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>

double residentMegabytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // statm counts pages: 2560 resident pages of 4096 bytes make 10 megabytes.
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int openFiles() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    // Six entries read mean three open files.
    return n - 3;  // ".", ".." and the listing's own descriptor
}
