// audio/audio.cpp: sounds, channels and music.
// Registers nothing yet: the module is created and destroyed in its place in
// the runtime's order so that start-up order and failure texts hold.
#include "audio/audio.h"

std::span<const kvCommand> audioCommands() { return {}; }

bool audioCreate() { return true; }

void audioDestroy() {}
