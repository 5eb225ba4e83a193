// tests/support/counting_new.h: counts the program's heap allocations, for
// checks that a steady loop allocates nothing. counting_new.cpp replaces the
// global operator new; link it only into executables that read the count.
#pragma once

#include <cstdint>

// Calls of operator new since the program started.
uint64_t heapAllocations();
