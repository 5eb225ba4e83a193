// core/handles.h: the one table that turns runtime objects into the 32-bit
// handles programs hold. A handle names one object and its kind. The table
// only maps: the module that created an object owns it and removes its
// handle when freeing it.
//
// Slots are reused. A handle is a positive value whose low bits pick its
// slot (as many bits as the table has slots) and whose high bits are that
// slot's generation; each reuse of a slot issues the next generation, and a
// handle whose generation is not the slot's current one finds nothing, so a
// stale handle is refused ("... does not exist") instead of reaching a newer
// object. Reuse distance: freed slots wait in first-in first-out order and
// the table keeps at least half its slots free, so before a freed value is
// issued again at least 2^(valueBits - 1) - 2^(valueBits - kPageBits)
// other handles are issued while fewer than 2^(valueBits - 1) objects are
// live (with the 31 bits of a program's handles: more than 1,073,000,000,
// twelve days of a thousand new handles a second). Memory follows the live
// objects: the slots number at most four times the most objects live at
// once (at least one page of 4096), and "Too many handles" comes only when
// every one of the 2^31 - 1 handle values names a live object. A run that
// never frees sees 1, 2, 3, ...
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime.h"

enum class HandleKind : uint8_t {
    None,
    Timer,
    Stream,
    TcpServer,
    DirReader,
    Bank,
    Canvas,
    Image,
    Font,
    Movie,
    Sound,
    Channel,
    Entity,
    Brush,
    Texture,
    Surface,
    NetPlayer,
};

class HandleTable {
public:
    // Handle values are below 2^valueBits (a program's table: 31, every
    // positive int32_t); tests pass fewer to reach the wrap-around and the
    // limit quickly. At least kPageBits + 1.
    explicit constexpr HandleTable(int valueBits = 31) : valueMask_((uint32_t(1) << valueBits) - 1u) {}

    // Enters an object; returns its new handle.
    int32_t add(HandleKind kind, void* object);
    // The object a handle names if it is live and of that kind, else null.
    // Never asked with HandleKind::None.
    void* find(int32_t handle, HandleKind kind) const noexcept {
        const uint32_t h = uint32_t(handle);
        const uint32_t i = h & indexMask_;
        const Slot& slot = pageIndex_[i >> kPageBits][i & kPageMask];
        // 0, negatives, values never issued and stale generations all differ from slot.handle
        return slot.handle == h && slot.kind == kind ? slot.object : nullptr;
    }
    // Forgets a handle; later lookups of it find nothing. A stale or unknown
    // handle is ignored, so freeing twice cannot drop a newer object.
    void remove(int32_t handle) noexcept;
    // Forgets every handle, frees the slots and starts again from 1.
    void clear();

    // Objects entered and not yet removed.
    uint32_t live() const noexcept { return live_; }
    // Slots held (the table's memory is about 16 bytes per slot).
    uint32_t capacity() const noexcept { return capacity_; }

    static constexpr uint32_t kPageBits = 12;

private:
    struct Slot {
        union {
            void* object;       // live: the object
            uint32_t nextFree;  // free: the next slot in the free queue, 0 at its end
        };
        uint32_t handle;  // live: its handle; free: the last handle issued here, 0 if none yet
        HandleKind kind;  // None while free
    };
    static constexpr uint32_t kPageSize = 1u << kPageBits;
    static constexpr uint32_t kPageMask = kPageSize - 1;

    Slot& slotAt(uint32_t index) noexcept { return pages_[index >> kPageBits][index & kPageMask]; }
    // Doubles the slots (or makes the first page): a slot's records move to
    // the slot their handle's next bit names, so live handles stay valid.
    void grow();
    void pushFree(uint32_t index) noexcept;

    // What an empty table looks up: one free slot whose handle 0 matches no
    // kind but None.
    static const Slot kNoSlots[1];
    static const Slot* const kNoPages[1];

    std::vector<std::unique_ptr<Slot[]>> pages_;
    std::vector<const Slot*> pagePointers_;    // pages_ as plain pointers, for find
    const Slot* const* pageIndex_ = kNoPages;  // pagePointers_.data(), or kNoPages
    uint32_t valueMask_;
    uint32_t indexMask_ = 0;
    uint32_t capacity_ = 0;
    uint32_t live_ = 0;
    uint32_t freeHead_ = 0;  // slot 0 is never used, so 0 ends the queue
    uint32_t freeTail_ = 0;
};

// The process-wide table, ready before any code runs.
extern constinit HandleTable gHandleTable;
inline HandleTable& kvHandles() { return gHandleTable; }

// Typed lookups. T names its kind as `static constexpr HandleKind kHandleKind`.
template <class T>
T* kvFind(int32_t handle) noexcept {
    return static_cast<T*>(kvHandles().find(handle, T::kHandleKind));
}

// Looks a handle up or raises `missing` ("Stream does not exist", ...).
template <class T>
T& kvLookup(int32_t handle, const char* missing) {
    T* object = kvFind<T>(handle);
    if (!object) kvRuntimeError(missing);
    return *object;
}
