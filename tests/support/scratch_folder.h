// tests/support/scratch_folder.h: a fresh folder for what a test or a
// benchmark writes, removed with everything in it when the object goes.
#pragma once

#include <string>

class ScratchFolder {
public:
    enum class Cwd { Keep, Enter };

    // Makes /tmp/<prefix>-XXXXXX; with Cwd::Enter it is the current
    // directory until the object goes, and the one before is current again.
    // Throws when the folder cannot be made or entered.
    explicit ScratchFolder(const std::string& prefix, Cwd cwd = Cwd::Keep);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder, without a trailing slash.
    const std::string& path() const { return path_; }
    // Links every entry of `folder` into this one under its own name (the
    // generated game data, say, so a program started here finds its files).
    void linkContents(const std::string& folder) const;

private:
    std::string path_;
    std::string previous_;  // the current directory before, when entered
};
