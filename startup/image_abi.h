// startup/image_abi.h: what a compiler must produce for this runtime on
// x86-64 Linux. The runtime itself reads only the image file format; the
// layouts below are declared in language/objects.h and language/arrays.h.
//
// IMAGE FILE (all integers 32-bit little-endian, names zero-terminated,
// nothing aligned):
//     u32 N; u8 code[N];
//     u32 S; S x { name; u32 offset }                 module symbols
//     u32 R; R x { name; u32 offset of a rel32 field } relative relocations
//     u32 A; A x { name; u32 offset of a 32-bit field} absolute relocations
// `__MAIN` is at offset 0. A relative field ends up as (its stored addend) +
// target - field address, so a stored -4 makes a call/jmp/jcc operand or a
// RIP-relative displacement that is the instruction's last 4 bytes. An
// absolute field gets target added. Runtime names are `__kv` + Name for
// internals and `_f` + lower-cased name for commands (startup/symbols.h).
//
// PLACEMENT. The code is copied into read/write/execute memory below 2 GiB
// and the runtime executable is linked without PIE, so every runtime
// function and data record, and every address inside the image, fits a
// rel32 operand or a 32-bit absolute field. Heap objects (strings, objects,
// element blocks) do not: they are always held in 8-byte words.
//
// CALLING CONVENTION. System V AMD64: integer and pointer arguments in rdi,
// rsi, rdx, rcx, r8, r9; float arguments in xmm0..xmm7; int results in eax,
// pointers in rax, floats in xmm0; rsp 16-byte aligned at each call. Korvo
// types map to C++ as % -> int32_t, # -> float, $ -> StringRecord*, object
// -> ObjectRecord*. The main routine is `void __MAIN()`.
//
// FRAMES. Every image routine sets up rbp as its frame pointer before its
// first call (push rbp; mov rbp, rsp) and keeps it until its epilogue. The
// linker registers unwind information that describes every call site that
// way, so a runtime error raised inside a command unwinds through compiled
// frames to the program runner.
//
// WORDS. Records the compiler builds or reads use 8-byte words:
//   TypeRecord   code(5), live-list sentinel (5 words), free-list sentinel
//                (5 words), field count F, F descriptor pointers.
//   Sentinel / ObjectRecord header: fields, next, prev, type, refcount;
//                an object's F field words follow its header.
//   VectorTypeRecord: code(6), element count, element descriptor pointer.
//   ArrayRecord  element block, element type code, dimension count n, n
//                bound/count words. Element slots are 8 bytes.
// An int or float value occupies the low 4 bytes of its word; a descriptor
// pointer placed by an absolute relocation fills the low 4 bytes of its
// word, whose high 4 bytes the compiler leaves 0. Global variables take 8
// bytes. `__DATA` entries stay 8 bytes (u32 type, u32 value): a text entry
// holds the 32-bit address of a text inside the image.
//
// USER LIBRARIES. `__LIBS` records keep their form (names, and a 4-byte
// absolute address of each function's pointer slot). The slot `_f` + name is
// 8 bytes and receives the function's full address; the function is called
// with the platform's C calling convention.
#pragma once
