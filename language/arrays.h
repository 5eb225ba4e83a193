// language/arrays.h: global arrays, fixed-size arrays, the Data table and
// the arithmetic internals compiled code calls. Array records use 8-byte
// words and 8-byte element slots; Data entries keep their 8-byte form
// (two 32-bit words) because text addresses in a placed module image lie
// below 2 GiB.
#pragma once

#include <cstdint>

#include "language/objects.h"

struct StringRecord;

// Word 0: element block (null while not dimensioned); word 1: element type
// code; word 2: dimension count n; words 3 .. 2+n: declared bounds before
// dimensioning, cumulative element counts after.
struct ArrayRecord {
    intptr_t* elements;
    intptr_t elementType;
    intptr_t dimensions;
    // followed by `dimensions` words

    intptr_t* sizes() { return &dimensions + 1; }
};

struct DataEntry {
    int32_t type;   // 0 end, 1 int, 2 float bits, 4 text address
    int32_t value;
};

extern "C" {
int32_t _kvDimArray(ArrayRecord* array);
void _kvUndimArray(ArrayRecord* array);
[[noreturn]] void _kvArrayBoundsEx();
intptr_t* _kvVecAlloc(VectorTypeRecord* type);
void _kvVecFree(intptr_t* block, VectorTypeRecord* type);
[[noreturn]] void _kvVecBoundsEx();

void _kvRestore(const DataEntry* entry);
int32_t _kvReadInt();
float _kvReadFloat();
StringRecord* _kvReadStr();

int32_t _kvAbs(int32_t a);
int32_t _kvSgn(int32_t a);
int32_t _kvMod(int32_t a, int32_t b);
float _kvFAbs(float x);
float _kvFSgn(float x);
float _kvFMod(float a, float b);
float _kvFPow(float a, float b);
}

// The RuntimeStats command.
void RuntimeStats();

void kvDataReset();
