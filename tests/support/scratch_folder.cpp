// tests/support/scratch_folder.cpp: see scratch_folder.h.
#include "scratch_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix, Cwd cwd) {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated copy.
    std::vector<char> tmpl(name.begin(), name.end());
    tmpl.push_back('\0');
    if (!mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
    path_ = tmpl.data();
    if (cwd == Cwd::Enter) {
        previous_ = fs::current_path().string();
        fs::current_path(path_);
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // Leaves the folder before it is removed; previous_ is empty unless the constructor entered
    // it. The error_code forms keep the destructor from throwing.
    if (!previous_.empty()) fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
}

// Pass an absolute folder: a relative link target would be resolved from the scratch folder. A
// name already present here makes create_symlink throw.
void ScratchFolder::linkContents(const std::string& folder) const {
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        fs::create_symlink(e.path(), fs::path(path_) / e.path().filename());
}
