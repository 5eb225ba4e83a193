// language/strings.cpp: the string record pool and the ten string internals.
// Owns every string record: blocks of 512 are taken when the free queue runs
// dry and never given back while the process runs. Released records join
// the tail of the free queue and new ones leave from its head, so the first
// released is the first reused. A live record is marked as such; shutting
// the language down walks the blocks for live records instead of keeping a
// second list. Short texts live inside the record, so most string traffic
// allocates nothing at all.
#include "language/strings.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/runtime.h"

namespace {

constexpr int kBlockRecords = 512;

StringRecord* freeHead = nullptr;
StringRecord* freeTail = nullptr;
int32_t activeStrings = 0;
// Every pool block. Never destroyed: records may still be released by
// static objects after the runtime has shut down.
std::vector<StringRecord*>& blocks = *new std::vector<StringRecord*>;

void enqueueFree(StringRecord* r) {
    r->next = nullptr;
    r->live = 0;
    if (freeTail)
        freeTail->next = r;
    else
        freeHead = r;
    freeTail = r;
}

[[gnu::noinline]] void growPool() {
    auto* block = new StringRecord[kBlockRecords];
    for (int i = 0; i < kBlockRecords; ++i) enqueueFree(&block[i]);
    blocks.push_back(block);
}

inline StringRecord* takeRecord() {
    if (!freeHead) [[unlikely]]
        growPool();
    StringRecord* r = freeHead;
    freeHead = r->next;
    if (!freeHead) freeTail = nullptr;
    r->data = r->inlineText;
    r->size = 0;
    r->capacity = StringRecord::kInline;
    r->live = 1;
    ++activeStrings;
    return r;
}

// Copies n bytes where n is usually small, with fixed-size moves the
// compiler keeps inline: two overlapping moves cover every length of a
// size class. Reads and writes only the n bytes.
inline void smallCopy(char* dst, const char* src, size_t n) {
    if (n >= 16) {
        if (n > 32) {
            std::memcpy(dst, src, n);
            return;
        }
        char a[16], b[16];
        std::memcpy(a, src, 16);
        std::memcpy(b, src + n - 16, 16);
        std::memcpy(dst, a, 16);
        std::memcpy(dst + n - 16, b, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else {
        for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// -1, 0 or 1 for the first n bytes, compared as unsigned values.
inline int compareBytes(const char* x, const char* y, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, x + i, 8);
        std::memcpy(&b, y + i, 8);
        if (a != b) {
            // The lowest differing byte comes first in memory.
            const int shift = __builtin_ctzll(a ^ b) & ~7;
            return ((a >> shift) & 0xff) < ((b >> shift) & 0xff) ? -1 : 1;
        }
    }
    for (; i < n; ++i)
        if (x[i] != y[i]) return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]) ? -1 : 1;
    return 0;
}

inline void destroyText(StringRecord* r) {
    if (r->capacity > StringRecord::kInline) std::free(r->data);
    r->data = r->inlineText;
    r->size = 0;
    r->capacity = StringRecord::kInline;
    --activeStrings;
}

// Makes room for `need` bytes. Lengths are 32-bit and a result longer than
// kvMaxStringLength is refused before anything is allocated; the buffer at
// least doubles so that appending stays linear.
[[gnu::noinline]] void grow(StringRecord* r, uint64_t need) {
    if (need > kvMaxStringLength) kvStringTooLong();
    uint64_t cap = uint64_t(r->capacity) * 2;
    if (cap < need) cap = need;
    if (cap > kvMaxStringLength) cap = kvMaxStringLength;
    char* data;
    if (r->capacity > StringRecord::kInline) {
        data = static_cast<char*>(std::realloc(r->data, size_t(cap) + 1));
        if (!data) kvOutOfMemory();  // the old buffer is still the record's
    } else {
        data = static_cast<char*>(std::malloc(size_t(cap) + 1));
        if (!data) kvOutOfMemory();
        std::memcpy(data, r->inlineText, r->size);
    }
    r->data = data;
    r->capacity = uint32_t(cap);
}

inline void append(StringRecord* r, const char* text, size_t n) {
    if (uint64_t(r->size) + n > r->capacity) grow(r, uint64_t(r->size) + n);
    smallCopy(r->data + r->size, text, n);
    r->size += uint32_t(n);
}

inline StringRecord* newRecord(const char* text, size_t n) {
    StringRecord* r = takeRecord();
    if (n <= StringRecord::kInline) {
        smallCopy(r->inlineText, text, n);
        r->size = uint32_t(n);
    } else {
        append(r, text, n);
    }
    return r;
}

inline void release(StringRecord* r) {
    // Records already free are ignored, so a stray second release cannot
    // hand one record out twice.
    if (!r || !r->live) return;
    destroyText(r);
    enqueueFree(r);
}

}  // namespace

StringRecord* kvNewString(std::string_view text) { return newRecord(text.data(), text.size()); }

void kvAppend(StringRecord* r, std::string_view text) { append(r, text.data(), text.size()); }

void kvAppendFill(StringRecord* r, char c, size_t n) {
    kvReserve(r, uint64_t(r->size) + n);
    std::memset(r->data + r->size, c, n);
    r->size += uint32_t(n);
}

void kvReserve(StringRecord* r, uint64_t total) {
    if (total > r->capacity) grow(r, total);
}

void kvStringTooLong() { kvRuntimeError("String too long"); }

int32_t kvActiveStrings() { return activeStrings; }

void kvStringsShutdown() {
    for (StringRecord* block : blocks)
        for (int i = 0; i < kBlockRecords; ++i)
            if (block[i].live) _kvStrRelease(&block[i]);
}

void kvStringsReset() {
    kvStringsShutdown();
    activeStrings = 0;
}

extern "C" {

StringRecord* _kvStrConst(const char* text) { return text ? newRecord(text, std::strlen(text)) : newRecord("", 0); }

StringRecord* _kvStrLoad(StringRecord* const* variable) {
    const StringRecord* held = *variable;
    return held ? newRecord(held->data, held->size) : newRecord("", 0);
}

void _kvStrStore(StringRecord** variable, StringRecord* value) {
    release(*variable);
    *variable = value;
}

void _kvStrRelease(StringRecord* value) { release(value); }

StringRecord* _kvStrConcat(StringRecord* a, StringRecord* b) {
    if (!a) return b;
    if (b && uint64_t(a->size) + b->size > kvMaxStringLength) {
        release(a);
        release(b);
        kvStringTooLong();
    }
    if (b) append(a, b->data, b->size);
    release(b);
    return a;
}

int32_t _kvStrCompare(StringRecord* a, StringRecord* b) {
    const std::string_view x = a ? a->view() : std::string_view();
    const std::string_view y = b ? b->view() : std::string_view();
    const size_t n = x.size() < y.size() ? x.size() : y.size();
    int c = compareBytes(x.data(), y.data(), n);
    if (c == 0) c = x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    release(a);
    release(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int32_t _kvStrToInt(StringRecord* value) {
    const int32_t n = kvTextToInt(value ? value->view() : std::string_view());
    _kvStrRelease(value);
    return n;
}

StringRecord* _kvStrFromInt(int32_t value) {
    char buf[16];
    char* p = buf + sizeof buf;
    uint32_t u = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (value < 0) *--p = '-';
    return kvNewString(std::string_view(p, size_t(buf + sizeof buf - p)));
}

float _kvStrToFloat(StringRecord* value) {
    const float f = kvTextToFloat(value ? value->view() : std::string_view());
    _kvStrRelease(value);
    return f;
}

StringRecord* _kvStrFromFloat(float value) {
    char buf[48];  // the text needs at most 32; the slack lets the compiler prove the copy stays inside
    const int n = kvFloatText(value, buf);
    return kvNewString(std::string_view(buf, size_t(n)));
}

}  // extern "C"
