// compiler/image_writer.h: the buffer a module image is built in and the
// image file written from it (the format of startup/image_abi.h). It holds
// the code and data bytes, labels with the fields that refer to them, the
// module symbols and the relative and absolute relocations, and it writes
// the records the runtime reads from an image: custom and vector type
// records, the `__DATA` table and the `__LIBS` block.
//
// Misuse (a label of another writer, a label bound twice, or referred to but
// never bound, a symbol defined twice, a name that is empty or not printable
// ASCII, no `__MAIN` at offset 0) never stops the writer: the first such
// error is kept and finish() returns it instead of an image. A label that
// nothing refers to may stay unbound.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kvc {

// A position in the buffer, bound once; fields may refer to it before that.
struct Label {
    uint32_t id = UINT32_MAX;  // the default label belongs to no writer
};

// A name and an offset into the buffer: a module symbol or a relocation.
struct NamedOffset {
    std::string name;
    uint32_t offset;
};

// What finish() produces: the image file's bytes, or the first error.
struct ImageResult {
    std::vector<uint8_t> bytes;
    std::string error;  // empty on success

    bool ok() const { return error.empty(); }
};

// What a field or a vector element holds: the symbol of its descriptor.
struct FieldType {
    std::string descriptor;

    static FieldType integer() { return {"__kvIntType"}; }
    static FieldType floating() { return {"__kvFltType"}; }
    static FieldType string() { return {"__kvStrType"}; }
    // A custom type by its user name ("Thing" -> `_tthing`).
    static FieldType custom(std::string_view typeName);
    // A vector type record written by vectorTypeRecord under this symbol.
    static FieldType vector(std::string_view symbol) { return {std::string(symbol)}; }
};

// One `__DATA` entry: an int, a float or a text.
struct DataValue {
    enum Kind : uint32_t { Int = 1, Float = 2, Text = 4 };
    Kind kind = Int;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string text;

    static DataValue integer(int32_t v) { return {Int, v, 0, {}}; }
    static DataValue floating(float v) { return {Float, 0, v, {}}; }
    static DataValue textValue(std::string_view s) { return {Text, 0, 0, std::string(s)}; }
};

// A user library and the functions a module imports from it: each function
// is looked up by `name` and its address stored in the 8-byte slot `slot`.
struct LibFunction {
    std::string name;
    std::string slot;
};
struct ImportedLibrary {
    std::string file;
    std::vector<LibFunction> functions;
};

// "_" + kind + the lower-cased user name: ('f', "Move") -> "_fmove".
std::string moduleSymbol(char kind, std::string_view userName);
// A compiler label's symbol: 12 -> "_12".
std::string labelSymbol(uint32_t number);

class ImageWriter {
public:
    // --- the buffer
    // Bytes written so far; the next byte's offset.
    uint32_t size() const { return uint32_t(bytes_.size()); }
    // The bytes written so far.
    const std::vector<uint8_t>& code() const { return bytes_; }
    // Pads with zero bytes to a multiple of n (a power of two).
    void align(uint32_t n);
    // Appends one byte.
    void byte(uint8_t b) { bytes_.push_back(b); }
    // Appends bytes.
    void bytes(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    // Appends a text and its terminating zero.
    void text(std::string_view s);
    // Appends a 32-bit little-endian word.
    void u32(uint32_t v);
    // Appends a 64-bit little-endian word.
    void u64(uint64_t v);
    // Overwrites the 32-bit word at offset (inside the buffer).
    void patch32(uint32_t offset, uint32_t value);
    // The 32-bit word at offset, 0 past the end.
    uint32_t read32(uint32_t offset) const;

    // --- absolute fields (the linker adds the target's address)
    // A 4-byte field that receives symbol's address + addend.
    void abs32(std::string_view symbol, int32_t addend = 0);
    // A 4-byte field that receives the placed address of a label + addend.
    void abs32(Label label, int32_t addend = 0);
    // An 8-byte word whose low half receives symbol's address + addend.
    void absWord(std::string_view symbol, int32_t addend = 0);
    // An 8-byte word whose low half receives the label's placed address.
    void absWord(Label label, int32_t addend = 0);

    // --- labels and symbols
    // A new, unbound label.
    Label newLabel();
    // Binds a label to the current position and patches the fields that wait for it.
    void bind(Label label);
    // Whether a label of this writer is bound.
    bool isBound(Label label) const;
    // The bound position of a label, or UINT32_MAX.
    uint32_t positionOf(Label label) const;
    // Defines a module symbol at the current position.
    void defineSymbol(std::string_view name) { defineSymbol(name, size()); }
    // Defines a module symbol at an offset.
    void defineSymbol(std::string_view name, uint32_t offset);
    // Records a relative relocation: the rel32 field at offset gets target - field address added.
    void addRelative(std::string_view name, uint32_t field);
    // Records an absolute relocation: the 32-bit field at offset gets target added.
    void addAbsolute(std::string_view name, uint32_t field);
    // The module symbols and the relocations recorded so far.
    const std::vector<NamedOffset>& symbols() const { return symbols_; }
    const std::vector<NamedOffset>& relative() const { return relative_; }
    const std::vector<NamedOffset>& absolute() const { return absolute_; }

    // --- runtime records (each starts on an 8-byte boundary)
    // The custom type record `_t` + lower-cased name, both lists empty; returns its symbol.
    std::string typeRecord(std::string_view typeName, std::span<const FieldType> fields);
    // A vector type record (code 6, element count, element descriptor) under symbol.
    void vectorTypeRecord(std::string_view symbol, int64_t count, const FieldType& element);
    // The `__DATA` table: one entry per value, the end entry, then the entries' texts.
    void dataTable(std::span<const DataValue> values);
    // The `__LIBS` block, then the functions' 8-byte pointer slots.
    void libsBlock(std::span<const ImportedLibrary> libraries);

    // --- the result
    // Records the first error; later ones are dropped.
    void fail(std::string message);
    // The first error so far (empty while there is none).
    const std::string& error() const { return error_; }
    // The image file: checks names, `__MAIN` at 0 and that every label is bound.
    ImageResult finish() const;

protected:
    // Makes the 4-byte field at `field` refer to a label: it receives
    // position + addend - base (base 0 for an absolute field) once bound.
    void labelField(Label label, uint32_t field, uint32_t base, int32_t addend);
    // Whether a label belongs to this writer; records an error when not.
    bool checkLabel(Label label);

private:
    struct Fixup {
        uint32_t field;
        uint32_t base;
        int32_t addend;
    };
    struct LabelState {
        uint32_t position = UINT32_MAX;  // UINT32_MAX while unbound
        std::vector<Fixup> waiting;      // fields to patch when it is bound
    };
    void applyFixup(uint32_t position, const Fixup& f);

    std::vector<uint8_t> bytes_;
    std::vector<LabelState> labels_;
    std::unordered_set<std::string> symbolNames_;
    std::vector<NamedOffset> symbols_;
    std::vector<NamedOffset> relative_;
    std::vector<NamedOffset> absolute_;
    std::string error_;
};

}  // namespace kvc
