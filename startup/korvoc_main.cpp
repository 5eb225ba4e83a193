// startup/korvoc_main.cpp: the `korvoc` executable, the compiler's command
// line. Compiles a Korvo program into a module image, a self-contained
// executable, or nothing but its diagnostics.
//
//     korvoc [-W] [--debug] PROG.kv [-o OUT]
//     korvoc [-W] [--debug] PROG.kv --bundle [-o OUT]
//     korvoc [-W] --check PROG.kv
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/paths.h"
#include "startup/command_line.h"
#include "startup/compile_source.h"
#include "startup/korvo_version.h"

namespace {

constexpr const char* kUsage =
    "usage: korvoc [-W] [--debug] PROG.kv [-o OUT.kvi]\n"
    "       korvoc [-W] [--debug] PROG.kv --bundle [-o OUT]\n"
    "       korvoc [-W] --check PROG.kv\n";

constexpr const char* kHelp =
    "Compiles a Korvo program.\n"
    "\n"
    "  -o FILE     write the module image (or the program) to FILE; the default\n"
    "              is the source's name with .kvi (with --bundle, without an ending)\n"
    "  --bundle    write a self-contained executable that runs the program\n"
    "  --check     report errors and warnings, write nothing\n"
    "  --debug     compile with the checks of debug mode\n"
    "  -W          report warnings too\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Run a program without writing anything: korvo PROG.kv\n"
    "Exit status: 0 on success, 1 on compile errors, 2 on a usage error.\n";

// Hands back the exit status, so main can end with `return usageError(...)` at each refusal; the
// reason and the usage text go to stderr.
int usageError(const std::string& why) {
    std::fprintf(stderr, "korvoc: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// A dot counts as the start of an extension only after the last slash: "src/game.kv" gives
// "src/game", while "lib.v2/game" comes back whole because its dot belongs to a folder.
std::string withoutExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
}

// A bare file name lies in "."; for "/korvoc" the slash is at 0 and one character is kept, so the
// root stays "/" instead of becoming empty.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Replaces whatever the file held. When the file cannot be opened the stream is already in its
// failed state, the write does nothing and the result is false.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string source, output;
    bool check = false, bundle = false, debug = false, warnings = false;
    // Arguments take effect from left to right, so --help or --version wins only over mistakes
    // that come after it.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s", kUsage, kHelp);
            return 0;
        }
        if (a == "--version") {
            std::printf("korvoc %s\n", kKorvoVersion);
            return 0;
        }
        if (a == "--check") check = true;
        else if (a == "--bundle") bundle = true;
        else if (a == "--debug") debug = true;
        else if (a == "-W") warnings = true;
        else if (a == "-o") {
            // Takes the next argument as the file name whatever it looks like, so "-o --check"
            // names a file "--check" and does not turn checking on.
            if (++i == args.size()) return usageError("-o needs a file name");
            output = args[i];
        } else if (!a.empty() && a[0] == '-') {
            return usageError("unknown option " + a);
        } else if (!source.empty()) {
            return usageError("one source file at a time");
        } else {
            source = a;
        }
    }
    if (source.empty()) return usageError("no source file");
    // Tested after the loop so that the order of the options does not matter.
    if (check && (bundle || !output.empty())) return usageError("--check writes nothing: no -o or --bundle");

    const kvc::CompileResult result = compileSourceFile(source, debug, warnings);
    // Printed before the result is looked at, so that messages of a successful compile are shown
    // too.
    std::fputs(result.messages.c_str(), stderr);
    if (!result.ok) return 1;
    if (check) return 0;

    // "game.kv" becomes "game.kvi", or "game" with --bundle.
    if (output.empty()) output = withoutExtension(source) + (bundle ? "" : ".kvi");
    if (bundle) {
        // The runtime is expected beside the compiler: an executable path of /opt/bin/korvoc leads
        // to /opt/bin/korvo.
        const std::string self = kvExecutablePath();
        const std::string runtime = folderOf(self) + "/korvo";
        if (!writeBundle(runtime, result.image, output)) {
            std::fprintf(stderr, "korvoc: cannot write %s (from the runtime %s)\n", output.c_str(), runtime.c_str());
            return 1;
        }
        return 0;
    }
    if (!writeFile(output, result.image)) {
        std::fprintf(stderr, "korvoc: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
