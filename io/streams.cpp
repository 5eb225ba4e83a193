// io/streams.cpp: file and socket streams.
// Registers nothing yet: the module is created and destroyed in its place in
// the runtime's order so that start-up order and failure texts hold.
#include "io/streams.h"

std::span<const kvCommand> streamCommands() { return {}; }

bool streamsCreate() { return true; }

void streamsDestroy() {}
