// language/system_commands.cpp: the core system group. Process basics go to
// the runtime layer (core/report.h); ExecFile starts programs with an
// argument vector, never through a shell.
#include "language/system_commands.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/runtime.h"
#include "language/str.h"
#include "language/timers.h"

// Implements the process, window, timing and environment commands and the table that publishes
// them. Window and debug work goes to the current gxHost, which may be null; the commands then
// skip that step or return a neutral value such as 0 or an empty string. Stop, ExecFile, Delay and
// the statement hook also give the host a turn through idle(), and a false result ends the program
// through kvQuietEnd(). String arguments are adopted by a Str and string results are new records.
extern char** environ;

namespace {

// Debug-compiled code pumps messages on every this many statements (see
// _kvDebugStmt); the count starts afresh with every run.
constexpr uint32_t kDebugIdleEvery = 4096;

}  // namespace

extern "C" {
uint32_t kvStatementsUntilIdle = 1;
void kvDebugStatementsPump();
}

namespace {

const kvCommand kSystemCommands[] = {
    {"End", fn(End)},
    {"Stop", fn(Stop)},
    {"AppTitle$title$close_prompt=\"\"", fn(AppTitle)},
    {"RuntimeError$message", fn(RuntimeError)},
    {"ExecFile$command", fn(ExecFile)},
    {"Delay%millisecs", fn(Delay)},
    {"%MilliSecs", fn(MilliSecs)},
    {"$CommandLine", fn(CommandLine)},
    {"$SystemProperty$property", fn(SystemProperty)},
    {"$GetEnv$env_var", fn(GetEnv)},
    {"SetEnv$env_var$value", fn(SetEnv)},
    {"%CreateTimer%hertz", fn(CreateTimer)},
    {"%WaitTimer%timer", fn(WaitTimer)},
    {"FreeTimer%timer", fn(FreeTimer)},
    {"DebugLog$text", fn(DebugLog)},
    {"_kvDebugStmt", fn(_kvDebugStmt)},
    {"_kvDebugEnter", fn(_kvDebugEnter)},
    {"_kvDebugLeave", fn(_kvDebugLeave)},
};

// Strips spaces alone, matching splitParameters, which also leaves tabs inside words.
std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Splits ExecFile parameters into words; double quotes group spaces.
std::vector<std::string> splitParameters(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // A quote starts a word even when nothing stands between the pair, so a "b c" "" gives
            // three words: a, b c and an empty one.
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(std::move(word));
            // The word may just have been moved from; clear() puts it back into a known empty
            // state.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no space behind it to push it. An unclosed quote ends here too.
    if (inWord) words.push_back(std::move(word));
    return words;
}

bool isExecutableFile(const std::string& path) {
    struct stat st;
    // Directories usually carry the execute bit as well, hence the test for a regular file.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Starts argv[0] detached; a helper thread reaps it so no zombie is left.
void spawnDetached(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn call
    // has returned.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // A name without a slash is looked up in PATH, which is how xdg-open is found. If the start
    // fails, the function returns without an error.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
    // pid is captured by value because the detached thread can outlive this call.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string appDir() {
    const std::string exe = kvExecutablePath();
    // "/opt/game/run" gives "/opt/game/". For a program in the root directory the cut leaves an
    // empty text, which withSlash turns into "/".
    return exe.empty() ? "./" : withSlash(exe.substr(0, exe.rfind('/')));
}

}  // namespace

std::span<const kvCommand> systemCommands() { return kSystemCommands; }

void End() { kvQuietEnd(); }

void Stop() {
    kvFlushStatement();
    kvReporter* reporter = kvReporterOrNull();
    if (reporter && !reporter->stop()) kvQuietEnd();
}

void AppTitle(StringRecord* title, StringRecord* closePrompt) {
    Str t(title), p(closePrompt);
    if (kvReporter* reporter = kvReporterOrNull()) reporter->setTitle(t.str(), p.str());
}

void RuntimeError(StringRecord* message) {
    // The text is copied out so that the inner block can release the message record before the
    // error is raised. Static storage keeps the pointer valid after this function is left.
    static char buffer[256];
    {
        Str m(message);
        // Longer messages are cut to 255 bytes, leaving room for the closing zero.
        const size_t n = m.size() < 255 ? m.size() : 255;
        std::memcpy(buffer, m.view().data(), n);
        buffer[n] = 0;
    }
    kvRuntimeError(buffer);
}

void ExecFile(StringRecord* command) {
    const Str owned(command);
    const std::string_view text = trimSpaces(owned.view());
    // A command with a zero byte names no program.
    if (text.empty() || kvHasZeroByte(text)) return;
    std::string file;
    std::string_view params;
    if (text.front() == '"') {
        const size_t close = text.find('"', 1);
        file = std::string(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        params = close == std::string_view::npos ? std::string_view() : text.substr(close + 1);
    } else {
        const size_t space = text.find(' ');
        file = std::string(text.substr(0, space));
        params = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    }
    for (char& c : file)
        if (c == '\\') c = '/';
    std::vector<std::string> args;
    if (isExecutableFile(file)) {
        args.push_back(file.find('/') == std::string::npos ? "./" + file : file);
        for (std::string& w : splitParameters(trimSpaces(params))) args.push_back(std::move(w));
    } else {
        // Documents and addresses open with the desktop's default handler,
        // which takes exactly one argument.
        args = {"xdg-open", file};
    }
    spawnDetached(args);
    kvIdleOrEnd();
}

void Delay(int32_t millisecs) {
    if (kvClockDelay(millisecs)) {
        kvIdleOrEnd();
        return;
    }
    const int64_t end = int64_t(MilliSecs()) + millisecs;
    for (;;) {
        kvIdleOrEnd();
        const int64_t remaining = end - int64_t(MilliSecs());
        if (remaining <= 0) return;
        kvClockSleep(int32_t(remaining < 100 ? remaining : 100));
    }
}

int32_t MilliSecs() { return kvClockMilliSecs(); }

StringRecord* CommandLine() {
    kvReporter* reporter = kvReporterOrNull();
    return kvNewString(reporter ? reporter->commandLine() : std::string());
}

StringRecord* SystemProperty(StringRecord* property) {
    std::string name = Str(property).str();
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::string value;
    if (name == "cpu") {
        value = "Intel";
    } else if (name == "os") {
        value = "Linux";
    } else if (name == "appdir") {
        value = appDir();
    } else if (name == "apphwnd") {
        kvReporter* reporter = kvReporterOrNull();
        value = std::to_string(reporter ? reporter->windowId() : 0);
    } else if (name == "apphinstance") {
        value = std::to_string(getpid());
    } else if (name == "windowsdir") {
        value = "/usr/";
    } else if (name == "systemdir") {
        value = "/usr/lib/";
    } else if (name == "tempdir") {
        const char* tmp = std::getenv("TMPDIR");
        value = withSlash(tmp && *tmp ? tmp : "/tmp");
    }
    // direct3d7, direct3ddevice7, directdraw7 and directinput7 name objects
    // this platform does not have: empty, as without graphics or input.
    return kvNewString(value);
}

StringRecord* GetEnv(StringRecord* name) {
    const Str n(name);
    // A name with a zero byte names no variable (the system would read a
    // shorter name).
    const char* value = kvHasZeroByte(n.view()) ? nullptr : std::getenv(n.str().c_str());
    return kvNewString(value ? value : "");
}

void SetEnv(StringRecord* name, StringRecord* value) {
    const Str n(name), v(value);
    if (n.empty() || n.view().find('=') != std::string_view::npos || kvHasZeroByte(n.view())) return;
    // An empty value removes the entry, as "name=" does in an environment update.
    if (v.empty())
        unsetenv(n.str().c_str());
    else
        setenv(n.str().c_str(), v.str().c_str(), 1);
}

// Zero and negative rates raise their runtime errors inside kvCreateTimer.
int32_t CreateTimer(int32_t hertz) { return kvCreateTimer(hertz); }

int32_t WaitTimer(int32_t timer) { return kvWaitTimer(timer); }

// An unknown handle is ignored here, whereas WaitTimer looks it up with an error text.
void FreeTimer(int32_t timer) { kvFreeTimer(timer); }

void kvDebugStatementsReset() { kvStatementsUntilIdle = 1; }

void DebugLog(StringRecord* text) {
    const Str t(text);
    kvLog(t.str().c_str());
}

extern "C" {

// The statements' pass of the message pump (from _kvDebugStmt, below).
void kvDebugStatementsPump() {
    kvStatementsUntilIdle = kDebugIdleEvery;
    kvFlushStatement();
    if (kvReporter* reporter = kvReporterOrNull(); reporter && !reporter->idle()) kvQuietEnd();
}

void _kvDebugEnter(intptr_t frame, intptr_t environment, intptr_t function) {
    kvFlushStatement();  // the call's place
    if (kvReporter* reporter = kvReporterOrNull()) reporter->enter(frame, environment, function);
}

void _kvDebugLeave() {
    kvDropStatement();
    if (kvReporter* reporter = kvReporterOrNull()) reporter->leave();
}

}  // extern "C"

// _kvDebugStmt(line, file), called before nearly every statement of a
// debug-compiled program, records the place in two stores and counts down
// to the next pass of the message pump. It keeps every register but the
// flags, so that compiled code need not save the locals it holds in
// registers around it; only the pump pass, every kDebugIdleEvery-th call,
// saves the caller-saved registers and calls kvDebugStatementsPump (which
// may end the program: the frame is described for the unwinder).
asm(R"(
    .text
    .globl _kvDebugStmt
    .type _kvDebugStmt, @function
_kvDebugStmt:
    .cfi_startproc
    movq %rdi, kvPendingLine(%rip)
    movq %rsi, kvPendingFile(%rip)
    subl $1, kvStatementsUntilIdle(%rip)
    jz 1f
    ret
1:
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    subq $336, %rsp
    movq %rax, 0(%rsp)
    movq %rcx, 8(%rsp)
    movq %rdx, 16(%rsp)
    movq %rsi, 24(%rsp)
    movq %rdi, 32(%rsp)
    movq %r8, 40(%rsp)
    movq %r9, 48(%rsp)
    movq %r10, 56(%rsp)
    movq %r11, 64(%rsp)
    movdqu %xmm0, 80(%rsp)
    movdqu %xmm1, 96(%rsp)
    movdqu %xmm2, 112(%rsp)
    movdqu %xmm3, 128(%rsp)
    movdqu %xmm4, 144(%rsp)
    movdqu %xmm5, 160(%rsp)
    movdqu %xmm6, 176(%rsp)
    movdqu %xmm7, 192(%rsp)
    movdqu %xmm8, 208(%rsp)
    movdqu %xmm9, 224(%rsp)
    movdqu %xmm10, 240(%rsp)
    movdqu %xmm11, 256(%rsp)
    movdqu %xmm12, 272(%rsp)
    movdqu %xmm13, 288(%rsp)
    movdqu %xmm14, 304(%rsp)
    movdqu %xmm15, 320(%rsp)
    call kvDebugStatementsPump
    movq 0(%rsp), %rax
    movq 8(%rsp), %rcx
    movq 16(%rsp), %rdx
    movq 24(%rsp), %rsi
    movq 32(%rsp), %rdi
    movq 40(%rsp), %r8
    movq 48(%rsp), %r9
    movq 56(%rsp), %r10
    movq 64(%rsp), %r11
    movdqu 80(%rsp), %xmm0
    movdqu 96(%rsp), %xmm1
    movdqu 112(%rsp), %xmm2
    movdqu 128(%rsp), %xmm3
    movdqu 144(%rsp), %xmm4
    movdqu 160(%rsp), %xmm5
    movdqu 176(%rsp), %xmm6
    movdqu 192(%rsp), %xmm7
    movdqu 208(%rsp), %xmm8
    movdqu 224(%rsp), %xmm9
    movdqu 240(%rsp), %xmm10
    movdqu 256(%rsp), %xmm11
    movdqu 272(%rsp), %xmm12
    movdqu 288(%rsp), %xmm13
    movdqu 304(%rsp), %xmm14
    movdqu 320(%rsp), %xmm15
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size _kvDebugStmt, .-_kvDebugStmt
)");
