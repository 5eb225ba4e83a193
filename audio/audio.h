// audio/audio.h: sounds, channels and music.
#pragma once

#include <span>

#include "startup/symbols.h"

// The module's commands in registration order.
std::span<const kvCommand> audioCommands();
// Module creation and destruction, called by the program runner.
bool audioCreate();
void audioDestroy();
