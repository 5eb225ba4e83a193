// ReadLine over a TCP connection on the loopback address, with a writer
// thread sending the same 10 MB of lines that BM_ReadLineLoop reads from a
// file, and ReadByte over the same connection.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "io/sockets.h"
#include "io/streams.h"
#include "language/str.h"
#include "tests/support/tcp_peer.h"

namespace {

// Measures the runtime's TCP stream reads against a raw socket in the same process. The text is
// built once and shared; each benchmark opens one connection and, per iteration, starts a thread
// that sends the whole text while the main thread reads it. The connection stays open between
// iterations, so the readers stop by a known count of lines or bytes and not at an end of stream.
constexpr int kTextBytes = 10 * 1024 * 1024;

struct Text {
    std::string bytes;
    // Counted while building, as the line reader's stopping point.
    int lines = 0;
};

const Text& text() {
    static const Text t = [] {
        Text out;
        for (int n = 0; int(out.bytes.size()) < kTextBytes; ++n, ++out.lines)
            out.bytes += "<object name=\"board" + std::to_string(n) + "\" x=\"12.5\" y=\"-3\"/>\r\n";
        return out;
    }();
    return t;
}

// Sends bytes from the raw end of p on a thread of its own.
std::thread sendFrom(const TcpPeer& p, const std::string& bytes) {
    return std::thread([&p, &bytes] { p.send(bytes); });
}

void BM_TcpReadLineLoop(benchmark::State& state) {
    const Text& t = text();
    TcpPeer c;
    if (!c.stream || c.fd < 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    for (auto _ : state) {
        std::thread writer = sendFrom(c, t.bytes);
        int64_t total = 0;
        for (int i = 0; i < t.lines; ++i) total += Str(ReadLine(c.stream)).size();
        writer.join();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(t.bytes.size()));
}
BENCHMARK(BM_TcpReadLineLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpReadByteLoop(benchmark::State& state) {
    const Text& t = text();
    TcpPeer c;
    if (!c.stream || c.fd < 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    for (auto _ : state) {
        std::thread writer = sendFrom(c, t.bytes);
        int64_t sum = 0;
        for (size_t i = 0; i < t.bytes.size(); ++i) sum += ReadByte(c.stream);
        writer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(t.bytes.size()));
}
BENCHMARK(BM_TcpReadByteLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
