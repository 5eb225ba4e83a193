// core/paths.h: the one path resolver used by every command and loader that
// opens, lists, tests or creates a path. Programs and data written for a
// case-blind file system with backslashes ("Fonts\fontpos.txt") work
// unchanged: both separators are accepted, and a component that does not
// exist with its exact case matches a differently cased entry of its folder.
#pragma once

#include <string>
#include <string_view>

// The path to hand to the operating system. Components that exist are
// matched exactly, then without regard to ASCII case; from the first
// component that matches nothing the rest is kept as given (so a file about
// to be created keeps its name and lands in the resolved folder).
// A name with a zero byte in it names no file: the operating system would
// read it only up to that byte, which is a different name. It resolves to
// the empty path, which every file call refuses.
std::string kvResolvePath(std::string_view path);

// True when a name holds a zero byte and so names no file, library, font or
// host. Code that hands a name to the system without kvResolvePath asks this.
inline bool kvHasZeroByte(std::string_view name) { return name.find('\0') != std::string_view::npos; }

// Backslashes turned into slashes; nothing else changes.
std::string kvSlashes(std::string_view path);

// The absolute form of a path: relative to the current directory, "." and
// ".." folded away, "/" as the separator. Symbolic links are kept.
std::string kvFullPath(std::string_view path);
// The full path up to and including its last "/"; empty when the full path
// has no file part.
std::string kvDirectoryPart(std::string_view path);
// The file name after the last "/" of the full path; empty when there is none.
std::string kvFilePart(std::string_view path);

// The absolute path of the running executable ("" if it cannot be read).
std::string kvExecutablePath();
