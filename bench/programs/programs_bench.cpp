// bench/programs/programs_bench.cpp: compiled Korvo against the same work
// in C++ (-O2, calling the same runtime) and, for the programs that use the
// language alone, in Lua under LuaJIT, side by side in one run.
//
//   Korvo/NAME       the program compiled in release mode, run by the runtime
//   KorvoDebug/NAME  the same compiled in debug mode, run with a debug sink
//   Cpp/NAME         the C++ routine, run by the runtime the same way
//   LuaJIT/NAME      `luajit NAME.lua` (when luajit is on the PATH)
//
// Each iteration times one run of the program's main routine (for Lua the
// whole process, whose start takes about a millisecond). Goals: Korvo within 1.5x of
// C++, faster than LuaJIT, debug mode at most 3x release.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/programs/cpp_programs.h"
#include "core/runtime.h"
#include "host/gxhost.h"
#include "startup/compile_source.h"
#include "startup/lifecycle.h"
#include "startup/linker.h"
#include "startup/replay/replay.h"
#include "startup/symbols.h"

extern char** environ;

namespace {

// Keeps the first serious message (a program that checks its result raises
// one when the result is wrong) and prints nothing.
class BenchSink final : public StdioDebugSink {
public:
    std::string error;
    void onLog(const char*) override {}
    void onMessage(const char* text, bool serious) override {
        if (serious && error.empty()) error = text;
    }
    void onStop() override {}
};

// The routine being timed, and when it started and stopped: the runtime's
// opening and closing around it are not the program's time.
void (*timedRoutine)() = nullptr;
std::chrono::steady_clock::time_point routineStart, routineStop;

void timedMain() {
    routineStart = std::chrono::steady_clock::now();
    try {
        timedRoutine();
    } catch (...) {  // End and runtime errors unwind through here
        routineStop = std::chrono::steady_clock::now();
        throw;
    }
    routineStop = std::chrono::steady_clock::now();
}

// One run as Execute makes it, but with the debug flag apart from the sink:
// a release run still hands its messages to the sink, so a program whose
// check fails is seen. Gives the seconds the routine ran.
double secondsOf(void (*main)(), bool debug, std::string& error) {
    BenchSink sink;
    timedRoutine = main;
    routineStart = routineStop = {};
    if (gxHost* host = gxHost::open("", sink)) {
        kvRunBegin(*host);
        if (std::optional<std::string> failed = runProgram(*host, timedMain, debug)) error = *failed;
        kvRunEnd();
        gxHost::close(host);
    } else {
        error = "the runtime did not open";
    }
    return std::chrono::duration<double>(routineStop - routineStart).count();
}

void korvo(benchmark::State& state, const BenchProgram& p, bool debug) {
    const kvc::CompileResult compiled = compileSourceFile(std::string(KV_PROGRAM_DIR "/") + p.name + ".kv", debug, false);
    if (!compiled.ok) {
        state.SkipWithError(compiled.messages.substr(0, 300).c_str());
        return;
    }
    const std::vector<kvCommand> symbols = runtimeSymbols();
    for (auto _ : state) {
        // Every run links afresh: a program's globals start at zero.
        const LinkResult linked = linkImage(compiled.image, symbols);
        if (!linked.main) {
            state.SkipWithError(linked.error.c_str());
            return;
        }
        std::string error;
        state.SetIterationTime(secondsOf(linked.main, debug, error));
        if (!error.empty()) {
            state.SkipWithError(("the program failed: " + error).c_str());
            return;
        }
    }
}

void cpp(benchmark::State& state, const BenchProgram& p) {
    for (auto _ : state) {
        std::string error;
        state.SetIterationTime(secondsOf(p.cpp, false, error));
        if (!error.empty()) {
            state.SkipWithError(("the routine failed: " + error).c_str());
            return;
        }
    }
}

void luajit(benchmark::State& state, const BenchProgram& p) {
    std::string luajit = "luajit", script = std::string(KV_PROGRAM_DIR "/") + p.name + ".lua";
    std::vector<char*> argv{luajit.data(), script.data(), nullptr};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid;
        int status = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) < 0 ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("luajit did not run the program");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

bool haveLuaJit() { return std::system("luajit -v >/dev/null 2>&1") == 0; }

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    const bool lua = haveLuaJit();
    for (const BenchProgram& p : benchPrograms()) {
        const std::string name = p.name;
        auto setUp = [](benchmark::internal::Benchmark* b) {
            b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
        };
        setUp(benchmark::RegisterBenchmark(("Korvo/" + name).c_str(), [&p](benchmark::State& s) { korvo(s, p, false); }));
        setUp(benchmark::RegisterBenchmark(("KorvoDebug/" + name).c_str(), [&p](benchmark::State& s) { korvo(s, p, true); }));
        setUp(benchmark::RegisterBenchmark(("Cpp/" + name).c_str(), [&p](benchmark::State& s) { cpp(s, p); }));
        if (lua && p.languageOnly)
            setUp(benchmark::RegisterBenchmark(("LuaJIT/" + name).c_str(), [&p](benchmark::State& s) { luajit(s, p); }));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
