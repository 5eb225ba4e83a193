// language/objects.cpp: object lists of custom types. Owns the record pools
// (one per type, blocks of 512 records, kept until the process ends) and the
// object handle maps. Field strings and object references are released
// through the string and reference rules when an object is deleted.
#include "language/objects.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/runtime.h"
#include "language/strings.h"

extern "C" {
// Creates, links, walks, prints and deletes objects whose fields are described at run time by
// their type record. A record moves from its type's free list to the used list in _kvObjNew, loses
// its fields in _kvObjDelete, and returns to the free list when dropRef takes the last reference.
// Between those last two steps it stays in the used list, so the walking functions step over
// records without fields. The handle maps hold only existing objects.
TypeDesc _kvIntType{kTypeInt};
TypeDesc _kvFltType{kTypeFloat};
TypeDesc _kvStrType{kTypeString};
TypeDesc _kvCStrType{kTypeCString};
}

namespace {

constexpr int kBlockRecords = 512;

// Counts objects not yet deleted, while unreleasedObjects also counts deleted ones that a
// reference still holds. After three creations and one deletion of an object a variable still
// holds, they read 2 and 3.
int32_t activeObjects = 0;
int32_t unreleasedObjects = 0;

// The two maps mirror each other and must change together.
std::unordered_map<ObjectRecord*, int32_t> handleOf;
std::unordered_map<int32_t, ObjectRecord*> objectOf;
int32_t lastHandle = 0;

// Every pool block. Never destroyed: blocks live until the process ends, and
// type records in placed code are the only other place that points at them.
std::vector<void*>& blocks = *new std::vector<void*>;

bool isSentinel(const ObjectRecord* o) { return o->type == nullptr; }
bool exists(const ObjectRecord* o) { return o && o->fields; }

// Leaves o's own links pointing at its old neighbours, so each caller links it in again.
void unlink(ObjectRecord* o) {
    o->prev->next = o->next;
    o->next->prev = o->prev;
}

// Passing a list's sentinel as `at` appends at the tail, since its prev is the last record.
void linkBefore(ObjectRecord* o, ObjectRecord* at) {
    o->next = at;
    o->prev = at->prev;
    at->prev->next = o;
    at->prev = o;
}

// Cuts one zeroed block into records, each followed directly by its field words. With 8-byte words
// and three fields a record takes 40 + 24 = 64 bytes, and the block 32768.
void growPool(TypeRecord* type) {
    const size_t recordBytes = sizeof(ObjectRecord) + size_t(type->fieldCount) * sizeof(intptr_t);
    char* block = static_cast<char*>(std::calloc(kBlockRecords, recordBytes));
    if (!block) kvOutOfMemory();
    blocks.push_back(block);
    for (int i = 0; i < kBlockRecords; ++i) linkBefore(reinterpret_cast<ObjectRecord*>(block + i * recordBytes), &type->free);
}

// Releases what one slot of the given element type holds.
inline void releaseSlot(const TypeDesc* elementType, intptr_t slot) {
    switch (elementType->code) {
    case kTypeString:
        _kvStrRelease(reinterpret_cast<StringRecord*>(slot));
        break;
    case kTypeCustom:
        kvDropObject(reinterpret_cast<ObjectRecord*>(slot));
        break;
    default:
        break;
    }
}

// Steps over deleted records. The sentinel test comes first because a sentinel has no fields
// either, and the walk would otherwise run past the end of the circular list.
ObjectRecord* firstExistingFrom(ObjectRecord* o) {
    while (!isSentinel(o) && !o->fields) o = o->next;
    return isSentinel(o) ? nullptr : o;
}

ObjectRecord* lastExistingFrom(ObjectRecord* o) {
    while (!isSentinel(o) && !o->fields) o = o->prev;
    return isSentinel(o) ? nullptr : o;
}

// Moves the record to the tail of its type's free list when the last reference goes. It releases
// no fields; that is the work of _kvObjDelete.
inline void dropRef(ObjectRecord* o) {
    if (!o || --o->refCount != 0) return;
    unlink(o);
    linkBefore(o, &o->type->free);
    --unreleasedObjects;
}

void addRef(ObjectRecord* o) {
    if (o) ++o->refCount;
}

int printDepth = 0;
ObjectRecord* printRoot = nullptr;

void appendObjectText(std::string& out, ObjectRecord* o) {
    if (!exists(o)) {
        out += "[NULL]";
        return;
    }
    // Only the outermost object is recognised when it turns up again: an object holding 3 and
    // itself prints as [3,[ROOT]]. Other cycles end at the depth limit below.
    if (o == printRoot) {
        out += "[ROOT]";
        return;
    }
    if (printDepth == 8) {
        out += "....";
        return;
    }
    ++printDepth;
    // Null only in the outermost call, so the restore at the end clears the root once the whole
    // text is done.
    ObjectRecord* savedRoot = printRoot;
    if (!printRoot) printRoot = o;
    out += '[';
    TypeDesc** types = o->type->fieldTypes();
    for (intptr_t i = 0; i < o->type->fieldCount; ++i) {
        if (i) out += ',';
        const intptr_t word = o->fields[i];
        switch (types[i]->code) {
        case kTypeInt:
            out += std::to_string(int32_t(word));
            break;
        case kTypeFloat: {
            float f;
            const int32_t bits = int32_t(word);
            std::memcpy(&f, &bits, sizeof f);
            char buf[32];
            out.append(buf, size_t(kvFloatText(f, buf)));
            break;
        }
        case kTypeString: {
            const StringRecord* s = reinterpret_cast<const StringRecord*>(word);
            out += '"';
            if (s) out += s->view();
            out += '"';
            break;
        }
        case kTypeCustom:
            appendObjectText(out, reinterpret_cast<ObjectRecord*>(word));
            break;
        default:
            out += "???";
            break;
        }
    }
    out += ']';
    printRoot = savedRoot;
    --printDepth;
}

}  // namespace

void kvInitType(TypeRecord* type, intptr_t fieldCount) {
    type->code = kTypeCustom;
    // An empty list is a sentinel linked to itself, which is the state _kvObjNew tests before
    // growing the pool.
    for (ObjectRecord* s : {&type->used, &type->free}) {
        s->fields = nullptr;
        s->next = s->prev = s;
        s->type = nullptr;
        s->refCount = -1;
    }
    type->fieldCount = fieldCount;
}

void kvDropObject(ObjectRecord* o) { dropRef(o); }

int32_t kvActiveObjects() { return activeObjects; }
int32_t kvUnreleasedObjects() { return unreleasedObjects; }

// Forgets handles, counters and print state; the types' lists and the pool blocks are left as they
// are.
void kvObjectsReset() {
    handleOf.clear();
    objectOf.clear();
    lastHandle = 0;
    activeObjects = 0;
    unreleasedObjects = 0;
    printDepth = 0;
    printRoot = nullptr;
}

extern "C" {

ObjectRecord* _kvObjNew(TypeRecord* type) {
    if (type->free.next == &type->free) [[unlikely]]
        growPool(type);
    ObjectRecord* o = type->free.next;
    unlink(o);
    // A fresh pool record has a null type, which would read as a sentinel; dropRef also needs the
    // type to find the free list.
    o->type = type;
    // This first reference stands for the object's existence and is dropped by _kvObjDelete;
    // _kvObjStore adds one for each variable.
    o->refCount = 1;
    intptr_t* fields = o->fieldWords();
    o->fields = fields;
    TypeDesc* const* types = type->fieldTypes();
    const intptr_t count = type->fieldCount;
    for (intptr_t i = 0; i < count; ++i) {
        fields[i] = 0;
        if (types[i]->code == kTypeVector) [[unlikely]] {
            const auto* vec = reinterpret_cast<const VectorTypeRecord*>(types[i]);
            // At least one element is requested because calloc may return null for a size of zero,
            // which would look like a failed allocation.
            void* elements = std::calloc(size_t(vec->count > 0 ? vec->count : 1), sizeof(intptr_t));
            if (!elements) kvOutOfMemory();
            fields[i] = reinterpret_cast<intptr_t>(elements);
        }
    }
    linkBefore(o, &type->used);
    ++activeObjects;
    ++unreleasedObjects;
    return o;
}

// Does nothing for null or an object already deleted, so the creation reference is dropped only
// once.
void _kvObjDelete(ObjectRecord* o) {
    if (!exists(o)) return;
    TypeDesc* const* types = o->type->fieldTypes();
    const intptr_t count = o->type->fieldCount;
    intptr_t* fields = o->fields;
    for (intptr_t i = 0; i < count; ++i) {
        intptr_t word = fields[i];
        if (types[i]->code == kTypeVector) [[unlikely]] {
            const auto* vec = reinterpret_cast<const VectorTypeRecord*>(types[i]);
            auto* elements = reinterpret_cast<intptr_t*>(word);
            for (intptr_t k = 0; k < vec->count; ++k) releaseSlot(vec->elementType, elements[k]);
            std::free(elements);
        } else {
            releaseSlot(types[i], word);
        }
    }
    // The record can be reused for a new object, and a handle left in the maps would then lead to
    // that one.
    if (!handleOf.empty()) {
        auto it = handleOf.find(o);
        if (it != handleOf.end()) {
            objectOf.erase(it->second);
            handleOf.erase(it);
        }
    }
    // Remaining holders recognise a deleted object by its null fields.
    o->fields = nullptr;
    --activeObjects;
    dropRef(o);
}

void _kvObjDeleteEach(TypeRecord* type) {
    ObjectRecord* o = type->used.next;
    while (!isSentinel(o)) {
        // Hold the record while deleting it so its successor link stays valid.
        ++o->refCount;
        _kvObjDelete(o);
        // Read after the deletion, which may itself have moved the neighbour out of the list, and
        // before the drop, which may relink o.
        ObjectRecord* next = o->next;
        dropRef(o);
        o = next;
    }
}

void _kvObjRelease(ObjectRecord* o) { dropRef(o); }

void _kvObjStore(ObjectRecord** variable, ObjectRecord* o) {
    // Counting the new reference first keeps the record alive when the variable already holds the
    // same object.
    addRef(o);
    dropRef(*variable);
    *variable = o;
}

// Returns 0 for equal and 1 for different; a deleted object equals null and any other deleted
// object.
int32_t _kvObjCompare(ObjectRecord* a, ObjectRecord* b) {
    const bool ea = exists(a), eb = exists(b);
    if (!ea && !eb) return 0;
    return (ea && eb && a == b) ? 0 : 1;
}

ObjectRecord* _kvObjNext(ObjectRecord* o) { return exists(o) ? firstExistingFrom(o->next) : nullptr; }

ObjectRecord* _kvObjPrev(ObjectRecord* o) { return exists(o) ? lastExistingFrom(o->prev) : nullptr; }

ObjectRecord* _kvObjFirst(TypeRecord* type) { return firstExistingFrom(type->used.next); }

ObjectRecord* _kvObjLast(TypeRecord* type) { return lastExistingFrom(type->used.prev); }

ObjectRecord* _kvObjInsBefore(ObjectRecord* a, ObjectRecord* b) {
    if (a == b || !a || !b) return a;
    unlink(a);
    linkBefore(a, b);
    return a;
}

ObjectRecord* _kvObjInsAfter(ObjectRecord* a, ObjectRecord* b) {
    if (a == b || !a || !b) return a;
    unlink(a);
    // b->next is read after the unlink, so this also works when a already follows b.
    linkBefore(a, b->next);
    return a;
}

int32_t _kvObjEachFirst(ObjectRecord** variable, TypeRecord* type) {
    ObjectRecord* candidate = firstExistingFrom(type->used.next);
    addRef(candidate);
    dropRef(*variable);
    *variable = candidate;
    return candidate ? 1 : 0;
}

// The variable's reference keeps a record deleted in the loop body in the used list, so its next
// link still leads onward. The successor is found before that reference is dropped.
int32_t _kvObjEachNext(ObjectRecord** variable) {
    ObjectRecord* current = *variable;
    ObjectRecord* candidate = current ? firstExistingFrom(current->next) : nullptr;
    addRef(candidate);
    dropRef(current);
    *variable = candidate;
    return candidate ? 1 : 0;
}

// Unlike _kvObjEachFirst, this pair counts no references, so something else must keep the current
// record in the used list until the next step.
int32_t _kvObjEachFirst2(ObjectRecord** variable, TypeRecord* type) {
    *variable = firstExistingFrom(type->used.next);
    return *variable ? 1 : 0;
}

int32_t _kvObjEachNext2(ObjectRecord** variable) {
    ObjectRecord* current = *variable;
    *variable = current ? firstExistingFrom(current->next) : nullptr;
    return *variable ? 1 : 0;
}

StringRecord* _kvObjToStr(ObjectRecord* o) {
    std::string text;
    appendObjectText(text, o);
    return kvNewString(text);
}

// Null and deleted objects give 0. Others get 1, 2 and so on at their first request, and the same
// number after that.
int32_t _kvObjToHandle(ObjectRecord* o) {
    if (!exists(o)) return 0;
    auto it = handleOf.find(o);
    if (it != handleOf.end()) return it->second;
    const int32_t h = ++lastHandle;
    handleOf.emplace(o, h);
    objectOf.emplace(h, o);
    return h;
}

// A handle that belongs to an object of another type gives null, just like an unknown one.
ObjectRecord* _kvObjFromHandle(int32_t handle, TypeRecord* type) {
    auto it = objectOf.find(handle);
    if (it == objectOf.end() || it->second->type != type) return nullptr;
    return it->second;
}

void _kvNullObjEx() { kvRuntimeError("Object does not exist"); }

}  // extern "C"
