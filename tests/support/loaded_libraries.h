// tests/support/loaded_libraries.h: whether this process has a shared
// library loaded, for the tests of libraries opened on first use.
#pragma once

// True when a loaded object's path contains `name` (e.g. "libavcodec").
bool libraryLoaded(const char* name);
