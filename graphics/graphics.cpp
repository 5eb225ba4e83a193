// graphics/graphics.cpp: 2D graphics: display, canvases, images, fonts.
// Registers nothing yet: the module is created and destroyed in its place in
// the runtime's order so that start-up order and failure texts hold.
#include "graphics/graphics.h"

std::span<const kvCommand> graphicsCommands() { return {}; }

bool graphicsCreate() { return true; }

void graphicsDestroy() {}
