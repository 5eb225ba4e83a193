// ReadByte and ReadLine against the C and C++ libraries reading the same
// 10 MB file in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "io/filesystem.h"
#include "io/streams.h"
#include "language/str.h"

namespace {

// Compares the runtime's stream commands with getc and getline on one generated text file. The
// file is written once per process, on the first request for its path, and the four loops then
// open, read to the end and close it in each iteration. All four report the same nominal byte
// count, so their rates compare directly.
constexpr int kFileBytes = 10 * 1024 * 1024;

const std::string& textFile() {
    static const std::string path = [] {
        // The process id in the name keeps two runs at the same time from writing to one file.
        std::string p = "/tmp/kvbench-" + std::to_string(getpid()) + ".txt";
        std::ofstream out(p, std::ios::binary);
        std::string line;
        // Estimates the size so far as the latest line's length times the number of lines. The
        // line starts empty, so the estimate is 0 and the loop is entered.
        for (int n = 0; int(line.size()) * n < kFileBytes;) {
            line = "<object name=\"board" + std::to_string(n) + "\" x=\"12.5\" y=\"-3\"/>\r\n";
            out << line;
            ++n;
        }
        return p;
    }();
    return path;
}

void BM_ReadByteLoop(benchmark::State& state) {
    for (auto _ : state) {
        const int32_t f = ReadFile(Str(textFile()));
        int64_t sum = 0;
        while (!Eof(f)) sum += ReadByte(f);
        CloseFile(f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ReadByteLoop)->Unit(benchmark::kMillisecond);

void BM_GetcLoop(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* f = std::fopen(textFile().c_str(), "rb");
        int64_t sum = 0;
        // c is an int so that EOF stays distinct from a byte of value 255.
        for (int c; (c = std::getc(f)) != EOF;) sum += c;
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_GetcLoop)->Unit(benchmark::kMillisecond);

void BM_ReadLineLoop(benchmark::State& state) {
    for (auto _ : state) {
        const int32_t f = ReadFile(Str(textFile()));
        int64_t total = 0;
        while (!Eof(f)) total += Str(ReadLine(f)).size();
        CloseFile(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ReadLineLoop)->Unit(benchmark::kMillisecond);

void BM_StdGetlineLoop(benchmark::State& state) {
    for (auto _ : state) {
        std::ifstream in(textFile(), std::ios::binary);
        int64_t total = 0;
        // getline drops the newline but keeps the carriage return, so that is part of the length
        // counted.
        for (std::string line; std::getline(in, line);) total += int64_t(line.size());
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_StdGetlineLoop)->Unit(benchmark::kMillisecond);

}  // namespace
