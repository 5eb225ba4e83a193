// The x86-64 assembler: instruction bytes (checked once against GNU as and
// objdump when the table was written), labels and their patched fields,
// RIP-relative operands with their relocations, and misuse as errors.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "compiler/x64.h"

using namespace kvc;

namespace {

// Writes the bytes from index `from` to the end as lowercase pairs, so a long prefix can be
// skipped when a test looks at the tail alone. A `from` at or past the end gives an empty string,
// which then fails against the expected text instead of reading out of bounds.
std::string hex(const std::vector<uint8_t>& bytes, size_t from = 0) {
    std::ostringstream out;
    for (size_t i = from; i < bytes.size(); ++i) {
        static const char digits[] = "0123456789abcdef";
        // The space goes before each pair except the first, so the result has no leading or
        // trailing blank and can be compared as a whole: n bytes give 3n - 1 characters.
        if (i > from) out << ' ';
        // The high half comes first, so 0x8b prints as "8b". A byte below 16 keeps its leading
        // zero, which holds the pairs at a fixed width.
        out << digits[bytes[i] >> 4] << digits[bytes[i] & 15];
    }
    return out.str();
}

// One row of the encoding table. `emit` drives the assembler, `bytes` is compared in the format
// hex() produces, and `text` merely labels a failure, so a typo in it would not make the test
// fail.
struct Encoding {
    const char* text;  // what GNU as was given (Intel syntax)
    std::function<void(Assembler&)> emit;
    const char* bytes;
};

}  // namespace

// Checks the chosen form as well as the meaning: many instructions have several valid encodings,
// and a different one fails here. For "mov rax, [r9+r10*8-8]", 4b is REX with W, X and B set, 8b
// the load opcode, 44 a ModRM asking for SIB plus disp8, d1 the SIB for scale 8, index 10 and base
// 9 (their low three bits), and f8 is -8.
TEST(X64Encoding, MatchesTheReferenceBytes) {
    // Several rows pin special cases. A base of rsp or r12 needs a SIB byte (24), and rbp or r13
    // needs a displacement even when it is zero (45 00). sil and dil need a bare 40 prefix, as
    // without it their numbers mean dh and bh. An immediate takes one byte when sign extension
    // restores it: 5 does, but 0xff would become -1 and so takes four. TEST has no such short
    // form, so its 5 takes four bytes too.
    const Encoding cases[] = {
        // moves between registers and memory, every addressing shape
        {"mov eax, ebx", [](Assembler& a) { a.mov(eax, ebx); }, "89 d8"},
        {"mov rax, rbx", [](Assembler& a) { a.mov(rax, rbx); }, "48 89 d8"},
        {"mov r8d, r15d", [](Assembler& a) { a.mov(r8d, r15d); }, "45 89 f8"},
        {"mov r12, rsp", [](Assembler& a) { a.mov(r12, rsp); }, "49 89 e4"},
        {"mov eax, [rbp-8]", [](Assembler& a) { a.mov(eax, Mem(rbp, -8)); }, "8b 45 f8"},
        {"mov rax, [rbp-8]", [](Assembler& a) { a.mov(rax, Mem(rbp, -8)); }, "48 8b 45 f8"},
        {"mov [rbp-8], eax", [](Assembler& a) { a.mov(Mem(rbp, -8), eax); }, "89 45 f8"},
        {"mov [rsp+16], rdi", [](Assembler& a) { a.mov(Mem(rsp, 16), rdi); }, "48 89 7c 24 10"},
        {"mov eax, [rsp]", [](Assembler& a) { a.mov(eax, Mem(rsp)); }, "8b 04 24"},
        {"mov eax, [r12]", [](Assembler& a) { a.mov(eax, Mem(r12)); }, "41 8b 04 24"},
        {"mov eax, [r13]", [](Assembler& a) { a.mov(eax, Mem(r13)); }, "41 8b 45 00"},
        {"mov eax, [rbp]", [](Assembler& a) { a.mov(eax, Mem(rbp)); }, "8b 45 00"},
        {"mov eax, [rbx+rcx*4+0x100]", [](Assembler& a) { a.mov(eax, Mem(rbx, rcx, 4, 0x100)); }, "8b 84 8b 00 01 00 00"},
        {"mov rax, [r9+r10*8-8]", [](Assembler& a) { a.mov(rax, Mem(r9, r10, 8, -8)); }, "4b 8b 44 d1 f8"},
        {"mov eax, [rbx+r12*2]", [](Assembler& a) { a.mov(eax, Mem(rbx, r12, 2)); }, "42 8b 04 63"},
        {"mov r10, [r11+0x12345678]", [](Assembler& a) { a.mov(r10, Mem(r11, 0x12345678)); }, "4d 8b 93 78 56 34 12"},
        {"mov byte [rdi], sil", [](Assembler& a) { a.mov(Mem(rdi), sil); }, "40 88 37"},
        {"mov byte [rax+1], cl", [](Assembler& a) { a.mov(Mem(rax, 1), cl); }, "88 48 01"},
        {"mov ecx, 0x12345678", [](Assembler& a) { a.mov(ecx, 0x12345678); }, "b9 78 56 34 12"},
        {"mov r9d, -1", [](Assembler& a) { a.mov(r9d, -1); }, "41 b9 ff ff ff ff"},
        {"mov rax, -5", [](Assembler& a) { a.mov(rax, -5); }, "48 c7 c0 fb ff ff ff"},
        {"movabs rdx, 0x123456789a", [](Assembler& a) { a.mov(rdx, 0x123456789a); }, "48 ba 9a 78 56 34 12 00 00 00"},
        {"movabs r11, 1 << 63", [](Assembler& a) { a.mov(r11, INT64_MIN); }, "49 bb 00 00 00 00 00 00 00 80"},
        {"mov dword [rbp-4], 7", [](Assembler& a) { a.mov(Mem(rbp, -4), 7); }, "c7 45 fc 07 00 00 00"},
        {"mov qword [rbp-16], -1", [](Assembler& a) { a.mov64(Mem(rbp, -16), -1); }, "48 c7 45 f0 ff ff ff ff"},
        {"movsxd rax, ecx", [](Assembler& a) { a.movsxd(rax, ecx); }, "48 63 c1"},
        {"movsxd r8, [rbp-4]", [](Assembler& a) { a.movsxd(r8, Mem(rbp, -4)); }, "4c 63 45 fc"},
        {"movzx eax, al", [](Assembler& a) { a.movzx(eax, al); }, "0f b6 c0"},
        {"movzx ecx, sil", [](Assembler& a) { a.movzx(ecx, sil); }, "40 0f b6 ce"},
        {"movzx edx, byte [rdi+rsi]", [](Assembler& a) { a.movzx(edx, Mem(rdi, rsi, 1)); }, "0f b6 14 37"},
        {"lea rdi, [rbp-32]", [](Assembler& a) { a.lea(rdi, Mem(rbp, -32)); }, "48 8d 7d e0"},
        {"lea edi, [rax+rax]", [](Assembler& a) { a.lea(edi, Mem(rax, rax, 1)); }, "8d 3c 00"},
        // arithmetic and logic
        {"add eax, ecx", [](Assembler& a) { a.add(eax, ecx); }, "01 c8"},
        {"add rax, rcx", [](Assembler& a) { a.add(rax, rcx); }, "48 01 c8"},
        {"sub r9, r10", [](Assembler& a) { a.sub(r9, r10); }, "4d 29 d1"},
        {"and ecx, 0xff", [](Assembler& a) { a.and_(ecx, 0xff); }, "81 e1 ff 00 00 00"},
        {"or eax, 0x1000", [](Assembler& a) { a.or_(eax, 0x1000); }, "0d 00 10 00 00"},
        {"xor rdx, rdx", [](Assembler& a) { a.xor_(rdx, rdx); }, "48 31 d2"},
        {"cmp eax, 5", [](Assembler& a) { a.cmp(eax, 5); }, "83 f8 05"},
        {"cmp rax, -1", [](Assembler& a) { a.cmp(rax, -1); }, "48 83 f8 ff"},
        {"add rsp, 8", [](Assembler& a) { a.add(rsp, 8); }, "48 83 c4 08"},
        {"sub rsp, 0x100", [](Assembler& a) { a.sub(rsp, 0x100); }, "48 81 ec 00 01 00 00"},
        {"add eax, [rbp-8]", [](Assembler& a) { a.add(eax, Mem(rbp, -8)); }, "03 45 f8"},
        {"sub rcx, [rbx+8]", [](Assembler& a) { a.sub(rcx, Mem(rbx, 8)); }, "48 2b 4b 08"},
        {"add [rbp-8], eax", [](Assembler& a) { a.add(Mem(rbp, -8), eax); }, "01 45 f8"},
        {"or [r14], rdx", [](Assembler& a) { a.or_(Mem(r14), rdx); }, "49 09 16"},
        {"cmp dword [rdi], 2", [](Assembler& a) { a.cmp(Mem(rdi), 2); }, "83 3f 02"},
        {"add dword [rbp-8], 1000", [](Assembler& a) { a.add(Mem(rbp, -8), 1000); }, "81 45 f8 e8 03 00 00"},
        {"and qword [rbx], -16", [](Assembler& a) { a.alu(Assembler::Alu::And, Mem(rbx), -16, true); }, "48 83 23 f0"},
        {"xor r15d, 0x12345", [](Assembler& a) { a.xor_(r15d, 0x12345); }, "41 81 f7 45 23 01 00"},
        {"test eax, eax", [](Assembler& a) { a.test(eax, eax); }, "85 c0"},
        {"test rax, rax", [](Assembler& a) { a.test(rax, rax); }, "48 85 c0"},
        {"test ecx, 5", [](Assembler& a) { a.test(ecx, 5); }, "f7 c1 05 00 00 00"},
        {"test eax, 0x100", [](Assembler& a) { a.test(eax, 0x100); }, "a9 00 01 00 00"},
        {"test [rbx], ecx", [](Assembler& a) { a.test(Mem(rbx), ecx); }, "85 0b"},
        {"test [rbp-8], r9", [](Assembler& a) { a.test(Mem(rbp, -8), r9); }, "4c 85 4d f8"},
        {"test dword [rbp-4], 1", [](Assembler& a) { a.test(Mem(rbp, -4), 1); }, "f7 45 fc 01 00 00 00"},
        {"imul eax, ecx", [](Assembler& a) { a.imul(eax, ecx); }, "0f af c1"},
        {"imul r8, r9", [](Assembler& a) { a.imul(r8, r9); }, "4d 0f af c1"},
        {"imul eax, [rbp-8]", [](Assembler& a) { a.imul(eax, Mem(rbp, -8)); }, "0f af 45 f8"},
        {"imul eax, ecx, 10", [](Assembler& a) { a.imul(eax, ecx, 10); }, "6b c1 0a"},
        {"imul rax, rbx, 1000", [](Assembler& a) { a.imul(rax, rbx, 1000); }, "48 69 c3 e8 03 00 00"},
        {"cdq", [](Assembler& a) { a.cdq(); }, "99"},
        {"cqo", [](Assembler& a) { a.cqo(); }, "48 99"},
        {"idiv ecx", [](Assembler& a) { a.idiv(ecx); }, "f7 f9"},
        {"idiv r8", [](Assembler& a) { a.idiv(r8); }, "49 f7 f8"},
        {"idiv dword [rbp-4]", [](Assembler& a) { a.idiv(Mem(rbp, -4)); }, "f7 7d fc"},
        {"neg eax", [](Assembler& a) { a.neg(eax); }, "f7 d8"},
        {"neg r12", [](Assembler& a) { a.neg(r12); }, "49 f7 dc"},
        {"not ecx", [](Assembler& a) { a.not_(ecx); }, "f7 d1"},
        {"not rax", [](Assembler& a) { a.not_(rax); }, "48 f7 d0"},
        {"neg dword [rbp-8]", [](Assembler& a) { a.neg(Mem(rbp, -8)); }, "f7 5d f8"},
        {"shl eax, cl", [](Assembler& a) { a.shl(eax, cl); }, "d3 e0"},
        {"sar r9d, cl", [](Assembler& a) { a.sar(r9d, cl); }, "41 d3 f9"},
        {"shr rax, cl", [](Assembler& a) { a.shr(rax, cl); }, "48 d3 e8"},
        {"shl eax, 1", [](Assembler& a) { a.shl(eax, 1); }, "d1 e0"},
        {"shl eax, 4", [](Assembler& a) { a.shl(eax, 4); }, "c1 e0 04"},
        {"sar rdx, 63", [](Assembler& a) { a.sar(rdx, 63); }, "48 c1 fa 3f"},
        {"shr r10d, 31", [](Assembler& a) { a.shr(r10d, 31); }, "41 c1 ea 1f"},
        {"sete al", [](Assembler& a) { a.setcc(Cond::E, al); }, "0f 94 c0"},
        {"setl cl", [](Assembler& a) { a.setcc(Cond::L, cl); }, "0f 9c c1"},
        {"setg sil", [](Assembler& a) { a.setcc(Cond::G, sil); }, "40 0f 9f c6"},
        {"setne r8b", [](Assembler& a) { a.setcc(Cond::NE, r8b); }, "41 0f 95 c0"},
        {"setb dil", [](Assembler& a) { a.setcc(Cond::B, dil); }, "40 0f 92 c7"},
        // indirect control flow, the stack and the frame
        {"call rax", [](Assembler& a) { a.call(rax); }, "ff d0"},
        {"call r11", [](Assembler& a) { a.call(r11); }, "41 ff d3"},
        {"call [rbx+8]", [](Assembler& a) { a.call(Mem(rbx, 8)); }, "ff 53 08"},
        {"jmp rax", [](Assembler& a) { a.jmp(rax); }, "ff e0"},
        {"jmp [r12]", [](Assembler& a) { a.jmp(Mem(r12)); }, "41 ff 24 24"},
        {"push rbp", [](Assembler& a) { a.push(rbp); }, "55"},
        {"push r12", [](Assembler& a) { a.push(r12); }, "41 54"},
        {"pop rbx", [](Assembler& a) { a.pop(rbx); }, "5b"},
        {"pop r15", [](Assembler& a) { a.pop(r15); }, "41 5f"},
        {"ret", [](Assembler& a) { a.ret(); }, "c3"},
        {"leave", [](Assembler& a) { a.leave(); }, "c9"},
        // scalar single-precision SSE
        {"movss xmm0, xmm1", [](Assembler& a) { a.movss(xmm0, xmm1); }, "f3 0f 10 c1"},
        {"movss xmm8, xmm0", [](Assembler& a) { a.movss(xmm8, xmm0); }, "f3 44 0f 10 c0"},
        {"movaps xmm1, xmm9", [](Assembler& a) { a.movaps(xmm1, xmm9); }, "41 0f 28 c9"},
        {"movss xmm0, [rbp-4]", [](Assembler& a) { a.movss(xmm0, Mem(rbp, -4)); }, "f3 0f 10 45 fc"},
        {"movss [rsp+4], xmm15", [](Assembler& a) { a.movss(Mem(rsp, 4), xmm15); }, "f3 44 0f 11 7c 24 04"},
        {"movd xmm0, eax", [](Assembler& a) { a.movd(xmm0, eax); }, "66 0f 6e c0"},
        {"movd eax, xmm1", [](Assembler& a) { a.movd(eax, xmm1); }, "66 0f 7e c8"},
        {"movd xmm9, r10d", [](Assembler& a) { a.movd(xmm9, r10d); }, "66 45 0f 6e ca"},
        {"addss xmm0, xmm1", [](Assembler& a) { a.addss(xmm0, xmm1); }, "f3 0f 58 c1"},
        {"subss xmm2, [rbp-8]", [](Assembler& a) { a.subss(xmm2, Mem(rbp, -8)); }, "f3 0f 5c 55 f8"},
        {"mulss xmm3, xmm4", [](Assembler& a) { a.mulss(xmm3, xmm4); }, "f3 0f 59 dc"},
        {"divss xmm0, xmm7", [](Assembler& a) { a.divss(xmm0, xmm7); }, "f3 0f 5e c7"},
        {"sqrtss xmm1, xmm1", [](Assembler& a) { a.sqrtss(xmm1, xmm1); }, "f3 0f 51 c9"},
        {"minss xmm0, xmm2", [](Assembler& a) { a.minss(xmm0, xmm2); }, "f3 0f 5d c2"},
        {"maxss xmm10, xmm11", [](Assembler& a) { a.maxss(xmm10, xmm11); }, "f3 45 0f 5f d3"},
        {"ucomiss xmm0, xmm1", [](Assembler& a) { a.ucomiss(xmm0, xmm1); }, "0f 2e c1"},
        {"comiss xmm0, [rax]", [](Assembler& a) { a.comiss(xmm0, Mem(rax)); }, "0f 2f 00"},
        {"cvtsi2ss xmm0, eax", [](Assembler& a) { a.cvtsi2ss(xmm0, eax); }, "f3 0f 2a c0"},
        {"cvtsi2ss xmm1, rdx", [](Assembler& a) { a.cvtsi2ss(xmm1, rdx); }, "f3 48 0f 2a ca"},
        {"cvtsi2ss xmm0, dword [rbp-4]", [](Assembler& a) { a.cvtsi2ss(xmm0, Mem(rbp, -4)); }, "f3 0f 2a 45 fc"},
        {"cvtss2si eax, xmm0", [](Assembler& a) { a.cvtss2si(eax, xmm0); }, "f3 0f 2d c0"},
        {"cvtss2si r8d, xmm9", [](Assembler& a) { a.cvtss2si(r8d, xmm9); }, "f3 45 0f 2d c1"},
        {"cvttss2si ecx, xmm2", [](Assembler& a) { a.cvttss2si(ecx, xmm2); }, "f3 0f 2c ca"},
        {"cvttss2si eax, [rbp-4]", [](Assembler& a) { a.cvttss2si(eax, Mem(rbp, -4)); }, "f3 0f 2c 45 fc"},
        {"cvtss2sd xmm0, xmm0", [](Assembler& a) { a.cvtss2sd(xmm0, xmm0); }, "f3 0f 5a c0"},
        {"cvtsd2ss xmm1, xmm0", [](Assembler& a) { a.cvtsd2ss(xmm1, xmm0); }, "f2 0f 5a c8"},
        {"xorps xmm0, xmm0", [](Assembler& a) { a.xorps(xmm0, xmm0); }, "0f 57 c0"},
        {"andps xmm1, xmm8", [](Assembler& a) { a.andps(xmm1, xmm8); }, "41 0f 54 c8"},
    };
    for (const Encoding& c : cases) {
        // A new assembler for each row starts the code at offset 0 and keeps an error recorded by
        // one row from showing up in the next.
        Assembler a;
        c.emit(a);
        EXPECT_EQ(hex(a.code()), c.bytes) << c.text;
        // Checked apart from the bytes, because misuse is recorded in the assembler rather than
        // thrown, and matching bytes alone would not reveal it.
        EXPECT_EQ(a.error(), "") << c.text;
    }
}

// Two rows traced: "lea rdi, [rip+foo+8]" stores -4 + 8 = 4, and "cmp dword [rip+foo], 0x1000"
// stores -4 - 4 = -8 (f8 ff ff ff), since four immediate bytes lie between the field and the end
// of the instruction, where the processor counts from.
TEST(X64Encoding, SymbolOperandsStoreTheAddendOfTheirLength) {
    // The field holds what the linker adds target - field address to: -4,
    // less the immediate bytes that follow the field, plus the displacement.
    struct Case {
        const char* text;
        std::function<void(Assembler&)> emit;
        const char* bytes;
        // Offset of the four-byte field from the start of the code, which is the number of prefix,
        // opcode and ModRM bytes before it: 48 8d 3d gives 3, a plain e8 call gives 1.
        uint32_t field;
    };
    const Case cases[] = {
        {"lea rdi, [rip+foo]", [](Assembler& a) { a.lea(rdi, RipSymbol{"foo"}); }, "48 8d 3d fc ff ff ff", 3},
        {"lea rdi, [rip+foo+8]", [](Assembler& a) { a.lea(rdi, RipSymbol{"foo", 8}); }, "48 8d 3d 04 00 00 00", 3},
        {"mov eax, [rip+foo]", [](Assembler& a) { a.mov(eax, RipSymbol{"foo"}); }, "8b 05 fc ff ff ff", 2},
        {"cmp dword [rip+foo], 0x1000", [](Assembler& a) { a.cmp(RipSymbol{"foo"}, 0x1000); },
         "81 3d f8 ff ff ff 00 10 00 00", 2},
        {"mov qword [rip+foo], 5", [](Assembler& a) { a.mov64(RipSymbol{"foo"}, 5); },
         "48 c7 05 f8 ff ff ff 05 00 00 00", 3},
        {"call foo", [](Assembler& a) { a.call(Extern{"foo"}); }, "e8 fc ff ff ff", 1},
        {"jmp foo", [](Assembler& a) { a.jmp(Extern{"foo"}); }, "e9 fc ff ff ff", 1},
        {"call [rip+foo]", [](Assembler& a) { a.call(RipSymbol{"foo"}); }, "ff 15 fc ff ff ff", 2},
        {"movss xmm0, [rip+foo]", [](Assembler& a) { a.movss(xmm0, RipSymbol{"foo"}); }, "f3 0f 10 05 fc ff ff ff", 4},
    };
    for (const Case& c : cases) {
        Assembler a;
        c.emit(a);
        EXPECT_EQ(hex(a.code()), c.bytes) << c.text;
        // ASSERT rather than EXPECT, because the lines below index element 0 and an empty list
        // would make that undefined. A failure here ends the whole test, so later rows are not
        // run.
        ASSERT_EQ(a.relative().size(), 1u) << c.text;
        EXPECT_EQ(a.relative()[0].name, "foo") << c.text;
        EXPECT_EQ(a.relative()[0].offset, c.field) << c.text;
        // A RIP-relative or call reference must be listed as relative alone; an entry in both
        // lists would have the same field relocated twice.
        EXPECT_TRUE(a.absolute().empty()) << c.text;
    }
}

// The four instructions take 5 + 6 + 5 + 10 = 26 bytes, so the label lands at 26, and each field
// must hold the distance from the end of its own instruction. The code is read without finish(),
// so the fields have to be filled in by then.
TEST(X64Labels, ForwardReferencesArePatchedWhenBound) {
    Assembler a;
    Label ahead = a.newLabel();
    // The distance is unknown at this point, so the four-byte form is taken, although the final 21
    // would have fitted in one byte.
    a.jmp(ahead);                            // e9 rel32
    a.jcc(Cond::NE, ahead);                  // 0f 85 rel32
    a.call(ahead);                           // e8 rel32
    a.cmp(RipLabel{ahead, 4}, 0x1000);       // 81 3d disp32 imm32
    // Being referred to does not bind a label; that takes the bind() call below.
    EXPECT_FALSE(a.isBound(ahead));
    a.bind(ahead);
    a.ret();
    EXPECT_EQ(hex(a.code()),
              "e9 15 00 00 00 "                 // 26 - 5
              "0f 85 0f 00 00 00 "              // 26 - 11
              "e8 0a 00 00 00 "                 // 26 - 16
              "81 3d 04 00 00 00 00 10 00 00 "  // 26 + 4 - 26: counted from past the immediate
              "c3");
    EXPECT_TRUE(a.relative().empty());  // a label inside the image needs no relocation
}

// With the label already bound, the distance is known when the jump is written and the size can be
// chosen. Reach is measured from the end of the short form: the jump at 0 needs -2 (fe) and the
// one at 2 needs -4 (fc).
TEST(X64Labels, BackwardJumpsTakeTheShortFormWhenInReach) {
    Assembler a;
    Label top = a.newLabel();
    a.bind(top);
    a.jmp(top);              // eb fe
    a.jcc(Cond::L, top);     // 7c fc
    // cdq is one byte, so the filler ends at 4 + 130 = 134, just far enough to push a two-byte
    // jump past the -128 limit. Changing the count also changes the offsets and bytes expected
    // below.
    for (int i = 0; i < 130; ++i) a.cdq();
    a.jmp(top);              // at 134: -136 is out of rel8 reach, so e9 rel32 = -(134 + 5)
    a.jcc(Cond::GE, top);    // at 139: 0f 8d rel32 = -(139 + 6)
    // Eleven characters are four bytes as hex() prints them, which covers both short jumps.
    EXPECT_EQ(hex(a.code()).substr(0, 11), "eb fe 7c fc");
    EXPECT_EQ(hex(a.code(), 134), "e9 75 ff ff ff 0f 8d 6f ff ff ff");
}

// The eight-byte field holds the label's offset plus the addend, and its relocation names __MAIN
// instead of the label. The ret fills offset 0 and the field 1 to 8, so the text starts at 9 and
// the field holds 9 + 1 = 10 (0a).
TEST(X64Labels, AbsoluteFieldsToALabelGoThroughMain) {
    Assembler a;
    // Defined before anything is emitted, so __MAIN stands at offset 0 and offsets from it equal
    // offsets into the code.
    a.defineSymbol("__MAIN");
    a.ret();
    Label text = a.newLabel();
    // The label is still unbound here, so this covers a forward reference too. The addend of 1
    // makes the field point at the "i" of "hi".
    a.absWord(text, 1);
    a.bind(text);
    a.text("hi");
    EXPECT_EQ(hex(a.code()), "c3 0a 00 00 00 00 00 00 00 68 69 00");
    ASSERT_EQ(a.absolute().size(), 1u);
    EXPECT_EQ(a.absolute()[0].name, "__MAIN");
    EXPECT_EQ(a.absolute()[0].offset, 1u);
}

// For a frame whose size is known only after its body is written: subWide returns the offset of
// its immediate, to be overwritten later. It must use the four-byte form even for 0, since the
// one-byte form that 0 would fit leaves no room for patch32.
TEST(X64Labels, PatchableFrameSize) {
    Assembler a;
    const uint32_t at = a.subWide(rsp, 0);
    a.patch32(at, 0x30);
    EXPECT_EQ(hex(a.code()), "48 81 ec 30 00 00 00");
    EXPECT_EQ(a.read32(at), 0x30u);
}

// The misuse calls have to return normally, with the message coming out of finish(). Messages are
// compared in full, so rewording one in the assembler means changing it here.
TEST(X64Errors, MisuseIsAnErrorResultNotACrash) {
    struct Case {
        const char* what;
        std::function<void(Assembler&)> emit;
        const char* error;
    };
    // The shift rows sit one past the largest counts the encoding table accepts, 31 for 32-bit and
    // 63 for 64-bit registers. Registers and labels can be built from any number, so the range has
    // to be checked when they are used.
    const Case cases[] = {
        {"rsp as index", [](Assembler& a) { a.mov(eax, Mem(rax, rsp, 2)); }, "rsp cannot be an index register"},
        {"scale 3", [](Assembler& a) { a.lea(rax, Mem(rax, rcx, 3)); }, "scale 3 is not 1, 2, 4 or 8"},
        {"shift by 32", [](Assembler& a) { a.shl(eax, 32); }, "shift count 32 out of range"},
        {"shift by 64", [](Assembler& a) { a.sar(rax, 64); }, "shift count 64 out of range"},
        {"shift by dl", [](Assembler& a) { a.shr(eax, dl); }, "a shift count register other than cl"},
        {"register 16", [](Assembler& a) { a.mov(Reg32{16}, eax); }, "register number 16 past 15"},
        {"xmm 20", [](Assembler& a) { a.addss(Xmm{20}, Mem(rax)); }, "register number 20 past 15"},
        {"base 99", [](Assembler& a) { a.mov(eax, Mem(Reg64{99})); }, "register number 99 past 15"},
        {"foreign label", [](Assembler& a) { a.jmp(Label{}); }, "a label that was not made by this writer"},
        {"foreign rip label", [](Assembler& a) { a.lea(rax, RipLabel{Label{7}}); },
         "a label that was not made by this writer"},
        {"bound twice",
         [](Assembler& a) {
             Label l = a.newLabel();
             a.bind(l);
             // The first bind is valid; the second is the error. Labels are numbered from 0 in
             // order of creation, hence "label 0" in the message.
             a.bind(l);
         },
         "label 0 bound twice"},
        {"never bound",
         [](Assembler& a) {
             a.newLabel();  // unused: harmless
             // This is the second label made, so the message must name 1. A call to an unbound
             // label is legal while code is still being written, so the error can be told only at
             // finish().
             a.call(a.newLabel());
         },
         "label 1 is used but never bound"},
    };
    for (const Case& c : cases) {
        Assembler a;
        // The symbol and the ret give every case the same ordinary start, so the error that comes
        // out is the one its own call caused.
        a.defineSymbol("__MAIN");
        a.ret();
        c.emit(a);
        const ImageResult r = a.finish();
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        // A failed result carries no bytes, so a caller cannot mistake partly written code for an
        // image.
        EXPECT_TRUE(r.bytes.empty()) << c.what;
    }
}
