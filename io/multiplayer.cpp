// io/multiplayer.cpp: the multiplayer group without a session provider.
// Starting, hosting and joining report failure (0): there are no sessions to
// list or join. Everything that needs a started game raises
// "Multiplayer game not started"; StopNetGame with no game does nothing.
#include "io/multiplayer.h"

#include "core/runtime.h"
#include "language/str.h"

namespace {

// Answers the multiplayer commands on a platform where no game can begin. The three commands that
// would begin one check that none is running and return 0, while the player and message commands
// go through requireStarted first. Both checks read this one flag, which the code here only ever
// sets to false, so the player and message commands end in the error.
bool started = false;

// The defaults written here, 0 for to and 1 for reliable, repeat those in the header's declaration
// of SendNetMsg and must change together with them.
const kvCommand kMultiplayerCommands[] = {
    {"%StartNetGame", fn(StartNetGame)},
    {"%HostNetGame$game_name", fn(HostNetGame)},
    {"%JoinNetGame$game_name$ip_address", fn(JoinNetGame)},
    {"StopNetGame", fn(StopNetGame)},
    {"%CreateNetPlayer$name", fn(CreateNetPlayer)},
    {"DeleteNetPlayer%player", fn(DeleteNetPlayer)},
    {"$NetPlayerName%player", fn(NetPlayerName)},
    {"%NetPlayerLocal%player", fn(NetPlayerLocal)},
    {"%SendNetMsg%type$msg%from%to=0%reliable=1", fn(SendNetMsg)},
    {"%RecvNetMsg", fn(RecvNetMsg)},
    {"%NetMsgType", fn(NetMsgType)},
    {"%NetMsgFrom", fn(NetMsgFrom)},
    {"%NetMsgTo", fn(NetMsgTo)},
    {"$NetMsgData", fn(NetMsgData)},
};

// The commands call this before producing a result, so the zeros and empty strings after it only
// complete their signatures.
void requireStarted() {
    if (!started) kvRuntimeError("Multiplayer game not started");
}

void requireNotStarted() {
    if (started) kvRuntimeError("Multiplayer game already started");
}

}  // namespace

std::span<const kvCommand> multiplayerCommands() { return kMultiplayerCommands; }

bool multiplayerCreate() {
    started = false;
    return true;
}

void multiplayerDestroy() { started = false; }

int32_t StartNetGame() {
    requireNotStarted();
    return 0;
}

int32_t HostNetGame(StringRecord* gameName) {
    const Str name(gameName);
    requireNotStarted();
    return 0;
}

int32_t JoinNetGame(StringRecord* gameName, StringRecord* address) {
    const Str name(gameName), where(address);
    requireNotStarted();
    return 0;
}

// Needs no check, since clearing a flag that is already false changes nothing.
void StopNetGame() { started = false; }

int32_t CreateNetPlayer(StringRecord* name) {
    const Str n(name);
    requireStarted();
    return 0;
}

void DeleteNetPlayer(int32_t player) { requireStarted(); }

StringRecord* NetPlayerName(int32_t player) {
    requireStarted();
    return kvNewString({});
}

int32_t NetPlayerLocal(int32_t player) {
    requireStarted();
    return 0;
}

int32_t SendNetMsg(int32_t type, StringRecord* message, int32_t from, int32_t to, int32_t reliable) {
    const Str m(message);
    requireStarted();
    return 0;
}

int32_t RecvNetMsg() {
    requireStarted();
    return 0;
}

int32_t NetMsgType() {
    requireStarted();
    return 0;
}

int32_t NetMsgFrom() {
    requireStarted();
    return 0;
}

int32_t NetMsgTo() {
    requireStarted();
    return 0;
}

StringRecord* NetMsgData() {
    requireStarted();
    return kvNewString({});
}
