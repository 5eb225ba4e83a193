// compiler/image_writer.cpp: the image buffer, its labels, symbols and
// relocations, the runtime records and the image file.
#include "compiler/image_writer.h"

#include <algorithm>
#include <cstring>

namespace kvc {

namespace {

// Collects a module's code and data in one growing byte buffer and turns it into an image file.
// Appending methods write at the end of the buffer, while references are recorded beside it:
// symbols and relocations by name and offset, labels as fixups that are patched into the bytes
// once the label has a position. The record writers are built from these same primitives, so they
// share the buffer and the single stored error. finish() comes last: it checks the collected state
// as a whole and only then serializes it, leaving the writer unchanged.
constexpr uint32_t kUnbound = UINT32_MAX;

// The record codes of startup/image_abi.h.
constexpr uint64_t kCustomTypeCode = 5;
constexpr uint64_t kVectorTypeCode = 6;

// The linker refuses any other name.
bool printableName(std::string_view name) {
    // Names are stored zero-terminated in the image, so the accepted range also keeps a zero byte
    // or a space from ever being part of one.
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= '!' && c <= '~'; });
}

// Shifting instead of copying memory fixes the byte order whatever the host: 0x01020304 is
// appended as 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A list is its entry count, then for each entry the name, a zero byte and the 32-bit offset.
// Entries are packed without padding, so a reader has to walk them in order.
void putEntries(std::vector<uint8_t>& out, const std::vector<NamedOffset>& entries) {
    putU32(out, uint32_t(entries.size()));
    for (const NamedOffset& e : entries) {
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
        putU32(out, e.offset);
    }
}

// Changes ASCII letters only and ignores the locale; other bytes pass through as they are.
std::string lowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

// Has to build the name exactly as typeRecord does. Since the reference is by name, a field may
// use a type whose record is written later, or the type being written itself.
FieldType FieldType::custom(std::string_view typeName) { return {moduleSymbol('t', typeName)}; }

// User names that differ only in case give the same symbol, so defining both "Thing" and "THING"
// as types is reported as a symbol defined twice.
std::string moduleSymbol(char kind, std::string_view userName) {
    return std::string("_") + kind + lowerCase(userName);
}

std::string labelSymbol(uint32_t number) { return "_" + std::to_string(number); }

// --- the buffer

void ImageWriter::align(uint32_t n) {
    while (n > 1 && bytes_.size() % n != 0) bytes_.push_back(0);
}

void ImageWriter::text(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
}

void ImageWriter::u32(uint32_t v) { putU32(bytes_, v); }

void ImageWriter::u64(uint64_t v) {
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}

// The bounds test is split in two so that it cannot wrap: offset + 4 could overflow 32 bits,
// whereas the subtraction runs only once offset is known to be within the buffer. memcpy is used
// because the field may be unaligned.
void ImageWriter::patch32(uint32_t offset, uint32_t value) {
    if (offset > bytes_.size() || bytes_.size() - offset < 4) return fail("patch past the end of the code");
    std::memcpy(bytes_.data() + offset, &value, 4);
}

uint32_t ImageWriter::read32(uint32_t offset) const {
    uint32_t v = 0;
    if (offset <= bytes_.size() && bytes_.size() - offset >= 4) std::memcpy(&v, bytes_.data() + offset, 4);
    return v;
}

// --- absolute fields

void ImageWriter::abs32(std::string_view symbol, int32_t addend) {
    addAbsolute(symbol, size());
    u32(uint32_t(addend));
}

// With the label at 40 and an addend of 4, the field ends up holding 44 and the linker adds the
// address of `__MAIN`.
void ImageWriter::abs32(Label label, int32_t addend) {
    // The image's own address is `__MAIN` (offset 0), so an address inside
    // the image is `__MAIN` plus the label's offset.
    const uint32_t field = size();
    // The field must exist before labelField runs, because a label that is already bound is
    // patched at once.
    u32(0);
    addAbsolute("__MAIN", field);
    labelField(label, field, 0, addend);
}

// The relocation covers the low half only and the upper half stays zero, so the word is a valid
// 64-bit pointer only for addresses below 4 GiB.
void ImageWriter::absWord(std::string_view symbol, int32_t addend) {
    abs32(symbol, addend);
    u32(0);
}

void ImageWriter::absWord(Label label, int32_t addend) {
    abs32(label, addend);
    u32(0);
}

// --- labels and symbols

Label ImageWriter::newLabel() {
    labels_.emplace_back();
    return Label{uint32_t(labels_.size() - 1)};
}

bool ImageWriter::checkLabel(Label label) {
    // The default label fails here too, since its id is UINT32_MAX.
    if (label.id < labels_.size()) return true;
    fail("a label that was not made by this writer");
    return false;
}

void ImageWriter::bind(Label label) {
    if (!checkLabel(label)) return;
    LabelState& l = labels_[label.id];
    if (l.position != kUnbound) return fail("label " + std::to_string(label.id) + " bound twice");
    l.position = size();
    for (const Fixup& f : l.waiting) applyFixup(l.position, f);
    // Clearing the list matters beyond memory: finish() takes a non-empty list as a label that was
    // used but never bound.
    l.waiting = {};
}

// Unlike checkLabel, this records no error for a label out of range; it just answers false.
bool ImageWriter::isBound(Label label) const {
    return label.id < labels_.size() && labels_[label.id].position != kUnbound;
}

uint32_t ImageWriter::positionOf(Label label) const { return isBound(label) ? labels_[label.id].position : kUnbound; }

void ImageWriter::labelField(Label label, uint32_t field, uint32_t base, int32_t addend) {
    if (!checkLabel(label)) return;
    LabelState& l = labels_[label.id];
    const Fixup f{field, base, addend};
    if (l.position != kUnbound)
        applyFixup(l.position, f);
    else
        l.waiting.push_back(f);
}

void ImageWriter::applyFixup(uint32_t position, const Fixup& f) {
    // Unsigned arithmetic wraps, which gives backward distances their two's complement form:
    // position 4, addend 0 and base 14 store 0xFFFFFFF6, that is -10.
    patch32(f.field, position + uint32_t(f.addend) - f.base);
}

void ImageWriter::defineSymbol(std::string_view name, uint32_t offset) {
    // The set exists only to find duplicates; symbols_ keeps the definition order that the image
    // file is written in. A duplicate leaves the first definition in place.
    if (!symbolNames_.emplace(name).second) return fail("symbol " + std::string(name) + " defined twice");
    symbols_.push_back({std::string(name), offset});
}

void ImageWriter::addRelative(std::string_view name, uint32_t field) { relative_.push_back({std::string(name), field}); }

void ImageWriter::addAbsolute(std::string_view name, uint32_t field) { absolute_.push_back({std::string(name), field}); }

// --- runtime records

std::string ImageWriter::typeRecord(std::string_view typeName, std::span<const FieldType> fields) {
    const std::string symbol = moduleSymbol('t', typeName);
    align(8);
    defineSymbol(symbol);
    u64(kCustomTypeCode);
    // The live-list sentinel at word 1 and the free-list sentinel at word 6:
    // fields, next, prev, type, refcount; an empty list's sentinel points at
    // itself both ways.
    for (const int32_t sentinel : {8, 48}) {
        u64(0);
        absWord(symbol, sentinel);
        absWord(symbol, sentinel);
        u64(0);
        u64(uint64_t(-1));
    }
    u64(fields.size());
    for (const FieldType& f : fields) absWord(f.descriptor);
    return symbol;
}

void ImageWriter::vectorTypeRecord(std::string_view symbol, int64_t count, const FieldType& element) {
    align(8);
    defineSymbol(symbol);
    u64(kVectorTypeCode);
    u64(uint64_t(count));
    absWord(element.descriptor);
}

void ImageWriter::dataTable(std::span<const DataValue> values) {
    align(8);
    defineSymbol("__DATA");
    // Texts go after the end entry so that the entries keep a fixed size of 8 bytes. For the
    // values 7 and "hi", the entries lie at 0 and 8, the end entry at 16 and the text at 24. Until
    // then each text is represented by an unbound label.
    std::vector<Label> texts;
    for (const DataValue& v : values) {
        u32(v.kind);
        switch (v.kind) {
        case DataValue::Int: u32(uint32_t(v.intValue)); break;
        case DataValue::Float: {
            uint32_t bits;
            std::memcpy(&bits, &v.floatValue, 4);
            u32(bits);
            break;
        }
        case DataValue::Text:
            texts.push_back(newLabel());
            abs32(texts.back());
            break;
        default:
            fail("a data value of unknown kind");
            // Still fills the value half, so the entries after it keep their places.
            u32(0);
        }
    }
    u64(0);  // the end entry
    size_t next = 0;
    for (const DataValue& v : values) {
        if (v.kind != DataValue::Text) continue;
        // Labels were made in value order for Text entries alone, so this loop must skip exactly
        // the other kinds to stay in step.
        bind(texts[next++]);
        text(v.text);
    }
}

void ImageWriter::libsBlock(std::span<const ImportedLibrary> libraries) {
    defineSymbol("__LIBS");
    for (const ImportedLibrary& lib : libraries) {
        // An empty string marks the end of the library list, and likewise of a function list, so
        // an empty name would cut the list short.
        if (lib.file.empty()) fail("a user library without a file name");
        text(lib.file);
        for (const LibFunction& f : lib.functions) {
            if (f.name.empty()) fail("a user library function without a name");
            text(f.name);
            // The slot is defined further down; the relocation names it, so the order does not
            // matter.
            abs32(f.slot);
        }
        byte(0);
    }
    byte(0);
    align(8);
    for (const ImportedLibrary& lib : libraries)
        for (const LibFunction& f : lib.functions) {
            // Two functions sharing a slot name are caught here as a duplicate symbol.
            defineSymbol(f.slot);
            u64(0);
        }
}

// --- the result

void ImageWriter::fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
}

ImageResult ImageWriter::finish() const {
    ImageResult r;
    // Used only before anything is put into r.bytes, so a refused result carries an error and no
    // bytes.
    auto refuse = [&r](std::string message) {
        r.error = std::move(message);
        return r;
    };
    if (!error_.empty()) return refuse(error_);
    for (size_t i = 0; i < labels_.size(); ++i)
        if (!labels_[i].waiting.empty()) return refuse("label " + std::to_string(i) + " is used but never bound");
    if (bytes_.empty()) return refuse("no code");
    if (bytes_.size() > INT32_MAX) return refuse("the code is larger than 2 GiB");
    bool main = false;
    for (const NamedOffset& s : symbols_) {
        if (s.name == "__MAIN" && s.offset != 0) return refuse("__MAIN must be at offset 0");
        main = main || s.name == "__MAIN";
        // A symbol needs at least one byte after it: in 16 bytes of code, offset 16 is refused.
        if (s.offset >= bytes_.size()) return refuse("symbol " + s.name + " lies past the end of the code");
    }
    if (!main) return refuse("no __MAIN");
    for (const auto* list : {&symbols_, &relative_, &absolute_})
        for (const NamedOffset& e : *list)
            if (!printableName(e.name)) return refuse("name not printable ASCII: \"" + e.name + "\"");
    for (const auto* list : {&relative_, &absolute_})
        for (const NamedOffset& e : *list)
            if (bytes_.size() < 4 || e.offset > bytes_.size() - 4)
                return refuse("relocation against " + e.name + " past the end of the code");

    putU32(r.bytes, uint32_t(bytes_.size()));
    r.bytes.insert(r.bytes.end(), bytes_.begin(), bytes_.end());
    putEntries(r.bytes, symbols_);
    putEntries(r.bytes, relative_);
    putEntries(r.bytes, absolute_);
    return r;
}

}  // namespace kvc
