// language/float_text.cpp: number <-> text conversions shared by the string
// internals, Data reads, object printing and every command that turns a
// number into text. The float form is six significant digits with the
// runtime's own fixed/exponent layout ("1.0", "123457.0", "1.e+008").
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "language/strings.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For a well-formed number text (digits, optional point and digits, optional
// exponent) whose value is not zero: the power of ten p with the value in
// [10^(p-1), 10^p). Only its sign matters to the caller, which asks about
// values far outside the float range, so the exponent saturates.
int64_t decimalMagnitude(std::string_view number) {
    size_t i = 0;
    int64_t p = 0;
    bool seen = false;  // a non-zero digit
    for (; i < number.size() && isDigit(number[i]); ++i) {
        if (number[i] != '0') seen = true;
        if (seen) ++p;
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && isDigit(number[i]) && !seen; ++i) {
            if (number[i] != '0') seen = true;
            else --p;
        }
        while (i < number.size() && isDigit(number[i])) ++i;
    }
    if (!seen) return 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) minus = number[i++] == '-';
        int64_t e = 0;
        for (; i < number.size() && isDigit(number[i]); ++i) e = std::min<int64_t>(e * 10 + (number[i] - '0'), int64_t(1) << 40);
        p += minus ? -e : e;
    }
    return p;
}

}  // namespace

int32_t kvTextToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;  // wraps like the 32-bit arithmetic it stands for
    while (i < text.size() && isDigit(text[i])) value = value * 10u + uint32_t(text[i++] - '0');
    return int32_t(negative ? 0u - value : value);
}

float kvTextToFloat(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Longest prefix of the form digits [. digits] [e [sign] digits] with at
    // least one mantissa digit; hexadecimal, "inf" and "nan" are not numbers.
    const size_t start = i;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0f;
    size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            end = j;
        }
    }
    // One rounding, straight to single precision: the nearest float to the
    // decimal value whatever the number of digits.
    float value = 0.0f;
    const auto result = std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves value untouched when the number lies beyond the
        // float range either way: overflow gives infinity, underflow zero.
        value = decimalMagnitude(text.substr(start, end - start)) > 0 ? HUGE_VALF : 0.0f;
    }
    return negative ? -value : value;
}

int kvFloatText(float value, char* buf) {
    const double d = value;
    if (std::isnan(d)) return std::snprintf(buf, 32, "NaN");
    if (std::isinf(d)) return std::snprintf(buf, 32, d > 0 ? "Infinity" : "-Infinity");

    // Six significant digits, correctly rounded: d1.d2...d6e+XX.
    char sci[32];
    std::snprintf(sci, sizeof sci, "%.5e", std::fabs(d));
    char digits[7] = {sci[0], sci[2], sci[3], sci[4], sci[5], sci[6], 0};
    int e = std::atoi(sci + 8) + 1;  // value = 0.d1...d6 x 10^e
    if (d == 0.0) e = 0;
    const bool negative = std::signbit(d) && d != 0.0;

    char* out = buf;
    if (negative) *out++ = '-';
    if (e <= -3 || e >= 9) {
        int last = 5;
        while (last > 0 && digits[last] == '0') --last;
        *out++ = digits[0];
        *out++ = '.';
        for (int k = 1; k <= last; ++k) *out++ = digits[k];
        const int x = e - 1;
        out += std::snprintf(out, 16, "e%c%03d", x < 0 ? '-' : '+', x < 0 ? -x : x);
        return int(out - buf);
    }
    char fixed[24];
    int n = 0;
    int point;
    if (e <= 0) {
        fixed[n++] = '0';
        fixed[n++] = '.';
        for (int k = 0; k < -e; ++k) fixed[n++] = '0';
        for (int k = 0; k < 6; ++k) fixed[n++] = digits[k];
        point = 1;
    } else if (e <= 5) {
        for (int k = 0; k < e; ++k) fixed[n++] = digits[k];
        fixed[n++] = '.';
        for (int k = e; k < 6; ++k) fixed[n++] = digits[k];
        point = e;
    } else {
        for (int k = 0; k < 6; ++k) fixed[n++] = digits[k];
        for (int k = 6; k < e; ++k) fixed[n++] = '0';
        fixed[n++] = '.';
        fixed[n++] = '0';
        point = n;  // nothing to strip
    }
    while (n > point + 2 && fixed[n - 1] == '0') --n;
    std::memcpy(out, fixed, size_t(n));
    out += n;
    return int(out - buf);
}
