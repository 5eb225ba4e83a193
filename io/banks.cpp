// io/banks.cpp: memory banks, raw byte blocks a program sizes, peeks and
// pokes. Owns every live bank and every library CallDLL loaded; frees what
// is left when the module is destroyed. Offsets and sizes are checked on
// every call, so no command touches memory outside its bank.
#include "io/banks.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/runtime.h"
#include "io/stream.h"
#include "language/str.h"

namespace {

struct Bank {
    static constexpr HandleKind kHandleKind = HandleKind::Bank;
    char* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;
    int32_t handle = 0;
    size_t place = 0;  // its index in `banks`
    ~Bank() { std::free(data); }
};

// The live banks in no particular order: freeing one moves the last into its
// place, so a program that makes and frees banks all the time pays nothing
// for the others.
std::vector<std::unique_ptr<Bank>> banks;
std::map<std::string, void*> libraries;

// Each string spells out a command's signature: a leading % returns an integer, # a float, $ a
// string, and no mark returns nothing. Parameters are marked the same way and must match the C++
// function in order and type, with defaults equal to those in banks.h.
const kvCommand kBankCommands[] = {
    {"%CreateBank%size=0", fn(CreateBank)},
    {"FreeBank%bank", fn(FreeBank)},
    {"%BankSize%bank", fn(BankSize)},
    {"ResizeBank%bank%size", fn(ResizeBank)},
    {"CopyBank%src_bank%src_offset%dest_bank%dest_offset%count", fn(CopyBank)},
    {"%PeekByte%bank%offset", fn(PeekByte)},
    {"%PeekShort%bank%offset", fn(PeekShort)},
    {"%PeekInt%bank%offset", fn(PeekInt)},
    {"#PeekFloat%bank%offset", fn(PeekFloat)},
    {"PokeByte%bank%offset%value", fn(PokeByte)},
    {"PokeShort%bank%offset%value", fn(PokeShort)},
    {"PokeInt%bank%offset%value", fn(PokeInt)},
    {"PokeFloat%bank%offset#value", fn(PokeFloat)},
    {"%ReadBytes%bank%file%offset%count", fn(ReadBytes)},
    {"%WriteBytes%bank%file%offset%count", fn(WriteBytes)},
    {"%CallDLL$dll_name$func_name%in_bank=0%out_bank=0", fn(CallDLL)},
};

Bank& bankOf(int32_t handle) { return kvLookup<Bank>(handle, "kvBank does not exist"); }

// Rounds up to a multiple of 16 by adding 15 and clearing the low four bits: 0 stays 0, 16 stays
// 16, 17 becomes 32.
int32_t roundUp16(int64_t n) { return int32_t((n + 15) & ~int64_t(15)); }

void requireSize(int32_t size) {
    if (size < 0) kvRuntimeError("Illegal bank size");
}

// The bytes [offset, offset + width) must lie inside the bank.
char* at(Bank& b, int32_t offset, int32_t width) {
    // The sum is taken in 64 bits because an offset near the int32_t maximum would otherwise wrap
    // negative and pass. In a 10-byte bank a 4-byte access at offset 6 fits (6 + 4 = 10), and one
    // at 7 raises the error.
    if (offset < 0 || int64_t(offset) + width > b.size) kvRuntimeError("Offset out of range");
    return b.data + offset;
}

// A count of 0 is accepted even at offset == size, so an empty transfer at the very end of a bank
// is no error.
void requireRange(const Bank& b, int32_t offset, int32_t count) {
    if (offset < 0 || count < 0 || int64_t(offset) + count > b.size) kvRuntimeError("Offset out of range");
}

void* library(const std::string& name) {
    auto it = libraries.find(name);
    if (it != libraries.end()) return it->second;
    void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Only successful loads are remembered, so a library that failed to load is tried again on the
    // next call. The key is the name as passed in; dlopen counts its references, so one library
    // cached under two names is rightly closed twice.
    if (lib) libraries.emplace(name, lib);
    return lib;
}

}  // namespace

std::span<const kvCommand> bankCommands() { return kBankCommands; }

bool banksCreate() { return true; }

void banksDestroy() {
    // The handles go first because the loop still reads b->handle, which is gone after the clear.
    for (auto& b : banks) kvHandles().remove(b->handle);
    banks.clear();
    for (auto& [name, lib] : libraries) dlclose(lib);
    libraries.clear();
}

int32_t CreateBank(int32_t size) {
    requireSize(size);
    auto bank = std::make_unique<Bank>();
    bank->capacity = roundUp16(size);
    bank->data = static_cast<char*>(std::calloc(size_t(bank->capacity > 0 ? bank->capacity : 16), 1));
    if (!bank->data) kvRuntimeError("Out of memory");
    bank->size = size;
    bank->handle = kvHandles().add(HandleKind::Bank, bank.get());
    bank->place = banks.size();
    banks.push_back(std::move(bank));
    return banks.back()->handle;
}

void FreeBank(int32_t bank) {
    Bank* b = kvFind<Bank>(bank);
    if (!b) return;
    kvHandles().remove(bank);
    const size_t place = b->place;
    if (place + 1 != banks.size()) {
        banks[place] = std::move(banks.back());
        banks[place]->place = place;
    }
    banks.pop_back();
}

int32_t BankSize(int32_t bank) { return bankOf(bank).size; }

void ResizeBank(int32_t bank, int32_t size) {
    Bank& b = bankOf(bank);
    requireSize(size);
    // Shrinking keeps the buffer and its capacity, so growing back later needs no allocation.
    if (size <= b.size) {
        b.size = size;
        return;
    }
    if (size > b.capacity) {
        // Growing by at least half keeps repeated small resizes from copying the bank each time.
        // From capacity 32, a request for 33 gives 48, while a request for 100 exceeds 48 and
        // gives 112.
        const int64_t grown = int64_t(b.capacity) * 3 / 2;
        const int32_t capacity = roundUp16(grown > size ? grown : size);
        char* data = static_cast<char*>(std::malloc(size_t(capacity)));
        if (!data) kvRuntimeError("Out of memory");
        std::memcpy(data, b.data, size_t(b.size));
        std::free(b.data);
        b.data = data;
        b.capacity = capacity;
    }
    // Clears every newly exposed byte. That covers fresh malloc memory as well as old contents
    // left behind by an earlier shrink, so grown space reads as zero either way.
    std::memset(b.data + b.size, 0, size_t(size - b.size));
    b.size = size;
}

void CopyBank(int32_t srcBank, int32_t srcOffset, int32_t destBank, int32_t destOffset, int32_t count) {
    Bank& src = bankOf(srcBank);
    Bank& dst = bankOf(destBank);
    requireRange(src, srcOffset, count);
    requireRange(dst, destOffset, count);
    // memmove, because source and destination may be the same bank with overlapping ranges.
    if (count) std::memmove(dst.data + destOffset, src.data + srcOffset, size_t(count));
}

// The unsigned cast makes a byte of 0xFF read as 255 rather than -1.
int32_t PeekByte(int32_t bank, int32_t offset) { return static_cast<unsigned char>(*at(bankOf(bank), offset, 1)); }

int32_t PeekShort(int32_t bank, int32_t offset) {
    uint16_t v;
    // memcpy allows any offset, odd ones included, without an unaligned load. The unsigned 16-bit
    // value widens without a sign, so results run from 0 to 65535.
    std::memcpy(&v, at(bankOf(bank), offset, 2), 2);
    return v;
}

int32_t PeekInt(int32_t bank, int32_t offset) {
    int32_t v;
    std::memcpy(&v, at(bankOf(bank), offset, 4), 4);
    return v;
}

float PeekFloat(int32_t bank, int32_t offset) {
    float v;
    std::memcpy(&v, at(bankOf(bank), offset, 4), 4);
    return v;
}

void PokeByte(int32_t bank, int32_t offset, int32_t value) { *at(bankOf(bank), offset, 1) = char(value); }

void PokeShort(int32_t bank, int32_t offset, int32_t value) {
    // Keeps the low 16 bits: -1 is stored as 0xFFFF and PeekShort returns it as 65535.
    const uint16_t v = uint16_t(value);
    std::memcpy(at(bankOf(bank), offset, 2), &v, 2);
}

void PokeInt(int32_t bank, int32_t offset, int32_t value) { std::memcpy(at(bankOf(bank), offset, 4), &value, 4); }

void PokeFloat(int32_t bank, int32_t offset, float value) { std::memcpy(at(bankOf(bank), offset, 4), &value, 4); }

int32_t ReadBytes(int32_t bank, int32_t file, int32_t offset, int32_t count) {
    Bank& b = bankOf(bank);
    Stream& s = streamOf(file);
    // Handles and range are checked before the stream is touched, so a bad call consumes no input.
    // The result is the stream's own count, which can be less than asked for.
    requireRange(b, offset, count);
    return count ? s.read(b.data + offset, count) : 0;
}

int32_t WriteBytes(int32_t bank, int32_t file, int32_t offset, int32_t count) {
    Bank& b = bankOf(bank);
    Stream& s = streamOf(file);
    requireRange(b, offset, count);
    return count ? s.write(b.data + offset, count) : 0;
}

int32_t CallDLL(StringRecord* dllName, StringRecord* funcName, int32_t inBank, int32_t outBank) {
    const Str dll(dllName), func(funcName);
    // Handle 0 means no bank was given. Any other handle must exist, and it is checked before a
    // library is loaded.
    Bank* in = inBank ? &bankOf(inBank) : nullptr;
    Bank* out = outBank ? &bankOf(outBank) : nullptr;
    // A name with a folder in it is a path like any other; a bare name goes
    // through the system's library search.
    // A name with a zero byte names no library and no function; an empty
    // name would make the system hand back the runtime itself.
    if (dll.empty() || kvHasZeroByte(dll.view()) || kvHasZeroByte(func.view())) return 0;
    const bool hasFolder = dll.view().find_first_of("/\\") != std::string_view::npos;
    void* lib = library(hasFolder ? kvResolvePath(dll.view()) : dll.str());
    if (!lib) return 0;
    using Entry = int (*)(void*, int, void*, int);
    auto entry = reinterpret_cast<Entry>(dlsym(lib, func.str().c_str()));
    if (!entry) return 0;
    // The function works directly on the banks' memory, with no copy in between, so what it writes
    // to the out bank is there on return. A bank left out arrives as a null pointer with size 0.
    return entry(in ? in->data : nullptr, in ? in->size : 0, out ? out->data : nullptr, out ? out->size : 0);
}
