// startup/userlibs.h: user libraries named in a module image's import block,
// loaded with dlopen when the main routine starts, and the two C-text
// conversions their callers use.
#pragma once

#include <span>

#include "startup/symbols.h"

struct StringRecord;

std::span<const kvCommand> userLibInternals();
bool userLibsCreate();
// Unloads the libraries in reverse order of loading.
void userLibsDestroy();

extern "C" {
void _kvLoadLibs(const char* block);
const char* _kvStrToCStr(StringRecord* str);
StringRecord* _kvCStrToStr(const char* text);
}
