// language/strings.h: Korvo string values. A StringRecord is one value;
// records come from pools of 512 and are recycled first released, first
// reused. Texts longer than the inline room are shared by the copies of a
// value until one of them changes. A string handed to an internal or command belongs to the callee; a
// string result belongs to the caller. C++ code uses the Str value type of
// language/str.h, which does that hand-over.
#pragma once

#include <cstdint>
#include <string_view>

struct StringRecord {
    static constexpr uint32_t kInline = 38;  // one 64-byte record in all

    char* data;          // inlineText, or a heap buffer of capacity bytes
    uint32_t size;       // may hold zero bytes in the middle
    uint32_t capacity;   // kInline while the text is inline
    StringRecord* next;  // in the free queue while not live
    uint8_t live;        // 1 from creation to release
    char inlineText[kInline + 1];

    std::string_view view() const { return {data, size}; }
};

extern "C" {
StringRecord* _kvStrConst(const char* text);
StringRecord* _kvStrLoad(StringRecord* const* variable);
void _kvStrStore(StringRecord** variable, StringRecord* value);
void _kvStrRelease(StringRecord* value);
StringRecord* _kvStrConcat(StringRecord* a, StringRecord* b);
int32_t _kvStrCompare(StringRecord* a, StringRecord* b);
int32_t _kvStrToInt(StringRecord* value);
StringRecord* _kvStrFromInt(int32_t value);
float _kvStrToFloat(StringRecord* value);
StringRecord* _kvStrFromFloat(float value);
}

// The longest string: lengths are 32-bit values that programs read as
// signed integers. Every operation whose result would be longer raises the
// runtime error "String too long" before it allocates anything.
inline constexpr uint64_t kvMaxStringLength = 0x7fffffff;
[[noreturn]] void kvStringTooLong();

// A new record holding a copy of the bytes.
StringRecord* kvNewString(std::string_view text);
// Appends bytes to a record.
void kvAppend(StringRecord* record, std::string_view text);
// Appends n copies of one byte.
void kvAppendFill(StringRecord* record, char c, size_t n);
// Makes room for a text of `total` bytes, so that appends up to that length
// allocate nothing more.
void kvReserve(StringRecord* record, uint64_t total);
// Copies of a value share its text until one of them changes: code that
// writes into a record's bytes itself calls this first (kvAppend,
// kvAppendFill and kvReserve do).
void kvMakeUnique(StringRecord* record);

// The conversions every part of the runtime shares.
int32_t kvTextToInt(std::string_view text);
float kvTextToFloat(std::string_view text);
// Writes the text of a float into buf (at least 32 bytes); returns its length.
int kvFloatText(float value, char* buf);

// Number of string texts constructed and not yet destroyed.
int32_t kvActiveStrings();
// Language-module life cycle: empty both lists / destroy every live text.
void kvStringsReset();
void kvStringsShutdown();
