// graphics/picture.cpp: picture decoding. The file is read into memory and
// its format told from its first bytes (or, for TGA, which has no
// signature, from its footer or the name's extension); formats outside the
// accepted list are refused. The picture's size is read from the header
// alone, by FreeImage's header-only mode or by our own reading of the few
// header fields, and a picture too big to hold is refused before any pixel
// memory is taken; where the decoder would fill missing rows with blanks,
// the data is checked to be all there first. TGA, PSD and DDS go through
// our own bounded readers: FreeImage's loop, over-allocate or write outside
// their buffers on corrupt files. Whatever cannot be read gives false, never a
// partial picture.
#include "graphics/picture.h"

#include <FreeImage.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/paths.h"
#include "core/report.h"

namespace {

// Files beyond this many bytes cannot hold an accepted picture of at most
// kMaxPicturePixels (16-bit RGBA with headers is the widest layout).
constexpr int64_t kMaxFileBytes = kMaxPicturePixels * 8 + (int64_t(1) << 20);

enum class Format { Unknown, Bmp, Png, Jpeg, Tga, Gif, Pcx, Dds, Tiff, Psd };

// Set when a decoder reports data that ends early or cannot be decoded: the
// JPEG decoder then fills the missing rows with grey and the TIFF reader
// keeps what it had, and both still report success.
thread_local bool dataEndedEarly = false;

// Every message of the decoding libraries goes to the debug log, none to the
// program's output.
void logDecoderMessage(const char* library, const char* text) {
    char line[512];
    std::snprintf(line, sizeof line, "%s: %s", library, text ? text : "");
    kvLog(line);
}

void onDecoderMessage(FREE_IMAGE_FORMAT fif, const char* message) {
    if (fif == FIF_JPEG && message && std::strstr(message, "Premature end")) dataEndedEarly = true;
    logDecoderMessage("FreeImage", message);
}

// The TIFF library prints its errors and warnings itself unless handlers
// are set; it comes in with FreeImage, so its setters are found at run time.
using TiffHandler = void (*)(const char* module, const char* format, va_list args);
using TiffSetHandler = TiffHandler (*)(TiffHandler);

void formatTiffMessage(const char* module, const char* format, va_list args, bool error) {
    char text[400];
    std::vsnprintf(text, sizeof text, format, args);
    // FreeImage asks about tags the library does not know on every file;
    // anything else from a decoder means the pixels are not all there.
    if (error && (!module || std::strcmp(module, "TIFFFieldWithTag") != 0)) dataEndedEarly = true;
    char line[480];
    std::snprintf(line, sizeof line, "%s%s%s", module ? module : "", module ? ": " : "", text);
    logDecoderMessage("TIFF", line);
}

void onTiffError(const char* module, const char* format, va_list args) { formatTiffMessage(module, format, args, true); }
void onTiffWarning(const char* module, const char* format, va_list args) {
    formatTiffMessage(module, format, args, false);
}

void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(onDecoderMessage);
        for (const auto& [name, handler] : {std::pair{"TIFFSetErrorHandler", &onTiffError},
                                            std::pair{"TIFFSetWarningHandler", &onTiffWarning}})
            if (void* setter = dlsym(RTLD_DEFAULT, name)) reinterpret_cast<TiffSetHandler>(setter)(handler);
    });
}

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

bool startsWith(std::span<const uint8_t> b, const char* magic, size_t n) {
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

// The lower-cased text after the last "." of the file name; empty without one.
std::string extension(std::string_view name) {
    const size_t slash = name.find_last_of("/\\");
    const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(file.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

bool isTgaFooter(std::span<const uint8_t> b) {
    static const char kSignature[] = "TRUEVISION-XFILE.";  // with its zero byte: 18 bytes
    return b.size() >= 18 + 26 && std::memcmp(b.data() + b.size() - 18, kSignature, 18) == 0;
}

Format detect(std::span<const uint8_t> b, std::string_view name) {
    if (startsWith(b, "\x89PNG\r\n\x1a\n", 8)) return Format::Png;
    if (startsWith(b, "\xff\xd8\xff", 3)) return Format::Jpeg;
    if (startsWith(b, "GIF87a", 6) || startsWith(b, "GIF89a", 6)) return Format::Gif;
    if (startsWith(b, "II*\0", 4) || startsWith(b, "MM\0*", 4)) return Format::Tiff;
    if (startsWith(b, "8BPS", 4)) return Format::Psd;
    if (startsWith(b, "DDS ", 4)) return Format::Dds;
    if (startsWith(b, "BM", 2)) return Format::Bmp;
    const std::string ext = extension(name);
    if (isTgaFooter(b) || ext == "tga" || ext == "targa") return Format::Tga;
    // PCX: manufacturer 10, a known version, run-length encoding flag and a
    // plane depth of 1, 2, 4 or 8 bits.
    if (b.size() >= 128 && b[0] == 10 && b[1] <= 5 && b[1] != 1 && b[2] <= 1 &&
        (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8))
        return Format::Pcx;
    return Format::Unknown;
}

FREE_IMAGE_FORMAT libraryFormat(Format f) {
    switch (f) {
    case Format::Bmp: return FIF_BMP;
    case Format::Png: return FIF_PNG;
    case Format::Jpeg: return FIF_JPEG;
    case Format::Gif: return FIF_GIF;
    case Format::Pcx: return FIF_PCX;
    case Format::Tiff: return FIF_TIFF;
    default: return FIF_UNKNOWN;
    }
}

bool sizeAllowed(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= kMaxPicturePixels && h <= kMaxPicturePixels && w * h <= kMaxPicturePixels;
}

// --- header sizes where the library has no header-only mode ----------------

// A GIF's logical screen and its first frame must both be small enough,
// and the frame's coded data long enough for its pixels: the decoder
// allocates the frame's size. A code of w bits gives at most 2^w pixels and
// codes are at most 12 bits wide, so a byte gives at most 8 x 4096 / 12.
bool gifSizeAllowed(std::span<const uint8_t> b) {
    if (b.size() < 13 || !sizeAllowed(le16(&b[6]), le16(&b[8]))) return false;
    size_t at = 13;
    if (b[10] & 0x80) at += size_t(3) << ((b[10] & 7) + 1);  // global colour table
    while (at < b.size()) {
        const uint8_t block = b[at++];
        if (block == 0x2C) {  // image descriptor, a local colour table, the code size, then sub-blocks
            if (at + 9 > b.size()) return false;
            const int64_t w = le16(&b[at + 4]), h = le16(&b[at + 6]);
            if (!sizeAllowed(w, h)) return false;
            const uint8_t flags = b[at + 8];
            at += 9 + ((flags & 0x80) ? size_t(3) << ((flags & 7) + 1) : 0) + 1;
            int64_t coded = 0;
            while (at < b.size() && b[at] != 0) {
                coded += std::min<int64_t>(b[at], int64_t(b.size() - at - 1));
                at += size_t(b[at]) + 1;
            }
            return coded * 8 * 4096 / 12 >= w * h;
        }
        if (block != 0x21 || at >= b.size()) return false;  // only extensions come before it
        ++at;  // the extension's label, then sub-blocks up to an empty one
        while (at < b.size() && b[at] != 0) at += size_t(b[at]) + 1;
        ++at;
    }
    return false;
}

// A PCX file must hold every row of every plane: the decoder would leave
// missing rows blank and report success. Run-length data is only counted.
bool pcxDataPresent(std::span<const uint8_t> b) {
    if (b.size() < 128) return false;
    const int64_t w = int64_t(le16(&b[8])) - le16(&b[4]) + 1, h = int64_t(le16(&b[10])) - le16(&b[6]) + 1;
    if (!sizeAllowed(w, h)) return false;
    const int64_t need = int64_t(b[65]) * le16(&b[66]) * h;
    if (need <= 0) return false;
    if (b[2] == 0) return 128 + need <= int64_t(b.size());
    int64_t got = 0;
    for (size_t i = 128; got < need;) {
        if (i >= b.size()) return false;
        const uint8_t c = b[i++];
        if ((c & 0xC0) == 0xC0) {
            if (i++ >= b.size()) return false;
            got += c & 0x3F;
        } else {
            ++got;
        }
    }
    return true;
}

// An uncompressed BMP must hold all of its rows, for the same reason.
bool bmpDataPresent(std::span<const uint8_t> b) {
    if (b.size() < 26) return false;
    const uint32_t headerSize = le32(&b[14]);
    int64_t w, h, bpp, compression = 0;
    if (headerSize == 12) {
        w = le16(&b[18]), h = le16(&b[20]), bpp = le16(&b[24]);
    } else {
        if (b.size() < 34) return false;
        w = int32_t(le32(&b[18])), h = int32_t(le32(&b[22])), bpp = le16(&b[28]), compression = le32(&b[30]);
    }
    if (h < 0) h = -h;
    if (!sizeAllowed(w, h)) return false;
    if (compression != 0 && compression != 3) return true;  // run-length data: the decoder's own checks
    const int64_t rowBytes = (w * bpp + 31) / 32 * 4;
    return int64_t(le32(&b[10])) + rowBytes * h <= int64_t(b.size());
}

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// A JPEG's frame header, found by walking the segments before the first
// scan: the picture's size must be allowed, and the file must be long
// enough to hold one bit for each coded unit (every unit takes at least a
// one-bit code in the first scan), or the decoder would allocate the whole
// picture, and for a progressive file every coefficient of it, for data
// that is not there.
bool jpegHeaderAllowed(std::span<const uint8_t> b) {
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return false;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // a scan or the end before any frame header
        const size_t length = be16(&b[at + 2]);
        if (length < 2 || b.size() - at - 2 < length) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            const uint8_t* f = &b[at + 4];
            if (length < 8) return false;
            const int64_t h = be16(f + 1), w = be16(f + 3);
            const size_t components = f[5];
            if (components == 0 || length < 8 + 3 * components || !sizeAllowed(w, h)) return false;
            int64_t hMax = 1, vMax = 1;
            for (size_t c = 0; c < components; ++c) {
                hMax = std::max<int64_t>(hMax, f[7 + 3 * c] >> 4);
                vMax = std::max<int64_t>(vMax, f[7 + 3 * c] & 15);
            }
            const int64_t units = (w + 8 * hMax - 1) / (8 * hMax) * ((h + 8 * vMax - 1) / (8 * vMax));
            return int64_t(b.size()) * 8 >= units;
        }
        at += 2 + length;
    }
    return false;
}

// A PNG's size must be allowed and its compressed data long enough for the
// rows it claims: deflate packs at most 1032 bytes into one, and the
// decoder allocates the whole picture before it inflates a row.
bool pngHeaderAllowed(std::span<const uint8_t> b) {
    if (b.size() < 33 || std::memcmp(&b[12], "IHDR", 4) != 0) return false;
    const int64_t w = be32(&b[16]), h = be32(&b[20]);
    const int depth = b[24], colourType = b[25];
    if (!sizeAllowed(w, h)) return false;
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const int64_t rawBytes = h * ((w * channels * depth + 7) / 8);
    int64_t compressed = 0;
    for (size_t at = 8; b.size() - at >= 12;) {
        const uint64_t length = be32(&b[at]);
        if (std::memcmp(&b[at + 4], "IDAT", 4) == 0) compressed += int64_t(std::min<uint64_t>(length, b.size() - at - 8));
        if (std::memcmp(&b[at + 4], "IEND", 4) == 0 || length > b.size() - at - 12) break;
        at += 12 + size_t(length);
    }
    return compressed * 1032 + 64 >= rawBytes;
}

// A TIFF's first picture must have its pixel data in the file, enough of it
// for the rows it claims under its compression (none: every byte; PackBits
// packs at most 64 bytes into one, deflate 1032, LZW 4096), or the decoder
// allocates the whole picture and leaves what is missing blank. Other
// compressions are left to the decoder. The size itself is checked with the
// library's header-only mode.
class TiffDirectory {
public:
    explicit TiffDirectory(std::span<const uint8_t> bytes) : b_(bytes), big_(bytes.size() > 1 && bytes[0] == 'M') {}

    bool dataPlausible() {
        if (b_.size() < 8) return false;
        const uint64_t ifd = u32(4);
        if (ifd + 2 > b_.size()) return false;
        const size_t entries = u16(size_t(ifd));
        if (ifd + 2 + 12 * uint64_t(entries) > b_.size()) return false;
        int64_t w = 0, h = 0, samples = 1, bits = 1, compression = 1;
        size_t countsTag = 0, offsetsTag = 0;
        for (size_t e = 0; e < entries; ++e) {
            const size_t at = size_t(ifd) + 2 + 12 * e;
            switch (u16(at)) {
            case 256: w = value(at); break;
            case 257: h = value(at); break;
            case 258: bits = int64_t(element(at, 0)); break;  // the first sample's; samples are rarely mixed
            case 259: compression = value(at); break;
            case 277: samples = value(at); break;
            case 273:  // strips
            case 324:  // tiles
                offsetsTag = at;
                break;
            case 279:
            case 325:
                countsTag = at;
                break;
            default: break;
            }
        }
        if (!countsTag || !offsetsTag || !sizeAllowed(w, h) || bits <= 0 || bits > 64 || samples <= 0 || samples > 16)
            return false;
        const uint64_t n = u32(countsTag + 4);
        if (n == 0 || n != u32(offsetsTag + 4) || n > b_.size()) return false;
        uint64_t stored = 0;
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t count = element(countsTag, i), offset = element(offsetsTag, i);
            if (offset > b_.size() || count > b_.size() - offset) return false;  // data beyond the file
            stored += count;
        }
        const uint64_t raw = uint64_t(h) * uint64_t((w * samples * bits + 7) / 8);
        const uint64_t ratio = compression == 1 ? 1 : compression == 32773 ? 64
                             : compression == 8 || compression == 32946 ? 1032 : compression == 5 ? 4096 : 0;
        return ratio == 0 || stored * ratio >= raw;
    }

private:
    uint32_t u16(size_t at) const { return big_ ? be16(&b_[at]) : le16(&b_[at]); }
    uint32_t u32(size_t at) const { return big_ ? be32(&b_[at]) : le32(&b_[at]); }
    // A short or long value held in the entry itself.
    int64_t value(size_t at) const { return u16(at + 2) == 3 ? u16(at + 8) : u32(at + 8); }
    // Element i of a short or long array: in the entry when it fits, else at its offset; 0 outside the file.
    uint64_t element(size_t at, uint64_t i) const {
        const bool shortValues = u16(at + 2) == 3;
        const uint64_t size = shortValues ? 2 : 4, count = u32(at + 4);
        const uint64_t base = count * size <= 4 ? at + 8 : u32(at + 8);
        const uint64_t where = base + i * size;
        if (where + size > b_.size()) return uint64_t(-1);
        return shortValues ? u16(size_t(where)) : u32(size_t(where));
    }

    std::span<const uint8_t> b_;
    bool big_;
};

// --- our own TGA reader ------------------------------------------------------

class TgaReader {
public:
    explicit TgaReader(std::span<const uint8_t> bytes) : b_(bytes) {}

    bool read(gxPicture& out) {
        if (b_.size() < 18) return false;
        const uint8_t idLength = b_[0], mapType = b_[1], type = b_[2];
        const uint32_t mapFirst = le16(&b_[3]), mapLength = le16(&b_[5]);
        const uint8_t mapBits = b_[7];
        const int w = int(le16(&b_[12])), h = int(le16(&b_[14]));
        bits_ = b_[16];
        const uint8_t descriptor = b_[17];
        const int kind = type & 7;  // 1 colour-mapped, 2 true colour, 3 grey
        const bool rle = type & 8;
        if ((type & ~11) != 0 || kind == 0 || mapType > 1 || !sizeAllowed(w, h)) return false;
        if (kind == 1 && (mapType != 1 || (bits_ != 8 && bits_ != 16))) return false;
        if (kind == 2 && bits_ != 15 && bits_ != 16 && bits_ != 24 && bits_ != 32) return false;
        if (kind == 3 && bits_ != 8 && bits_ != 16) return false;
        pos_ = 18 + size_t(idLength);

        // The colour map; a true-colour picture may carry one it does not use.
        std::vector<uint32_t> map;
        if (mapType == 1) {
            if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
            const size_t entryBytes = (mapBits + 7) / 8;
            if (b_.size() < pos_ || (b_.size() - pos_) / entryBytes < mapLength) return false;
            if (kind == 1) {
                map.resize(mapLength);
                for (uint32_t i = 0; i < mapLength; ++i) map[i] = colour(&b_[pos_ + i * entryBytes], mapBits);
            }
            pos_ += mapLength * entryBytes;
        }

        const size_t pixelBytes = (bits_ + 7) / 8;
        const size_t count = size_t(w) * size_t(h);
        // Before the pixels are allocated, the data must be long enough to
        // cover them: every pixel stored, or one packet per 128 pixels.
        const size_t least = rle ? (count + 127) / 128 * (1 + pixelBytes) : count * pixelBytes;
        if (b_.size() < pos_ || b_.size() - pos_ < least) return false;
        std::vector<uint32_t> pixels(count);
        auto convert = [&](const uint8_t* p, uint32_t& dst) {
            if (kind == 1) {
                const uint32_t index = pixelBytes == 1 ? p[0] : le16(p);
                if (index < mapFirst || index - mapFirst >= map.size()) return false;
                dst = map[index - mapFirst];
            } else if (kind == 3) {
                const uint32_t alpha = bits_ == 16 ? p[1] : 0xFF;
                dst = alpha << 24 | uint32_t(p[0]) * 0x010101u;
            } else {
                dst = colour(p, bits_);
            }
            return true;
        };
        if (!rle) {
            if (b_.size() < pos_ || (b_.size() - pos_) / pixelBytes < count) return false;
            for (size_t i = 0; i < count; ++i)
                if (!convert(&b_[pos_ + i * pixelBytes], pixels[i])) return false;
        } else {
            // Packets may run across rows; each covers at most the pixels
            // still missing, and the data must last until the picture is full.
            for (size_t i = 0; i < count;) {
                if (pos_ >= b_.size()) return false;
                const uint8_t head = b_[pos_++];
                const size_t run = std::min<size_t>((head & 0x7f) + 1, count - i);
                if (head & 0x80) {
                    if (b_.size() - pos_ < pixelBytes) return false;
                    uint32_t c;
                    if (!convert(&b_[pos_], c)) return false;
                    pos_ += pixelBytes;
                    for (size_t k = 0; k < run; ++k) pixels[i++] = c;
                } else {
                    if ((b_.size() - pos_) / pixelBytes < run) return false;
                    for (size_t k = 0; k < run; ++k, pos_ += pixelBytes)
                        if (!convert(&b_[pos_], pixels[i++])) return false;
                }
            }
        }

        // Rows run bottom-up unless the descriptor says top-down; bit 4
        // mirrors the columns.
        const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
        out.width = w, out.height = h;
        out.argb.resize(count);
        for (int y = 0; y < h; ++y) {
            const uint32_t* src = pixels.data() + size_t(topDown ? y : h - 1 - y) * size_t(w);
            uint32_t* dst = out.argb.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) dst[x] = src[rightToLeft ? w - 1 - x : x];
        }
        out.hasAlpha = (kind == 2 && bits_ == 32) || (kind == 3 && bits_ == 16) || (kind == 1 && mapBits == 32);
        return true;
    }

private:
    // A stored colour (B, G, R[, A] bytes, or 5-5-5 bits) as opaque ARGB,
    // keeping the alpha of 32-bit colours.
    static uint32_t colour(const uint8_t* p, int bits) {
        if (bits <= 16) {
            const uint32_t v = le16(p);
            auto five = [](uint32_t c) { return (c << 3) | (c >> 2); };
            return 0xFF000000u | five((v >> 10) & 31) << 16 | five((v >> 5) & 31) << 8 | five(v & 31);
        }
        const uint32_t alpha = bits == 32 ? p[3] : 0xFF;
        return alpha << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

    std::span<const uint8_t> b_;
    size_t pos_ = 0;
    uint8_t bits_ = 0;
};

// --- our own PSD reader ------------------------------------------------------

// The merged picture of a PSD or PSB file: grey, indexed, RGB or CMYK with
// 8 or 16 bits per channel, raw or run-length (PackBits) coded, with an
// alpha channel after the colour channels when there is one. Every length
// and offset is checked against the file before it is used.
class PsdReader {
public:
    explicit PsdReader(std::span<const uint8_t> bytes) : b_(bytes) {}

    bool read(gxPicture& out) {
        if (b_.size() < 26) return false;
        const uint32_t version = be16(&b_[4]);
        const uint32_t channels = be16(&b_[12]);
        const uint32_t h = be32(&b_[14]), w = be32(&b_[18]);
        const uint32_t depth = be16(&b_[22]), mode = be16(&b_[24]);
        if ((version != 1 && version != 2) || channels < 1 || channels > 56 || !sizeAllowed(w, h)) return false;
        if (depth != 8 && depth != 16) return false;
        size_t colours;  // colour channels of the mode
        switch (mode) {
        case 1: colours = 1; break;
        case 2: colours = 1; break;
        case 3: colours = 3; break;
        case 4: colours = 4; break;
        default: return false;
        }
        if (mode == 2 && depth != 8) return false;
        if (channels < colours) return false;
        const size_t used = std::min<size_t>(channels, colours + 1);  // the colours and an alpha channel
        pos_ = 26;
        std::span<const uint8_t> palette;
        if (!section(4, palette)) return false;  // colour mode data: the palette of indexed pictures
        if (mode == 2 && palette.size() < 768) return false;
        std::span<const uint8_t> skipped;
        if (!section(4, skipped) || !section(version == 2 ? 8 : 4, skipped)) return false;  // resources, layers
        if (b_.size() - pos_ < 2) return false;
        const uint32_t compression = be16(&b_[pos_]);
        pos_ += 2;

        const size_t bytesPerSample = depth / 8, rowBytes = size_t(w) * bytesPerSample;
        // The data must be there before the planes are allocated: raw
        // samples in full, or every coded row (a row of PackBits data
        // takes at least one byte per 128 samples).
        const size_t countBytes = version == 2 ? 4 : 2;
        if (compression == 0) {
            if ((b_.size() - pos_) / rowBytes / h < used) return false;
        } else if (compression == 1) {
            const size_t rows = size_t(channels) * h;
            if ((b_.size() - pos_) / countBytes < rows) return false;
            uint64_t coded = 0;
            for (size_t r = 0; r < used * h; ++r)
                coded += countBytes == 4 ? be32(&b_[pos_ + r * 4]) : be16(&b_[pos_ + r * 2]);
            if (coded > b_.size() - pos_ - rows * countBytes || coded * 128 < uint64_t(rowBytes) * used * h) return false;
        } else {
            return false;  // zip-coded data is not read
        }
        std::vector<std::vector<uint8_t>> planes(used, std::vector<uint8_t>(size_t(w) * h));
        if (compression == 0) {
            for (size_t c = 0; c < used; ++c)
                for (size_t i = 0; i < size_t(w) * h; ++i) planes[c][i] = b_[pos_ + (c * size_t(w) * h + i) * bytesPerSample];
        } else {
            // A table of every row's coded length (all channels), then the rows.
            const size_t rows = size_t(channels) * h;
            size_t at = pos_ + rows * countBytes;
            std::vector<uint8_t> row(rowBytes);
            for (size_t r = 0; r < used * h; ++r) {
                const size_t coded = countBytes == 4 ? be32(&b_[pos_ + r * 4]) : be16(&b_[pos_ + r * 2]);
                if (b_.size() - at < coded || !unpack(b_.subspan(at, coded), row)) return false;
                at += coded;
                uint8_t* dst = planes[r / h].data() + (r % h) * w;
                for (size_t x = 0; x < w; ++x) dst[x] = row[x * bytesPerSample];
            }
        }

        out.width = int(w), out.height = int(h);
        out.hasAlpha = used > colours;
        out.argb.resize(size_t(w) * h);
        for (size_t i = 0; i < out.argb.size(); ++i) {
            const uint32_t a = out.hasAlpha ? planes[colours][i] : 0xFF;
            uint32_t r, g, bl;
            if (mode == 1) {
                r = g = bl = planes[0][i];
            } else if (mode == 2) {
                const uint8_t k = planes[0][i];
                r = palette[k], g = palette[256 + k], bl = palette[512 + k];
            } else if (mode == 3) {
                r = planes[0][i], g = planes[1][i], bl = planes[2][i];
            } else {
                // Stored CMYK values are inverted: 255 is no ink.
                const uint32_t k = planes[3][i];
                r = planes[0][i] * k / 255, g = planes[1][i] * k / 255, bl = planes[2][i] * k / 255;
            }
            out.argb[i] = a << 24 | r << 16 | g << 8 | bl;
        }
        return true;
    }

private:
    // A length-prefixed section; its bytes must lie inside the file.
    bool section(size_t lengthBytes, std::span<const uint8_t>& out) {
        if (b_.size() - pos_ < lengthBytes) return false;
        uint64_t n = be32(&b_[pos_]);
        if (lengthBytes == 8) n = n << 32 | be32(&b_[pos_ + 4]);
        pos_ += lengthBytes;
        if (b_.size() - pos_ < n) return false;
        out = b_.subspan(pos_, size_t(n));
        pos_ += size_t(n);
        return true;
    }

    // PackBits: a count byte n, then n + 1 literal bytes (n < 128) or one
    // byte repeated 257 - n times (n > 128). The row must come out whole.
    static bool unpack(std::span<const uint8_t> in, std::vector<uint8_t>& row) {
        size_t i = 0, o = 0;
        while (o < row.size()) {
            if (i >= in.size()) return false;
            const uint8_t n = in[i++];
            if (n < 128) {
                const size_t len = std::min<size_t>(n + 1, row.size() - o);
                if (in.size() - i < size_t(n) + 1) return false;
                std::memcpy(row.data() + o, in.data() + i, len);
                i += size_t(n) + 1, o += len;
            } else if (n > 128) {
                if (i >= in.size()) return false;
                const size_t len = std::min<size_t>(257 - n, row.size() - o);
                std::memset(row.data() + o, in[i++], len);
                o += len;
            }
        }
        return true;
    }

    std::span<const uint8_t> b_;
    size_t pos_ = 0;
};

// --- our own DDS reader ------------------------------------------------------

// The top level of a DDS surface: uncompressed pixels described by channel
// masks (RGB, luminance or alpha only, 8 to 32 bits), or DXT1, DXT3 or DXT5
// blocks. The data must be all there before anything is allocated.
class DdsReader {
public:
    explicit DdsReader(std::span<const uint8_t> bytes) : b_(bytes) {}

    bool read(gxPicture& out) {
        if (b_.size() < 128 || le32(&b_[4]) != 124) return false;
        const uint32_t h = le32(&b_[12]), w = le32(&b_[16]);
        const uint32_t flags = le32(&b_[80]);
        if (!sizeAllowed(w, h)) return false;
        const std::span<const uint8_t> data = b_.subspan(128);
        out.width = int(w), out.height = int(h);
        if (flags & 4) {  // a four-character code: block compression
            int kind;
            if (std::memcmp(&b_[84], "DXT1", 4) == 0) kind = 1;
            else if (std::memcmp(&b_[84], "DXT3", 4) == 0) kind = 3;
            else if (std::memcmp(&b_[84], "DXT5", 4) == 0) kind = 5;
            else return false;
            const size_t bw = (w + 3) / 4, bh = (h + 3) / 4, blockBytes = kind == 1 ? 8 : 16;
            if (data.size() / blockBytes / bh < bw) return false;
            out.argb.resize(size_t(w) * h);
            out.hasAlpha = true;
            for (size_t by = 0; by < bh; ++by)
                for (size_t bx = 0; bx < bw; ++bx)
                    decodeBlock(kind, &data[(by * bw + bx) * blockBytes], bx * 4, by * 4, out);
            return true;
        }
        const uint32_t bits = le32(&b_[88]);
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
        const size_t bytes = bits / 8;
        if (data.size() / bytes / h < w) return false;
        const uint32_t rMask = le32(&b_[92]), gMask = le32(&b_[96]), bMask = le32(&b_[100]);
        const uint32_t aMask = (flags & 3) ? le32(&b_[104]) : 0;  // alpha pixels, or alpha only
        const bool luminance = flags & 0x20000;
        if (!(flags & 0x40) && !luminance && !(flags & 2)) return false;
        out.hasAlpha = aMask != 0;
        out.argb.resize(size_t(w) * h);
        for (size_t i = 0; i < out.argb.size(); ++i) {
            uint32_t px = 0;
            for (size_t k = 0; k < bytes; ++k) px |= uint32_t(data[i * bytes + k]) << (8 * k);
            const uint32_t a = aMask ? channel(px, aMask) : 0xFF;
            uint32_t r = channel(px, rMask), g = channel(px, gMask), bl = channel(px, bMask);
            if (luminance) g = bl = r;
            out.argb[i] = a << 24 | r << 16 | g << 8 | bl;
        }
        return true;
    }

private:
    // The bits a mask selects, scaled to 0..255; 0 for an empty mask.
    static uint32_t channel(uint32_t px, uint32_t mask) {
        if (!mask) return 0;
        const int shift = __builtin_ctz(mask);
        const uint64_t max = mask >> shift;
        return uint32_t(((px & mask) >> shift) * 255 / max);
    }

    static uint32_t rgb565(uint32_t c) {
        const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, bl = c & 31;
        return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (bl << 3 | bl >> 2);
    }

    static uint32_t mix(uint32_t x, uint32_t y, uint32_t wx, uint32_t wy) {
        uint32_t out = 0;
        for (int s = 0; s < 24; s += 8)
            out |= (((x >> s & 255) * wx + (y >> s & 255) * wy) / (wx + wy)) << s;
        return out;
    }

    // One 4 x 4 block at (x0, y0); pixels beyond the picture's edge are
    // decoded and dropped. The colour block of DXT3 and DXT5 always has four
    // opaque colours; only DXT1 knows the three-colour mode with
    // transparent black.
    static void decodeBlock(int kind, const uint8_t* block, size_t x0, size_t y0, gxPicture& out) {
        const uint8_t* colourBlock = kind == 1 ? block : block + 8;
        const uint32_t c0 = le16(colourBlock), c1 = le16(colourBlock + 2), indices = le32(colourBlock + 4);
        uint32_t colours[4] = {0xFF000000u | rgb565(c0), 0xFF000000u | rgb565(c1), 0, 0};
        if (kind != 1 || c0 > c1) {
            colours[2] = 0xFF000000u | mix(colours[0], colours[1], 2, 1);
            colours[3] = 0xFF000000u | mix(colours[0], colours[1], 1, 2);
        } else {
            colours[2] = 0xFF000000u | mix(colours[0], colours[1], 1, 1);
            colours[3] = 0;  // transparent black
        }
        uint32_t alphas[8] = {};
        uint64_t alphaBits = 0;
        if (kind == 5) {
            alphas[0] = block[0], alphas[1] = block[1];
            for (int k = 0; k < 6; ++k) alphaBits |= uint64_t(block[2 + k]) << (8 * k);
            if (alphas[0] > alphas[1])
                for (uint32_t k = 1; k < 7; ++k) alphas[k + 1] = ((7 - k) * alphas[0] + k * alphas[1] + 3) / 7;
            else {
                for (uint32_t k = 1; k < 5; ++k) alphas[k + 1] = ((5 - k) * alphas[0] + k * alphas[1] + 2) / 5;
                alphas[6] = 0, alphas[7] = 255;
            }
        }
        for (size_t y = 0; y < 4; ++y)
            for (size_t x = 0; x < 4; ++x) {
                const size_t px = x0 + x, py = y0 + y;
                if (px >= size_t(out.width) || py >= size_t(out.height)) continue;
                const size_t i = y * 4 + x;
                uint32_t c = colours[(indices >> (2 * i)) & 3];
                if (kind == 3) {
                    const uint32_t a = (block[i / 2] >> (4 * (i % 2))) & 15;
                    c = (c & 0xFFFFFF) | (a * 17) << 24;
                } else if (kind == 5) {
                    c = (c & 0xFFFFFF) | alphas[(alphaBits >> (3 * i)) & 7] << 24;
                }
                out.argb[py * size_t(out.width) + px] = c;
            }
    }

    std::span<const uint8_t> b_;
};

// --- FreeImage for the other formats ----------------------------------------

// A 16-bit channel to 8 bits, rounded to nearest.
uint32_t to8(uint16_t v) { return (uint32_t(v) * 255u + 32767u) / 65535u; }

// Pixels of 16 bits per channel (grey, RGB or RGBA) reduced to 8 bits.
bool convertWide(FIBITMAP* dib, FREE_IMAGE_TYPE type, gxPicture& out) {
    const int w = int(FreeImage_GetWidth(dib)), h = int(FreeImage_GetHeight(dib));
    if (!sizeAllowed(w, h) || !FreeImage_GetBits(dib)) return false;
    out.width = w, out.height = h;
    out.hasAlpha = type == FIT_RGBA16;
    out.argb.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = FreeImage_GetScanLine(dib, h - 1 - y);
        uint32_t* dst = out.argb.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            if (type == FIT_UINT16) {
                const uint32_t g = to8(reinterpret_cast<const uint16_t*>(row)[x]);
                dst[x] = 0xFF000000u | g * 0x010101u;
            } else if (type == FIT_RGB16) {
                const FIRGB16& p = reinterpret_cast<const FIRGB16*>(row)[x];
                dst[x] = 0xFF000000u | to8(p.red) << 16 | to8(p.green) << 8 | to8(p.blue);
            } else {
                const FIRGBA16& p = reinterpret_cast<const FIRGBA16*>(row)[x];
                dst[x] = to8(p.alpha) << 24 | to8(p.red) << 16 | to8(p.green) << 8 | to8(p.blue);
            }
        }
    }
    return true;
}

// 24-bit pixels (B, G, R bytes, rows bottom-up) as opaque ARGB, what
// converting them to 32 bits first would give, without that copy.
bool convertRgb(FIBITMAP* dib, bool hasAlpha, gxPicture& out) {
    const int w = int(FreeImage_GetWidth(dib)), h = int(FreeImage_GetHeight(dib));
    const unsigned pitch = FreeImage_GetPitch(dib);
    const uint8_t* bits = FreeImage_GetBits(dib);
    if (!bits || !sizeAllowed(w, h)) return false;
    out.width = w, out.height = h, out.hasAlpha = hasAlpha;
    out.argb.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bits + size_t(h - 1 - y) * pitch;
        uint32_t* dst = out.argb.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + x * 3;
            dst[x] = 0xFF000000u | uint32_t(p[FI_RGBA_RED]) << 16 | uint32_t(p[FI_RGBA_GREEN]) << 8 | p[FI_RGBA_BLUE];
        }
    }
    return true;
}

bool convertBitmap(FIBITMAP* loaded, gxPicture& out) {
    const bool hasAlpha = FreeImage_GetBPP(loaded) == 32 || FreeImage_IsTransparent(loaded);
    if (FreeImage_GetBPP(loaded) == 24 && FreeImage_GetColorType(loaded) == FIC_RGB)
        return convertRgb(loaded, hasAlpha, out);
    FIBITMAP* bits32 = FreeImage_ConvertTo32Bits(loaded);
    if (!bits32) return false;
    const int w = int(FreeImage_GetWidth(bits32)), h = int(FreeImage_GetHeight(bits32));
    const unsigned pitch = FreeImage_GetPitch(bits32);
    const uint8_t* bits = FreeImage_GetBits(bits32);
    if (!bits || !sizeAllowed(w, h)) {
        FreeImage_Unload(bits32);
        return false;
    }
    out.width = w, out.height = h, out.hasAlpha = hasAlpha;
    out.argb.resize(size_t(w) * size_t(h));
    // Decoded rows run bottom-up; pixels are B, G, R, A bytes.
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bits + size_t(h - 1 - y) * pitch;
        uint32_t* dst = out.argb.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + x * 4;
            dst[x] = uint32_t(p[FI_RGBA_ALPHA]) << 24 | uint32_t(p[FI_RGBA_RED]) << 16 |
                     uint32_t(p[FI_RGBA_GREEN]) << 8 | p[FI_RGBA_BLUE];
        }
    }
    FreeImage_Unload(bits32);
    return true;
}

// FreeImage reads from our copy of the file; the handle lives as long as a
// load does.
class Memory {
public:
    explicit Memory(std::span<const uint8_t> b)
        : mem_(FreeImage_OpenMemory(const_cast<BYTE*>(b.data()), DWORD(b.size()))) {}
    ~Memory() {
        if (mem_) FreeImage_CloseMemory(mem_);
    }
    FIBITMAP* load(FREE_IMAGE_FORMAT fif, int flags) {
        if (!mem_ || !FreeImage_SeekMemory(mem_, 0, SEEK_SET)) return nullptr;
        return FreeImage_LoadFromMemory(fif, mem_, flags);
    }

private:
    FIMEMORY* mem_;
};

bool decodeWithLibrary(Format format, std::span<const uint8_t> bytes, gxPicture& out) {
    ensureInitialised();
    const FREE_IMAGE_FORMAT fif = libraryFormat(format);
    Memory mem(bytes);
    if (format == Format::Gif) {
        if (!gifSizeAllowed(bytes)) return false;
    } else if (format == Format::Jpeg) {
        // The library's header-only mode starts the decoder, which
        // allocates for the whole picture: our own reading only.
        if (!jpegHeaderAllowed(bytes)) return false;
    } else {
        if (format == Format::Png && !pngHeaderAllowed(bytes)) return false;
        if (format == Format::Tiff && !TiffDirectory(bytes).dataPlausible()) return false;
        if (format == Format::Bmp && !bmpDataPresent(bytes)) return false;
        if (format == Format::Pcx && !pcxDataPresent(bytes)) return false;
        FIBITMAP* header = mem.load(fif, FIF_LOAD_NOPIXELS);
        if (!header) return false;
        const bool allowed = sizeAllowed(FreeImage_GetWidth(header), FreeImage_GetHeight(header));
        FreeImage_Unload(header);
        if (!allowed) return false;
    }
    dataEndedEarly = false;
    FIBITMAP* loaded = mem.load(fif, 0);
    if (!loaded) return false;
    if (dataEndedEarly) {
        FreeImage_Unload(loaded);
        return false;
    }
    bool ok = false;
    switch (const FREE_IMAGE_TYPE type = FreeImage_GetImageType(loaded)) {
    case FIT_BITMAP: ok = convertBitmap(loaded, out); break;
    case FIT_UINT16:
    case FIT_RGB16:
    case FIT_RGBA16: ok = convertWide(loaded, type, out); break;
    default: break;  // floating-point and complex pixels: not a picture format we take
    }
    FreeImage_Unload(loaded);
    return ok;
}

}  // namespace

bool gxDecodePicture(std::span<const uint8_t> bytes, std::string_view name, gxPicture& out) {
    if (bytes.empty() || int64_t(bytes.size()) > kMaxFileBytes) return false;
    gxPicture pic;
    const Format format = detect(bytes, name);
    bool ok = false;
    if (format == Format::Tga)
        ok = TgaReader(bytes).read(pic);
    else if (format == Format::Psd)
        ok = PsdReader(bytes).read(pic);
    else if (format == Format::Dds)
        ok = DdsReader(bytes).read(pic);
    else if (format != Format::Unknown)
        ok = decodeWithLibrary(format, bytes, pic);
    if (!ok) return false;
    out = std::move(pic);
    return true;
}

bool gxLoadPicture(const std::string& name, gxPicture& out) {
    const std::string path = kvResolvePath(name);
    if (path.empty()) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    std::vector<uint8_t> bytes;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxFileBytes;
    if (ok) {
        bytes.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += size_t(got);
        }
        bytes.resize(done);  // a file that shrank while read gives what was there
    }
    close(fd);
    return ok && gxDecodePicture(bytes, path, out);
}
