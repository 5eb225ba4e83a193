// libFuzzer target: K3D model reading of arbitrary bytes.
#include "loaders/model_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvload::ModelData m;
    kvload::readK3dMemory(data, size, 0, m);
    return 0;
}
