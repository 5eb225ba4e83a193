// language/language_module.h: the language-internals module: strings,
// arrays, objects, Data and arithmetic as one link group, created first and
// destroyed last.
#pragma once

#include <span>

#include "core/command.h"

std::span<const kvCommand> languageInternals();
bool languageCreate();
void languageDestroy();
