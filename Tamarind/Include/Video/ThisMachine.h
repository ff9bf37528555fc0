#pragma once
// This machine's own addresses and the owners of its loopback connections,
// for the stream relay's rules: a server elsewhere may not send the media
// library to this machine, and only the viewer's own processes reach the
// relay.
//
//     const bool local = tm::IsThisMachine("127.0.0.1");  // loopback, localhost, its name, its interfaces
//     const std::optional<uint32_t> owner = tm::LoopbackPeerOwner(peer, relay);  // its uid, from the kernel

#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string_view>

namespace mirel::tm {

// True when `host` (a name, or an address as a resolver reads it, IPv6 in
// brackets or not) names this machine: 127.0.0.0/8, 0.0.0.0/8, ::1, ::, an
// IPv4-mapped one of them, "localhost" and names under it, the machine's
// host name, or an address of one of its interfaces.
bool IsThisMachine(std::string_view host);

// The user id that owns the TCP socket at `peer` connected to `local` (IPv4
// addresses of this machine), asked of the kernel's socket diagnostics for
// that one connection (two system calls, whatever the number of sockets:
// the calling thread keeps its socket for these questions open until it
// ends); none when the kernel names no such socket, or one that no process
// holds any more (closed, the kernel ending the connection).
std::optional<uint32_t> LoopbackPeerOwner(const sockaddr_in& peer, const sockaddr_in& local);

}  // namespace mirel::tm
