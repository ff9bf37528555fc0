#pragma once
// This machine's own addresses and the owners of its loopback connections,
// for the stream relay's rules: a server elsewhere may not send the media
// library to this machine, and only the viewer's own processes reach the
// relay.
//
//     const bool local = tm::IsThisMachine("127.0.0.1");  // loopback, localhost, its name, its interfaces
//     const tm::LoopbackPeer owner = tm::LoopbackPeerOwner(peer, relay);  // its uid, from the kernel

#include <cstdint>
#include <netinet/in.h>
#include <string_view>

namespace mirel::tm {

// True when `host` (a name, or an address as a resolver reads it, IPv6 in
// brackets or not) names this machine: 127.0.0.0/8, 0.0.0.0/8, ::1, ::, an
// IPv4-mapped one of them, "localhost" and names under it, the machine's
// host name, or an address of one of its interfaces.
bool IsThisMachine(std::string_view host);

// Whose the other end of a loopback connection is, as the kernel tells.
struct LoopbackPeer {
    enum class Kind : uint8_t {
        Held,     // a process of user `uid` holds its socket
        Closed,   // no process holds one: its process closed it (the kernel ending the connection), or it is gone
        Unknown,  // the kernel did not answer
    };
    Kind kind = Kind::Unknown;
    uint32_t uid = 0;  // Held's
    bool operator==(const LoopbackPeer&) const = default;
};

// Who holds the TCP socket at `peer` connected to `local` (IPv4 addresses of
// this machine), asked of the kernel's socket diagnostics for that one
// connection (two system calls, whatever the number of sockets: the calling
// thread keeps its socket for these questions open until it ends).
LoopbackPeer LoopbackPeerOwner(const sockaddr_in& peer, const sockaddr_in& local);

}  // namespace mirel::tm
