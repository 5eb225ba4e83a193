// io/filesystem.h: files as streams, directories and their listings, file
// types and sizes, copying and deleting. Every path goes through the path
// resolver (core/paths.h).
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

struct StringRecord;

std::span<const kvCommand> fileSystemCommands();
bool fileSystemCreate();
void fileSystemDestroy();

int32_t OpenFile(StringRecord* filename);
int32_t ReadFile(StringRecord* filename);
int32_t WriteFile(StringRecord* filename);
void CloseFile(int32_t fileStream);
int32_t FilePos(int32_t fileStream);
int32_t SeekFile(int32_t fileStream, int32_t pos);
int32_t ReadDir(StringRecord* dirname);
void CloseDir(int32_t dir);
StringRecord* NextFile(int32_t dir);
StringRecord* CurrentDir();
void ChangeDir(StringRecord* dir);
void CreateDir(StringRecord* dir);
void DeleteDir(StringRecord* dir);
int32_t FileSize(StringRecord* file);
int32_t FileType(StringRecord* file);
void CopyFile(StringRecord* file, StringRecord* to);
void DeleteFile(StringRecord* file);
