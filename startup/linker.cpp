// startup/linker.cpp: the module linker. Parses the whole image first with a
// bounded reader, so an image cut short anywhere is refused before anything
// is placed; then places the code in RWX memory below 2 GiB, registers
// unwind information for it (so runtime errors can travel through compiled
// frames as C++ exceptions) and applies the relocations.
#include "startup/linker.h"

#include <sys/mman.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace {

struct Reference {
    std::string_view name;
    uint32_t offset;
};

struct ParsedImage {
    std::span<const uint8_t> code;
    std::vector<Reference> symbols;
    std::vector<Reference> relative;
    std::vector<Reference> absolute;
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool u32(uint32_t& out) {
        if (bytes_.size() - pos_ < 4) return false;
        std::memcpy(&out, bytes_.data() + pos_, 4);
        pos_ += 4;
        return true;
    }
    // A name is one or more printable ASCII characters other than space,
    // ended by a zero byte: an empty name or one with control or non-ASCII
    // bytes marks a malformed image.
    bool name(std::string_view& out) {
        const void* zero = std::memchr(bytes_.data() + pos_, 0, bytes_.size() - pos_);
        if (!zero) return false;
        const size_t len = size_t(static_cast<const uint8_t*>(zero) - (bytes_.data() + pos_));
        out = std::string_view(reinterpret_cast<const char*>(bytes_.data() + pos_), len);
        pos_ += len + 1;
        if (out.empty()) return false;
        for (const char c : out)
            if (c < '!' || c > '~') return false;
        return true;
    }
    bool bytes(size_t n, std::span<const uint8_t>& out) {
        if (bytes_.size() - pos_ < n) return false;
        out = bytes_.subspan(pos_, n);
        pos_ += n;
        return true;
    }
    bool references(std::vector<Reference>& out) {
        uint32_t count;
        if (!u32(count)) return false;
        // Each entry takes at least 5 bytes: a huge count in a short file is
        // refused before anything is reserved for it.
        if (count > (bytes_.size() - pos_) / 5) return false;
        out.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            Reference r;
            if (!name(r.name) || !u32(r.offset)) return false;
            out.push_back(r);
        }
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

bool parse(std::span<const uint8_t> image, ParsedImage& out) {
    Reader r(image);
    uint32_t n;
    return r.u32(n) && n > 0 && r.bytes(n, out.code) && r.references(out.symbols) && r.references(out.relative) &&
           r.references(out.absolute);
}

// Under LeakSanitizer the placed code is a root region: blocks that only
// the image's globals point at are reachable, not leaked.
#if defined(__SANITIZE_ADDRESS__)
void registerLeakRoot(const void* base, size_t n) { __lsan_register_root_region(base, n); }
void unregisterLeakRoot(const void* base, size_t n) { __lsan_unregister_root_region(base, n); }
#else
void registerLeakRoot(const void*, size_t) {}
void unregisterLeakRoot(const void*, size_t) {}
#endif

// One CIE and one FDE that describe every call site of placed code: image
// routines keep rbp as their frame pointer (see startup/image_abi.h), so the
// caller's frame is CFA = rbp + 16, return address at CFA - 8, saved rbp at
// CFA - 16.
uint8_t* registerUnwindInfo(const uint8_t* base, size_t size) {
    std::vector<uint8_t> eh;
    auto u32 = [&eh](uint32_t v) { for (int i = 0; i < 4; ++i) eh.push_back(uint8_t(v >> (8 * i))); };
    auto u64 = [&eh](uint64_t v) { for (int i = 0; i < 8; ++i) eh.push_back(uint8_t(v >> (8 * i))); };
    auto pad = [&eh](size_t start) {
        while ((eh.size() - start) % 8 != 0) eh.push_back(0);  // DW_CFA_nop up to an 8-byte entry
    };
    // CIE
    const size_t cie = eh.size();
    u32(0);  // length, patched below
    u32(0);  // CIE id
    eh.push_back(1);  // version
    eh.insert(eh.end(), {'z', 'R', 0});
    eh.push_back(1);     // code alignment
    eh.push_back(0x78);  // data alignment -8
    eh.push_back(16);    // return address column
    eh.push_back(1);     // augmentation data length
    eh.push_back(0x00);  // FDE pointers are absolute 8-byte values
    eh.insert(eh.end(), {0x0c, 7, 8});  // DW_CFA_def_cfa rsp+8
    eh.insert(eh.end(), {0x90, 1});     // DW_CFA_offset r16 at cfa-8
    pad(cie);
    const uint32_t cieLen = uint32_t(eh.size() - cie - 4);
    std::memcpy(eh.data() + cie, &cieLen, 4);
    // FDE
    const size_t fde = eh.size();
    u32(0);
    u32(uint32_t(eh.size() - cie));  // distance back to the CIE
    u64(reinterpret_cast<uint64_t>(base));
    u64(size);
    eh.push_back(0);                    // augmentation data length
    eh.insert(eh.end(), {0x0c, 6, 16}); // DW_CFA_def_cfa rbp+16
    eh.insert(eh.end(), {0x86, 2});     // DW_CFA_offset r6 (rbp) at cfa-16
    eh.insert(eh.end(), {0x90, 1});     // DW_CFA_offset r16 at cfa-8
    pad(fde);
    const uint32_t fdeLen = uint32_t(eh.size() - fde - 4);
    std::memcpy(eh.data() + fde, &fdeLen, 4);
    u32(0);  // terminator

    // The unwinder keeps a pointer to this data for the life of the process.
    auto* kept = new uint8_t[eh.size()];
    std::memcpy(kept, eh.data(), eh.size());
    __register_frame(kept);
    return kept;
}

LinkResult fail(std::string message, int exitCode) {
    LinkResult r;
    r.error = std::move(message);
    r.exitCode = exitCode;
    return r;
}

}  // namespace

LinkResult linkImage(std::span<const uint8_t> image, std::span<const kvCommand> runtime) {
    std::unordered_map<std::string, uintptr_t> runtimeNames;
    runtimeNames.reserve(runtime.size());
    for (const kvCommand& c : runtime) runtimeNames[linkName(c.declaration)] = reinterpret_cast<uintptr_t>(c.address);

    ParsedImage parsed;
    if (!parse(image, parsed)) return fail(kUnableToRun, kUnableToRunExit);
    const size_t n = parsed.code.size();

    // Every relocation field must lie inside the code.
    for (const auto* list : {&parsed.relative, &parsed.absolute})
        for (const Reference& r : *list)
            if (n < 4 || r.offset > n - 4) return fail(kUnableToRun, kUnableToRunExit);

    void* mem = mmap(nullptr, n, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (mem == MAP_FAILED) return fail(kUnableToRun, kUnableToRunExit);
    auto* base = static_cast<uint8_t*>(mem);
    std::memcpy(base, parsed.code.data(), n);

    std::unordered_map<std::string_view, uintptr_t> moduleNames;
    moduleNames.reserve(parsed.symbols.size());
    for (const Reference& s : parsed.symbols) {
        if (s.offset >= n) {
            munmap(mem, n);
            return fail(kUnableToRun, kUnableToRunExit);
        }
        moduleNames[s.name] = reinterpret_cast<uintptr_t>(base + s.offset);
    }

    std::string missing;
    auto resolve = [&](std::string_view name, uintptr_t& target) {
        if (auto it = moduleNames.find(name); it != moduleNames.end()) {
            target = it->second;
            return true;
        }
        if (auto it = runtimeNames.find(std::string(name)); it != runtimeNames.end()) {
            target = it->second;
            return true;
        }
        missing = name;
        return false;
    };

    for (const Reference& r : parsed.relative) {
        uintptr_t target;
        if (!resolve(r.name, target)) break;
        uint8_t* field = base + r.offset;
        const int64_t delta = int64_t(target) - int64_t(reinterpret_cast<uintptr_t>(field));
        if (delta < INT32_MIN || delta > INT32_MAX) {
            munmap(mem, n);
            return fail(kUnableToRun, kUnableToRunExit);
        }
        uint32_t value;
        std::memcpy(&value, field, 4);
        value += uint32_t(delta);
        std::memcpy(field, &value, 4);
    }
    if (missing.empty()) {
        for (const Reference& r : parsed.absolute) {
            uintptr_t target;
            if (!resolve(r.name, target)) break;
            if (target > UINT32_MAX) {
                munmap(mem, n);
                return fail(kUnableToRun, kUnableToRunExit);
            }
            uint8_t* field = base + r.offset;
            uint32_t value;
            std::memcpy(&value, field, 4);
            value += uint32_t(target);
            std::memcpy(field, &value, 4);
        }
    }
    if (!missing.empty()) {
        munmap(mem, n);
        return fail("Can't find symbol: " + missing, 0);
    }

    // The placed image holds the program's globals and array records, which
    // point at runtime blocks: the leak checker must look inside it.
    registerLeakRoot(base, n);
    LinkResult result;
    result.unwindInfo = registerUnwindInfo(base, n);
    result.main = reinterpret_cast<void (*)()>(base);
    result.codeSize = n;
    return result;
}

void releaseImage(LinkResult& linked) {
    if (!linked.main) return;
    __deregister_frame(linked.unwindInfo);
    delete[] static_cast<uint8_t*>(linked.unwindInfo);
    unregisterLeakRoot(reinterpret_cast<void*>(linked.main), linked.codeSize);
    munmap(reinterpret_cast<void*>(linked.main), linked.codeSize);
    linked = LinkResult();
}
