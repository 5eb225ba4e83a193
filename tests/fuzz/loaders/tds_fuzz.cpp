// libFuzzer target: 3DS model reading of arbitrary bytes, with the swap
// matrix and with the animation-only flag.
#include "loaders/model_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvload::ModelData m;
    kvload::read3dsMemory(data, size, kvload::k3dsLoaderMatrix, 0, m);
    kvload::read3dsMemory(data, size, kvload::kIdentityMatrix, kvload::kLoadAnimationOnly, m);
    return 0;
}
