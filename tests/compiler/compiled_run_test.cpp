// Images built with the assembler and the image writer, linked against the
// runtime and run under the lifecycle: strings, integer and float
// arithmetic, a custom type walked through its object list, the Data table
// and user libraries, each checked through the DebugLog lines it prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "compiler/x64.h"
#include "startup/linker.h"
#include "startup/symbols.h"
#include "support/run_program.h"

using namespace kvc;

namespace {

// When error is set, logs and messages stay empty, because run returns before any of the image
// executes. Tests compare error with "" as well as the logs, so a failed link shows its reason and
// not just missing lines.
struct ImageRun {
    std::vector<std::string> logs;
    std::vector<std::string> messages;
    std::string error;  // why the image was not written or linked
};

// Writes, links and runs an image; the lines it logged.
ImageRun run(const Assembler& a) {
    ImageRun out;
    const ImageResult image = a.finish();
    if (!image.ok()) {
        out.error = image.error;
        return out;
    }
    // The whole runtime table is offered to every image, so an Extern resolves by link name to the
    // real runtime routine, not to a stub.
    LinkResult linked = linkImage(image.bytes, runtimeSymbols());
    if (!linked.main) {
        out.error = linked.error;
        return out;
    }
    RecordingSink sink = runMain(linked.main);
    // The image is let go only after runMain has returned, since linked.main is its entry point
    // and its code and data are in use until then.
    releaseImage(linked);
    out.logs = sink.logs;
    out.messages = sink.messages;
    return out;
}

// __MAIN with an rbp frame and 32 bytes of locals below it; rsp stays
// 16-byte aligned at every call the body makes.
void prologue(Assembler& a) {
    a.defineSymbol("__MAIN");
    a.push(rbp);
    a.mov(rbp, rsp);
    // The call into __MAIN leaves rsp 8 bytes off a 16-byte boundary and the push of rbp corrects
    // that, so the amount taken here has to be a multiple of 16. Bodies keep their locals in this
    // space, at rbp - 4 and rbp - 8.
    a.sub(rsp, 32);
}

// Pairs only with prologue: leave resets rsp from rbp and pops rbp, which drops the locals without
// naming their size. A body that pushes further registers has to pop them itself.
void epilogue(Assembler& a) {
    a.leave();
    a.ret();
}

// DebugLog of the string in rax.
void logString(Assembler& a) {
    // The first integer or pointer argument travels in rdi. The call may overwrite rax, rcx, rdx,
    // the argument registers and every xmm register, so nothing a body needs later may stay there
    // across a log.
    a.mov(rdi, rax);
    a.call(Extern{"_fdebuglog"});
}

// DebugLog Str(eax).
void logInt(Assembler& a) {
    a.mov(edi, eax);
    a.call(Extern{"__kvStrFromInt"});
    logString(a);
}

// DebugLog Str(xmm0).
void logFloat(Assembler& a) {
    // No move is needed before this call, as the first float argument already travels in xmm0. The
    // string comes back in rax, where logString expects it.
    a.call(Extern{"__kvStrFromFloat"});
    logString(a);
}

// Float constants placed after the code, each in a 16-byte slot so that
// xorps and andps may take them as memory operands.
class Constants {
public:
    // Hands out a label that is still unbound; the value is only remembered here and gets its
    // place when emit runs. Equal values are not merged, so each call costs one slot.
    Label floatBits(Assembler& a, uint32_t bits) {
        slots_.push_back({a.newLabel(), bits});
        return slots_.back().label;
    }
    Label number(Assembler& a, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return floatBits(a, bits);
    }
    void emit(Assembler& a) {
        // With a memory operand, xorps and andps read 16 bytes and fault on a misaligned address.
        // One align is enough for the whole pool, since each slot is 4 + 4 + 8 = 16 bytes long.
        a.align(16);
        for (const Slot& s : slots_) {
            a.bind(s.label);
            a.u32(s.bits);
            a.u32(0);
            a.u64(0);
        }
    }

private:
    struct Slot {
        Label label;
        uint32_t bits;
    };
    std::vector<Slot> slots_;
};

// The expected text is compared exactly, so a float case has to give the runtime's own formatting,
// such as "4.0" for 4.
struct Case {
    const char* what;
    std::function<void(Assembler&, Constants&)> emit;  // leaves its result in eax or xmm0
    const char* logged;
};

// One image that runs every case and logs its result.
ImageRun runCases(std::span<const Case> cases, void (*log)(Assembler&)) {
    Assembler a;
    Constants constants;
    prologue(a);
    // The cases run one after another in the same frame, so the log order is the case order.
    // Registers and locals hold leftovers of the previous case and its log call; each case
    // therefore sets up everything it reads.
    for (const Case& c : cases) {
        c.emit(a, constants);
        log(a);
    }
    epilogue(a);
    // Has to follow the loop, because the cases add their constants while they are emitted, and
    // the epilogue, so that execution returns before it reaches the data.
    constants.emit(a);
    a.align(8);
    a.defineSymbol("_vcount");
    a.u64(0);
    return run(a);
}

// The size is asserted before the loop indexes logs, so an image that stopped early fails here and
// is not read past its end.
void expectLogs(const ImageRun& r, std::span<const Case> cases) {
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.logs.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(r.logs[i], cases[i].logged) << cases[i].what;
}

}  // namespace

TEST(CompiledImage, BuildsStringsFromImageTexts) {
    Assembler a;
    prologue(a);
    Label hello = a.newLabel();
    a.lea(rdi, RipLabel{hello});
    a.call(Extern{"__kvStrConst"});
    // The first string waits in a local, because the second __kvStrConst call returns in rax too
    // and may overwrite the other scratch registers.
    a.mov(Mem(rbp, -8), rax);
    a.lea(rdi, RipSymbol{"_12"});  // a text reached through a module symbol
    a.call(Extern{"__kvStrConst"});
    a.mov(rdi, Mem(rbp, -8));
    a.mov(rsi, rax);
    a.call(Extern{"__kvStrConcat"});
    logString(a);
    epilogue(a);
    a.bind(hello);
    a.text("Hello, ");
    // labelSymbol(12) has to yield "_12", the name the code above already refers to; otherwise
    // that reference has no definition.
    a.defineSymbol(labelSymbol(12));
    a.text("world");
    const ImageRun r = run(a);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.logs, std::vector<std::string>{"Hello, world"});
    EXPECT_EQ(r.messages, std::vector<std::string>{"Program has ended"});
}

TEST(CompiledImage, IntegerArithmetic) {
    const Case cases[] = {
        {"7 * 6 - 2",
         [](Assembler& a, Constants&) {
             a.mov(eax, 7);
             a.imul(eax, eax, 6);
             a.sub(eax, 2);
         },
         "40"},
        {"-7 / 2 truncates",
         [](Assembler& a, Constants&) {
             a.mov(eax, -7);
             a.mov(ecx, 2);
             // idiv divides the 64-bit value edx:eax, so cdq must first copy the sign of eax into
             // edx. With a stale edx the quotient would be wrong or the division would trap.
             a.cdq();
             a.idiv(ecx);
         },
         "-3"},
        {"-7 Mod 2 keeps the dividend's sign",
         [](Assembler& a, Constants&) {
             a.mov(eax, -7);
             a.mov(Mem(rbp, -4), 2);
             a.cdq();
             a.idiv(Mem(rbp, -4));
             // idiv leaves the quotient in eax and the remainder in edx: -7 = -3 * 2 + -1, so -1
             // is logged.
             a.mov(eax, edx);
         },
         "-1"},
        {"-16 Sar 2",
         [](Assembler& a, Constants&) {
             a.mov(eax, -16);
             a.sar(eax, 2);
         },
         "-4"},
        {"-16 Shr 28",
         [](Assembler& a, Constants&) {
             a.mov(eax, -16);
             // As unsigned bits -16 is 0xFFFFFFF0; shifting in zeros leaves the top four bits, 0xF
             // = 15. An arithmetic shift would give -1.
             a.shr(eax, 28);
         },
         "15"},
        {"1 Shl 10 by cl",
         [](Assembler& a, Constants&) {
             a.mov(eax, 1);
             a.mov(ecx, 10);
             a.shl(eax, cl);
         },
         "1024"},
        {"3 < 5 through setcc",
         [](Assembler& a, Constants&) {
             a.mov(ecx, 3);
             a.cmp(ecx, 5);
             a.setcc(Cond::L, al);
             // setcc writes only al, so the upper 24 bits of eax still hold old data until movzx
             // clears them.
             a.movzx(eax, al);
         },
         "1"},
        {"-(Not 5)",
         [](Assembler& a, Constants&) {
             a.mov(eax, 5);
             // Not 5 is -6, and negating that gives 6.
             a.not_(eax);
             a.neg(eax);
         },
         "6"},
        {"a local in memory",
         [](Assembler& a, Constants&) {
             a.mov(Mem(rbp, -8), 100);
             a.add(Mem(rbp, -8), 23);
             a.mov(eax, Mem(rbp, -8));
         },
         "123"},
        {"a global through its module symbol",
         [](Assembler& a, Constants&) {
             // A rip-relative displacement counts from the end of the instruction, and here an
             // immediate follows it. The result is right only if the immediate's length is
             // included when the symbol is resolved.
             a.mov(RipSymbol{"_vcount"}, 41);
             a.add(RipSymbol{"_vcount"}, 1);
             a.mov(eax, RipSymbol{"_vcount"});
         },
         "42"},
        {"sum of 1 to 10 in a backward loop",
         [](Assembler& a, Constants&) {
             a.xor_(eax, eax);
             a.mov(ecx, 1);
             Label top = a.newLabel();
             a.bind(top);
             a.add(eax, ecx);
             a.add(ecx, 1);
             a.cmp(ecx, 10);
             // The branch is taken while ecx is 2 to 10 and falls through at 11, so eax has
             // collected 1 to 10 = 55.
             a.jcc(Cond::LE, top);
         },
         "55"},
        {"a forward branch skips",
         [](Assembler& a, Constants&) {
             a.mov(eax, 1);
             Label skip = a.newLabel();
             a.test(eax, eax);
             // The label is not bound yet, so the distance is unknown when the jump is emitted. A
             // wrong distance could let the 99 through.
             a.jcc(Cond::NZ, skip);
             a.mov(eax, 99);
             a.bind(skip);
         },
         "1"},
        {"lea with an index",
         [](Assembler& a, Constants&) {
             a.mov(ecx, 3);
             a.mov(edx, 4);
             // 3 + 4 * 8 + 2 = 37.
             a.lea(eax, Mem(rcx, rdx, 8, 2));
         },
         "37"},
        {"64-bit immediate and shift",
         [](Assembler& a, Constants&) {
             // The value needs more than 32 bits; a truncated immediate would be 0 and log 0 in
             // place of 5.
             a.mov(rax, 0x500000000);
             a.shr(rax, 32);
         },
         "5"},
        {"movsxd sign-extends",
         [](Assembler& a, Constants&) {
             // Writing ecx clears the upper half of rcx. Only a true sign extension fills the
             // upper half of rax with ones, which the shift then brings down as -1; zero extension
             // would log 0.
             a.mov(ecx, -5);
             a.movsxd(rax, ecx);
             a.sar(rax, 32);
         },
         "-1"},
    };
    expectLogs(runCases(cases, logInt), cases);
}

TEST(CompiledImage, FloatArithmetic) {
    const Case cases[] = {
        {"1.5 + 2.25",
         [](Assembler& a, Constants& k) {
             a.movss(xmm0, RipLabel{k.number(a, 1.5f)});
             a.addss(xmm0, RipLabel{k.number(a, 2.25f)});
         },
         "3.75"},
        {"10 / 4 - 0",
         [](Assembler& a, Constants& k) {
             a.movss(xmm0, RipLabel{k.number(a, 10)});
             a.movss(xmm1, RipLabel{k.number(a, 4)});
             a.divss(xmm0, xmm1);
             a.subss(xmm0, RipLabel{k.number(a, 0)});
         },
         "2.5"},
        {"Sqr(16) * 1",
         [](Assembler& a, Constants& k) {
             a.sqrtss(xmm0, RipLabel{k.number(a, 16)});
             a.mulss(xmm0, RipLabel{k.number(a, 1)});
         },
         "4.0"},
        {"min and max",
         [](Assembler& a, Constants& k) {
             a.movss(xmm0, RipLabel{k.number(a, 3)});
             a.minss(xmm0, RipLabel{k.number(a, -1)});
             a.maxss(xmm0, RipLabel{k.number(a, -8)});
         },
         "-1.0"},
        {"7 converted, halved",
         [](Assembler& a, Constants& k) {
             a.mov(eax, 7);
             a.cvtsi2ss(xmm0, eax);
             a.mulss(xmm0, RipLabel{k.number(a, 0.5f)});
         },
         "3.5"},
        {"negated with the sign mask",
         [](Assembler& a, Constants& k) {
             a.movss(xmm0, RipLabel{k.number(a, 2.5f)});
             a.xorps(xmm0, RipLabel{k.floatBits(a, 0x80000000u)});
         },
         "-2.5"},
        {"absolute with the magnitude mask",
         [](Assembler& a, Constants& k) {
             a.movss(xmm1, RipLabel{k.number(a, -0.25f)});
             // The mask goes in the register and the value is the other operand: 0xBE800000 And
             // 0x7FFFFFFF = 0x3E800000, which is 0.25.
             a.movss(xmm0, RipLabel{k.floatBits(a, 0x7FFFFFFFu)});
             a.andps(xmm0, xmm1);
         },
         "0.25"},
        {"bits through movd, via double",
         [](Assembler& a, Constants&) {
             a.mov(eax, 0x40400000);  // 3.0
             a.movd(xmm1, eax);
             a.cvtss2sd(xmm1, xmm1);
             a.cvtsd2ss(xmm0, xmm1);
             a.movd(ecx, xmm0);
             a.movd(xmm0, ecx);
         },
         "3.0"},
        {"a float local",
         [](Assembler& a, Constants& k) {
             a.movss(xmm2, RipLabel{k.number(a, 1.25f)});
             a.movss(Mem(rbp, -4), xmm2);
             a.xorps(xmm0, xmm0);
             a.addss(xmm0, Mem(rbp, -4));
         },
         "1.25"},
    };
    expectLogs(runCases(cases, logFloat), cases);
}

TEST(CompiledImage, FloatToIntAndComparisons) {
    // The language's float-to-int rounds half to even; cvttss2si truncates.
    auto rounded = [](float v) {
        // v is captured by value because the case is emitted later, after rounded has returned.
        // cvtss2si follows the current rounding mode, so these cases also depend on the runtime
        // keeping round-to-nearest-even.
        return [v](Assembler& a, Constants& k) { a.cvtss2si(eax, RipLabel{k.number(a, v)}); };
    };
    const Case cases[] = {
        {"2.5 rounds to 2", rounded(2.5f), "2"},
        {"3.5 rounds to 4", rounded(3.5f), "4"},
        {"-2.5 rounds to -2", rounded(-2.5f), "-2"},
        {"2.7 rounds to 3", rounded(2.7f), "3"},
        {"-2.7 truncates to -2",
         [](Assembler& a, Constants& k) {
             a.movss(xmm3, RipLabel{k.number(a, -2.7f)});
             a.cvttss2si(eax, xmm3);
         },
         "-2"},
        {"1 < 2 after ucomiss",
         [](Assembler& a, Constants& k) {
             a.movss(xmm0, RipLabel{k.number(a, 1)});
             a.ucomiss(xmm0, RipLabel{k.number(a, 2)});
             // ucomiss reports "less" in the carry flag, as an unsigned comparison does, so the
             // condition is B and not L.
             a.setcc(Cond::B, al);
             a.movzx(eax, al);
         },
         "1"},
        {"NaN is unordered after comiss",
         [](Assembler& a, Constants& k) {
             a.movss(xmm0, RipLabel{k.floatBits(a, 0x7FC00000u)});
             a.movss(xmm1, RipLabel{k.number(a, 0)});
             a.comiss(xmm0, xmm1);
             // An unordered result sets the parity flag, which an ordered one clears, so P tells
             // NaN apart from equal or below.
             a.setcc(Cond::P, dl);
             a.movzx(eax, dl);
         },
         "1"},
    };
    expectLogs(runCases(cases, logInt), cases);
}

TEST(CompiledImage, WalksACustomTypeRecord) {
    // Type Thing: Field n%, f#, s$. Three objects n = 1..3, f = n / 2,
    // s = Str(n); then For t = Each Thing: DebugLog Str(t).
    Assembler a;
    a.defineSymbol("__MAIN");
    a.push(rbp);
    a.mov(rbp, rsp);
    // rbx and r12 survive calls under the calling convention, so the field pointer and the counter
    // can stay in them across the runtime calls. In return this routine must restore both before
    // it returns.
    a.push(rbx);
    a.push(r12);  // two pushes: rsp is aligned again
    a.mov(r12d, 1);
    Label make = a.newLabel();
    a.bind(make);
    a.lea(rdi, RipSymbol{"_tthing"});
    a.call(Extern{"__kvObjNew"});
    a.mov(rbx, Mem(rax));  // the field words
    a.mov(Mem(rbx), r12d);
    a.cvtsi2ss(xmm0, r12d);
    a.mulss(xmm0, RipSymbol{"_half"});
    // Each field takes an 8-byte word whatever its type: n at 0, f at 8, s at 16.
    a.movss(Mem(rbx, 8), xmm0);
    a.mov(edi, r12d);
    a.call(Extern{"__kvStrFromInt"});
    a.mov(Mem(rbx, 16), rax);
    a.add(r12d, 1);
    a.cmp(r12d, 4);
    a.jcc(Cond::NE, make);

    Label next = a.newLabel(), done = a.newLabel();
    // The each-calls get the address of the variable, as they store the current object in it;
    // __kvObjToStr further down gets the variable's value instead.
    a.lea(rdi, RipSymbol{"_vt"});
    a.lea(rsi, RipSymbol{"_tthing"});
    a.call(Extern{"__kvObjEachFirst"});
    a.bind(next);
    // Both __kvObjEachFirst and __kvObjEachNext arrive here with their result in eax, so one test
    // ends the loop, also when there is no object at all.
    a.test(eax, eax);
    a.jcc(Cond::Z, done);
    a.mov(rdi, RipSymbol{"_vt"});
    a.call(Extern{"__kvObjToStr"});
    logString(a);
    a.lea(rdi, RipSymbol{"_vt"});
    a.call(Extern{"__kvObjEachNext"});
    a.jmp(next);
    a.bind(done);
    a.pop(r12);
    a.pop(rbx);
    a.pop(rbp);
    a.ret();

    a.align(4);
    a.defineSymbol("_half");
    a.u32(0x3F000000);  // 0.5
    a.align(8);
    a.defineSymbol(moduleSymbol('v', "t"));
    a.u64(0);
    const FieldType fields[] = {FieldType::integer(), FieldType::floating(), FieldType::string()};
    // The record is emitted here, after the code that refers to it; the returned name must match
    // the "_tthing" used above.
    EXPECT_EQ(a.typeRecord("Thing", fields), "_tthing");

    const ImageRun r = run(a);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.logs, (std::vector<std::string>{"[1,0.5,\"1\"]", "[2,1.0,\"2\"]", "[3,1.5,\"3\"]"}));
}

TEST(CompiledImage, ReadsTheDataTable) {
    Assembler a;
    prologue(a);
    a.lea(rdi, RipSymbol{"__DATA"});
    a.call(Extern{"__kvRestore"});
    a.call(Extern{"__kvReadInt"});
    logInt(a);
    a.call(Extern{"__kvReadStr"});  // a float read as a string
    logString(a);
    a.call(Extern{"__kvReadStr"});
    logString(a);
    a.call(Extern{"__kvReadInt"});  // a text read as an int
    logInt(a);
    a.call(Extern{"__kvReadFloat"});
    logFloat(a);
    // Restore to the third entry, as a label between Data statements does.
    a.lea(rdi, RipSymbol{"__DATA", 2 * 8});
    a.call(Extern{"__kvRestore"});
    a.call(Extern{"__kvReadStr"});
    logString(a);
    epilogue(a);
    const DataValue values[] = {DataValue::integer(42), DataValue::floating(2.5f), DataValue::textValue("hello"),
                                DataValue::textValue("17"), DataValue::integer(-3)};
    // The reads take the entries in order, converting where the type differs: the integer -3 read
    // as a float logs "-3.0". The second Restore skips two 8-byte entries, so "hello" comes again.
    a.dataTable(values);

    const ImageRun r = run(a);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.logs, (std::vector<std::string>{"42", "2.5", "hello", "17", "-3.0", "hello"}));
}

TEST(CompiledImage, CallsUserLibraryFunctionsThroughTheirSlots) {
    setenv("korvopath", KV_KORVOPATH, 1);
    Assembler a;
    prologue(a);
    a.lea(rdi, RipSymbol{"__LIBS"});
    // Must run before any call through a slot, since it is what writes the function addresses into
    // them. It looks for a library by its plain name first, then under userlibs in the korvopath
    // directory.
    a.call(Extern{"__kvLoadLibs"});
    a.mov(edi, 5);
    a.call(RipSymbol{"_fkv_triple"});
    logInt(a);
    a.mov(rax, RipSymbol{"_fkv_triple"});  // the slot holds the full address
    a.mov(edi, 7);
    a.call(rax);
    logInt(a);
    // Loading did not fail for the missing library; its slot holds a routine that raises the error
    // when called. The program ends there, so the logInt after it adds no third line.
    a.call(RipSymbol{"_fnofunc"});  // raises its error: the library is missing
    logInt(a);
    epilogue(a);
    const ImportedLibrary libs[] = {{"libkvuserlib.so", {{"kv_triple", "_fkv_triple"}}},
                                {"libkvnosuchlib.so", {{"nofunc", "_fnofunc"}}}};
    a.libsBlock(libs);

    const ImageRun r = run(a);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.logs, (std::vector<std::string>{"15", "21"}));
    EXPECT_EQ(r.messages, std::vector<std::string>{"!User lib not found"});
}

TEST(CompiledImage, AMissingRuntimeSymbolFailsTheLink) {
    Assembler a;
    prologue(a);
    a.call(Extern{"_fnosuchcommand"});
    epilogue(a);
    // The link fails as a whole, so not even the part of the image before the call runs.
    EXPECT_EQ(run(a).error, "Can't find symbol: _fnosuchcommand");
}
