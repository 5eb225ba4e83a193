// compiler/diagnostics.h: the errors and warnings of one compilation, kept
// in the order they were found and printed as GCC and Clang print theirs:
//
//     prog.kv:12:9: error: expected 'Then' or the end of the line
//         If x > 1 Print "big"
//                  ^
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "compiler/ast.h"

namespace kvc {

enum class Severity : uint8_t { Error, Warning };

struct Diagnostic {
    Severity severity = Severity::Error;
    Pos pos;
    std::string text;
};

class Diagnostics {
public:
    // Past this many errors the rest are dropped (one "too many errors"
    // line is added), so that garbage input cannot flood the output.
    static constexpr size_t kMaxErrors = 50;

    void error(Pos pos, std::string text);
    // Kept only when warnings are wanted (korvoc -W).
    void warning(Pos pos, std::string text);
    void setWarningsWanted(bool on) { warningsWanted_ = on; }

    bool hasErrors() const { return errors_ > 0; }
    size_t errorCount() const { return errors_; }
    const std::vector<Diagnostic>& all() const { return list_; }

    // Every diagnostic as `file:line:column: error: text`, then the source
    // line and a caret under the column (tabs kept so the caret lines up).
    std::string format(const std::vector<SourceFile>& files) const;

private:
    std::vector<Diagnostic> list_;
    size_t errors_ = 0;
    bool warningsWanted_ = false;
};

}  // namespace kvc
