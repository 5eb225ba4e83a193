// tests/support/run_program.h: runs a main routine through the full
// lifecycle with a sink that records what the runtime reports, and runs the
// korvo executable as a child process.
#pragma once

#include <string>
#include <vector>

#include "core/runtime.h"
#include "startup/lifecycle.h"
#include "support/error_of.h"

struct RecordingSink : DebugSink {
    std::vector<std::string> logs;
    std::vector<std::string> messages;  // "!" prefix marks serious ones
    int suspends = 0;

    void onSuspend() override { ++suspends; }
    void onLog(const char* text) override { logs.emplace_back(text); }
    void onMessage(const char* text, bool serious) override {
        messages.push_back((serious ? "!" : "") + std::string(text));
    }
};

// Runs main under Execute with a recording sink (debug mode on).
RecordingSink runMain(kvMainRoutine main, const std::string& args = "");

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs argv with extra "NAME=value" environment entries; gives up after 60 s.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
