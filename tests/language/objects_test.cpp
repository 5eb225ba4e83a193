// Object lists: each-loops that delete, references that outlive deletion,
// handles, insertion and the printable form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/runtime.h"
#include "language/objects.h"
#include "language/str.h"

namespace {

// A type record with its descriptor words, built the way compiled code lays
// it out.
struct TestType {
    // Sized once in the constructor: record() points into this storage, and a later resize could
    // move it away from under the objects and lists that refer to it.
    std::vector<intptr_t> words;
    // Twelve words for the record itself, then one descriptor pointer for each field.
    explicit TestType(std::vector<TypeDesc*> fields) : words(12 + fields.size()) {
        kvInitType(record(), intptr_t(fields.size()));
        for (size_t i = 0; i < fields.size(); ++i) record()->fieldTypes()[i] = fields[i];
    }
    TypeRecord* record() { return reinterpret_cast<TypeRecord*>(words.data()); }
};

// Creates an object at the end of its type's list and marks it with n. The returned pointer is not
// a counted reference: deleting the object releases it unless _kvObjStore has put it in a
// variable.
ObjectRecord* newWith(TestType& t, int32_t n) {
    ObjectRecord* o = _kvObjNew(t.record());
    o->fields[0] = n;
    return o;
}

// Gives the marks in list order. It follows the bare links without holding references, so it suits
// only loops that delete nothing.
std::vector<int32_t> walk(TestType& t) {
    std::vector<int32_t> seen;
    for (ObjectRecord* o = _kvObjFirst(t.record()); o; o = _kvObjNext(o)) seen.push_back(int32_t(o->fields[0]));
    return seen;
}

std::string text(ObjectRecord* o) { return Str(_kvObjToStr(o)).str(); }

}  // namespace

TEST(Objects, EachLoopSurvivesDeletingTheCurrentObject) {
    // Object counts and handles are shared by all types in the process; without the reset the
    // exact numbers expected below would depend on earlier tests.
    kvObjectsReset();
    TestType t({&_kvIntType});
    for (int i = 1; i <= 5; ++i) newWith(t, i);
    std::vector<int32_t> visited;
    ObjectRecord* var = nullptr;
    // The loop variable holds a counted reference, so a deleted object's record survives until the
    // loop has stepped on: after 2 is deleted the next object is still 3.
    for (int32_t more = _kvObjEachFirst(&var, t.record()); more; more = _kvObjEachNext(&var)) {
        visited.push_back(int32_t(var->fields[0]));
        if (var->fields[0] % 2 == 0) _kvObjDelete(var);
    }
    EXPECT_EQ(visited, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(walk(t), (std::vector<int32_t>{1, 3, 5}));
    // The finished loop has cleared its variable and so dropped the last reference; the unreleased
    // count therefore equals the active one, 3.
    EXPECT_EQ(var, nullptr);
    EXPECT_EQ(kvActiveObjects(), 3);
    EXPECT_EQ(kvUnreleasedObjects(), 3);
    _kvObjDeleteEach(t.record());
    EXPECT_EQ(walk(t), std::vector<int32_t>{});
    EXPECT_EQ(kvActiveObjects(), 0);
    EXPECT_EQ(kvUnreleasedObjects(), 0);
}

TEST(Objects, DeletedObjectReadsAsNullUntilReleased) {
    kvObjectsReset();
    TestType t({&_kvIntType});
    ObjectRecord* held = nullptr;
    // Storing through _kvObjStore counts the reference, which is what keeps the record in memory
    // after the delete below.
    _kvObjStore(&held, newWith(t, 1));
    newWith(t, 2);
    _kvObjDelete(held);
    EXPECT_EQ(_kvObjCompare(held, nullptr), 0);
    EXPECT_EQ(_kvObjToHandle(held), 0);
    EXPECT_EQ(int32_t(_kvObjFirst(t.record())->fields[0]), 2);
    EXPECT_EQ(kvActiveObjects(), 1);
    EXPECT_EQ(kvUnreleasedObjects(), 2);  // the variable still holds the record
    _kvObjStore(&held, nullptr);
    EXPECT_EQ(kvUnreleasedObjects(), 1);
    // Null is accepted by both calls and does nothing.
    _kvObjDelete(nullptr);
    _kvObjRelease(nullptr);
}

TEST(Objects, HandlesCountUpAcrossTypesAndCheckTheType) {
    kvObjectsReset();
    TestType a({&_kvIntType}), b({&_kvIntType});
    ObjectRecord* x = newWith(a, 1);
    ObjectRecord* y = newWith(b, 2);
    // An object gets its number when a handle is first asked for, from one counter for all types:
    // x gets 1, y gets 2, and asking again for x gives 1.
    EXPECT_EQ(_kvObjToHandle(x), 1);
    EXPECT_EQ(_kvObjToHandle(y), 2);
    EXPECT_EQ(_kvObjToHandle(x), 1);
    EXPECT_EQ(_kvObjFromHandle(1, a.record()), x);
    // The number is in use, but by an object of the other type, so the lookup gives null.
    EXPECT_EQ(_kvObjFromHandle(1, b.record()), nullptr);
    _kvObjDelete(x);
    EXPECT_EQ(_kvObjFromHandle(1, a.record()), nullptr);
    EXPECT_EQ(_kvObjToHandle(newWith(a, 3)), 3);  // 1 is not reused
}

TEST(Objects, InsertReordersTheList) {
    kvObjectsReset();
    TestType t({&_kvIntType});
    ObjectRecord* o1 = newWith(t, 1);
    ObjectRecord* o2 = newWith(t, 2);
    ObjectRecord* o3 = newWith(t, 3);
    // The first object is moved next to the second, so 1, 2, 3 becomes 3, 1, 2.
    _kvObjInsBefore(o3, o1);
    EXPECT_EQ(walk(t), (std::vector<int32_t>{3, 1, 2}));
    _kvObjInsAfter(o3, o2);
    EXPECT_EQ(walk(t), (std::vector<int32_t>{1, 2, 3}));
    // Moving an object next to itself must leave the links as they were; unlinking it first would
    // lose the place to insert at.
    _kvObjInsBefore(o2, o2);
    EXPECT_EQ(walk(t), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(_kvObjLast(t.record()), o3);
    EXPECT_EQ(_kvObjPrev(o3), o2);
    EXPECT_EQ(_kvObjPrev(o1), nullptr);
}

TEST(Objects, PrintableForm) {
    kvObjectsReset();
    std::vector<intptr_t> words(12 + 4);
    auto* t = reinterpret_cast<TypeRecord*>(words.data());
    kvInitType(t, 4);
    // The last field has the record's own type, which makes both the self-reference and the chain
    // below possible.
    TypeDesc* fields[] = {&_kvIntType, &_kvFltType, &_kvStrType, reinterpret_cast<TypeDesc*>(t)};
    std::memcpy(t->fieldTypes(), fields, sizeof fields);

    ObjectRecord* o = _kvObjNew(t);
    EXPECT_EQ(text(o), "[0,0.0,\"\",[NULL]]");
    o->fields[0] = -5;
    const float half = 0.5f;
    int32_t bits;
    // A float field keeps the bits of the value in its word; a plain assignment would convert 0.5
    // to the integer 0.
    std::memcpy(&bits, &half, 4);
    o->fields[1] = bits;
    o->fields[2] = reinterpret_cast<intptr_t>(kvNewString("hi"));
    // The object now refers to itself. The printed form shows [ROOT] there instead of descending
    // without end.
    _kvObjStore(reinterpret_cast<ObjectRecord**>(&o->fields[3]), o);
    EXPECT_EQ(text(o), "[-5,0.5,\"hi\",[ROOT]]");
    EXPECT_EQ(text(nullptr), "[NULL]");

    // A chain nine deep shows "...." at the ninth level.
    ObjectRecord* head = _kvObjNew(t);
    ObjectRecord* cur = head;
    // With the head this makes ten objects. The first eight print in full, the ninth becomes the
    // dots and the tenth is not reached.
    for (int i = 0; i < 9; ++i) {
        ObjectRecord* next = _kvObjNew(t);
        _kvObjStore(reinterpret_cast<ObjectRecord**>(&cur->fields[3]), next);
        cur = next;
    }
    std::string want = "....";
    // Builds the text from the inside out, one pair of brackets for each of the eight printed
    // levels.
    for (int i = 0; i < 8; ++i) want = "[0,0.0,\"\"," + want + "]";
    EXPECT_EQ(text(head), want);

    const int32_t strings = kvActiveStrings();
    _kvObjDelete(o);  // releases its string and its self-reference
    EXPECT_EQ(kvActiveStrings(), strings - 1);
}

TEST(Objects, FixedArrayFieldsAreAllocatedAndReleased) {
    kvObjectsReset();
    VectorTypeRecord vec{kTypeVector, 3, &_kvStrType};
    std::vector<intptr_t> words(12 + 1);
    auto* t = reinterpret_cast<TypeRecord*>(words.data());
    kvInitType(t, 1);
    t->fieldTypes()[0] = reinterpret_cast<TypeDesc*>(&vec);
    ObjectRecord* o = _kvObjNew(t);
    // The object's field holds only a pointer to the three elements, a block that _kvObjNew
    // allocates along with the object.
    auto* elements = reinterpret_cast<intptr_t*>(o->fields[0]);
    ASSERT_NE(elements, nullptr);
    const int32_t before = kvActiveStrings();
    elements[1] = reinterpret_cast<intptr_t>(kvNewString("x"));
    // Nothing else refers to the object, so deleting it also releases the strings inside its
    // array; the count must fall back to the value taken before "x" was made.
    _kvObjDelete(o);
    EXPECT_EQ(kvActiveStrings(), before);
}

TEST(Objects, NullFieldAccessRaises) {
    try {
        _kvNullObjEx();
        // Reached only if the call returns instead of throwing.
        FAIL();
    } catch (const kvEx& e) {
        EXPECT_STREQ(e.message, "Object does not exist");
    }
}
