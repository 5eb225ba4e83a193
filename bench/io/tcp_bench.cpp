// ReadLine over a TCP connection on the loopback address, with a writer
// thread sending the same 10 MB of lines that BM_ReadLineLoop reads from a
// file, and ReadByte over the same connection.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "io/sockets.h"
#include "io/streams.h"
#include "language/str.h"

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

// A connected pair: the runtime's stream reads, `sender` is the raw socket
// of the other end.
struct Connection {
    int32_t stream = 0;
    int sender = -1;

    Connection() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port is still zero here, so the system picks a free one, and getsockname below
        // fetches it.
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        // Connecting before accept works on one thread because the listening socket's queue
        // completes the connection.
        stream = OpenTCPStream(Str("127.0.0.1"), ntohs(a.sin_port));
        sender = accept(listener, nullptr, nullptr);
        close(listener);
    }
    ~Connection() {
        close(sender);
        CloseTCPStream(stream);
    }
    // The thread keeps a reference to bytes, so the caller must keep the string alive until it has
    // joined the thread.
    std::thread send(const std::string& bytes) const {
        return std::thread([fd = sender, &bytes] {
            for (size_t done = 0; done < bytes.size();) {
                // write may take just part of the data, so the loop carries on from the bytes
                // already accepted.
                const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
                if (put <= 0) return;
                done += size_t(put);
            }
        });
    }
};

void BM_TcpReadLineLoop(benchmark::State& state) {
    const Text& t = text();
    Connection c;
    if (!c.stream || c.sender < 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    for (auto _ : state) {
        std::thread writer = c.send(t.bytes);
        int64_t total = 0;
        for (int i = 0; i < t.lines; ++i) total += Str(ReadLine(c.stream)).size();
        // A std::thread must be joined before it is destroyed, and joining here also keeps two
        // senders from overlapping on the socket.
        writer.join();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(t.bytes.size()));
}
// Real time, since the reader's own CPU time would leave out its waits for the sender.
BENCHMARK(BM_TcpReadLineLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpReadByteLoop(benchmark::State& state) {
    const Text& t = text();
    Connection c;
    if (!c.stream || c.sender < 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    for (auto _ : state) {
        std::thread writer = c.send(t.bytes);
        int64_t sum = 0;
        for (size_t i = 0; i < t.bytes.size(); ++i) sum += ReadByte(c.stream);
        writer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(t.bytes.size()));
}
BENCHMARK(BM_TcpReadByteLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
