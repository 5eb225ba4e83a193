// core/handles.cpp: paged storage for the handle table. Pages of 4096
// slots are never moved, so growth costs one allocation per page and a
// lookup is two dependent loads.
#include "core/handles.h"

#include <cassert>

constinit HandleTable gHandleTable;

int32_t HandleTable::add(HandleKind kind, void* object) {
    assert(kind != HandleKind::None && object);
    if (next_ >= 0x7fffffffu) kvRuntimeError("Too many handles");
    const uint32_t h = next_;
    if ((h >> kPageBits) >= pages_.size()) pages_.push_back(std::make_unique<Slot[]>(kPageSize));
    pages_[h >> kPageBits][h & kPageMask] = Slot{object, kind};
    ++next_;
    return int32_t(h);
}

void HandleTable::remove(int32_t handle) noexcept {
    const uint32_t h = uint32_t(handle);
    if (h - 1u >= next_ - 1u) return;
    pages_[h >> kPageBits][h & kPageMask] = Slot{nullptr, HandleKind::None};
}

void HandleTable::clear() {
    pages_.clear();
    next_ = 1;  // handle 0 is none; its slot in page 0 stays empty
}
