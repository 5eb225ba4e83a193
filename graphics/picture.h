// graphics/picture.h: decoding picture files into 32-bit ARGB pixels, top row
// first. Only this reader's source file sees the decoding library.
//
// Accepted formats: BMP, PNG, JPEG, TGA, GIF, PCX, DDS, TIFF and PSD, with 8
// or 16 bits per channel (16-bit channels are reduced to 8 bits). Every
// other format is refused. Every file is treated as hostile: the picture's
// size is read from its header and a picture beyond kMaxPixels is refused
// before any pixel memory is taken; TGA, PSD and DDS are read by our own
// bounded readers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct gxPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // width * height, top row first
    bool hasAlpha = false;       // an alpha channel, or a transparency table
};

// The largest picture a canvas can hold. The fuzz build lowers it so that
// each input decodes within the fuzzer's memory and time limits.
#ifndef KV_MAX_PICTURE_PIXELS
#define KV_MAX_PICTURE_PIXELS (int64_t(1) << 26)
#endif
inline constexpr int64_t kMaxPicturePixels = KV_MAX_PICTURE_PIXELS;

// Reads a picture file; the type comes from the content, else from the
// file name's extension. False when it cannot be read, is of a format not
// accepted, or is too big; never a partial picture.
bool gxLoadPicture(const std::string& path, gxPicture& out);

// The same for picture bytes already in memory; `name` only supplies the
// extension for content that does not tell its type.
bool gxDecodePicture(std::span<const uint8_t> bytes, std::string_view name, gxPicture& out);
