// libFuzzer target: the module image reader and linker on arbitrary bytes,
// against a few runtime names. Linked images are released at once; nothing
// placed is ever run.
#include <cstddef>
#include <cstdint>

#include "startup/linker.h"

namespace {

void command() {}
int data = 0;

const kvCommand kRuntime[] = {
    {"$CommandLine", reinterpret_cast<const void*>(&command)},
    {"_kvStrLoad", reinterpret_cast<const void*>(&command)},
    {"_kvIntType", &data},
    {"PositionEntity%entity#x#y#z%global=0", reinterpret_cast<const void*>(&command)},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    LinkResult linked = linkImage({bytes, size}, kRuntime);
    releaseImage(linked);
    return 0;
}
