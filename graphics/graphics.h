// graphics/graphics.h: 2D graphics: display, canvases, images, fonts.
#pragma once

#include <span>

#include "startup/symbols.h"

// The module's commands in registration order.
std::span<const kvCommand> graphicsCommands();
// Module creation and destruction, called by the program runner.
bool graphicsCreate();
void graphicsDestroy();
