// startup/lifecycle.cpp: Execute and the program runner. Runtime errors
// travel as C++ exceptions (kvEx) to the runner; hardware faults arrive as
// POSIX signals, whose handler jumps back to the runner with siglongjmp, on
// an alternate stack so that a stack overflow can be reported too. The
// runner then reports the fault like any other runtime error.
#include "startup/lifecycle.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "audio/audio.h"
#include "core/runtime.h"
#include "engine3d/world.h"
#include "graphics/graphics.h"
#include "host/gxhost.h"
#include "input/input.h"
#include "io/banks.h"
#include "io/filesystem.h"
#include "io/multiplayer.h"
#include "io/sockets.h"
#include "io/streams.h"
#include "language/language_module.h"
#include "language/math_commands.h"
#include "loaders/model_builder.h"
#include "startup/replay/replay.h"
#include "startup/userlibs.h"

namespace {

bool nothingToDestroy() { return true; }
void noDestroy() {}

struct RuntimeModule {
    const char* failureText;
    bool (*create)();
    void (*destroy)();
};

const RuntimeModule kModules[] = {
    {"basic_create failed", languageCreate, languageDestroy},
    {"math_create failed", mathCreate, noDestroy},
    {"string_create failed", nothingToDestroy, noDestroy},
    {"stream_create failed", streamsCreate, streamsDestroy},
    {"sockets_create failed", socketsCreate, socketsDestroy},
    {"filesystem_create failed", fileSystemCreate, fileSystemDestroy},
    {"bank_create failed", banksCreate, banksDestroy},
    {"graphics_create failed", graphicsCreate, graphicsDestroy},
    {"input_create failed", inputCreate, inputDestroy},
    {"audio_create failed", audioCreate, audioDestroy},
    {"multiplay_create failed", multiplayerCreate, multiplayerDestroy},
    {"korvo3d_create failed", worldCreate, worldDestroy},
    {"loaders_create failed", kvload::modelLoadersCreate, noDestroy},
    {nullptr, userLibsCreate, userLibsDestroy},
};
constexpr int kModuleCount = int(std::size(kModules));

int failAtForTest = 0;
std::vector<std::string>* traceForTest = nullptr;

bool createModule(int index) {
    if (traceForTest) traceForTest->push_back("+" + std::to_string(index + 1));
    try {
        return failAtForTest != index + 1 && kModules[index].create();
    } catch (const std::bad_alloc&) {
        return false;  // a module that cannot get its memory was not created
    }
}

void destroyModule(int index) {
    if (traceForTest) traceForTest->push_back("-" + std::to_string(index + 1));
    kModules[index].destroy();
}

// --- hardware faults ---------------------------------------------------------

sigjmp_buf faultJump;
volatile sig_atomic_t faultArmed = 0;
const char* volatile faultText = nullptr;
pthread_t programThread;

// Every synchronous fault an instruction can raise: the four the error table
// names, breakpoint and trace traps, and a refused system call.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};
struct sigaction previousActions[std::size(kFaultSignals)];
struct sigaction previousFileSizeAction;
stack_t previousAltStack;
std::vector<char> altStack;

const char* textFor(int sig, const siginfo_t* info, const void* context) {
    switch (sig) {
    case SIGILL:
        return "Illegal instruction";
    case SIGFPE:
        return info->si_code == FPE_INTDIV ? "Integer divide by zero" : "Unknown runtime exception";
    case SIGSEGV:
    case SIGBUS: {
        // A fault within reach of the stack pointer is the stack running
        // into its guard page.
        const auto* uc = static_cast<const ucontext_t*>(context);
        const uintptr_t sp = uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
        const uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
        if (addr + 65536 >= sp && addr <= sp + 65536) return "Stack overflow!";
        return "Memory access violation";
    }
    default:
        return "Unknown runtime exception";
    }
}

void onFault(int sig, siginfo_t* info, void* context) {
    if (!faultArmed || !pthread_equal(pthread_self(), programThread)) {
        // Not ours to translate: let the fault happen again with the
        // previous behaviour.
        for (size_t i = 0; i < std::size(kFaultSignals); ++i)
            if (kFaultSignals[i] == sig) sigaction(sig, &previousActions[i], nullptr);
        // A trap is reported after its instruction and would not happen
        // again on return: raise it anew.
        if (sig == SIGTRAP || sig == SIGSYS) raise(sig);
        return;
    }
    faultText = textFor(sig, info, context);
    faultArmed = 0;
    siglongjmp(faultJump, 1);
}

void installFaultTranslation() {
    programThread = pthread_self();
    altStack.resize(256 * 1024);
    stack_t ss{};
    ss.ss_sp = altStack.data();
    ss.ss_size = altStack.size();
    sigaltstack(&ss, &previousAltStack);
    struct sigaction sa{};
    sa.sa_sigaction = onFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kFaultSignals); ++i) sigaction(kFaultSignals[i], &sa, &previousActions[i]);
    // A write beyond the file-size limit fails as one to a full disk does
    // instead of ending the process, so that the writer can keep its old file.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previousFileSizeAction);
}

void removeFaultTranslation() {
    for (size_t i = 0; i < std::size(kFaultSignals); ++i) sigaction(kFaultSignals[i], &previousActions[i], nullptr);
    sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
    sigaltstack(&previousAltStack, nullptr);
}

// A failed allocation anywhere in the program or the runtime: reported like
// any runtime error.
std::string outOfMemory() {
    try {
        kvOutOfMemory();
    } catch (const kvEx& e) {
        return e.message;
    }
}

// Runs main inside the error handler; returns the error text, if any.
// Kept out of line so that sigsetjmp's frame holds nothing that a jump back
// could leave stale.
[[gnu::noinline]] std::optional<std::string> callMain(gxHost& host, kvMainRoutine main) {
    if (sigsetjmp(faultJump, 1) != 0) {
        const char* text = faultText;
        try {
            kvRuntimeError(text);
        } catch (const kvEx& e) {
            return std::string(e.message);
        }
    }
    try {
        if (!host.idle()) kvQuietEnd();
        faultArmed = 1;
        main();
        faultArmed = 0;
        host.information("Program has ended");
    } catch (const kvEx& e) {
        faultArmed = 0;
        if (e.message) return std::string(e.message);
    } catch (const std::bad_alloc&) {
        faultArmed = 0;
        return outOfMemory();
    } catch (const std::length_error&) {
        // A container asked for more than it can ever hold.
        faultArmed = 0;
        return outOfMemory();
    }
    return std::nullopt;
}

}  // namespace

void kvFailModuleCreationForTest(int order) { failAtForTest = order; }

void kvTraceModulesForTest(std::vector<std::string>* trace) { traceForTest = trace; }

std::optional<std::string> runProgram(gxHost& host, kvMainRoutine main, bool debug) {
    kv::detail::setDebugMode(debug);
    int created = 0;
    for (; created < kModuleCount; ++created) {
        if (!createModule(created)) {
            const char* failure = kModules[created].failureText;
            const std::string report = std::string("Startup Error: ") + (failure ? failure : "");
            host.information(report.c_str());
            while (created > 0) destroyModule(--created);
            return std::string("Unable to start program");
        }
    }
    std::optional<std::string> result = callMain(host, main);
    while (created > 0) destroyModule(--created);
    return result;
}

void Execute(kvMainRoutine main, const std::string& argumentText, DebugSink* sink) {
    SilentDebugSink silent;
    DebugSink& chosen = sink ? *sink : silent;
    installFaultTranslation();
    // Floats run in single precision on SSE already; mask every exception
    // and round to nearest, as the language expects.
    const unsigned savedCsr = _mm_getcsr();
    _mm_setcsr(0x1F80u);

    std::string_view args = argumentText;
    while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
    while (!args.empty() && args.back() == ' ') args.remove_suffix(1);

    if (gxHost* host = gxHost::open(std::string(args), chosen)) {
        kvRunBegin(*host);
        runProgram(*host, main, sink != nullptr);
        kvRunEnd();
        gxHost::close(host);
    }
    kv::detail::setDebugMode(false);
    _mm_setcsr(savedCsr);
    removeFaultTranslation();
}
