// bench/programs/cpp_programs.h: the benchmark programs of this folder as
// C++ main routines, run by the runtime like a compiled program.
#pragma once

#include <vector>

struct BenchProgram {
    const char* name;    // NAME.kv (and NAME.lua for the language-only ones)
    void (*cpp)();       // the same work in C++
    bool languageOnly;   // no runtime commands beyond strings: also in Lua
};

const std::vector<BenchProgram>& benchPrograms();
