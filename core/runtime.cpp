// core/runtime.cpp: raising runtime errors, the debug flag, the two
// built-in debug sinks and the language's float-to-integer conversion.
#include "core/runtime.h"

#include <immintrin.h>

#include <cstdio>

#include "host/gxhost.h"

namespace {
bool debugMode = false;
}

namespace kv::detail {
void setDebugMode(bool on) { debugMode = on; }
}  // namespace kv::detail

bool kvDebugMode() { return debugMode; }

void kvRuntimeError(const char* text) {
    if (text)
        if (gxHost* host = gxHost::current()) host->seriousError(text);
    throw kvEx{text};
}

void kvOutOfMemory() { kvRuntimeError("Out of memory"); }

void kvQuietEnd() { throw kvEx{nullptr}; }

void SilentDebugSink::onMessage(const char* text, bool serious) {
    if (serious) gxHost::messageBox("Error!", text);
}

void StdioDebugSink::onLog(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void StdioDebugSink::onMessage(const char* text, bool serious) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

int32_t kvFloatToInt(float value) {
    // cvtss2si rounds with the current mode (nearest, ties to even) and gives
    // the "integer indefinite" value for NaN and out-of-range inputs.
    return _mm_cvtss_si32(_mm_set_ss(value));
}
