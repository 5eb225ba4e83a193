// language/system_commands.h: process and window basics, timing and the
// environment; also End, Stop, RuntimeError and the debug internals.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

// Declares the system commands for direct calls from C++, and the accessor for their command
// table. String arguments pass into the command's ownership and string results into the caller's.
// The debug functions have C linkage, so their symbol names are not mangled.
struct StringRecord;

std::span<const kvCommand> systemCommands();

void End();
void Stop();
// The table gives closePrompt an empty default, but C++ callers must pass both.
void AppTitle(StringRecord* title, StringRecord* closePrompt);
void RuntimeError(StringRecord* message);
void ExecFile(StringRecord* command);
void Delay(int32_t millisecs);
int32_t MilliSecs();
StringRecord* CommandLine();
StringRecord* SystemProperty(StringRecord* property);
StringRecord* GetEnv(StringRecord* name);
void SetEnv(StringRecord* name, StringRecord* value);
int32_t CreateTimer(int32_t hertz);
int32_t WaitTimer(int32_t timer);
void FreeTimer(int32_t timer);
void DebugLog(StringRecord* text);

// The first debug statement of a run pumps messages again (language module creation).
void kvDebugStatementsReset();

extern "C" {
// Records the place (the reporter hears it when something needs it, see
// kvFlushStatement) and pumps messages on every 4,096th call. Keeps every
// register but the flags.
void _kvDebugStmt(intptr_t position, intptr_t file);
void _kvDebugEnter(intptr_t frame, intptr_t environment, intptr_t function);
void _kvDebugLeave();
}
