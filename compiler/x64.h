// compiler/x64.h: an x86-64 assembler that encodes machine code straight
// into an image buffer (compiler/image_writer.h): general registers of 8,
// 32 and 64 bits, xmm registers, memory operands [base + index*scale +
// disp32] and RIP-relative operands to a label or a named symbol, and the
// instructions compiled code needs, from integer arithmetic and jumps to the
// scalar single-precision SSE set.
//
// Operand order is Intel's: destination first. A memory operand carries no
// size; the instruction gives it (mov(Mem, int32_t) stores a dword, mov64 a
// qword). Jumps and calls to labels use rel32 fields patched when the label
// is bound; a jump back to a label that is in reach takes the rel8 form.
// A named symbol (a runtime function, a module symbol) is reached through a
// relative relocation whose stored addend makes the displacement right for
// the instruction's length. Encoding misuse (rsp as an index, a scale other
// than 1, 2, 4 or 8, a shift count out of range, a register number past 15)
// records an error that finish() returns.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "compiler/image_writer.h"

namespace kvc {

struct Reg8 {
    uint8_t id;
};
struct Reg32 {
    uint8_t id;
};
struct Reg64 {
    uint8_t id;
};
struct Xmm {
    uint8_t id;
};

inline constexpr Reg64 rax{0}, rcx{1}, rdx{2}, rbx{3}, rsp{4}, rbp{5}, rsi{6}, rdi{7};
inline constexpr Reg64 r8{8}, r9{9}, r10{10}, r11{11}, r12{12}, r13{13}, r14{14}, r15{15};
inline constexpr Reg32 eax{0}, ecx{1}, edx{2}, ebx{3}, esp{4}, ebp{5}, esi{6}, edi{7};
inline constexpr Reg32 r8d{8}, r9d{9}, r10d{10}, r11d{11}, r12d{12}, r13d{13}, r14d{14}, r15d{15};
inline constexpr Reg8 al{0}, cl{1}, dl{2}, bl{3}, spl{4}, bpl{5}, sil{6}, dil{7};
inline constexpr Reg8 r8b{8}, r9b{9}, r10b{10}, r11b{11}, r12b{12}, r13b{13}, r14b{14}, r15b{15};
inline constexpr Xmm xmm0{0}, xmm1{1}, xmm2{2}, xmm3{3}, xmm4{4}, xmm5{5}, xmm6{6}, xmm7{7};
inline constexpr Xmm xmm8{8}, xmm9{9}, xmm10{10}, xmm11{11}, xmm12{12}, xmm13{13}, xmm14{14}, xmm15{15};

// The 32-bit register of the same number (rax -> eax) and the reverse.
constexpr Reg32 low32(Reg64 r) { return Reg32{r.id}; }
constexpr Reg64 full64(Reg32 r) { return Reg64{r.id}; }
// The low byte of a register (eax -> al).
constexpr Reg8 low8(Reg32 r) { return Reg8{r.id}; }

// Condition codes of jcc and setcc. After ucomiss/comiss, B/BE/A/AE are the
// float comparisons and P marks an unordered result.
enum class Cond : uint8_t {
    O, NO, B, AE, E, NE, BE, A, S, NS, P, NP, L, GE, LE, G,
    Z = E, NZ = NE, C = B, NC = AE,
};
// The condition that holds when c does not.
constexpr Cond negate(Cond c) { return Cond(uint8_t(c) ^ 1); }

// A named symbol to call or jump to.
struct Extern {
    std::string name;
};
// [rip + label + disp].
struct RipLabel {
    Label label;
    int32_t disp = 0;
};
// [rip + symbol + disp].
struct RipSymbol {
    std::string name;
    int32_t disp = 0;
};

// A memory operand: [base + disp], [base + index*scale + disp] or RIP-relative.
class Mem {
public:
    enum class Kind : uint8_t { Base, RipLabel, RipSymbol };

    // explicit: a register never turns into a memory operand by mistake.
    explicit Mem(Reg64 base, int32_t disp = 0) : base_(base.id), disp_(disp) {}
    explicit Mem(Reg64 base, Reg64 index, uint8_t scale, int32_t disp = 0)
        : base_(base.id), index_(index.id), scale_(scale), disp_(disp) {}
    Mem(const RipLabel& r) : kind_(Kind::RipLabel), disp_(r.disp), label_(r.label) {}
    Mem(RipSymbol r) : kind_(Kind::RipSymbol), disp_(r.disp), symbol_(std::move(r.name)) {}

    Kind kind() const { return kind_; }
    uint8_t base() const { return base_; }
    uint8_t index() const { return index_; }  // kNoIndex when there is none
    uint8_t scale() const { return scale_; }
    int32_t disp() const { return disp_; }
    Label label() const { return label_; }
    const std::string& symbol() const { return symbol_; }

    static constexpr uint8_t kNoIndex = 0xFF;

private:
    Kind kind_ = Kind::Base;
    uint8_t base_ = 0;
    uint8_t index_ = kNoIndex;
    uint8_t scale_ = 1;
    int32_t disp_ = 0;
    Label label_;
    std::string symbol_;
};

class Assembler : public ImageWriter {
public:
    // --- moves
    // mov dst, src between registers, memory and immediates.
    void mov(Reg32 d, Reg32 s) { rr(kMovStore, false, s.id, d.id); }
    void mov(Reg64 d, Reg64 s) { rr(kMovStore, true, s.id, d.id); }
    void mov(Reg32 d, const Mem& s) { rm(kMovLoad, false, d.id, s); }
    void mov(Reg64 d, const Mem& s) { rm(kMovLoad, true, d.id, s); }
    void mov(const Mem& d, Reg32 s) { rm(kMovStore, false, s.id, d); }
    void mov(const Mem& d, Reg64 s) { rm(kMovStore, true, s.id, d); }
    // Stores the low byte of a register.
    void mov(const Mem& d, Reg8 s);
    // mov r32, imm32 (the upper half of the 64-bit register becomes 0).
    void mov(Reg32 d, int32_t imm);
    // mov r64, imm: the sign-extended imm32 form when it fits, else the 8-byte form.
    void mov(Reg64 d, int64_t imm);
    // Stores an imm32 as a dword.
    void mov(const Mem& d, int32_t imm) { memImm(kMovImm, false, 0, d, imm, false); }
    // Stores an imm32, sign-extended, as a qword.
    void mov64(const Mem& d, int32_t imm) { memImm(kMovImm, true, 0, d, imm, false); }
    // movsxd r64, r/m32.
    void movsxd(Reg64 d, Reg32 s) { rr(kMovsxd, true, d.id, s.id); }
    void movsxd(Reg64 d, const Mem& s) { rm(kMovsxd, true, d.id, s); }
    // movzx r32, r/m8.
    void movzx(Reg32 d, Reg8 s) { rr(kMovzxByte, false, d.id, s.id, s.id >= 4 && s.id < 8); }
    void movzx(Reg32 d, const Mem& s) { rm(kMovzxByte, false, d.id, s); }
    // lea r, m.
    void lea(Reg64 d, const Mem& s) { rm(kLea, true, d.id, s); }
    void lea(Reg32 d, const Mem& s) { rm(kLea, false, d.id, s); }

    // --- arithmetic and logic: dst op= src (cmp and test only set the flags)
    enum class Alu : uint8_t { Add = 0, Or = 1, And = 4, Sub = 5, Xor = 6, Cmp = 7 };
    // One form of every two-operand operation; the named ones below call it.
    void alu(Alu op, Reg32 d, Reg32 s) { rr(aluOp(op, 1), false, s.id, d.id); }
    void alu(Alu op, Reg64 d, Reg64 s) { rr(aluOp(op, 1), true, s.id, d.id); }
    void alu(Alu op, Reg32 d, const Mem& s) { rm(aluOp(op, 3), false, d.id, s); }
    void alu(Alu op, Reg64 d, const Mem& s) { rm(aluOp(op, 3), true, d.id, s); }
    void alu(Alu op, const Mem& d, Reg32 s) { rm(aluOp(op, 1), false, s.id, d); }
    void alu(Alu op, const Mem& d, Reg64 s) { rm(aluOp(op, 1), true, s.id, d); }
    void alu(Alu op, Reg32 d, int32_t imm) { regImm(op, false, d.id, imm); }
    void alu(Alu op, Reg64 d, int32_t imm) { regImm(op, true, d.id, imm); }
    // A dword in memory op= imm; with wide, a qword.
    void alu(Alu op, const Mem& d, int32_t imm, bool wide = false) { memImm(kGroup1, wide, uint8_t(op), d, imm, true); }

    // add, or, and, sub, xor, cmp in any of the forms of alu().
    template <class D, class S> void add(const D& d, const S& s) { alu(Alu::Add, d, s); }
    template <class D, class S> void or_(const D& d, const S& s) { alu(Alu::Or, d, s); }
    template <class D, class S> void and_(const D& d, const S& s) { alu(Alu::And, d, s); }
    template <class D, class S> void sub(const D& d, const S& s) { alu(Alu::Sub, d, s); }
    template <class D, class S> void xor_(const D& d, const S& s) { alu(Alu::Xor, d, s); }
    template <class D, class S> void cmp(const D& d, const S& s) { alu(Alu::Cmp, d, s); }
    // Memory op= imm on a qword (the forms above take a dword).
    void add64(const Mem& d, int32_t imm) { alu(Alu::Add, d, imm, true); }
    void sub64(const Mem& d, int32_t imm) { alu(Alu::Sub, d, imm, true); }
    void cmp64(const Mem& d, int32_t imm) { alu(Alu::Cmp, d, imm, true); }
    // sub r64, imm32 always in its 4-byte form; returns the immediate's offset
    // (for patch32 once a frame's size is known).
    uint32_t subWide(Reg64 d, int32_t imm);

    // test a, b: the flags of a & b.
    void test(Reg32 a, Reg32 b) { rr(kTest, false, b.id, a.id); }
    void test(Reg64 a, Reg64 b) { rr(kTest, true, b.id, a.id); }
    void test(const Mem& a, Reg32 b) { rm(kTest, false, b.id, a); }
    void test(const Mem& a, Reg64 b) { rm(kTest, true, b.id, a); }
    void test(Reg32 a, const Mem& b) { rm(kTest, false, a.id, b); }
    void test(Reg64 a, const Mem& b) { rm(kTest, true, a.id, b); }
    void test(Reg32 a, int32_t imm) { testImm(false, a.id, imm); }
    void test(Reg64 a, int32_t imm) { testImm(true, a.id, imm); }
    // test dword [m], imm32.
    void test(const Mem& a, int32_t imm) { memImm(kTestImm, false, 0, a, imm, false); }

    // imul d, s (d *= s) and imul d, s, imm (d = s * imm).
    void imul(Reg32 d, Reg32 s) { rr(kImul, false, d.id, s.id); }
    void imul(Reg64 d, Reg64 s) { rr(kImul, true, d.id, s.id); }
    void imul(Reg32 d, const Mem& s) { rm(kImul, false, d.id, s); }
    void imul(Reg32 d, Reg32 s, int32_t imm) { imulImm(false, d.id, s.id, imm); }
    void imul(Reg64 d, Reg64 s, int32_t imm) { imulImm(true, d.id, s.id, imm); }
    // idiv: edx:eax (rdx:rax) / operand; quotient in eax, remainder in edx.
    void idiv(Reg32 s) { rr(kGroup3, false, 7, s.id); }
    void idiv(Reg64 s) { rr(kGroup3, true, 7, s.id); }
    void idiv(const Mem& s) { rm(kGroup3, false, 7, s); }
    // cdq: sign-extends eax into edx; cqo: rax into rdx.
    void cdq() { byte(0x99); }
    void cqo() {
        byte(0x48);
        byte(0x99);
    }
    // neg and not of a register or a dword in memory.
    void neg(Reg32 r) { rr(kGroup3, false, 3, r.id); }
    void neg(Reg64 r) { rr(kGroup3, true, 3, r.id); }
    void neg(const Mem& m) { rm(kGroup3, false, 3, m); }
    void not_(Reg32 r) { rr(kGroup3, false, 2, r.id); }
    void not_(Reg64 r) { rr(kGroup3, true, 2, r.id); }
    void not_(const Mem& m) { rm(kGroup3, false, 2, m); }

    // Shifts by an immediate count (below the register's width) or by cl.
    enum class Shift : uint8_t { Shl = 4, Shr = 5, Sar = 7 };
    void shift(Shift op, Reg32 r, uint8_t count) { shiftImm(op, false, r.id, count); }
    void shift(Shift op, Reg64 r, uint8_t count) { shiftImm(op, true, r.id, count); }
    void shift(Shift op, Reg32 r, Reg8 count) { shiftCl(op, false, r.id, count); }
    void shift(Shift op, Reg64 r, Reg8 count) { shiftCl(op, true, r.id, count); }
    // shl, shr, sar in any of the forms of shift().
    template <class R, class N> void shl(R r, N n) { shift(Shift::Shl, r, n); }
    template <class R, class N> void shr(R r, N n) { shift(Shift::Shr, r, n); }
    template <class R, class N> void sar(R r, N n) { shift(Shift::Sar, r, n); }

    // setcc r8: 1 when the condition holds, else 0 (pair with movzx).
    void setcc(Cond c, Reg8 r) { rr(setccOp(c), false, 0, r.id, r.id >= 4 && r.id < 8); }

    // --- control flow
    // jmp / jcc to a label.
    void jmp(Label target);
    void jcc(Cond c, Label target);
    // jmp to a named symbol (rel32 relocation), through a register or through memory.
    void jmp(const Extern& target) { callOrJump(0xE9, target); }
    void jmp(Reg64 r) { rr(kGroup5, false, 4, r.id); }
    void jmp(const Mem& slot) { rm(kGroup5, false, 4, slot); }
    // call a label, a named symbol (rel32 relocation), a register or a pointer slot in memory.
    void call(Label target);
    void call(const Extern& target) { callOrJump(0xE8, target); }
    void call(Reg64 r) { rr(kGroup5, false, 2, r.id); }
    void call(const Mem& slot) { rm(kGroup5, false, 2, slot); }
    // push / pop a 64-bit register.
    void push(Reg64 r);
    void pop(Reg64 r);
    void ret() { byte(0xC3); }
    void leave() { byte(0xC9); }

    // --- scalar single-precision SSE
    // movss between xmm registers and dwords in memory.
    void movss(Xmm d, Xmm s) { rr(kMovssLoad, false, d.id, s.id); }
    // A whole-register copy: unlike movss between registers it does not
    // wait for d's old value, so copies do not chain loop passes together.
    void movaps(Xmm d, Xmm s) { rr(kMovaps, false, d.id, s.id); }
    void movss(Xmm d, const Mem& s) { rm(kMovssLoad, false, d.id, s); }
    void movss(const Mem& d, Xmm s) { rm(kMovssStore, false, s.id, d); }
    // movd: the bits of a 32-bit register into an xmm register and back.
    void movd(Xmm d, Reg32 s) { rr(kMovdToXmm, false, d.id, s.id); }
    void movd(Reg32 d, Xmm s) { rr(kMovdFromXmm, false, s.id, d.id); }

    enum class Sse : uint8_t { Add, Sub, Mul, Div, Sqrt, Min, Max, Ucomi, Comi, ToDouble, FromDouble, Xorps, Andps };
    // d = d op s (sqrt: d = sqrt s; ucomiss/comiss set the flags; xorps/andps
    // take a 16-byte aligned memory operand).
    void sse(Sse op, Xmm d, Xmm s) { rr(sseOp(op), false, d.id, s.id); }
    void sse(Sse op, Xmm d, const Mem& s) { rm(sseOp(op), false, d.id, s); }
    // The instructions of sse() by name, each with an xmm or memory source.
    template <class S> void addss(Xmm d, const S& s) { sse(Sse::Add, d, s); }
    template <class S> void subss(Xmm d, const S& s) { sse(Sse::Sub, d, s); }
    template <class S> void mulss(Xmm d, const S& s) { sse(Sse::Mul, d, s); }
    template <class S> void divss(Xmm d, const S& s) { sse(Sse::Div, d, s); }
    template <class S> void sqrtss(Xmm d, const S& s) { sse(Sse::Sqrt, d, s); }
    template <class S> void minss(Xmm d, const S& s) { sse(Sse::Min, d, s); }
    template <class S> void maxss(Xmm d, const S& s) { sse(Sse::Max, d, s); }
    template <class S> void ucomiss(Xmm d, const S& s) { sse(Sse::Ucomi, d, s); }
    template <class S> void comiss(Xmm d, const S& s) { sse(Sse::Comi, d, s); }
    template <class S> void cvtss2sd(Xmm d, const S& s) { sse(Sse::ToDouble, d, s); }
    template <class S> void cvtsd2ss(Xmm d, const S& s) { sse(Sse::FromDouble, d, s); }
    template <class S> void xorps(Xmm d, const S& s) { sse(Sse::Xorps, d, s); }
    template <class S> void andps(Xmm d, const S& s) { sse(Sse::Andps, d, s); }
    // cvtsi2ss xmm, r/m32 (or r64).
    void cvtsi2ss(Xmm d, Reg32 s) { rr(kCvtsi2ss, false, d.id, s.id); }
    void cvtsi2ss(Xmm d, Reg64 s) { rr(kCvtsi2ss, true, d.id, s.id); }
    void cvtsi2ss(Xmm d, const Mem& s) { rm(kCvtsi2ss, false, d.id, s); }
    // cvtss2si: rounds to nearest-even under the default MXCSR (the language's float to int).
    void cvtss2si(Reg32 d, Xmm s) { rr(kCvtss2si, false, d.id, s.id); }
    void cvtss2si(Reg32 d, const Mem& s) { rm(kCvtss2si, false, d.id, s); }
    // cvttss2si: truncates toward zero.
    void cvttss2si(Reg32 d, Xmm s) { rr(kCvttss2si, false, d.id, s.id); }
    void cvttss2si(Reg32 d, const Mem& s) { rm(kCvttss2si, false, d.id, s); }

private:
    // An opcode: an optional mandatory prefix (0x66, 0xF2, 0xF3), an
    // optional 0x0F escape and the opcode byte.
    struct Op {
        uint8_t prefix;
        bool escape;
        uint8_t code;
    };
    static constexpr Op kMovStore{0, false, 0x89}, kMovLoad{0, false, 0x8B}, kMovImm{0, false, 0xC7};
    static constexpr Op kMovByteStore{0, false, 0x88}, kMovsxd{0, false, 0x63}, kMovzxByte{0, true, 0xB6};
    static constexpr Op kLea{0, false, 0x8D}, kTest{0, false, 0x85}, kTestImm{0, false, 0xF7};
    static constexpr Op kGroup1{0, false, 0x81}, kGroup1Byte{0, false, 0x83}, kGroup3{0, false, 0xF7};
    static constexpr Op kGroup5{0, false, 0xFF}, kImul{0, true, 0xAF};
    static constexpr Op kMovssLoad{0xF3, true, 0x10}, kMovssStore{0xF3, true, 0x11}, kMovaps{0, true, 0x28};
    static constexpr Op kMovdToXmm{0x66, true, 0x6E}, kMovdFromXmm{0x66, true, 0x7E};
    static constexpr Op kCvtsi2ss{0xF3, true, 0x2A}, kCvttss2si{0xF3, true, 0x2C}, kCvtss2si{0xF3, true, 0x2D};

    static Op aluOp(Alu op, uint8_t form) { return {0, false, uint8_t(uint8_t(op) * 8 + form)}; }
    static Op setccOp(Cond c) { return {0, true, uint8_t(0x90 + uint8_t(c))}; }
    static Op sseOp(Sse op);

    // The one encoder: prefix, REX, opcode, ModRM, SIB and displacement for
    // a register operand `reg` (or an opcode extension) and a register or
    // memory operand; `trailing` immediate bytes follow the instruction.
    // `byteRex` forces a REX prefix so that 4..7 name spl..dil, not ah..bh.
    void rr(Op op, bool wide, uint8_t reg, uint8_t rmReg, bool byteRex = false);
    void rm(Op op, bool wide, uint8_t reg, const Mem& m, uint32_t trailing = 0, bool byteRex = false);
    void prefixes(Op op, bool wide, uint8_t reg, uint8_t index, uint8_t base, bool byteRex);
    bool checkRegs(std::initializer_list<uint8_t> ids);

    void regImm(Alu op, bool wide, uint8_t reg, int32_t imm);
    void memImm(Op op, bool wide, uint8_t ext, const Mem& m, int32_t imm, bool allowImm8);
    void testImm(bool wide, uint8_t reg, int32_t imm);
    void imulImm(bool wide, uint8_t d, uint8_t s, int32_t imm);
    void shiftImm(Shift op, bool wide, uint8_t reg, uint8_t count);
    void shiftCl(Shift op, bool wide, uint8_t reg, Reg8 count);
    void callOrJump(uint8_t opcode, const Extern& target);
    void rel32To(Label target);
    void branch(uint8_t shortCode, bool nearEscape, uint8_t nearCode, Label target);
};

}  // namespace kvc
