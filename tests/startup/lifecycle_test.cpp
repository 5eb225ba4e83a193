// One run of a program: how it ends, what the sink hears, module start-up
// failure, and hardware faults turned into runtime errors.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "host/gxhost.h"
#include "language/str.h"
#include "language/strings.h"
#include "language/system_commands.h"
#include "startup/lifecycle.h"
#include "support/run_program.h"

namespace {

bool mainRan = false;
float floatResult = 0;

// Uses up the stack on purpose. The volatile array takes at least 512 bytes a call, so a stack of
// 8 MiB would be gone within 16384 calls. Adding pad[0] after the call keeps it from becoming a
// tail call, which would turn the recursion into a loop.
int recurse(int depth) {
    if (depth < 0) return 0;  // never: keeps the compiler from calling this endless
    volatile char pad[512];
    pad[0] = char(depth);
    return recurse(depth + 1) + pad[0];
}

// The faults the tests provoke on purpose; the sanitizers must let them
// reach the processor.
[[gnu::no_sanitize("undefined")]] void divideByZero() {
    // Volatile keeps the compiler from working out the division itself, so the processor really
    // performs it.
    volatile int zero = 0;
    volatile int x = 7 / zero;
    (void)x;
}

[[gnu::no_sanitize("address", "undefined")]] void writeToBadAddress() {
    // Address 16 lies in the lowest page of memory, which is normally not mapped, so the write
    // faults.
    volatile uintptr_t bad = 16;
    *reinterpret_cast<volatile int*>(bad) = 1;
}

}  // namespace

TEST(Lifecycle, EndsQuietlyOrWithProgramHasEnded) {
    RecordingSink returned = runMain([] {});
    EXPECT_EQ(returned.messages, std::vector<std::string>{"Program has ended"});

    // End() finishes the run without the closing message that a plain return produces.
    RecordingSink ended = runMain([] { End(); });
    EXPECT_TRUE(ended.messages.empty());
}

TEST(Lifecycle, RuntimeErrorIsSeriousAndCutTo255Bytes) {
    RecordingSink sink = runMain([] { RuntimeError(Str(std::string(300, 'x'))); });
    ASSERT_EQ(sink.messages.size(), 1u);
    // The mark in front comes on top of the 255 bytes that are kept from the 300.
    EXPECT_EQ(sink.messages[0], "!" + std::string(255, 'x'));
    EXPECT_GE(sink.suspends, 1);
}

TEST(Lifecycle, CommandLineIsTrimmed) {
    RecordingSink sink = runMain([] { DebugLog(CommandLine()); }, "   -x  ");
    EXPECT_EQ(sink.logs, std::vector<std::string>{"-x"});
}

TEST(Lifecycle, FailedModuleStopsStartup) {
    mainRan = false;
    std::vector<std::string> trace;
    // Makes the sixth module fail; 0 switches this off again.
    kvFailModuleCreationForTest(6);
    kvTraceModulesForTest(&trace);
    RecordingSink sink = runMain([] { mainRan = true; });
    // Both hooks outlive the run, so they are reset before any check. The trace pointer must not
    // be left aimed at a local vector.
    kvFailModuleCreationForTest(0);
    kvTraceModulesForTest(nullptr);
    EXPECT_FALSE(mainRan);
    EXPECT_EQ(sink.messages, std::vector<std::string>{"Startup Error: filesystem_create failed"});
    // The failing module is traced as started but never as destroyed. The five before it are taken
    // down in reverse order.
    EXPECT_EQ(trace, (std::vector<std::string>{"+1", "+2", "+3", "+4", "+5", "+6", "-5", "-4", "-3", "-2", "-1"}));
}

TEST(Lifecycle, ModulesAreDestroyedAfterAnError) {
    std::vector<std::string> trace;
    kvTraceModulesForTest(&trace);
    RecordingSink sink = runMain([] {
        Str kept("held by the program");
        static Str* leak = new Str("never released");
        (void)leak;
        RuntimeError(Str("stop"));
    });
    kvTraceModulesForTest(nullptr);
    EXPECT_EQ(sink.messages, std::vector<std::string>{"!stop"});
    EXPECT_EQ(kvActiveStrings(), 0);  // the language module destroyed every live text
    ASSERT_EQ(trace.size(), 28u);
    EXPECT_EQ(trace[14], "-14");  // user libraries first
    EXPECT_EQ(trace[27], "-1");   // language internals last
}

TEST(Lifecycle, HardwareFaultsBecomeRuntimeErrors) {
    // The last case asks for more than max_size, which throws std::length_error rather than
    // bad_alloc and is still reported as out of memory.
    const struct { kvMainRoutine main; const char* text; } cases[] = {
        {writeToBadAddress, "!Memory access violation"},
        {divideByZero, "!Integer divide by zero"},
        {[] { recurse(0); }, "!Stack overflow!"},
        {[] { __builtin_trap(); }, "!Illegal instruction"},
        {[] { asm volatile("int3"); }, "!Unknown runtime exception"},
        // The trap flag: a trace trap after the next instruction.
        {[] { asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq\n\tnop" ::: "memory", "cc"); },
         "!Unknown runtime exception"},
        {[] { throw std::bad_alloc(); }, "!Out of memory"},
        {[] { std::vector<char> v; v.reserve(v.max_size() + 1); }, "!Out of memory"},
    };
    // The cases run one after another in the same process, so each also shows that the fault
    // before it left the runtime usable.
    for (auto c : cases) {
        RecordingSink sink = runMain(c.main);
        EXPECT_EQ(sink.messages, std::vector<std::string>{c.text});
    }
    // The translation is gone after the run and back for the next one.
    EXPECT_EQ(runMain([] {}).messages, std::vector<std::string>{"Program has ended"});
}

TEST(Lifecycle, FloatDivisionByZeroIsNoError) {
    RecordingSink sink = runMain([] {
        volatile float zero = 0;
        // Floating-point division by zero gives infinity under IEEE rules and raises no fault,
        // unlike the integer division above.
        floatResult = 1.0f / zero;
    });
    EXPECT_EQ(sink.messages, std::vector<std::string>{"Program has ended"});
    EXPECT_TRUE(std::isinf(floatResult));
}

TEST(Lifecycle, WaitingCommandsEndOnRequest) {
    RecordingSink sink = runMain([] {
        // The request is made before the wait begins, so Delay must notice it and end the run
        // instead of waiting ten seconds.
        gxHost::current()->requestEnd();
        Delay(10000);
        mainRan = true;
    });
    // Had Delay returned normally, the program would have finished with "Program has ended".
    EXPECT_TRUE(sink.messages.empty());
}

TEST(Lifecycle, StopWithoutWindowContinues) {
    RecordingSink sink = runMain([] {
        Stop();
        DebugLog(Str("after stop"));
    });
    // The log entry comes from the line after Stop, so the program carried on, although the sink
    // was told of a suspension.
    EXPECT_EQ(sink.logs, std::vector<std::string>{"after stop"});
    EXPECT_GE(sink.suspends, 1);
}

TEST(FloatToInt, RoundsHalfToEven) {
    // Ties go to the even neighbour, so 1.5 and 2.5 both become 2. 3e9 is too large for 32 bits
    // and gives INT32_MIN, as does NaN.
    struct { float in; int32_t want; } cases[] = {
        {0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {-0.5f, 0}, {-1.5f, -2}, {-2.5f, -2}, {2.6f, 3}, {-2.6f, -3},
        {3e9f, INT32_MIN}, {NAN, INT32_MIN},
    };
    for (auto c : cases) EXPECT_EQ(kvFloatToInt(c.in), c.want) << "in = " << c.in;
}
