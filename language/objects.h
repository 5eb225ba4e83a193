// language/objects.h: custom types and their object lists. The record
// layouts here are shared with compiled code (see startup/image_abi.h):
// every word is 8 bytes; an int or float value sits in the low 4 bytes of
// its word. Objects are pooled per type, reference-counted by the variables
// that hold them, and stay readable (as Null) after deletion until the last
// reference is dropped.
#pragma once

#include <cstdint>

struct StringRecord;

enum : intptr_t {
    kTypeInt = 1,
    kTypeFloat = 2,
    kTypeString = 3,
    kTypeCString = 4,
    kTypeCustom = 5,
    kTypeVector = 6,
};

// Any type descriptor begins with its code. `_kvIntType` and friends are
// just that word.
struct TypeDesc {
    intptr_t code;
};

struct TypeRecord;

struct ObjectRecord {
    intptr_t* fields;      // &field words while the object exists; null once deleted
    ObjectRecord* next;    // in the type's live or free list
    ObjectRecord* prev;
    TypeRecord* type;      // null only in sentinels
    intptr_t refCount;

    intptr_t* fieldWords() { return reinterpret_cast<intptr_t*>(this + 1); }
};

struct TypeRecord {
    intptr_t code;         // kTypeCustom
    ObjectRecord used;     // sentinel of the live list
    ObjectRecord free;     // sentinel of the free list
    intptr_t fieldCount;
    // followed by fieldCount descriptor pointers (TypeDesc*)

    TypeDesc** fieldTypes() { return reinterpret_cast<TypeDesc**>(&fieldCount + 1); }
};

struct VectorTypeRecord {
    intptr_t code;         // kTypeVector
    intptr_t count;
    TypeDesc* elementType;
};

extern "C" {
extern TypeDesc _kvIntType;
extern TypeDesc _kvFltType;
extern TypeDesc _kvStrType;
extern TypeDesc _kvCStrType;

ObjectRecord* _kvObjNew(TypeRecord* type);
void _kvObjDelete(ObjectRecord* object);
void _kvObjDeleteEach(TypeRecord* type);
void _kvObjRelease(ObjectRecord* object);
void _kvObjStore(ObjectRecord** variable, ObjectRecord* object);
int32_t _kvObjCompare(ObjectRecord* a, ObjectRecord* b);
ObjectRecord* _kvObjNext(ObjectRecord* object);
ObjectRecord* _kvObjPrev(ObjectRecord* object);
ObjectRecord* _kvObjFirst(TypeRecord* type);
ObjectRecord* _kvObjLast(TypeRecord* type);
ObjectRecord* _kvObjInsBefore(ObjectRecord* a, ObjectRecord* b);
ObjectRecord* _kvObjInsAfter(ObjectRecord* a, ObjectRecord* b);
int32_t _kvObjEachFirst(ObjectRecord** variable, TypeRecord* type);
int32_t _kvObjEachNext(ObjectRecord** variable);
int32_t _kvObjEachFirst2(ObjectRecord** variable, TypeRecord* type);
int32_t _kvObjEachNext2(ObjectRecord** variable);
StringRecord* _kvObjToStr(ObjectRecord* object);
int32_t _kvObjToHandle(ObjectRecord* object);
ObjectRecord* _kvObjFromHandle(int32_t handle, TypeRecord* type);
[[noreturn]] void _kvNullObjEx();
}

// Sets up a type record in its initial form (both lists empty). Compiled
// code ships type records already in this form; C++ programs call this.
void kvInitType(TypeRecord* type, intptr_t fieldCount);

// Drops one reference held by a variable, field or array element.
void kvDropObject(ObjectRecord* object);

// Counters reported by RuntimeStats.
int32_t kvActiveObjects();
int32_t kvUnreleasedObjects();
void kvObjectsReset();
