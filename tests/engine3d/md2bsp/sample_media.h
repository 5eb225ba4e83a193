// tests/engine3d/md2bsp/sample_media.h: unpacks the sample models and map
// of the engine documentation package, when it is installed, into a
// temporary folder (gzip files, and the zip archive inside the map's).
#pragma once

#include <string>

// The installed sample with this file name (".gz" added), or "" when the
// package is not installed.
std::string sampleMedia(const std::string& name);
// Unpacks `name` (e.g. "sydney.md2") into `folder`; the unpacked file's
// path, or "" when the sample is missing or unreadable.
std::string unpackSample(const std::string& name, const std::string& folder);
// Unpacks every file of the zip archive at `archive` below `folder`,
// keeping the archive's paths (lower-cased); false when it cannot be read.
bool unpackZip(const std::string& archive, const std::string& folder);
