// The thin socket layer of the mail client: IPv4 TCP and UDP sockets with a time limit on every wait.
//
//     SockHandle sock;
//     if (SockCreate(sock, SockType::Stream) && SockConnect(sock, address, port, 30000) == SockStatus::Ok)
//         SockSendAll(sock, data.data(), data.size(), 30000);
//
// Ownership: a SockHandle (platform::SocketHandle) owns its descriptor and closes it when it ends (or on
// SockClose); it can be moved, not copied. Only the owner closes a socket.
// Errors: nothing throws; every call reports through its result. A wait that runs out gives
// SockStatus::TimedOut, a peer that closed gives SockStatus::Closed, anything else SockStatus::Error.
// Every send is made without SIGPIPE, so a peer that drops the connection cannot end the process.
// Untrusted input: host names (from requests and DNS replies) are only handed to the system resolver.
// Addresses and ports are in network byte order throughout, as the mail client keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/TcpSocket.h"

namespace platform {

enum class SockType { Stream, Datagram };

enum class SockStatus { Ok, TimedOut, Closed, Error };

// The owning descriptor handle of the gateway's TCP helpers, shared so there is one such type.
using SockHandle = SocketHandle;

// A new IPv4 socket of the given type; false when the system refuses one.
bool SockCreate(SockHandle& sock, SockType type);

// Connects to an IPv4 address and port (both network byte order), waiting at most timeoutMs.
SockStatus SockConnect(const SockHandle& sock, uint32_t address, uint16_t port, int timeoutMs);

// Sends every byte, looping over partial sends; each wait for room is limited to timeoutMs.
SockStatus SockSendAll(const SockHandle& sock, const void* data, size_t length, int timeoutMs);

// One send of as many bytes as the socket takes now, after waiting at most timeoutMs for room.
// sent := the count (at least 1 with SockStatus::Ok when length > 0). For callers that bound a
// whole series of sends themselves.
SockStatus SockSendSome(const SockHandle& sock, const void* data, size_t length, size_t& sent, int timeoutMs);

// One receive of at most size bytes, after waiting at most timeoutMs for data. received := the count
// (0 with SockStatus::Closed when the peer ended the stream).
SockStatus SockRecv(const SockHandle& sock, void* buffer, size_t size, size_t& received, int timeoutMs);

// Closes the socket now (the handle becomes invalid).
void SockClose(SockHandle& sock);

// Shuts the receiving side down (and the sending side too when alsoSending), which ends a wait on the
// socket in another thread at once; the handle stays open. Errors are ignored.
void SockShutdown(const SockHandle& sock, bool alsoSending);

// The network layer's process start-up. Sockets need none here; kept so callers start it as designed.
bool WinsockInit();

// A dotted IPv4 text ("192.0.2.1") as an address in network byte order; false for any other text.
bool ParseDottedIpv4(const std::string& text, uint32_t& address);

// The first IPv4 address of a host name (a dotted text is taken as it is); false when it has none.
bool ResolveIpv4(const std::string& host, uint32_t& address);

// This computer's host name; empty when it cannot be had.
std::string LocalHostName();

// The resolver's canonical name for this computer's host name (its fully qualified name when the
// system knows one); empty when it cannot be had. It may still be a bare name without a dot.
std::string LocalCanonicalName();

// The local IPv4 address (network byte order) of a connected socket; false when it cannot be had.
bool SockLocalAddress(const SockHandle& sock, uint32_t& address);

// A port number turned from host to network byte order and back.
uint16_t NetworkPort(uint16_t hostOrderPort);
uint16_t HostPort(uint16_t networkOrderPort);

// "a.b.c.d" for an address in network byte order.
std::string Ipv4Text(uint32_t address);

}  // namespace platform
