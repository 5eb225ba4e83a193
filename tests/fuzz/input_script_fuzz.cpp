// libFuzzer target: scripted-input files on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "startup/replay/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<kvScriptedInput> script;
    kvParseInputScript(std::string(reinterpret_cast<const char*>(data), size), script);
    return 0;
}
