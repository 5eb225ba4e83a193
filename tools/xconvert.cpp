// tools/xconvert.cpp: converts a text .x model file to another encoding.
//
//   xconvert bin|tzip|bzip INPUT.x OUTPUT.x
//
// bin: binary tokens; tzip: the text compressed in MSZIP blocks; bzip: the
// binary tokens compressed. Used at build time to make test fixtures.
#include <cstdio>
#include <cstring>

#include "loaders/reader_util.h"
#include "loaders/x_tokens.h"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "bin") && std::strcmp(argv[1], "tzip") && std::strcmp(argv[1], "bzip"))) {
        std::fprintf(stderr, "usage: xconvert bin|tzip|bzip INPUT.x OUTPUT.x\n");
        return 2;
    }
    std::vector<uint8_t> text, out;
    if (!kvload::readFile(argv[2], text)) {
        std::fprintf(stderr, "xconvert: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string error;
    bool binary = argv[1][0] == 'b', compress = argv[1][1] == 'z';
    if (!kvload::xEncode(text, binary, compress, out, error)) {
        std::fprintf(stderr, "xconvert: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    FILE* f = std::fopen(argv[3], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "xconvert: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
