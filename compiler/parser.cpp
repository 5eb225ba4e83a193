// compiler/parser.cpp: the recursive-descent parser. One FileParser reads
// one file's tokens; an Include starts another on the included file, which
// appends to the same Program.
//
// Recovery: the first error in a statement sets panic mode, which silences
// the errors that follow from it; the end of the statement (newline or ':')
// leaves panic mode. A block body ends at its own closing keyword or at one
// that closes an enclosing block, so that a missing Wend is reported once at
// its While and the enclosing blocks still close where they should.
#include "compiler/parser.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "compiler/lexer.h"
#include "core/paths.h"

namespace kvc {
namespace {

// The keywords that end a block body (`Else If` counts as ElseIf, `End If`
// as EndIf). Function and Type end every block: they start a new top-level
// definition.
enum class Closer : uint8_t {
    // Each value is used as a bit position by bit(), so the 15 values must stay within the 32 bits
    // of CloserSet.
    None, Wend, Until, Forever, Next, ElseIf, Else, EndIf, Case, Default, EndSelect,
    EndFunction, EndType, Function, Type,
};
using CloserSet = uint32_t;
// Turns a closer into a one-bit set, so that sets are joined with | and tested with &. Wend is
// value 1 and gives 2; ElseIf, Else and EndIf are 5, 6 and 7, so kIfClosers is 32 + 64 + 128 =
// 224.
constexpr CloserSet bit(Closer c) { return CloserSet(1) << unsigned(c); }

constexpr CloserSet kIfClosers = bit(Closer::ElseIf) | bit(Closer::Else) | bit(Closer::EndIf);
constexpr CloserSet kSelectClosers = bit(Closer::Case) | bit(Closer::Default) | bit(Closer::EndSelect);
// The bottom entry of open_ in each file. Because it is there, a Function or Type keyword met
// inside a block counts as closing something outside it, and the unfinished blocks unwind instead
// of swallowing the definition.
constexpr CloserSet kTopLevelClosers = bit(Closer::Function) | bit(Closer::Type);

// What a closing keyword found where nothing it closes is open says.
const char* strayCloserText(Closer c) {
    // Reached through parseStatement, when no open block takes the closer. The Function and Type
    // texts are for a one-line If: parseFile reads these keywords itself, and a block body ends
    // before them.
    switch (c) {
    case Closer::Wend: return "'Wend' without 'While'";
    case Closer::Until: return "'Until' without 'Repeat'";
    case Closer::Forever: return "'Forever' without 'Repeat'";
    case Closer::Next: return "'Next' without 'For'";
    case Closer::ElseIf: return "'ElseIf' without 'If'";
    case Closer::Else: return "'Else' without 'If'";
    case Closer::EndIf: return "'EndIf' without 'If'";
    case Closer::Case: return "'Case' without 'Select'";
    case Closer::Default: return "'Default' without 'Select'";
    case Closer::EndSelect: return "'End Select' without 'Select'";
    case Closer::EndFunction: return "'End Function' without 'Function'";
    case Closer::EndType: return "'End Type' without 'Type'";
    case Closer::Function: return "'Function' only at the top level";
    case Closer::Type: return "'Type' only at the top level";
    case Closer::None: break;
    }
    return "unexpected keyword";
}

// The levels of the left-associative binary operators, loosest first.
constexpr int kLogicLevel = 0;    // And Or Xor
constexpr int kCompareLevel = 1;  // = <> < > <= >=
constexpr int kAddLevel = 2;      // + -
// Shifts bind tighter than + and looser than *: `1 + 2 Shl 3` is 1 + (2 Shl 3) = 17, and `2 Shl 1
// * 3` is 2 Shl (1 * 3) = 16.
constexpr int kShiftLevel = 3;    // Shl Shr Sar
constexpr int kMulLevel = 4;      // * / Mod

// The level and operator of a binary operator token; level -1 for others.
std::pair<int, Op> binaryOperator(Tok kind) {
    // `^` is left out because it is right-associative and parsePow reads it. The level must be
    // checked before the operator is used: the Neg that goes with -1 is only a filler.
    switch (kind) {
    case Tok::KwAnd: return {kLogicLevel, Op::And};
    case Tok::KwOr: return {kLogicLevel, Op::Or};
    case Tok::KwXor: return {kLogicLevel, Op::Xor};
    case Tok::Eq: return {kCompareLevel, Op::Eq};
    case Tok::Ne: return {kCompareLevel, Op::Ne};
    case Tok::Lt: return {kCompareLevel, Op::Lt};
    case Tok::Gt: return {kCompareLevel, Op::Gt};
    case Tok::Le: return {kCompareLevel, Op::Le};
    case Tok::Ge: return {kCompareLevel, Op::Ge};
    case Tok::Plus: return {kAddLevel, Op::Add};
    case Tok::Minus: return {kAddLevel, Op::Sub};
    case Tok::KwShl: return {kShiftLevel, Op::Shl};
    case Tok::KwShr: return {kShiftLevel, Op::Shr};
    case Tok::KwSar: return {kShiftLevel, Op::Sar};
    case Tok::Star: return {kMulLevel, Op::Mul};
    case Tok::Slash: return {kMulLevel, Op::Div};
    case Tok::KwMod: return {kMulLevel, Op::Mod};
    default: return {-1, Op::Neg};
    }
}

// Folds ASCII letters only ('A' 0x41 becomes 'a' 0x61) and leaves other bytes as they are. Names,
// labels and type names are stored through it, so that comparing two keys is case-blind.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c | 0x20);
    return out;
}

// The state every file's parser shares: the program being built and which
// files are included or being included.
struct Session {
    // Included files append to this same Program, so references and views into its files must not
    // be held across an Include.
    Program& program;
    SourceLoader& loader;
    Diagnostics& diags;
    // Used as a stack: parseInclude pushes a path before it reads the file and pops it afterwards.
    // Its size is the current include depth, counting the main file.
    std::vector<std::string> including;  // resolved paths, main file first
    // Paths already read or being read. Entries are never removed, which is what makes a second
    // Include of a file do nothing.
    std::set<std::string> included;
};

// Parse functions start on their first token and leave the cursor on the first token that is not
// theirs. Besides the returned node they pass results through members: tree_ holds the depth of
// the last expression, and panic_ and stop_ tell callers that an error happened. Expression
// functions return a node even after an error, so callers use the result without a null check.
class FileParser {
public:
    // Errors about token 0 are reported here because advance() reports only those of the tokens it
    // moves on to.
    FileParser(Session& session, uint32_t file) : s_(session), file_(file) {
        Lexed lexed = lex(session.program.files[file].text, file);
        toks_ = std::move(lexed.tokens);
        lexErrors_ = std::move(lexed.errors);
        reportLexErrors();
    }

    void parseFile();

private:
    // --- tokens ---------------------------------------------------------
    const Token& tok() const { return toks_[i_]; }
    // Clamped to the last token, which is Eof, so looking past the end gives Eof and never leaves
    // the array.
    const Token& peek(size_t n = 1) const { return toks_[std::min(i_ + n, toks_.size() - 1)]; }
    bool is(Tok k) const { return tok().kind == k; }
    // Stays on Eof once there, so a loop that advances must also stop at Eof or it would not end.
    void advance() {
        if (i_ + 1 < toks_.size()) ++i_;
        reportLexErrors();
    }
    // The lexer's errors about the tokens up to the current one, so that
    // they come in source order with the parser's.
    void reportLexErrors() {
        // Relies on the lexer's list being in token order. nextLexError_ only moves forward, so
        // when parseNameStatement rewinds i_, the errors it has passed are not reported twice.
        // They go straight to diags and not through error(), so panic mode does not silence them.
        for (; nextLexError_ < lexErrors_.size() && lexErrors_[nextLexError_].token <= i_; ++nextLexError_) {
            LexError& e = lexErrors_[nextLexError_];
            s_.diags.error(e.pos, std::move(e.text));
            if (s_.diags.errorCount() > Diagnostics::kMaxErrors) stop_ = true;
        }
    }
    bool accept(Tok k) {
        if (!is(k)) return false;
        advance();
        return true;
    }
    // On failure the wrong token is not consumed; it stays for endStatement or an enclosing rule
    // to deal with.
    bool expect(Tok k, const char* text) {
        if (accept(k)) return true;
        error(tok().pos, text);
        return false;
    }
    // The text of the current file; looked up each time because Includes
    // append to Program::files.
    std::string_view text() const { return s_.program.files[file_].text; }
    // The view points into the text held in Program::files, so whatever must outlive the next
    // Include has to be copied into a string, as parseInclude does with the name.
    std::string_view spelling(const Token& t) const { return tokenText(t, text()); }

    // Else ends a statement only inside a one-line If, as in `If a Then b Else c`. In a block If
    // it stands where a statement would start, and closerAt finds it there.
    bool atEndKind(Tok k) const {
        return k == Tok::Newline || k == Tok::Colon || k == Tok::Eof || (k == Tok::KwElse && oneLine_ > 0);
    }
    bool atEnd() const { return atEndKind(tok().kind); }
    // Unlike atEnd, ':' does not count here: a one-line If runs on over its colons up to the
    // newline.
    bool atLineEnd() const { return is(Tok::Newline) || is(Tok::Eof); }
    void skipSeparators() {
        while (is(Tok::Newline) || is(Tok::Colon)) advance();
    }

    // --- errors ---------------------------------------------------------
    void error(Pos pos, std::string message) {
        // The first error of a statement gets through and sets panic_, and the ones after it are
        // dropped until panic_ is cleared. After stop_ nothing more is reported from here.
        if (panic_ || stop_) return;
        // Set before the test for Bad, so that a token the lexer has complained about also
        // silences the errors that follow from it.
        panic_ = true;
        if (is(Tok::Bad)) return;  // the lexer has said what is wrong here
        s_.diags.error(pos, std::move(message));
        if (s_.diags.errorCount() > Diagnostics::kMaxErrors) stop_ = true;
    }
    // Ends a statement: anything left before the newline or ':' is an error,
    // then skipped; panic mode ends here.
    void endStatement() {
        // In panic mode this error is silent and the loop below just skips the rest. The separator
        // itself stays unread: skipSeparators, or the loop of a one-line If, takes it.
        if (!atEnd()) error(tok().pos, "expected the end of the statement");
        while (!atEnd()) advance();
        panic_ = false;
    }
    // A block that ends without its closer: reported at its opening
    // keyword; the statement that follows is read as usual.
    void unterminated(Pos pos, std::string message) {
        // No tokens are skipped here. The cursor is on the end of the file or on a closer that
        // belongs to an enclosing block, which must still be able to read it and report its own
        // errors.
        error(pos, std::move(message));
        panic_ = false;
    }

    // Counts one level of nesting while it lives; past kMaxNesting the
    // parser stops reading this file.
    struct Nest {
        FileParser& p;
        explicit Nest(FileParser& parser) : p(parser) {
            // Bounds the recursion of the parser itself, and so its use of the stack. Testing
            // stop_ makes the message appear once, although the levels above are still unwinding.
            if (++p.depth_ > kMaxNesting && !p.stop_) {
                // Panic mode would swallow this message, so it is cleared first; stop_ is set
                // after the call because error() is silent once it is set.
                p.panic_ = false;
                p.error(p.tok().pos, "nested too deeply (more than " + std::to_string(kMaxNesting) + " levels)");
                p.stop_ = true;
            }
        }
        // Undoes the increment on every way out, early returns included, also for the level that
        // went over the limit.
        ~Nest() { --p.depth_; }
        // A copy would decrement depth_ a second time for one increment.
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
    };

    // --- blocks -----------------------------------------------------------
    Closer closerAt() const;
    void skipCloser();
    bool parseBody(Block& out, CloserSet accepted);

    // --- statements -------------------------------------------------------
    void parseStatement(Block& out);
    void parseNameStatement(Block& out);
    void parseIf(Block& out);
    void parseOneLineIf(Stmt& s);
    void parseBlockIf(Stmt& s);
    void parseSelect(Block& out);
    void parseWhile(Block& out);
    void parseRepeat(Block& out);
    void parseFor(Block& out);
    void parseJump(Block& out, StmtKind kind);
    void parseLabel(Block& out);
    void parseRestore(Block& out);
    void parseReturn(Block& out);
    void parseData(Block& out);
    void parseRead(Block& out);
    void parseDim(Block& out);
    void parseDecls(Block& out, StmtKind kind);
    void parseDelete(Block& out);
    void parseInsert(Block& out);
    void parseFunction();
    void parseType();
    void parseInclude();
    StmtPtr make(StmtKind kind, Pos pos) {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        s->pos = pos;
        return s;
    }

    // --- expressions ------------------------------------------------------
    Name parseName(const char* expected, bool keywordsToo = false);
    std::string parseTypeName();
    void parseArgs(std::vector<ExprPtr>& out);
    void parseCallParens(Expr& call);
    ExprPtr parseExpr();
    ExprPtr parseBinary(int level);
    ExprPtr parseNot();
    ExprPtr parsePow();
    ExprPtr parseUnary();
    ExprPtr parsePostfix();
    ExprPtr parsePrimary();
    ExprPtr parseTarget();
    ExprPtr intLiteral(const Token& t, bool negate, Pos pos);
    static ExprPtr makeExpr(ExprKind kind, Pos pos) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->pos = pos;
        return e;
    }
    // lhs op rhs, the operator at `at`; `lhsDepth` is the depth of lhs,
    // tree_ that of rhs.
    ExprPtr binary(Op op, Pos at, ExprPtr lhs, int lhsDepth, ExprPtr rhs) {
        // The node takes the position of its left operand, read before lhs is moved away. The
        // operator's own position serves only for the error about depth.
        auto e = makeExpr(ExprKind::Binary, lhs->pos);
        e->op = op;
        e->operand = std::move(lhs);
        e->args.push_back(std::move(rhs));
        // For `a + b * c` the right side arrives with tree_ 1 and the left with 0; the larger is
        // 1, and grow makes it 2.
        tree_ = std::max(tree_, lhsDepth);
        grow(at);
        return e;
    }
    // The expression just built is one level deeper than its deepest
    // operand. Long operator chains nest without any parentheses, so the
    // tree's depth is bounded here, for the passes that walk it.
    void grow(Pos at) {
        // Each operator of a chain such as `1 + 1 + 1` puts the tree so far under a new node, so n
        // operators give depth n without any recursion that Nest would count. As in Nest, panic_
        // is cleared before the error and stop_ set after it.
        if (++tree_ > kMaxExpressionDepth && !stop_) {
            panic_ = false;
            error(at, "expression too deep (more than " + std::to_string(kMaxExpressionDepth) + " levels)");
            stop_ = true;
        }
    }
    size_t matchingParen(size_t open) const;

    Session& s_;
    uint32_t file_;
    std::vector<Token> toks_;
    std::vector<LexError> lexErrors_;
    size_t nextLexError_ = 0;
    // Index of the current token, valid at all times since advance() never passes Eof.
    size_t i_ = 0;
    // Set by error(). It must be cleared before the next statement is read, or the errors of that
    // statement would be lost.
    bool panic_ = false;
    // Never cleared. The statement loops leave when they see it, and parsePrimary stops
    // descending, so the parser unwinds normally with what it has built. It belongs to one file's
    // parser, so an including file carries on after a nested one stops.
    bool stop_ = false;
    // The number of Nest objects alive, shared by blocks and expressions, so that both draw on the
    // same limit.
    int depth_ = 0;
    int tree_ = 0;  // depth of the expression tree the last parse function returned
    // A counter and not a flag, because one-line Ifs nest: when the inner one ends, Else must
    // still end a statement for the outer one.
    int oneLine_ = 0;               // one-line Ifs being read: Else ends a statement
    // parseFile puts kTopLevelClosers at the bottom and parseBody pushes and pops one set for each
    // block, so a body can tell a closer of an enclosing block from a stray one.
    std::vector<CloserSet> open_;  // what closes each open block, outermost first
};

// --- blocks -------------------------------------------------------------------

Closer FileParser::closerAt() const {
    // Only looks and consumes nothing; skipCloser steps over what was found.
    switch (tok().kind) {
    case Tok::KwWend: return Closer::Wend;
    case Tok::KwUntil: return Closer::Until;
    case Tok::KwForever: return Closer::Forever;
    case Tok::KwNext: return Closer::Next;
    case Tok::KwElseIf: return Closer::ElseIf;
    // The If must be the very next token. With a newline or ':' between them this is a plain Else
    // followed by a nested If, which needs its own EndIf.
    case Tok::KwElse: return peek().kind == Tok::KwIf ? Closer::ElseIf : Closer::Else;
    case Tok::KwEndIf: return Closer::EndIf;
    case Tok::KwCase: return Closer::Case;
    case Tok::KwDefault: return Closer::Default;
    case Tok::KwFunction: return Closer::Function;
    case Tok::KwType: return Closer::Type;
    case Tok::KwEnd:
        switch (peek().kind) {
        case Tok::KwIf: return Closer::EndIf;
        case Tok::KwSelect: return Closer::EndSelect;
        case Tok::KwFunction: return Closer::EndFunction;
        case Tok::KwType: return Closer::EndType;
        // `End` alone closes nothing; parseStatement reads it as the End statement.
        default: return Closer::None;
        }
    default: return Closer::None;
    }
}

// Steps over a closing keyword of one or two words.
void FileParser::skipCloser() {
    // Worked out before advancing, since both tests look at the current token.
    const bool twoWords = is(Tok::KwEnd) || (is(Tok::KwElse) && peek().kind == Tok::KwIf);
    advance();
    if (twoWords) advance();
}

// Reads statements until a closer in `accepted` (true, the closer not yet
// read) or until the end of the file or a closer of an enclosing block
// (false: this block is unterminated).
bool FileParser::parseBody(Block& out, CloserSet accepted) {
    // Each block body counts as one nesting level, together with the expressions read inside it.
    Nest nest(*this);
    const int savedOneLine = oneLine_;
    // A block inside a one-line If has its own statements, where Else must not end a statement on
    // behalf of the outer If. The count is restored when the body ends.
    oneLine_ = 0;
    open_.push_back(accepted);
    bool closed = false;
    for (;;) {
        skipSeparators();
        if (stop_ || is(Tok::Eof)) break;
        const Closer c = closerAt();
        if (c != Closer::None) {
            // The closer is left unread because the caller needs it: an If or a Select has to see
            // which of its closers it was.
            if (accepted & bit(c)) {
                closed = true;
                break;
            }
            bool outer = false;
            // The last entry is this block's own set, already tested above, so the loop stops
            // before it. In `While a`, `If b`, `Wend`, the body of the If finds Wend in the set of
            // the While and returns false; the If is reported, and the While then closes normally.
            for (size_t k = 0; k + 1 < open_.size(); ++k) outer = outer || (open_[k] & bit(c));
            if (outer) break;
        }
        const size_t before = i_;
        // A closer that no open block wants also comes here, is reported as stray and is skipped,
        // and the body goes on.
        parseStatement(out);
        // Guarantees progress: if the statement consumed nothing, one token is dropped so that the
        // loop cannot hang.
        if (i_ == before) advance();
    }
    open_.pop_back();
    oneLine_ = savedOneLine;
    return closed;
}

void FileParser::parseFile() {
    // Only a base entry; the loop below does not test it, as it handles Function and Type itself.
    open_.push_back(kTopLevelClosers);
    for (;;) {
        skipSeparators();
        if (stop_ || is(Tok::Eof)) break;
        const size_t before = i_;
        if (is(Tok::KwFunction)) {
            parseFunction();
        } else if (is(Tok::KwType)) {
            parseType();
        } else if (is(Tok::KwInclude)) {
            // The included file is parsed completely before this loop goes on, so its top-level
            // statements land in main at the place of the Include.
            parseInclude();
        } else {
            parseStatement(s_.program.main);
        }
        if (i_ == before) advance();
    }
    open_.pop_back();
}

// --- statements ---------------------------------------------------------------

void FileParser::parseStatement(Block& out) {
    // Closers are handled before the switch, so the cases below never see `End If` or a stray
    // Next.
    const Closer c = closerAt();
    if (c != Closer::None) {
        error(tok().pos, strayCloserText(c));
        skipCloser();
        // Drops what belonged to the stray closer, such as the condition in `Until x > 3`. Panic
        // mode is on, so this adds no second message.
        endStatement();
        return;
    }
    const Pos pos = tok().pos;
    switch (tok().kind) {
    // Blocks end their own statements (or leave off at the statement after
    // them when they are unterminated).
    case Tok::KwIf: return parseIf(out);
    case Tok::KwSelect: return parseSelect(out);
    case Tok::KwWhile: return parseWhile(out);
    case Tok::KwRepeat: return parseRepeat(out);
    case Tok::KwFor: return parseFor(out);
    case Tok::Name: parseNameStatement(out); break;
    case Tok::KwGoto: parseJump(out, StmtKind::Goto); break;
    case Tok::KwGosub: parseJump(out, StmtKind::Gosub); break;
    case Tok::Dot: parseLabel(out); break;
    case Tok::KwRestore: parseRestore(out); break;
    case Tok::KwReturn: parseReturn(out); break;
    case Tok::KwData: parseData(out); break;
    case Tok::KwRead: parseRead(out); break;
    case Tok::KwDim: parseDim(out); break;
    case Tok::KwGlobal: parseDecls(out, StmtKind::Global); break;
    case Tok::KwLocal: parseDecls(out, StmtKind::Local); break;
    case Tok::KwConst: parseDecls(out, StmtKind::Const); break;
    case Tok::KwDelete: parseDelete(out); break;
    case Tok::KwInsert: parseInsert(out); break;
    case Tok::KwExit:
    // Only the bare End arrives here; its two-word forms were taken as closers above. The kind is
    // chosen before advance() moves off the keyword.
    case Tok::KwEnd:
        out.push_back(make(is(Tok::KwExit) ? StmtKind::Exit : StmtKind::End, pos));
        advance();
        break;
    case Tok::KwInclude:
        // Panic mode then lets endStatement skip the file name silently.
        error(pos, "'Include' only at the top level");
        advance();
        break;
    case Tok::KwField:
        error(pos, "'Field' outside a Type");
        advance();
        break;
    default: {
        const char* what = describe(tok().kind);
        // `last$ = ...`: a keyword used as a variable's name.
        const Tok next = peek().kind;
        // Either `last = 3`, or a sigil or dot written directly after the keyword, as in `last$`.
        // The glued test keeps a separate `%` or `.` from being taken for a sigil.
        const bool named = next == Tok::Eq || ((next == Tok::Dollar || next == Tok::Hash || next == Tok::Percent ||
                                                next == Tok::Dot) && peek().glued);
        if (what[0] == '\'' && named)
            error(pos, std::string(what) + " is a keyword and cannot name a variable");
        else
            error(pos, what[0] == '\'' ? std::string("unexpected ") + what : std::string("expected a statement, not ") + what);
        // Steps over the offending token, so that the statement always consumes something.
        advance();
        break;
    }
    }
    endStatement();
}

// A statement that starts with a name: an assignment or a call. After
// `name (`, the parentheses are the call's when the matching `)` ends the
// statement; before `=`, `\` or `[` they hold an array element's indexes;
// otherwise the call has no parentheses and its first argument starts with
// the `(` (`Print (1 + 2) * 3`).
void FileParser::parseNameStatement(Block& out) {
    // The name is read before it is known what the statement is. An assignment rewinds to this
    // point and lets parseTarget read the whole left side again.
    const size_t start = i_;
    const Pos pos = tok().pos;
    Name name = parseName("a name");
    bool assign = is(Tok::Eq) || is(Tok::Backslash) || is(Tok::LBracket);
    bool parens = false;
    if (is(Tok::LParen)) {
        const size_t close = matchingParen(i_);
        // The index close + 1 is always valid, because at least the Eof token follows a `)`.
        const Tok after = close == std::string::npos ? Tok::Eof : toks_[close + 1].kind;
        // `a(1) = 2` and `a(1)\x = 2` have `=` and `\` after the matching parenthesis and are
        // assignments. In `Print (1 + 2) * 3` it is `*`, so neither this nor parens holds and the
        // `(` starts the first argument.
        assign = after == Tok::Eq || after == Tok::Backslash || after == Tok::LBracket;
        // When no `)` matches, the parentheses are still taken as the call's, so that
        // parseCallParens reports the missing one.
        parens = !assign && (close == std::string::npos || atEndKind(after));
    }
    if (assign) {
        i_ = start;
        auto s = make(StmtKind::Assign, pos);
        s->target = parseTarget();
        expect(Tok::Eq, "expected '='");
        s->value = parseExpr();
        out.push_back(std::move(s));
        return;
    }
    auto call = makeExpr(ExprKind::Call, pos);
    call->name = std::move(name);
    if (parens) {
        parseCallParens(*call);
    } else if (!atEnd()) {
        // Not called for a bare `Name`, because parseArgs demands at least one expression.
        parseArgs(call->args);
    }
    auto s = make(StmtKind::Call, pos);
    s->expr = std::move(call);
    out.push_back(std::move(s));
}

// The index of the `)` that matches the `(` at `open`, or npos when the
// statement ends first.
size_t FileParser::matchingParen(size_t open) const {
    // `open` must be the index of a `(`, so that the first round raises depth to 1. For `f(a(1),
    // 2)` it runs 1, 2, 1, 0, and the last `)` is returned.
    size_t depth = 0;
    for (size_t k = open; k < toks_.size(); ++k) {
        const Tok kind = toks_[k].kind;
        if (kind == Tok::Newline || kind == Tok::Colon || kind == Tok::Eof) break;
        if (kind == Tok::LParen) ++depth;
        if (kind == Tok::RParen && --depth == 0) return k;
    }
    return std::string::npos;
}

void FileParser::parseIf(Block& out) {
    auto s = make(StmtKind::If, tok().pos);
    advance();
    s->cond = parseExpr();
    const bool then = accept(Tok::KwThen);
    // Anything left on the line makes this a one-line If, with one exception: `If a : b` without
    // Then is a block If that needs an EndIf, while `If a Then : b` is a one-line If.
    if (!atLineEnd() && !(is(Tok::Colon) && !then)) {
        // If the condition already failed, panic mode is left on; clearing it here would bring out
        // follow-up errors from the same mistake.
        if (!then && !panic_) {
            // Most likely a one-line If missing its Then: read it as one.
            error(tok().pos, "expected 'Then' or the end of the line");
            panic_ = false;
        }
        parseOneLineIf(*s);
        endStatement();
    } else {
        // The cursor is already at the end of the statement, so this only leaves panic mode, which
        // a bad condition may have set, before the body is read.
        endStatement();
        parseBlockIf(*s);
    }
    out.push_back(std::move(s));
}

void FileParser::parseOneLineIf(Stmt& s) {
    Nest nest(*this);
    s.oneLine = true;
    // From here on Else ends a statement. In `If a Then If b Then c Else d` the inner If meets the
    // Else first and takes it; a second Else on the line would go to the outer If.
    ++oneLine_;
    auto statements = [&](Block& into) {
        for (;;) {
            // Skips colons but not newlines, since the newline is what ends the whole If.
            while (accept(Tok::Colon)) {
            }
            if (stop_ || atLineEnd() || is(Tok::KwElse)) return;
            const size_t before = i_;
            parseStatement(into);
            if (i_ == before) advance();
        }
    };
    statements(s.body);
    // One Else is taken. Another one stops the lambda and is left unread for an enclosing one-line
    // If, or for endStatement to report.
    if (accept(Tok::KwElse)) statements(s.elseBody);
    --oneLine_;
}

void FileParser::parseBlockIf(Stmt& s) {
    // While closed is true, the cursor is on ElseIf, Else or EndIf, and each round of the loop
    // handles that closer and reads the next body.
    bool closed = parseBody(s.body, kIfClosers);
    bool sawElse = false;
    while (closed) {
        const Closer c = closerAt();
        if (c == Closer::EndIf) {
            skipCloser();
            endStatement();
            return;
        }
        // The misplaced clause is reported but still read, so that its statements are checked and
        // the EndIf is found. The statements of a second Else are added to the same elseBody.
        if (sawElse) {
            error(tok().pos, c == Closer::Else ? "second 'Else' in an If" : "'ElseIf' after 'Else'");
            panic_ = false;
        }
        if (c == Closer::ElseIf) {
            ElseIf e;
            e.pos = tok().pos;
            skipCloser();
            e.cond = parseExpr();
            // Then is optional after the condition of an ElseIf.
            accept(Tok::KwThen);
            endStatement();
            closed = parseBody(e.body, kIfClosers);
            s.elseIfs.push_back(std::move(e));
        } else {
            // One word is enough, since an Else followed by If was classed as ElseIf. Without
            // endStatement here, `Else b` on one line is accepted.
            advance();  // Else; statements may follow on its line
            sawElse = true;
            closed = parseBody(s.elseBody, kIfClosers);
        }
    }
    // Reached only when a body ended without a closer of this If, possibly after some ElseIf or
    // Else bodies. What was read so far stays in s.
    unterminated(s.pos, "'If' without 'EndIf'");
}

void FileParser::parseSelect(Block& out) {
    auto s = make(StmtKind::Select, tok().pos);
    advance();
    s->value = parseExpr();
    endStatement();
    // Statements before the first Case belong to no branch. They are parsed so that they are
    // skipped cleanly, reported once at the first of them, and then thrown away.
    Block stray;
    bool closed = parseBody(stray, kSelectClosers);
    if (!stray.empty()) error(stray.front()->pos, "expected 'Case', 'Default' or 'End Select'");
    // The error above sets panic mode with no statement end after it, which would silence errors
    // in the first Case's values.
    panic_ = false;
    while (closed) {
        const Closer c = closerAt();
        if (c == Closer::EndSelect) {
            skipCloser();
            endStatement();
            out.push_back(std::move(s));
            return;
        }
        if (c == Closer::Case) {
            Case cs;
            cs.pos = tok().pos;
            advance();
            // `Case 1, 2, 3` gives three values that share one body.
            parseArgs(cs.values);
            endStatement();
            closed = parseBody(cs.body, kSelectClosers);
            s->cases.push_back(std::move(cs));
        } else {
            // Default uses elseBody and does not end the loop, so a Case may follow it.
            advance();  // Default
            endStatement();
            closed = parseBody(s->elseBody, kSelectClosers);
        }
    }
    unterminated(s->pos, "'Select' without 'End Select'");
    // The unfinished Select is kept too, so its statements still reach the Program.
    out.push_back(std::move(s));
}

void FileParser::parseWhile(Block& out) {
    auto s = make(StmtKind::While, tok().pos);
    advance();
    s->cond = parseExpr();
    endStatement();
    // On true the cursor is on Wend, the only closer accepted, so a single advance() is enough.
    if (parseBody(s->body, bit(Closer::Wend))) {
        advance();
        endStatement();
    } else {
        unterminated(s->pos, "'While' without 'Wend'");
    }
    out.push_back(std::move(s));
}

void FileParser::parseRepeat(Block& out) {
    auto s = make(StmtKind::Repeat, tok().pos);
    advance();
    endStatement();
    if (!parseBody(s->body, bit(Closer::Until) | bit(Closer::Forever))) {
        unterminated(s->pos, "'Repeat' without 'Until' or 'Forever'");
    } else {
        // cond is set only for Until; Forever leaves it as it was made.
        if (accept(Tok::KwUntil)) {
            s->cond = parseExpr();
        } else {
            advance();  // Forever
        }
        endStatement();
    }
    out.push_back(std::move(s));
}

void FileParser::parseFor(Block& out) {
    auto s = make(StmtKind::For, tok().pos);
    advance();
    s->var = parseName("the loop variable");
    expect(Tok::Eq, "expected '='");
    if (accept(Tok::KwEach)) {
        // The node was made as a For; its kind is changed once Each shows which form this is, and
        // then from, to and step stay unset.
        s->kind = StmtKind::ForEach;
        s->typeName = parseTypeName();
    } else {
        s->from = parseExpr();
        expect(Tok::KwTo, "expected 'To'");
        s->to = parseExpr();
        if (accept(Tok::KwStep)) s->step = parseExpr();
    }
    endStatement();
    if (!parseBody(s->body, bit(Closer::Next))) {
        unterminated(s->pos, "'For' without 'Next'");
    } else {
        advance();
        // The name after Next is optional. The keys are compared, so case and sigil do not matter:
        // `For I% = 1 To 3` matches `Next i`.
        if (is(Tok::Name)) {
            const Name n = parseName("the loop variable");
            if (n.key != s->var.key)
                error(n.pos, "'Next " + n.spelled + "' does not match 'For " + s->var.spelled + "'");
        }
        endStatement();
    }
    out.push_back(std::move(s));
}

// Goto and Gosub: a label's name, with or without its dot.
void FileParser::parseJump(Block& out, StmtKind kind) {
    auto s = make(kind, tok().pos);
    advance();
    accept(Tok::Dot);
    if (is(Tok::Name)) {
        // Stored in lower case and without the dot, in the same form as parseLabel stores it, so
        // that the two can be matched.
        s->label = lower(spelling(tok()));
        advance();
    } else {
        error(tok().pos, "expected a label");
    }
    out.push_back(std::move(s));
}

void FileParser::parseLabel(Block& out) {
    auto s = make(StmtKind::Label, tok().pos);
    advance();
    // Here the name must touch the dot, while Goto, Gosub and Restore also accept a space after
    // theirs. A label without a name adds no statement.
    if (is(Tok::Name) && tok().glued) {
        s->label = lower(spelling(tok()));
        advance();
        out.push_back(std::move(s));
    } else {
        error(tok().pos, "expected a label's name after '.'");
    }
}

void FileParser::parseRestore(Block& out) {
    auto s = make(StmtKind::Restore, tok().pos);
    advance();
    // Restore without a label is allowed and leaves the label empty.
    if (!atEnd()) {
        accept(Tok::Dot);
        if (is(Tok::Name)) {
            s->label = lower(spelling(tok()));
            advance();
        } else {
            error(tok().pos, "expected a label");
        }
    }
    out.push_back(std::move(s));
}

void FileParser::parseReturn(Block& out) {
    auto s = make(StmtKind::Return, tok().pos);
    advance();
    // A value is accepted wherever Return stands; whether it fits the place is not checked here.
    if (!atEnd()) s->value = parseExpr();
    out.push_back(std::move(s));
}

void FileParser::parseData(Block& out) {
    auto s = make(StmtKind::Data, tok().pos);
    advance();
    // parseArgs reads at least one expression, so a bare Data is an error.
    parseArgs(s->values);
    out.push_back(std::move(s));
}

void FileParser::parseRead(Block& out) {
    auto s = make(StmtKind::Read, tok().pos);
    advance();
    do s->targets.push_back(parseTarget());
    while (accept(Tok::Comma));
    out.push_back(std::move(s));
}

void FileParser::parseDim(Block& out) {
    auto s = make(StmtKind::Dim, tok().pos);
    advance();
    do {
        VarDecl d;
        d.name = parseName("the array's name");
        // Without the `(` the array is still declared, with no dims. With it, `Dim a(10), b(2, 3)`
        // gives one size for a and two for b.
        if (expect(Tok::LParen, "expected '(' after the array's name")) {
            parseArgs(d.dims);
            expect(Tok::RParen, "expected ')'");
        }
        s->decls.push_back(std::move(d));
    } while (accept(Tok::Comma));
    out.push_back(std::move(s));
}

// Global, Local and Const: names with an optional [size] and = value.
void FileParser::parseDecls(Block& out, StmtKind kind) {
    auto s = make(kind, tok().pos);
    advance();
    do {
        VarDecl d;
        d.name = parseName("a name");
        // A constant takes no size, so in `Const a[3]` the `[` is left standing and the missing
        // `=` is reported there.
        if (kind != StmtKind::Const && accept(Tok::LBracket)) {
            d.vectorSize = parseExpr();
            expect(Tok::RBracket, "expected ']'");
        }
        if (accept(Tok::Eq)) {
            d.init = parseExpr();
        } else if (kind == StmtKind::Const) {
            error(tok().pos, "expected '=' after the constant's name");
        }
        s->decls.push_back(std::move(d));
    } while (accept(Tok::Comma));
    out.push_back(std::move(s));
}

void FileParser::parseDelete(Block& out) {
    auto s = make(StmtKind::Delete, tok().pos);
    advance();
    if (accept(Tok::KwEach)) {
        s->kind = StmtKind::DeleteEach;
        s->typeName = parseTypeName();
    } else {
        s->value = parseExpr();
    }
    out.push_back(std::move(s));
}

void FileParser::parseInsert(Block& out) {
    auto s = make(StmtKind::Insert, tok().pos);
    advance();
    s->value = parseExpr();
    // Before and After are also prefix operators, but only where an operand starts. After a
    // complete expression they are not operators, so parseExpr has stopped in front of them.
    if (accept(Tok::KwAfter)) {
        s->after = true;
    } else if (!accept(Tok::KwBefore)) {
        error(tok().pos, "expected 'Before' or 'After'");
    }
    s->target = parseExpr();
    out.push_back(std::move(s));
}

// --- top-level definitions ------------------------------------------------------

void FileParser::parseFunction() {
    Function fn;
    fn.pos = tok().pos;
    advance();
    fn.name = parseName("the function's name");
    // The second test takes the `)` of an empty list. If the `(` is missing, the parameters are
    // skipped and endStatement passes over the rest of the line.
    if (expect(Tok::LParen, "expected '(' after the function's name") && !accept(Tok::RParen)) {
        do {
            Param p;
            p.name = parseName("a parameter's name");
            if (accept(Tok::Eq)) p.defaultValue = parseExpr();
            fn.params.push_back(std::move(p));
        } while (accept(Tok::Comma));
        expect(Tok::RParen, "expected ',' or ')'");
    }
    endStatement();
    // Only End Function closes the body. A new Function or Type ends it as well, through the
    // bottom entry of open_, and the function is then reported as unterminated but still kept.
    if (parseBody(fn.body, bit(Closer::EndFunction))) {
        // Taken before skipCloser, so that it points at the End keyword; it is set only when the
        // function is closed.
        fn.endPos = tok().pos;
        skipCloser();
        endStatement();
    } else {
        unterminated(fn.pos, "'Function' without 'End Function'");
    }
    s_.program.functions.push_back(std::move(fn));
}

void FileParser::parseType() {
    TypeDecl type;
    type.pos = tok().pos;
    advance();
    type.name = parseName("the type's name");
    // parseName accepts sigils everywhere, so a type's name has to refuse them afterwards.
    if (type.name.type.sigil != Sigil::None) error(type.name.type.pos, "a type's name takes no sigil");
    endStatement();
    // Does not use parseBody, because a type holds only Field lines and no statements.
    for (;;) {
        skipSeparators();
        if (closerAt() == Closer::EndType) {
            skipCloser();
            endStatement();
            break;
        }
        // Also true at the end of the file. The token is not consumed, so parseFile reads it as
        // the start of the next top-level item.
        if (stop_ || !is(Tok::KwField)) {
            // Whatever else comes belongs after the type: say so once.
            error(type.pos, "'Type' without 'End Type'");
            panic_ = false;
            break;
        }
        advance();
        do {
            FieldDecl f;
            // The flag lets keywords through as field names.
            f.name = parseName("a field's name", true);
            if (accept(Tok::LBracket)) {
                f.vectorSize = parseExpr();
                expect(Tok::RBracket, "expected ']'");
            }
            type.fields.push_back(std::move(f));
        } while (accept(Tok::Comma));
        endStatement();
    }
    s_.program.types.push_back(std::move(type));
}

void FileParser::parseInclude() {
    const Pos pos = tok().pos;
    advance();
    if (!is(Tok::StringLit)) {
        error(tok().pos, "expected the file's name in quotes");
        endStatement();
        return;
    }
    // A copy, because loading the file appends to Program::files.
    const std::string name(spelling(tok()));
    advance();
    // Done before the file is opened, so that an error in the rest of this line comes ahead of the
    // included file's errors.
    endStatement();

    // The statement has ended: these errors leave the next one alone.
    auto fail = [&](std::string message) {
        error(pos, std::move(message));
        panic_ = false;
    };
    const std::string path = resolveIncludePath(s_.program.files[file_].path, name);
    // Must come before the test of `included`: a file still being read is in both lists, and the
    // other test would skip the cycle silently.
    for (const std::string& open : s_.including)
        if (open == path) return fail("Include cycle: '" + path + "' is already being read");
    if (s_.included.count(path)) return;  // each file once
    // The main file counts too, so at most kMaxIncludeDepth files are being read at once.
    if (int(s_.including.size()) >= kMaxIncludeDepth) return fail("Includes nested too deeply");
    std::optional<std::string> source = s_.loader.load(path);
    if (!source) return fail("cannot read '" + path + "'");

    // The size before the push is the index the new file is about to get.
    const uint32_t index = uint32_t(s_.program.files.size());
    s_.program.files.push_back({path, std::move(*source)});
    // Recorded only after loading succeeded, so a file that cannot be read is reported at each
    // Include that names it.
    s_.included.insert(path);
    s_.including.push_back(path);
    // The nested parser has its own tokens, cursor and panic state; this one resumes at the
    // statement after the Include.
    FileParser(s_, index).parseFile();
    s_.including.pop_back();
    panic_ = false;
}

// --- expressions ------------------------------------------------------------------

// A name and its sigil: `%`, `#`, `$` or `.type`, written directly after it.
//
// Field names may be keywords (`Field next.point`, `o\next`): nothing else
// can stand there, so `keywordsToo` lets them through.
Name FileParser::parseName(const char* expected, bool keywordsToo) {
    Name n;
    n.pos = tok().pos;
    // The comparison relies on the order of Tok: the keywords run from KwIf to the end, so a kind
    // that is not a keyword must not be added after KwIf.
    if (!is(Tok::Name) && !(keywordsToo && tok().kind >= Tok::KwIf)) {
        error(tok().pos, std::string("expected ") + expected);
        // The name is empty and the token is not consumed.
        return n;
    }
    n.spelled = std::string(spelling(tok()));
    // The key, without the sigil, is for comparing; spelled keeps the source's case for messages.
    n.key = lower(n.spelled);
    advance();
    // Only a glued token can be a sigil, which keeps `a %1011` from being read as `a%`.
    if (!tok().glued) return n;
    n.type.pos = tok().pos;
    if (accept(Tok::Percent)) {
        n.type.sigil = Sigil::Int;
    } else if (accept(Tok::Hash)) {
        n.type.sigil = Sigil::Float;
    } else if (accept(Tok::Dollar)) {
        n.type.sigil = Sigil::String;
    } else if (is(Tok::Dot) && peek().kind == Tok::Name && peek().glued) {
        // The type's name must touch the dot as well; otherwise the dot is left for the caller.
        advance();
        n.type.sigil = Sigil::Object;
        n.type.typeName = lower(spelling(tok()));
        advance();
    }
    return n;
}

std::string FileParser::parseTypeName() {
    if (!is(Tok::Name)) {
        error(tok().pos, "expected a type's name");
        return {};
    }
    std::string name = lower(spelling(tok()));
    advance();
    return name;
}

// expr {, expr}
// tree_ is then the depth of the deepest.
void FileParser::parseArgs(std::vector<ExprPtr>& out) {
    // Each parseExpr overwrites tree_, so the largest is kept here: for `a, b + c, d` the depths
    // are 0, 1 and 0, and the result is 1.
    int deepest = 0;
    do {
        out.push_back(parseExpr());
        deepest = std::max(deepest, tree_);
    } while (accept(Tok::Comma));
    tree_ = deepest;
}

// ( [expr {, expr}] )
void FileParser::parseCallParens(Expr& call) {
    call.parens = true;
    // Steps over the `(`, which the caller has already seen.
    advance();
    // An empty list would otherwise keep the depth of some earlier expression.
    tree_ = 0;
    if (accept(Tok::RParen)) return;
    parseArgs(call.args);
    expect(Tok::RParen, "expected ',' or ')'");
}

// What Assign and Read write to: a variable, an array element, a field or
// a vector element.
ExprPtr FileParser::parseTarget() {
    // parsePostfix and not parseExpr, which would take the `=` of an assignment for a comparison.
    ExprPtr e = parsePostfix();
    // An array element looks just like a function call at this stage, so Call has to be allowed.
    if (e->kind != ExprKind::Var && e->kind != ExprKind::Call && e->kind != ExprKind::Field &&
        e->kind != ExprKind::Index)
        error(e->pos, "expected a variable, an array element or a field");
    return e;
}

ExprPtr FileParser::parseExpr() { return parseBinary(kLogicLevel); }

// One level of left-associative operators; its operands are the next
// tighter level (Not sits between the logic and the comparison levels,
// ^ below multiplication).
ExprPtr FileParser::parseBinary(int level) {
    auto operand = [&]() {
        if (level == kLogicLevel) return parseNot();
        if (level == kMulLevel) return parsePow();
        return parseBinary(level + 1);
    };
    ExprPtr lhs = operand();
    for (;;) {
        const auto [opLevel, op] = binaryOperator(tok().kind);
        // An operator of another level is left for the caller that handles that level. In `1 + 2 *
        // 3 - 4` the `*` level returns 2 * 3 at the `-`, and the + level then builds (1 + (2 * 3))
        // - 4.
        if (opLevel != level) return lhs;
        const Pos at = tok().pos;
        advance();
        // Saved before the right operand is read, because that overwrites tree_.
        const int depth = tree_;
        ExprPtr rhs = operand();
        lhs = binary(op, at, std::move(lhs), depth, std::move(rhs));
    }
}

ExprPtr FileParser::parseNot() {
    // Not covers a whole comparison but no logic operator: `Not a = b` is Not (a = b), and `Not a
    // And b` is (Not a) And b.
    if (!is(Tok::KwNot)) return parseBinary(kLogicLevel + 1);
    Nest nest(*this);
    auto e = makeExpr(ExprKind::Unary, tok().pos);
    advance();
    e->op = Op::Not;
    e->operand = parseNot();
    grow(e->pos);
    return e;
}

// ^ is right-associative: 2 ^ 3 ^ 2 is 2 ^ (3 ^ 2).
ExprPtr FileParser::parsePow() {
    // The left operand includes its sign, so `-2 ^ 2` is (-2) ^ 2 = 4.
    ExprPtr lhs = parseUnary();
    if (!is(Tok::Caret)) return lhs;
    Nest nest(*this);
    const Pos at = tok().pos;
    advance();
    const int depth = tree_;
    // Calling itself for the right side is what groups to the right; it also allows a sign there,
    // as in `2 ^ -1`.
    ExprPtr rhs = parsePow();
    return binary(Op::Pow, at, std::move(lhs), depth, std::move(rhs));
}

// Unary - + ~; a minus before a literal is folded into it, which is how
// -2147483648 is written.
ExprPtr FileParser::parseUnary() {
    if (!is(Tok::Minus) && !is(Tok::Plus) && !is(Tok::Tilde)) return parsePostfix();
    Nest nest(*this);
    const Pos pos = tok().pos;
    const Tok kind = tok().kind;
    advance();
    // The two literal branches below bypass parsePrimary, which normally resets the depth.
    if (kind == Tok::Minus && (is(Tok::IntLit) || is(Tok::FloatLit))) tree_ = 0;
    if (kind == Tok::Minus && is(Tok::IntLit)) {
        const Token t = tok();
        advance();
        return intLiteral(t, true, pos);
    }
    if (kind == Tok::Minus && is(Tok::FloatLit)) {
        auto e = makeExpr(ExprKind::FloatLit, pos);
        e->floatValue = -float(tok().floatValue);
        advance();
        return e;
    }
    auto e = makeExpr(ExprKind::Unary, pos);
    e->op = kind == Tok::Minus ? Op::Neg : kind == Tok::Plus ? Op::Plus : Op::BitNot;
    // Calls itself, so signs can be stacked: `- -5` is Neg applied to the folded literal -5.
    e->operand = parseUnary();
    grow(e->pos);
    return e;
}

ExprPtr FileParser::intLiteral(const Token& t, bool negate, Pos pos) {
    auto e = makeExpr(ExprKind::IntLit, pos);
    if (t.decimal) {
        // The limit is 2147483648 after a minus and 2147483647 otherwise. This is why the sign has
        // to be known here and cannot be applied to a finished literal.
        const uint64_t limit = negate ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
        if (t.intBits > limit) {
            error(t.pos, "integer literal out of range");
            return e;
        }
        // Negated in 64 bits, where 2147483648 fits; the result, -2147483648, then fits in 32.
        e->intValue = int32_t(negate ? -int64_t(t.intBits) : int64_t(t.intBits));
    } else {
        // Hex and binary literals are taken as a bit pattern, so `$FFFFFFFF` is -1. The negation
        // is done on unsigned values, where wrapping is defined: `-$1` gives the bits FFFFFFFF,
        // again -1.
        const uint32_t bits = uint32_t(t.intBits);
        e->intValue = int32_t(negate ? 0u - bits : bits);
    }
    return e;
}

// A primary and its chain of \field and [index].
ExprPtr FileParser::parsePostfix() {
    ExprPtr e = parsePrimary();
    for (;;) {
        if (is(Tok::Backslash)) {
            advance();
            // Built with the start of the chain as its position, before e is moved into it.
            // `a\b\c` becomes Field c over Field b over Var a, with depth 2.
            auto f = makeExpr(ExprKind::Field, e->pos);
            f->name = parseName("a field's name", true);
            f->operand = std::move(e);
            e = std::move(f);
            grow(e->pos);
        } else if (is(Tok::LBracket)) {
            // Only the index needs a Nest, since it recurses into parseExpr; a chain of fields is
            // a loop and is bounded by grow.
            Nest nest(*this);
            advance();
            auto x = makeExpr(ExprKind::Index, e->pos);
            x->operand = std::move(e);
            // The index expression overwrites tree_, so the depth of the part before the `[` is
            // kept. For `v[i + 1]` the two are 0 and 1, and the Index node gets 2.
            const int depth = tree_;
            x->args.push_back(parseExpr());
            tree_ = std::max(tree_, depth);
            grow(x->pos);
            expect(Tok::RBracket, "expected ']'");
            e = std::move(x);
        } else {
            return e;
        }
    }
}

ExprPtr FileParser::parsePrimary() {
    const Pos pos = tok().pos;
    // Each primary starts at depth 0, and the callers build up from there.
    tree_ = 0;
    // After a stop, a placeholder is returned without reading anything, which ends the recursion
    // quickly.
    if (stop_) return makeExpr(ExprKind::IntLit, pos);
    switch (tok().kind) {
    case Tok::IntLit: {
        const Token t = tok();
        advance();
        return intLiteral(t, false, pos);
    }
    case Tok::FloatLit: {
        auto e = makeExpr(ExprKind::FloatLit, pos);
        e->floatValue = float(tok().floatValue);
        advance();
        return e;
    }
    case Tok::StringLit: {
        auto e = makeExpr(ExprKind::StringLit, pos);
        e->text = std::string(spelling(tok()));
        advance();
        return e;
    }
    case Tok::KwTrue:
    case Tok::KwFalse: {
        auto e = makeExpr(ExprKind::IntLit, pos);
        // There is no literal kind for truth values: True is the integer 1 and False is 0.
        e->intValue = is(Tok::KwTrue) ? 1 : 0;
        advance();
        return e;
    }
    case Tok::KwPi: {
        auto e = makeExpr(ExprKind::FloatLit, pos);
        e->floatValue = 3.14159265358979f;
        advance();
        return e;
    }
    case Tok::KwNull: advance(); return makeExpr(ExprKind::NullLit, pos);
    case Tok::Name: {
        Name name = parseName("a name");
        // The `(` is tested after parseName has taken any sigil, so `s$(1)` is a Call too. It need
        // not touch the name.
        auto e = makeExpr(is(Tok::LParen) ? ExprKind::Call : ExprKind::Var, pos);
        e->name = std::move(name);
        if (is(Tok::LParen)) {
            Nest nest(*this);
            parseCallParens(*e);
            grow(e->pos);
        }
        return e;
    }
    case Tok::LParen: {
        // Parentheses add no node, so the tree's depth does not grow, but they do recurse and need
        // the Nest.
        Nest nest(*this);
        advance();
        ExprPtr e = parseExpr();
        expect(Tok::RParen, "expected ')'");
        return e;
    }
    case Tok::KwNew:
    case Tok::KwFirst:
    case Tok::KwLast: {
        const ExprKind kind = is(Tok::KwNew) ? ExprKind::New : is(Tok::KwFirst) ? ExprKind::First : ExprKind::Last;
        advance();
        auto e = makeExpr(kind, pos);
        e->typeName = parseTypeName();
        return e;
    }
    case Tok::KwBefore:
    case Tok::KwAfter: {
        Nest nest(*this);
        auto e = makeExpr(is(Tok::KwBefore) ? ExprKind::Before : ExprKind::After, pos);
        advance();
        // The operand is a unary expression, so these bind tighter than any binary operator:
        // `After a = b` is (After a) = b.
        e->operand = parseUnary();
        grow(e->pos);
        return e;
    }
    case Tok::KwObject: {
        Nest nest(*this);
        auto e = makeExpr(ExprKind::Object, pos);
        advance();
        // The early return leaves a node without type name or operand; the error is already
        // recorded.
        if (!expect(Tok::Dot, "expected '.' and a type's name after 'Object'")) return e;
        e->typeName = parseTypeName();
        if (expect(Tok::LParen, "expected '('")) {
            e->operand = parseExpr();
            expect(Tok::RParen, "expected ')'");
            grow(e->pos);
        }
        return e;
    }
    default:
        // The token is not consumed, as it may be the `)` or separator that a caller waits for.
        // The placeholder keeps the result non-null.
        error(pos, "expected an expression");
        return makeExpr(ExprKind::IntLit, pos);
    }
}

// "a/./b/../c" -> "a/c"; a leading "/" and leading ".." steps stay.
std::string normalizePath(const std::string& path) {
    // Works on the text alone and never looks at the disk. Its result is what Includes are
    // compared by, so two spellings such as `a/../b` and `b` must come out the same.
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        // Empty steps come from doubled slashes and from the leading one, which `absolute`
        // remembers.
        if (part.empty() || part == ".") continue;
        // Only a real step can be taken back, so `../../a` keeps both dots. In an absolute path, a
        // `..` at the root is dropped: `/../a` becomes `/a`.
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (!(part == ".." && absolute && parts.empty())) {
            parts.push_back(part);
        }
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
    // A relative path that cancels out, such as `a/..`, becomes "." and not an empty string.
    return out.empty() ? "." : out;
}

}  // namespace

std::optional<std::string> FileLoader::load(const std::string& path) {
    // The runtime's resolver: either separator, and a name cased otherwise
    // than on disk still finds its file.
    std::ifstream in(kvResolvePath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // The input stream is tested and not `text`: inserting an empty buffer sets the fail state of
    // `text`, yet an empty file is a valid source.
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

// The path must equal a key exactly. Included files are asked for by their normalized path, the
// main file by the path given to parseProgram.
std::optional<std::string> MemoryLoader::load(const std::string& path) {
    auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
}

std::string resolveIncludePath(const std::string& includingPath, const std::string& written) {
    // Programs written for a file system with backslashes keep working.
    const std::string name = kvSlashes(written);
    // A name with a leading slash does not depend on the including file.
    if (!name.empty() && name[0] == '/') return normalizePath(name);
    const size_t slash = includingPath.rfind('/');
    // The directory is kept with its slash: from `src/main`, the name `../lib/a` gives
    // `src/../lib/a`, normalized to `lib/a`. Without a slash in the including path, the name is
    // used as it is.
    return normalizePath(slash == std::string::npos ? name : includingPath.substr(0, slash + 1) + name);
}

bool parseProgram(const std::string& mainPath, SourceLoader& loader, Program& out, Diagnostics& diags) {
    std::optional<std::string> text = loader.load(mainPath);
    // Added even when loading failed, so that file 0 exists for the error below to refer to.
    out.files.push_back({mainPath, text ? std::move(*text) : std::string()});
    if (!text) {
        diags.error({0, 0, 0}, "cannot read the file");
        return false;
    }
    // The main file starts out in both lists, so an Include that leads back to it is reported as a
    // cycle. The paths are normalized here because Includes are compared in that form.
    Session session{out, loader, diags, {normalizePath(mainPath)}, {normalizePath(mainPath)}};
    FileParser(session, 0).parseFile();
    // On false, `out` still holds all that could be parsed. Errors that were in diags before the
    // call count as well.
    return !diags.hasErrors();
}

}  // namespace kvc
