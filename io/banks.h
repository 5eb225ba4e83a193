// io/banks.h: memory banks.
#pragma once

#include <span>

#include "startup/symbols.h"

// The module's commands in registration order.
std::span<const kvCommand> bankCommands();
// Module creation and destruction, called by the program runner.
bool banksCreate();
void banksDestroy();
