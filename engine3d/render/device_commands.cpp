// engine3d/render/device_commands.cpp: the device switches and queries.
#include "engine3d/render/device_commands.h"

std::span<const kvCommand> deviceCommands() { return {}; }
