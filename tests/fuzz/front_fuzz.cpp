// libFuzzer target: the compiler's front end on arbitrary text. The input is
// the main file; "inc.kv" serves the input from its second line on, so that
// an Include in the input splices, repeats and cycles. The report and the
// tree printer run over whatever the parser built.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/ast_dump.h"
#include "compiler/diagnostics.h"
#include "compiler/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvc::MemoryLoader loader;
    loader.files["main.kv"] = text;
    const size_t newline = text.find('\n');
    loader.files["inc.kv"] = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    kvc::Program program;
    kvc::Diagnostics diags;
    kvc::parseProgram("main.kv", loader, program, diags);
    (void)diags.format(program.files);
    (void)kvc::dumpProgram(program);
    return 0;
}
