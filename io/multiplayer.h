// io/multiplayer.h: multiplayer sessions. This platform has no session
// provider, so no game is ever found, hosted or joined; commands that need a
// started game raise "Multiplayer game not started".
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

struct StringRecord;

std::span<const kvCommand> multiplayerCommands();
bool multiplayerCreate();
void multiplayerDestroy();

int32_t StartNetGame();
int32_t HostNetGame(StringRecord* gameName);
int32_t JoinNetGame(StringRecord* gameName, StringRecord* address);
void StopNetGame();
int32_t CreateNetPlayer(StringRecord* name);
void DeleteNetPlayer(int32_t player);
StringRecord* NetPlayerName(int32_t player);
int32_t NetPlayerLocal(int32_t player);
int32_t SendNetMsg(int32_t type, StringRecord* message, int32_t from, int32_t to = 0, int32_t reliable = 1);
int32_t RecvNetMsg();
int32_t NetMsgType();
int32_t NetMsgFrom();
int32_t NetMsgTo();
StringRecord* NetMsgData();
