// language/strings.cpp: the string record pool and the ten string internals.
// Owns every string record: blocks of 512 are taken when the free list runs
// dry and never given back while the process runs. Short texts live inside
// the record, so most string traffic allocates nothing at all.
#include "language/strings.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kBlockRecords = 512;

StringRecord liveList;  // sentinels of the two circular lists
StringRecord freeList;
int32_t activeStrings = 0;
// Every pool block. Never destroyed: records may still be released by
// static objects after the runtime has shut down.
std::vector<StringRecord*>& blocks = *new std::vector<StringRecord*>;

void initSentinel(StringRecord& s) {
    if (!s.next) s.next = s.prev = &s;
}

void unlink(StringRecord* r) {
    r->prev->next = r->next;
    r->next->prev = r->prev;
}

void appendTo(StringRecord& list, StringRecord* r) {
    r->prev = list.prev;
    r->next = &list;
    list.prev->next = r;
    list.prev = r;
}

void growPool() {
    initSentinel(freeList);
    auto* block = new StringRecord[kBlockRecords];
    for (int i = 0; i < kBlockRecords; ++i) appendTo(freeList, &block[i]);
    blocks.push_back(block);
}

StringRecord* takeRecord() {
    initSentinel(liveList);
    initSentinel(freeList);
    if (freeList.next == &freeList) growPool();
    StringRecord* r = freeList.next;
    unlink(r);
    appendTo(liveList, r);
    r->data = r->inlineText;
    r->size = 0;
    r->capacity = StringRecord::kInline;
    r->live = 1;
    ++activeStrings;
    return r;
}

void destroyText(StringRecord* r) {
    if (r->capacity > StringRecord::kInline) std::free(r->data);
    r->data = r->inlineText;
    r->size = 0;
    r->capacity = StringRecord::kInline;
    --activeStrings;
}

void reserve(StringRecord* r, uint32_t need) {
    if (need <= r->capacity) return;
    uint32_t cap = r->capacity * 2 > need ? r->capacity * 2 : need;
    if (r->capacity > StringRecord::kInline) {
        r->data = static_cast<char*>(std::realloc(r->data, cap + 1));
    } else {
        char* heap = static_cast<char*>(std::malloc(cap + 1));
        std::memcpy(heap, r->inlineText, r->size);
        r->data = heap;
    }
    if (!r->data) std::abort();
    r->capacity = cap;
}

}  // namespace

StringRecord* kvNewString(std::string_view text) {
    StringRecord* r = takeRecord();
    kvAppend(r, text);
    return r;
}

void kvAppend(StringRecord* r, std::string_view text) {
    if (text.empty()) return;
    reserve(r, r->size + uint32_t(text.size()));
    std::memcpy(r->data + r->size, text.data(), text.size());
    r->size += uint32_t(text.size());
}

int32_t kvActiveStrings() { return activeStrings; }

void kvStringsShutdown() {
    initSentinel(liveList);
    initSentinel(freeList);
    while (liveList.next != &liveList) _kvStrRelease(liveList.next);
}

void kvStringsReset() {
    kvStringsShutdown();
    activeStrings = 0;
}

extern "C" {

StringRecord* _kvStrConst(const char* text) { return kvNewString(text ? std::string_view(text) : std::string_view()); }

StringRecord* _kvStrLoad(StringRecord* const* variable) {
    const StringRecord* held = *variable;
    return kvNewString(held ? held->view() : std::string_view());
}

void _kvStrStore(StringRecord** variable, StringRecord* value) {
    _kvStrRelease(*variable);
    *variable = value;
}

void _kvStrRelease(StringRecord* value) {
    // Records already on the free list are ignored, so a stray second
    // release cannot corrupt the lists.
    if (!value || !value->live) return;
    destroyText(value);
    unlink(value);
    appendTo(freeList, value);
    value->live = 0;
}

StringRecord* _kvStrConcat(StringRecord* a, StringRecord* b) {
    if (!a) return b;
    if (b) kvAppend(a, b->view());
    _kvStrRelease(b);
    return a;
}

int32_t _kvStrCompare(StringRecord* a, StringRecord* b) {
    const std::string_view x = a ? a->view() : std::string_view();
    const std::string_view y = b ? b->view() : std::string_view();
    const size_t n = x.size() < y.size() ? x.size() : y.size();
    int c = n ? std::memcmp(x.data(), y.data(), n) : 0;  // memcmp compares unsigned bytes
    if (c == 0) c = x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    _kvStrRelease(a);
    _kvStrRelease(b);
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
    char buf[32];
    const int n = kvFloatText(value, buf);
    return kvNewString(std::string_view(buf, size_t(n)));
}

}  // extern "C"
