// language/string_commands.cpp: the string group. Every argument string is
// consumed (adopted by a Str on entry) and every result is a new record.
// Positions at the interface are 1-based byte positions.
#include "language/string_commands.h"

#include <ctime>
#include <string>

#include "core/clock.h"
#include "core/runtime.h"
#include "language/str.h"

namespace {

// Implements the string commands on byte strings and lists them in a table with their parameters
// and defaults. Most commands adopt their arguments in a Str, check the numbers, work on a view of
// the text and build a new record. Upper and Lower instead change the argument's record and return
// it. Commands that build longer results reserve the room first, so the text is allocated at most
// once. Defaults written in the table match those in the header.
const kvCommand kStringCommands[] = {
    {"$String$string%repeat", fn(String)},
    {"$Left$string%count", fn(Left)},
    {"$Right$string%count", fn(Right)},
    {"$Replace$string$from$to", fn(Replace)},
    {"%Instr$string$find%from=1", fn(Instr)},
    {"$Mid$string%start%count=-1", fn(Mid)},
    {"$Upper$string", fn(Upper)},
    {"$Lower$string", fn(Lower)},
    {"$Trim$string", fn(Trim)},
    {"$LSet$string%size", fn(LSet)},
    {"$RSet$string%size", fn(RSet)},
    {"$Chr%ascii", fn(Chr)},
    {"$Hex%value", fn(Hex)},
    {"$Bin%value", fn(Bin)},
    {"%Asc$string", fn(Asc)},
    {"%Len$string", fn(Len)},
    {"$CurrentDate", fn(CurrentDate)},
    {"$CurrentTime", fn(CurrentTime)},
};

// Zero passes, so Left with a count of 0 gives an empty string.
void requirePositive(int32_t n) {
    if (n < 0) kvRuntimeError("parameter must be positive");
}

void requireAboveZero(int32_t n) {
    if (n <= 0) kvRuntimeError("parameter must be greater than 0");
}

// Bytes up to 32 and from 127 upward do not count as graphic, so Trim removes them from both ends.
bool isGraphic(unsigned char c) { return c >= 33 && c <= 126; }

std::tm localNow() { return kvClockLocalTime(); }

}  // namespace

std::span<const kvCommand> stringCommands() { return kStringCommands; }

StringRecord* String(StringRecord* string, int32_t repeat) {
    const Str s(string);
    // This must come before the length is computed, because a negative repeat would turn into a
    // huge unsigned number.
    if (repeat <= 0 || s.empty()) return kvNewString({});
    // The length is known in advance: refuse it or take it in one go.
    const uint64_t total = uint64_t(s.size()) * uint64_t(repeat);
    if (total > kvMaxStringLength) kvStringTooLong();
    Str out("");
    // The pointer stays valid while the text grows, since growing replaces the text buffer and not
    // the record.
    StringRecord* r = out.record();
    kvReserve(r, total);
    for (int32_t i = 0; i < repeat; ++i) kvAppend(r, s.view());
    return out.release();
}

StringRecord* Left(StringRecord* string, int32_t count) {
    const Str s(string);
    requirePositive(count);
    return kvNewString(s.view().substr(0, size_t(count)));
}

StringRecord* Right(StringRecord* string, int32_t count) {
    const Str s(string);
    requirePositive(count);
    const std::string_view v = s.view();
    // The size test prevents the subtraction from wrapping below zero: Right of "kettle" with 2
    // starts at 6 - 2 = 4 and gives "le", while a count of 9 gives the whole text.
    return kvNewString(size_t(count) >= v.size() ? v : v.substr(v.size() - size_t(count)));
}

StringRecord* Replace(StringRecord* string, StringRecord* from, StringRecord* to) {
    const Str s(string), f(from), t(to);
    const std::string_view text = s.view(), find = f.view(), with = t.view();
    // An empty search text occurs nowhere: the string comes back unchanged.
    if (find.empty()) return kvNewString(text);
    // Count the occurrences first: a result too long is refused before
    // anything is allocated, and the result is allocated once.
    uint64_t hits = 0;
    // The search resumes behind each hit, so hits do not overlap: "aa" occurs once in "aaa". The
    // copying loop below must step the same way for the total to hold.
    for (size_t p = text.find(find); p != std::string_view::npos; p = text.find(find, p + find.size())) ++hits;
    // For "banana" with "an" replaced by "o" this is 6 - 2 * 2 + 2 * 1 = 4, the length of "booa".
    const uint64_t total = text.size() - hits * find.size() + hits * with.size();
    if (total > kvMaxStringLength) kvStringTooLong();
    Str out("");
    kvReserve(out.record(), total);
    size_t p = 0;
    while (p < text.size()) {
        const size_t hit = text.find(find, p);
        if (hit == std::string_view::npos) break;
        out += text.substr(p, hit - p);
        out += with;
        p = hit + find.size();
    }
    // Copies what follows the last hit, or the whole text when there was none.
    if (p < text.size()) out += text.substr(p);
    return out.release();
}

int32_t Instr(StringRecord* string, StringRecord* find, int32_t from) {
    const Str s(string), f(find);
    requireAboveZero(from);
    const std::string_view text = s.view(), what = f.view();
    const size_t start = size_t(from) - 1;
    // An empty search text is found at the start position itself, up to one past the end: in "abc"
    // a from of 4 gives 4, and 5 gives 0.
    if (what.empty()) return start <= text.size() ? from : 0;
    if (start >= text.size() || text.size() - start < what.size()) return 0;
    const size_t hit = text.find(what, start);
    // The position counts from the start of the string, not from `from`: "an" in "banana" searched
    // from 3 is hit at index 3 and gives 4.
    return hit == std::string_view::npos ? 0 : int32_t(hit + 1);
}

StringRecord* Mid(StringRecord* string, int32_t start, int32_t count) {
    const Str s(string);
    requireAboveZero(start);
    const std::string_view text = s.view();
    const size_t first = size_t(start) - 1;
    // substr throws when its start lies beyond the end, so such a start returns an empty string
    // here.
    if (first >= text.size()) return kvNewString({});
    // A negative count means the rest of the text; a count that is too large is cut by substr.
    return kvNewString(count < 0 ? text.substr(first) : text.substr(first, size_t(count)));
}

StringRecord* Upper(StringRecord* string) {
    StringRecord* r = string ? string : kvNewString({});
    // The text may be shared with other records, which would change too without a private copy.
    kvMakeUnique(r);
    for (uint32_t i = 0; i < r->size; ++i)
        if (r->data[i] >= 'a' && r->data[i] <= 'z') r->data[i] = char(r->data[i] - 'a' + 'A');
    return r;  // the argument record is ours: hand it back as the result
}

StringRecord* Lower(StringRecord* string) {
    StringRecord* r = string ? string : kvNewString({});
    // As in Upper, the shared text must be split off before it is written to.
    kvMakeUnique(r);
    for (uint32_t i = 0; i < r->size; ++i)
        if (r->data[i] >= 'A' && r->data[i] <= 'Z') r->data[i] = char(r->data[i] - 'A' + 'a');
    return r;
}

StringRecord* Trim(StringRecord* string) {
    const Str s(string);
    std::string_view v = s.view();
    while (!v.empty() && !isGraphic(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    while (!v.empty() && !isGraphic(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    return kvNewString(v);
}

StringRecord* LSet(StringRecord* string, int32_t size) {
    const Str s(string);
    requirePositive(size);
    const std::string_view v = s.view();
    // A text that is too long keeps its first bytes here, whereas RSet keeps its last: "abcdef" at
    // size 4 gives "abcd" and "cdef".
    if (v.size() >= size_t(size)) return kvNewString(v.substr(0, size_t(size)));
    Str out(v);
    kvAppendFill(out.record(), ' ', size_t(size) - v.size());
    return out.release();
}

StringRecord* RSet(StringRecord* string, int32_t size) {
    const Str s(string);
    requirePositive(size);
    const std::string_view v = s.view();
    if (v.size() >= size_t(size)) return kvNewString(v.substr(v.size() - size_t(size)));
    Str out("");
    // The padding goes in before the text, so "7" at size 3 becomes two spaces and "7".
    kvAppendFill(out.record(), ' ', size_t(size) - v.size());
    out += v;
    return out.release();
}

StringRecord* Chr(int32_t ascii) {
    // Only the low eight bits count, so 321 gives the same byte as 65, "A".
    const char c = char(ascii & 0xff);
    // The explicit length of 1 lets Chr(0) give a string holding one zero byte instead of an empty
    // one.
    return kvNewString(std::string_view(&c, 1));
}

StringRecord* Hex(int32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    char buf[8];
    // Takes four bits at a time from the top, always giving eight digits: 255 becomes 000000FF and
    // -1 becomes FFFFFFFF.
    for (int i = 0; i < 8; ++i) buf[i] = kDigits[(uint32_t(value) >> (28 - 4 * i)) & 15];
    return kvNewString(std::string_view(buf, 8));
}

StringRecord* Bin(int32_t value) {
    char buf[32];
    // Works from the top bit down, so 5 becomes 29 zeros followed by 101.
    for (int i = 0; i < 32; ++i) buf[i] = char('0' + ((uint32_t(value) >> (31 - i)) & 1));
    return kvNewString(std::string_view(buf, 32));
}

int32_t Asc(StringRecord* string) {
    const Str s(string);
    // The unsigned cast keeps the result in 0 to 255, so -1 can only mean an empty string.
    return s.empty() ? -1 : int32_t(static_cast<unsigned char>(s.view()[0]));
}

// The temporary Str releases the argument once its size has been read.
int32_t Len(StringRecord* string) { return int32_t(Str(string).size()); }

StringRecord* CurrentDate() {
    // English month names whatever the locale.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm t = localNow();
    char buf[32];
    // tm_mon counts from 0 and tm_year from 1900, so month 2 picks "Mar" and the year needs 1900
    // added.
    std::snprintf(buf, sizeof buf, "%02d %s %04d", t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900);
    return kvNewString(buf);
}

StringRecord* CurrentTime() {
    const std::tm t = localNow();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return kvNewString(buf);
}
