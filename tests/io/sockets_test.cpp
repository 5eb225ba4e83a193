// TCP and UDP streams on the loopback address: datagrams, connections,
// time-outs, a closed peer and a refused connection. Every wait is bounded.
#include <gtest/gtest.h>

#include <thread>

#include "io/sockets.h"
#include "io/streams.h"
#include "io_fixture.h"
#include "language/str.h"
#include "support/tcp_peer.h"

namespace {

constexpr int32_t kLoopback = 0x7f000001;

std::string s(Str v) { return v.str(); }

}  // namespace

TEST(Sockets, AddressesAndNames) {
    EXPECT_EQ(s(DottedIP(2130706433)), "127.0.0.1");
    EXPECT_EQ(s(DottedIP(-1)), "255.255.255.255");
    EXPECT_EQ(CountHostIPs(Str("127.0.0.1")), 1);
    EXPECT_EQ(HostIP(1), kLoopback);
    EXPECT_GE(CountHostIPs(Str("localhost")), 1);
    EXPECT_EQ(CountHostIPs(Str("no-such-host.invalid")), 0);
    EXPECT_EQ(CountHostIPs(Str(std::string("localhost\0.example", 19))), 0);  // not "localhost"
    EXPECT_EQ(errorOf([] { HostIP(1); }), "Host index out of range");
}

TEST(Sockets, UdpDatagrams) {
    UDPTimeouts(0);
    const int32_t a = CreateUDPStream();
    const int32_t b = CreateUDPStream();
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_EQ(RecvUDPMsg(b), 0);  // nothing waiting, no time-out: at once
    WriteInt(a, 0x01020304);
    SendUDPMsg(a, kLoopback, UDPStreamPort(b));
    SendUDPMsg(a, kLoopback, UDPStreamPort(b));  // nothing written: an empty datagram
    UDPTimeouts(2000);
    EXPECT_EQ(RecvUDPMsg(b), kLoopback);
    EXPECT_EQ(UDPMsgPort(b), UDPStreamPort(a));
    EXPECT_EQ(ReadAvail(b), 4);
    EXPECT_EQ(ReadInt(b), 0x01020304);
    EXPECT_EQ(Eof(b), 1);
    EXPECT_EQ(RecvUDPMsg(b), kLoopback);
    EXPECT_EQ(ReadAvail(b), 0);
    UDPTimeouts(0);
    CloseUDPStream(a);
    CloseUDPStream(b);
    EXPECT_EQ(errorOf([&] { CloseUDPStream(a); }), "UDP Stream does not exist");
}

TEST(Sockets, TcpConnectionReadWriteAndClose) {
    TCPTimeouts(2000, 2000);
    // Programs cannot ask a server for its port, so listen on a free one.
    int32_t port = 0, listening = 0;
    for (port = 41000; port < 41100 && !listening; ++port) listening = CreateTCPServer(port);
    ASSERT_NE(listening, 0);
    --port;

    const int32_t client = OpenTCPStream(Str("127.0.0.1"), port);
    ASSERT_NE(client, 0);
    const int32_t peer = AcceptTCPStream(listening);
    ASSERT_NE(peer, 0);
    EXPECT_EQ(TCPStreamIP(peer), kLoopback);
    EXPECT_EQ(TCPStreamIP(client), kLoopback);
    EXPECT_EQ(TCPStreamPort(client), port);

    WriteLine(client, Str("hello"));
    WriteString(client, Str("world"));
    EXPECT_EQ(s(ReadLine(peer)), "hello");
    EXPECT_EQ(s(ReadString(peer)), "world");
    EXPECT_EQ(Eof(peer), 0);

    TCPTimeouts(100, 0);
    WriteShort(client, 7);
    EXPECT_EQ(ReadInt(peer), 7);  // waits past the time-out for the missing bytes
    EXPECT_EQ(Eof(peer), -1);

    const int32_t second = OpenTCPStream(Str("localhost"), port);
    const int32_t secondPeer = AcceptTCPStream(listening);
    ASSERT_NE(secondPeer, 0);
    CloseTCPStream(second);
    EXPECT_EQ(ReadByte(secondPeer), 0);
    EXPECT_EQ(Eof(secondPeer), 1);  // the peer closed

    EXPECT_EQ(AcceptTCPStream(listening), 0);  // nobody waiting, no time-out
    CloseTCPServer(listening);  // also closes the streams it accepted
    EXPECT_EQ(errorOf([&] { Eof(secondPeer); }), "Stream does not exist");
    EXPECT_EQ(errorOf([&] { TCPStreamIP(peer); }), "TCP Stream does not exist");
    EXPECT_EQ(errorOf([&] { CloseTCPServer(listening); }), "TCP Server does not exist");
    CloseTCPStream(client);
    TCPTimeouts(10000, 0);
}

TEST(Sockets, RefusedAndUnresolvableConnectionsGiveZero) {
    EXPECT_EQ(OpenTCPStream(Str("127.0.0.1"), 1), 0);
    EXPECT_EQ(OpenTCPStream(Str("no-such-host.invalid"), 80), 0);
}

TEST(Sockets, TcpReadsInBlocksKeepOrderTimeOutAndEnd) {
    TCPTimeouts(2000, 0);
    TcpPeer p;
    ASSERT_NE(p.stream, 0);
    ASSERT_GE(p.fd, 0);
    // One send holds lines, a length-prefixed string and raw values: the
    // first ReadLine reads all of it ahead, the rest comes from that block.
    std::string bytes = "one\r\ntw\ro\n";
    bytes += std::string("\x03\0\0\0abc", 7);
    bytes += "\x2a\x01\x02";
    ASSERT_TRUE(p.send(bytes));
    EXPECT_EQ(s(ReadLine(p.stream)), "one");
    EXPECT_EQ(ReadAvail(p.stream), int32_t(bytes.size()) - 5);
    EXPECT_EQ(s(ReadLine(p.stream)), "two");
    EXPECT_EQ(s(ReadString(p.stream)), "abc");
    EXPECT_EQ(ReadByte(p.stream), 0x2a);
    EXPECT_EQ(ReadShort(p.stream), 0x0201);
    EXPECT_EQ(Eof(p.stream), 0);

    // A line cut by a pause longer than the time-out gives what arrived and
    // leaves the stream failed.
    TCPTimeouts(100, 0);
    ASSERT_TRUE(p.send("partial"));
    EXPECT_EQ(s(ReadLine(p.stream)), "partial");
    EXPECT_EQ(Eof(p.stream), -1);
    EXPECT_EQ(ReadByte(p.stream), 0);
    TCPTimeouts(10000, 0);
}

TEST(Sockets, LongTcpLinesAndAClosedPeer) {
    TCPTimeouts(10000, 0);
    TcpPeer p;
    ASSERT_NE(p.stream, 0);
    // 10 MB without a line end, then the rest of the data and the close:
    // bytes read ahead stay readable after the peer has gone.
    const std::string big(10 << 20, 'z');
    std::thread writer([&] {
        EXPECT_TRUE(p.send(big));
        EXPECT_TRUE(p.send("\nlast\n!"));
        p.hangUp();
    });
    const Str line(ReadLine(p.stream));
    writer.join();
    EXPECT_EQ(line.size(), big.size());
    EXPECT_EQ(s(ReadLine(p.stream)), "last");
    EXPECT_EQ(Eof(p.stream), 0);
    EXPECT_EQ(ReadByte(p.stream), '!');
    EXPECT_EQ(Eof(p.stream), 1);
    EXPECT_EQ(s(ReadLine(p.stream)), "");
}
