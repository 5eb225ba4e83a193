// io/sockets.h: name look-up, UDP datagram streams and TCP client and server
// streams over POSIX sockets. Addresses are 32-bit integers in host order
// (first dotted number in the top byte).
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

struct StringRecord;

std::span<const kvCommand> socketCommands();
bool socketsCreate();
void socketsDestroy();

StringRecord* DottedIP(int32_t ip);
int32_t CountHostIPs(StringRecord* hostName);
int32_t HostIP(int32_t hostIndex);
int32_t CreateUDPStream(int32_t port = 0);
void CloseUDPStream(int32_t udpStream);
int32_t RecvUDPMsg(int32_t udpStream);
void SendUDPMsg(int32_t udpStream, int32_t destIp, int32_t destPort = 0);
int32_t UDPStreamIP(int32_t udpStream);
int32_t UDPStreamPort(int32_t udpStream);
int32_t UDPMsgIP(int32_t udpStream);
int32_t UDPMsgPort(int32_t udpStream);
void UDPTimeouts(int32_t recvTimeout);
int32_t OpenTCPStream(StringRecord* server, int32_t serverPort, int32_t localPort = 0);
void CloseTCPStream(int32_t tcpStream);
int32_t CreateTCPServer(int32_t port);
void CloseTCPServer(int32_t tcpServer);
int32_t AcceptTCPStream(int32_t tcpServer);
int32_t TCPStreamIP(int32_t tcpStream);
int32_t TCPStreamPort(int32_t tcpStream);
void TCPTimeouts(int32_t readMillis, int32_t acceptMillis);
