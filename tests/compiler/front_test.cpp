// The compiler's front end: what the parser builds from small programs (as
// the tree printer shows it), the exact diagnostics for bad ones, recovery,
// Include, and input meant to break it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compiler/ast_dump.h"
#include "compiler/diagnostics.h"
#include "compiler/parser.h"

namespace kvc {
namespace {

// Holds the results of one parse, so a test can compare the diagnostics and the tree separately.
// errors() must be given program.files, because a diagnostic holds only a file index while the
// report prints the path and quotes the source line. dump() does not look at ok, so the recovery
// tests can read the tree that a failed parse still built.
struct Parsed {
    Program program;
    Diagnostics diags;
    bool ok = false;
    std::string errors() const { return diags.format(program.files); }
    std::string dump() const { return dumpProgram(program); }
};

// Parses `main` as main.kv, next to the files in `others`.
Parsed parse(const std::string& main, std::map<std::string, std::string> others = {}) {
    MemoryLoader loader;
    loader.files = std::move(others);
    // Set after the move, so the main argument wins even if others has its own main.kv entry. The
    // loader ends with this function, and errors() later quotes source lines from program.files
    // alone.
    loader.files["main.kv"] = main;
    Parsed p;
    p.ok = parseProgram("main.kv", loader, p.program, p.diags);
    return p;
}

// Only the `file:line:col: error: text` lines of a report.
std::vector<std::string> headlines(const Parsed& p) {
    std::vector<std::string> out;
    // Each entry is "line:column text", with neither the file nor the severity. An error at 1:1 of
    // an included file therefore looks like one at 1:1 of main.kv; tests that care which file it
    // is compare errors() instead.
    for (const Diagnostic& d : p.diags.all())
        out.push_back(std::to_string(d.pos.line) + ":" + std::to_string(d.pos.column) + " " + d.text);
    return out;
}

// A whole program and the whole dump expected for it. The dump ends each statement with a newline
// and indents a nested block by two spaces.
struct TreeCase {
    const char* source;
    const char* tree;
};

// Trees are in prefix form, so the brackets show the grouping the parser chose. Types and
// functions are printed before the main statements wherever they stood in the source, which is why
// the last case starts with type point although x = 1 comes first.
TEST(FrontTree, ProgramsParseIntoTheExpectedTree) {
    // In 1 + 2 * 3 ^ 2 ^ 2 - -4 Mod 3, ^ groups to the right, Mod binds tighter than minus, and
    // the sign becomes part of the literal -4. Shifts bind tighter than + and -, a sign binds
    // tighter than ^ so -a ^ 2 squares (neg a), and Not takes in the whole comparison a = b. Print
    // ("hi") with nothing after the bracket is a call, but in Print (1+2)*3 the bracket only opens
    // the first argument.
    const TreeCase cases[] = {
        // declarations
        {"Global a%, b# = 1.5, c$, p.point", "global a% b#=1.5 c$ p.point\n"},
        {"Local x, y# = 2, v%[3]", "local x y#=2 v%[3]\n"},
        {"Const MAX = 3, NAME$ = \"x\"", "const max=3 name$=\"x\"\n"},
        {"Dim arr(10)\nDim grid#(7, 7), names$(n)", "dim arr(10)\ndim grid#(7 7) names$(n)\n"},
        // calls as statements, with and without parentheses
        {"Print \"hi\"\nPrint(\"hi\")\nPrint (1+2)*3\nPrint (1), 2\nFlip\nCls : Stop",
         "(cmd print \"hi\")\n(call print \"hi\")\n(cmd print (* (+ 1 2) 3))\n(cmd print 1 2)\n(cmd flip)\n"
         "(cmd cls)\n(cmd stop)\n"},
        {"PositionEntity cam, 0, 1, -5\nPrint -x", "(cmd positionentity cam 0 1 -5)\n(cmd print (neg x))\n"},
        // assignment targets
        {"a(i, j) = 2\no\\next\\x = 1\no\\v[i] = 3\nv[i] = 4\ns$ = \"a\"\nc(1)\\x# = 0",
         "set (call a i j) 2\nset (\\ (\\ o next) x) 1\nset ([] (\\ o v) i) 3\nset ([] v i) 4\nset s$ \"a\"\n"
         "set (\\ (call c 1) x#) 0\n"},
        // precedence and associativity
        {"x = 1 + 2 * 3 ^ 2 ^ 2 - -4 Mod 3", "set x (- (+ 1 (* 2 (^ 3 (^ 2 2)))) (mod -4 3))\n"},
        {"x = Not a = b And c Or d Xor e", "set x (xor (or (and (not (= a b)) c) d) e)\n"},
        {"x = 1 Shl 2 + 3 Sar 1 - 4 Shr 5", "set x (- (+ (shl 1 2) (sar 3 1)) (shr 4 5))\n"},
        {"x = a < b <> c <= d >= e =< f => g > h", "set x (> (>= (<= (>= (<= (<> (< a b) c) d) e) f) g) h)\n"},
        {"x = -a ^ 2 + ~b - +c / (d - e)", "set x (- (+ (^ (neg a) 2) (~ b)) (/ (pos c) (- d e)))\n"},
        // literals
        {"x = $1F + %1011 + 1.5 + .5 + 3. + 1e3 + 2.5e-3", "set x (+ (+ (+ (+ (+ (+ 31 11) 1.5) 0.5) 3.0) 1000.0) 0.0025)\n"},
        {"Data -2147483648, 2147483647, $FFFFFFFF, -$1, %0, -2.5, \"text\", \"\"",
         "data -2147483648 2147483647 -1 -1 0 -2.5 \"text\" \"\"\n"},
        {"x = a%-b$+c#*%1+s$+$F", "set x (+ (+ (+ (- a% b$) (* c# 1)) s$) 15)\n"},
        {"x = True + False\ny# = Pi\np = Null", "set x (+ 1 0)\nset y# 3.1415927\nset p null\n"},
        // objects
        {"p.point = New point\nq = First point\nr = Last point\ns = Before p\nt = After p\nu = Object.point(h)\n"
         "d = p\\next\\x# + Handle(p)",
         "set p.point (new point)\nset q (first point)\nset r (last point)\nset s (before p)\nset t (after p)\n"
         "set u (object point h)\nset d (+ (\\ (\\ p next) x#) (call handle p))\n"},
        {"Delete p\nDelete Each point\nInsert a Before b\nInsert a\\x After First point",
         "delete p\ndelete each point\ninsert a before b\ninsert (\\ a x) after (first point)\n"},
        // case-blind keywords and names; comments and separators
        {"IF Score% > 10 THEN PRINT \"x\" ELSE print", "if1 (> score% 10)\n  (cmd print \"x\")\nelse\n  (cmd print)\n"},
        {"a = 1 ; a comment: b = 2\n\n: b = 2 : ; c = 3\n;only a comment", "set a 1\nset b 2\n"},
        // If
        {"If a Then b = 1 : c = 2 Else d = 3", "if1 a\n  set b 1\n  set c 2\nelse\n  set d 3\n"},
        {"If a Then If b Then c Else d\ne", "if1 a\n  if1 b\n    (cmd c)\n  else\n    (cmd d)\n(cmd e)\n"},
        {"If a Then\n  x\nElseIf b\n  y\nElse If c Then\n  z\nElse\n  w\nEndIf\nIf a\nEnd If",
         "if a\n  (cmd x)\nelseif b\n  (cmd y)\nelseif c\n  (cmd z)\nelse\n  (cmd w)\nif a\n"},
        // Select, loops
        {"Select k\nCase 1, 2\n  a\nCase 3 : b\nDefault\n  c\nEnd Select",
         "select k\n  case 1 2\n    (cmd a)\n  case 3\n    (cmd b)\n  default\n    (cmd c)\n"},
        {"While i < 10\n  i = i + 1\nWend\nRepeat\n  a\nUntil b\nRepeat : Forever",
         "while (< i 10)\n  set i (+ i 1)\nrepeat\n  (cmd a)\nuntil b\nrepeat\nforever\n"},
        {"For i = 1 To 10 Step -2\n  Exit\nNext i\nFor p.point = Each point : Next\nFor q = Each point\nNext",
         "for i 1 10 step -2\n  exit\nforeach p.point point\nforeach q point\n"},
        // jumps and data
        {".start\nGoto start\nGosub .sub\nReturn\nReturn x + 1\nEnd\nRead a, b#, c$, arr(3), o\\x\nRestore\nRestore start",
         ".start\ngoto start\ngosub sub\nreturn\nreturn (+ x 1)\nend\nread a b# c$ (call arr 3) (\\ o x)\nrestore\n"
         "restore start\n"},
        // types and functions, which may stand among the main statements
        {"x = 1\nType point\n  Field x#, y#\n  Field next.point\n  Field v%[3]\nEnd Type\n"
         "Function area#(w#, h# = 1.0, s$ = \"a\", p.point = Null)\n  Return w * h\nEnd Function\n"
         "Function none()\nEnd Function\ny = area(2)",
         "type point\n  field x#\n  field y#\n  field next.point\n  field v%[3]\n"
         "function area#(w# h#=1.0 s$=\"a\" p.point=null)\n  return (* w h)\nfunction none()\n"
         "set x 1\nset y (call area 2)\n"},
    };
    for (const TreeCase& c : cases) {
        const Parsed p = parse(c.source);
        // The error text is compared first, so a case that fails to parse shows its diagnostics
        // and not just a differing tree. EXPECT lets the remaining cases run.
        EXPECT_EQ(p.errors(), "") << c.source;
        EXPECT_EQ(p.dump(), c.tree) << c.source;
    }
}

// Columns count from 1. In the second line, two spaces put Speed at 3, its sigil at 8, a at 12 and
// B at 16.
TEST(FrontTree, NodesKeepTheirPositionsAndSpelling) {
    const Parsed p = parse("\n  Speed# = a + B\n");
    // The next line dereferences main[0], so a wrong count has to end the test here.
    ASSERT_EQ(p.program.main.size(), 1u);
    const Stmt& s = *p.program.main[0];
    EXPECT_EQ(s.pos.line, 2u);
    EXPECT_EQ(s.pos.column, 3u);
    // The key is the lower-case form in which names are matched, while spelled keeps the source's
    // own letters. Neither includes the sigil, which is kept in the type.
    EXPECT_EQ(s.target->name.key, "speed");
    EXPECT_EQ(s.target->name.spelled, "Speed");
    EXPECT_EQ(s.target->name.type.sigil, Sigil::Float);
    // The type has its own position, that of the sigil: 3 + 5 letters = 8.
    EXPECT_EQ(s.target->name.type.pos.column, 8u);
    // The position of a + B is where the expression starts, column 12, not the column of the + at
    // 14.
    EXPECT_EQ(s.value->pos.column, 12u);
    EXPECT_EQ(s.value->args[0]->pos.column, 16u);
}

// The report is the complete formatted text: the headline, the quoted source line and a line with
// the caret. A second, follow-on error would make the comparison fail.
struct ErrorCase {
    const char* source;
    const char* report;
};

TEST(FrontErrors, EachMistakeGivesOneExactDiagnostic) {
    // A caret stands under the reported column: in If x > 1 Print "big" that is column 10, after
    // nine spaces. A tab counts as one column and is repeated in the caret line, so the two lines
    // stay aligned. An error at the end of a line points one past its last character, as for "x =
    // " at column 5. An unclosed block is reported at its opening word. In the While and Type case
    // the Type ends the open While, so the later Wend has no partner and there are two reports.
    const ErrorCase cases[] = {
        {"If x > 1 Print \"big\"",
         "main.kv:1:10: error: expected 'Then' or the end of the line\nIf x > 1 Print \"big\"\n         ^\n"},
        {"Print \"abc", "main.kv:1:7: error: unterminated string\nPrint \"abc\n      ^\n"},
        {"x = 2147483648", "main.kv:1:5: error: integer literal out of range\nx = 2147483648\n    ^\n"},
        {"x = -2147483649", "main.kv:1:6: error: integer literal out of range\nx = -2147483649\n     ^\n"},
        {"x = $100000000", "main.kv:1:5: error: integer literal out of range\nx = $100000000\n    ^\n"},
        {"x = 1e39", "main.kv:1:5: error: float literal out of range\nx = 1e39\n    ^\n"},
        {"x = ", "main.kv:1:5: error: expected an expression\nx = \n    ^\n"},
        {"\tx = )", "main.kv:1:6: error: expected an expression\n\tx = )\n\t    ^\n"},
        {"a = 1\nWend", "main.kv:2:1: error: 'Wend' without 'While'\nWend\n^\n"},
        {"Next", "main.kv:1:1: error: 'Next' without 'For'\nNext\n^\n"},
        {"End If", "main.kv:1:1: error: 'EndIf' without 'If'\nEnd If\n^\n"},
        {"While x\n  Print", "main.kv:1:1: error: 'While' without 'Wend'\nWhile x\n^\n"},
        {"For i = 1 10\nNext", "main.kv:1:11: error: expected 'To'\nFor i = 1 10\n          ^\n"},
        {"For i = 1 To 2\nNext j", "main.kv:2:6: error: 'Next j' does not match 'For i'\nNext j\n     ^\n"},
        {"Const A", "main.kv:1:8: error: expected '=' after the constant's name\nConst A\n       ^\n"},
        {"Local end", "main.kv:1:7: error: expected a name\nLocal end\n      ^\n"},
        {"Field x", "main.kv:1:1: error: 'Field' outside a Type\nField x\n^\n"},
        {"x = a b", "main.kv:1:7: error: expected the end of the statement\nx = a b\n      ^\n"},
        {"Then", "main.kv:1:1: error: unexpected 'Then'\nThen\n^\n"},
        {"caf\xC3\xA9 = 1",
         "main.kv:1:4: error: non-ASCII byte 0xC3 outside a string or comment\ncaf\xC3\xA9 = 1\n   ^\n"},
        {"x = 1 @ 2", "main.kv:1:7: error: unexpected character '@'\nx = 1 @ 2\n      ^\n"},
        {"Insert a b", "main.kv:1:10: error: expected 'Before' or 'After'\nInsert a b\n         ^\n"},
        {"If a\n  x\nElse\n  y\nElse\nEndIf", "main.kv:5:1: error: second 'Else' in an If\nElse\n^\n"},
        {"Select k\n  x = 1\nCase 1\nEnd Select",
         "main.kv:2:3: error: expected 'Case', 'Default' or 'End Select'\n  x = 1\n  ^\n"},
        {"Type t\n  Field a\nx = 1", "main.kv:1:1: error: 'Type' without 'End Type'\nType t\n^\n"},
        {"Function f()\n  Function g()\n  End Function",
         "main.kv:1:1: error: 'Function' without 'End Function'\nFunction f()\n^\n"},
        {"While a\n  Type t\n  End Type\nWend",
         "main.kv:1:1: error: 'While' without 'Wend'\nWhile a\n^\nmain.kv:4:1: error: 'Wend' without 'While'\n"
         "Wend\n^\n"},
        {"Include \"lib.kv\"", "main.kv:1:1: error: cannot read 'lib.kv'\nInclude \"lib.kv\"\n^\n"},
        {"If a\n  Include \"x.kv\"\nEndIf", "main.kv:2:3: error: 'Include' only at the top level\n  Include \"x.kv\"\n  ^\n"},
    };
    for (const ErrorCase& c : cases) {
        const Parsed p = parse(c.source);
        // Checked next to the text, because a caller may look only at the result of parseProgram.
        EXPECT_FALSE(p.ok) << c.source;
        EXPECT_EQ(p.errors(), c.report) << c.source;
    }
}

TEST(FrontErrors, AMissingMainFileIsReportedWithoutALine) {
    MemoryLoader loader;
    Program program;
    Diagnostics diags;
    // The loader has no entries, so even the main file cannot be read. There is no source line to
    // quote, and the report has just the path and the message.
    EXPECT_FALSE(parseProgram("gone.kv", loader, program, diags));
    EXPECT_EQ(diags.format(program.files), "gone.kv: error: cannot read the file\n");
}

TEST(FrontErrors, WarningsAreKeptOnlyWhenWanted) {
    Diagnostics diags;
    // Built by hand, since no parse is involved. The first number of each position below is an
    // index into this list, followed by line and column.
    const std::vector<SourceFile> files = {{"w.kv", "x = 1\n"}};
    // The wish is tested when the warning arrives. Turning warnings on afterwards does not bring
    // this one back.
    diags.warning({0, 1, 1}, "dropped");
    diags.setWarningsWanted(true);
    diags.warning({0, 1, 3}, "kept");
    // A kept warning must not count as an error, although it is formatted in the same way.
    EXPECT_FALSE(diags.hasErrors());
    EXPECT_EQ(diags.format(files), "w.kv:1:3: warning: kept\nx = 1\n  ^\n");
}

TEST(FrontRecovery, IndependentMistakesAreEachReportedOnce) {
    const Parsed p = parse(
        "x = (1 +\n"
        "While a\n"
        "  y = 2 +* 3\n"
        "  If b Then\n"
        "Wend\n"
        "Print \"ok\n"
        "Next\n"
        "z = 1\n");
    EXPECT_EQ(headlines(p), (std::vector<std::string>{
                                "1:9 expected an expression",
                                "3:10 expected an expression",
                                "4:3 'If' without 'EndIf'",
                                "6:7 unterminated string",
                                "7:1 'Next' without 'For'",
                            }));
    // The statements around the mistakes are still there.
    EXPECT_NE(p.dump().find("set z 1"), std::string::npos);
    // The loop stays in the tree although its body holds two of the mistakes.
    EXPECT_NE(p.dump().find("while a"), std::string::npos);
}

TEST(FrontRecovery, AnUnclosedBlockInOneFunctionLeavesTheNextIntact) {
    const Parsed p = parse(
        "Function a()\n"
        "  While x\n"
        "    Repeat\n"
        "End Function\n"
        "Function b()\n"
        "  Return 1\n"
        "End Function\n");
    EXPECT_EQ(headlines(p), (std::vector<std::string>{"3:5 'Repeat' without 'Until' or 'Forever'",
                                                      "2:3 'While' without 'Wend'"}));
    // functions[1] is read next, so the count has to be right first.
    ASSERT_EQ(p.program.functions.size(), 2u);
    EXPECT_EQ(dumpBlock(p.program.functions[1].body), "return 1\n");
}

TEST(FrontRecovery, ErrorsStopAtTheLimitWithOneLine) {
    std::string source;
    // One error in each line. The count of 80 has to stay above kMaxErrors, or the limit would not
    // be reached.
    for (int i = 0; i < 80; ++i) source += "x = )\n";
    const Parsed p = parse(source);
    // The one entry above the limit is the closing "too many errors" line itself.
    ASSERT_EQ(p.diags.all().size(), Diagnostics::kMaxErrors + 1);
    EXPECT_EQ(p.diags.all().back().text, "too many errors, stopping");
    const std::string report = p.errors();
    // It begins with the caret line of the error before it, which shows that the closing message
    // has no source line or caret of its own.
    const std::string last = "^\nmain.kv: error: too many errors, stopping\n";
    // The last match must start exactly its own length before the end, so nothing may follow the
    // closing line.
    EXPECT_EQ(report.rfind(last), report.size() - last.size());
}

TEST(FrontInclude, IncludedStatementsAreSplicedInPlaceOnce) {
    // Inside lib/util.kv, "more.kv" is looked up beside that file and so means lib/more.kv. The
    // second Include of main.kv resolves to lib/util.kv again once the "./" is gone, and the third
    // names the file that util already read. Both add nothing, which leaves the order a, c, d, b.
    const Parsed p = parse("a = 1\nInclude \"lib/util.kv\"\nInclude \"lib/./util.kv\"\nInclude \"lib/more.kv\"\nb = 2\n",
                           {{"lib/util.kv", "c = 3\nInclude \"more.kv\"\nFunction f()\nEnd Function\n"},
                            {"lib/more.kv", "d = 4\n"}});
    EXPECT_EQ(p.errors(), "");
    EXPECT_EQ(p.dump(), "function f()\nset a 1\nset c 3\nset d 4\nset b 2\n");
    // Files are listed in the order they were first read: main.kv is 0, lib/util.kv 1 and
    // lib/more.kv 2.
    ASSERT_EQ(p.program.files.size(), 3u);
    EXPECT_EQ(p.program.files[1].path, "lib/util.kv");
    EXPECT_EQ(p.program.files[2].path, "lib/more.kv");
    // Spliced statements keep the index of the file they were written in, so a later diagnostic
    // can quote the right source.
    EXPECT_EQ(p.program.main[2]->pos.file, 2u);  // d = 4
    EXPECT_EQ(p.program.functions[0].pos.file, 1u);
}

TEST(FrontInclude, CyclesAndErrorsReportInTheFileTheyAreIn) {
    // The main file counts as being read too, so including it is a cycle of length one and not a
    // repeat to be skipped.
    const Parsed self = parse("Include \"main.kv\"\n");
    EXPECT_EQ(self.errors(),
              "main.kv:1:1: error: Include cycle: 'main.kv' is already being read\nInclude \"main.kv\"\n^\n");

    const Parsed cycle = parse("Include \"a.kv\"\n", {{"a.kv", "x = 1\n  Include \"b.kv\"\n"},
                                                      {"b.kv", "Include \"a.kv\"\ny = )\n"}});
    EXPECT_EQ(cycle.errors(),
              "b.kv:1:1: error: Include cycle: 'a.kv' is already being read\nInclude \"a.kv\"\n^\n"
              "b.kv:2:5: error: expected an expression\ny = )\n    ^\n");

    std::map<std::string, std::string> chain;
    // Every fN.kv includes the next, and f99.kv names an f100.kv that does not exist. The depth
    // limit must therefore strike before the end of the chain, or the report would be "cannot
    // read".
    for (int i = 0; i < 100; ++i) chain["f" + std::to_string(i) + ".kv"] = "Include \"f" + std::to_string(i + 1) + ".kv\"";
    const Parsed deep = parse("Include \"f0.kv\"", chain);
    EXPECT_EQ(headlines(deep), std::vector<std::string>{"1:1 Includes nested too deeply"});
}

TEST(FrontInclude, PathsResolveAgainstTheIncludingFile) {
    // In each row the first pair is the including file and the path as written; the second holds
    // the expected result and an unused empty string. From src/a/main.kv, ../../x.kv climbs two
    // directories to x.kv. Above the root of an absolute path ".." is dropped, but a relative path
    // keeps it, and backslashes become slashes.
    const std::pair<const char*, const char*> cases[][2] = {
        {{"main.kv", "x.kv"}, {"x.kv", ""}},
        {{"src/main.kv", "lib/x.kv"}, {"src/lib/x.kv", ""}},
        {{"src/a/main.kv", "../../x.kv"}, {"x.kv", ""}},
        {{"src/main.kv", "/abs/./x.kv"}, {"/abs/x.kv", ""}},
        {{"/p/main.kv", "../../x.kv"}, {"/x.kv", ""}},
        {{"main.kv", "../x.kv"}, {"../x.kv", ""}},
        {{"src/main.kv", "lib\\util.kv"}, {"src/lib/util.kv", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveIncludePath(c[0].first, c[0].second), c[1].first);
}

// --- input meant to break the front end ------------------------------------

TEST(FrontBadInput, BinaryGarbageGivesBoundedErrors) {
    std::string garbage;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits, which the generator relies on.
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after very short
        // periods.
        garbage += char(state >> 24);
    }
    const Parsed p = parse(garbage);
    EXPECT_FALSE(p.ok);
    // One more than the limit, for the closing line. The exact number does not matter for garbage,
    // only that it is bounded.
    EXPECT_LE(p.diags.all().size(), Diagnostics::kMaxErrors + 1);
    // Formatting runs as well, so quoting lines of arbitrary bytes is also exercised.
    EXPECT_FALSE(p.errors().empty());
}

TEST(FrontBadInput, AMegabyteLineParses) {
    // Six characters, then three for each further value, make one line of about 350,000 values.
    std::string data = "Data 1";
    while (data.size() < (1u << 20)) data += ", 1";
    const Parsed p = parse(data + "\nPrint x");
    EXPECT_EQ(p.errors(), "");
    ASSERT_EQ(p.program.main.size(), 2u);

    // An error on it shows a window of the line, not the megabyte.
    const Parsed bad = parse(data + ",");
    // The trailing comma wants one more value, which has to give a single error more than a
    // million columns into the line.
    ASSERT_EQ(headlines(bad).size(), 1u);
    EXPECT_LT(bad.errors().size(), 400u);

    // A chain of a quarter million operators would be as deep a tree.
    std::string sum = "x = 1";
    while (sum.size() < (1u << 20)) sum += " + 1";
    const Parsed deep = parse(sum);
    // The k-th + stands at column 4k + 3, so column 4103 is the 1025th operator, the first one
    // beyond 1024 levels.
    EXPECT_EQ(headlines(deep), std::vector<std::string>{"1:4103 expression too deep (more than 1024 levels)"});

    const Parsed string = parse("Print \"" + std::string(1u << 20, 'a'));
    // The report points at the opening quote in column 7, not at the end of the line a megabyte
    // later.
    EXPECT_EQ(headlines(string), std::vector<std::string>{"1:7 unterminated string"});
}

TEST(FrontBadInput, DeepNestingIsOneError) {
    // Brackets, signs, powers and blocks are all held to the one constant, so the text is built
    // from kMaxNesting and follows it when it changes.
    const std::string limit = "nested too deeply (more than " + std::to_string(kMaxNesting) + " levels)";
    // Only the first error may be reported, whatever else is wrong. The third source, for example,
    // is too deep on both of its lines, and several never close what they open.
    const std::string cases[] = {
        "x = " + std::string(10000, '(') + "1" + std::string(10000, ')'),
        "x = " + std::string(10000, '('),
        "x = f" + std::string(10000, '(') + "\nPrint " + std::string(10000, '('),
        "x = " + std::string(10000, '-') + "1",
        [] {
            std::string s = "x = 1";
            // Since ^ groups to the right, 1 ^ 1 ^ 1 is (^ 1 (^ 1 1)) and every operator adds a
            // level.
            for (int i = 0; i < 10000; ++i) s += " ^ 1";
            return s;
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 10000; ++i) s += "While a\n";
            // The loops are balanced, so depth is the only thing wrong with this source.
            for (int i = 0; i < 10000; ++i) s += "Wend\n";
            return s;
        }(),
        [] {
            std::string s;
            // One-line Ifs nest without any line break, and the innermost has no statement after
            // its Then.
            for (int i = 0; i < 10000; ++i) s += "If a Then ";
            return s;
        }(),
    };
    for (const std::string& source : cases) {
        const Parsed p = parse(source);
        // An ASSERT, because the next line reads element 0. The message shows only the first 40
        // characters of a source that is tens of thousands long.
        ASSERT_EQ(p.diags.all().size(), 1u) << source.substr(0, 40);
        EXPECT_EQ(p.diags.all()[0].text, limit);
    }
}

TEST(FrontBadInput, UnterminatedEverythingReportsAtTheOpening) {
    // Blocks and strings are reported where they open, but an open bracket is reported where the
    // closing one was expected: x = (1 ends at column 6, so the error is at 7. In the Function
    // f(a, b case the End Function on the next line still closes the function, and no second error
    // follows.
    const std::pair<const char*, const char*> cases[] = {
        {"x = 1\n  While x", "2:3 'While' without 'Wend'"},
        {"Repeat\nx = 1", "1:1 'Repeat' without 'Until' or 'Forever'"},
        {"For i = 1 To 2", "1:1 'For' without 'Next'"},
        {"For p = Each t", "1:1 'For' without 'Next'"},
        {"If x\n  y = 1\nElse", "1:1 'If' without 'EndIf'"},
        {"Select x\nCase 1", "1:1 'Select' without 'End Select'"},
        {"Function f(a, b\nEnd Function", "1:16 expected ',' or ')'"},
        {"Function f()\nx = 1", "1:1 'Function' without 'End Function'"},
        {"Type t\nField a", "1:1 'Type' without 'End Type'"},
        {"x$ = \"abc", "1:6 unterminated string"},
        {"x = (1", "1:7 expected ')'"},
        {"x = a[1", "1:8 expected ']'"},
        {"Dim a(1", "1:8 expected ')'"},
        {"x = Object.t(1", "1:15 expected ')'"},
        {"x = f(1,", "1:9 expected an expression"},
    };
    for (const auto& [source, headline] : cases) {
        const Parsed p = parse(source);
        // The whole list is compared, so one headline and no other may appear.
        EXPECT_EQ(headlines(p), std::vector<std::string>{headline}) << source;
    }
}

TEST(FrontBadInput, HugeLiteralsAreRangeErrors) {
    // A thousand digits overflow any built-in integer, so the range has to be checked while
    // converting. The fifth source is a float whose whole part is too large, and in the last the
    // exponent itself does not fit an integer.
    const std::string cases[] = {
        "x = " + std::string(1000, '9'),
        "x = -" + std::string(1000, '9'),
        "x = $" + std::string(1000, 'F'),
        "x = %" + std::string(1000, '1'),
        "x = 1" + std::string(1000, '0') + ".5",
        "x = 1e" + std::string(1000, '9'),
    };
    for (const std::string& source : cases) {
        const Parsed p = parse(source);
        ASSERT_EQ(p.diags.all().size(), 1u) << source.substr(0, 20);
        // Only the common part of the text is searched, because the message starts with "integer"
        // or "float" depending on the literal.
        EXPECT_NE(p.diags.all()[0].text.find("literal out of range"), std::string::npos);
    }
}

}  // namespace
}  // namespace kvc
