// io/banks.h: memory banks: blocks of raw bytes a program sizes, peeks and
// pokes, moves to and from streams and hands to outside libraries.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

struct StringRecord;

std::span<const kvCommand> bankCommands();
bool banksCreate();
void banksDestroy();

int32_t CreateBank(int32_t size = 0);
void FreeBank(int32_t bank);
int32_t BankSize(int32_t bank);
void ResizeBank(int32_t bank, int32_t size);
void CopyBank(int32_t srcBank, int32_t srcOffset, int32_t destBank, int32_t destOffset, int32_t count);
int32_t PeekByte(int32_t bank, int32_t offset);
int32_t PeekShort(int32_t bank, int32_t offset);
int32_t PeekInt(int32_t bank, int32_t offset);
float PeekFloat(int32_t bank, int32_t offset);
void PokeByte(int32_t bank, int32_t offset, int32_t value);
void PokeShort(int32_t bank, int32_t offset, int32_t value);
void PokeInt(int32_t bank, int32_t offset, int32_t value);
void PokeFloat(int32_t bank, int32_t offset, float value);
int32_t ReadBytes(int32_t bank, int32_t file, int32_t offset, int32_t count);
int32_t WriteBytes(int32_t bank, int32_t file, int32_t offset, int32_t count);
int32_t CallDLL(StringRecord* dllName, StringRecord* funcName, int32_t inBank = 0, int32_t outBank = 0);
