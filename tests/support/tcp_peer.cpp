// tests/support/tcp_peer.cpp: see tcp_peer.h.
#include "tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "io/sockets.h"
#include "language/str.h"

TcpPeer::TcpPeer() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is still zero, so the system picks a free one, which getsockname reads back below.
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    // Connecting before accept works on one thread because the kernel completes the handshake in
    // the listen queue.
    stream = OpenTCPStream(Str("127.0.0.1"), ntohs(a.sin_port));
    fd = accept(listener, nullptr, nullptr);
    close(listener);
}

TcpPeer::~TcpPeer() {
    if (fd >= 0) close(fd);
    if (stream) CloseTCPStream(stream);
}

bool TcpPeer::send(const std::string& bytes) const {
    // write may take only part of the bytes, so each round continues from done.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

void TcpPeer::hangUp() {
    close(fd);
    // Keeps the destructor from closing a descriptor number that may since belong to something
    // else.
    fd = -1;
}
