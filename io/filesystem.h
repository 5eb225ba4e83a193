// io/filesystem.h: files, folders and directory listing.
#pragma once

#include <span>

#include "startup/symbols.h"

// The module's commands in registration order.
std::span<const kvCommand> fileSystemCommands();
// Module creation and destruction, called by the program runner.
bool fileSystemCreate();
void fileSystemDestroy();
