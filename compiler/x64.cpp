// compiler/x64.cpp: the instruction encoder. Every register and memory form
// goes through rr() or rm(), which build the prefix, REX, opcode, ModRM, SIB
// and displacement bytes; the instructions only pick opcodes and immediates.
#include "compiler/x64.h"

#include <array>

namespace kvc {

namespace {

bool fitsInt8(int64_t v) { return v >= INT8_MIN && v <= INT8_MAX; }
bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The SIB scale field of a scale factor, or -1.
int scaleBits(uint8_t scale) {
    switch (scale) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
    }
}

constexpr uint8_t kRsp = 4;       // as an index: no index
constexpr uint8_t kRipModRm = 5;  // mod 00, rm 101: [rip + disp32]

}  // namespace

// --- the encoder

bool Assembler::checkRegs(std::initializer_list<uint8_t> ids) {
    for (const uint8_t id : ids)
        if (id > 15) {
            fail("register number " + std::to_string(id) + " past 15");
            return false;
        }
    return true;
}

void Assembler::prefixes(Op op, bool wide, uint8_t reg, uint8_t index, uint8_t base, bool byteRex) {
    if (op.prefix) byte(op.prefix);
    const uint8_t rex = uint8_t(0x40 | (wide ? 8 : 0) | ((reg >> 3) << 2) | ((index >> 3) << 1) | (base >> 3));
    if (rex != 0x40 || byteRex) byte(rex);
    if (op.escape) byte(0x0F);
    byte(op.code);
}

void Assembler::rr(Op op, bool wide, uint8_t reg, uint8_t rmReg, bool byteRex) {
    if (!checkRegs({reg, rmReg})) return;
    prefixes(op, wide, reg, 0, rmReg, byteRex);
    byte(uint8_t(0xC0 | ((reg & 7) << 3) | (rmReg & 7)));
}

void Assembler::rm(Op op, bool wide, uint8_t reg, const Mem& m, uint32_t trailing, bool byteRex) {
    if (!checkRegs({reg})) return;
    if (m.kind() != Mem::Kind::Base) {
        prefixes(op, wide, reg, 0, 0, byteRex);
        byte(uint8_t(((reg & 7) << 3) | kRipModRm));
        const uint32_t field = size();
        // The displacement counts from the end of the instruction, which
        // lies past the field and the immediate that follows it.
        const int32_t fromField = -int32_t(4 + trailing);
        if (m.kind() == Mem::Kind::RipLabel) {
            u32(0);
            labelField(m.label(), field, field + 4 + trailing, m.disp());
        } else {
            addRelative(m.symbol(), field);
            u32(uint32_t(m.disp() + fromField));
        }
        return;
    }
    const bool indexed = m.index() != Mem::kNoIndex;
    if (!checkRegs({m.base()}) || (indexed && !checkRegs({m.index()}))) return;
    if (indexed && m.index() == kRsp) return fail("rsp cannot be an index register");
    const int scale = scaleBits(m.scale());
    if (scale < 0) return fail("scale " + std::to_string(m.scale()) + " is not 1, 2, 4 or 8");

    const uint8_t base = m.base();
    const uint8_t index = indexed ? m.index() : 0;
    prefixes(op, wide, reg, index, base, byteRex);
    // rbp and r13 have no disp-less form; rsp and r12 always need a SIB byte.
    const bool sib = indexed || (base & 7) == kRsp;
    const int32_t disp = m.disp();
    const uint8_t mod = (disp == 0 && (base & 7) != 5) ? 0 : fitsInt8(disp) ? 1 : 2;
    byte(uint8_t((mod << 6) | ((reg & 7) << 3) | (sib ? kRsp : (base & 7))));
    if (sib) byte(uint8_t((scale << 6) | ((indexed ? (index & 7) : kRsp) << 3) | (base & 7)));
    if (mod == 1) byte(uint8_t(int8_t(disp)));
    if (mod == 2) u32(uint32_t(disp));
}

Assembler::Op Assembler::sseOp(Sse op) {
    static constexpr std::array<Op, 13> kOps = {{
        {0xF3, true, 0x58},  // addss
        {0xF3, true, 0x5C},  // subss
        {0xF3, true, 0x59},  // mulss
        {0xF3, true, 0x5E},  // divss
        {0xF3, true, 0x51},  // sqrtss
        {0xF3, true, 0x5D},  // minss
        {0xF3, true, 0x5F},  // maxss
        {0, true, 0x2E},     // ucomiss
        {0, true, 0x2F},     // comiss
        {0xF3, true, 0x5A},  // cvtss2sd
        {0xF2, true, 0x5A},  // cvtsd2ss
        {0, true, 0x57},     // xorps
        {0, true, 0x54},     // andps
    }};
    return kOps[size_t(op) % kOps.size()];
}

// --- moves

void Assembler::mov(const Mem& d, Reg8 s) { rm(kMovByteStore, false, s.id, d, 0, s.id >= 4 && s.id < 8); }

void Assembler::mov(Reg32 d, int32_t imm) {
    if (!checkRegs({d.id})) return;
    prefixes({0, false, uint8_t(0xB8 + (d.id & 7))}, false, 0, 0, d.id, false);
    u32(uint32_t(imm));
}

void Assembler::mov(Reg64 d, int64_t imm) {
    if (!checkRegs({d.id})) return;
    if (fitsInt32(imm)) {
        rr(kMovImm, true, 0, d.id);
        u32(uint32_t(imm));
        return;
    }
    prefixes({0, false, uint8_t(0xB8 + (d.id & 7))}, true, 0, 0, d.id, false);
    u64(uint64_t(imm));
}

// --- arithmetic

void Assembler::regImm(Alu op, bool wide, uint8_t reg, int32_t imm) {
    if (fitsInt8(imm)) {
        rr(kGroup1Byte, wide, uint8_t(op), reg);
        byte(uint8_t(int8_t(imm)));
    } else if (reg == 0) {
        // The short accumulator form: op eax, imm32.
        prefixes(aluOp(op, 5), wide, 0, 0, 0, false);
        u32(uint32_t(imm));
    } else {
        rr(kGroup1, wide, uint8_t(op), reg);
        u32(uint32_t(imm));
    }
}

void Assembler::memImm(Op op, bool wide, uint8_t ext, const Mem& m, int32_t imm, bool allowImm8) {
    if (allowImm8 && fitsInt8(imm)) {
        rm(kGroup1Byte, wide, ext, m, 1);
        byte(uint8_t(int8_t(imm)));
        return;
    }
    rm(op, wide, ext, m, 4);
    u32(uint32_t(imm));
}

uint32_t Assembler::subWide(Reg64 d, int32_t imm) {
    rr(kGroup1, true, uint8_t(Alu::Sub), d.id);
    const uint32_t at = size();
    u32(uint32_t(imm));
    return at;
}

void Assembler::testImm(bool wide, uint8_t reg, int32_t imm) {
    if (reg == 0)
        prefixes({0, false, 0xA9}, wide, 0, 0, 0, false);
    else
        rr(kTestImm, wide, 0, reg);
    u32(uint32_t(imm));
}

void Assembler::imulImm(bool wide, uint8_t d, uint8_t s, int32_t imm) {
    if (fitsInt8(imm)) {
        rr({0, false, 0x6B}, wide, d, s);
        byte(uint8_t(int8_t(imm)));
    } else {
        rr({0, false, 0x69}, wide, d, s);
        u32(uint32_t(imm));
    }
}

void Assembler::shiftImm(Shift op, bool wide, uint8_t reg, uint8_t count) {
    if (count >= (wide ? 64 : 32)) return fail("shift count " + std::to_string(count) + " out of range");
    if (count == 1) return rr({0, false, 0xD1}, wide, uint8_t(op), reg);
    rr({0, false, 0xC1}, wide, uint8_t(op), reg);
    byte(count);
}

void Assembler::shiftCl(Shift op, bool wide, uint8_t reg, Reg8 count) {
    if (count.id != cl.id) return fail("a shift count register other than cl");
    rr({0, false, 0xD3}, wide, uint8_t(op), reg);
}

// --- control flow

void Assembler::rel32To(Label target) {
    const uint32_t field = size();
    u32(0);
    labelField(target, field, field + 4, 0);
}

void Assembler::branch(uint8_t shortCode, bool nearEscape, uint8_t nearCode, Label target) {
    if (!checkLabel(target)) return;
    // A bound label lies behind: take rel8 when it reaches.
    if (isBound(target)) {
        const int64_t rel = int64_t(positionOf(target)) - int64_t(size() + 2);
        if (fitsInt8(rel)) {
            byte(shortCode);
            byte(uint8_t(int8_t(rel)));
            return;
        }
    }
    if (nearEscape) byte(0x0F);
    byte(nearCode);
    rel32To(target);
}

void Assembler::jmp(Label target) { branch(0xEB, false, 0xE9, target); }

void Assembler::jcc(Cond c, Label target) { branch(uint8_t(0x70 + uint8_t(c)), true, uint8_t(0x80 + uint8_t(c)), target); }

void Assembler::call(Label target) {
    if (!checkLabel(target)) return;
    byte(0xE8);
    rel32To(target);
}

void Assembler::callOrJump(uint8_t opcode, const Extern& target) {
    byte(opcode);
    addRelative(target.name, size());
    u32(uint32_t(-4));
}

void Assembler::push(Reg64 r) {
    if (checkRegs({r.id})) prefixes({0, false, uint8_t(0x50 + (r.id & 7))}, false, 0, 0, r.id, false);
}

void Assembler::pop(Reg64 r) {
    if (checkRegs({r.id})) prefixes({0, false, uint8_t(0x58 + (r.id & 7))}, false, 0, 0, r.id, false);
}

}  // namespace kvc
