// core/runtime.h: the runtime's one error path, the debug flag and the
// debug sinks. Every command reports failures through kvRuntimeError; the
// program runner (startup/lifecycle.cpp) is the only place that catches kvEx.
#pragma once

#include <cstdint>

#include "core/call_stack.h"

// The runtime error exception. A null message is a quiet end (nothing is
// shown); a non-null message has already been reported when it is thrown.
struct kvEx {
    const char* message;
};

// Reports text through the installed reporter's serious error (core/report.h;
// none outside a run), then throws kvEx carrying text. Never returns.
// The text must outlive the exception: string literals or static buffers.
[[noreturn]] void kvRuntimeError(const char* text);

// The runtime error "Out of memory": what every failed allocation becomes.
[[noreturn]] void kvOutOfMemory();

// Ends the program without a message. Never returns.
[[noreturn]] void kvQuietEnd();

// True while a debug sink supplied by the caller is in use. Switches on the
// index checks that only run in debug mode.
bool kvDebugMode();

// The reporting interface: every error, log line and debug event leaves the
// runtime through one of these. Operations may be called on the program
// thread only.
class DebugSink {
public:
    virtual ~DebugSink() = default;
    virtual void onResume() {}
    virtual void onSuspend() {}
    virtual void onStatement(intptr_t position, intptr_t file) {}
    virtual void onEnter(intptr_t frame, intptr_t environment, intptr_t function) {}
    virtual void onLeave() {}
    virtual void onLog(const char* text) {}
    virtual void onMessage(const char* text, bool serious) {}
    // The program ran Stop; onSuspend follows.
    virtual void onStop() {}
};

// The sink of `korvo --debug`: each log line to standard output, each
// message to standard error. It follows the debug events of compiled code
// (core/call_stack.h); once the program has reported a statement, a
// serious message reads "prog.kv:12: text" with the call stack under it,
// and Stop prints "Stop at prog.kv:5" with the stack. Programs compiled
// without debug events get their messages alone, and nothing for Stop.
class StdioDebugSink : public DebugSink {
public:
    void onStatement(intptr_t position, intptr_t file) override { stack_.statement(position, file); }
    void onEnter(intptr_t frame, intptr_t environment, intptr_t function) override;
    void onLeave() override { stack_.leave(); }
    void onLog(const char* text) override;
    void onMessage(const char* text, bool serious) override;
    void onStop() override;

private:
    kvCallStack stack_;
};

// Float to integer as the language converts: round to nearest, ties to even.
// Out-of-range values and NaN give -2147483648, like the processor's own
// conversion.
int32_t kvFloatToInt(float value);

namespace kv::detail {
void setDebugMode(bool on);
}
