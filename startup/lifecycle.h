// startup/lifecycle.h: one run of a program: the runtime layer opened around
// it, the runtime modules created in their order and destroyed in reverse
// (also after a runtime error), hardware faults turned into runtime errors.
#pragma once

#include <optional>
#include <string>
#include <vector>

class DebugSink;
class gxHost;

using kvMainRoutine = void (*)();

// Runs the program once. With no sink, SilentDebugSink is used and debug
// mode stays off.
void Execute(kvMainRoutine main, const std::string& argumentText, DebugSink* sink);

// Creates the modules, runs main inside the error handler and destroys the
// modules. Returns the runtime error's message, "Unable to start program"
// when a module could not be created, or nothing after a normal or quiet end.
std::optional<std::string> runProgram(gxHost& host, kvMainRoutine main, bool debug);

// For tests of the start-up path: makes module creation fail at the given
// position (1-based, in creation order; 0 turns it off), and records each
// creation and destruction as "+N" / "-N" into `trace` (null: no record).
void kvFailModuleCreationForTest(int order);
void kvTraceModulesForTest(std::vector<std::string>* trace);
