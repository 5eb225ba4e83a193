// libFuzzer target: MD2 model reading of arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "engine3d/md2/md2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    delete md2Parse({data, size});
    return 0;
}
