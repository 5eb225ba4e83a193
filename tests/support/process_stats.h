// tests/support/process_stats.h: what the process holds, as benchmarks that
// watch for growth read it.
#pragma once

// Resident memory in megabytes (from /proc/self/statm); 0 when unknown.
double residentMegabytes();
// Open file descriptors; -1 when unknown.
int openFiles();
