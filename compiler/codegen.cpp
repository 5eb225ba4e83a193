// compiler/codegen.cpp: the code generator. A tree walk that leaves every
// expression's value in one register (int in eax, float in xmm0, string and
// object pointers in rax) and keeps intermediate values in frame slots, so
// that rsp never moves inside a routine and every call finds it 16-byte
// aligned. The most used int and float locals live in registers instead
// (chooseHomes); literals and variables are taken as instruction operands
// without a temporary. Strings follow the runtime's ownership rules: every
// string an expression produces is a new record that the next operation
// consumes.
//
// In debug mode each statement that can raise an error first calls
// _kvDebugStmt(line, file text), as does every pass of a loop, and each
// user function calls _kvDebugEnter(rbp, 0, name text) once its frame is
// set up and _kvDebugLeave() at its common exit (where Return goes too);
// the texts are zero-terminated in the image.
//
// Frame of every routine, below rbp: one 8-byte slot per parameter and
// local (zeroed on entry), the return value, hidden loop slots, then the
// temporaries of expression evaluation; the size is patched into the
// prologue once the routine is generated.
#include "compiler/codegen.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <unordered_map>

#include "compiler/x64.h"

namespace kvc {

namespace {

// Registers of the System V argument sequence.
constexpr Reg64 kIntArgs[] = {rdi, rsi, rdx, rcx, r8, r9};
constexpr Xmm kFloatArgs[] = {xmm0, xmm1, xmm2, xmm3, xmm4, xmm5, xmm6, xmm7};

bool isPointer(ValueType t) { return t == ValueType::String || t == ValueType::Object; }

// The runtime's element type code of an array or vector of t.
int32_t elementCode(ValueType t) {
    switch (t) {
    case ValueType::Float: return 2;
    case ValueType::String: return 3;
    case ValueType::Object: return 5;
    default: return 1;
    }
}

FieldType descriptorOf(ValueType t, const std::string& objectType) {
    switch (t) {
    case ValueType::Float: return FieldType::floating();
    case ValueType::String: return FieldType::string();
    case ValueType::Object: return FieldType::custom(objectType);
    default: return FieldType::integer();
    }
}

Mem slotMem(int slot) { return Mem(rbp, -8 * (slot + 1)); }

class CodeGen {
public:
    CodeGen(const Program& program, const CheckedProgram& checked, const CodegenOptions& options)
        : program_(program), checked_(checked), options_(options) {}

    ImageResult run() {
        a_.defineSymbol("__MAIN");
        emitRoutine(checked_.main, program_.main);
        for (const Scope& f : checked_.functions) emitRoutine(f, f.function->body);
        emitData();
        return a_.finish();
    }

private:
    // --- routines -------------------------------------------------------------------

    struct Loop {
        Label exit;
    };

    struct Routine {
        const Scope* scope = nullptr;
        std::unordered_map<const Symbol*, int> slots;
        std::unordered_map<std::string, Label> labels;
        int fixedSlots = 0;  // parameters, locals, the return value, hidden slots
        int temps = 0;       // temporaries in use
        int maxTemps = 0;
        int returnSlot = -1;
        Label leave;
        std::vector<Loop> loops;
        // Int and float locals and parameters kept in registers (see chooseHomes).
        std::unordered_map<const Symbol*, uint8_t> homes;
    };

    void emitRoutine(const Scope& scope, const Block& body) {
        Routine r;
        r.scope = &scope;
        r.leave = a_.newLabel();
        routine_ = &r;
        if (scope.function) a_.defineSymbol(scope.signature->linkName);
        for (Symbol* p : scope.params) r.slots[p] = r.fixedSlots++;
        for (Symbol* l : scope.locals) {
            // The main program runs once: its vector arrays live in the
            // image like globals (their blocks stay reachable to the end).
            if (!scope.function && l->vectorSize) staticSlots_[l] = a_.newLabel();
            else r.slots[l] = r.fixedSlots++;
        }
        r.returnSlot = r.fixedSlots++;
        for (const LabelInfo& l : scope.labels) r.labels[l.key] = a_.newLabel();

        a_.push(rbp);
        a_.mov(rbp, rsp);
        const uint32_t frameField = a_.subWide(rsp, 0);
        storeParams(scope);
        for (Symbol* l : scope.locals)
            if (!staticSlots_.count(l)) a_.mov64(slotMem(r.slots[l]), 0);
        a_.mov64(slotMem(r.returnSlot), 0);
        for (Symbol* l : scope.locals)
            if (l->vectorSize) {
                a_.lea(rdi, Mem(RipLabel{vectorRecord(*l)}));
                callOut(Extern{"__kvVecAlloc"});
                a_.mov(variable(*l), rax);
            }
        if (!scope.function) {
            if (!checked_.libraries.empty()) {
                a_.lea(rdi, Mem(RipSymbol{"__LIBS"}));
                callOut(Extern{"__kvLoadLibs"});
            }
            a_.lea(rdi, Mem(RipSymbol{"__DATA"}));
            callOut(Extern{"__kvRestore"});
            a_.defineSymbol("_2_begin");
        }
        chooseHomes(body);
        reloadHomes();
        if (options_.debug && scope.function) {
            a_.mov(rdi, rbp);
            a_.mov(esi, 0);
            a_.lea(rdx, Mem(RipLabel{text(scope.function->name.spelled)}));
            callOut(Extern{"__kvDebugEnter"});
        }
        genBlock(body);
        a_.bind(r.leave);
        // Compiler labels are numbered: 2 is the main program's body, each
        // function's common exit takes the next number.
        if (scope.function) a_.defineSymbol("_" + std::to_string(nextNumber_++) + "_leave");
        // The return value waits in its slot across the call.
        if (options_.debug && scope.function) callOut(Extern{"__kvDebugLeave"});
        if (scope.function) emitCleanup(scope);
        a_.mov(rsp, rbp);
        a_.pop(rbp);
        a_.ret();
        const int frame = (r.fixedSlots + r.maxTemps) * 8;
        a_.patch32(frameField, uint32_t((frame + 15) & ~15));
        routine_ = nullptr;
    }

    // Parameters arrive in registers (and past the sixth of a kind on the
    // stack, above the return address); each goes to its slot. An object
    // parameter then takes its reference like any object variable.
    void storeParams(const Scope& scope) {
        int ints = 0, floats = 0, stack = 0;
        for (Symbol* p : scope.params) {
            const Mem slot = slotMem(routine_->slots[p]);
            const bool isFloat = p->type == ValueType::Float;
            if (isFloat && floats < 8) {
                a_.movss(slot, kFloatArgs[floats++]);
            } else if (!isFloat && ints < 6) {
                a_.mov(slot, kIntArgs[ints++]);
            } else {
                a_.mov(rax, Mem(rbp, 16 + 8 * stack++));
                a_.mov(slot, rax);
            }
        }
        for (Symbol* p : scope.params) {
            if (p->type != ValueType::Object) continue;
            const Mem slot = slotMem(routine_->slots[p]);
            a_.mov(rsi, slot);
            a_.mov64(slot, 0);
            a_.lea(rdi, slot);
            callOut(Extern{"__kvObjStore"});
        }
    }

    // --- locals in registers -----------------------------------------------------------

    // The int and float locals and parameters used most (a use inside a loop
    // counts eight times per loop around it) live in registers the code
    // uses for nothing else: ints in r8d..r11d, floats in xmm8..xmm15. These
    // are caller-saved, so nothing is owed to the unwinder when a runtime
    // error leaves the routine; around every call out of the routine they
    // go to their slots and come back (spillHomes, reloadHomes).
    void chooseHomes(const Block& body) {
        std::unordered_map<const Symbol*, uint64_t> uses;
        auto candidate = [&](const Symbol* s) {
            return s && (s->type == ValueType::Int || s->type == ValueType::Float) && !s->vectorSize &&
                   routine_->slots.count(s) && !staticSlots_.count(s);
        };
        std::function<void(const Expr&, uint64_t)> expr = [&](const Expr& e, uint64_t w) {
            if (e.kind == ExprKind::Var && candidate(e.symbol)) uses[e.symbol] += w;
            if (e.operand) expr(*e.operand, w);
            for (const ExprPtr& a : e.args)
                if (a) expr(*a, w);
        };
        std::function<void(const Block&, uint64_t)> block = [&](const Block& b, uint64_t w) {
            for (const StmtPtr& st : b) {
                const Stmt& x = *st;
                const bool loop = x.kind == StmtKind::While || x.kind == StmtKind::Repeat || x.kind == StmtKind::For ||
                                  x.kind == StmtKind::ForEach;
                const uint64_t inner = loop && w < (uint64_t(1) << 40) ? w * 8 : w;
                for (const ExprPtr* e : {&x.target, &x.value, &x.from, &x.to, &x.step, &x.expr})
                    if (*e) expr(**e, w);
                if (x.cond) expr(*x.cond, loop ? inner : w);
                for (const ExprPtr& t : x.targets) expr(*t, w);
                for (const VarDecl& d : x.decls)
                    if (d.init) expr(*d.init, w);
                if (x.kind == StmtKind::For && candidate(x.symbol)) uses[x.symbol] += inner * 2;
                block(x.body, inner);
                for (const ElseIf& e : x.elseIfs) {
                    expr(*e.cond, w);
                    block(e.body, w);
                }
                block(x.elseBody, w);
                for (const Case& c : x.cases) {
                    for (const ExprPtr& v : c.values) expr(*v, w);
                    block(c.body, w);
                }
            }
        };
        block(body, 1);
        std::vector<std::pair<uint64_t, const Symbol*>> ranked;
        for (const auto& [sym, n] : uses) ranked.emplace_back(n, sym);
        // Most used first; ties in declaration order (slots), so that the choice is stable.
        std::sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : routine_->slots[a.second] < routine_->slots[b.second];
        });
        uint8_t nextInt = 8, nextFloat = 8;
        for (const auto& [n, sym] : ranked) {
            if (n == 0) continue;
            if (sym->type == ValueType::Float) {
                if (nextFloat <= 15) routine_->homes[sym] = nextFloat++;
            } else if (nextInt <= 11) {
                routine_->homes[sym] = nextInt++;
            }
        }
    }

    const uint8_t* homeOf(const Symbol& s) const {
        auto it = routine_->homes.find(&s);
        return it == routine_->homes.end() ? nullptr : &it->second;
    }

    void spillHomes() {
        for (const auto& [sym, id] : routine_->homes) {
            const Mem slot = slotMem(routine_->slots[sym]);
            if (sym->type == ValueType::Float) a_.movss(slot, Xmm{id});
            else a_.mov(slot, Reg32{id});
        }
    }

    void reloadHomes() {
        for (const auto& [sym, id] : routine_->homes) {
            const Mem slot = slotMem(routine_->slots[sym]);
            if (sym->type == ValueType::Float) a_.movss(Xmm{id}, slot);
            else a_.mov(Reg32{id}, slot);
        }
    }

    // A call out of the routine (a runtime internal or command): the homed
    // locals wait in their slots meanwhile.
    void callOut(const Extern& target) {
        spillHomes();
        a_.call(target);
        reloadHomes();
    }

    // The result register from / into an int or float variable.
    void loadVar(const Symbol& s) {
        if (const uint8_t* id = homeOf(s)) {
            if (s.type == ValueType::Float) a_.movaps(xmm0, Xmm{*id});
            else a_.mov(eax, Reg32{*id});
            return;
        }
        load(variable(s), s.type);
    }

    void storeVar(const Symbol& s) {
        if (const uint8_t* id = homeOf(s)) {
            if (s.type == ValueType::Float) a_.movaps(Xmm{*id}, xmm0);
            else a_.mov(Reg32{*id}, eax);
            return;
        }
        storeValue(variable(s), s.type);
    }

    // A function's strings, object references and vector blocks go when it
    // returns; the return value waits in its slot meanwhile.
    void emitCleanup(const Scope& scope) {
        auto release = [&](Symbol* s) {
            const Mem slot = slotMem(routine_->slots[s]);
            if (s->vectorSize) {
                a_.mov(rdi, slot);
                a_.lea(rsi, Mem(RipLabel{vectorRecord(*s)}));
                callOut(Extern{"__kvVecFree"});
            } else if (s->type == ValueType::String) {
                a_.mov(rdi, slot);
                callOut(Extern{"__kvStrRelease"});
            } else if (s->type == ValueType::Object) {
                a_.mov(rdi, slot);
                callOut(Extern{"__kvObjRelease"});
            }
        };
        for (Symbol* p : scope.params) release(p);
        for (Symbol* l : scope.locals) release(l);
        const Mem ret = slotMem(routine_->returnSlot);
        switch (scope.signature->result) {
        case ValueType::Float: a_.movss(xmm0, ret); break;
        case ValueType::String: {
            // No Return: the empty string.
            const Label done = a_.newLabel();
            a_.mov(rax, ret);
            a_.test(rax, rax);
            a_.jcc(Cond::NZ, done);
            a_.lea(rdi, Mem(RipLabel{text("")}));
            callOut(Extern{"__kvStrConst"});
            a_.bind(done);
            break;
        }
        default: a_.mov(rax, ret); break;
        }
    }

    // --- temporaries ------------------------------------------------------------------

    // Saves the value of type t (in its result register) in a new temporary.
    int pushTemp(ValueType t) {
        const int slot = routine_->fixedSlots + routine_->temps++;
        if (routine_->temps > routine_->maxTemps) routine_->maxTemps = routine_->temps;
        store(slotMem(slot), t);
        return slot;
    }
    void popTemp() { --routine_->temps; }

    void store(const Mem& m, ValueType t) {
        if (t == ValueType::Float) a_.movss(m, xmm0);
        else if (isPointer(t)) a_.mov(m, rax);
        else a_.mov(m, eax);
    }

    void load(const Mem& m, ValueType t) {
        if (t == ValueType::Float) a_.movss(xmm0, m);
        else if (isPointer(t)) a_.mov(rax, m);
        else a_.mov(eax, m);
    }

    // --- data in the image -------------------------------------------------------------

    Label text(const std::string& s) {
        auto it = texts_.find(s);
        if (it != texts_.end()) return it->second;
        const Label l = a_.newLabel();
        texts_.emplace(s, l);
        return l;
    }

    Label vectorRecord(const Symbol& s) {
        auto it = vectorRecords_.find(&s);
        if (it != vectorRecords_.end()) return it->second.label;
        VectorUse use{a_.newLabel(), s.vectorSize, s.type, s.objectType};
        vectorRecords_.emplace(&s, use);
        return use.label;
    }

    std::string globalSymbol(const Symbol& s) { return "_v" + s.key; }

    void emitData() {
        a_.align(8);
        for (const Symbol* g : checked_.globals) {
            a_.defineSymbol(globalSymbol(*g));
            a_.u64(0);
        }
        for (auto& [symbol, label] : staticSlots_) {
            a_.bind(label);
            a_.u64(0);
        }
        for (const Symbol* arr : checked_.arrays) {
            a_.defineSymbol("_a" + arr->key);
            a_.u64(0);
            a_.u64(uint64_t(elementCode(arr->type)));
            a_.u64(uint64_t(arr->dims));
            for (int k = 0; k < arr->dims; ++k) a_.u64(0);
        }
        for (auto& [symbol, use] : vectorRecords_) {
            a_.align(8);
            a_.bind(use.label);
            const std::string name = labelSymbol(a_.positionOf(use.label));
            a_.vectorTypeRecord(name, use.count, descriptorOf(use.type, use.objectType));
        }
        for (const TypeInfo& t : checked_.types) {
            std::vector<FieldType> fields;
            for (const FieldInfo& f : t.fields) {
                if (f.vectorSize == 0) {
                    fields.push_back(descriptorOf(f.type, f.objectType));
                    continue;
                }
                const std::string name = "_" + std::to_string(nextNumber_++) + "_" + t.key;
                fieldVectors_.push_back({name, f.vectorSize, f.type, f.objectType});
                fields.push_back(FieldType::vector(name));
            }
            a_.typeRecord(t.key, fields);
        }
        for (const FieldVector& v : fieldVectors_) a_.vectorTypeRecord(v.symbol, v.count, descriptorOf(v.type, v.objectType));
        std::vector<DataValue> data;
        for (const Constant& c : checked_.data) {
            if (c.type == ValueType::Float) data.push_back(DataValue::floating(c.f));
            else if (c.type == ValueType::String) data.push_back(DataValue::textValue(c.s));
            else data.push_back(DataValue::integer(c.i));
        }
        a_.dataTable(data);
        if (!checked_.libraries.empty()) {
            std::vector<ImportedLibrary> libs;
            for (const LibraryDecl& l : checked_.libraries) {
                ImportedLibrary lib{l.file, {}};
                for (size_t i = 0; i < l.functions.size(); ++i)
                    lib.functions.push_back({l.exported[i], l.functions[i].linkName});
                libs.push_back(std::move(lib));
            }
            a_.libsBlock(libs);
        }
        for (auto& [s, label] : texts_) {
            a_.bind(label);
            a_.text(s);
        }
    }

    // --- statements -----------------------------------------------------------------------

    void genBlock(const Block& block) {
        for (const StmtPtr& s : block) genStmt(*s);
    }

    // In debug mode: the statement at pos runs next.
    void debugStatement(const Pos& pos) {
        if (!options_.debug) return;
        a_.mov(edi, int32_t(pos.line));
        a_.lea(rsi, Mem(RipLabel{fileText(pos.file)}));
        a_.call(Extern{"__kvDebugStmt"});  // keeps the registers the locals live in
    }

    // The path of a source file as the compiler was given it.
    Label fileText(uint32_t file) {
        return text(file < program_.files.size() ? program_.files[file].path : std::string());
    }

    // Statements that run no code of their own are not reported; While
    // reports itself before each test of its condition.
    static bool reported(StmtKind k) {
        return k != StmtKind::Label && k != StmtKind::Data && k != StmtKind::Const && k != StmtKind::While;
    }

    // Arithmetic on numbers that can raise no runtime error and calls
    // nothing: literals, scalar variables and the operators between them,
    // except integer division and Mod (division by zero).
    static bool quiet(const Expr& e) {
        const auto number = [](const Expr& x) { return x.type == ValueType::Int || x.type == ValueType::Float; };
        switch (e.kind) {
        case ExprKind::IntLit:
        case ExprKind::FloatLit: return true;
        case ExprKind::Var: return number(e);
        case ExprKind::Unary: return number(e) && e.operand && number(*e.operand) && quiet(*e.operand);
        case ExprKind::Binary: {
            if (!e.operand || e.args.empty() || !number(*e.operand) || !number(*e.args[0])) return false;
            const bool intOperand = e.operand->type == ValueType::Int || e.args[0]->type == ValueType::Int;
            if ((e.op == Op::Div || e.op == Op::Mod) && intOperand) return false;
            return quiet(*e.operand) && quiet(*e.args[0]);
        }
        default: return false;
        }
    }

    // A statement that can raise no runtime error needs no position of its
    // own: an error can only come from a later statement, which reports
    // its own. Such are assignments of quiet arithmetic to a scalar
    // variable, and an If whose condition is quiet (its branches report
    // their statements). Loops and Goto still report on every pass, so that
    // the message pump keeps running (see loopHead).
    static bool quiet(const Stmt& s) {
        switch (s.kind) {
        case StmtKind::Assign:
            return s.target->kind == ExprKind::Var && (s.target->type == ValueType::Int || s.target->type == ValueType::Float) &&
                   quiet(*s.value);
        case StmtKind::If: return quiet(*s.cond);
        default: return false;
        }
    }

    static bool reports(const Stmt& s) { return reported(s.kind) && !quiet(s); }

    void genStmt(const Stmt& s) {
        if (options_.debug && reports(s)) debugStatement(s.pos);
        switch (s.kind) {
        case StmtKind::Assign: genAssign(*s.target, *s.value); break;
        case StmtKind::Call:
            genExpr(*s.expr);
            if (s.expr->type == ValueType::String) releaseResult();
            break;
        case StmtKind::If: genIf(s); break;
        case StmtKind::Select: genSelect(s); break;
        case StmtKind::While: {
            const Label top = a_.newLabel(), exit = a_.newLabel();
            a_.bind(top);
            debugStatement(s.pos);
            jumpUnless(*s.cond, exit);
            genLoopBody(s.body, exit);
            a_.jmp(top);
            a_.bind(exit);
            break;
        }
        case StmtKind::Repeat: {
            const Label top = a_.newLabel(), exit = a_.newLabel();
            a_.bind(top);
            genLoopBody(s.body, exit, &s.pos);
            if (s.cond && !quiet(*s.cond)) debugStatement(s.cond->pos);  // Until's own line
            if (s.cond) jumpUnless(*s.cond, top);
            else a_.jmp(top);
            a_.bind(exit);
            break;
        }
        case StmtKind::For: genFor(s); break;
        case StmtKind::ForEach: genForEach(s); break;
        case StmtKind::Exit:
            if (!routine_->loops.empty()) a_.jmp(routine_->loops.back().exit);
            break;
        case StmtKind::Goto: a_.jmp(routine_->labels[s.label]); break;
        case StmtKind::Gosub:
            // The return address takes 8 bytes: 8 more keep calls aligned.
            a_.sub(rsp, 8);
            a_.call(routine_->labels[s.label]);
            a_.add(rsp, 8);
            break;
        case StmtKind::Return: genReturn(s); break;
        case StmtKind::End: callOut(Extern{"_fend"}); break;
        case StmtKind::Label:
            a_.bind(routine_->labels[s.label]);
            if (!routine_->scope->function) a_.defineSymbol("_l" + s.label);
            break;
        case StmtKind::Data: break;
        case StmtKind::Read:
            for (const ExprPtr& t : s.targets) genRead(*t);
            break;
        case StmtKind::Restore: {
            int index = 0;
            for (const LabelInfo& l : checked_.main.labels)
                if (l.key == s.label) index = l.dataIndex;
            a_.lea(rdi, Mem(RipSymbol{"__DATA", 8 * index}));
            callOut(Extern{"__kvRestore"});
            break;
        }
        case StmtKind::Dim:
            for (const VarDecl& d : s.decls) genDim(d);
            break;
        case StmtKind::Global:
        case StmtKind::Local:
            for (const VarDecl& d : s.decls)
                if (d.init && d.symbol) genStoreVar(*d.symbol, *d.init);
            break;
        case StmtKind::Const: break;
        case StmtKind::Delete:
            genExpr(*s.value);
            a_.mov(rdi, rax);
            callOut(Extern{"__kvObjDelete"});
            break;
        case StmtKind::DeleteEach:
            a_.lea(rdi, typeRecord(s.typeName));
            callOut(Extern{"__kvObjDeleteEach"});
            break;
        case StmtKind::Insert: {
            genExpr(*s.value);
            const int moved = pushTemp(ValueType::Object);
            genExpr(*s.target);
            a_.mov(rsi, rax);
            a_.mov(rdi, slotMem(moved));
            popTemp();
            callOut(Extern{s.after ? "__kvObjInsAfter" : "__kvObjInsBefore"});
            break;
        }
        }
    }

    // A loop body; `head` (the loop's own position) is reported at the top of
    // every pass unless the body's first statement reports itself anyway.
    void genLoopBody(const Block& body, Label exit, const Pos* head = nullptr) {
        routine_->loops.push_back({exit});
        if (head && (body.empty() || !reports(*body.front()))) debugStatement(*head);
        genBlock(body);
        routine_->loops.pop_back();
    }

    void releaseResult() {
        a_.mov(rdi, rax);
        callOut(Extern{"__kvStrRelease"});
    }

    void genIf(const Stmt& s) {
        const Label end = a_.newLabel();
        Label next = a_.newLabel();
        jumpUnless(*s.cond, next);
        genBlock(s.body);
        a_.jmp(end);
        for (const ElseIf& e : s.elseIfs) {
            a_.bind(next);
            next = a_.newLabel();
            if (!quiet(*e.cond)) debugStatement(e.pos);
            jumpUnless(*e.cond, next);
            genBlock(e.body);
            a_.jmp(end);
        }
        a_.bind(next);
        genBlock(s.elseBody);
        a_.bind(end);
    }

    void genSelect(const Stmt& s) {
        const ValueType t = s.value->type;
        genExpr(*s.value);
        const int value = pushTemp(t);
        const Label end = a_.newLabel();
        for (const Case& c : s.cases) {
            const Label body = a_.newLabel(), next = a_.newLabel();
            for (const ExprPtr& v : c.values) {
                if (!quiet(*v)) debugStatement(v->pos);  // the Case's own line
                genAs(*v, t);
                compareWithSlot(t, value);
                a_.jcc(Cond::E, body);
            }
            a_.jmp(next);
            a_.bind(body);
            genBlock(c.body);
            a_.jmp(end);
            a_.bind(next);
        }
        genBlock(s.elseBody);
        a_.bind(end);
        if (t == ValueType::String) {
            a_.mov(rdi, slotMem(value));
            callOut(Extern{"__kvStrRelease"});
        }
        popTemp();
    }

    // Compares the value in the result register with the one in a slot; the
    // zero flag is set when they are equal.
    void compareWithSlot(ValueType t, int slot) {
        switch (t) {
        case ValueType::Float:
            // Equal and ordered: ucomiss sets ZF for NaN too, so fold PF in.
            a_.ucomiss(xmm0, slotMem(slot));
            a_.setcc(Cond::E, al);
            a_.setcc(Cond::NP, cl);
            a_.and_(eax, ecx);
            a_.movzx(eax, al);
            a_.cmp(eax, 1);
            break;
        case ValueType::String: {
            // The compare consumes both strings: it gets a copy of the value.
            const int caseValue = pushTemp(ValueType::String);
            a_.lea(rdi, slotMem(slot));
            callOut(Extern{"__kvStrLoad"});
            a_.mov(rdi, rax);
            a_.mov(rsi, slotMem(caseValue));
            popTemp();
            callOut(Extern{"__kvStrCompare"});
            a_.test(eax, eax);
            break;
        }
        case ValueType::Object:
            a_.mov(rsi, rax);
            a_.mov(rdi, slotMem(slot));
            callOut(Extern{"__kvObjCompare"});
            a_.test(eax, eax);
            break;
        default:
            a_.cmp(eax, slotMem(slot));
            break;
        }
    }

    void genFor(const Stmt& s) {
        const Symbol& v = *s.symbol;
        const ValueType t = v.type;
        genAs(*s.from, t);
        storeVar(v);
        genAs(*s.to, t);
        const int end = pushTemp(t);
        bool down = false;
        if (s.step) down = t == ValueType::Float ? s.step->floatValue < 0 : s.step->intValue < 0;
        const Label top = a_.newLabel(), exit = a_.newLabel();
        a_.bind(top);
        loadVar(v);
        if (t == ValueType::Float) {
            a_.ucomiss(xmm0, slotMem(end));
            a_.jcc(down ? Cond::B : Cond::A, exit);
        } else {
            a_.cmp(eax, slotMem(end));
            a_.jcc(down ? Cond::L : Cond::G, exit);
        }
        genLoopBody(s.body, exit, &s.pos);
        const int32_t step = s.step ? s.step->intValue : 1;
        if (t == ValueType::Float) {
            loadVar(v);
            a_.mov(eax, int32_t(std::bit_cast<uint32_t>(s.step ? s.step->floatValue : 1.0f)));
            a_.movd(xmm1, eax);
            a_.addss(xmm0, xmm1);
            storeVar(v);
        } else if (const uint8_t* id = homeOf(v)) {
            a_.add(Reg32{*id}, step);
        } else {
            a_.alu(Assembler::Alu::Add, variable(v), step);
        }
        a_.jmp(top);
        a_.bind(exit);
        popTemp();
    }

    void genForEach(const Stmt& s) {
        const Mem var = variable(*s.symbol);
        const Label test = a_.newLabel(), exit = a_.newLabel(), top = a_.newLabel();
        a_.lea(rdi, var);
        a_.lea(rsi, typeRecord(s.typeName));
        callOut(Extern{"__kvObjEachFirst"});
        a_.bind(test);
        a_.test(eax, eax);
        a_.jcc(Cond::Z, exit);
        a_.bind(top);
        // Exit lands after the loop with the variable still on its object.
        genLoopBody(s.body, exit, &s.pos);
        a_.lea(rdi, var);
        callOut(Extern{"__kvObjEachNext"});
        a_.jmp(test);
        a_.bind(exit);
    }

    void genReturn(const Stmt& s) {
        if (!routine_->scope->function) {
            a_.ret();  // from a Gosub
            return;
        }
        const Signature& sig = *routine_->scope->signature;
        if (s.value) {
            genAs(*s.value, sig.result);
            store(slotMem(routine_->returnSlot), sig.result);
        }
        a_.jmp(routine_->leave);
    }

    void genRead(const Expr& target) {
        switch (target.type) {
        case ValueType::Float: callOut(Extern{"__kvReadFloat"}); break;
        case ValueType::String: callOut(Extern{"__kvReadStr"}); break;
        default: callOut(Extern{"__kvReadInt"}); break;
        }
        storeInto(target, target.type);
    }

    void genDim(const VarDecl& d) {
        if (!d.symbol) return;
        const std::string rec = "_a" + d.symbol->key;
        a_.lea(rdi, Mem(RipSymbol{rec}));
        callOut(Extern{"__kvUndimArray"});
        for (size_t k = 0; k < d.dims.size(); ++k) {
            genAs(*d.dims[k], ValueType::Int);
            a_.movsxd(rax, eax);
            a_.mov(Mem(RipSymbol{rec, int32_t(24 + 8 * k)}), rax);
        }
        a_.lea(rdi, Mem(RipSymbol{rec}));
        callOut(Extern{"__kvDimArray"});
    }

    // --- assignment ----------------------------------------------------------------------------

    void genAssign(const Expr& target, const Expr& value) {
        if (target.kind == ExprKind::Var && target.symbol) return genStoreVar(*target.symbol, value);
        // A number that needs no evaluation is stored straight into the place.
        if (const std::optional<Operand> o = operandOf(value, target.type)) {
            address(target);
            const Mem place(rax);
            switch (o->kind) {
            case Operand::Kind::Imm: a_.mov(place, o->imm); break;
            case Operand::Kind::Reg:
                if (target.type == ValueType::Float) a_.movss(place, Xmm{o->reg});
                else a_.mov(place, Reg32{o->reg});
                break;
            case Operand::Kind::Mem:
                a_.mov(ecx, o->mem);
                a_.mov(place, ecx);
                break;
            }
            return;
        }
        genAs(value, target.type);
        storeInto(target, target.type);
    }

    void genStoreVar(const Symbol& v, const Expr& value) {
        // v = v + ...: v's own record is taken out and extended in place,
        // so that building a text by appending stays linear. Only when
        // nothing else on the right reads v (a user function might).
        // v = v op operand on an int in a register: one instruction.
        if (const uint8_t* id = homeOf(v); id && v.type == ValueType::Int && value.kind == ExprKind::Binary &&
                                           value.operand->kind == ExprKind::Var && value.operand->symbol == &v &&
                                           (value.op == Op::Add || value.op == Op::Sub || value.op == Op::And ||
                                            value.op == Op::Or || value.op == Op::Xor)) {
            if (const std::optional<Operand> o = operandOf(*value.args[0], ValueType::Int)) {
                const Assembler::Alu alu = value.op == Op::Add   ? Assembler::Alu::Add
                                           : value.op == Op::Sub ? Assembler::Alu::Sub
                                           : value.op == Op::And ? Assembler::Alu::And
                                           : value.op == Op::Or  ? Assembler::Alu::Or
                                                                 : Assembler::Alu::Xor;
                switch (o->kind) {
                case Operand::Kind::Imm: a_.alu(alu, Reg32{*id}, o->imm); break;
                case Operand::Kind::Reg: a_.alu(alu, Reg32{*id}, Reg32{o->reg}); break;
                case Operand::Kind::Mem: a_.alu(alu, Reg32{*id}, o->mem); break;
                }
                return;
            }
        }
        if (v.type == ValueType::String && appendsTo(value, v) && v.kind != SymbolKind::Const) movedOut_ = &v;
        genAs(value, v.type);
        movedOut_ = nullptr;
        storeVar(v);
    }

    // Whether e is v + ... + ... with v as its leftmost operand and read
    // nowhere else.
    static bool appendsTo(const Expr& e, const Symbol& v) {
        const Expr* left = &e;
        while (left->kind == ExprKind::Binary && left->op == Op::Add && left->type == ValueType::String) {
            if (!left->args.empty() && reads(*left->args[0], v)) return false;
            left = left->operand.get();
        }
        return left != &e && left->kind == ExprKind::Var && left->symbol == &v;
    }

    // Whether evaluating e might read variable v.
    static bool reads(const Expr& e, const Symbol& v) {
        if (e.symbol == &v) return true;
        if (e.kind == ExprKind::Call && e.symbol && e.symbol->kind == SymbolKind::Function) return true;
        if (e.operand && reads(*e.operand, v)) return true;
        for (const ExprPtr& a : e.args)
            if (a && reads(*a, v)) return true;
        return false;
    }

    // Stores the result register (of type t) into the place `target` names.
    void storeInto(const Expr& target, ValueType t) {
        if (target.kind == ExprKind::Var && target.symbol) return storeVar(*target.symbol);
        // A number into a place found without calls: the value waits in a
        // spare register while the address is worked out.
        if ((t == ValueType::Int || t == ValueType::Float) && callFreeAddress(target)) {
            if (const int held = holdResult(t); held >= 0) {
                address(target);
                if (t == ValueType::Float) a_.movss(Mem(rax), Xmm{uint8_t(held)});
                else a_.mov(Mem(rax), Reg32{uint8_t(held)});
                releaseHeld(t);
                return;
            }
        }
        const int value = pushTemp(t);
        address(target);  // rax = the slot's address
        a_.mov(rdx, rax);
        load(slotMem(value), t);
        popTemp();
        storeValue(Mem(rdx), t);
    }

    // Stores the result register into m. Strings and objects go through the
    // runtime so that ownership and reference counts hold; m must not be
    // based on rdi or rsi.
    void storeValue(const Mem& m, ValueType t) {
        if (t == ValueType::String || t == ValueType::Object) {
            a_.mov(rsi, rax);
            a_.lea(rdi, m);
            callOut(Extern{t == ValueType::String ? "__kvStrStore" : "__kvObjStore"});
            return;
        }
        store(m, t);
    }

    // --- places ----------------------------------------------------------------------------------

    Mem variable(const Symbol& s) {
        if (s.kind == SymbolKind::Global) return Mem(RipSymbol{globalSymbol(s)});
        if (auto it = staticSlots_.find(&s); it != staticSlots_.end()) return Mem(RipLabel{it->second});
        auto it = routine_->slots.find(&s);
        return slotMem(it == routine_->slots.end() ? 0 : it->second);
    }

    Mem typeRecord(const std::string& typeKey) { return Mem(RipSymbol{"_t" + typeKey}); }

    // The element count of the vector array a local or a field names.
    int32_t vectorCount(const Expr& base) {
        if (base.kind == ExprKind::Var) return base.symbol->vectorSize;
        const TypeInfo* t = checked_.findType(base.operand->objectType);
        return t ? t->fields[size_t(base.intValue)].vectorSize : 0;
    }

    // rax = the address of an array element, a field or a vector element.
    void address(const Expr& e) {
        switch (e.kind) {
        case ExprKind::Call: arrayElementAddress(e); break;
        case ExprKind::Field:
            genExpr(*e.operand);
            objectFields();
            a_.lea(rax, Mem(rax, 8 * e.intValue));
            break;
        case ExprKind::Index: {
            const Expr& base = *e.operand;
            if (base.kind == ExprKind::Var) {
                a_.mov(rax, variable(*base.symbol));
            } else {
                address(base);
                a_.mov(rax, Mem(rax));
            }
            const int block = pushTemp(ValueType::Object);
            genAs(*e.args[0], ValueType::Int);
            a_.movsxd(rcx, eax);
            if (options_.debug) {
                const Label ok = a_.newLabel();
                a_.cmp(rcx, vectorCount(base));
                a_.jcc(Cond::B, ok);
                callOut(Extern{"__kvVecBoundsEx"});
                a_.bind(ok);
            }
            a_.mov(rax, slotMem(block));
            popTemp();
            a_.lea(rax, Mem(rax, rcx, 8));
            break;
        }
        case ExprKind::Var: a_.lea(rax, variable(*e.symbol)); break;
        default: break;
        }
    }

    // Raises the bounds error unless rax (unsigned) is below the count at m.
    void boundsCheck(const Mem& count, const char* raise) {
        const Label ok = a_.newLabel();
        a_.cmp(rax, count);
        a_.jcc(Cond::B, ok);
        a_.call(Extern{raise});  // never returns: the homes need not be saved
        a_.bind(ok);
    }

    // rax holds an object: replaces it by its field words (the fields word
    // of the record), checking for Null and deleted objects in debug mode.
    void objectFields() {
        if (options_.debug) {
            const Label bad = a_.newLabel(), ok = a_.newLabel();
            a_.test(rax, rax);
            a_.jcc(Cond::Z, bad);
            a_.mov(rax, Mem(rax));
            a_.test(rax, rax);
            a_.jcc(Cond::NZ, ok);
            a_.bind(bad);
            a_.call(Extern{"__kvNullObjEx"});  // never returns
            a_.bind(ok);
            return;
        }
        a_.mov(rax, Mem(rax));
    }

    // Element (i0, i1, ...) is slot i0 + i1 * c0 + i2 * c0 * c1 + ...; after
    // Dim, word 3 + k of the record holds c0 * ... * ck. In debug mode each
    // index is checked against its own dimension: i_k * (c0 * ... * c(k-1))
    // below c0 * ... * ck, compared unsigned so that negatives fail too.
    void arrayElementAddress(const Expr& e) {
        const std::string rec = "_a" + e.symbol->key;
        if (const std::optional<Operand> o = operandOf(*e.args[0], ValueType::Int)) {
            switch (o->kind) {
            case Operand::Kind::Imm: a_.mov(rax, int64_t(o->imm)); break;
            case Operand::Kind::Reg: a_.movsxd(rax, Reg32{o->reg}); break;
            case Operand::Kind::Mem: a_.movsxd(rax, o->mem); break;
            }
        } else {
            genAs(*e.args[0], ValueType::Int);
            a_.movsxd(rax, eax);
        }
        if (options_.debug) boundsCheck(Mem(RipSymbol{rec, 24}), "__kvArrayBoundsEx");
        if (e.args.size() == 1) {
            a_.mov(rcx, Mem(RipSymbol{rec}));
            a_.lea(rax, Mem(rcx, rax, 8));
            return;
        }
        const int index = pushTemp(ValueType::Object);
        for (size_t k = 1; k < e.args.size(); ++k) {
            genAs(*e.args[k], ValueType::Int);
            a_.movsxd(rax, eax);
            a_.mov(rcx, Mem(RipSymbol{rec, int32_t(24 + 8 * (k - 1))}));
            a_.imul(rax, rcx);
            if (options_.debug) boundsCheck(Mem(RipSymbol{rec, int32_t(24 + 8 * k)}), "__kvArrayBoundsEx");
            a_.add(rax, slotMem(index));
            a_.mov(slotMem(index), rax);
        }
        a_.mov(rcx, slotMem(index));
        popTemp();
        a_.mov(rax, Mem(RipSymbol{rec}));
        a_.lea(rax, Mem(rax, rcx, 8));
    }

    // --- expressions -------------------------------------------------------------------------------

    // Evaluates e and converts its value to type `to`.
    void genAs(const Expr& e, ValueType to) {
        if (e.kind == ExprKind::IntLit && to == ValueType::Float) return floatConstant(float(e.intValue));
        genExpr(e);
        convert(e.type, to);
    }

    void convert(ValueType from, ValueType to) {
        if (from == to || to == ValueType::Void || to == ValueType::Unknown) return;
        switch (to) {
        case ValueType::Int:
            if (from == ValueType::Float) a_.cvtss2si(eax, xmm0);
            else if (from == ValueType::String) stringToNumber("__kvStrToInt");
            break;
        case ValueType::Float:
            if (from == ValueType::Int) {
                a_.xorps(xmm0, xmm0);  // cvtsi2ss would wait for xmm0's old value
                a_.cvtsi2ss(xmm0, eax);
            }
            else if (from == ValueType::String) stringToNumber("__kvStrToFloat");
            break;
        case ValueType::String:
            if (from == ValueType::Int) {
                a_.mov(edi, eax);
                callOut(Extern{"__kvStrFromInt"});
            } else if (from == ValueType::Float) {
                callOut(Extern{"__kvStrFromFloat"});
            } else if (from == ValueType::Object) {
                a_.mov(rdi, rax);
                callOut(Extern{"__kvObjToStr"});
            }
            break;
        default: break;
        }
    }

    void stringToNumber(const char* internal) {
        a_.mov(rdi, rax);
        callOut(Extern{internal});
    }

    void genExpr(const Expr& e) {
        switch (e.kind) {
        case ExprKind::IntLit: a_.mov(eax, e.intValue); break;
        case ExprKind::FloatLit: floatConstant(e.floatValue); break;
        case ExprKind::StringLit:
            a_.lea(rdi, Mem(RipLabel{text(e.text)}));
            callOut(Extern{"__kvStrConst"});
            break;
        case ExprKind::NullLit: a_.mov(eax, 0); break;
        case ExprKind::Var: genVar(e); break;
        case ExprKind::Call: genCallExpr(e); break;
        case ExprKind::Field:
            if (e.type == ValueType::Int || e.type == ValueType::Float) {
                genExpr(*e.operand);
                objectFields();
                load(Mem(rax, 8 * e.intValue), e.type);
                break;
            }
            address(e);
            loadFrom(rax, e.type);
            break;
        case ExprKind::Index:
            address(e);
            loadFrom(rax, e.type);
            break;
        case ExprKind::Unary: genUnary(e); break;
        case ExprKind::Binary: genBinary(e); break;
        case ExprKind::New:
            a_.lea(rdi, typeRecord(e.typeName));
            callOut(Extern{"__kvObjNew"});
            break;
        case ExprKind::First:
        case ExprKind::Last:
            a_.lea(rdi, typeRecord(e.typeName));
            callOut(Extern{e.kind == ExprKind::First ? "__kvObjFirst" : "__kvObjLast"});
            break;
        case ExprKind::Before:
        case ExprKind::After:
            genExpr(*e.operand);
            a_.mov(rdi, rax);
            callOut(Extern{e.kind == ExprKind::Before ? "__kvObjPrev" : "__kvObjNext"});
            break;
        case ExprKind::Object:
            genAs(*e.operand, ValueType::Int);
            a_.mov(edi, eax);
            a_.lea(rsi, typeRecord(e.typeName));
            callOut(Extern{"__kvObjFromHandle"});
            break;
        }
    }

    void floatConstant(float f) {
        a_.mov(eax, int32_t(std::bit_cast<uint32_t>(f)));
        a_.movd(xmm0, eax);
    }

    // Loads a value of type t from the slot at [base]: strings are copied.
    void loadFrom(Reg64 base, ValueType t) {
        if (t == ValueType::String) {
            a_.mov(rdi, base);
            callOut(Extern{"__kvStrLoad"});
            return;
        }
        load(Mem(base), t);
    }

    void genVar(const Expr& e) {
        const Symbol& s = *e.symbol;
        if (s.kind == SymbolKind::Const) {
            switch (s.value.type) {
            case ValueType::Float: floatConstant(s.value.f); break;
            case ValueType::String:
                a_.lea(rdi, Mem(RipLabel{text(s.value.s)}));
                callOut(Extern{"__kvStrConst"});
                break;
            default: a_.mov(eax, s.value.i); break;
            }
            return;
        }
        if (s.type == ValueType::String) {
            if (movedOut_ == &s) {
                // The variable's record itself; the variable is empty until the store.
                movedOut_ = nullptr;
                a_.mov(rax, variable(s));
                a_.mov64(variable(s), 0);
                return;
            }
            a_.lea(rdi, variable(s));
            callOut(Extern{"__kvStrLoad"});
            return;
        }
        loadVar(s);
    }

    void genUnary(const Expr& e) {
        if (e.op == Op::Not) {
            truth(*e.operand);
            a_.setcc(Cond::Z, al);
            a_.movzx(eax, al);
            return;
        }
        genAs(*e.operand, e.type);
        switch (e.op) {
        case Op::Neg:
            if (e.type == ValueType::Float) {
                a_.mov(eax, int32_t(0x80000000u));
                a_.movd(xmm1, eax);
                a_.xorps(xmm0, xmm1);
            } else {
                a_.neg(eax);
            }
            break;
        case Op::BitNot: a_.not_(eax); break;
        default: break;
        }
    }

    // Evaluates e as a condition: the zero flag is clear when it holds.
    void truth(const Expr& e) {
        genExpr(e);
        switch (e.type) {
        case ValueType::Float:
            a_.xorps(xmm1, xmm1);
            a_.ucomiss(xmm0, xmm1);
            // Non-zero or unordered counts as true.
            a_.setcc(Cond::NE, al);
            a_.setcc(Cond::P, cl);
            a_.or_(eax, ecx);
            a_.test(eax, 0xFF);
            break;
        case ValueType::String:
            a_.mov(rdi, rax);
            callOut(Extern{"_flen"});
            a_.test(eax, eax);
            break;
        case ValueType::Object: {
            const Label done = a_.newLabel();
            a_.test(rax, rax);
            a_.jcc(Cond::Z, done);
            a_.cmp64(Mem(rax), 0);
            a_.bind(done);
            break;
        }
        default: a_.test(eax, eax); break;
        }
    }

    static Cond inverse(Cond c) {
        switch (c) {
        case Cond::E: return Cond::NE;
        case Cond::NE: return Cond::E;
        case Cond::L: return Cond::GE;
        case Cond::GE: return Cond::L;
        case Cond::G: return Cond::LE;
        default: return Cond::G;  // LE
        }
    }

    static bool isComparison(Op op) {
        return op == Op::Eq || op == Op::Ne || op == Op::Lt || op == Op::Gt || op == Op::Le || op == Op::Ge;
    }

    void jumpUnless(const Expr& cond, Label target) {
        // An int comparison branches on the flags of its cmp.
        if (cond.kind == ExprKind::Binary && isComparison(cond.op) && cond.operand && !cond.args.empty() &&
            operandType(cond.op, cond.operand->type, cond.args[0]->type) == ValueType::Int) {
            const Expr& l = *cond.operand;
            const Expr& r = *cond.args[0];
            const std::optional<Operand> lo = operandOf(l, ValueType::Int), o = operandOf(r, ValueType::Int);
            if (lo && o && lo->kind != Operand::Kind::Imm && !(lo->kind == Operand::Kind::Mem && o->kind == Operand::Kind::Mem)) {
                // Both sides at hand: one cmp.
                if (lo->kind == Operand::Kind::Reg) {
                    const Reg32 left{lo->reg};
                    switch (o->kind) {
                    case Operand::Kind::Imm: a_.cmp(left, o->imm); break;
                    case Operand::Kind::Reg: a_.cmp(left, Reg32{o->reg}); break;
                    case Operand::Kind::Mem: a_.cmp(left, o->mem); break;
                    }
                } else if (o->kind == Operand::Kind::Imm) {
                    a_.cmp(lo->mem, o->imm);
                } else {
                    a_.cmp(lo->mem, Reg32{o->reg});
                }
            } else if (o) {
                genAs(l, ValueType::Int);
                switch (o->kind) {
                case Operand::Kind::Imm: a_.cmp(eax, o->imm); break;
                case Operand::Kind::Reg: a_.cmp(eax, Reg32{o->reg}); break;
                case Operand::Kind::Mem: a_.cmp(eax, o->mem); break;
                }
            } else {
                genAs(l, ValueType::Int);
                const int held = noCalls(r) ? holdResult(ValueType::Int) : -1;
                if (held >= 0) {
                    genAs(r, ValueType::Int);
                    a_.cmp(Reg32{uint8_t(held)}, eax);
                    releaseHeld(ValueType::Int);
                } else {
                    const int lhs = pushTemp(ValueType::Int);
                    genAs(r, ValueType::Int);
                    a_.mov(ecx, eax);
                    a_.mov(eax, slotMem(lhs));
                    popTemp();
                    a_.cmp(eax, ecx);
                }
            }
            a_.jcc(inverse(signedCond(cond.op)), target);
            return;
        }
        // A float comparison branches on ucomiss; an unordered result (NaN)
        // makes every comparison but <> false.
        if (cond.kind == ExprKind::Binary && isComparison(cond.op) && cond.operand && !cond.args.empty() &&
            operandType(cond.op, cond.operand->type, cond.args[0]->type) == ValueType::Float) {
            const Expr& l = *cond.operand;
            const Expr& r = *cond.args[0];
            genAs(l, ValueType::Float);
            if (const std::optional<Operand> o = operandOf(r, ValueType::Float)) {
                floatToXmm1(*o);
            } else {
                const int lhs = pushTemp(ValueType::Float);
                genAs(r, ValueType::Float);
                a_.movaps(xmm1, xmm0);
                a_.movss(xmm0, slotMem(lhs));
                popTemp();
            }
            switch (cond.op) {
            case Op::Gt: a_.ucomiss(xmm0, xmm1); a_.jcc(Cond::BE, target); break;
            case Op::Ge: a_.ucomiss(xmm0, xmm1); a_.jcc(Cond::B, target); break;
            case Op::Lt: a_.ucomiss(xmm1, xmm0); a_.jcc(Cond::BE, target); break;
            case Op::Le: a_.ucomiss(xmm1, xmm0); a_.jcc(Cond::B, target); break;
            case Op::Eq:
                a_.ucomiss(xmm0, xmm1);
                a_.jcc(Cond::NE, target);
                a_.jcc(Cond::P, target);
                break;
            default: {  // Ne: false only when ordered and equal
                const Label holds = a_.newLabel();
                a_.ucomiss(xmm0, xmm1);
                a_.jcc(Cond::P, holds);
                a_.jcc(Cond::E, target);
                a_.bind(holds);
                break;
            }
            }
            return;
        }
        truth(cond);
        a_.jcc(Cond::Z, target);
    }

    // An operand an instruction can take as it is: a literal, a register
    // home or a variable's memory. Reading one runs no code of its own.
    struct Operand {
        enum class Kind : uint8_t { Imm, Reg, Mem } kind = Kind::Imm;
        int32_t imm = 0;  // the int, or a float's bits
        uint8_t reg = 0;
        Mem mem{rbp, 0};
    };

    // Whether e can be an operand of type t without evaluation.
    std::optional<Operand> operandOf(const Expr& e, ValueType t) {
        Operand o;
        if (t == ValueType::Int && e.kind == ExprKind::IntLit) {
            o.imm = e.intValue;
            return o;
        }
        if (t == ValueType::Float && (e.kind == ExprKind::FloatLit || e.kind == ExprKind::IntLit)) {
            // An int literal used as a float converts as cvtsi2ss would: to the nearest float.
            const float f = e.kind == ExprKind::FloatLit ? e.floatValue : float(e.intValue);
            o.imm = int32_t(std::bit_cast<uint32_t>(f));
            return o;
        }
        if (e.kind != ExprKind::Var || !e.symbol || e.type != t || (t != ValueType::Int && t != ValueType::Float))
            return std::nullopt;
        const Symbol& v = *e.symbol;
        if (v.kind == SymbolKind::Const) {
            if (v.value.type != t) return std::nullopt;
            o.imm = t == ValueType::Float ? int32_t(std::bit_cast<uint32_t>(v.value.f)) : v.value.i;
            return o;
        }
        if (const uint8_t* id = homeOf(v)) {
            o.kind = Operand::Kind::Reg;
            o.reg = *id;
            return o;
        }
        o.kind = Operand::Kind::Mem;
        o.mem = variable(v);
        return o;
    }

    // ecx = an int operand.
    void intToEcx(const Operand& o) {
        switch (o.kind) {
        case Operand::Kind::Imm: a_.mov(ecx, o.imm); break;
        case Operand::Kind::Reg: a_.mov(ecx, Reg32{o.reg}); break;
        case Operand::Kind::Mem: a_.mov(ecx, o.mem); break;
        }
    }

    // eax = eax (op) operand, for the int operators.
    void intWith(Op op, const Operand& o) {
        auto alu = [&](Assembler::Alu a) {
            switch (o.kind) {
            case Operand::Kind::Imm: a_.alu(a, eax, o.imm); break;
            case Operand::Kind::Reg: a_.alu(a, eax, Reg32{o.reg}); break;
            case Operand::Kind::Mem: a_.alu(a, eax, o.mem); break;
            }
        };
        switch (op) {
        case Op::Add: alu(Assembler::Alu::Add); break;
        case Op::Sub: alu(Assembler::Alu::Sub); break;
        case Op::And: alu(Assembler::Alu::And); break;
        case Op::Or: alu(Assembler::Alu::Or); break;
        case Op::Xor: alu(Assembler::Alu::Xor); break;
        case Op::Mul:
            if (o.kind == Operand::Kind::Imm) a_.imul(eax, eax, o.imm);
            else if (o.kind == Operand::Kind::Reg) a_.imul(eax, Reg32{o.reg});
            else a_.imul(eax, o.mem);
            break;
        case Op::Eq:
        case Op::Ne:
        case Op::Lt:
        case Op::Gt:
        case Op::Le:
        case Op::Ge:
            alu(Assembler::Alu::Cmp);
            a_.setcc(signedCond(op), al);
            a_.movzx(eax, al);
            break;
        case Op::Shl:
        case Op::Shr:
        case Op::Sar:
            if (o.kind == Operand::Kind::Imm) {  // the processor takes the count mod 32 too
                const uint8_t count = uint8_t(o.imm & 31);
                if (op == Op::Shl) a_.shl(eax, count);
                else if (op == Op::Shr) a_.shr(eax, count);
                else a_.sar(eax, count);
                break;
            }
            intToEcx(o);
            intOp(op);
            break;
        default:  // division takes the right operand in ecx
            intToEcx(o);
            intOp(op);
            break;
        }
    }

    // The result register (eax or xmm0) = an operand; a float literal goes
    // through edx, so that ecx and xmm1 keep what they hold.
    void loadOperand(const Operand& o, ValueType t) {
        if (t == ValueType::Float) {
            switch (o.kind) {
            case Operand::Kind::Imm:
                a_.mov(edx, o.imm);
                a_.movd(xmm0, edx);
                break;
            case Operand::Kind::Reg: a_.movaps(xmm0, Xmm{o.reg}); break;
            case Operand::Kind::Mem: a_.movss(xmm0, o.mem); break;
            }
            return;
        }
        switch (o.kind) {
        case Operand::Kind::Imm: a_.mov(eax, o.imm); break;
        case Operand::Kind::Reg: a_.mov(eax, Reg32{o.reg}); break;
        case Operand::Kind::Mem: a_.mov(eax, o.mem); break;
        }
    }

    // xmm1 = a float operand.
    void floatToXmm1(const Operand& o) {
        switch (o.kind) {
        case Operand::Kind::Imm:
            a_.mov(eax, o.imm);
            a_.movd(xmm1, eax);
            break;
        case Operand::Kind::Reg: a_.movaps(xmm1, Xmm{o.reg}); break;
        case Operand::Kind::Mem: a_.movss(xmm1, o.mem); break;
        }
    }

    // A float array element whose indices need no evaluation (one
    // dimension), or a float field of an object variable: its address is
    // found without touching the float registers.
    bool floatPlace(const Expr& e) {
        if (e.kind == ExprKind::Field) return callFreeAddress(e);
        return e.kind == ExprKind::Call && e.symbol && e.symbol->kind == SymbolKind::Array && e.args.size() == 1 &&
               operandOf(*e.args[0], ValueType::Int).has_value();
    }

    // Whether the place e names is found without calls: a field of an
    // object variable, or an array element with call-free indices.
    static bool callFreeAddress(const Expr& e) {
        if (e.kind == ExprKind::Field)
            return e.operand && e.operand->kind == ExprKind::Var && e.operand->type == ValueType::Object;
        if (e.kind == ExprKind::Call && e.symbol && e.symbol->kind == SymbolKind::Array) {
            for (const ExprPtr& a : e.args)
                if (!a || !noCalls(*a)) return false;
            return true;
        }
        return false;
    }

    // Whether evaluating e calls nothing that returns (a failing check's
    // raise never does), so that values may wait in caller-saved registers
    // meanwhile: arithmetic on numbers, variables, array elements and the
    // fields of an object variable.
    static bool noCalls(const Expr& e) {
        const auto number = [](const Expr& x) { return x.type == ValueType::Int || x.type == ValueType::Float; };
        if (!number(e)) return false;
        switch (e.kind) {
        case ExprKind::IntLit:
        case ExprKind::FloatLit:
        case ExprKind::Var: return true;
        case ExprKind::Unary: return e.operand && noCalls(*e.operand);
        case ExprKind::Binary: {
            if (!e.operand || e.args.empty() || !noCalls(*e.operand) || !noCalls(*e.args[0])) return false;
            const bool floats = e.operand->type == ValueType::Float || e.args[0]->type == ValueType::Float;
            return !(floats && (e.op == Op::Mod || e.op == Op::Pow)) && !(e.op == Op::Pow);
        }
        case ExprKind::Field:
            return e.operand && e.operand->kind == ExprKind::Var && e.operand->type == ValueType::Object;
        case ExprKind::Call:
            if (!e.symbol) return false;
            if (e.symbol->kind == SymbolKind::Array) {
                for (const ExprPtr& a : e.args)
                    if (!a || !noCalls(*a)) return false;
                return true;
            }
            if (e.symbol->kind == SymbolKind::Builtin &&
                (e.symbol->builtin == Builtin::Int || e.symbol->builtin == Builtin::Float ||
                 (e.symbol->builtin == Builtin::Abs && e.type == ValueType::Int)))
                return e.args.size() == 1 && noCalls(*e.args[0]);
            return isSqr(e) && noCalls(*e.args[0]);
        default: return false;
        }
    }

    // Registers that hold a left operand while a call-free right operand is
    // evaluated: xmm2..xmm7 for floats, esi and edi for ints (none of them
    // is used by expression code, and no call happens meanwhile).
    static constexpr uint8_t kFloatWaits[] = {2, 3, 4, 5, 6, 7};
    static constexpr uint8_t kIntWaits[] = {6, 7};
    int floatWaiting_ = 0, intWaiting_ = 0;

    // The result register moves to a waiting register; -1 when none is free.
    int holdResult(ValueType t) {
        if (t == ValueType::Float) {
            if (floatWaiting_ == int(std::size(kFloatWaits))) return -1;
            const uint8_t r = kFloatWaits[floatWaiting_++];
            a_.movaps(Xmm{r}, xmm0);
            return r;
        }
        if (intWaiting_ == int(std::size(kIntWaits))) return -1;
        const uint8_t r = kIntWaits[intWaiting_++];
        a_.mov(Reg32{r}, eax);
        return r;
    }
    void releaseHeld(ValueType t) { t == ValueType::Float ? --floatWaiting_ : --intWaiting_; }

    void genBinary(const Expr& e) {
        const Expr& l = *e.operand;
        const Expr& r = *e.args[0];
        const ValueType t = operandType(e.op, l.type, r.type);
        if (t == ValueType::Int || t == ValueType::Float) {
            if (const std::optional<Operand> o = operandOf(r, t)) {
                genAs(l, t);
                if (t == ValueType::Int) {
                    intWith(e.op, *o);
                } else {
                    floatToXmm1(*o);
                    floatOp(e.op);
                }
                return;
            }
            // A simple left side is read after the right side is evaluated.
            if (const std::optional<Operand> o = operandOf(l, t)) {
                genAs(r, t);
                if (t == ValueType::Int) {
                    a_.mov(ecx, eax);
                    loadOperand(*o, t);
                    intOp(e.op);
                } else {
                    a_.movaps(xmm1, xmm0);
                    loadOperand(*o, t);
                    floatOp(e.op);
                }
                return;
            }
        }
        // A float element or field on the right is used from memory: its
        // address needs rax and rcx only, while the left side waits in xmm0.
        if (t == ValueType::Float && r.type == ValueType::Float && floatPlace(r)) {
            genAs(l, t);
            r.kind == ExprKind::Field ? address(r) : arrayElementAddress(r);
            const Mem m(rax);
            switch (e.op) {
            case Op::Add: a_.addss(xmm0, m); break;
            case Op::Sub: a_.subss(xmm0, m); break;
            case Op::Mul: a_.mulss(xmm0, m); break;
            case Op::Div: a_.divss(xmm0, m); break;
            default:
                a_.movss(xmm1, m);
                floatOp(e.op);
                break;
            }
            return;
        }
        if ((t == ValueType::Int || t == ValueType::Float) && noCalls(r)) {
            genAs(l, t);
            const int held = holdResult(t);
            if (held >= 0) {
                genAs(r, t);
                if (t == ValueType::Int) {
                    a_.mov(ecx, eax);
                    a_.mov(eax, Reg32{uint8_t(held)});
                    intOp(e.op);
                } else {
                    a_.movaps(xmm1, xmm0);
                    a_.movaps(xmm0, Xmm{uint8_t(held)});
                    floatOp(e.op);
                }
                releaseHeld(t);
                return;
            }
            const int lhs = pushTemp(t);
            genAs(r, t);
            t == ValueType::Int ? intBinary(e.op, lhs) : floatBinary(e.op, lhs);
            popTemp();
            return;
        }
        genAs(l, t);
        const int lhs = pushTemp(t);
        genAs(r, t);
        switch (t) {
        case ValueType::String: stringBinary(e.op, lhs); break;
        case ValueType::Object:
            a_.mov(rsi, rax);
            a_.mov(rdi, slotMem(lhs));
            callOut(Extern{"__kvObjCompare"});
            a_.test(eax, eax);
            a_.setcc(e.op == Op::Eq ? Cond::Z : Cond::NZ, al);
            a_.movzx(eax, al);
            break;
        case ValueType::Float: floatBinary(e.op, lhs); break;
        default: intBinary(e.op, lhs); break;
        }
        popTemp();
    }

    static Cond signedCond(Op op) {
        switch (op) {
        case Op::Eq: return Cond::E;
        case Op::Ne: return Cond::NE;
        case Op::Lt: return Cond::L;
        case Op::Gt: return Cond::G;
        case Op::Le: return Cond::LE;
        default: return Cond::GE;
        }
    }

    void stringBinary(Op op, int lhs) {
        a_.mov(rsi, rax);
        a_.mov(rdi, slotMem(lhs));
        if (op == Op::Add) {
            callOut(Extern{"__kvStrConcat"});
            return;
        }
        callOut(Extern{"__kvStrCompare"});
        a_.cmp(eax, 0);
        a_.setcc(signedCond(op), al);
        a_.movzx(eax, al);
    }

    void intBinary(Op op, int lhs) {
        a_.mov(ecx, eax);
        a_.mov(eax, slotMem(lhs));
        intOp(op);
    }

    // eax = eax (op) ecx.
    void intOp(Op op) {
        switch (op) {
        case Op::Add: a_.add(eax, ecx); break;
        case Op::Sub: a_.sub(eax, ecx); break;
        case Op::Mul: a_.imul(eax, ecx); break;
        case Op::Div:
            a_.cdq();
            a_.idiv(ecx);
            break;
        case Op::Mod:
            a_.cdq();
            a_.idiv(ecx);
            a_.mov(eax, edx);
            break;
        case Op::Shl: a_.shl(eax, cl); break;
        case Op::Shr: a_.shr(eax, cl); break;
        case Op::Sar: a_.sar(eax, cl); break;
        case Op::And: a_.and_(eax, ecx); break;
        case Op::Or: a_.or_(eax, ecx); break;
        case Op::Xor: a_.xor_(eax, ecx); break;
        default:
            a_.cmp(eax, ecx);
            a_.setcc(signedCond(op), al);
            a_.movzx(eax, al);
            break;
        }
    }

    void floatBinary(Op op, int lhs) {
        a_.movaps(xmm1, xmm0);
        a_.movss(xmm0, slotMem(lhs));
        floatOp(op);
    }

    // xmm0 = xmm0 (op) xmm1; comparisons give an int in eax.
    void floatOp(Op op) {
        switch (op) {
        case Op::Add: a_.addss(xmm0, xmm1); break;
        case Op::Sub: a_.subss(xmm0, xmm1); break;
        case Op::Mul: a_.mulss(xmm0, xmm1); break;
        case Op::Div: a_.divss(xmm0, xmm1); break;
        case Op::Mod: callOut(Extern{"__kvFMod"}); break;
        case Op::Pow: callOut(Extern{"__kvFPow"}); break;
        case Op::Eq:
        case Op::Ne:
            a_.ucomiss(xmm0, xmm1);
            a_.setcc(op == Op::Eq ? Cond::E : Cond::NE, al);
            a_.setcc(op == Op::Eq ? Cond::NP : Cond::P, cl);
            if (op == Op::Eq) a_.and_(eax, ecx);
            else a_.or_(eax, ecx);
            a_.movzx(eax, al);
            break;
        // a < b is b > a: above and above-or-equal are false when unordered.
        default: {
            const bool swapped = op == Op::Lt || op == Op::Le;
            swapped ? a_.ucomiss(xmm1, xmm0) : a_.ucomiss(xmm0, xmm1);
            a_.setcc(op == Op::Lt || op == Op::Gt ? Cond::A : Cond::AE, al);
            a_.movzx(eax, al);
            break;
        }
        }
    }

    // --- calls -------------------------------------------------------------------------------------

    void genCallExpr(const Expr& e) {
        const Symbol& s = *e.symbol;
        switch (s.kind) {
        case SymbolKind::Array:
            arrayElementAddress(e);
            loadFrom(rax, e.type);
            return;
        case SymbolKind::Builtin: return genBuiltin(e, s.builtin);
        default:
            if (isSqr(e)) {
                // The command is the correctly rounded square root: one instruction.
                genAs(*e.args[0], ValueType::Float);
                a_.sqrtss(xmm0, xmm0);
                return;
            }
            return genCall(e, *s.signature, s.kind == SymbolKind::LibFunction);
        }
    }

    static bool isSqr(const Expr& e) {
        return e.symbol && e.symbol->kind == SymbolKind::Command && e.symbol->key == "sqr" && e.args.size() == 1;
    }

    void genBuiltin(const Expr& e, Builtin b) {
        const Expr& arg = *e.args[0];
        switch (b) {
        case Builtin::Int: genAs(arg, ValueType::Int); break;
        case Builtin::Float: genAs(arg, ValueType::Float); break;
        case Builtin::Str: genAs(arg, ValueType::String); break;
        case Builtin::Abs:
        case Builtin::Sgn:
            genAs(arg, e.type);
            if (e.type == ValueType::Float) {
                callOut(Extern{b == Builtin::Abs ? "__kvFAbs" : "__kvFSgn"});
            } else if (b == Builtin::Abs) {
                // eax xor sign - sign: -2147483648 stays itself.
                a_.cdq();
                a_.xor_(eax, edx);
                a_.sub(eax, edx);
            } else {
                a_.mov(edi, eax);
                callOut(Extern{"__kvSgn"});
            }
            break;
        case Builtin::Handle:
            genExpr(arg);
            a_.mov(rdi, rax);
            callOut(Extern{"__kvObjToHandle"});
            break;
        }
    }

    // An argument that needs no evaluation of its own: a literal, a
    // variable, or a field of an object variable; it is loaded straight
    // into its register at the call.
    struct DirectArg {
        std::optional<Operand> operand;
        const Expr* field = nullptr;  // operand\field, the operand an object variable
    };

    std::optional<DirectArg> directArg(const Expr& e, ValueType t) {
        if (t != ValueType::Int && t != ValueType::Float) return std::nullopt;
        if (std::optional<Operand> o = operandOf(e, t)) return DirectArg{o, nullptr};
        if (e.kind == ExprKind::Field && e.type == t && e.operand && e.operand->kind == ExprKind::Var &&
            e.operand->symbol && e.operand->type == ValueType::Object)
            return DirectArg{std::nullopt, &e};
        return std::nullopt;
    }

    void loadDirect(const DirectArg& d, ValueType t, uint8_t reg) {
        const bool isFloat = t == ValueType::Float;
        if (d.field) {
            a_.mov(rax, variable(*d.field->operand->symbol));
            objectFields();
            const Mem m(rax, 8 * d.field->intValue);
            isFloat ? a_.movss(Xmm{reg}, m) : a_.mov(Reg32{reg}, m);
            return;
        }
        const Operand& o = *d.operand;
        switch (o.kind) {
        case Operand::Kind::Imm:
            if (isFloat) {
                a_.mov(eax, o.imm);
                a_.movd(Xmm{reg}, eax);
            } else {
                a_.mov(Reg32{reg}, o.imm);
            }
            break;
        case Operand::Kind::Reg:
            // The homes are in their slots by now, and r8 and r9 may already
            // hold arguments: an int home is read from its slot.
            if (isFloat) a_.movaps(Xmm{reg}, Xmm{o.reg});
            else a_.mov(Reg32{reg}, homeSlot(o.reg));
            break;
        case Operand::Kind::Mem: isFloat ? a_.movss(Xmm{reg}, o.mem) : a_.mov(Reg32{reg}, o.mem); break;
        }
    }

    // The slot of the local whose home is the int register `id`.
    Mem homeSlot(uint8_t id) {
        for (const auto& [sym, home] : routine_->homes)
            if (home == id && sym->type != ValueType::Float) return slotMem(routine_->slots[sym]);
        return slotMem(0);
    }

    // Evaluates the arguments into temporaries (defaults for those left
    // out), then moves them into the argument registers and stack slots;
    // arguments that need no evaluation go straight to their registers.
    void genCall(const Expr& e, const Signature& sig, bool library) {
        // Which arguments go on the stack, in order.
        std::vector<size_t> onStack;
        std::vector<bool> stacked(sig.params.size(), false);
        int ints = 0, floats = 0;
        for (size_t i = 0; i < sig.params.size(); ++i) {
            const bool isFloat = sig.params[i].type == ValueType::Float;
            if (isFloat ? floats++ >= 8 : ints++ >= 6) onStack.push_back(i), stacked[i] = true;
        }
        std::vector<int> temps(sig.params.size(), -1);
        std::vector<std::optional<DirectArg>> direct(sig.params.size());
        int pushed = 0;
        for (size_t i = 0; i < sig.params.size(); ++i) {
            const ParamInfo& p = sig.params[i];
            if (i < e.args.size() && !stacked[i] && (direct[i] = directArg(*e.args[i], p.type))) continue;
            if (i < e.args.size()) {
                genAs(*e.args[i], p.type);
            } else {
                switch (p.type) {
                case ValueType::Float: floatConstant(p.defaultValue.f); break;
                case ValueType::String:
                    a_.lea(rdi, Mem(RipLabel{text(p.defaultValue.s)}));
                    callOut(Extern{"__kvStrConst"});
                    break;
                case ValueType::Object: a_.mov(eax, 0); break;
                default: a_.mov(eax, p.defaultValue.i); break;
                }
            }
            if (library && p.type == ValueType::String) {
                a_.mov(rdi, rax);
                callOut(Extern{"__kvStrToCStr"});
            }
            temps[i] = pushTemp(p.type);
            ++pushed;
        }
        const int stackBytes = int((onStack.size() * 8 + 15) & ~size_t(15));
        // Homes r8 and r9 carry arguments from here: the locals go to their slots first.
        spillHomes();
        if (stackBytes) a_.sub(rsp, stackBytes);
        for (size_t j = 0; j < onStack.size(); ++j) {
            a_.mov(rax, slotMem(temps[onStack[j]]));
            a_.mov(Mem(rsp, int32_t(8 * j)), rax);
        }
        ints = floats = 0;
        for (size_t i = 0; i < sig.params.size(); ++i) {
            const ValueType t = sig.params[i].type;
            const bool isFloat = t == ValueType::Float;
            const int n = isFloat ? floats++ : ints++;
            if (stacked[i]) continue;
            const uint8_t reg = isFloat ? kFloatArgs[n].id : kIntArgs[n].id;
            if (direct[i]) loadDirect(*direct[i], t, reg);
            else if (isFloat) a_.movss(Xmm{reg}, slotMem(temps[i]));
            else a_.mov(Reg64{reg}, slotMem(temps[i]));
        }
        for (int i = 0; i < pushed; ++i) popTemp();
        if (library) a_.call(Mem(RipSymbol{sig.linkName}));
        else a_.call(Extern{sig.linkName});
        reloadHomes();
        if (stackBytes) a_.add(rsp, stackBytes);
        if (library && sig.result == ValueType::String) {
            a_.mov(rdi, rax);
            callOut(Extern{"__kvCStrToStr"});
        }
    }


    struct VectorUse {
        Label label;
        int count;
        ValueType type;
        std::string objectType;
    };
    struct FieldVector {
        std::string symbol;
        int count;
        ValueType type;
        std::string objectType;
    };

    const Program& program_;
    const CheckedProgram& checked_;
    const CodegenOptions& options_;
    const Symbol* movedOut_ = nullptr;  // the string variable genStoreVar extends in place
    Assembler a_;
    Routine* routine_ = nullptr;
    std::unordered_map<std::string, Label> texts_;
    std::unordered_map<const Symbol*, VectorUse> vectorRecords_;
    std::unordered_map<const Symbol*, Label> staticSlots_;
    std::vector<FieldVector> fieldVectors_;
    int nextNumber_ = 3;  // compiler label numbers (2 is the main body)
};

}  // namespace

ImageResult generateImage(const Program& program, const CheckedProgram& checked, const CodegenOptions& options) {
    return CodeGen(program, checked, options).run();
}

}  // namespace kvc
