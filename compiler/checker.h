// compiler/checker.h: the semantic pass. Resolves every name of a parsed
// program (variables, constants, arrays, functions, commands, built-ins,
// custom types and fields, labels), gives every expression its type, checks
// calls against their declarations, and lays out what the code generator
// needs: globals, each function's locals, the types with their fields, the
// Data table.
//
// The commands come from the runtime's declarations (the text of each
// registration row, e.g. "PositionEntity%entity#x#y#z%global=0"), so the
// language's view of the runtime is the runtime's own table.
#pragma once

#include <deque>
#include <span>
#include <string>
#include <vector>

#include "compiler/ast.h"
#include "compiler/diagnostics.h"

namespace kvc {

// A constant value: a Const, a parameter default or a Data entry.
struct Constant {
    ValueType type = ValueType::Int;  // Int, Float, String or Object (Null)
    int32_t i = 0;
    float f = 0;
    std::string s;
};

// One parameter of a command, user function or user-library function.
struct ParamInfo {
    std::string name;
    ValueType type = ValueType::Int;
    std::string objectType;  // user functions only
    bool hasDefault = false;
    Constant defaultValue;
};

// A callable: a runtime command, a user function or a user-library function.
struct Signature {
    std::string name;  // as declared (for messages)
    std::string linkName;  // `_f` + lower-cased name
    ValueType result = ValueType::Void;
    std::string objectType;  // result type name of an object function
    std::vector<ParamInfo> params;
};

// The type both operands of a binary operator take before it applies (the
// result type for arithmetic; comparisons give int): Object for an object
// comparison, String for concatenation and text comparison.
ValueType operandType(Op op, ValueType l, ValueType r);

// Reads a runtime declaration ("%Rand%from%to=1") into a signature; false
// for an internal (a leading `_`) or a malformed text.
bool parseDeclaration(const std::string& declaration, Signature& out);

struct FieldInfo {
    std::string key;
    ValueType type = ValueType::Int;
    std::string objectType;  // for object fields
    int vectorSize = 0;      // > 0: a vector array of that many elements
};

struct TypeInfo {
    std::string key;
    std::string spelled;
    Pos pos;
    std::vector<FieldInfo> fields;
    int fieldIndex(const std::string& key) const;
};

enum class SymbolKind : uint8_t {
    Global,     // a program global (8-byte slot `_v` + name)
    Local,      // a local of a function or of the main program (frame slot)
    Param,      // a parameter of a user function (frame slot)
    Const,      // a named constant
    Array,      // a global array (record `_a` + name)
    Function,   // a user function
    Command,    // a runtime command
    LibFunction,  // a user-library function (pointer slot `_f` + name)
    Builtin,    // Int, Float, Str, Abs, Sgn, Handle
};

enum class Builtin : uint8_t { Int, Float, Str, Abs, Sgn, Handle };

struct Symbol {
    SymbolKind kind = SymbolKind::Local;
    std::string key;
    std::string spelled;
    Pos pos;
    ValueType type = ValueType::Int;  // of the value (element type for arrays and vectors)
    std::string objectType;           // the custom type of an object value
    int vectorSize = 0;               // a local vector array of that many elements
    int dims = 0;                     // an array's dimension count
    Constant value;                   // Const
    const Signature* signature = nullptr;  // Function, Command, LibFunction
    Builtin builtin = Builtin::Int;
    int frameSlot = -1;  // Local, Param: assigned by the code generator
    bool assigned = false;
    bool read = false;
    bool implicit = false;
};

struct LabelInfo {
    std::string key;
    Pos pos;
    int dataIndex = 0;  // the Data entries that come before the label
};

// One function's scope (the main program is one too).
struct Scope {
    const Function* function = nullptr;  // null: the main program
    const Signature* signature = nullptr;
    std::vector<Symbol*> params;  // in order
    std::vector<Symbol*> locals;  // in order of declaration
    std::vector<LabelInfo> labels;
};

// A user library as its declaration file describes it.
struct LibraryDecl {
    std::string file;  // e.g. "libm.so.6"
    std::vector<Signature> functions;  // linkName `_f` + name
    std::vector<std::string> exported;  // the name each function has in the library
};

struct CheckedProgram {
    std::vector<TypeInfo> types;
    std::vector<Symbol*> globals;
    std::vector<Symbol*> arrays;
    Scope main;
    std::deque<Scope> functions;  // in Program::functions order
    std::vector<Constant> data;   // the Data table, in source order
    std::vector<LibraryDecl> libraries;

    std::deque<Symbol> symbols;       // owns every symbol
    std::deque<Signature> signatures;  // owns every signature

    const TypeInfo* findType(const std::string& key) const;
};

struct CheckOptions {
    std::span<const std::string> declarations;  // the runtime's
    std::vector<LibraryDecl> libraries;         // from .kvdecls files
};

// Checks and annotates `program` in place. Errors and warnings go to
// `diags`; the result is usable for code generation only when no error was
// reported.
void checkProgram(Program& program, const CheckOptions& options, CheckedProgram& out, Diagnostics& diags);

}  // namespace kvc
