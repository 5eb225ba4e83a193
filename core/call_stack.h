// core/call_stack.h: where a program compiled in debug mode is, kept from
// the debug events of its code: the source place of the statement it runs
// and the user functions it is inside, so that an error or a Stop can say
// where it happened and through which calls.
//
// Compiled code reports a statement as its line and the address of a
// zero-terminated text holding its file's path, and a function's entry as
// its frame address and the address of a text holding its name; both texts
// live in the program's image for the length of the run.
//
// A runtime error unwinds compiled frames without their leave events. The
// report is made before the unwinding, so it reads the stack as it stands;
// a frame entered at or above a frame still on the stack (the stack grows
// down) shows that frames were left that way, and they are dropped then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One place in the sources: a file's path and a 1-based line.
struct kvSourcePlace {
    const char* file = nullptr;
    intptr_t line = 0;
};

class kvCallStack {
public:
    // At most this many function lines in a trace; past it the innermost and
    // the outermost half are shown with a line counting the calls left out.
    static constexpr size_t kShownFrames = 20;

    // The next statement to run is at `line` of the file whose path is the
    // text at address `file`.
    void statement(intptr_t line, intptr_t file);
    // A user function named by the text at address `function` was entered
    // with the frame address `frame` (0: unknown, nothing is dropped).
    void enter(intptr_t frame, intptr_t function);
    // The innermost function returned: the place is its caller's again.
    void leave();

    // True once a statement has been reported: the program has positions.
    bool hasPlace() const { return current_.file != nullptr; }
    kvSourcePlace place() const { return current_; }
    // The function frames, innermost last.
    size_t depth() const { return frames_.size(); }

    // "prog.kv:12"
    std::string where() const;
    // The lines that go under a report, innermost first, each ending in a
    // line feed: "  in name (prog.kv:7)" per function, then
    // "  in the main program (prog.kv:20)".
    std::string trace() const;

private:
    struct Frame {
        intptr_t frame;
        const char* name;
        kvSourcePlace caller;  // where the call was made
    };
    std::vector<Frame> frames_;
    kvSourcePlace current_;
};
