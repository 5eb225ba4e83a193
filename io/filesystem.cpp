// io/filesystem.cpp: files, folders and directory listing.
// Registers nothing yet: the module is created and destroyed in its place in
// the runtime's order so that start-up order and failure texts hold.
#include "io/filesystem.h"

std::span<const kvCommand> fileSystemCommands() { return {}; }

bool fileSystemCreate() { return true; }

void fileSystemDestroy() {}
