// The call stack kept from the debug events of compiled code: the place
// after calls return, frames unwound without their leave events, and the
// trace that goes under a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/call_stack.h"

namespace {

const char kMain[] = "prog.kv";
const char kLib[] = "include/lib.kv";

intptr_t addr(const char* text) { return reinterpret_cast<intptr_t>(text); }

// Enters the function `name` at `frame` and runs its statement at `line`.
void call(kvCallStack& s, intptr_t frame, const char* name, intptr_t line, const char* file = kMain) {
    s.enter(frame, addr(name));
    s.statement(line, addr(file));
}

}  // namespace

TEST(CallStack, NoPlaceUntilAStatementIsReported) {
    kvCallStack s;
    EXPECT_FALSE(s.hasPlace());
    s.enter(0x1000, addr("f"));
    s.leave();
    s.leave();  // more leaves than enters are ignored
    EXPECT_FALSE(s.hasPlace());
    EXPECT_EQ(s.depth(), 0u);
    s.statement(3, addr(kMain));
    EXPECT_TRUE(s.hasPlace());
    EXPECT_EQ(s.where(), "prog.kv:3");
    EXPECT_EQ(s.trace(), "  in the main program (prog.kv:3)\n");
}

TEST(CallStack, ReturningPutsThePlaceBackAtTheCall) {
    kvCallStack s;
    s.statement(20, addr(kMain));
    call(s, 0x7000, "total", 7);
    call(s, 0x6f00, "lookup", 2, kLib);
    call(s, 0x6e00, "twice", 30);
    s.leave();
    // The statement that called twice goes on, in lookup.
    EXPECT_EQ(s.where(), "include/lib.kv:2");
    EXPECT_EQ(s.depth(), 2u);
    EXPECT_EQ(s.trace(),
              "  in lookup (include/lib.kv:2)\n"
              "  in total (prog.kv:7)\n"
              "  in the main program (prog.kv:20)\n");
    s.leave();
    s.leave();
    EXPECT_EQ(s.where(), "prog.kv:20");
    EXPECT_EQ(s.trace(), "  in the main program (prog.kv:20)\n");
}

TEST(CallStack, FramesUnwoundWithoutLeavingAreDroppedAtTheNextEntry) {
    struct Case {
        intptr_t frame;  // of the function entered after the unwinding
        size_t depth;    // frames left after that entry
    } cases[] = {
        {0x7000, 1},  // the same frame as the outer one: both were unwound
        {0x6f00, 2},  // the inner one's frame: only it was unwound
        {0x6e80, 3},  // below both: a call from the inner one, nothing dropped
        {0, 3},       // no frame address: nothing can be told, nothing dropped
    };
    for (const Case& c : cases) {
        kvCallStack s;
        s.statement(1, addr(kMain));
        call(s, 0x7000, "outer", 2);
        call(s, 0x6f00, "inner", 3);
        // Unwound to the main program, which goes on at line 9.
        s.statement(9, addr(kMain));
        s.enter(c.frame, addr("next"));
        EXPECT_EQ(s.depth(), c.depth) << c.frame;
        EXPECT_EQ(s.where(), "prog.kv:9") << c.frame;
    }
}

TEST(CallStack, DeepStacksShowTheirEndsAndCountTheRest) {
    kvCallStack s;
    s.statement(1, addr(kMain));
    const int depth = 25;
    for (int i = 0; i < depth; ++i) call(s, 0x10000 - 0x100 * i, "down", 100 + i);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "  in down (prog.kv:" + std::to_string(124 - i) + ")\n";
    expected += "  ... 5 more calls\n";
    for (int i = 0; i < 10; ++i) expected += "  in down (prog.kv:" + std::to_string(109 - i) + ")\n";
    expected += "  in the main program (prog.kv:1)\n";
    EXPECT_EQ(s.trace(), expected);

    kvCallStack exact;
    exact.statement(1, addr(kMain));
    for (size_t i = 0; i < kvCallStack::kShownFrames; ++i) exact.enter(0x10000 - 0x100 * intptr_t(i), addr("down"));
    const std::string all = exact.trace();
    EXPECT_EQ(all.find("more calls"), std::string::npos);
    EXPECT_EQ(size_t(std::count(all.begin(), all.end(), '\n')), kvCallStack::kShownFrames + 1);
}
