// compiler/ast_dump.h: a compact text form of the syntax tree, for tests and
// for looking at what the parser made of a program. Expressions print as
// S-expressions (`(+ a% (* 2 b#))`, `(call f 1)`, `(cmd print "hi")` for a
// call without parentheses); statements one a line, block bodies indented
// by two spaces.
#pragma once

#include <string>

#include "compiler/ast.h"

namespace kvc {

std::string dumpExpr(const Expr& e);
// Each statement on its own line, `indent` levels of two spaces deep.
std::string dumpBlock(const Block& block, int indent = 0);
// The types, then the functions, then the main program.
std::string dumpProgram(const Program& program);

}  // namespace kvc
