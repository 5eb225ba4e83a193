// startup/command_line.h: the argument text of a process command line, and
// the bundle format that carries a module image inside the executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Drops the program name from a command line: after leading spaces, a quoted
// name ends at the next quote, an unquoted one at the first space. The rest
// is the argument text (empty when the name never ends).
std::string argumentText(std::string_view commandLine);

// Builds the command line a program sees from an argument vector: words
// joined by single spaces, words holding spaces put in double quotes.
std::string joinCommandLine(const std::vector<std::string>& words);

// A bundled executable ends with the image, its length (8 bytes, little
// endian) and the magic "KVIMAGE1".
inline constexpr char kBundleMagic[9] = "KVIMAGE1";
std::optional<std::vector<uint8_t>> readBundledImage(const std::string& executable);
bool writeBundle(const std::string& runtime, const std::vector<uint8_t>& image, const std::string& out);
std::optional<std::vector<uint8_t>> readFileBytes(const std::string& path);
