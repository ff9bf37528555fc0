#pragma once
// Who may reach the stream relay (Video/StreamRelay.h): its listening socket
// on 127.0.0.1 and the owner of each connection it gives. Only the viewer's
// own processes are served: the kernel names the owner of each connection
// (Video/ThisMachine.h); another user's is reset unanswered after a few
// system calls, and one whose other end was closed before it was taken is
// closed, neither of them answered. The queue is the longest the system
// allows and is drained as fast as its thread can whenever it is readable,
// however fast connections come: a full queue drops the viewer's connection
// attempts, which the kernel makes again only after 1, 3 and 7 s, and a
// long one keeps the viewer's behind another user's.
//
//     tm::StreamRelayListener listener;
//     if (!listener.Listen()) return;  // logged
//     listener.Drain([](int fd) { Serve(fd); });  // once GetFd() is readable: the viewer's own connections
//
// One thread uses it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <netinet/in.h>

namespace mirel::tm {

struct LoopbackPeer;

class StreamRelayListener {
public:
    // After an accept that failed for want of descriptors the listener rests this long.
    static constexpr int kRestMs = 1000;
    // Connections taken by one Drain at most: the caller's other work has
    // its turn between, and comes back at once while more wait.
    static constexpr size_t kMaxTaken = 64;

    StreamRelayListener() = default;
    ~StreamRelayListener();
    StreamRelayListener(const StreamRelayListener&) = delete;
    StreamRelayListener& operator=(const StreamRelayListener&) = delete;

    // Listens on an ephemeral port of 127.0.0.1, its queue the longest the
    // system allows (net.core.somaxconn); false, logged, when it cannot.
    bool Listen();
    int32_t GetPort() const { return m_Port; }
    // The socket to wait on, readable while connections wait; -1 while the
    // listener rests, until RestsUntil().
    int GetFd(std::chrono::steady_clock::time_point now) const { return now >= m_RestsUntil ? m_Fd : -1; }
    std::chrono::steady_clock::time_point RestsUntil() const { return m_RestsUntil; }

    // Takes the connections waiting, kMaxTaken at most: each of the
    // viewer's own goes to `take`, which owns its descriptor from then on.
    // Another user's, or one whose owner the kernel does not name, is reset,
    // and the first of them is logged; one already closed at its other end
    // is closed unsaid.
    void Drain(const std::function<void(int fd)>& take);

private:
    void Refuse(int fd, const LoopbackPeer& owner);

    int m_Fd = -1;
    sockaddr_in m_Address{};  // the local end of every connection it gives
    int32_t m_Port = 0;
    std::chrono::steady_clock::time_point m_RestsUntil;
    bool m_StrangerTold = false;
};

}  // namespace mirel::tm
