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
#include "startup/lifecycle.h"
#include "startup/linker.h"
#include "startup/replay/replay.h"
#include "startup/symbols.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: korvo [--debug] [--kv-OPTION...] PROGRAM.kv|IMAGE [ARGS...]\n"
                 "       korvo --symbols\n"
                 "       korvo --bundle IMAGE OUT\n");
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
    const auto bytes = readFileBytes(words[0]);
    if (!bytes) fatal(kUnableToRun, kUnableToRunExit);
    if (kvc::looksLikeImage(*bytes)) runImage(*bytes, words, debug);
    runImage(compileOrExit(words[0], debug), words, debug);
}
