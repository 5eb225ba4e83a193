// io/banks.cpp: memory banks.
// Registers nothing yet: the module is created and destroyed in its place in
// the runtime's order so that start-up order and failure texts hold.
#include "io/banks.h"

std::span<const kvCommand> bankCommands() { return {}; }

bool banksCreate() { return true; }

void banksDestroy() {}
