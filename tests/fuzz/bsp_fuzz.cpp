// libFuzzer target: BSP level reading of arbitrary bytes, without a 3D
// scene (no textures or lightmaps are made).
#include <cstddef>
#include <cstdint>

#include "engine3d/bsp/bsp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (BspRecord* record = bspParse({data, size}, BspLoadOptions{}, false)) bspRelease(record);
    return 0;
}
