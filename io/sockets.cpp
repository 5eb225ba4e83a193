// io/sockets.cpp: TCP and UDP streams and host look-up.
// Registers nothing yet: the module is created and destroyed in its place in
// the runtime's order so that start-up order and failure texts hold.
#include "io/sockets.h"

std::span<const kvCommand> socketCommands() { return {}; }

bool socketsCreate() { return true; }

void socketsDestroy() {}
