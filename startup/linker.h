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
    size_t codeSize = 0;       // bytes placed at main
    void* unwindInfo = nullptr;
};

// Links an image against the given runtime symbols. The placed code is never
// freed while a program may run it. Never reads outside `image`. Every
// symbol and relocation name must be non-empty printable ASCII; an image
// that breaks that or any other rule of the format is refused with
// kUnableToRun before any of its code could run.
LinkResult linkImage(std::span<const uint8_t> image, std::span<const kvCommand> runtime);

// Frees the placed code and its unwind information (for tools that link
// many images in one process and run none of them afterwards).
void releaseImage(LinkResult& linked);

// The message and exit code of an image that cannot be read or placed.
inline constexpr const char* kUnableToRun = "Unable to run Korvo Basic module";
inline constexpr int kUnableToRunExit = 255;  // -1 as a process exit status
