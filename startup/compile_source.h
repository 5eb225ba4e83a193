// startup/compile_source.h: compiling a source file against this runtime's
// own command table, as `korvo prog.kv` and `korvoc` both do.
#pragma once

#include <string>
#include <vector>

#include "compiler/compiler.h"

// The declaration text of every runtime command and internal, in table order.
std::vector<std::string> runtimeDeclarations();

// Compiles the file at `path` (Includes and the user-library declaration
// files of its folder and of $korvopath/userlibs included).
kvc::CompileResult compileSourceFile(const std::string& path, bool debug, bool warnings);
