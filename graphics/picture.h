// graphics/picture.h: decoding picture files into 32-bit ARGB pixels, top row
// first. Only this reader's source file sees the decoding library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct gxPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // width * height, top row first
    bool hasAlpha = false;       // 32 bits per pixel, or a transparency table
};

// Reads a picture file; the type comes from the content, else from the text
// after the first "." of the name. False when it cannot be read.
bool gxLoadPicture(const std::string& path, gxPicture& out);
