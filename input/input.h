// input/input.h: keyboard, mouse and joystick.
#pragma once

#include <span>

#include "startup/symbols.h"

// The module's commands in registration order.
std::span<const kvCommand> inputCommands();
// Module creation and destruction, called by the program runner.
bool inputCreate();
void inputDestroy();
