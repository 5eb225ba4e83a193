// startup/userlibs.cpp: fills the pointer slots of a module's user-library
// functions. A library that cannot be loaded, or a name it does not export,
// gets a routine that raises the error only when the program calls it.
// Owns the loaded libraries until the runtime shuts down.
#include "startup/userlibs.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "language/strings.h"

namespace {

const kvCommand kUserLibInternals[] = {
    {"_kvLoadLibs", fn(_kvLoadLibs)},
    {"_kvStrToCStr", fn(_kvStrToCStr)},
    {"_kvCStrToStr", fn(_kvCStrToStr)},
};

std::vector<void*> libraries;

struct TextBuffer {
    char* text = nullptr;
    size_t capacity = 0;
};
TextBuffer ring[256];
unsigned ringCounter = 0;

void libNotFound() { kvRuntimeError("User lib not found"); }
void functionNotFound() { kvRuntimeError("User lib function not found"); }

void* openLibrary(const char* name) {
    if (void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return lib;
    const char* base = std::getenv("korvopath");
    if (!base || !*base) return nullptr;
    const std::string path = std::string(base) + "/userlibs/" + name;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

std::span<const kvCommand> userLibInternals() { return kUserLibInternals; }

bool userLibsCreate() { return true; }

void userLibsDestroy() {
    for (auto it = libraries.rbegin(); it != libraries.rend(); ++it) dlclose(*it);
    libraries.clear();
}

extern "C" {

void _kvLoadLibs(const char* block) {
    // Library records: name, then function records (name, 4-byte slot
    // address) up to an empty name; the block ends with an empty library name.
    while (*block) {
        const char* libName = block;
        block += std::strlen(block) + 1;
        void* lib = openLibrary(libName);
        if (lib) libraries.push_back(lib);
        while (*block) {
            const char* fnName = block;
            block += std::strlen(block) + 1;
            uint32_t slotAddress;
            std::memcpy(&slotAddress, block, 4);
            block += 4;
            void* target = reinterpret_cast<void*>(&libNotFound);
            if (lib) {
                target = dlsym(lib, fnName);
                if (!target) target = reinterpret_cast<void*>(&functionNotFound);
            }
            std::memcpy(reinterpret_cast<void*>(uintptr_t(slotAddress)), &target, sizeof target);
        }
        ++block;
    }
}

const char* _kvStrToCStr(StringRecord* str) {
    TextBuffer& buf = ring[ringCounter++ % 256];
    const size_t len = str ? str->size : 0;
    if (!buf.text || buf.capacity < len) {
        std::free(buf.text);
        buf.capacity = 0;
        buf.text = static_cast<char*>(std::malloc(len + 1));
        if (!buf.text) {
            _kvStrRelease(str);
            kvOutOfMemory();
        }
        buf.capacity = len;
    }
    if (len) std::memcpy(buf.text, str->data, len);
    buf.text[len] = 0;
    _kvStrRelease(str);
    return buf.text;
}

StringRecord* _kvCStrToStr(const char* text) { return _kvStrConst(text); }

}  // extern "C"
