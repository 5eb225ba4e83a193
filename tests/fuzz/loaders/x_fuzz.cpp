// libFuzzer target: .x model reading of arbitrary bytes, through both an
// identity and a mirroring loader matrix.
#include "loaders/model_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvload::ModelData m;
    kvload::readXMemory(data, size, kvload::kIdentityMatrix, 0, m);
    kvload::readXMemory(data, size, kvload::k3dsLoaderMatrix, 0, m);
    return 0;
}
