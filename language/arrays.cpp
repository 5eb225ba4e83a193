// language/arrays.cpp: array element blocks, the Data read pointer, integer
// and float arithmetic internals, and RuntimeStats. Element blocks belong to
// their array until it is re-dimensioned; the Data table belongs to the
// module image and is only read.
#include "language/arrays.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/report.h"
#include "core/runtime.h"
#include "language/strings.h"

namespace {

// Global arrays and fixed-size vectors both use zero-filled blocks of pointer-sized slots from
// allocSlots, and releaseElements gives up the strings or object references in them before a block
// is freed. The Data reads share this one pointer: _kvRestore places it, and each read fetches the
// entry through currentEntry, converts it to the requested type and then moves on by one entry.
// While the pointer is null, at start-up or after kvDataReset, a read ends in the "Out of data"
// error.
const DataEntry* readPointer = nullptr;

void releaseElements(intptr_t code, intptr_t* slots, intptr_t count) {
    if (code == kTypeString) {
        for (intptr_t i = 0; i < count; ++i) _kvStrRelease(reinterpret_cast<StringRecord*>(slots[i]));
    } else if (code == kTypeCustom) {
        for (intptr_t i = 0; i < count; ++i) kvDropObject(reinterpret_cast<ObjectRecord*>(slots[i]));
    }
}

intptr_t* allocSlots(intptr_t count) {
    // An empty array still gets one slot, so a null result can only mean that the allocation
    // failed. Zeroed slots read as 0, 0.0 or a null reference.
    auto* block = static_cast<intptr_t*>(std::calloc(size_t(count > 0 ? count : 1), sizeof(intptr_t)));
    if (!block) kvOutOfMemory();
    return block;
}

// The entry the next read looks at; raises "Out of data" at the end entry.
const DataEntry& currentEntry() {
    if (!readPointer || readPointer->type == 0) kvRuntimeError("Out of data");
    const int32_t t = readPointer->type;
    if (t != 1 && t != 2 && t != 4) kvRuntimeError("Bad data type");
    return *readPointer;
}

float bitsToFloat(int32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

const char* entryText(const DataEntry& e) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(e.value))); }

}  // namespace

void kvDataReset() { readPointer = nullptr; }

extern "C" {

// Turns declared upper bounds into cumulative counts in place: bounds 3 and 4 become 4 and 5, then
// 4 and 20, so 20 slots are allocated and the last word is the total that _kvUndimArray walks. The
// bounds must be stored afresh before each call, and an earlier block must already have gone
// through _kvUndimArray, because elements is overwritten.
int32_t _kvDimArray(ArrayRecord* array) {
    intptr_t* sizes = array->sizes();
    const intptr_t n = array->dimensions;
    for (intptr_t k = 0; k < n; ++k) sizes[k] += 1;
    // A product past the address space can never be allocated: it is the
    // error a failed allocation gives, not a wrapped count.
    for (intptr_t k = 1; k < n; ++k)
        if (__builtin_mul_overflow(sizes[k], sizes[k - 1], &sizes[k])) kvOutOfMemory();
    array->elements = allocSlots(n > 0 ? sizes[n - 1] : 0);
    return 0;
}

void _kvUndimArray(ArrayRecord* array) {
    if (!array->elements) return;
    const intptr_t n = array->dimensions;
    releaseElements(array->elementType, array->elements, n > 0 ? array->sizes()[n - 1] : 0);
    std::free(array->elements);
    array->elements = nullptr;
}

void _kvArrayBoundsEx() { kvRuntimeError("Array index out of bounds"); }

intptr_t* _kvVecAlloc(VectorTypeRecord* type) { return allocSlots(type->count); }

void _kvVecFree(intptr_t* block, VectorTypeRecord* type) {
    if (!block) return;
    releaseElements(type->elementType->code, block, type->count);
    std::free(block);
}

void _kvVecBoundsEx() { kvRuntimeError("Korvo array index out of bounds"); }

void _kvRestore(const DataEntry* entry) { readPointer = entry; }

int32_t _kvReadInt() {
    const DataEntry& e = currentEntry();
    int32_t v = 0;
    switch (e.type) {
    case 1: v = e.value; break;
    case 2: {
        const float f = bitsToFloat(e.value);
        // The range test comes first because converting a NaN or an out-of-range float to int32_t
        // is undefined: 3e9 gives INT32_MIN, while -2.7 truncates to -2.
        v = (std::isnan(f) || std::fabs(f) >= 2147483648.0f) ? INT32_MIN : int32_t(f);
        break;
    }
    default: v = kvTextToInt(entryText(e)); break;
    }
    ++readPointer;
    return v;
}

float _kvReadFloat() {
    const DataEntry& e = currentEntry();
    float v = 0;
    switch (e.type) {
    case 1: v = float(e.value); break;
    case 2: v = bitsToFloat(e.value); break;
    default: v = kvTextToFloat(entryText(e)); break;
    }
    ++readPointer;
    return v;
}

StringRecord* _kvReadStr() {
    const DataEntry& e = currentEntry();
    StringRecord* s = nullptr;
    switch (e.type) {
    case 1: s = _kvStrFromInt(e.value); break;
    case 2: s = _kvStrFromFloat(bitsToFloat(e.value)); break;
    default: s = _kvStrConst(entryText(e)); break;
    }
    ++readPointer;
    return s;
}

// Negating in unsigned arithmetic lets INT32_MIN wrap back to itself, where a signed negation
// would overflow.
int32_t _kvAbs(int32_t a) { return a >= 0 ? a : int32_t(0u - uint32_t(a)); }

int32_t _kvSgn(int32_t a) { return a > 0 ? 1 : a < 0 ? -1 : 0; }

int32_t _kvMod(int32_t a, int32_t b) {
    if (b == 0) kvRuntimeError("Integer divide by zero");
    if (b == -1) return 0;  // also covers -2147483648 mod -1, which the divider traps on
    // The remainder takes the sign of a, so -7 mod 3 is -1.
    return a % b;
}

float _kvFAbs(float x) { return x >= 0 ? x : -x; }

float _kvFSgn(float x) { return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f; }

float _kvFMod(float a, float b) { return std::fmod(a, b); }

float _kvFPow(float a, float b) { return float(std::pow(double(a), double(b))); }

}  // extern "C"

void RuntimeStats() {
    kvReporter* reporter = kvReporterOrNull();
    if (!reporter) return;
    const std::string lines[] = {
        "Active strings :" + std::to_string(kvActiveStrings()),
        "Active objects :" + std::to_string(kvActiveObjects()),
        "Unreleased objs:" + std::to_string(kvUnreleasedObjects()),
    };
    for (const std::string& line : lines) reporter->log(line.c_str());
}
