// startup/korvo_version.h: the version the programs print with --version.
#pragma once

inline constexpr const char* kKorvoVersion = "1.0.0";
