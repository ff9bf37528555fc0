#include "Video/StreamRelayListener.h"

#include "Core/Logger.h"
#include "Video/ThisMachine.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace mirel::tm {

StreamRelayListener::~StreamRelayListener() {
    if (m_Fd >= 0) ::close(m_Fd);
}

bool StreamRelayListener::Listen() {
    m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_Address.sin_family = AF_INET;
    m_Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof m_Address;
    // The kernel cuts the length asked for to its net.core.somaxconn.
    if (m_Fd < 0 || ::bind(m_Fd, reinterpret_cast<sockaddr*>(&m_Address), sizeof m_Address) != 0 ||
        ::listen(m_Fd, std::numeric_limits<int>::max()) != 0 ||
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&m_Address), &length) != 0) {
        TMLOG(LogError, "StreamRelay: cannot listen on 127.0.0.1: ", std::strerror(errno));
        return false;
    }
    m_Port = ntohs(m_Address.sin_port);
    return true;
}

// Taken at the pace they come: a stranger costs an accept, the kernel's
// answer of its owner (two system calls) and a reset, and the queue never
// stands long between the viewer's connection and its turn.
void StreamRelayListener::Drain(const std::function<void(int fd)>& take) {
    for (size_t taken = 0; taken < kMaxTaken; ++taken) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_Fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == ECONNABORTED || errno == EINTR) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                TMLOG(LogWarning, "StreamRelay: cannot take a connection: ", std::strerror(errno));
                m_RestsUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRestMs);
            }
            return;
        }
        const LoopbackPeer owner = LoopbackPeerOwner(peer, m_Address);
        if (owner.kind == LoopbackPeer::Kind::Held && owner.uid == uint32_t(::geteuid()))
            take(fd);
        else if (owner.kind == LoopbackPeer::Kind::Closed)
            ::close(fd);  // no one waits for its answer, and whose it was is not known: nothing to tell
        else
            Refuse(fd, owner);
    }
}

void StreamRelayListener::Refuse(int fd, const LoopbackPeer& owner) {
    // Reset rather than closed in turn: nothing of it lingers here.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    if (m_StrangerTold) return;
    m_StrangerTold = true;
    if (owner.kind == LoopbackPeer::Kind::Held)
        TMLOG(LogWarning, "StreamRelay: a connection of another user (uid ", owner.uid, ") is refused");
    else
        TMLOG(LogWarning, "StreamRelay: a connection whose owner the kernel does not name is refused");
}

}  // namespace mirel::tm
