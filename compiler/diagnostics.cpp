// compiler/diagnostics.cpp: collecting and printing diagnostics.
#include "compiler/diagnostics.h"

namespace kvc {

void Diagnostics::error(Pos pos, std::string text) {
    ++errors_;
    if (errors_ > kMaxErrors) return;
    if (errors_ == kMaxErrors) text = "too many errors; stopping here";
    list_.push_back({Severity::Error, pos, std::move(text)});
}

void Diagnostics::warning(Pos pos, std::string text) {
    if (warningsWanted_) list_.push_back({Severity::Warning, pos, std::move(text)});
}

std::string Diagnostics::format(const std::vector<SourceFile>& files) const {
    std::string out;
    for (const Diagnostic& d : list_) {
        const SourceFile* file = d.pos.file < files.size() ? &files[d.pos.file] : nullptr;
        out += (file ? file->path : std::string("<input>")) + ":" + std::to_string(d.pos.line) + ":" +
               std::to_string(d.pos.column) + ": " + (d.severity == Severity::Error ? "error: " : "warning: ") +
               d.text + "\n";
        if (!file || d.pos.line == 0) continue;
        size_t start = 0;
        for (uint32_t line = 1; line < d.pos.line && start != std::string::npos; ++line) {
            start = file->text.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) continue;
        size_t end = file->text.find('\n', start);
        if (end == std::string::npos) end = file->text.size();
        std::string line = file->text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 200) line.resize(200);
        std::string caret;
        for (size_t i = 0; i + 1 < d.pos.column && i < line.size(); ++i) caret += line[i] == '\t' ? '\t' : ' ';
        out += line + "\n" + caret + "^\n";
    }
    return out;
}

}  // namespace kvc
