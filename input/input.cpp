// input/input.cpp: keyboard, mouse and joystick.
// Registers nothing yet: the module is created and destroyed in its place in
// the runtime's order so that start-up order and failure texts hold.
#include "input/input.h"

std::span<const kvCommand> inputCommands() { return {}; }

bool inputCreate() { return true; }

void inputDestroy() {}
