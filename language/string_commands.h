// language/string_commands.h: the string group: slicing, searching,
// replacing, case, trimming, padding, number formats and the date and time.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

// Declares commands that take over the string records passed to them and return records the caller
// must release or pass on. A string needed after a call must therefore be passed as a copy.
struct StringRecord;

std::span<const kvCommand> stringCommands();

StringRecord* String(StringRecord* string, int32_t repeat);
StringRecord* Left(StringRecord* string, int32_t count);
StringRecord* Right(StringRecord* string, int32_t count);
StringRecord* Replace(StringRecord* string, StringRecord* from, StringRecord* to);
// Returns a 1-based position, or 0 when nothing is found.
int32_t Instr(StringRecord* string, StringRecord* find, int32_t from = 1);
// A negative count takes everything from start onward.
StringRecord* Mid(StringRecord* string, int32_t start, int32_t count = -1);
StringRecord* Upper(StringRecord* string);
StringRecord* Lower(StringRecord* string);
StringRecord* Trim(StringRecord* string);
StringRecord* LSet(StringRecord* string, int32_t size);
StringRecord* RSet(StringRecord* string, int32_t size);
StringRecord* Chr(int32_t ascii);
StringRecord* Hex(int32_t value);
StringRecord* Bin(int32_t value);
// Returns -1 for an empty string.
int32_t Asc(StringRecord* string);
int32_t Len(StringRecord* string);
StringRecord* CurrentDate();
StringRecord* CurrentTime();
