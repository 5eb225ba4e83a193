// startup/symbols.cpp: the order in which runtime modules register. The
// link-name rule lives in link_name.cpp, which the linker needs alone.
#include "startup/symbols.h"

#include "audio/audio.h"
#include "engine3d/world.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "io/banks.h"
#include "io/filesystem.h"
#include "io/multiplayer.h"
#include "io/sockets.h"
#include "io/streams.h"
#include "language/language_module.h"
#include "language/math_commands.h"
#include "language/string_commands.h"
#include "language/system_commands.h"
#include "startup/userlibs.h"

namespace {

const kvLinkOperation kLinkOrder[] = {
    systemCommands,      // 1 End ... DebugLog and the debug internals
    languageInternals,   // 2 strings, arrays, objects, Data, arithmetic, RuntimeStats
    mathCommands,        // 3
    stringCommands,      // 4
    streamCommands,      // 5
    socketCommands,      // 6
    fileSystemCommands,  // 7
    bankCommands,        // 8
    graphicsCommands,    // 9 2D graphics
    inputCommands,       // 10
    audioCommands,       // 11
    multiplayerCommands, // 12
    worldCommands,       // 13 3D
    userLibInternals,    // 14
};

}  // namespace

std::vector<kvCommand> runtimeSymbols() {
    std::vector<kvCommand> all;
    for (kvLinkOperation link : kLinkOrder)
        for (const kvCommand& c : link()) all.push_back(c);
    return all;
}
