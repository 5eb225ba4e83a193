// tests/support/tcp_peer.h: a runtime TCP stream connected over the
// loopback address to a raw socket, the other end, that a test or a
// benchmark writes to.
#pragma once

#include <cstdint>
#include <string>

struct TcpPeer {
    int32_t stream = 0;  // the runtime's stream; 0 when it did not connect
    int fd = -1;         // the raw socket of the other end; -1 when none

    TcpPeer();
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    // Writes all of bytes to the other end; false when it stops taking them.
    bool send(const std::string& bytes) const;
    // Closes the other end, as a peer that goes away.
    void hangUp();
};
