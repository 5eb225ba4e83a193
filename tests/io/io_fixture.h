// tests/io/io_fixture.h: a fresh scratch folder per test, made the current
// directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

// SetUp creates and enters a scratch folder and TearDown gives it up, so tests can use relative
// paths; put and get copy whole files as unchanged bytes.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.emplace("kvio", ScratchFolder::Cwd::Enter);
        dir_ = folder_->path();
    }
    void TearDown() override { folder_.reset(); }
    static void put(const std::string& path, const std::string& bytes) {
        // The temporary stream closes with this statement, before put returns.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string get(const std::string& path) {
        // A file that cannot be opened reads as empty.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::optional<ScratchFolder> folder_;
    std::string dir_;
};
