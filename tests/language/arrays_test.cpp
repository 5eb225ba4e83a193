// Arrays, Data reads and the arithmetic internals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/runtime.h"
#include "language/arrays.h"
#include "language/str.h"
#include "support/run_program.h"

namespace {

// Calls the runtime's array, Data and arithmetic internals directly, on records laid out by hand
// as words: the element pointer, the element type, the number of dimensions, then one bound per
// dimension. Dimensioning rewrites those bounds in place, so a test reads the same words again to
// see the result. Data reads share one current position, which a restore sets and each successful
// read moves on, so the order of the reads must follow the table. String ownership is checked
// through the count of live strings before and after a release.
int32_t floatBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

const char kText[] = " 12.5xyz";

}  // namespace

TEST(Arrays, DimensionTurnsBoundsIntoCounts) {
    // Bounds are inclusive and become running products: 10 gives 10 + 1 = 11, then 3 gives (3 + 1)
    // * 11 = 44, which is also the total number of elements.
    std::vector<intptr_t> words = {0, kTypeInt, 2, 10, 3};
    auto* a = reinterpret_cast<ArrayRecord*>(words.data());
    EXPECT_EQ(_kvDimArray(a), 0);
    EXPECT_EQ(words[3], 11);
    EXPECT_EQ(words[4], 44);
    ASSERT_NE(a->elements, nullptr);
    for (int i = 0; i < 44; ++i) EXPECT_EQ(a->elements[i], 0);
    _kvUndimArray(a);
    EXPECT_EQ(a->elements, nullptr);
    _kvUndimArray(a);  // nothing to free
}

TEST(Arrays, CountsPastTheAddressSpaceAreOutOfMemory) {
    // Each bound stands for 2147483647 elements, so the product is about 2 to the power 93 and
    // does not fit in a 64-bit word. It must be caught before the allocation, leaving the element
    // pointer null.
    std::vector<intptr_t> words = {0, kTypeInt, 3, 2147483646, 2147483646, 2147483646};
    auto* a = reinterpret_cast<ArrayRecord*>(words.data());
    EXPECT_EQ(errorOf([a] { _kvDimArray(a); }), "Out of memory");
    EXPECT_EQ(a->elements, nullptr);
}

TEST(Arrays, RedimensionReleasesStrings) {
    std::vector<intptr_t> words = {0, kTypeString, 1, 10};
    auto* a = reinterpret_cast<ArrayRecord*>(words.data());
    _kvDimArray(a);
    const int32_t before = kvActiveStrings();
    // Bound 10 means indexes 0 to 10, so eleven strings fill the array. Each slot takes over the
    // reference of its new string, which is why undimensioning alone brings the count back.
    for (int i = 0; i < 11; ++i) a->elements[i] = reinterpret_cast<intptr_t>(kvNewString("s"));
    EXPECT_EQ(kvActiveStrings(), before + 11);
    _kvUndimArray(a);
    EXPECT_EQ(kvActiveStrings(), before);

    VectorTypeRecord vec{kTypeVector, 4, &_kvStrType};
    intptr_t* block = _kvVecAlloc(&vec);
    block[3] = reinterpret_cast<intptr_t>(kvNewString("v"));
    _kvVecFree(block, &vec);
    EXPECT_EQ(kvActiveStrings(), before);
}

TEST(Data, ReadsConvertByEntryType) {
    // The first number selects how the second is read: 1 an integer, 2 the bits of a float, 4 the
    // address of a text, 0 the end. Integer reads cut towards zero, so 2.9 gives 2 and -2.9 gives
    // -2.
    const DataEntry table[] = {
        {2, floatBits(2.9f)}, {2, floatBits(-2.9f)}, {2, floatBits(0.5f)}, {1, 7},
        {4, int32_t(reinterpret_cast<uintptr_t>(kText))}, {4, int32_t(reinterpret_cast<uintptr_t>(kText))},
        {1, 3}, {0, 0},
    };
    _kvRestore(table);
    EXPECT_EQ(_kvReadInt(), 2);
    EXPECT_EQ(_kvReadInt(), -2);
    EXPECT_EQ(Str(_kvReadStr()).str(), "0.5");
    EXPECT_EQ(_kvReadFloat(), 7.0f);
    EXPECT_EQ(_kvReadFloat(), 12.5f);
    EXPECT_EQ(_kvReadInt(), 12);
    EXPECT_EQ(Str(_kvReadStr()).str(), "3");
    // The end entry is not passed over, so a second read fails the same way.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(errorOf([] { _kvReadInt(); }), "Out of data");

    static const DataEntry bad[] = {{3, 0}, {0, 0}};
    _kvRestore(bad);
    EXPECT_EQ(errorOf([] { _kvReadStr(); }), "Bad data type");
    EXPECT_EQ(errorOf([] { _kvReadFloat(); }), "Bad data type");  // the pointer stays
}

TEST(Arithmetic, IntegerAndFloatInternals) {
    // The remainder takes the sign of the left operand: -7 is -2 * 3 - 1. INT32_MIN with -1 needs
    // care because the matching division overflows in C++.
    EXPECT_EQ(_kvMod(-7, 3), -1);
    EXPECT_EQ(_kvMod(7, -3), 1);
    EXPECT_EQ(_kvMod(INT32_MIN, -1), 0);
    EXPECT_EQ(errorOf([] { _kvMod(1, 0); }), "Integer divide by zero");
    EXPECT_EQ(_kvFMod(-7.5f, 2.0f), -1.5f);
    // The positive counterpart does not fit in 32 bits, so the value comes back unchanged.
    EXPECT_EQ(_kvAbs(INT32_MIN), INT32_MIN);
    EXPECT_EQ(_kvAbs(-3), 3);
    EXPECT_EQ(_kvSgn(-9), -1);
    EXPECT_EQ(_kvFSgn(-0.0f), 0.0f);
    EXPECT_EQ(_kvFSgn(2.0f), 1.0f);
    EXPECT_EQ(_kvFAbs(-1.25f), 1.25f);
    EXPECT_EQ(_kvFPow(2.0f, 10.0f), 1024.0f);
    EXPECT_EQ(errorOf([] { _kvArrayBoundsEx(); }), "Array index out of bounds");
    EXPECT_EQ(errorOf([] { _kvVecBoundsEx(); }), "Korvo array index out of bounds");
}
