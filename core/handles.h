// core/handles.h: the one table that turns runtime objects into the 32-bit
// handles programs hold. A handle names one object and its kind; handles
// count up from 1 and are never reused while the program runs, so a stale
// handle can never reach a newer object. The table only maps: the module
// that created an object owns it and removes its handle when freeing it.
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
    constexpr HandleTable() = default;

    // Enters an object; returns its new handle.
    int32_t add(HandleKind kind, void* object);
    // The object a handle names if it is live and of that kind, else null.
    void* find(int32_t handle, HandleKind kind) const noexcept {
        const uint32_t h = uint32_t(handle);
        if (h - 1u >= next_ - 1u) return nullptr;  // rejects 0, negatives and unissued handles
        const Slot& slot = pages_[h >> kPageBits][h & kPageMask];
        return slot.kind == kind ? slot.object : nullptr;
    }
    // Forgets a handle; later lookups of it find nothing.
    void remove(int32_t handle) noexcept;
    // Forgets every handle and starts counting from 1 again.
    void clear();

private:
    struct Slot {
        void* object;
        HandleKind kind;
    };
    static constexpr uint32_t kPageBits = 12;
    static constexpr uint32_t kPageSize = 1u << kPageBits;
    static constexpr uint32_t kPageMask = kPageSize - 1;

    std::vector<std::unique_ptr<Slot[]>> pages_;
    uint32_t next_ = 1;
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
