// io/sockets.h: TCP and UDP streams and host look-up.
#pragma once

#include <span>

#include "startup/symbols.h"

// The module's commands in registration order.
std::span<const kvCommand> socketCommands();
// Module creation and destruction, called by the program runner.
bool socketsCreate();
void socketsDestroy();
