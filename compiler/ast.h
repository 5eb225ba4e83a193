// compiler/ast.h: the syntax tree of a Korvo program as the parser builds it
// and the checker annotates it. Nodes are plain structs with one kind tag
// each ("fat" nodes: a kind uses only the members its comment names), owned
// through unique_ptr by their parent; every node keeps the position of its
// first token so that any later pass can report against the source.
//
// Names are kept lower-cased (the language is case-blind) next to the text
// as written, which error messages quote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvc {

// A place in the sources: file index into Program::files, 1-based line and
// column (columns count bytes).
struct Pos {
    uint32_t file = 0;
    uint32_t line = 0;
    uint32_t column = 0;
};

// The type a sigil or a declaration gives: `%` int, `#` float, `$` string,
// `.name` object of the custom type `name`; None where nothing was written.
enum class Sigil : uint8_t { None, Int, Float, String, Object };

struct TypeSpec {
    Sigil sigil = Sigil::None;
    std::string typeName;  // lower-cased, for Sigil::Object
    Pos pos;               // of the sigil
};

// A name as written at one place: `count`, `lives%`, `speed#`, `name$`,
// `p.point`.
struct Name {
    std::string key;      // lower-cased
    std::string spelled;  // as written, without the sigil
    TypeSpec type;
    Pos pos;
};

// The checker's view of what a node stands for; filled after parsing.
enum class ValueType : uint8_t { Unknown, Int, Float, String, Object, Void };

struct Symbol;  // defined by the checker (compiler/checker.h)

// --- expressions ------------------------------------------------------------

enum class ExprKind : uint8_t {
    IntLit,     // intValue (True/False are IntLit 1/0)
    FloatLit,   // floatValue (Pi is FloatLit)
    StringLit,  // text
    NullLit,
    Var,        // name: a variable or constant
    Call,       // name(args): a function, command, global array element or
                // built-in (Int, Float, Str, Abs, Sgn, Handle); `parens`
                // says whether the arguments were in parentheses
    Field,      // operand\name: a field of an object
    Index,      // operand[args[0]]: an element of a vector array (a local or
                // field declared with [size])
    Unary,      // op operand
    Binary,     // lhs op rhs (operand = lhs, args[0] = rhs)
    New,        // New typeName
    First,      // First typeName
    Last,       // Last typeName
    Before,     // Before operand
    After,      // After operand
    Object,     // Object.typeName(operand)
};

enum class Op : uint8_t {
    // unary
    Neg, Plus, BitNot, Not,
    // binary
    Pow, Mul, Div, Mod, Shl, Shr, Sar, Add, Sub,
    Eq, Ne, Lt, Gt, Le, Ge,
    And, Or, Xor,
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    ExprKind kind = ExprKind::IntLit;
    Pos pos;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string text;      // StringLit
    Name name;             // Var, Call, Field (the field's name)
    std::string typeName;  // New, First, Last, Object (lower-cased)
    Op op = Op::Neg;       // Unary, Binary
    bool parens = false;   // Call
    ExprPtr operand;       // Field, Index, Unary, Binary (lhs), Before, After, Object
    std::vector<ExprPtr> args;

    // Filled by the checker.
    ValueType type = ValueType::Unknown;
    std::string objectType;    // the custom type when type == Object
    Symbol* symbol = nullptr;  // what Var/Call/Field resolved to
};

// --- statements -------------------------------------------------------------

enum class StmtKind : uint8_t {
    Assign,      // target = value
    Call,        // a command or function called as a statement: expr (a Call)
    If,          // cond, body, elseIfs, elseBody; `oneLine` for If ... Then ... on one line
    Select,      // value, cases, elseBody (Default)
    While,       // cond, body
    Repeat,      // body, cond (Until) or none (Forever)
    For,         // var, from, to, step (may be null), body
    ForEach,     // var (with its .type), typeName, body
    Exit,
    Goto,        // label
    Gosub,       // label
    Return,      // value (may be null)
    End,
    Label,       // label
    Data,        // values
    Read,        // targets
    Restore,     // label (empty: the start of the data)
    Dim,         // decls (each with dims)
    Global,      // decls
    Local,       // decls
    Const,       // decls (each with init)
    Delete,      // value
    DeleteEach,  // typeName
    Insert,      // value (moved), target (the object it goes next to); `after`
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

// One declared name of Global, Local, Const or Dim.
struct VarDecl {
    Name name;
    ExprPtr vectorSize;          // Local v%[size]
    std::vector<ExprPtr> dims;   // Dim a(d1, d2, ...)
    ExprPtr init;                // = value (Global, Local, Const)
    Symbol* symbol = nullptr;    // filled by the checker
};

struct ElseIf {
    Pos pos;
    ExprPtr cond;
    Block body;
};

struct Case {
    Pos pos;
    std::vector<ExprPtr> values;
    Block body;
};

struct Stmt {
    StmtKind kind = StmtKind::End;
    Pos pos;
    ExprPtr target;  // Assign, Insert (the object it goes next to)
    ExprPtr value;   // Assign, Select, Return, Delete, Insert (the object moved)
    ExprPtr cond;    // If, While, Repeat
    ExprPtr from, to, step;  // For
    Name var;        // For, ForEach
    std::string typeName;  // ForEach, DeleteEach (lower-cased)
    std::string label;     // Goto, Gosub, Label, Restore (lower-cased, no dot)
    bool oneLine = false;  // If
    bool after = false;    // Insert
    Block body;
    std::vector<ElseIf> elseIfs;
    Block elseBody;
    std::vector<Case> cases;
    std::vector<ExprPtr> values;   // Data
    std::vector<ExprPtr> targets;  // Read
    std::vector<VarDecl> decls;    // Dim, Global, Local, Const
    ExprPtr expr;                  // Call

    Symbol* symbol = nullptr;  // For/ForEach loop variable, filled by the checker
};

// --- top level ----------------------------------------------------------------

struct Param {
    Name name;
    ExprPtr defaultValue;  // null when the parameter has none
};

struct Function {
    Name name;  // its sigil gives the result type (None: int)
    Pos pos;
    std::vector<Param> params;
    Block body;
    Pos endPos;  // of End Function
};

struct FieldDecl {
    Name name;
    ExprPtr vectorSize;  // Field v%[size]
};

struct TypeDecl {
    Name name;
    Pos pos;
    std::vector<FieldDecl> fields;
};

// One source file read for the program (the main file first, then each
// Include in the order first met).
struct SourceFile {
    std::string path;  // as given or resolved against the including file
    std::string text;
};

// The whole program: the main program's statements in source order (with
// every Include spliced in where it stands), and the functions and types
// wherever they were defined.
struct Program {
    std::vector<SourceFile> files;
    Block main;
    std::vector<Function> functions;
    std::vector<TypeDecl> types;
};

}  // namespace kvc
