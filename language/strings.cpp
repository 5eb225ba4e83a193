// language/strings.cpp: the string record pool and the ten string internals.
// Owns every string record: blocks of 512 are taken when the free queue runs
// dry and never given back while the process runs. Released records join
// the tail of the free queue and new ones leave from its head, so the first
// released is the first reused. A live record is marked as such; shutting
// the language down walks the blocks for live records instead of keeping a
// second list. Short texts live inside the record, so most string traffic
// allocates nothing at all. Longer texts live in a heap buffer that copies
// of the value share until one of them changes (a count of the records
// holding it stands before the text), so reading a variable, or handing
// it to a command, copies nothing whatever its length.
#include "language/strings.h"

#include <algorithm>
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

// What stands before a heap text: how many records hold it.
struct TextHeader {
    uint32_t holders;
    uint32_t unused;
};

inline bool onHeap(const StringRecord* r) { return r->capacity > StringRecord::kInline; }
inline TextHeader* headerOf(const StringRecord* r) { return reinterpret_cast<TextHeader*>(r->data) - 1; }
inline bool sharedText(const StringRecord* r) { return onHeap(r) && headerOf(r)->holders > 1; }

// A heap text of `cap` bytes (and a terminating byte) held by one record.
char* newText(uint64_t cap) {
    auto* h = static_cast<TextHeader*>(std::malloc(sizeof(TextHeader) + size_t(cap) + 1));
    if (!h) kvOutOfMemory();
    h->holders = 1;
    return reinterpret_cast<char*>(h + 1);
}

inline void destroyText(StringRecord* r) {
    if (onHeap(r) && --headerOf(r)->holders == 0) std::free(headerOf(r));
    r->data = r->inlineText;
    r->size = 0;
    r->capacity = StringRecord::kInline;
    --activeStrings;
}

// Makes room for `need` bytes in a text this record alone holds. Lengths
// are 32-bit and a result longer than kvMaxStringLength is refused before
// anything is allocated; a buffer that grows at least doubles so that
// appending stays linear.
[[gnu::noinline]] void grow(StringRecord* r, uint64_t need) {
    if (need > kvMaxStringLength) kvStringTooLong();
    uint64_t cap = r->capacity;
    if (need > cap) cap = std::max<uint64_t>(cap * 2, need);
    if (cap > kvMaxStringLength) cap = kvMaxStringLength;
    char* data;
    if (onHeap(r) && !sharedText(r)) {
        auto* h = static_cast<TextHeader*>(std::realloc(headerOf(r), sizeof(TextHeader) + size_t(cap) + 1));
        if (!h) kvOutOfMemory();  // the old buffer is still the record's
        data = reinterpret_cast<char*>(h + 1);
    } else {
        // Inline, or shared with other records: this record gets its own copy.
        data = newText(cap);
        std::memcpy(data, r->data, r->size);
        if (onHeap(r)) --headerOf(r)->holders;
    }
    r->data = data;
    r->capacity = uint32_t(cap);
}

inline void append(StringRecord* r, const char* text, size_t n) {
    if (uint64_t(r->size) + n > r->capacity || sharedText(r)) [[unlikely]]
        grow(r, uint64_t(r->size) + n);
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
    if (total > r->capacity || sharedText(r)) grow(r, std::max<uint64_t>(total, r->size));
}

void kvMakeUnique(StringRecord* r) {
    if (sharedText(r)) grow(r, r->size);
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
    if (!held) return newRecord("", 0);
    if (!onHeap(held)) return newRecord(held->data, held->size);
    StringRecord* r = takeRecord();
    r->data = held->data;
    r->size = held->size;
    r->capacity = held->capacity;
    ++headerOf(held)->holders;
    return r;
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
