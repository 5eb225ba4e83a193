// io/streams.h: file and socket streams.
#pragma once

#include <span>

#include "startup/symbols.h"

// The module's commands in registration order.
std::span<const kvCommand> streamCommands();
// Module creation and destruction, called by the program runner.
bool streamsCreate();
void streamsDestroy();
