// loaders/x_tokens.h: the token layer of .x files in their three encodings
// (text, binary, and either of them compressed in MSZIP blocks). The lexer
// yields one token at a time; binary number lists come out one number per
// token, so the parser above sees the same stream for every encoding.
// xEncode goes the other way, for our own fixture tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvload {

enum class XTok : uint8_t { End, Name, String, Number, Guid, OBrace, CBrace, Template, Punct };

struct XToken {
    XTok type = XTok::End;
    std::string text;  // Name, String, Guid
    double num = 0;
};

class XLexer {
public:
    // Checks the header and inflates compressed files; false with `error`.
    bool open(const uint8_t* data, size_t size, std::string& error);
    // End at the end of the data; `bad()` tells a malformed token from it.
    XToken next();
    // After a Number token: appends the numbers that follow it up to the
    // next token of another kind, skipping the separators between them (a
    // parser that ignores Punct tokens sees the same stream).
    void moreNumbers(std::vector<double>& out);
    bool bad() const { return bad_; }

private:
    // Text: past blanks and comments; false at the end of the data.
    bool skipBlanks();
    // Text: the number token at the current position, its value and end;
    // false when the text there is not one.
    bool numberAt(double& value, size_t& end) const;
    XToken nextText();
    XToken nextBinary();
    std::vector<uint8_t> inflated_;
    const uint8_t* p_ = nullptr;
    size_t size_ = 0, pos_ = 0;
    bool binary_ = false, doubles_ = false, bad_ = false;
    uint32_t listLeft_ = 0;
    bool listFloat_ = false;
};

// Converts a text .x file to the binary encoding; `compress` wraps the
// result in MSZIP blocks. False when the text does not tokenise.
bool xEncode(const std::vector<uint8_t>& text, bool binary, bool compress, std::vector<uint8_t>& out,
             std::string& error);

}  // namespace kvload
