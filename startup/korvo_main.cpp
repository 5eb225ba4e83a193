// startup/korvo_main.cpp: the `korvo` executable. Runs a Korvo program (its
// source, compiled in memory, or a module image, told apart by the file's
// content) named on the command line or carried behind its own executable,
// lists the runtime symbol table, or bundles an image into a self-contained
// program.
//
//     korvo [--debug] [--kv-OPTION...] PROGRAM [ARGS...]
//     korvo --symbols
//     korvo --bundle IMAGE OUT

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/runtime.h"
#include "host/gxhost.h"
#include "startup/command_line.h"
#include "startup/compile_source.h"
#include "startup/korvo_version.h"
#include "startup/lifecycle.h"
#include "startup/linker.h"
#include "startup/replay/replay.h"
#include "startup/symbols.h"

namespace {

constexpr const char* kUsage =
    "usage: korvo [--debug] [--kv-OPTION...] PROGRAM.kv|IMAGE [ARGS...]\n"
    "       korvo --symbols\n"
    "       korvo --bundle IMAGE OUT\n";

constexpr const char* kHelp =
    "Runs a Korvo program: its source (compiled in memory) or a module image.\n"
    "\n"
    "  --debug               compile with the checks of debug mode; log lines go to\n"
    "                        standard output, messages and errors (with the source\n"
    "                        line and the calls) to standard error\n"
    "  --symbols             list every command and internal of the runtime\n"
    "  --bundle IMAGE OUT    write a self-contained program that runs IMAGE\n"
    "  --help                show this text\n"
    "  --version             show the version\n"
    "\n"
    "Run options (before the program; also from KORVO_RUN):\n"
    "  --kv-record=FILE          record input and clock readings\n"
    "  --kv-replay=FILE          replay a recording\n"
    "  --kv-virtual-clock[=MS]   a clock that moves MS (default 1000/60) per frame\n"
    "  --kv-frames=N             end after N frames\n"
    "  --kv-capture=DIR          save shown frames as DIR/frame_NNNNNN.png\n"
    "  --kv-capture-every=N      ... every Nth frame\n"
    "  --kv-capture-frames=LIST  ... the frames listed (1,5,10-20)\n"
    "  --kv-input=FILE           feed scripted input\n"
    "\n"
    "Environment: KORVO_RUN (run options), korvopath (user libraries),\n"
    "SDL_VIDEODRIVER, XDG_DATA_HOME, TMPDIR.\n"
    "Words after the program are its command line (CommandLine()).\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int usageError(const std::string& why) {
    std::fprintf(stderr, "korvo: %s (korvo --help tells the options)\n", why.c_str());
    return 2;
}

[[noreturn]] void fatal(const std::string& message, int exitCode) {
    gxHost::messageBox("korvo", message.c_str());
    std::exit(exitCode);
}

// Links and runs an image, then ends the process with exit code 0.
[[noreturn]] void runImage(const std::vector<uint8_t>& image, const std::vector<std::string>& words, bool debug) {
    const std::vector<kvCommand> symbols = runtimeSymbols();
    const LinkResult linked = linkImage(image, symbols);
    if (!linked.main) fatal(linked.error, linked.exitCode);
    StdioDebugSink stdioSink;
    Execute(linked.main, argumentText(joinCommandLine(words)), debug ? &stdioSink : nullptr);
    std::fflush(stdout);
    std::exit(kvRunExitStatus());
}

// Compiles a source program in memory; prints its diagnostics and ends the
// process with status 1 when it has errors.
std::vector<uint8_t> compileOrExit(const std::string& path, bool debug) {
    kvc::CompileResult result = compileSourceFile(path, debug, false);
    std::fputs(result.messages.c_str(), stderr);
    if (!result.ok) std::exit(1);
    return std::move(result.image);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string self = kvExecutablePath();

    if (auto bundled = readBundledImage(self)) {
        std::vector<std::string> rest = args;
        if (const int status = kvSetUpRun(rest, self); status >= 0) return status;
        std::vector<std::string> words{self};
        words.insert(words.end(), rest.begin(), rest.end());
        runImage(*bundled, words, false);
    }

    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("%s\n%s", kUsage, kHelp);
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::printf("korvo %s\n", kKorvoVersion);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--symbols") {
        for (const kvCommand& c : runtimeSymbols()) std::printf("%s\n", c.declaration);
        return 0;
    }
    if (!args.empty() && args[0] == "--bundle") {
        if (args.size() != 3) return usage();
        const auto image = readFileBytes(args[1]);
        if (!image) fatal(kUnableToRun, kUnableToRunExit);
        if (!writeBundle(self, *image, args[2])) {
            std::fprintf(stderr, "korvo: cannot write %s\n", args[2].c_str());
            return 1;
        }
        return 0;
    }

    bool debug = false;
    size_t at = 0;
    if (at < args.size() && args[at] == "--debug") {
        debug = true;
        ++at;
    }
    std::vector<std::string> words(args.begin() + long(at), args.end());
    if (const int status = kvSetUpRun(words, "korvo"); status >= 0) return status;
    if (words.empty()) return usage();
    // Options stand before the program; the words after it are its own.
    if (words[0].size() > 1 && words[0][0] == '-') return usageError("unknown option " + words[0]);
    const auto bytes = readFileBytes(words[0]);
    if (!bytes) fatal(kUnableToRun, kUnableToRunExit);
    if (kvc::looksLikeImage(*bytes)) runImage(*bytes, words, debug);
    runImage(compileOrExit(words[0], debug), words, debug);
}
