// libFuzzer target: picture decoding of arbitrary bytes. Content that names
// no format goes to the TGA reader, as a file named *.tga would.
#include <cstddef>
#include <cstdint>

#include "graphics/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gxPicture picture;
    gxDecodePicture({data, size}, "fuzz.tga", picture);
    return 0;
}
