// startup/symbols.cpp: the order in which runtime modules register, and the
// link-name rule shared by the linker and the symbol listing.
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

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::vector<kvCommand> runtimeSymbols() {
    std::vector<kvCommand> all;
    for (kvLinkOperation link : kLinkOrder)
        for (const kvCommand& c : link()) all.push_back(c);
    return all;
}

std::string linkName(std::string_view declaration) {
    if (!declaration.empty() && declaration[0] == '_') return "_" + std::string(declaration);
    if (!declaration.empty() && !isAlnum(declaration[0])) declaration.remove_prefix(1);
    std::string name = "_f";
    for (char c : declaration) {
        if (!isAlnum(c) && c != '_') break;
        name += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return name;
}
