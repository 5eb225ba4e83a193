// tests/support/run_program.cpp: helpers shared by the lifecycle and
// command-line tests.
#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

extern char** environ;

RecordingSink runMain(kvMainRoutine main, const std::string& args) {
    RecordingSink sink;
    Execute(main, args, &sink);
    return sink;
}

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

namespace {

ProcessResult runOnce(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    char outPath[] = "/tmp/kvtest-outXXXXXX";
    char errPath[] = "/tmp/kvtest-errXXXXXX";
    const int outFd = mkstemp(outPath);
    const int errFd = mkstemp(errPath);

    std::vector<std::string> words = {"timeout", "60"};
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> cargv;
    for (std::string& w : words) cargv.push_back(w.data());
    cargv.push_back(nullptr);

    // The given variables replace inherited ones of the same name (a
    // process takes the first of two equal names it finds).
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string_view inherited(*e);
        const std::string_view name = inherited.substr(0, inherited.find('='));
        bool replaced = false;
        for (const std::string& given : env)
            replaced = replaced || (given.size() > name.size() && given.compare(0, name.size(), name) == 0 &&
                                    given[name.size()] == '=');
        if (!replaced) envStrings.emplace_back(inherited);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> cenv;
    for (std::string& e : envStrings) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    ProcessResult result;
    pid_t pid;
    if (posix_spawnp(&pid, "timeout", &actions, nullptr, cargv.data(), cenv.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    unlink(outPath);
    unlink(errPath);
    return result;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // Under the sanitizers the leak checker stops every thread of the child
    // with a tracer at exit; on a loaded machine that tracer itself sometimes
    // faults and the child exits with its message instead of the program's.
    // That is a failure of the checking tool, not of the program: run again.
    static const char kCheckerFault[] = "LeakSanitizer has encountered a fatal error";
    ProcessResult result = runOnce(argv, env);
    for (int retry = 0; retry < 2 && result.err.find(kCheckerFault) != std::string::npos; ++retry)
        result = runOnce(argv, env);
    return result;
}
