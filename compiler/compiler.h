// compiler/compiler.h: one compilation from a main source file to a module
// image: parse (with every Include), read the user-library declaration
// files, check, generate. The runtime's command declarations come in as
// text, so the compiler needs nothing of the runtime but its table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "compiler/checker.h"
#include "compiler/parser.h"

namespace kvc {

struct CompileOptions {
    std::span<const std::string> declarations;  // the runtime's, in table order
    std::vector<std::string> libraryFolders;    // where *.kvdecls files are read
    bool debug = false;
    bool warnings = false;
};

struct CompileResult {
    bool ok = false;
    std::vector<uint8_t> image;  // when ok
    std::string messages;        // errors and warnings, formatted
};

// The folders whose *.kvdecls files a program in `sourceFolder` sees: that
// folder, then $korvopath/userlibs when korvopath is set.
std::vector<std::string> libraryFolders(const std::string& sourceFolder);

CompileResult compileProgram(const std::string& mainPath, SourceLoader& loader, const CompileOptions& options);

// Reads one user-library declaration file: `.lib "file"` lines, each
// followed by function lines `Name%(a%, b#, c$)` with an optional
// `:"exported_name"`; `;` starts a comment. Errors go to diags against the
// file (index `file` of the program's files).
void readLibraryDecls(const std::string& text, uint32_t file, std::vector<LibraryDecl>& out, Diagnostics& diags);

// True when bytes hold a module image rather than source text: the code
// size in the first word leaves room for the three tables after the code.
bool looksLikeImage(std::span<const uint8_t> bytes);

}  // namespace kvc
