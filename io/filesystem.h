// io/filesystem.h: files as streams, directories and their listings, file
// types and sizes, copying and deleting. Every path goes through the path
// resolver (core/paths.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/command.h"

struct StringRecord;

std::span<const kvCommand> fileSystemCommands();
bool fileSystemCreate();
void fileSystemDestroy();

// For files that must survive a crash or a full disk (the game's saves),
// which the commands below do not promise. Closes a file stream after
// forcing its data to the disk; false when a write or the sync failed. The
// stream is closed either way.
bool closeFileDurably(int32_t fileStream);
// Forces the folder entry of `path` (a rename or creation in its folder) to
// the disk; false when the folder cannot be opened or synced.
bool syncFolderOf(const std::string& path);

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
