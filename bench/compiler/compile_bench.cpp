// bench/compiler/compile_bench.cpp: compile speed. A generated program of
// the shape people write (a custom type, functions with locals, loops,
// conditions, string work and command calls) compiled in memory, and the
// wall time of `korvo prog.kv` from start to exit for a 1,000-line program
// (compiling, linking, opening and closing the runtime).
//
// Goals: 10,000 lines compile in under 0.5 s; `korvo prog.kv` runs a
// 1,000-line program in under 100 ms.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "startup/compile_source.h"

// Writes source text with generateProgram, then measures it in two ways: BM_Compile10kLines hands
// it to the compiler inside this process, and BM_KorvoRuns1kLineProgram saves it to a temporary
// file and starts a new process on it for each iteration. Both build the text before their timed
// loop, so generating it is not measured. The program is the same on every run, since nothing in
// it is random.
extern char** environ;

namespace {

// One function of about 25 lines.
void appendFunction(std::string& src, int n) {
    const std::string i = std::to_string(n);
    // The index makes each name unique. The second parameter has a default, which lets main pass
    // the count alone.
    src += "Function work" + i + "#(count%, label$ = \"w" + i + "\")\n";
    src += "  Local total# = 0, text$ = label, p.item\n";
    src += "  For k = 1 To count\n";
    src += "    If k Mod 3 = 0 Then\n";
    src += "      total = total + Sqr(k) * 0.5\n";
    src += "    ElseIf k Mod 5 = 0\n";
    src += "      total = total - k / 2.0\n";
    src += "    Else\n";
    src += "      total = total + k\n";
    src += "    EndIf\n";
    src += "    Select k And 3\n";
    src += "      Case 0: text = text + \"a\"\n";
    src += "      Case 1, 2: text = Left(text, 8)\n";
    src += "      Default: text = Upper(text)\n";
    src += "    End Select\n";
    src += "  Next\n";
    src += "  p = New item\n";
    src += "  p\\value = total : p\\name = text\n";
    src += "  While p\\value > 1000\n";
    src += "    p\\value = p\\value / 2\n";
    src += "  Wend\n";
    src += "  If Len(text) > 100 Then DebugLog text\n";
    src += "  Delete p\n";
    src += "  Return total + work_shared(count)\n";
    src += "End Function\n";
}

// A program of about `lines` lines; main calls each function once.
std::string generateProgram(int lines) {
    std::string src =
        "; generated for the compile benchmark\n"
        "Type item\n  Field value#\n  Field name$\n  Field next.item\nEnd Type\n"
        "Global calls = 0\n"
        "Function work_shared%(n%)\n  calls = calls + 1\n  Return n * 2\nEnd Function\n";
    // The calls added after this loop are not counted towards the target. For 1,000 lines, 11
    // header lines plus 40 functions of 25 lines pass 998, and 40 calls and End bring the total to
    // 1,052.
    int functions = 0;
    while (int(std::count(src.begin(), src.end(), '\n')) < lines - 2) appendFunction(src, functions++);
    for (int f = 0; f < functions; ++f) src += "x# = work" + std::to_string(f) + "(3)\n";
    src += "End\n";
    return src;
}

void BM_Compile10kLines(benchmark::State& state) {
    kvc::MemoryLoader loader;
    // The key must match the name given to compileProgram, which finds the source through this
    // loader.
    loader.files["bench.kv"] = generateProgram(10000);
    const std::vector<std::string> declarations = runtimeDeclarations();
    kvc::CompileOptions options;
    options.declarations = declarations;
    size_t imageBytes = 0;
    for (auto _ : state) {
        kvc::CompileResult r = kvc::compileProgram("bench.kv", loader, options);
        if (!r.ok) {
            state.SkipWithError(r.messages.substr(0, 400).c_str());
            return;
        }
        imageBytes = r.image.size();
    }
    // Counts the real lines, 10,412 for a request of 10,000, so a speed worked out from this
    // counter is right.
    state.counters["lines"] = double(std::count(loader.files["bench.kv"].begin(), loader.files["bench.kv"].end(), '\n'));
    state.counters["image_kb"] = double(imageBytes) / 1024;
}
BENCHMARK(BM_Compile10kLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KorvoRuns1kLineProgram(benchmark::State& state) {
    // The process id keeps two runs at the same time from sharing a file.
    const std::string path = "/tmp/kv_compile_bench_" + std::to_string(getpid()) + ".kv";
    {
        // The inner block closes the stream, which flushes the whole program to disk before the
        // first process reads it.
        std::ofstream out(path);
        out << generateProgram(1000);
    }
    // These entries go ahead of the inherited ones, so a lookup that scans from the front finds
    // them first.
    std::vector<std::string> env{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // Pointers are taken only once env is complete, because growing it could move the strings.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string korvo = KV_KORVO_BIN;
    std::string program = path;
    std::vector<char*> argv{korvo.data(), program.data()};
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
            state.SkipWithError("cannot start korvo");
            break;
        }
        // Waiting here puts the child's whole life, exit included, inside the iteration.
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("korvo did not run the program");
            break;
        }
    }
    // The failures above leave the loop with break, not return, so the file is removed then too.
    std::remove(path.c_str());
}
// Real time is needed because this process mostly sleeps in waitpid, and its own processor time
// would miss the child's work.
BENCHMARK(BM_KorvoRuns1kLineProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
