// core/report.h: what the layers below the host may ask of whoever runs the
// program. The host (host/gxhost.h) implements the table and installs it for
// the length of one run; outside a run nothing is installed and each call
// below does nothing (or answers "go on").
//
// This is the only way reports leave the lower layers: a runtime error's
// serious report, DebugLog lines, the compiled program's debug statements,
// and the check between waits whether the program has been asked to end.
#pragma once

#include <cstdint>
#include <string>

class kvReporter {
public:
    virtual ~kvReporter() = default;
    // Asks the program to end, steps aside and shows the text as an error.
    virtual void seriousError(const char* text) = 0;
    // One DebugLog line.
    virtual void log(const char* text) = 0;
    // Processes pending window messages, waiting while the program is
    // suspended. False once the program has been asked to end.
    virtual bool idle() = 0;
    // The debug events of compiled code.
    virtual void statement(intptr_t position, intptr_t file) = 0;
    virtual void enter(intptr_t frame, intptr_t environment, intptr_t function) = 0;
    virtual void leave() = 0;
    // Stop: suspends the program until it is resumed; false once it has been
    // asked to end.
    virtual bool stop() = 0;
    // What the system commands read of the run and its window.
    virtual void setTitle(const std::string& title, const std::string& closePrompt) = 0;
    virtual const std::string& commandLine() const = 0;
    virtual uint32_t windowId() const = 0;
};

// Installs the reporter of a run (null: none). The host calls this when it
// opens and closes.
void kvSetReporter(kvReporter* reporter);
// The installed reporter, or null outside a run.
kvReporter* kvReporterOrNull();

// Processes pending messages; ends the program quietly (kvQuietEnd) when it
// has been asked to end. Does nothing outside a run.
void kvIdleOrEnd();
// A DebugLog line to the reporter; dropped outside a run.
void kvLog(const char* text);

// The statement debug-compiled code reported last that the reporter has not
// heard yet (line 0: none). Recording a statement is two stores; whatever
// reads the place hands it on first (kvFlushStatement): an error report,
// Stop, a function's entry, and every pass of the message pump that the
// statements make.
extern "C" {
extern intptr_t kvPendingLine;
extern intptr_t kvPendingFile;
}
void kvFlushStatement();
// A function returned: its last statement is no longer where the program is.
inline void kvDropStatement() { kvPendingLine = 0; }

// A library's own message (a decoder's complaint), from any thread: sound
// and movie libraries also talk from their mixing and decoding threads. It
// waits until the program thread next logs or idles and then goes out as a
// DebugLog line, never to standard output or error. At most 256 wait; more
// are counted and reported as one line.
void kvLogFromAnyThread(const char* text);
// On the program thread: sends the messages waiting from other threads now
// (the host does so whenever the program idles).
void kvSendWaitingLogs();
