// compiler/codegen.h: turns a checked program into a module image. The code
// is x86-64 as startup/image_abi.h lays it out: System V calls into the
// runtime, an rbp frame in every routine, 8-byte slots for every variable,
// and the runtime's records (custom types, vector types, arrays, the Data
// table, the user-library block) built inside the image.
#pragma once

#include "compiler/ast.h"
#include "compiler/checker.h"
#include "compiler/image_writer.h"

namespace kvc {

struct CodegenOptions {
    bool debug = false;  // checks of debug mode (null objects, bounds)
};

// The image of a program that checked without errors.
ImageResult generateImage(const Program& program, const CheckedProgram& checked, const CodegenOptions& options);

}  // namespace kvc
