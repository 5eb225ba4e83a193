// io/streams.h: the generic stream commands: they read and write any live
// stream (file, TCP or UDP) in the little-endian stream formats.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

struct StringRecord;

std::span<const kvCommand> streamCommands();
bool streamsCreate();
void streamsDestroy();

int32_t Eof(int32_t stream);
int32_t ReadAvail(int32_t stream);
int32_t ReadByte(int32_t stream);
int32_t ReadShort(int32_t stream);
int32_t ReadInt(int32_t stream);
float ReadFloat(int32_t stream);
StringRecord* ReadString(int32_t stream);
StringRecord* ReadLine(int32_t stream);
void WriteByte(int32_t stream, int32_t value);
void WriteShort(int32_t stream, int32_t value);
void WriteInt(int32_t stream, int32_t value);
void WriteFloat(int32_t stream, float value);
void WriteString(int32_t stream, StringRecord* string);
void WriteLine(int32_t stream, StringRecord* string);
void CopyStream(int32_t source, int32_t destination, int32_t bufferSize = 16384);
