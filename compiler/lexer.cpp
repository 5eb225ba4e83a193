// compiler/lexer.cpp: the scanner behind lex(). One pass over the bytes;
// every error names the position of the first offending byte.
#include "compiler/lexer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvc {
namespace {

// Turns source text into a flat token list plus a list of errors, without ever stopping at bad
// input. run() calls step() until the text is used up; each step marks its start, looks at one or
// two bytes and hands over to the scanner for that kind of token, which advances the cursor and
// pushes the result. Tokens refer to the text by offset and length instead of copying it. Scanners
// report an error before pushing the token it belongs to, since the error stores that token's
// index.
struct Keyword {
    const char* lower;
    Tok kind;
};

// Spellings must be lower case, because keywordOf folds the name before comparing. It searches the
// table from the top.
constexpr Keyword kKeywords[] = {
    {"if", Tok::KwIf},           {"then", Tok::KwThen},       {"else", Tok::KwElse},
    {"elseif", Tok::KwElseIf},   {"endif", Tok::KwEndIf},     {"end", Tok::KwEnd},
    {"select", Tok::KwSelect},   {"case", Tok::KwCase},       {"default", Tok::KwDefault},
    {"while", Tok::KwWhile},     {"wend", Tok::KwWend},       {"repeat", Tok::KwRepeat},
    {"until", Tok::KwUntil},     {"forever", Tok::KwForever}, {"for", Tok::KwFor},
    {"to", Tok::KwTo},           {"step", Tok::KwStep},       {"next", Tok::KwNext},
    {"each", Tok::KwEach},       {"exit", Tok::KwExit},       {"goto", Tok::KwGoto},
    {"gosub", Tok::KwGosub},     {"return", Tok::KwReturn},   {"data", Tok::KwData},
    {"read", Tok::KwRead},       {"restore", Tok::KwRestore}, {"dim", Tok::KwDim},
    {"global", Tok::KwGlobal},   {"local", Tok::KwLocal},     {"const", Tok::KwConst},
    {"type", Tok::KwType},       {"field", Tok::KwField},     {"function", Tok::KwFunction},
    {"delete", Tok::KwDelete},   {"insert", Tok::KwInsert},   {"before", Tok::KwBefore},
    {"after", Tok::KwAfter},     {"new", Tok::KwNew},         {"first", Tok::KwFirst},
    {"last", Tok::KwLast},       {"object", Tok::KwObject},   {"null", Tok::KwNull},
    {"true", Tok::KwTrue},       {"false", Tok::KwFalse},     {"pi", Tok::KwPi},
    {"include", Tok::KwInclude}, {"mod", Tok::KwMod},         {"shl", Tok::KwShl},
    {"shr", Tok::KwShr},         {"sar", Tok::KwSar},         {"and", Tok::KwAnd},
    {"or", Tok::KwOr},           {"xor", Tok::KwXor},         {"not", Tok::KwNot},
};

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNameChar(unsigned char c) { return isLetter(c) || isDigit(c) || c == '_'; }
// Expects a valid hex digit. Setting bit 0x20 folds upper case to lower, so 'F' becomes 'f' and
// gives 15.
unsigned hexValue(unsigned char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Eight is the length of "function", the longest keyword; a longer one would need both this limit
// and the buffer raised.
Tok keywordOf(std::string_view name) {
    if (name.size() > 8) return Tok::Name;  // longer than any keyword
    char lower[9];
    // Setting bit 0x20 lower-cases letters and leaves digits alone. It turns '_' into 0x7F, which
    // occurs in no keyword, so a name with an underscore cannot match by accident.
    for (size_t i = 0; i < name.size(); ++i) lower[i] = char(name[i] | 0x20);
    const std::string_view key(lower, name.size());
    for (const Keyword& k : kKeywords)
        if (key == k.lower) return k.kind;
    return Tok::Name;
}

class Lexer {
public:
    Lexer(std::string_view text, uint32_t file) : text_(text), file_(file) {}

    // Meant for one call per Lexer, as it moves the results out. The list always ends with an Eof
    // token of length 0, even for empty text.
    Lexed run() {
        while (i_ < text_.size()) step();
        start_ = i_;
        push(Tok::Eof, i_);
        return {std::move(out_), std::move(errors_)};
    }

private:
    // Columns count bytes from 1, so a tab is one column and a two-byte UTF-8 character is two.
    // The offset must lie on the current line.
    Pos posAt(size_t offset) const { return {file_, line_, uint32_t(offset - lineStart_ + 1)}; }

    // The token spans from start_ to end. The returned reference lets callers fill in the value,
    // but holds only until the next push, which may move the vector.
    Token& push(Tok kind, size_t end) {
        Token t;
        t.kind = kind;
        t.pos = posAt(start_);
        t.offset = uint32_t(start_);
        t.length = uint32_t(end - start_);
        // True when no space or comment lies between this token and the one before; the first
        // token is never glued.
        t.glued = !out_.empty() && start_ == prevEnd_;
        prevEnd_ = end;
        out_.push_back(t);
        return out_.back();
    }

    // An error about the token that is about to be pushed.
    void fail(std::string text) { errors_.push_back({out_.size(), posAt(start_), std::move(text)}); }

    // Tells a '$' or '%' directly behind a name from the start of a literal: in `a$` it is an
    // operator token, while `a $1F` contains the literal 31. Keywords do not count as names here.
    bool afterName() const { return !out_.empty() && out_.back().kind == Tok::Name && prevEnd_ == start_; }
    // Reading past the end yields 0, which lets the scanners look ahead without bounds checks. A
    // real zero byte looks the same, so loops that would accept 0 must test the size themselves.
    unsigned char at(size_t k) const { return k < text_.size() ? (unsigned char)text_[k] : 0; }

    void step() {
        start_ = i_;
        const unsigned char c = at(i_);
        // Treating '\r' as a space makes a CRLF line ending produce a single Newline token.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i_;
        } else if (c == '\n') {
            // The token is pushed before the line counters change, so it is placed at the end of
            // the line it closes.
            push(Tok::Newline, ++i_);
            ++line_;
            lineStart_ = i_;
        } else if (c == ';') {
            while (i_ < text_.size() && text_[i_] != '\n') ++i_;
        } else if (c == '"') {
            string();
        } else if (isDigit(c) || (c == '.' && isDigit(at(i_ + 1)))) {
            number();
        } else if (isLetter(c)) {
            while (isNameChar(at(i_))) ++i_;
            // A name starts with a letter, and digits and underscores may follow. The longest run
            // is taken first, so `ending` is one name and not the keyword `end`.
            push(keywordOf(text_.substr(start_, i_ - start_)), i_);
        } else if (c == '$' && !afterName() && isHexDigit(at(i_ + 1))) {
            radixLiteral(4);
        } else if (c == '%' && !afterName() && (at(i_ + 1) == '0' || at(i_ + 1) == '1')) {
            radixLiteral(1);
        } else {
            Tok op = operatorAt(c);
            if (op != Tok::Bad) {
                push(op, i_);
            } else {
                badBytes();
            }
        }
    }

    // Consumes an operator's bytes; Bad (nothing consumed) for a byte that
    // starts no token.
    Tok operatorAt(unsigned char c) {
        const unsigned char d = at(i_ + 1);
        auto two = [&](Tok kind) { i_ += 2; return kind; };
        auto one = [&](Tok kind) { i_ += 1; return kind; };
        switch (c) {
        case '+': return one(Tok::Plus);
        case '-': return one(Tok::Minus);
        case '*': return one(Tok::Star);
        case '/': return one(Tok::Slash);
        case '^': return one(Tok::Caret);
        case '~': return one(Tok::Tilde);
        case '(': return one(Tok::LParen);
        case ')': return one(Tok::RParen);
        case '[': return one(Tok::LBracket);
        case ']': return one(Tok::RBracket);
        case ',': return one(Tok::Comma);
        case '.': return one(Tok::Dot);
        case '\\': return one(Tok::Backslash);
        case '#': return one(Tok::Hash);
        case '%': return one(Tok::Percent);
        case '$': return one(Tok::Dollar);
        case ':': return one(Tok::Colon);
        // Both spellings of the two-byte comparisons are accepted: `=<` gives the same token as
        // `<=`, and `=>` the same as `>=`.
        case '=': return d == '<' ? two(Tok::Le) : d == '>' ? two(Tok::Ge) : one(Tok::Eq);
        case '<': return d == '>' ? two(Tok::Ne) : d == '=' ? two(Tok::Le) : one(Tok::Lt);
        case '>': return d == '=' ? two(Tok::Ge) : one(Tok::Gt);
        default: return Tok::Bad;
        }
    }

    // A run of bytes that start no token becomes one Bad token and one error.
    void badBytes() {
        const unsigned char first = at(i_);
        // Has to agree with the choices in step(): a byte that can begin a token ends the run, so
        // scanning picks up again right there.
        auto startsNothing = [&](unsigned char c) {
            return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == '"' || isNameChar(c) ||
                     c == '.' || operatorAt0(c));
        };
        // The first byte is consumed without a test, which guarantees progress. The size check is
        // needed because at() returns 0 past the end, and 0 starts no token.
        do ++i_;
        while (i_ < text_.size() && startsNothing(at(i_)));
        char text[64];
        if (first >= 0x80) {
            std::snprintf(text, sizeof text, "non-ASCII byte 0x%02X outside a string or comment", first);
        } else if (first < 0x20 || first == 0x7F) {
            std::snprintf(text, sizeof text, "unexpected control byte 0x%02X", first);
        } else {
            std::snprintf(text, sizeof text, "unexpected character '%c'", first);
        }
        // Only the first byte is named, so a two-byte UTF-8 letter gives one message and not two.
        fail(text);
        push(Tok::Bad, i_);
    }

    // Tests without consuming, unlike operatorAt. The characters must match the cases of its
    // switch; one added there but not here would be swallowed by a run of bad bytes.
    static bool operatorAt0(unsigned char c) {
        return std::string_view("+-*/^~()[],.\\#%$:=<>").find(char(c)) != std::string_view::npos;
    }

    // There are no escape sequences: the next quote ends the string. An unclosed string stops
    // before the newline, so the line still gets its Newline token.
    void string() {
        ++i_;
        while (i_ < text_.size() && text_[i_] != '"' && text_[i_] != '\n') ++i_;
        const bool closed = at(i_) == '"';
        if (!closed) fail("unterminated string");
        // push gets the end behind the closing quote, so that gluing and the position cover the
        // whole literal. The offset and length are then narrowed to the contents: for "abc" at
        // offset 10 they become 11 and 3.
        Token& t = push(Tok::StringLit, closed ? i_ + 1 : i_);
        t.offset = uint32_t(start_ + 1);
        t.length = uint32_t(i_ - start_ - 1);
        if (closed) ++i_;
    }

    void number() {
        bool isFloat = false;
        while (isDigit(at(i_))) ++i_;
        // A dot needs no digit after it here, so `1.` is a float.
        if (at(i_) == '.') {
            isFloat = true;
            ++i_;
            while (isDigit(at(i_))) ++i_;
        }
        const unsigned char e = at(i_);
        // The exponent is taken only if a digit follows, directly or after a sign. In `2else` the
        // 2 stays an integer and the keyword is scanned next.
        if ((e == 'e' || e == 'E') &&
            (isDigit(at(i_ + 1)) || ((at(i_ + 1) == '+' || at(i_ + 1) == '-') && isDigit(at(i_ + 2))))) {
            isFloat = true;
            // Skips the 'e' together with the sign or first digit that the condition has just
            // checked.
            i_ += 2;
            while (isDigit(at(i_))) ++i_;
        }
        if (isFloat) {
            // strtod needs a terminated string, which a view into the text is not.
            const std::string digits(text_.substr(start_, i_ - start_));
            const double v = std::strtod(digits.c_str(), nullptr);
            // The range is that of a 32-bit float: 1e39 is finite as a double but not as a float,
            // so it is an error and its value becomes 0.
            const bool fits = std::isfinite(float(v));
            if (!fits) fail("float literal out of range");
            push(Tok::FloatLit, i_).floatValue = fits ? v : 0;
            return;
        }
        uint64_t v = 0;
        for (size_t k = start_; k < i_; ++k) {
            v = v * 10 + (text_[k] - '0');
            // The cap keeps the next multiplication by ten within 64 bits however many digits
            // follow, and the value still shows as too large. No error is raised here; the token
            // carries the capped value.
            if (v > (uint64_t(1) << 33)) v = uint64_t(1) << 33;  // far past any 32-bit value
        }
        Token& t = push(Tok::IntLit, i_);
        t.intBits = v;
        t.decimal = true;
    }

    // $hex (4 bits a digit) or %binary (1 bit a digit): at most 32 bits.
    void radixLiteral(int bitsPerDigit) {
        // Skips the prefix; the caller has already seen a valid digit behind it.
        ++i_;
        uint64_t v = 0;
        bool tooWide = false;
        while (bitsPerDigit == 4 ? isHexDigit(at(i_)) : (at(i_) == '0' || at(i_) == '1')) {
            // For $1F, v goes from 1 to 1 << 4 | 15, which is 31.
            v = (v << bitsPerDigit) | hexValue(at(i_));
            if (v > 0xFFFFFFFFu) {
                tooWide = true;
                // Cutting v back to 32 bits keeps later shifts in range, while the flag remembers
                // the overflow. Scanning goes on so that the whole literal is consumed as one
                // token: $100000000 gives one error and the value 0.
                v &= 0xFFFFFFFFu;
            }
            ++i_;
        }
        if (tooWide) fail("integer literal out of range");
        push(Tok::IntLit, i_).intBits = tooWide ? 0 : v;
    }

    std::string_view text_;
    uint32_t file_;
    std::vector<Token> out_;
    std::vector<LexError> errors_;
    size_t i_ = 0;
    size_t start_ = 0;
    size_t prevEnd_ = 0;
    uint32_t line_ = 1;
    size_t lineStart_ = 0;
};

}  // namespace

Lexed lex(std::string_view text, uint32_t file) { return Lexer(text, file).run(); }

// Returns string literals, worded to fit into a message such as "expected 'Then' or the end of the
// line"; the caller has nothing to free.
const char* describe(Tok kind) {
    // There is no default case, so compilers that warn about unhandled enum values can point out a
    // Tok kind added without a text. The return after the switch covers such values at run time.
    switch (kind) {
    case Tok::Eof: return "the end of the file";
    case Tok::Newline: return "the end of the line";
    case Tok::Colon: return "':'";
    case Tok::Bad: return "a bad character";
    case Tok::IntLit: return "an integer";
    case Tok::FloatLit: return "a float";
    case Tok::StringLit: return "a string";
    case Tok::Name: return "a name";
    case Tok::Plus: return "'+'";
    case Tok::Minus: return "'-'";
    case Tok::Star: return "'*'";
    case Tok::Slash: return "'/'";
    case Tok::Caret: return "'^'";
    case Tok::Tilde: return "'~'";
    case Tok::Eq: return "'='";
    case Tok::Ne: return "'<>'";
    case Tok::Lt: return "'<'";
    case Tok::Gt: return "'>'";
    case Tok::Le: return "'<='";
    case Tok::Ge: return "'>='";
    case Tok::LParen: return "'('";
    case Tok::RParen: return "')'";
    case Tok::LBracket: return "'['";
    case Tok::RBracket: return "']'";
    case Tok::Comma: return "','";
    case Tok::Dot: return "'.'";
    case Tok::Backslash: return "'\\'";
    case Tok::Hash: return "'#'";
    case Tok::Percent: return "'%'";
    case Tok::Dollar: return "'$'";
    case Tok::KwIf: return "'If'";
    case Tok::KwThen: return "'Then'";
    case Tok::KwElse: return "'Else'";
    case Tok::KwElseIf: return "'ElseIf'";
    case Tok::KwEndIf: return "'EndIf'";
    case Tok::KwEnd: return "'End'";
    case Tok::KwSelect: return "'Select'";
    case Tok::KwCase: return "'Case'";
    case Tok::KwDefault: return "'Default'";
    case Tok::KwWhile: return "'While'";
    case Tok::KwWend: return "'Wend'";
    case Tok::KwRepeat: return "'Repeat'";
    case Tok::KwUntil: return "'Until'";
    case Tok::KwForever: return "'Forever'";
    case Tok::KwFor: return "'For'";
    case Tok::KwTo: return "'To'";
    case Tok::KwStep: return "'Step'";
    case Tok::KwNext: return "'Next'";
    case Tok::KwEach: return "'Each'";
    case Tok::KwExit: return "'Exit'";
    case Tok::KwGoto: return "'Goto'";
    case Tok::KwGosub: return "'Gosub'";
    case Tok::KwReturn: return "'Return'";
    case Tok::KwData: return "'Data'";
    case Tok::KwRead: return "'Read'";
    case Tok::KwRestore: return "'Restore'";
    case Tok::KwDim: return "'Dim'";
    case Tok::KwGlobal: return "'Global'";
    case Tok::KwLocal: return "'Local'";
    case Tok::KwConst: return "'Const'";
    case Tok::KwType: return "'Type'";
    case Tok::KwField: return "'Field'";
    case Tok::KwFunction: return "'Function'";
    case Tok::KwDelete: return "'Delete'";
    case Tok::KwInsert: return "'Insert'";
    case Tok::KwBefore: return "'Before'";
    case Tok::KwAfter: return "'After'";
    case Tok::KwNew: return "'New'";
    case Tok::KwFirst: return "'First'";
    case Tok::KwLast: return "'Last'";
    case Tok::KwObject: return "'Object'";
    case Tok::KwNull: return "'Null'";
    case Tok::KwTrue: return "'True'";
    case Tok::KwFalse: return "'False'";
    case Tok::KwPi: return "'Pi'";
    case Tok::KwInclude: return "'Include'";
    case Tok::KwMod: return "'Mod'";
    case Tok::KwShl: return "'Shl'";
    case Tok::KwShr: return "'Shr'";
    case Tok::KwSar: return "'Sar'";
    case Tok::KwAnd: return "'And'";
    case Tok::KwOr: return "'Or'";
    case Tok::KwXor: return "'Xor'";
    case Tok::KwNot: return "'Not'";
    }
    return "a token";
}

}  // namespace kvc
