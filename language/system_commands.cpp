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

extern char** environ;

namespace {

// Debug-compiled code pumps messages on every this many statements (see
// _kvDebugStmt); the count starts afresh with every run.
constexpr uint32_t kDebugIdleEvery = 4096;
uint32_t statementsUntilIdle = 1;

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
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Starts argv[0] detached; a helper thread reaps it so no zombie is left.
void spawnDetached(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string appDir() {
    const std::string exe = kvExecutablePath();
    return exe.empty() ? "./" : withSlash(exe.substr(0, exe.rfind('/')));
}

}  // namespace

std::span<const kvCommand> systemCommands() { return kSystemCommands; }

void End() { kvQuietEnd(); }

void Stop() {
    kvReporter* reporter = kvReporterOrNull();
    if (reporter && !reporter->stop()) kvQuietEnd();
}

void AppTitle(StringRecord* title, StringRecord* closePrompt) {
    Str t(title), p(closePrompt);
    if (kvReporter* reporter = kvReporterOrNull()) reporter->setTitle(t.str(), p.str());
}

void RuntimeError(StringRecord* message) {
    static char buffer[256];
    {
        Str m(message);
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

int32_t CreateTimer(int32_t hertz) { return kvCreateTimer(hertz); }

int32_t WaitTimer(int32_t timer) { return kvWaitTimer(timer); }

void FreeTimer(int32_t timer) { kvFreeTimer(timer); }

void kvDebugStatementsReset() { statementsUntilIdle = 1; }

void DebugLog(StringRecord* text) {
    const Str t(text);
    kvLog(t.str().c_str());
}

extern "C" {

void _kvDebugStmt(intptr_t position, intptr_t file) {
    kvReporter* reporter = kvReporterOrNull();
    if (!reporter) return;
    reporter->statement(position, file);
    // A pass of the message pump costs a system call or more, and a tight
    // loop runs tens of millions of statements a second: the pump runs on
    // every kDebugIdleEvery-th statement, so a closed window or a Stop is
    // still seen within microseconds. Counting statements (not time) keeps
    // recorded runs replaying pass for pass.
    if (--statementsUntilIdle != 0) return;
    statementsUntilIdle = kDebugIdleEvery;
    if (!reporter->idle()) kvQuietEnd();
}

void _kvDebugEnter(intptr_t frame, intptr_t environment, intptr_t function) {
    if (kvReporter* reporter = kvReporterOrNull()) reporter->enter(frame, environment, function);
}

void _kvDebugLeave() {
    if (kvReporter* reporter = kvReporterOrNull()) reporter->leave();
}

}  // extern "C"
