// compiler/checker.cpp: name resolution, types and the checks of the
// semantic pass. Runs in three steps: declare what is visible everywhere
// (types, commands, user-library functions, user functions, globals, arrays
// and constants, wherever they stand), then check the main program and each
// function in turn, then warn about implicit variables that were never
// assigned.
#include "compiler/checker.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

namespace kvc {

namespace {

// A name without a sigil counts as int, which is also what the default branch returns for
// Sigil::Int.
ValueType typeOfSigil(Sigil s) {
    switch (s) {
    case Sigil::Float: return ValueType::Float;
    case Sigil::String: return ValueType::String;
    case Sigil::Object: return ValueType::Object;
    default: return ValueType::Int;
    }
}

bool isNumber(ValueType t) { return t == ValueType::Int || t == ValueType::Float; }
bool isScalar(ValueType t) { return isNumber(t) || t == ValueType::String; }

// An object type with an empty name is the type of the Null literal, hence "Null"; a custom type
// is quoted with its dot, as `.point`.
std::string typeText(ValueType t, const std::string& objectType) {
    switch (t) {
    case ValueType::Int: return "int";
    case ValueType::Float: return "float";
    case ValueType::String: return "string";
    case ValueType::Object: return objectType.empty() ? "Null" : "." + objectType;
    case ValueType::Void: return "no value";
    default: return "unknown";
    }
}

// The keys are lower-cased because they are looked up with Name::key. checkCall finds these before
// commands and functions, and declareFunctions refuses a user function that takes one of these
// names.
const std::unordered_map<std::string, Builtin>& builtins() {
    static const std::unordered_map<std::string, Builtin> table = {
        {"int", Builtin::Int}, {"float", Builtin::Float}, {"str", Builtin::Str},
        {"abs", Builtin::Abs}, {"sgn", Builtin::Sgn},     {"handle", Builtin::Handle},
    };
    return table;
}

// Relies on Eq to Ge standing next to each other in the Op enum; an operator inserted between them
// would count as a comparison.
bool isComparison(Op op) { return op >= Op::Eq && op <= Op::Ge; }

}  // namespace

// Gives the type both operands are brought to before the operator runs, which is not always the
// type of the result: `1 < 2.5` compares as float, and checkBinary then makes the result int.
// Strings win over numbers in Add, so `"a" + 1` joins text, and an object on either side of a
// comparison wins over everything. Other arithmetic is float as soon as one side is float, and int
// otherwise, even for two strings. evalConstant uses the same rule for folding.
ValueType operandType(Op op, ValueType l, ValueType r) {
    switch (op) {
    case Op::Add:
        if (l == ValueType::String || r == ValueType::String) return ValueType::String;
        return l == ValueType::Float || r == ValueType::Float ? ValueType::Float : ValueType::Int;
    case Op::Pow: return ValueType::Float;
    case Op::Shl: case Op::Shr: case Op::Sar: case Op::And: case Op::Or: case Op::Xor: return ValueType::Int;
    case Op::Eq: case Op::Ne: case Op::Lt: case Op::Gt: case Op::Le: case Op::Ge:
        if (l == ValueType::Object || r == ValueType::Object) return ValueType::Object;
        if (l == ValueType::String || r == ValueType::String) return ValueType::String;
        return l == ValueType::Float || r == ValueType::Float ? ValueType::Float : ValueType::Int;
    default:
        return l == ValueType::Float || r == ValueType::Float ? ValueType::Float : ValueType::Int;
    }
}

// Reads one line of the form result sigil, name, then parameters, each with a leading sigil and an
// optional `=default`. `%Find$text%from=1` gives an int function `Find` with link name `_ffind`, a
// string parameter `text` and an int parameter `from` that defaults to 1. Returns false on the
// first thing that does not fit, and `out` may then be half filled, so callers must drop it.
bool parseDeclaration(const std::string& text, Signature& out) {
    if (text.empty() || text[0] == '_') return false;
    // Relies on the comma operator: each branch stores the type and then yields true. An unknown
    // character leaves `t` as it was, so a declaration without a leading sigil keeps the default
    // result type of Signature.
    auto sigilType = [](char c, ValueType& t) {
        if (c == '%') return t = ValueType::Int, true;
        if (c == '#') return t = ValueType::Float, true;
        if (c == '$') return t = ValueType::String, true;
        return false;
    };
    auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    size_t at = 0;
    out = Signature{};
    if (sigilType(text[0], out.result)) ++at;
    const size_t nameStart = at;
    while (at < text.size() && isNameChar(text[at])) ++at;
    if (at == nameStart) return false;
    out.name = text.substr(nameStart, at - nameStart);
    std::string key = out.name;
    // The cast to unsigned char keeps std::tolower within its defined range whatever the sign of
    // char.
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The lower-cased name behind "_f" is the link name; declareCallable cuts those two characters
    // off again to get the lookup key.
    out.linkName = "_f" + key;
    while (at < text.size()) {
        ParamInfo p;
        // Parameters have no separator other than their sigil, so any other character at this
        // point makes the whole declaration fail.
        if (!sigilType(text[at], p.type)) return false;
        const size_t start = ++at;
        while (at < text.size() && isNameChar(text[at])) ++at;
        p.name = text.substr(start, at - start);
        if (at < text.size() && text[at] == '=') {
            ++at;
            p.hasDefault = true;
            p.defaultValue.type = p.type;
            // A quoted default runs to the next quote, with no escapes, and may hold characters
            // that would otherwise end the value, such as `#` or `=`.
            if (at < text.size() && text[at] == '"') {
                const size_t close = text.find('"', at + 1);
                if (close == std::string::npos) return false;
                p.defaultValue.s = text.substr(at + 1, close - at - 1);
                at = close + 1;
            } else {
                const size_t valueStart = at;
                while (at < text.size() && (isNameChar(text[at]) || text[at] == '-' || text[at] == '.')) ++at;
                const std::string v = text.substr(valueStart, at - valueStart);
                if (v.empty()) return false;
                // The same text is read both as int and as float, and the parameter's type says
                // which member counts: for `#speed=1.5`, `f` is 1.5 while `i` stops at the point
                // and holds 1.
                p.defaultValue.i = int32_t(std::strtol(v.c_str(), nullptr, 10));
                p.defaultValue.f = std::strtof(v.c_str(), nullptr);
                if (p.type == ValueType::String) p.defaultValue.s = v;
            }
        }
        out.params.push_back(std::move(p));
    }
    return true;
}

// The index is the position in declaration order. checkField stores it in the Field node, so the
// order of `fields` must not change once expressions have been checked.
int TypeInfo::fieldIndex(const std::string& fieldKey) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].key == fieldKey) return int(i);
    return -1;
}

// Returns null for an unknown key, which requireType turns into an error message.
const TypeInfo* CheckedProgram::findType(const std::string& key) const {
    for (const TypeInfo& t : types)
        if (t.key == key) return &t;
    return nullptr;
}

namespace {

// Holds the state of one pass over one program. The maps find symbols by lower-cased name, while
// the symbols themselves live in `out_`. The maps, the scopes and the annotated tree all keep
// plain pointers into `out_`, so its symbols, signatures and libraries must stay at their
// addresses while more are added.
class Checker {
public:
    Checker(Program& program, const CheckOptions& options, CheckedProgram& out, Diagnostics& diags)
        : program_(program), options_(options), out_(out), diags_(diags) {}

    // The order matters. Types come first because every later declaration may name one, and
    // commands and libraries come before user functions so that a clash is reported at the
    // function. All shared names are in place before any body is checked, so a body may use a
    // global or function that appears further down.
    void run() {
        declareTypes();
        declareCommands();
        declareLibraries();
        declareFunctions();
        declareGlobals(program_.main);
        for (Function& f : program_.functions) declareGlobals(f.body);

        scope_ = &out_.main;
        collectLabels(program_.main);
        checkBlock(program_.main);
        warnUnassigned(out_.main);
        // Scopes are matched to functions by index, which works because declareFunctions adds a
        // scope for each function, even one it rejects.
        for (size_t i = 0; i < program_.functions.size(); ++i) {
            Function& f = program_.functions[i];
            scope_ = &out_.functions[i];
            for (const Param& p : f.params) {
                Symbol& s = newSymbol(SymbolKind::Param, p.name);
                s.type = typeOfSigil(p.name.type.sigil);
                s.objectType = p.name.type.typeName;
                // The caller supplies the value, so a parameter counts as assigned from the start.
                s.assigned = true;
                // The test has to come before the push below, or each parameter would find itself.
                if (findLocal(p.name.key)) diags_.error(p.name.pos, "parameter '" + p.name.spelled + "' given twice");
                scope_->params.push_back(&s);
            }
            // Labels are gathered before the body is checked so that a Goto can jump forward.
            collectLabels(f.body);
            checkBlock(f.body);
            warnUnassigned(*scope_);
        }
    }

private:
    // --- declarations visible everywhere ----------------------------------------

    void declareTypes() {
        // The types are entered by name first and their fields filled in afterwards, so a field
        // can refer to a type declared later, or two types to each other.
        for (const TypeDecl& t : program_.types) {
            if (out_.findType(t.name.key)) {
                diags_.error(t.name.pos, "type '" + t.name.spelled + "' is defined twice");
                continue;
            }
            TypeInfo info;
            info.key = t.name.key;
            info.spelled = t.name.spelled;
            info.pos = t.pos;
            out_.types.push_back(std::move(info));
        }
        for (const TypeDecl& t : program_.types) {
            // Finds the entry made from this very declaration by comparing position as well as
            // name. A second definition of the same name has no entry of its own and is skipped,
            // so its fields are not mixed into the first one.
            TypeInfo* info = nullptr;
            for (TypeInfo& i : out_.types)
                if (i.key == t.name.key && i.pos.line == t.pos.line && i.pos.file == t.pos.file) info = &i;
            if (!info) continue;
            for (const FieldDecl& f : t.fields) {
                if (info->fieldIndex(f.name.key) >= 0) {
                    diags_.error(f.name.pos, "field '" + f.name.spelled + "' is declared twice");
                    continue;
                }
                FieldInfo field;
                field.key = f.name.key;
                field.type = typeOfSigil(f.name.type.sigil);
                field.objectType = f.name.type.typeName;
                // The field is added even when its type is unknown, so later uses of it do not
                // also complain that the field is missing.
                if (field.type == ValueType::Object) requireType(field.objectType, f.name.type.pos);
                if (f.vectorSize) field.vectorSize = vectorSize(*f.vectorSize);
                info->fields.push_back(std::move(field));
            }
        }
    }

    void declareCommands() {
        for (const std::string& d : options_.declarations) {
            Signature sig;
            // A line that does not parse is passed over without a message.
            if (!parseDeclaration(d, sig)) continue;
            out_.signatures.push_back(std::move(sig));
            declareCallable(SymbolKind::Command, out_.signatures.back());
        }
    }

    // A command or user-library function, callable by its name.
    void declareCallable(SymbolKind kind, const Signature& s) {
        // The link name must start with a two-character prefix, since the key is what follows it.
        // A later callable with the same key replaces the earlier one in the map, so a library
        // function hides a command of the same name.
        Symbol& sym = out_.symbols.emplace_back();
        sym.kind = kind;
        sym.key = s.linkName.substr(2);
        sym.spelled = s.name;
        sym.type = s.result;
        sym.signature = &s;
        callables_[sym.key] = &sym;
    }

    void declareLibraries() {
        for (const LibraryDecl& lib : options_.libraries) {
            // The functions are taken from the copy in `out_`, not from the options, because the
            // symbols keep pointers to these signatures.
            out_.libraries.push_back(lib);
            for (const Signature& f : out_.libraries.back().functions) declareCallable(SymbolKind::LibFunction, f);
        }
    }

    void declareFunctions() {
        for (Function& f : program_.functions) {
            // The scope and the signature are made before the name is tested for clashes. A
            // rejected function therefore still has its body checked against its own result type;
            // it just cannot be called by that name.
            Scope& scope = out_.functions.emplace_back();
            scope.function = &f;
            Signature& sig = out_.signatures.emplace_back();
            sig.name = f.name.spelled;
            sig.linkName = "_f" + f.name.key;
            sig.result = typeOfSigil(f.name.type.sigil);
            sig.objectType = f.name.type.typeName;
            if (sig.result == ValueType::Object) requireType(sig.objectType, f.name.type.pos);
            // Once one parameter has a default, those after it need one too, because arguments are
            // matched from left to right and only the tail can be left out.
            bool defaults = false;
            for (const Param& p : f.params) {
                ParamInfo info;
                info.name = p.name.spelled;
                info.type = typeOfSigil(p.name.type.sigil);
                info.objectType = p.name.type.typeName;
                if (info.type == ValueType::Object) requireType(info.objectType, p.name.type.pos);
                if (p.defaultValue) {
                    defaults = true;
                    info.hasDefault = true;
                    if (!evalConstant(*p.defaultValue, info.defaultValue))
                        diags_.error(p.defaultValue->pos, "a default must be a constant");
                    else if (!constantFits(info.defaultValue, info.type))
                        diags_.error(p.defaultValue->pos, "expected " + typeText(info.type, info.objectType) +
                                                              ", found " + typeText(info.defaultValue.type, ""));
                    else
                        info.defaultValue = convertConstant(info.defaultValue, info.type);
                } else if (defaults) {
                    diags_.error(p.name.pos, "parameter '" + p.name.spelled + "' needs a default like those before it");
                }
                sig.params.push_back(std::move(info));
            }
            scope.signature = &sig;
            auto it = callables_.find(f.name.key);
            if (it != callables_.end()) {
                diags_.error(f.name.pos, it->second->kind == SymbolKind::Function
                                             ? "function '" + f.name.spelled + "' is defined twice"
                                             : "'" + f.name.spelled + "' is a runtime command");
                continue;
            }
            if (builtins().count(f.name.key)) {
                diags_.error(f.name.pos, "'" + f.name.spelled + "' is built into the language");
                continue;
            }
            Symbol& sym = out_.symbols.emplace_back();
            sym.kind = SymbolKind::Function;
            sym.key = f.name.key;
            sym.spelled = f.name.spelled;
            sym.pos = f.name.pos;
            sym.type = sig.result;
            sym.objectType = sig.objectType;
            sym.signature = &sig;
            callables_[sym.key] = &sym;
        }
    }

    // Globals, arrays and constants are visible everywhere, wherever they
    // are declared.
    void declareGlobals(Block& block) {
        // Walks nested blocks as well, so a declaration inside an If or a loop is still visible
        // everywhere. Function bodies are walked too; a Global found there is entered here and
        // reported later by checkStmt.
        for (StmtPtr& s : block) {
            switch (s->kind) {
            case StmtKind::Global:
                for (VarDecl& d : s->decls) declareGlobal(d);
                break;
            case StmtKind::Dim:
                for (VarDecl& d : s->decls) declareArray(d);
                break;
            case StmtKind::Const:
                for (VarDecl& d : s->decls) declareConst(d);
                break;
            default:
                declareGlobals(s->body);
                for (ElseIf& e : s->elseIfs) declareGlobals(e.body);
                declareGlobals(s->elseBody);
                for (Case& c : s->cases) declareGlobals(c.body);
            }
        }
    }

    // Globals, arrays and constants share one set of names, and a clash is reported here.
    // Functions and commands are not consulted, as they are kept apart in `callables_`.
    bool nameTaken(const Name& n) {
        if (globals_.count(n.key) || arrays_.count(n.key) || consts_.count(n.key)) {
            diags_.error(n.pos, "'" + n.spelled + "' is already declared");
            return true;
        }
        return false;
    }

    void declareGlobal(VarDecl& d) {
        if (nameTaken(d.name)) return;
        Symbol& s = newSymbol(SymbolKind::Global, d.name);
        // Marked as assigned because the warning about unassigned names is meant for implicit
        // locals only.
        s.assigned = true;
        // The symbol is still registered after this error, so uses of the name resolve and do not
        // cause further messages.
        if (d.vectorSize) diags_.error(d.name.pos, "a vector array must be a Local or a Field");
        globals_[s.key] = &s;
        out_.globals.push_back(&s);
        d.symbol = &s;
    }

    void declareArray(VarDecl& d) {
        auto it = arrays_.find(d.name.key);
        // An array may be dimensioned again with other sizes, but the number of dimensions and the
        // type are settled by the first Dim. After `Dim a(10)`, `Dim a(20)` is accepted and `Dim
        // a(5, 5)` is an error. Both statements end up with the same symbol.
        if (it != arrays_.end()) {  // a re-Dim
            Symbol& a = *it->second;
            if (d.name.type.sigil != Sigil::None && typeOfSigil(d.name.type.sigil) != a.type)
                diags_.error(d.name.pos, "array '" + d.name.spelled + "' is " + typeText(a.type, a.objectType));
            if (int(d.dims.size()) != a.dims)
                diags_.error(d.name.pos, "array '" + d.name.spelled + "' has " + std::to_string(a.dims) +
                                             " dimension" + (a.dims == 1 ? "" : "s"));
            d.symbol = &a;
            return;
        }
        if (nameTaken(d.name)) return;
        Symbol& s = newSymbol(SymbolKind::Array, d.name);
        s.dims = int(d.dims.size());
        arrays_[s.key] = &s;
        out_.arrays.push_back(&s);
        d.symbol = &s;
    }

    // A constant can build only on constants already entered, in the order of the walk: the main
    // program first, then the functions. `Const A = 2, B = A * 3` gives B the int 6. Without a
    // sigil the type comes from the value; with one the value is converted, so `Const K# = 2`
    // holds 2.0.
    void declareConst(VarDecl& d) {
        if (nameTaken(d.name)) return;
        Symbol& s = newSymbol(SymbolKind::Const, d.name);
        Constant c;
        if (!d.init || !evalConstant(*d.init, c)) {
            diags_.error(d.init ? d.init->pos : d.name.pos, "a constant needs a constant value");
        } else {
            s.type = d.name.type.sigil == Sigil::None ? c.type : typeOfSigil(d.name.type.sigil);
            if (s.type == ValueType::Object) diags_.error(d.name.pos, "a constant cannot hold an object");
            if ((s.type == ValueType::String) != (c.type == ValueType::String))
                diags_.error(d.init->pos, "expected " + typeText(s.type, "") + ", found " + typeText(c.type, ""));
            s.value = convertConstant(c, s.type);
        }
        // A constant whose value was refused is entered all the same, so that its uses are not
        // reported as well.
        consts_[s.key] = &s;
        d.symbol = &s;
    }

    // Fills in what all named symbols share and reports an unknown object type. It does not enter
    // the symbol in a map or a scope; that is up to the caller.
    Symbol& newSymbol(SymbolKind kind, const Name& n) {
        Symbol& s = out_.symbols.emplace_back();
        s.kind = kind;
        s.key = n.key;
        s.spelled = n.spelled;
        s.pos = n.pos;
        s.type = typeOfSigil(n.type.sigil);
        s.objectType = n.type.typeName;
        if (s.type == ValueType::Object) requireType(s.objectType, n.type.pos);
        return s;
    }

    bool requireType(const std::string& key, Pos pos) {
        if (out_.findType(key)) return true;
        diags_.error(pos, "no type '" + key + "'");
        return false;
    }

    // Every error path returns 1, not 0, because 0 marks a symbol or field that is no vector
    // array. A bad size thus gives one message, and `v[i]` is still accepted afterwards.
    int vectorSize(Expr& e) {
        Constant c;
        if (!evalConstant(e, c) || c.type == ValueType::String || c.type == ValueType::Object) {
            diags_.error(e.pos, "the size of a vector array must be a constant");
            return 1;
        }
        const int32_t n = convertConstant(c, ValueType::Int).i;
        if (n < 1 || n > (1 << 24)) {
            diags_.error(e.pos, "the size of a vector array must be from 1 to 16777216");
            return 1;
        }
        return n;
    }

    // --- constants -----------------------------------------------------------------

    // Numbers convert between themselves; a string constant stays a string
    // and Null goes only to an object.
    static bool constantFits(const Constant& c, ValueType to) {
        if (to == ValueType::Object || c.type == ValueType::Object) return to == c.type;
        return (to == ValueType::String) == (c.type == ValueType::String);
    }

    // The result carries only the member for its own type, with the others at their defaults. A
    // constant already of the target type is returned unchanged, and anything but Null converted
    // to an object becomes an empty object constant.
    static Constant convertConstant(const Constant& c, ValueType to) {
        Constant r;
        r.type = to;
        if (to == ValueType::Object || c.type == to) return r.type == c.type ? c : r;
        switch (to) {
        case ValueType::Int:
            // Floats round to the nearest integer instead of being cut off, with halves going to
            // the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4. A
            // string yields its leading decimal digits, or 0 if it has none.
            r.i = c.type == ValueType::Float ? int32_t(std::nearbyint(c.f)) : c.type == ValueType::String
                                                                                  ? int32_t(std::strtol(c.s.c_str(), nullptr, 10))
                                                                                  : c.i;
            if (c.type == ValueType::Float && !(std::fabs(c.f) < 2147483648.0f)) r.i = INT32_MIN;
            break;
        case ValueType::Float:
            r.f = c.type == ValueType::Int ? float(c.i) : std::strtof(c.s.c_str(), nullptr);
            break;
        case ValueType::String:
            r.s = c.type == ValueType::Int ? std::to_string(c.i) : std::string();
            break;
        default: break;
        }
        return r;
    }

    // Folds literals, constants and the operators between them.
    bool evalConstant(const Expr& e, Constant& out) {
        switch (e.kind) {
        case ExprKind::IntLit: out = {ValueType::Int, e.intValue, 0, {}}; return true;
        case ExprKind::FloatLit: out = {ValueType::Float, 0, e.floatValue, {}}; return true;
        case ExprKind::StringLit: out = {ValueType::String, 0, 0, e.text}; return true;
        case ExprKind::NullLit: out = {ValueType::Object, 0, 0, {}}; return true;
        case ExprKind::Var: {
            // Only declared constants are looked up, so an expression that mentions a variable
            // does not fold.
            auto it = consts_.find(e.name.key);
            if (it == consts_.end()) return false;
            out = it->second->value;
            return true;
        }
        case ExprKind::Unary: {
            Constant a;
            // Unlike at run time, strings and Null are not accepted as operands of a folded
            // operator.
            if (!e.operand || !evalConstant(*e.operand, a) || !isNumber(a.type)) return false;
            out = a;
            // Negation goes through unsigned arithmetic so that the smallest int wraps to itself
            // instead of overflowing. Unary plus needs no branch, as `out` already holds the
            // operand.
            if (e.op == Op::Neg) a.type == ValueType::Int ? out.i = int32_t(0u - uint32_t(a.i)) : out.f = -a.f;
            else if (e.op == Op::BitNot) out = {ValueType::Int, ~convertConstant(a, ValueType::Int).i, 0, {}};
            else if (e.op == Op::Not)
                out = {ValueType::Int, (a.type == ValueType::Int ? a.i == 0 : a.f == 0) ? 1 : 0, 0, {}};
            return true;
        }
        case ExprKind::Binary: {
            Constant a, b;
            if (!e.operand || e.args.empty() || !evalConstant(*e.operand, a) || !evalConstant(*e.args[0], b))
                return false;
            if (!isNumber(a.type) || !isNumber(b.type)) return false;
            const ValueType t = operandType(e.op, a.type, b.type);
            // Both sides are brought to the common type before folding, so `1 + 0.5` adds 1.0 and
            // 0.5, while `2.5 And 3` first rounds 2.5 to 2 and gives 2.
            const Constant x = convertConstant(a, t), y = convertConstant(b, t);
            out.type = t;
            if (t == ValueType::Int) {
                // Add, Sub, Mul and Shl work on unsigned copies because signed overflow is
                // undefined in C++; the result wraps modulo 2^32, so 65536 * 65536 folds to 0.
                const uint32_t ux = uint32_t(x.i), uy = uint32_t(y.i);
                switch (e.op) {
                case Op::Add: out.i = int32_t(ux + uy); break;
                case Op::Sub: out.i = int32_t(ux - uy); break;
                case Op::Mul: out.i = int32_t(ux * uy); break;
                // The count is masked to five bits, as shifting a 32-bit value by 32 or more is
                // undefined: a shift by 33 acts as a shift by 1.
                case Op::Shl: out.i = int32_t(ux << (uy & 31)); break;
                // Shr fills with zeros and Sar keeps the sign: -8 shr 1 is 2147483644, and -8 sar
                // 1 is -4.
                case Op::Shr: out.i = int32_t(ux >> (uy & 31)); break;
                case Op::Sar: out.i = x.i >> (uy & 31); break;
                case Op::And: out.i = x.i & y.i; break;
                case Op::Or: out.i = x.i | y.i; break;
                case Op::Xor: out.i = x.i ^ y.i; break;
                case Op::Div:
                case Op::Mod:
                    // A division that faults at run time is left to fault there.
                    if (y.i == 0 || (x.i == INT32_MIN && y.i == -1)) return false;
                    // Division cuts towards zero and the remainder takes the sign of the left
                    // side: -7 / 2 is -3 and -7 mod 2 is -1.
                    out.i = e.op == Op::Div ? x.i / y.i : x.i % y.i;
                    break;
                default: return false;  // comparisons run at run time
                }
                return true;
            }
            if (t == ValueType::Float) {
                switch (e.op) {
                case Op::Add: out.f = x.f + y.f; break;
                case Op::Sub: out.f = x.f - y.f; break;
                case Op::Mul: out.f = x.f * y.f; break;
                case Op::Div: out.f = x.f / y.f; break;
                // Power, float Mod and float comparisons are not folded, so they cannot appear
                // where a constant is required.
                default: return false;
                }
                return true;
            }
            return false;
        }
        default:
            return false;
        }
    }

    // --- scopes -----------------------------------------------------------------------

    static Symbol* find(const std::unordered_map<std::string, Symbol*>& map, const std::string& key) {
        auto it = map.find(key);
        return it == map.end() ? nullptr : it->second;
    }

    // Searches the current scope only, parameters before locals. There is one flat list for a
    // whole function or the main program, so a local declared inside an If or a loop is visible
    // after it as well. Needs `scope_` to be set, so the declaring steps must not call it.
    Symbol* findLocal(const std::string& key) {
        for (Symbol* s : scope_->params)
            if (s->key == key) return s;
        for (Symbol* s : scope_->locals)
            if (s->key == key) return s;
        return nullptr;
    }

    // A name without a sigil matches whatever was declared; a written sigil must agree, and for
    // objects the custom type must agree too.
    bool sigilMatches(const Name& n, const Symbol& s) {
        if (n.type.sigil == Sigil::None) return true;
        if (typeOfSigil(n.type.sigil) != s.type) return false;
        return s.type != ValueType::Object || n.type.typeName == s.objectType;
    }

    void reportSigil(const Name& n, const Symbol& s) {
        diags_.error(n.pos, "'" + n.spelled + "' is " + typeText(s.type, s.objectType) + ", not " +
                                typeText(typeOfSigil(n.type.sigil), n.type.typeName));
    }

    Symbol& declareLocal(const Name& n, bool implicit) {
        Symbol& s = newSymbol(SymbolKind::Local, n);
        s.implicit = implicit;
        scope_->locals.push_back(&s);
        return s;
    }

    // The variable a name stands for, declaring an implicit local when it
    // names nothing yet.
    Symbol* resolveVariable(const Name& n) {
        // The lookup goes from the scope's own names to globals and then constants, so a local or
        // parameter hides a global. A wrong sigil on a local is reported, yet the symbol is still
        // returned so that checking can go on.
        if (Symbol* s = findLocal(n.key)) {
            if (!sigilMatches(n, *s)) reportSigil(n, *s);
            return s;
        }
        Symbol* g = find(globals_, n.key);
        if (!g) g = find(consts_, n.key);
        if (g) {
            if (sigilMatches(n, *g)) return g;
            // The main program may not give a global's name a second type. Inside a function the
            // same mismatch makes a separate local: with a global `score%`, using `score$` there
            // warns and falls through to the declaration below.
            if (!scope_->function) {
                reportSigil(n, *g);
                return g;
            }
            diags_.warning(n.pos, "'" + n.spelled + "' is a new local " + typeText(typeOfSigil(n.type.sigil), n.type.typeName) +
                                      " beside the global " + typeText(g->type, g->objectType));
        }
        if (arrays_.count(n.key)) {
            diags_.error(n.pos, "'" + n.spelled + "' is an array: give its indices in parentheses");
            return nullptr;
        }
        // The type is tested before the local is made; an unknown type gives null and leaves no
        // symbol behind. Callers must therefore handle null.
        if (n.type.sigil == Sigil::Object && !requireType(n.type.typeName, n.type.pos)) return nullptr;
        return &declareLocal(n, true);
    }

    // Labels in nested blocks go into the one list of the scope, so their names must be unique in
    // the whole function or main program, and a Goto may lead into or out of a block.
    void collectLabels(const Block& block) {
        for (const StmtPtr& s : block) {
            if (s->kind == StmtKind::Label) {
                for (const LabelInfo& l : scope_->labels)
                    if (l.key == s->label) diags_.error(s->pos, "label '" + s->label + "' is defined twice");
                // The data index is a placeholder until checkStmt reaches the label.
                scope_->labels.push_back({s->label, s->pos, 0});
            }
            collectLabels(s->body);
            for (const ElseIf& e : s->elseIfs) collectLabels(e.body);
            collectLabels(s->elseBody);
            for (const Case& c : s->cases) collectLabels(c.body);
        }
    }

    LabelInfo* findLabel(Scope& scope, const std::string& key) {
        for (LabelInfo& l : scope.labels)
            if (l.key == key) return &l;
        return nullptr;
    }

    // Reports only names that came into being by use, were read and were assigned nowhere in the
    // scope, which is typical of a typing mistake. The flags do not follow the flow of control, so
    // a read that comes before the first assignment gives no warning.
    void warnUnassigned(const Scope& scope) {
        for (const Symbol* s : scope.locals)
            if (s->implicit && !s->assigned && s->read)
                diags_.warning(s->pos, "'" + s->spelled + "' is read but never assigned; is the name misspelled?");
    }

    // --- statements ---------------------------------------------------------------------

    void checkBlock(Block& block) {
        for (StmtPtr& s : block) checkStmt(*s);
    }

    void checkStmt(Stmt& s) {
        switch (s.kind) {
        case StmtKind::Assign:
            // The target is checked first, so the left side is what declares a new variable and
            // fixes its type: in `a$ = a` the `a` on the right is already the string. If the
            // target is bad, the value is still checked for errors of its own.
            if (checkTarget(*s.target)) convertTo(*s.value, *s.target);
            else if (s.value) checkExpr(*s.value);
            break;
        case StmtKind::Call: checkCallStatement(s); break;
        case StmtKind::If:
            checkCondition(*s.cond);
            checkBlock(s.body);
            for (ElseIf& e : s.elseIfs) {
                checkCondition(*e.cond);
                checkBlock(e.body);
            }
            checkBlock(s.elseBody);
            break;
        case StmtKind::Select: checkSelect(s); break;
        case StmtKind::While:
            checkCondition(*s.cond);
            checkLoopBody(s.body);
            break;
        case StmtKind::Repeat:
            checkLoopBody(s.body);
            // The condition comes after the body because it may use variables that the body is the
            // first to mention.
            if (s.cond) checkCondition(*s.cond);
            break;
        case StmtKind::For: checkFor(s); break;
        case StmtKind::ForEach: checkForEach(s); break;
        case StmtKind::Exit:
            if (loops_ == 0) diags_.error(s.pos, "'Exit' outside a loop");
            break;
        case StmtKind::Goto:
            if (!findLabel(*scope_, s.label)) diags_.error(s.pos, "no label '" + s.label + "'");
            break;
        case StmtKind::Gosub:
            // Gosub labels are those of the main program's own scope, and a function may not use
            // Gosub at all.
            if (scope_->function) diags_.error(s.pos, "'Gosub' inside a function");
            else if (!findLabel(*scope_, s.label)) diags_.error(s.pos, "no label '" + s.label + "'");
            break;
        case StmtKind::Return: checkReturn(s); break;
        case StmtKind::End: break;
        case StmtKind::Label:
            // Remembers how many data values come before the label, which is where a Restore to it
            // starts reading. After `Data 1, 2, 3`, a label gets index 3, the position of the next
            // value. This depends on statements being visited in source order.
            if (LabelInfo* l = findLabel(*scope_, s.label)) l->dataIndex = int(out_.data.size());
            break;
        case StmtKind::Data: checkData(s); break;
        case StmtKind::Read:
            for (ExprPtr& t : s.targets) checkTarget(*t);
            break;
        case StmtKind::Restore:
            // Looks in the main program's labels even when the Restore stands inside a function,
            // unlike Goto.
            if (!s.label.empty() && !findLabel(out_.main, s.label))
                diags_.error(s.pos, "no label '" + s.label + "' in the main program");
            break;
        case StmtKind::Dim:
            for (VarDecl& d : s.decls)
                for (ExprPtr& e : d.dims) convertTo(*e, ValueType::Int, "");
            break;
        case StmtKind::Global:
            if (scope_->function) diags_.error(s.pos, "'Global' inside a function: declare globals in the main program");
            // The symbol is null when declareGlobals refused the name, and then there is no type
            // to check the initial value against.
            for (VarDecl& d : s.decls)
                if (d.init && d.symbol) convertTo(*d.init, d.symbol->type, d.symbol->objectType);
            break;
        case StmtKind::Local: checkLocal(s); break;
        // The value was already folded and checked in declareConst.
        case StmtKind::Const: break;
        case StmtKind::Delete: checkObject(*s.value, "'Delete'"); break;
        case StmtKind::DeleteEach: requireType(s.typeName, s.pos); break;
        case StmtKind::Insert:
            checkObject(*s.value, "'Insert'");
            checkObject(*s.target, "'Insert'");
            break;
        }
    }

    // The count is raised only while a body is checked and drops back afterwards, so it is 0 again
    // at the start of each function. A Select or If between the loop and the Exit does not affect
    // it.
    void checkLoopBody(Block& body) {
        ++loops_;
        checkBlock(body);
        --loops_;
    }

    void checkCallStatement(Stmt& s) {
        Expr& call = *s.expr;
        checkExpr(call);
        if (call.symbol && call.symbol->kind == SymbolKind::Array)
            diags_.error(call.pos, "an array element is not a statement");
    }

    void checkSelect(Stmt& s) {
        checkExpr(*s.value);
        for (Case& c : s.cases) {
            // Each case value must convert to the type of the selected value, so a string selector
            // accepts number cases but an object selector does not.
            for (ExprPtr& v : c.values) convertTo(*v, s.value->type, s.value->objectType);
            checkBlock(c.body);
        }
        checkBlock(s.elseBody);
    }

    void checkFor(Stmt& s) {
        Symbol* v = resolveVariable(s.var);
        s.symbol = v;
        if (v) {
            // The loop both writes and reads its counter, so it never counts as unassigned.
            v->assigned = v->read = true;
            if (!isNumber(v->type)) diags_.error(s.var.pos, "a For loop counts an int or a float variable");
        }
        // Falls back to int when the variable is unusable, so the bounds and the body are still
        // checked.
        const ValueType t = v && isNumber(v->type) ? v->type : ValueType::Int;
        convertTo(*s.from, t, "");
        convertTo(*s.to, t, "");
        if (s.step) {
            Constant c;
            if (!evalConstant(*s.step, c) || !isNumber(c.type)) {
                diags_.error(s.step->pos, "'Step' must be a constant number");
            } else {
                // The step becomes a literal of the counter's type.
                const Constant step = convertConstant(c, t);
                // The position has to be saved before the old expression is replaced, since the
                // new literal takes it over. `Step -1` arrives as a negation of 1 and leaves as
                // the literal -1, or -1.0 for a float counter.
                const Pos pos = s.step->pos;
                s.step = std::make_unique<Expr>();
                s.step->pos = pos;
                s.step->kind = t == ValueType::Float ? ExprKind::FloatLit : ExprKind::IntLit;
                s.step->intValue = step.i;
                s.step->floatValue = step.f;
            }
            // A literal made above has no type yet; this call sets it.
            if (s.step) checkExpr(*s.step);
        }
        checkLoopBody(s.body);
    }

    void checkForEach(Stmt& s) {
        if (!requireType(s.typeName, s.pos)) return checkLoopBody(s.body);
        // Works on a copy, so the name in the tree keeps the form in which it was written.
        Name var = s.var;
        // A new variable without a sigil takes the type named after Each instead of int: `For p =
        // Each point` declares `p.point`. A name that already exists keeps its type and is tested
        // below.
        if (var.type.sigil == Sigil::None && !findLocal(var.key) && !globals_.count(var.key)) {
            var.type.sigil = Sigil::Object;
            var.type.typeName = s.typeName;
        }
        Symbol* v = resolveVariable(var);
        s.symbol = v;
        if (v) {
            v->assigned = v->read = true;
            if (v->type != ValueType::Object || v->objectType != s.typeName)
                diags_.error(s.var.pos, "'" + s.var.spelled + "' must be a ." + s.typeName + " to go through Each " +
                                            s.typeName);
        }
        checkLoopBody(s.body);
    }

    void checkReturn(Stmt& s) {
        // In the main program a Return can only end a Gosub, so it has no value to give. In a
        // function a Return without a value is accepted whatever the result type.
        if (!scope_->function) {
            if (s.value) diags_.error(s.value->pos, "'Return' from a Gosub takes no value");
            return;
        }
        if (s.value) convertTo(*s.value, scope_->signature->result, scope_->signature->objectType);
    }

    void checkData(Stmt& s) {
        for (ExprPtr& v : s.values) {
            Constant c;
            // Null folds like a literal but is refused here, so the data holds only numbers and
            // strings.
            if (!evalConstant(*v, c) || c.type == ValueType::Object) {
                diags_.error(v->pos, "Data holds constants only");
                continue;
            }
            // The folded value goes into the data; this call only annotates the expression with
            // types and symbols.
            checkExpr(*v);
            out_.data.push_back(std::move(c));
        }
    }

    void checkLocal(Stmt& s) {
        for (VarDecl& d : s.decls) {
            // An earlier implicit use counts as a declaration, so `x = 1` followed by `Local x` is
            // an error, and so is the same Local in two branches of an If.
            if (findLocal(d.name.key)) {
                diags_.error(d.name.pos, "'" + d.name.spelled + "' is already declared");
                continue;
            }
            if (d.name.type.sigil == Sigil::Object && !requireType(d.name.type.typeName, d.name.type.pos)) continue;
            Symbol& sym = declareLocal(d.name, false);
            if (d.vectorSize) sym.vectorSize = vectorSize(*d.vectorSize);
            d.symbol = &sym;
            if (d.init) {
                // A vector size is at least 1 once declared, so a non-zero value is enough to
                // recognise a vector array.
                if (sym.vectorSize) diags_.error(d.init->pos, "a vector array has no initial value");
                else convertTo(*d.init, sym.type, sym.objectType);
                sym.assigned = true;
            }
        }
    }

    // --- expressions -------------------------------------------------------------------

    void checkCondition(Expr& e) {
        checkExpr(e);
        if (e.type == ValueType::Void) diags_.error(e.pos, "'" + e.name.spelled + "' gives no value");
    }

    void checkObject(Expr& e, const char* what) {
        checkExpr(e);
        if (e.type != ValueType::Object && e.type != ValueType::Unknown)
            diags_.error(e.pos, std::string(what) + " takes an object, not " + typeText(e.type, e.objectType));
    }

    // Checks e and that it converts to the type of `target`.
    void convertTo(Expr& e, const Expr& target) { convertTo(e, target.type, target.objectType); }

    // Does not change the tree: it checks the expression and decides whether its type can become
    // `to`. Ints, floats and strings convert freely among themselves, while objects need the same
    // custom type or Null.
    void convertTo(Expr& e, ValueType to, const std::string& objectType) {
        checkExpr(e);
        // An Unknown type means an error was already reported for that part, so staying silent
        // avoids a chain of messages from one mistake.
        if (e.type == ValueType::Unknown || to == ValueType::Unknown) return;
        if (isScalar(to) && isScalar(e.type)) return;
        if (to == ValueType::Object && e.type == ValueType::Object &&
            (e.objectType.empty() || e.objectType == objectType))
            return;
        diags_.error(e.pos, "expected " + typeText(to, objectType) + ", found " + typeText(e.type, e.objectType));
    }

    // Returns true only when the target has a known type that the value can be checked against. A
    // false result means an error was already reported and the caller should not compare types.
    bool checkTarget(Expr& t) {
        switch (t.kind) {
        case ExprKind::Var: {
            // A local of the same name hides the constant and may be assigned.
            if (consts_.count(t.name.key) && !findLocal(t.name.key)) {
                diags_.error(t.pos, "'" + t.name.spelled + "' is a constant");
                return false;
            }
            Symbol* s = resolveVariable(t.name);
            if (!s) return false;
            // Set here and not in checkVar, so that the warning about unassigned names can tell
            // writing from reading.
            s->assigned = true;
            if (s->vectorSize) {
                diags_.error(t.pos, "a vector array is assigned one element at a time");
                return false;
            }
            t.symbol = s;
            t.type = s->type;
            t.objectType = s->objectType;
            return true;
        }
        case ExprKind::Call:
        case ExprKind::Field:
        case ExprKind::Index:
            checkExpr(t);
            // An array element is parsed as a Call, so `a(3) = 1` arrives here in that form; only
            // the resolved symbol tells it from a function call.
            if (t.kind == ExprKind::Call && (!t.symbol || t.symbol->kind != SymbolKind::Array)) {
                if (t.symbol) diags_.error(t.pos, "cannot assign to a call of '" + t.name.spelled + "'");
                return false;
            }
            if (t.kind == ExprKind::Field && t.type == ValueType::Unknown) return false;
            return t.type != ValueType::Unknown;
        default:
            diags_.error(t.pos, "cannot assign to this");
            return false;
        }
    }

    // Sets `type`, and `objectType` for objects, on the node and everything below it. A node in
    // which an error was found may keep the type Unknown, which the callers take as a sign to stay
    // silent.
    void checkExpr(Expr& e) {
        switch (e.kind) {
        case ExprKind::IntLit: e.type = ValueType::Int; break;
        case ExprKind::FloatLit: e.type = ValueType::Float; break;
        case ExprKind::StringLit: e.type = ValueType::String; break;
        case ExprKind::NullLit: e.type = ValueType::Object; break;
        case ExprKind::Var: checkVar(e); break;
        case ExprKind::Call: checkCall(e); break;
        case ExprKind::Field: checkField(e); break;
        case ExprKind::Index: checkIndex(e); break;
        case ExprKind::Unary: checkUnary(e); break;
        case ExprKind::Binary: checkBinary(e); break;
        case ExprKind::New:
        case ExprKind::First:
        case ExprKind::Last:
            // The comma joins two assignments under the one condition, so an unknown type leaves
            // both untouched.
            if (requireType(e.typeName, e.pos)) e.type = ValueType::Object, e.objectType = e.typeName;
            break;
        case ExprKind::Before:
        case ExprKind::After:
            checkObject(*e.operand, e.kind == ExprKind::Before ? "'Before'" : "'After'");
            e.type = ValueType::Object;
            // The neighbour of an object in its list has the same type, so the type is passed on
            // from the operand.
            e.objectType = e.operand->objectType;
            break;
        case ExprKind::Object:
            convertTo(*e.operand, ValueType::Int, "");
            if (requireType(e.typeName, e.pos)) e.type = ValueType::Object, e.objectType = e.typeName;
            break;
        }
    }

    void checkVar(Expr& e) {
        Symbol* s = resolveVariable(e.name);
        if (!s) return;
        s->read = true;
        e.symbol = s;
        e.type = s->type;
        e.objectType = s->objectType;
        if (s->vectorSize) diags_.error(e.pos, "a vector array is read one element at a time: '" + e.name.spelled + "[i]'");
    }

    void checkField(Expr& e) {
        checkExpr(*e.operand);
        if (e.operand->type == ValueType::Unknown) return;
        // Null has no custom type, so a field of a bare Null is refused here too.
        if (e.operand->type != ValueType::Object || e.operand->objectType.empty()) {
            diags_.error(e.pos, "'\\" + e.name.spelled + "' needs an object, found " +
                                    typeText(e.operand->type, e.operand->objectType));
            return;
        }
        const TypeInfo* t = out_.findType(e.operand->objectType);
        const int i = t ? t->fieldIndex(e.name.key) : -1;
        if (i < 0) {
            diags_.error(e.name.pos, "type '" + e.operand->objectType + "' has no field '" + e.name.spelled + "'");
            return;
        }
        const FieldInfo& f = t->fields[size_t(i)];
        // A sigil on a field is optional, but a wrong one is reported; the node still gets the
        // declared type so that checking can continue.
        if (e.name.type.sigil != Sigil::None &&
            (typeOfSigil(e.name.type.sigil) != f.type || (f.type == ValueType::Object && e.name.type.typeName != f.objectType)))
            diags_.error(e.name.pos, "field '" + e.name.spelled + "' is " + typeText(f.type, f.objectType));
        e.intValue = i;  // the field's index, for the code generator
        e.type = f.type;
        e.objectType = f.objectType;
    }

    // A vector element: `v[i]` of a local or `o\v[i]` of a field.
    void checkIndex(Expr& e) {
        Expr& base = *e.operand;
        int size = 0;
        if (base.kind == ExprKind::Var) {
            // The base is looked up directly and not through checkVar, which would complain about
            // a vector array used without an index and would declare an unknown name.
            Symbol* s = findLocal(base.name.key);
            if (!s || !s->vectorSize) {
                diags_.error(base.pos, "'" + base.name.spelled + "' is not a vector array");
                return;
            }
            s->read = true;
            base.symbol = s;
            base.type = s->type;
            base.objectType = s->objectType;
            size = s->vectorSize;
        } else if (base.kind == ExprKind::Field) {
            checkField(base);
            if (base.type == ValueType::Unknown) return;
            const TypeInfo* t = out_.findType(base.operand->objectType);
            // checkField has just stored the field's index in `intValue` and succeeded, so the
            // type is known to exist and the index is valid.
            size = t->fields[size_t(base.intValue)].vectorSize;
        }
        // Zero covers both a field declared without a size and a base that is neither a variable
        // nor a field.
        if (size == 0) {
            diags_.error(base.pos, "only a vector array takes '[index]'");
            return;
        }
        if (e.args.size() != 1) diags_.error(e.pos, "a vector array takes one index");
        for (ExprPtr& a : e.args) convertTo(*a, ValueType::Int, "");
        // The element has the type declared for the whole array, which the branches above have put
        // on the base.
        e.type = base.type;
        e.objectType = base.objectType;
    }

    void checkUnary(Expr& e) {
        checkExpr(*e.operand);
        const ValueType t = e.operand->type;
        if (t == ValueType::Unknown) return;
        if (e.op == Op::Not) {
            e.type = ValueType::Int;
            return;
        }
        if (t == ValueType::Object || t == ValueType::Void) {
            diags_.error(e.pos, "this operator needs a number, found " + typeText(t, e.operand->objectType));
            return;
        }
        // A string operand is taken as an int, and BitNot gives an int even for a float; otherwise
        // the operand's type stays.
        e.type = e.op == Op::BitNot || t == ValueType::String ? ValueType::Int : t;
    }

    void checkBinary(Expr& e) {
        Expr& l = *e.operand;
        Expr& r = *e.args[0];
        checkExpr(l);
        checkExpr(r);
        if (l.type == ValueType::Unknown || r.type == ValueType::Unknown) return;
        if (l.type == ValueType::Void || r.type == ValueType::Void) {
            diags_.error((l.type == ValueType::Void ? l : r).pos, "this call gives no value");
            return;
        }
        const ValueType t = operandType(e.op, l.type, r.type);
        if (t == ValueType::Object) {
            const bool bothObjects = l.type == ValueType::Object && r.type == ValueType::Object;
            // Null fits any custom type, so an empty type name on either side passes.
            const bool sameType = l.objectType.empty() || r.objectType.empty() || l.objectType == r.objectType;
            if (!bothObjects || (e.op != Op::Eq && e.op != Op::Ne) || !sameType) {
                diags_.error(e.pos, "objects compare only with '=' and '<>' to objects of their type or Null");
                return;
            }
        } else if (l.type == ValueType::Object || r.type == ValueType::Object) {
            diags_.error(e.pos, "an object is no number or string here");
            return;
        }
        e.type = isComparison(e.op) ? ValueType::Int : t;
    }

    void checkCall(Expr& e) {
        // The lookup order decides what a name means: an array comes first, then a built-in, then
        // a command, library function or user function.
        const std::string& key = e.name.key;
        if (auto a = arrays_.find(key); a != arrays_.end()) return checkArrayElement(e, *a->second);
        if (auto b = builtins().find(key); b != builtins().end()) return checkBuiltin(e, b->second);
        auto c = callables_.find(key);
        if (c == callables_.end()) {
            diags_.error(e.name.pos, "no function, command or array '" + e.name.spelled + "'");
            // The arguments are checked even though the callee is unknown, so that mistakes inside
            // them show up in the same run.
            for (ExprPtr& a : e.args) checkExpr(*a);
            return;
        }
        Symbol& s = *c->second;
        const Signature& sig = *s.signature;
        e.symbol = &s;
        // Set before the arguments are checked, so a wrong argument does not also make the result
        // Unknown for the surrounding expression.
        e.type = sig.result;
        e.objectType = sig.objectType;
        // With one plain parameter and two that have defaults, `required` is 1 and the message
        // reads "takes 1 to 3 arguments". Arguments left out are not added to the tree here.
        size_t required = 0;
        for (const ParamInfo& p : sig.params)
            if (!p.hasDefault) ++required;
        if (e.args.size() < required || e.args.size() > sig.params.size()) {
            std::string expected = required == sig.params.size()
                                       ? std::to_string(required)
                                       : std::to_string(required) + " to " + std::to_string(sig.params.size());
            diags_.error(e.name.pos, "'" + sig.name + "' takes " + expected + " argument" +
                                         (sig.params.size() == 1 && required == 1 ? "" : "s") + ", not " +
                                         std::to_string(e.args.size()));
        }
        for (size_t i = 0; i < e.args.size(); ++i) {
            // Surplus arguments have no parameter to compare with, but are still checked for
            // errors of their own.
            if (i < sig.params.size()) convertTo(*e.args[i], sig.params[i].type, sig.params[i].objectType);
            else checkExpr(*e.args[i]);
        }
    }

    void checkArrayElement(Expr& e, Symbol& array) {
        e.symbol = &array;
        e.type = array.type;
        e.objectType = array.objectType;
        array.read = true;
        if (e.name.type.sigil != Sigil::None && !sigilMatches(e.name, array)) reportSigil(e.name, array);
        // A wrong number of indices does not stop the check, and the element keeps its type, so
        // the expression around it is judged normally.
        if (int(e.args.size()) != array.dims)
            diags_.error(e.name.pos, "array '" + array.spelled + "' takes " + std::to_string(array.dims) + " index" +
                                         (array.dims == 1 ? "" : "es"));
        for (ExprPtr& a : e.args) convertTo(*a, ValueType::Int, "");
    }

    void checkBuiltin(Expr& e, Builtin b) {
        // The symbol is attached before the argument is checked, so even a faulty call is known to
        // be a built-in.
        Symbol& s = builtinSymbol(b, e.name);
        e.symbol = &s;
        if (e.args.size() != 1) {
            diags_.error(e.name.pos, "'" + e.name.spelled + "' takes 1 argument");
            for (ExprPtr& a : e.args) checkExpr(*a);
            return;
        }
        Expr& a = *e.args[0];
        checkExpr(a);
        if (a.type == ValueType::Unknown) return;
        switch (b) {
        case Builtin::Int: e.type = ValueType::Int; break;
        case Builtin::Float: e.type = ValueType::Float; break;
        case Builtin::Str: e.type = ValueType::String; break;
        case Builtin::Abs:
        // Abs and Sgn keep a float as float; an int or a string gives an int.
        case Builtin::Sgn: e.type = a.type == ValueType::Float ? ValueType::Float : ValueType::Int; break;
        case Builtin::Handle: e.type = ValueType::Int; break;
        }
        const bool objectOk = b == Builtin::Str || b == Builtin::Handle;
        if (b == Builtin::Handle && a.type != ValueType::Object)
            diags_.error(a.pos, "'Handle' takes an object");
        else if (!objectOk && (a.type == ValueType::Object || a.type == ValueType::Void))
            diags_.error(a.pos, "'" + e.name.spelled + "' takes a number or a string");
    }

    // One symbol serves all uses of a built-in. It is made on the first use, so `spelled` holds
    // the form written there.
    Symbol& builtinSymbol(Builtin b, const Name& n) {
        auto it = builtinSymbols_.find(int(b));
        if (it != builtinSymbols_.end()) return *it->second;
        Symbol& s = out_.symbols.emplace_back();
        s.kind = SymbolKind::Builtin;
        s.key = n.key;
        s.spelled = n.spelled;
        s.builtin = b;
        builtinSymbols_[int(b)] = &s;
        return s;
    }

    Program& program_;
    const CheckOptions& options_;
    CheckedProgram& out_;
    Diagnostics& diags_;
    // Points to the scope whose body is being checked. Its `function` member is null for the main
    // program, which the checks for Return, Gosub and Global rely on.
    Scope* scope_ = nullptr;
    int loops_ = 0;
    std::unordered_map<std::string, Symbol*> globals_, arrays_, consts_, callables_;
    std::unordered_map<int, Symbol*> builtinSymbols_;
};

}  // namespace

// The checker itself is temporary; what remains is in `out`, the notes left in the tree and
// `diags`. The tree keeps pointers into `out`, and the scopes point back to the functions in
// `program`, so the two must be kept alive together.
void checkProgram(Program& program, const CheckOptions& options, CheckedProgram& out, Diagnostics& diags) {
    Checker(program, options, out, diags).run();
}

}  // namespace kvc
