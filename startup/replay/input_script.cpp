// startup/replay/input_script.cpp: the scripted-input parser.
#include "startup/replay/input_script.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Scan codes of the keys `type` can press (US layout).
int scanCodeOf(char c) {
    // Codes run on without a gap along each row, so a key's code is its row's first code plus its
    // position: 'e' is at 2 in the second row, 16 + 2 = 18. Both arrays must keep the same order.
    static const char* const kRows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int kFirst[] = {2, 16, 30, 44};
    if (c == ' ') return 57;
    // The cast keeps a negative char out of tolower, whose behaviour is undefined for it.
    c = char(std::tolower(static_cast<unsigned char>(c)));
    // strchr also finds a string's closing zero, hence the extra test of c.
    for (int r = 0; r < 4; ++r)
        if (const char* at = std::strchr(kRows[r], c); at && c) return kFirst[r] + int(at - kRows[r]);
    return 0;
}

// What a key types without Shift (0: nothing): letters, digits, Space and
// the control keys a program reads with GetKey.
char plainCharOf(int code) {
    switch (code) {
    case 1: return 27;     // Esc
    case 14: return 8;     // Backspace
    case 15: return 9;     // Tab
    case 28:               // Return
    case 156: return 13;   // keypad Enter
    default: break;
    }
    // Searches scanCodeOf backwards instead of keeping a second table, so the two directions
    // cannot disagree: 18 gives 'e', 57 gives a space.
    for (char c : std::string("1234567890qwertyuiopasdfghjklzxcvbnm "))
        if (scanCodeOf(c) == code) return c;
    return 0;
}

// The whole word must be a number in lo..hi: "12x" is refused at the x. An empty word needs its
// own test, since strtol would make it a valid-looking 0; a missing move coordinate arrives here
// that way.
bool number(const std::string& word, long lo, long hi, long& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    out = std::strtol(word.c_str(), &end, 10);
    return *end == 0 && out >= lo && out <= hi;
}

gxInputEvent event(gxInputEventType type, int code) {
    gxInputEvent e;
    e.type = type;
    e.code = code;
    return e;
}

gxInputEvent keyDown(int code, char plain, char shifted) {
    gxInputEvent e = event(gxInputEventType::KeyDown, code);
    e.plainChar = plain;
    e.shiftChar = shifted;
    return e;
}

}  // namespace

// Returns nothing on success, otherwise a message with the line number. After an error `out` still
// holds the unsorted events of the lines before it.
std::optional<std::string> kvParseInputScript(const std::string& text, std::vector<kvScriptedInput>& out) {
    out.clear();
    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    const auto add = [&](long frame, const gxInputEvent& e) { out.push_back({uint32_t(frame), false, e}); };
    while (std::getline(lines, line)) {
        ++lineNo;
        // The comment is cut before the words are read, so a line with nothing else is skipped but
        // still counted.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string frameWord, verb;
        if (!(words >> frameWord)) continue;
        const std::string where = "input script line " + std::to_string(lineNo) + ": ";
        long frame = 0;
        if (!number(frameWord, 0, 100000000, frame)) return where + "a line starts with a frame number";
        if (!(words >> verb)) return where + "an action follows the frame number";
        std::string a, b;
        long x = 0, y = 0;
        if (verb == "move") {
            words >> a >> b;
            if (!number(a, -100000, 100000, x) || !number(b, -100000, 100000, y)) return where + "move X Y";
            gxInputEvent e = event(gxInputEventType::MouseMove, 0);
            e.x = int32_t(x), e.y = int32_t(y);
            add(frame, e);
        } else if (verb == "click" || verb == "down" || verb == "up") {
            // Stays 1 when no button is given, because the word is checked only if there is one.
            long button = 1;
            if (words >> a && !number(a, 1, 5, button)) return where + "mouse buttons are 1 to 5";
            if (verb != "up") add(frame, event(gxInputEventType::MouseButtonDown, int(button)));
            // A click at frame 10 is released at 12, a plain "up" at its own frame.
            if (verb != "down") add(verb == "click" ? frame + 2 : frame, event(gxInputEventType::MouseButtonUp, int(button)));
        } else if (verb == "key" || verb == "keydown" || verb == "keyup") {
            long key = 0;
            if (!(words >> a) || !number(a, 1, 255, key)) return where + "keys are scan codes 1 to 255";
            const char plain = plainCharOf(int(key));
            const char shifted = char(std::toupper(static_cast<unsigned char>(plain)));
            if (verb != "keyup") add(frame, keyDown(int(key), plain, shifted));
            if (verb != "keydown") add(verb == "key" ? frame + 2 : frame, event(gxInputEventType::KeyUp, int(key)));
        } else if (verb == "type") {
            std::string rest;
            // Takes the rest of the line so that inner and trailing spaces are typed as well; only
            // the leading ones are dropped.
            std::getline(words, rest);
            rest.erase(0, rest.find_first_not_of(' '));
            for (char c : rest) {
                const int code = scanCodeOf(c);
                if (!code) return where + "type takes letters, digits and spaces";
                const char plain = char(std::tolower(static_cast<unsigned char>(c)));
                add(frame, keyDown(code, plain, char(std::toupper(static_cast<unsigned char>(c)))));
                add(frame + 2, event(gxInputEventType::KeyUp, code));
                // Each key is up two frames before the next goes down: "10 type ab" presses a at
                // 10 and b at 14, with releases at 12 and 16.
                frame += 4;
            }
        } else if (verb == "end") {
            out.push_back({uint32_t(frame), true, {}});
        } else {
            return where + "unknown action " + verb;
        }
    }
    // Lines may come in any order, and a delayed release can fall after a later line's event.
    // Stability keeps events of the same frame in script order.
    std::stable_sort(out.begin(), out.end(),
                     [](const kvScriptedInput& l, const kvScriptedInput& r) { return l.frame < r.frame; });
    return std::nullopt;
}
