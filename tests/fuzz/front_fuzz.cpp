// libFuzzer target: the compiler on arbitrary text. The input is the main
// file; "inc.kv" serves the input from its second line on, so that an
// Include in the input splices, repeats and cycles. The report and the tree
// printer run over whatever the parser built; a program that parses is
// checked against a few command declarations and, when it checks, compiled
// into an image in debug mode and without it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/ast_dump.h"
#include "compiler/checker.h"
#include "compiler/codegen.h"
#include "compiler/diagnostics.h"
#include "compiler/parser.h"

namespace {
// A few runtime declarations of every shape: results, defaults, strings.
const std::string kDeclarations[] = {
    "DebugLog$text", "%Rand%from%to=1", "#Rnd#from#to=0", "$Left$string%count", "%Len$string",
    "Print$string=\"\"", "End", "%CreateCube%parent=0", "PositionEntity%entity#x#y#z%global=0",
    "CopyRect%src_x%src_y%width%height%dest_x%dest_y%src_buffer=0%dest_buffer=0",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvc::MemoryLoader loader;
    loader.files["main.kv"] = text;
    const size_t newline = text.find('\n');
    loader.files["inc.kv"] = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    kvc::Program program;
    kvc::Diagnostics diags;
    const bool parsed = kvc::parseProgram("main.kv", loader, program, diags);
    (void)kvc::dumpProgram(program);
    if (parsed) {
        kvc::CheckOptions options;
        options.declarations = kDeclarations;
        kvc::CheckedProgram checked;
        kvc::checkProgram(program, options, checked, diags);
        if (!diags.hasErrors())
            for (const bool debug : {true, false}) (void)kvc::generateImage(program, checked, kvc::CodegenOptions{debug});
    }
    (void)diags.format(program.files);
    return 0;
}
