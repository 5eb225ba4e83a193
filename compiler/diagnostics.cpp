// compiler/diagnostics.cpp: collecting diagnostics and printing them with
// the source line and a caret. Very long lines are shown as a window around
// the column, and control bytes as '?', so that garbage input prints a
// bounded, readable report.
#include "compiler/diagnostics.h"

#include <algorithm>

namespace kvc {
namespace {

constexpr size_t kShownBefore = 80;  // bytes of a long line shown before the caret
constexpr size_t kShownAfter = 80;   // ... and after it

// Where each line of `text` starts.
std::vector<size_t> lineStarts(const std::string& text) {
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
    return starts;
}

void appendSourceLine(std::string& out, const std::string& text, const std::vector<size_t>& starts, Pos pos) {
    if (pos.line == 0 || pos.line > starts.size()) return;
    const size_t begin = starts[pos.line - 1];
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin && text[end - 1] == '\r') --end;
    const size_t column = std::max<size_t>(pos.column, 1) - 1;  // bytes before the caret
    const size_t from = column > kShownBefore ? begin + column - kShownBefore : begin;
    const size_t to = std::min(end, begin + column + kShownAfter);
    const std::string_view shown = std::string_view(text).substr(from, to > from ? to - from : 0);
    const char* lead = from > begin ? "..." : "";

    std::string caret = lead[0] ? "   " : "";
    out += lead;
    for (size_t i = 0; i < shown.size(); ++i) {
        const unsigned char c = shown[i];
        const bool control = (c < 0x20 && c != '\t') || c == 0x7F;
        out += control ? '?' : char(c);
        if (from + i < begin + column) caret += c == '\t' ? '\t' : ' ';
    }
    if (to < end) out += "...";
    for (size_t i = from + shown.size(); i < begin + column; ++i) caret += ' ';  // a column past the end
    out += '\n';
    out += caret;
    out += "^\n";
}

}  // namespace

void Diagnostics::error(Pos pos, std::string text) {
    ++errors_;
    if (errors_ <= kMaxErrors) {
        list_.push_back({Severity::Error, pos, std::move(text)});
    } else if (errors_ == kMaxErrors + 1) {
        // Line 0: printed without a line, a column or a caret.
        list_.push_back({Severity::Error, {pos.file, 0, 0}, "too many errors, stopping"});
    }
}

void Diagnostics::warning(Pos pos, std::string text) {
    if (!warningsWanted_ || errors_ > kMaxErrors) return;
    list_.push_back({Severity::Warning, pos, std::move(text)});
}

std::string Diagnostics::format(const std::vector<SourceFile>& files) const {
    std::string out;
    std::vector<std::vector<size_t>> starts(files.size());
    std::vector<bool> indexed(files.size(), false);
    // The passes find mistakes in their own order; they are shown in the
    // order of the sources (diagnostics without a line, such as the
    // "too many errors" mark, last).
    std::vector<const Diagnostic*> order;
    for (const Diagnostic& d : list_) order.push_back(&d);
    std::stable_sort(order.begin(), order.end(), [](const Diagnostic* a, const Diagnostic* b) {
        const bool aLine = a->pos.line > 0, bLine = b->pos.line > 0;
        if (aLine != bLine) return aLine;
        if (a->pos.file != b->pos.file) return a->pos.file < b->pos.file;
        if (a->pos.line != b->pos.line) return a->pos.line < b->pos.line;
        return a->pos.column < b->pos.column;
    });
    for (const Diagnostic* each : order) {
        const Diagnostic& d = *each;
        const bool known = d.pos.file < files.size();
        out += known ? files[d.pos.file].path : std::string("<input>");
        if (d.pos.line > 0) out += ':' + std::to_string(d.pos.line) + ':' + std::to_string(d.pos.column);
        out += d.severity == Severity::Error ? ": error: " : ": warning: ";
        out += d.text;
        out += '\n';
        if (!known || d.pos.line == 0) continue;
        if (!indexed[d.pos.file]) {
            starts[d.pos.file] = lineStarts(files[d.pos.file].text);
            indexed[d.pos.file] = true;
        }
        appendSourceLine(out, files[d.pos.file].text, starts[d.pos.file], d.pos);
    }
    return out;
}

}  // namespace kvc
