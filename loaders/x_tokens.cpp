// loaders/x_tokens.cpp: .x tokenising and MSZIP inflation through zlib.
#include "loaders/x_tokens.h"

#include <zlib.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace kvload {
namespace {

// Binary token codes.
enum : uint16_t {
    // The codes are the 16-bit values that nextBinary reads and xEncode writes. Lists, names and
    // strings carry a 32-bit count after the code; braces and separators are the bare code.
    kName = 1, kString = 2, kInteger = 3, kGuid = 5, kIntList = 6, kFloatList = 7,
    kOBrace = 0x0a, kCBrace = 0x0b, kOParen = 0x0c, kCParen = 0x0d, kOBracket = 0x0e, kCBracket = 0x0f,
    kOAngle = 0x10, kCAngle = 0x11, kDot = 0x12, kComma = 0x13, kSemicolon = 0x14, kTemplate = 0x1f,
    kWord = 0x28, kArray = 0x34,
};

// Files inflate to at most this much: far above any model, and a bound on
// what a forged size field can make us allocate.
constexpr size_t kMaxInflated = size_t(512) << 20;

// Digits are left out here because numberAt uses this test on the character after a number: "12;"
// stays a number while "12a" does not.
bool isNameStart(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// Digits, '-' and '.' may also stand first in a name as nextText reads it, which is why nextText
// tries a number before a name.
bool isNameChar(uint8_t c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at b ("-12.375", "0.5", "7."; no exponent) when its
// digits after leading zeros and before trailing zeros of the fraction are
// at most 15 and the fraction has at most 22 digits: then those digits as an
// integer and the power of ten are both exact doubles and their quotient is
// the correctly rounded value, the one std::from_chars gives. False (and
// nothing read) for anything else.
bool plainDecimal(const char* b, const char* limit, double& value, const char*& end) {
    // 1e22 is the largest power of ten a double holds exactly, so the table ends there and the
    // check on fractionDigits keeps `scale` inside it.
    static constexpr double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = b;
    const bool negative = p < limit && *p == '-';
    if (negative) ++p;
    // One pass over the digits; `kept` and its counts stop at the last
    // non-zero digit of the fraction ("1.500000" is 15 / 10).
    uint64_t digits = 0;
    int significant = 0, fractionDigits = 0;
    const char* start = p;
    for (; p < limit && isDigit(*p); ++p) {
        // A very long run of digits may wrap this unsigned value. That does no harm: by then the
        // significant count is past 15, or the wrapped part is trailing zeros that never reach
        // `kept`.
        digits = digits * 10 + uint64_t(*p - '0');
        // Leading zeros leave `digits` at 0 and are not counted, so "007" has one significant
        // digit.
        significant += digits != 0;
    }
    bool any = p != start;
    uint64_t kept = digits;
    int keptSignificant = significant, scale = 0;
    if (p < limit && *p == '.') {
        start = ++p;
        for (; p < limit && isDigit(*p); ++p) {
            digits = digits * 10 + uint64_t(*p - '0');
            significant += digits != 0;
            ++fractionDigits;
            // For "1.500000" the 5 sets kept = 15 and scale = 1; the zeros after it change only
            // `digits` and fractionDigits.
            if (*p != '0') kept = digits, keptSignificant = significant, scale = fractionDigits;
        }
        any |= p != start;
    }
    // An exponent is refused even after good digits, so from_chars reads the whole number instead
    // of this function stopping at the 'e'.
    if (!any || fractionDigits > 22 || keptSignificant > 15 || (p < limit && (*p == 'e' || *p == 'E'))) return false;
    // "-12.375" gives 12375 / 1000 with scale 3. One division of two exact values rounds once,
    // whereas multiplying by 0.001 would round twice.
    const double magnitude = scale ? double(kept) / kPowers[scale] : double(kept);
    value = negative ? -magnitude : magnitude;
    end = p;
    return true;
}

// Rebuilds the file as if it had never been compressed: the 16-byte header, then every block's
// output in turn. `total` counts that header too. On failure `out` may hold a partial result, so
// callers must go by the return value.
bool inflateMszip(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error) {
    // 16-byte header kept as it is, then the total inflated size and blocks
    // of: inflated size (u16), stored size (u16, with the "CK" mark), "CK",
    // raw deflate data that may refer back to the previous block.
    if (size < 20) return error = "truncated compressed file", false;
    uint32_t total;
    std::memcpy(&total, data + 16, 4);
    if (total < 16 || total > kMaxInflated) return error = "bad inflated size", false;
    out.assign(data, data + 16);
    size_t pos = 20;
    z_stream z{};
    // Negative window bits select raw deflate, since the blocks carry no zlib header or checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return error = "zlib failure", false;
    bool ok = true;
    size_t prevStart = 0, prevSize = 0;
    while (ok && out.size() < total && pos + 6 <= size) {
        uint16_t raw, stored;
        std::memcpy(&raw, data + pos, 2);
        std::memcpy(&stored, data + pos + 2, 2);
        // `stored` counts the two mark bytes, so less than 2 is impossible and would wrap avail_in
        // below. The loop condition has already made sure that the six bytes up to the mark exist.
        if (stored < 2 || pos + 4 + stored > size || data[pos + 4] != 'C' || data[pos + 5] != 'K' ||
            out.size() + raw > total) {
            ok = false;
            break;
        }
        // Each block is a deflate stream of its own. The reset clears the window, so the previous
        // block's output has to be given back as the dictionary before inflating.
        inflateReset(&z);
        if (prevSize) inflateSetDictionary(&z, out.data() + prevStart, uInt(prevSize));
        size_t start = out.size();
        // The resize may move the buffer, so next_out is taken after it. The dictionary pointer
        // was used before it, and zlib keeps its own copy.
        out.resize(start + raw);
        z.next_in = const_cast<Bytef*>(data + pos + 6);
        z.avail_in = stored - 2;
        z.next_out = out.data() + start;
        z.avail_out = raw;
        int rc = inflate(&z, Z_FINISH);
        // Z_BUF_ERROR is accepted because a full output buffer can stop zlib before it sees the
        // end of the stream. What counts is that exactly `raw` bytes came out.
        if ((rc != Z_STREAM_END && rc != Z_BUF_ERROR) || z.avail_out != 0) ok = false;
        prevStart = start, prevSize = raw;
        pos += 4 + stored;
    }
    inflateEnd(&z);
    // Input that runs out early leaves the loop with `ok` still true; the size comparison catches
    // it.
    if (!ok || out.size() != total) return error = "corrupt compressed data", false;
    return true;
}

}  // namespace

// Must succeed before next() is called, on a new lexer: it does not reset the list state or the
// bad flag. Uncompressed data is not copied, so the caller's buffer has to outlive the lexer;
// compressed data is read from inflated_, which the lexer owns.
bool XLexer::open(const uint8_t* data, size_t size, std::string& error) {
    if (size < 16 || std::memcmp(data, "xof ", 4) != 0) return error = "not an .x file", false;
    std::string format(reinterpret_cast<const char*>(data + 8), 4), fsize(reinterpret_cast<const char*>(data + 12), 4);
    // The float size only matters to binary float lists; text numbers are always parsed as
    // doubles.
    if (fsize == "0064") doubles_ = true;
    else if (fsize != "0032") return error = "bad float size", false;
    if (format == "tzip" || format == "bzip") {
        if (!inflateMszip(data, size, inflated_, error)) return false;
        data = inflated_.data();
        size = inflated_.size();
    } else if (format != "txt " && format != "bin ") {
        return error = "unknown .x encoding", false;
    }
    // The first letter tells the encoding for compressed files as well: "bzip" and "bin " are
    // binary, "tzip" and "txt " are text.
    binary_ = format[0] == 'b';
    p_ = data;
    size_ = size;
    // The inflated buffer starts with the same 16-byte header, so one start offset serves all
    // encodings. Both kinds of buffer hold at least 16 bytes, which keeps size_ - pos_ from
    // wrapping.
    pos_ = 16;
    return true;
}

XToken XLexer::next() { return binary_ ? nextBinary() : nextText(); }

bool XLexer::skipBlanks() {
    for (size_t pos = pos_;;) {
        while (pos < size_ && (p_[pos] <= ' ')) ++pos;
        // pos_ is stored on every round, so it ends on the first byte of a token or at the end of
        // the data, even when a comment is the last thing in the file.
        pos_ = pos;
        if (pos >= size_) return false;
        const uint8_t c = p_[pos];
        if (c == '#' || (c == '/' && pos + 1 < size_ && p_[pos + 1] == '/')) {
            while (pos < size_ && p_[pos] != '\n') ++pos;
            continue;
        }
        return true;
    }
}

// Reads at pos_ without moving it; the caller sets pos_ to `end` to accept the number. pos_ must
// be inside the data, as it is after skipBlanks returns true.
bool XLexer::numberAt(double& value, size_t& end) const {
    const uint8_t c = p_[pos_];
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) return false;
    const char* b = reinterpret_cast<const char*>(p_ + pos_);
    const char* limit = reinterpret_cast<const char*>(p_ + size_);
    // from_chars takes no leading plus sign, so it is stepped over here.
    if (*b == '+') ++b;
    const char* e;
    std::errc ec = std::errc();
    // The quick path takes the usual short decimals; exponents and long digit strings go to
    // from_chars, with the same result where both apply.
    if (!plainDecimal(b, limit, value, e)) {
        const std::from_chars_result r = std::from_chars(b, limit, value);
        e = r.ptr;
        ec = r.ec;
    }
    // A number must not run into a name ("2D" is a name).
    if (ec != std::errc() || (e != limit && isNameStart(uint8_t(*e)))) return false;
    end = size_t(reinterpret_cast<const uint8_t*>(e) - p_);
    return true;
}

void XLexer::moreNumbers(std::vector<double>& out) {
    if (binary_) {
        // The rest of a number list, when the file holds all of it.
        const size_t each = listFloat_ && doubles_ ? 8 : 4;
        // With 4-byte elements a list of 3 needs 12 bytes. If fewer remain nothing is taken, and
        // next() meets the truncated element and sets bad_.
        if (size_ - pos_ < size_t(listLeft_) * each) return;
        while (listLeft_) out.push_back(nextBinary().num);
        return;
    }
    double v;
    size_t end;
    while (skipBlanks()) {
        const uint8_t c = p_[pos_];
        if (c == ';' || c == ',') {
            ++pos_;
            continue;
        }
        // skipBlanks has left pos_ on the token that is not a number, so the next call to next()
        // returns that token whole.
        if (!numberAt(v, end)) return;
        pos_ = end;
        out.push_back(v);
    }
}

XToken XLexer::nextText() {
    XToken t;
    if (!skipBlanks()) return t;
    const uint8_t c = p_[pos_];
    // The separators between numbers are half the tokens of a mesh.
    if (c == ';' || c == ',') return ++pos_, t.type = XTok::Punct, t;
    if (c == '{') return ++pos_, t.type = XTok::OBrace, t;
    if (c == '}') return ++pos_, t.type = XTok::CBrace, t;
    if (c == '"') {
        // There are no escapes: the string ends at the next quote, whatever lies between. For
        // "a.bmp" in quotes e - pos_ - 1 is 5, the text without its quotes.
        size_t e = pos_ + 1;
        while (e < size_ && p_[e] != '"') ++e;
        // An unterminated string returns the default End token with bad_ set and pos_ unmoved, so
        // callers that loop until End stop here.
        if (e >= size_) return bad_ = true, t;
        t.type = XTok::String;
        t.text.assign(reinterpret_cast<const char*>(p_ + pos_ + 1), e - pos_ - 1);
        pos_ = e + 1;
        return t;
    }
    if (c == '<') {
        size_t e = pos_ + 1;
        while (e < size_ && p_[e] != '>') ++e;
        if (e >= size_) return bad_ = true, t;
        t.type = XTok::Guid;
        t.text.assign(reinterpret_cast<const char*>(p_ + pos_ + 1), e - pos_ - 1);
        pos_ = e + 1;
        return t;
    }
    double v;
    if (size_t end; numberAt(v, end)) {
        pos_ = end;
        t.type = XTok::Number;
        t.num = v;
        return t;
    }
    if (c == '+') return ++pos_, t.type = XTok::Punct, t;  // a sign without a number
    // Text that numberAt refused, such as "2D", arrives here and becomes a name.
    if (isNameChar(c)) {
        size_t e = pos_;
        while (e < size_ && isNameChar(p_[e])) ++e;
        t.text.assign(reinterpret_cast<const char*>(p_ + pos_), e - pos_);
        pos_ = e;
        t.type = t.text == "template" ? XTok::Template : XTok::Name;
        return t;
    }
    // Any other byte is consumed as one Punct, so the lexer always moves forward.
    ++pos_;
    t.type = XTok::Punct;
    return t;
}

XToken XLexer::nextBinary() {
    XToken t;
    // Reads a count or value and moves past it, or sets bad_. Comparing with the remaining size
    // rather than adding to pos_ cannot overflow.
    auto u32 = [&](uint32_t& v) {
        if (size_ - pos_ < 4) return bad_ = true, false;
        std::memcpy(&v, p_ + pos_, 4);
        pos_ += 4;
        return true;
    };
    // List elements have no token code of their own, so a pending list must be served before the
    // next two bytes are taken for a code.
    if (listLeft_) {
        --listLeft_;
        t.type = XTok::Number;
        // Only float lists widen to 8 bytes in files marked "0064"; integer lists keep 4 bytes per
        // element.
        if (listFloat_ && doubles_) {
            if (size_ - pos_ < 8) return bad_ = true, XToken{};
            double d;
            std::memcpy(&d, p_ + pos_, 8);
            pos_ += 8;
            t.num = d;
        } else {
            uint32_t v;
            if (!u32(v)) return XToken{};
            if (listFloat_) {
                float f;
                std::memcpy(&f, &v, 4);
                t.num = f;
            } else {
                // Integers are unsigned: all bits set gives 4294967295, not -1.
                t.num = v;
            }
        }
        return t;
    }
    if (size_ - pos_ < 2) {
        // Ending exactly at the last byte is a normal End; a single byte left over is half a code
        // and marks the data bad.
        if (pos_ != size_) bad_ = true;
        return t;
    }
    uint16_t code;
    std::memcpy(&code, p_ + pos_, 2);
    pos_ += 2;
    uint32_t n;
    switch (code) {
    case kName:
    case kString:
        if (!u32(n)) return XToken{};
        if (size_ - pos_ < n) return bad_ = true, XToken{};
        t.type = code == kName ? XTok::Name : XTok::String;
        t.text.assign(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n;
        if (code == kString) {
            if (size_ - pos_ < 2) return bad_ = true, XToken{};
            // The two bytes are skipped without looking at their value, but they must be present.
            pos_ += 2;  // the terminating separator token
        }
        return t;
    case kInteger:
        if (!u32(n)) return XToken{};
        t.type = XTok::Number;
        t.num = n;
        return t;
    case kGuid:
        if (size_ - pos_ < 16) return bad_ = true, XToken{};
        // The 16 bytes are passed over and `text` stays empty, unlike in the text encoding, where
        // it holds the characters between the angle brackets.
        pos_ += 16;
        t.type = XTok::Guid;
        return t;
    case kIntList:
    case kFloatList:
        if (!u32(n)) return XToken{};
        // The list header itself comes out as a Punct, so a list with count 0 needs no special
        // case: the next call simply reads a new code.
        listLeft_ = n;
        listFloat_ = code == kFloatList;
        t.type = XTok::Punct;
        return t;
    case kOBrace: t.type = XTok::OBrace; return t;
    case kCBrace: t.type = XTok::CBrace; return t;
    case kTemplate: t.type = XTok::Template; return t;
    default:
        // Separators and the type keywords of template bodies are told apart no further, since
        // they all become Punct without text. The braces and `template` were taken by the cases
        // above.
        if ((code >= kOParen && code <= kSemicolon) || (code >= kWord && code <= kArray)) {
            t.type = XTok::Punct;
            return t;
        }
        bad_ = true;
        return XToken{};
    }
}

// Tokenises the text with XLexer and writes each token in the form nextBinary reads, or keeps the
// text body as it is when `binary` is false. `out` is meaningful only when this returns true.
bool xEncode(const std::vector<uint8_t>& text, bool binary, bool compress, std::vector<uint8_t>& out,
             std::string& error) {
    XLexer lex;
    if (!lex.open(text.data(), text.size(), error)) return false;
    std::vector<uint8_t> body;
    // Both helpers write the low byte first, whatever the host's byte order.
    auto put16 = [&](uint16_t v) { body.insert(body.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) body.push_back(uint8_t(v >> (8 * i)));
    };
    if (!binary) {
        body.assign(text.begin() + 16, text.end());
    } else {
        // Runs of numbers become lists: integers while they are whole and
        // non-negative, otherwise floats.
        std::vector<double> run;
        auto flush = [&] {
            if (run.empty()) return;
            bool ints = true;
            // The range tests come before the cast because converting a double outside the
            // uint32_t range is undefined. One odd value decides for the whole run: 1, 2, 0.5
            // becomes a float list of three.
            for (double d : run) ints &= d >= 0 && d <= 4294967295.0 && d == double(uint32_t(d));
            put16(ints ? kIntList : kFloatList);
            put32(uint32_t(run.size()));
            for (double d : run) {
                if (ints) put32(uint32_t(d));
                else {
                    // Floats are written in 32 bits, matching the "0032" in the header, so
                    // 16777217 in a float run becomes 16777216.
                    float f = float(d);
                    uint32_t u;
                    std::memcpy(&u, &f, 4);
                    put32(u);
                }
            }
            run.clear();
        };
        for (XToken t = lex.next(); t.type != XTok::End; t = lex.next()) {
            if (t.type == XTok::Number) {
                run.push_back(t.num);
                continue;
            }
            // Separators are dropped without a flush, so "1;2;3;" becomes one list of three rather
            // than three lists.
            if (t.type == XTok::Punct) continue;
            // Numbers collected so far stand before this token in the text, so they must be
            // written before it.
            flush();
            switch (t.type) {
            case XTok::Name:
            case XTok::String:
                put16(t.type == XTok::Name ? kName : kString);
                put32(uint32_t(t.text.size()));
                body.insert(body.end(), t.text.begin(), t.text.end());
                // nextBinary expects two bytes after every string and rejects the file if they are
                // cut off.
                if (t.type == XTok::String) put16(kSemicolon);
                break;
            case XTok::Guid:
                put16(kGuid);
                // The characters of the GUID are not carried over; the filler keeps the length
                // that nextBinary steps over.
                body.insert(body.end(), 16, 0);
                break;
            case XTok::OBrace: put16(kOBrace); break;
            case XTok::CBrace: put16(kCBrace); break;
            case XTok::Template: put16(kTemplate); break;
            default: break;
            }
        }
        flush();
        // The loop ends at End both for finished and for malformed text, so only this check tells
        // them apart.
        if (lex.bad()) return error = "malformed text", false;
    }
    std::string head = std::string("xof 0303") + (compress ? (binary ? "bzip" : "tzip") : (binary ? "bin " : "txt ")) + "0032";
    out.assign(head.begin(), head.end());
    if (!compress) {
        out.insert(out.end(), body.begin(), body.end());
        return true;
    }
    // The total includes the 16-byte header, as inflateMszip expects; an empty body gives 16 and
    // no blocks.
    uint32_t total = uint32_t(body.size() + 16);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(total >> (8 * i)));
    size_t prev = 0, prevSize = 0;
    // Blocks are as long as deflate's window. A body of 70000 bytes is cut at 0, 32768 and 65536,
    // the last block holding 4464.
    for (size_t at = 0; at < body.size(); at += 32768) {
        size_t n = std::min<size_t>(32768, body.size() - at);
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // The dictionary must be exactly the block before, because that is what inflateMszip
        // supplies when it reads this one.
        if (prevSize) deflateSetDictionary(&z, body.data() + prev, uInt(prevSize));
        // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH
        // completes the block.
        std::vector<uint8_t> packed(deflateBound(&z, uLong(n)));
        z.next_in = body.data() + at;
        z.avail_in = uInt(n);
        z.next_out = packed.data();
        z.avail_out = uInt(packed.size());
        deflate(&z, Z_FINISH);
        size_t stored = packed.size() - z.avail_out;
        deflateEnd(&z);
        // The stored size, with the two mark bytes, has to fit its 16-bit field.
        if (stored + 2 > 65535) return error = "block does not compress", false;
        out.insert(out.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(stored + 2), uint8_t((stored + 2) >> 8), 'C', 'K'});
        out.insert(out.end(), packed.begin(), packed.begin() + stored);
        prev = at, prevSize = n;
    }
    return true;
}

}  // namespace kvload
