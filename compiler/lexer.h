// compiler/lexer.h: turns one source file into tokens with positions.
// Keywords and names are case-blind; `;` starts a comment to the end of the
// line; newlines and `:` separate statements. Tokens keep only an offset and
// a length into the text, so that a large file costs a few bytes per token.
//
// A `%`, `#` or `$` written directly after a name is its sigil (`a%`, `s$`);
// elsewhere `%1011` and `$1F` are binary and hex literals. Errors (bad bytes,
// unterminated strings, literals too wide for 32 bits) are kept with the
// token they are about, so that the parser can report them in source order
// with its own; the token stream then holds a Bad token or the best literal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/ast.h"

namespace kvc {

enum class Tok : uint8_t {
    Eof,
    Newline,
    Colon,
    Bad,  // bytes the lexer already reported
    IntLit,
    FloatLit,
    StringLit,
    Name,
    // operators
    Plus, Minus, Star, Slash, Caret, Tilde, Eq, Ne, Lt, Gt, Le, Ge,
    LParen, RParen, LBracket, RBracket, Comma, Dot, Backslash, Hash, Percent, Dollar,
    // keywords
    KwIf, KwThen, KwElse, KwElseIf, KwEndIf, KwEnd, KwSelect, KwCase, KwDefault,
    KwWhile, KwWend, KwRepeat, KwUntil, KwForever, KwFor, KwTo, KwStep, KwNext, KwEach,
    KwExit, KwGoto, KwGosub, KwReturn, KwData, KwRead, KwRestore,
    KwDim, KwGlobal, KwLocal, KwConst, KwType, KwField, KwFunction,
    KwDelete, KwInsert, KwBefore, KwAfter, KwNew, KwFirst, KwLast, KwObject,
    KwNull, KwTrue, KwFalse, KwPi, KwInclude,
    KwMod, KwShl, KwShr, KwSar, KwAnd, KwOr, KwXor, KwNot,
};

struct Token {
    Tok kind = Tok::Eof;
    bool glued = false;  // no space between this token and the one before
    bool decimal = false;  // IntLit written in decimal (the parser checks its range)
    Pos pos;
    uint32_t offset = 0;  // into the text: the token as written; for a
    uint32_t length = 0;  // StringLit, the characters between the quotes
    uint64_t intBits = 0;   // IntLit: the value, saturated past 2^32 for decimal
    double floatValue = 0;  // FloatLit
};

struct LexError {
    size_t token;  // index of the token it is about
    Pos pos;
    std::string text;
};

struct Lexed {
    std::vector<Token> tokens;  // ending with one Eof token
    std::vector<LexError> errors;
};

Lexed lex(std::string_view text, uint32_t file);

// How a token kind is quoted in messages: "'Wend'", "'+'", "the end of the
// line", "a name".
const char* describe(Tok kind);

inline std::string_view tokenText(const Token& t, std::string_view text) {
    return text.substr(t.offset, t.length);
}

}  // namespace kvc
