// core/handles.cpp: paged slots with generations and a first-in first-out
// queue of free slots threaded through them. Pages of 4096 slots are never
// moved, so a lookup is two dependent loads; growing doubles the slots and
// moves each record to the slot its handle names under the wider index.
#include "core/handles.h"

#include <cassert>

constinit HandleTable gHandleTable;

const HandleTable::Slot HandleTable::kNoSlots[1] = {};
const HandleTable::Slot* const HandleTable::kNoPages[1] = {kNoSlots};

int32_t HandleTable::add(HandleKind kind, void* object) {
    assert(kind != HandleKind::None && object);
    // Slots stay at most half full until the table has every slot its handle
    // values can name, which keeps freed slots long in the queue.
    const uint64_t maxCapacity = uint64_t(valueMask_) + 1;
    if (capacity_ < maxCapacity && uint64_t(live_) + 1 > capacity_ / 2) grow();
    if (freeHead_ == 0) kvRuntimeError("Too many handles");
    const uint32_t index = freeHead_;
    Slot& slot = slotAt(index);
    freeHead_ = slot.nextFree;
    if (freeHead_ == 0) freeTail_ = 0;
    // The first handle of a slot is its index; each reuse adds one generation.
    slot.handle = slot.handle == 0 ? index : (slot.handle + capacity_) & valueMask_;
    slot.object = object;
    slot.kind = kind;
    ++live_;
    return int32_t(slot.handle);
}

void HandleTable::remove(int32_t handle) noexcept {
    const uint32_t h = uint32_t(handle);
    if (capacity_ == 0) return;
    const uint32_t index = h & indexMask_;
    Slot& slot = slotAt(index);
    if (slot.handle != h || slot.kind == HandleKind::None) return;
    slot.kind = HandleKind::None;
    --live_;
    pushFree(index);
}

void HandleTable::pushFree(uint32_t index) noexcept {
    slotAt(index).nextFree = 0;
    (freeTail_ ? slotAt(freeTail_).nextFree : freeHead_) = index;
    freeTail_ = index;
}

void HandleTable::grow() {
    const uint32_t old = capacity_;
    const uint32_t grown = old == 0 ? kPageSize : old * 2;
    assert(grown - 1 <= valueMask_);
    // Everything that can fail comes first: the table is unchanged if it does.
    std::vector<std::unique_ptr<Slot[]>> added;
    for (uint32_t n = old; n < grown; n += kPageSize) added.push_back(std::make_unique<Slot[]>(kPageSize));
    std::vector<uint32_t> queue;
    queue.reserve(old - live_);
    pages_.reserve(grown >> kPageBits);
    pagePointers_.reserve(grown >> kPageBits);
    for (uint32_t i = freeHead_; i != 0; i = slotAt(i).nextFree) queue.push_back(i);

    for (auto& page : added) {
        pagePointers_.push_back(page.get());
        pages_.push_back(std::move(page));
    }
    pageIndex_ = pagePointers_.data();
    capacity_ = grown;
    indexMask_ = grown - 1;
    freeHead_ = freeTail_ = 0;
    if (old == 0) {
        for (uint32_t i = 1; i < grown; ++i) pushFree(i);  // slot 0 would issue handle 0
        return;
    }

    // Each old slot s splits into s and s + old. Its record (live, or free
    // with the last handle issued there) goes to the one its handle names;
    // the other continues the same handle sequence one step on, so neither
    // issues a handle that was issued recently.
    std::vector<uint8_t> moved(old);
    for (uint32_t s = 0; s < old; ++s) {
        Slot& low = slotAt(s);
        Slot& high = slotAt(s + old);
        if (low.handle == 0) {  // never issued: both halves start afresh
            high = Slot{};
            continue;
        }
        const uint32_t sibling = (low.handle - old) & valueMask_;
        if (low.handle & old) {
            high = low;
            low = Slot{};
            low.handle = sibling;
            moved[s] = 1;
        } else {
            high = Slot{};
            high.handle = sibling;
        }
    }
    // Waiting slots keep their turn; the new halves queue after them.
    for (uint32_t s : queue) pushFree(moved[s] ? s + old : s);
    for (uint32_t s = 0; s < old; ++s) {
        const uint32_t other = moved[s] ? s : s + old;
        if (other != 0) pushFree(other);
    }
}

void HandleTable::clear() {
    pages_.clear();
    pagePointers_.clear();
    pageIndex_ = kNoPages;
    indexMask_ = capacity_ = live_ = 0;
    freeHead_ = freeTail_ = 0;
}
