// compiler/ast_dump.cpp: the tree printer behind ast_dump.h.
#include "compiler/ast_dump.h"

#include <charconv>

namespace kvc {
namespace {

// Unary plus prints as "pos" and unary minus as "neg", so neither can be confused with the binary
// "+" and "-" in a dump. The switch has no default, which lets a compiler that warns about
// unhandled enumerators point at a newly added Op; without a case here such an operator would
// print as "?".
const char* opText(Op op) {
    switch (op) {
    case Op::Neg: return "neg";
    case Op::Plus: return "pos";
    case Op::BitNot: return "~";
    case Op::Not: return "not";
    case Op::Pow: return "^";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Mod: return "mod";
    case Op::Shl: return "shl";
    case Op::Shr: return "shr";
    case Op::Sar: return "sar";
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Eq: return "=";
    case Op::Ne: return "<>";
    case Op::Lt: return "<";
    case Op::Gt: return ">";
    case Op::Le: return "<=";
    case Op::Ge: return ">=";
    case Op::And: return "and";
    case Op::Or: return "or";
    case Op::Xor: return "xor";
    }
    return "?";
}

// The sigil is printed only where the source had one, so `count` and `count%` stay distinguishable
// in a dump. An object name prints its type after the dot, as in `p.point`.
std::string nameText(const Name& n) {
    switch (n.type.sigil) {
    case Sigil::Int: return n.key + "%";
    case Sigil::Float: return n.key + "#";
    case Sigil::String: return n.key + "$";
    case Sigil::Object: return n.key + "." + n.type.typeName;
    case Sigil::None: break;
    }
    return n.key;
}

// Shortest text that reads back as the same float, always with a point or
// an exponent so that it does not look like an integer.
std::string floatText(float f) {
    // The shortest form of a float needs at most nine significant digits plus a sign, a point and
    // an exponent, so 32 bytes are enough and the error code of to_chars is not looked at.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, f).ptr;
    std::string s(buf, end);
    // The set also holds the letters of "inf" and "nan", which therefore pass unchanged. The float
    // 2 comes out of to_chars as "2" and becomes "2.0", while "0.5" and "1e+10" already carry a
    // mark.
    if (s.find_first_of(".einf") == std::string::npos) s += ".0";
    return s;
}

// Each element brings its own leading space, so callers append the result directly to a keyword or
// operand and an empty list adds nothing. A null element prints as "<null>" instead of being
// dereferenced.
std::string exprList(const std::vector<ExprPtr>& list) {
    std::string out;
    for (const ExprPtr& e : list) out += " " + (e ? dumpExpr(*e) : std::string("<null>"));
    return out;
}

// The parts follow the name in a fixed order: dimensions, vector size, initial value. `Dim a%(10,
// 20)` gives `a%(10 20)` and `Local v%[3]` gives `v%[3]`.
std::string declText(const VarDecl& d) {
    std::string out = nameText(d.name);
    if (!d.dims.empty()) {
        out += "(";
        for (size_t k = 0; k < d.dims.size(); ++k) out += (k ? " " : "") + dumpExpr(*d.dims[k]);
        out += ")";
    }
    if (d.vectorSize) out += "[" + dumpExpr(*d.vectorSize) + "]";
    if (d.init) out += "=" + dumpExpr(*d.init);
    return out;
}

void line(std::string& out, int indent, const std::string& text) {
    out.append(size_t(indent) * 2, ' ');
    out += text;
    out += '\n';
}

// Only meant for the four declaring kinds; whatever is not Dim, Global or Local comes out as
// "const".
const char* declKeyword(StmtKind kind) {
    switch (kind) {
    case StmtKind::Dim: return "dim";
    case StmtKind::Global: return "global";
    case StmtKind::Local: return "local";
    default: return "const";
    }
}

// Appends one statement to `out` and recurses through dumpBlock for nested bodies. Children that a
// kind must have are dereferenced directly, so a tree with a missing condition or assignment value
// must not get here; children that may be absent go through `opt`, which yields nothing for null
// and otherwise a space and the expression.
void dumpStmt(std::string& out, const Stmt& s, int indent) {
    auto opt = [](const ExprPtr& e) { return e ? " " + dumpExpr(*e) : std::string(); };
    switch (s.kind) {
    case StmtKind::Assign: line(out, indent, "set " + dumpExpr(*s.target) + " " + dumpExpr(*s.value)); break;
    case StmtKind::Call: line(out, indent, dumpExpr(*s.expr)); break;
    case StmtKind::If:
        line(out, indent, (s.oneLine ? "if1 " : "if ") + dumpExpr(*s.cond));
        out += dumpBlock(s.body, indent + 1);
        for (const ElseIf& e : s.elseIfs) {
            line(out, indent, "elseif " + dumpExpr(*e.cond));
            out += dumpBlock(e.body, indent + 1);
        }
        // An Else with no statements leaves the same empty block as no Else at all, so the two
        // print alike.
        if (!s.elseBody.empty()) {
            line(out, indent, "else");
            out += dumpBlock(s.elseBody, indent + 1);
        }
        break;
    case StmtKind::Select:
        line(out, indent, "select " + dumpExpr(*s.value));
        for (const Case& c : s.cases) {
            // Cases sit one level below the select line and their bodies two, which is why the
            // body indent differs from that of the loops.
            line(out, indent + 1, "case" + exprList(c.values));
            out += dumpBlock(c.body, indent + 2);
        }
        if (!s.elseBody.empty()) {
            line(out, indent + 1, "default");
            out += dumpBlock(s.elseBody, indent + 2);
        }
        break;
    case StmtKind::While:
        line(out, indent, "while " + dumpExpr(*s.cond));
        out += dumpBlock(s.body, indent + 1);
        break;
    case StmtKind::Repeat:
        line(out, indent, "repeat");
        out += dumpBlock(s.body, indent + 1);
        line(out, indent, s.cond ? "until " + dumpExpr(*s.cond) : "forever");
        break;
    case StmtKind::For:
        // A loop from 1 to 10 in steps of 2 prints as `for i% 1 10 step 2`; the word "step" is
        // left out when the source gave none.
        line(out, indent, "for " + nameText(s.var) + opt(s.from) + opt(s.to) + (s.step ? " step" + opt(s.step) : ""));
        out += dumpBlock(s.body, indent + 1);
        break;
    case StmtKind::ForEach:
        line(out, indent, "foreach " + nameText(s.var) + " " + s.typeName);
        out += dumpBlock(s.body, indent + 1);
        break;
    case StmtKind::Exit: line(out, indent, "exit"); break;
    case StmtKind::Goto: line(out, indent, "goto " + s.label); break;
    case StmtKind::Gosub: line(out, indent, "gosub " + s.label); break;
    case StmtKind::Return: line(out, indent, "return" + opt(s.value)); break;
    case StmtKind::End: line(out, indent, "end"); break;
    case StmtKind::Label: line(out, indent, "." + s.label); break;
    case StmtKind::Data: line(out, indent, "data" + exprList(s.values)); break;
    case StmtKind::Read: line(out, indent, "read" + exprList(s.targets)); break;
    case StmtKind::Restore: line(out, indent, s.label.empty() ? "restore" : "restore " + s.label); break;
    case StmtKind::Dim:
    case StmtKind::Global:
    case StmtKind::Local:
    case StmtKind::Const: {
        std::string text = declKeyword(s.kind);
        for (const VarDecl& d : s.decls) text += " " + declText(d);
        line(out, indent, text);
        break;
    }
    case StmtKind::Delete: line(out, indent, "delete" + opt(s.value)); break;
    case StmtKind::DeleteEach: line(out, indent, "delete each " + s.typeName); break;
    case StmtKind::Insert:
        line(out, indent, "insert" + opt(s.value) + (s.after ? " after" : " before") + opt(s.target));
        break;
    }
}

}  // namespace

// Builds the text bottom-up by recursion. Only the single `operand` child is guarded against null
// here; the arguments are guarded in exprList.
std::string dumpExpr(const Expr& e) {
    auto operand = [&] { return e.operand ? dumpExpr(*e.operand) : std::string("<null>"); };
    switch (e.kind) {
    case ExprKind::IntLit: return std::to_string(e.intValue);
    case ExprKind::FloatLit: return floatText(e.floatValue);
    // The text goes out as it is, without escaping, so a line break inside it would also break the
    // dump's line.
    case ExprKind::StringLit: return "\"" + e.text + "\"";
    case ExprKind::NullLit: return "null";
    case ExprKind::Var: return nameText(e.name);
    case ExprKind::Call: return std::string(e.parens ? "(call " : "(cmd ") + nameText(e.name) + exprList(e.args) + ")";
    case ExprKind::Field: return "(\\ " + operand() + " " + nameText(e.name) + ")";
    case ExprKind::Index: return "([] " + operand() + exprList(e.args) + ")";
    case ExprKind::Unary: return std::string("(") + opText(e.op) + " " + operand() + ")";
    // The left side is `operand` and the right side is the one entry of `args`, so exprList
    // supplies the space and the right side together: `a - 1` gives `(- a 1)`.
    case ExprKind::Binary: return std::string("(") + opText(e.op) + " " + operand() + exprList(e.args) + ")";
    case ExprKind::New: return "(new " + e.typeName + ")";
    case ExprKind::First: return "(first " + e.typeName + ")";
    case ExprKind::Last: return "(last " + e.typeName + ")";
    case ExprKind::Before: return "(before " + operand() + ")";
    case ExprKind::After: return "(after " + operand() + ")";
    case ExprKind::Object: return "(object " + e.typeName + " " + operand() + ")";
    }
    return "?";
}

// Calls dumpStmt, which calls back here for nested blocks one or two levels deeper. An empty block
// gives an empty string, not a blank line.
std::string dumpBlock(const Block& block, int indent) {
    std::string out;
    for (const StmtPtr& s : block) dumpStmt(out, *s, indent);
    return out;
}

std::string dumpProgram(const Program& program) {
    std::string out;
    for (const TypeDecl& t : program.types) {
        line(out, 0, "type " + t.name.key);
        for (const FieldDecl& f : t.fields)
            line(out, 1, "field " + nameText(f.name) + (f.vectorSize ? "[" + dumpExpr(*f.vectorSize) + "]" : ""));
    }
    for (const Function& f : program.functions) {
        // Parameters are separated by spaces and carry their defaults, as in `function add%(a%
        // b%=2)`.
        std::string head = "function " + nameText(f.name) + "(";
        for (size_t k = 0; k < f.params.size(); ++k) {
            const Param& p = f.params[k];
            head += (k ? " " : "") + nameText(p.name) + (p.defaultValue ? "=" + dumpExpr(*p.defaultValue) : "");
        }
        line(out, 0, head + ")");
        out += dumpBlock(f.body, 1);
    }
    out += dumpBlock(program.main);
    return out;
}

}  // namespace kvc
