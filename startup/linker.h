// startup/linker.h: reads a module image, places its code in executable
// memory below 2 GiB, binds every name it refers to against its own symbols
// and the runtime symbol table, and patches the references.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "startup/symbols.h"

struct LinkResult {
    void (*main)() = nullptr;  // the placed code's first byte; null on failure
    std::string error;         // the fatal message when main is null
    int exitCode = 0;          // the process exit code for that message
};

// Links an image against the given runtime symbols. The placed code is never
// freed. Never reads outside `image`.
LinkResult linkImage(std::span<const uint8_t> image, std::span<const kvCommand> runtime);

// The message and exit code of an image that cannot be read or placed.
inline constexpr const char* kUnableToRun = "Unable to run Korvo Basic module";
inline constexpr int kUnableToRunExit = 255;  // -1 as a process exit status
