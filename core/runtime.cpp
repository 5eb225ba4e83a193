// core/runtime.cpp: raising runtime errors, the installed reporter, the
// debug flag, the standard-output debug sink (with the call stack of
// debug-compiled code) and the language's float-to-integer conversion.
#include "core/runtime.h"

#include <immintrin.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/report.h"

namespace {
bool debugMode = false;
kvReporter* reporter = nullptr;

// Library messages from other threads, waiting for the program thread.
constexpr size_t kMaxWaitingLines = 256;
std::mutex waitingMutex;
std::vector<std::string> waitingLines;
size_t droppedLines = 0;

void sendWaitingLines() {
    std::vector<std::string> lines;
    size_t dropped;
    {
        const std::lock_guard<std::mutex> lock(waitingMutex);
        if (waitingLines.empty() && droppedLines == 0) return;
        lines.swap(waitingLines);
        dropped = droppedLines;
        droppedLines = 0;
    }
    if (!reporter) return;
    for (const std::string& line : lines) reporter->log(line.c_str());
    if (dropped) reporter->log(("(" + std::to_string(dropped) + " more library messages dropped)").c_str());
}
}  // namespace

namespace kv::detail {
void setDebugMode(bool on) { debugMode = on; }
}  // namespace kv::detail

bool kvDebugMode() { return debugMode; }

void kvSetReporter(kvReporter* r) { reporter = r; }

kvReporter* kvReporterOrNull() { return reporter; }

void kvIdleOrEnd() {
    sendWaitingLines();
    if (reporter && !reporter->idle()) kvQuietEnd();
}

void kvLog(const char* text) {
    sendWaitingLines();
    if (reporter) reporter->log(text);
}

extern "C" {
intptr_t kvPendingLine = 0;
intptr_t kvPendingFile = 0;
}

void kvFlushStatement() {
    if (kvPendingLine && reporter) reporter->statement(kvPendingLine, kvPendingFile);
    kvPendingLine = 0;
}

void kvSendWaitingLogs() { sendWaitingLines(); }

void kvLogFromAnyThread(const char* text) {
    const std::lock_guard<std::mutex> lock(waitingMutex);
    if (waitingLines.size() < kMaxWaitingLines) waitingLines.emplace_back(text ? text : "");
    else ++droppedLines;
}

void kvRuntimeError(const char* text) {
    kvFlushStatement();
    if (text && reporter) reporter->seriousError(text);
    throw kvEx{text};
}

void kvOutOfMemory() { kvRuntimeError("Out of memory"); }

void kvQuietEnd() { throw kvEx{nullptr}; }

void StdioDebugSink::onLog(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void StdioDebugSink::onEnter(intptr_t frame, intptr_t, intptr_t function) { stack_.enter(frame, function); }

void StdioDebugSink::onMessage(const char* text, bool serious) {
    if (serious && stack_.hasPlace())
        std::fprintf(stderr, "%s: %s\n%s", stack_.where().c_str(), text, stack_.trace().c_str());
    else
        std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

void StdioDebugSink::onStop() {
    if (!stack_.hasPlace()) return;
    std::fprintf(stderr, "Stop at %s\n%s", stack_.where().c_str(), stack_.trace().c_str());
    std::fflush(stderr);
}

int32_t kvFloatToInt(float value) {
    // cvtss2si rounds with the current mode (nearest, ties to even) and gives
    // the "integer indefinite" value for NaN and out-of-range inputs.
    return _mm_cvtss_si32(_mm_set_ss(value));
}
