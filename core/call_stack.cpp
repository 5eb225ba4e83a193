// core/call_stack.cpp: the place and function frames of a debug-compiled
// program, and the text of where it is.
#include "core/call_stack.h"

namespace {

std::string placeText(const kvSourcePlace& p) {
    return std::string(p.file ? p.file : "?") + ":" + std::to_string(p.line);
}

}  // namespace

void kvCallStack::statement(intptr_t line, intptr_t file) {
    current_.line = line;
    current_.file = reinterpret_cast<const char*>(file);
}

void kvCallStack::enter(intptr_t frame, intptr_t function) {
    // Frames at or above the new one were unwound without leaving; the
    // statements run since then have kept the place up to date.
    if (frame != 0)
        while (!frames_.empty() && frames_.back().frame != 0 && frames_.back().frame <= frame) frames_.pop_back();
    frames_.push_back({frame, reinterpret_cast<const char*>(function), current_});
}

void kvCallStack::leave() {
    if (frames_.empty()) return;
    current_ = frames_.back().caller;
    frames_.pop_back();
}

std::string kvCallStack::where() const { return placeText(current_); }

std::string kvCallStack::trace() const {
    std::string out;
    const size_t n = frames_.size();
    const size_t half = kShownFrames / 2;
    // Frame i (innermost first) is at the place its callee was called from,
    // or at the current place for the innermost.
    kvSourcePlace at = current_;
    for (size_t i = 0; i < n; ++i) {
        const Frame& f = frames_[n - 1 - i];
        if (n <= kShownFrames || i < half || i >= n - half) {
            out += "  in " + std::string(f.name ? f.name : "?") + " (" + placeText(at) + ")\n";
        } else if (i == half) {
            out += "  ... " + std::to_string(n - kShownFrames) + " more calls\n";
        }
        at = f.caller;
    }
    out += "  in the main program (" + placeText(at) + ")\n";
    return out;
}
