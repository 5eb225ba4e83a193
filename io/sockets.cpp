// io/sockets.cpp: the socket group. Owns every UDP stream, TCP stream and
// TCP server; destroying the module closes what the program left open.
// No socket failure raises an error: it gives 0 and puts the stream or
// server into its error state, which Eof shows as -1.
#include "io/sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/report.h"
#include "core/runtime.h"
#include "io/stream.h"
#include "language/str.h"

namespace {

// Gives a program UDP messages and TCP connections through integer handles. A UDP stream gathers
// writes until send posts them as one datagram, and receive replaces its input with the next one;
// a TCP stream writes straight to its socket and reads through a window refilled on demand.
// Servers wait for connections and list the streams they accepted, while three vectors own the
// objects. The time-outs, in milliseconds, are shared by all streams and servers, and IP addresses
// are kept in host byte order until a socket call needs them.
int udpRecvTimeout = 0;
int tcpReadTimeout = 10000;
int tcpAcceptTimeout = 0;
std::vector<int32_t> hostIPs;

// The steady clock does not jump when the system time is set, so deadlines built on it hold.
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits until fd is readable or ms pass (0: just look). 1 readable,
// 0 nothing, -1 failure.
int waitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    int r;
    // A negative wait would make poll block without limit, so it becomes 0. Callers can therefore
    // pass a deadline that has already gone by.
    do r = poll(&p, 1, ms < 0 ? 0 : ms);
    while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    return r > 0 ? 1 : 0;
}

void closeSocket(int fd, bool failed) {
    // Lets a TcpServer that still has its initial fd of -1 be destroyed without a close.
    if (fd < 0) return;
    if (failed) {
        linger off{0, 0};  // do not wait for unsent data
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    close(fd);
}

int32_t localPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : 0;
}

// Both fields need network byte order. The port is cut to 16 bits, so 65537 becomes 1.
sockaddr_in address(uint32_t ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(uint16_t(port));
    return a;
}

class UdpStream final : public Stream {
public:
    explicit UdpStream(int fd) : fd_(fd) {}
    ~UdpStream() override { closeSocket(fd_, error_ != 0); }

    int read(void* buffer, int n) override {
        if (error_ || n <= 0) return 0;
        // Reads stop at the end of the current message and do not wait for another; only receive
        // brings one in.
        const int take = std::min(n, int(in_.size() - readPos_));
        std::memcpy(buffer, in_.data() + readPos_, size_t(take));
        readPos_ += size_t(take);
        return take;
    }
    int write(const void* buffer, int n) override {
        if (error_ || n <= 0) return 0;
        const char* p = static_cast<const char*>(buffer);
        // Nothing is sent yet: successive writes join into one message that goes out with the next
        // send.
        out_.insert(out_.end(), p, p + n);
        return n;
    }
    int avail() override { return error_ ? 0 : int(in_.size() - readPos_); }
    int eof() override { return error_ ? error_ : readPos_ >= in_.size() ? 1 : 0; }

    // Waits for one datagram and makes it the stream's input, dropping whatever was unread of the
    // last one. The result is the sender's address, or 0 when none came or the stream has failed.
    int32_t receive() {
        if (error_) return 0;
        const int64_t deadline = nowMs() + udpRecvTimeout;
        for (;;) {
            // Each pass waits only for what is left of the time-out, so retries do not extend it.
            // With a time-out of 0 the socket is looked at without waiting.
            const int ready = waitReadable(fd_, int(deadline - nowMs()));
            if (ready == 0) return 0;
            if (ready < 0) {
                error_ = -1;
                return 0;
            }
            // Asks for the length of the waiting datagram without removing it. The buffer must be
            // large enough before the real receive, because bytes of a datagram that do not fit
            // are discarded.
            const ssize_t size = recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC);
            sockaddr_in from{};
            socklen_t len = sizeof from;
            in_.resize(size_t(size > 0 ? size : 0));
            const ssize_t got = recvfrom(fd_, in_.data(), in_.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (got >= 0) {
                in_.resize(size_t(got));
                readPos_ = 0;
                msgIP_ = int32_t(ntohl(from.sin_addr.s_addr));
                msgPort_ = ntohs(from.sin_port);
                return msgIP_;
            }
            // A receive that gave an error is not a failure of the stream; it is tried again until
            // the deadline.
            if (nowMs() >= deadline) return 0;
        }
    }

    void send(int32_t ip, int32_t port) {
        if (error_) return;
        // Port 0 means the port this stream itself is bound to, which suits peers that all use the
        // same number.
        const sockaddr_in to = address(uint32_t(ip), port ? port : localPort(fd_));
        const ssize_t sent = sendto(fd_, out_.data(), out_.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // A datagram goes out whole or not at all, so any other count, including -1, is an error.
        // The gathered bytes are cleared only after success.
        if (sent != ssize_t(out_.size())) {
            error_ = -1;
            return;
        }
        out_.clear();
    }

    int32_t localIP() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        return getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? int32_t(ntohl(a.sin_addr.s_addr)) : 0;
    }
    int32_t port() const { return localPort(fd_); }
    int32_t msgIP() const { return msgIP_; }
    int32_t msgPort() const { return msgPort_; }

private:
    int fd_;
    std::vector<char> in_;
    size_t readPos_ = 0;
    std::vector<char> out_;
    int32_t msgIP_ = 0;
    int32_t msgPort_ = 0;
    int error_ = 0;
};

struct TcpServer;

// Reads from the socket in blocks into a read-ahead window (the Stream
// base serves ReadByte from it); bytes are handed out in arrival order, so
// reads behave as if every byte were received when asked for. The time-out
// applies to each read as a whole and to each block ReadLine waits for.
class TcpStream final : public Stream {
public:
    static constexpr int kBlock = 65536;

    TcpStream(int fd, TcpServer* server, int32_t ip, int32_t port) : server(server), fd_(fd), ip_(ip), port_(port) {}
    ~TcpStream() override { closeSocket(fd_, state_ == -1); }

    // Hands out buffered bytes first and then waits for the rest. For 100000 bytes with 1000
    // buffered, 99000 remain, which is at least kBlock, so they are received directly; if 40000
    // arrive, the last 59000 go through the window. A time-out or close part way still returns the
    // bytes already copied.
    int read(void* buffer, int n) override {
        if (state_ == -1 || n <= 0) return 0;
        char* out = static_cast<char*>(buffer);
        int done = takeBuffered(out, n);
        // After the peer has closed, the buffered bytes are all that is left, so there is nothing
        // to wait for.
        if (done == n || state_ != 0) return done;
        const int64_t deadline = nowMs() + tcpReadTimeout;
        while (done < n) {
            if (n - done >= kBlock) {
                // Large reads go straight into the caller's buffer.
                const int got = receive(out + done, n - done, deadline);
                if (got <= 0) break;
                done += got;
            } else {
                if (!refill(deadline)) break;
                done += takeBuffered(out + done, n - done);
            }
        }
        return done;
    }

    void readLine(StringRecord* line) override {
        if (state_ == -1) return;
        for (;;) {
            // The window may be a pair of null pointers, which memchr must not be given.
            const char* nl = next_ < end_ ? static_cast<const char*>(std::memchr(next_, '\n', size_t(end_ - next_))) : nullptr;
            const char* stop = nl ? nl : end_;
            // Carriage returns vanish wherever they are in the line.
            for (const char* p = next_; p < stop;) {
                const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
                const char* upto = cr ? cr : stop;
                kvAppend(line, std::string_view(p, size_t(upto - p)));
                p = cr ? cr + 1 : stop;
            }
            next_ = nl ? nl + 1 : end_;
            // Each refill gets a fresh deadline, so a long line may take longer than one time-out
            // in total. If the data ends first, the part already appended stays in line.
            if (nl || state_ != 0 || !refill(nowMs() + tcpReadTimeout)) return;
        }
    }

    int write(const void* buffer, int n) override {
        if (state_ != 0 || n <= 0) return 0;
        const char* p = static_cast<const char*>(buffer);
        int done = 0;
        while (done < n) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE could end the program.
            const ssize_t put = ::send(fd_, p + done, size_t(n - done), MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                // After a failure the result is 0 even if part of the data went out, and the
                // stream is unusable from then on.
                fail();
                return 0;
            }
            done += int(put);
        }
        return done;
    }
    // Bytes read ahead plus those waiting in the socket.
    int avail() override {
        if (state_ == -1) return 0;
        int n = 0;
        // Only an open connection is asked; once the peer has closed, n stays 0 and the window
        // alone counts.
        if (state_ == 0 && ioctl(fd_, FIONREAD, &n) != 0) {
            fail();
            return 0;
        }
        return int(end_ - next_) + n;
    }
    // Gives 0 while data may still come, 1 once the peer has closed and the window is drained, and
    // -1 after a failure. The window is tested before the closed state so that the last bytes are
    // not cut off.
    int eof() override {
        if (state_ == -1) return state_;
        if (next_ < end_) return 0;
        if (state_ != 0) return state_;
        const int ready = waitReadable(fd_, 0);
        if (ready < 0) fail();
        else if (ready > 0 && avail() == 0 && state_ == 0) state_ = 1;
        return state_;
    }

    int32_t ip() const { return ip_; }
    int32_t port() const { return port_; }

    // The server that accepted this stream, or null for a connection opened from this side. It is
    // not owned; destroyTcp uses it to leave the server's list.
    TcpServer* server;

private:
    int takeBuffered(char* out, int n) {
        const int take = std::min(n, int(end_ - next_));
        if (take > 0) std::memcpy(out, next_, size_t(take));
        next_ += take;
        return take;
    }

    // Waits for data up to the deadline and receives what is there, at most
    // n bytes. The peer closing sets state 1, a time-out or a failure -1;
    // both give 0.
    int receive(char* out, int n, int64_t deadline) {
        for (;;) {
            // The difference is raised to at least 0 before it is narrowed to int, so an expired
            // deadline still gets one look at the socket.
            const int ready = waitReadable(fd_, int(std::max<int64_t>(deadline - nowMs(), 0)));
            // A time-out is final: the stream goes to -1 and later reads give nothing. With a read
            // time-out of 0 this happens as soon as a read finds no data waiting.
            if (ready <= 0) {  // timed out or failed
                fail();
                return 0;
            }
            const ssize_t got = recv(fd_, out, size_t(n), 0);
            if (got > 0) return int(got);
            if (got == 0) {
                state_ = 1;
                return 0;
            }
            if (errno != EINTR) {
                fail();
                return 0;
            }
        }
    }

    // Receives the next block into the read-ahead window (empty on entry).
    bool refill(int64_t deadline) {
        // The block is allocated on the first refill, so a stream that only writes, or only reads
        // large pieces, does without it.
        if (!buffer_) buffer_.reset(new char[kBlock]);
        const int got = receive(buffer_.get(), kBlock, deadline);
        // If receive failed it has cleared both pointers; setting them again with got at 0 leaves
        // the window just as empty.
        next_ = buffer_.get();
        end_ = next_ + got;
        return got > 0;
    }

    // A failed stream reads nothing more, not even what was read ahead.
    void fail() {
        state_ = -1;
        next_ = end_ = nullptr;
    }

    int fd_;
    int32_t ip_;
    int32_t port_;
    // 0 is open, 1 is closed by the peer with buffered bytes still readable, and -1 is failed.
    int state_ = 0;
    std::unique_ptr<char[]> buffer_;
};

// The accepted list holds plain pointers to streams owned by tcpStreams, so a stream must leave it
// before it is destroyed. error stays at -1 once set, and the server then accepts nothing more.
struct TcpServer {
    static constexpr HandleKind kHandleKind = HandleKind::TcpServer;
    int fd = -1;
    int error = 0;
    int32_t handle = 0;
    std::vector<TcpStream*> accepted;
    ~TcpServer() { closeSocket(fd, error != 0); }
};

// The objects are held through pointers because the handle table, the accepted lists and
// TcpStream::server keep their addresses, which must survive growth of these vectors.
std::vector<std::unique_ptr<UdpStream>> udpStreams;
std::vector<std::unique_ptr<TcpStream>> tcpStreams;
std::vector<std::unique_ptr<TcpServer>> tcpServers;

const kvCommand kSocketCommands[] = {
    {"$DottedIP%IP", fn(DottedIP)},
    {"%CountHostIPs$host_name", fn(CountHostIPs)},
    {"%HostIP%host_index", fn(HostIP)},
    {"%CreateUDPStream%port=0", fn(CreateUDPStream)},
    {"CloseUDPStream%udp_stream", fn(CloseUDPStream)},
    {"%RecvUDPMsg%udp_stream", fn(RecvUDPMsg)},
    {"SendUDPMsg%udp_stream%dest_ip%dest_port=0", fn(SendUDPMsg)},
    {"%UDPStreamIP%udp_stream", fn(UDPStreamIP)},
    {"%UDPStreamPort%udp_stream", fn(UDPStreamPort)},
    {"%UDPMsgIP%udp_stream", fn(UDPMsgIP)},
    {"%UDPMsgPort%udp_stream", fn(UDPMsgPort)},
    {"UDPTimeouts%recv_timeout", fn(UDPTimeouts)},
    {"%OpenTCPStream$server%server_port%local_port=0", fn(OpenTCPStream)},
    {"CloseTCPStream%tcp_stream", fn(CloseTCPStream)},
    {"%CreateTCPServer%port", fn(CreateTCPServer)},
    {"CloseTCPServer%tcp_server", fn(CloseTCPServer)},
    {"%AcceptTCPStream%tcp_server", fn(AcceptTCPStream)},
    {"%TCPStreamIP%tcp_stream", fn(TCPStreamIP)},
    {"%TCPStreamPort%tcp_stream", fn(TCPStreamPort)},
    {"TCPTimeouts%read_millis%accept_millis", fn(TCPTimeouts)},
};

UdpStream& udpOf(int32_t handle) {
    auto* s = dynamic_cast<UdpStream*>(kvFind<Stream>(handle));
    if (!s) kvRuntimeError("UDP Stream does not exist");
    return *s;
}

TcpStream& tcpOf(int32_t handle) {
    auto* s = dynamic_cast<TcpStream*>(kvFind<Stream>(handle));
    if (!s) kvRuntimeError("TCP Stream does not exist");
    return *s;
}

void destroyTcp(TcpStream* s) {
    // This has to come first, while s still exists and its server pointer can be read.
    if (s->server) std::erase(s->server->accepted, s);
    std::erase_if(tcpStreams, [s](const std::unique_ptr<TcpStream>& p) { return p.get() == s; });
}

// Addresses of a host: a dotted address as itself, else the name's IPv4
// addresses in the order the resolver gives them.
std::vector<int32_t> resolve(const std::string& host) {
    std::vector<int32_t> ips;
    if (kvHasZeroByte(host)) return ips;  // the resolver would read a shorter name
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
        ips.push_back(int32_t(ntohl(a.s_addr)));
        return ips;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return ips;
    for (addrinfo* p = list; p; p = p->ai_next) {
        const int32_t ip = int32_t(ntohl(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr));
        // The resolver may repeat an address; keeping only the first copy preserves its order and
        // makes the count one of distinct addresses.
        if (std::find(ips.begin(), ips.end(), ip) == ips.end()) ips.push_back(ip);
    }
    freeaddrinfo(list);
    return ips;
}

}  // namespace

std::span<const kvCommand> socketCommands() { return kSocketCommands; }

bool socketsCreate() {
    // Repeats the initial values so that creating the module again does not inherit settings from
    // an earlier run.
    udpRecvTimeout = 0;
    tcpReadTimeout = 10000;
    tcpAcceptTimeout = 0;
    hostIPs.clear();
    return true;
}

void socketsDestroy() {
    udpStreams.clear();
    tcpStreams.clear();
    // Server handles were registered by hand in CreateTCPServer and are removed the same way while
    // the objects still exist.
    for (auto& s : tcpServers) kvHandles().remove(s->handle);
    tcpServers.clear();
}

StringRecord* DottedIP(int32_t ip) {
    const uint32_t u = uint32_t(ip);
    return kvNewString(std::to_string(u >> 24) + "." + std::to_string((u >> 16) & 255) + "." +
                       std::to_string((u >> 8) & 255) + "." + std::to_string(u & 255));
}

int32_t CountHostIPs(StringRecord* hostName) {
    // The list replaces the previous one and is what HostIP reads, so call this first. A failed
    // lookup leaves it empty and returns 0.
    hostIPs = resolve(Str(hostName).str());
    return int32_t(hostIPs.size());
}

int32_t HostIP(int32_t hostIndex) {
    // Indexes start at 1: after a count of 2, only 1 and 2 are accepted.
    if (hostIndex < 1 || hostIndex > int32_t(hostIPs.size())) kvRuntimeError("Host index out of range");
    return hostIPs[size_t(hostIndex - 1)];
}

int32_t CreateUDPStream(int32_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    // Port 0 lets the system pick a free port, which UDPStreamPort then reports.
    const sockaddr_in local = address(INADDR_ANY, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return 0;
    }
    udpStreams.push_back(std::make_unique<UdpStream>(fd));
    return udpStreams.back()->handle();
}

void CloseUDPStream(int32_t udpStream) {
    UdpStream* s = &udpOf(udpStream);
    std::erase_if(udpStreams, [s](const std::unique_ptr<UdpStream>& p) { return p.get() == s; });
}

int32_t RecvUDPMsg(int32_t udpStream) { return udpOf(udpStream).receive(); }

void SendUDPMsg(int32_t udpStream, int32_t destIp, int32_t destPort) { udpOf(udpStream).send(destIp, destPort); }

int32_t UDPStreamIP(int32_t udpStream) { return udpOf(udpStream).localIP(); }
int32_t UDPStreamPort(int32_t udpStream) { return udpOf(udpStream).port(); }
int32_t UDPMsgIP(int32_t udpStream) { return udpOf(udpStream).msgIP(); }
int32_t UDPMsgPort(int32_t udpStream) { return udpOf(udpStream).msgPort(); }

void UDPTimeouts(int32_t recvTimeout) { udpRecvTimeout = recvTimeout; }

int32_t OpenTCPStream(StringRecord* server, int32_t serverPort, int32_t localPortWanted) {
    const std::vector<int32_t> ips = resolve(Str(server).str());
    if (ips.empty()) return 0;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    // Without a wanted port the bind is skipped and connect chooses one.
    if (localPortWanted) {
        const sockaddr_in local = address(INADDR_ANY, localPortWanted);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            closeSocket(fd, true);
            return 0;
        }
    }
    // Only the first address found is tried, even when the name has several.
    const sockaddr_in peer = address(uint32_t(ips[0]), serverPort);
    int r;
    do r = connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        closeSocket(fd, true);
        return 0;
    }
    // From here the stream owns the descriptor; the failure paths above had to close it
    // themselves.
    tcpStreams.push_back(std::make_unique<TcpStream>(fd, nullptr, ips[0], serverPort));
    return tcpStreams.back()->handle();
}

void CloseTCPStream(int32_t tcpStream) { destroyTcp(&tcpOf(tcpStream)); }

int32_t CreateTCPServer(int32_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    // Lets a restarted server take its port back while old connections
    // linger in TIME_WAIT; two live listeners on one port are still refused.
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in local = address(INADDR_ANY, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || listen(fd, 5) != 0) {
        close(fd);
        return 0;
    }
    auto server = std::make_unique<TcpServer>();
    server->fd = fd;
    server->handle = kvHandles().add(HandleKind::TcpServer, server.get());
    tcpServers.push_back(std::move(server));
    return tcpServers.back()->handle;
}

// Closing a server also closes the connections it accepted, so no stream keeps a pointer to a
// server that is gone. The loop ends because destroyTcp takes each stream out of the list.
void CloseTCPServer(int32_t tcpServer) {
    TcpServer* server = &kvLookup<TcpServer>(tcpServer, "TCP Server does not exist");
    while (!server->accepted.empty()) destroyTcp(server->accepted.back());
    kvHandles().remove(tcpServer);
    std::erase_if(tcpServers, [server](const std::unique_ptr<TcpServer>& p) { return p.get() == server; });
}

int32_t AcceptTCPStream(int32_t tcpServer) {
    TcpServer& server = kvLookup<TcpServer>(tcpServer, "TCP Server does not exist");
    kvIdleOrEnd();
    if (server.error) return 0;
    const int ready = waitReadable(server.fd, tcpAcceptTimeout);
    // No caller within the time-out is an ordinary 0 that leaves the server usable, unlike the
    // failure below.
    if (ready == 0) return 0;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // A failed wait becomes -1 here so that it shares the error path with a failed accept.
    const int fd = ready > 0 ? accept4(server.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC) : -1;
    if (fd < 0) {
        server.error = -1;
        return 0;
    }
    tcpStreams.push_back(std::make_unique<TcpStream>(fd, &server, int32_t(ntohl(peer.sin_addr.s_addr)), ntohs(peer.sin_port)));
    // The list entry lets CloseTCPServer find the stream, and the server pointer passed above lets
    // the stream find the list; both must be set.
    server.accepted.push_back(tcpStreams.back().get());
    return tcpStreams.back()->handle();
}

int32_t TCPStreamIP(int32_t tcpStream) { return tcpOf(tcpStream).ip(); }
int32_t TCPStreamPort(int32_t tcpStream) { return tcpOf(tcpStream).port(); }

// The new values apply from the next wait on, to existing streams and servers as well. Negative
// values act like 0.
void TCPTimeouts(int32_t readMillis, int32_t acceptMillis) {
    tcpReadTimeout = readMillis;
    tcpAcceptTimeout = acceptMillis;
}
