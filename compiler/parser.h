// compiler/parser.h: reads a program's sources into a Program. A
// recursive-descent parser over the lexer's tokens; Include splices another
// file's statements where it stands (each file once). Errors go to the
// diagnostics with positions, and parsing goes on at the next statement, so
// that one run reports every independent mistake without a flood of
// follow-on errors.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "compiler/ast.h"
#include "compiler/diagnostics.h"

namespace kvc {

// Where the parser gets the text of the main file and of each Include.
class SourceLoader {
public:
    virtual ~SourceLoader() = default;
    // The whole text of `path`, or nothing when it cannot be read.
    virtual std::optional<std::string> load(const std::string& path) = 0;
};

// Reads files from the file system.
class FileLoader : public SourceLoader {
public:
    std::optional<std::string> load(const std::string& path) override;
};

// Serves texts from a map of path -> text (tests, tools, fuzzing).
class MemoryLoader : public SourceLoader {
public:
    std::map<std::string, std::string> files;
    std::optional<std::string> load(const std::string& path) override;
};

// Blocks and expressions nest at most this deep; deeper input is one error
// and the rest of that file is not read (it keeps the parser's recursion
// bounded whatever the input).
constexpr int kMaxNesting = 256;
// An expression tree is at most this deep (a chain of binary operators
// deepens it without any nesting in the text).
constexpr int kMaxExpressionDepth = 1024;
// Files include each other at most this deep.
constexpr int kMaxIncludeDepth = 64;

// Parses `mainPath` and everything it includes into `out` (files, main
// statements, functions, types). Returns false when there were errors; the
// tree is then as complete as recovery made it.
bool parseProgram(const std::string& mainPath, SourceLoader& loader, Program& out, Diagnostics& diags);

// The path an Include of `name` in the file `includingPath` names: `name`
// itself when absolute, else `name` in the including file's folder, with
// backslashes read as slashes and "." and ".." steps taken out.
std::string resolveIncludePath(const std::string& includingPath, const std::string& name);

}  // namespace kvc
