#include "TestSupport/LoopbackServer.h"
#include "TestSupport/OtherUser.h"
#include "Video/ThisMachine.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace mirel {
namespace {

// A listening socket on an ephemeral port of 127.0.0.1.
class Listener {
public:
    Listener() {
        m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_Address.sin_family = AF_INET;
        m_Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof m_Address;
        if (::bind(m_Fd, reinterpret_cast<sockaddr*>(&m_Address), sizeof m_Address) != 0 || ::listen(m_Fd, 8) != 0 ||
            ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&m_Address), &length) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    ~Listener() { ::close(m_Fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    const sockaddr_in& Address() const { return m_Address; }
    // A connection from this process.
    int Connect() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&m_Address), sizeof m_Address) != 0)
            ADD_FAILURE() << "cannot connect";
        return fd;
    }
    // The next connection, its peer's address in `peer`; -1 when none comes within `ms`.
    int Accept(sockaddr_in& peer, int ms = 10000) const {
        pollfd wait{m_Fd, POLLIN, 0};
        if (::poll(&wait, 1, ms) != 1) return -1;
        socklen_t length = sizeof peer;
        return ::accept4(m_Fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    }

private:
    int m_Fd = -1;
    sockaddr_in m_Address{};
};

// The kernel names the owner of one loopback connection: this process's user
// for its own; a connection that is not there, or whose end its process
// closed (the kernel, ending the connection, names root), is closed.
TEST(ThisMachineTest, TheKernelNamesTheOwnerOfOneConnection) {
    const tm::LoopbackPeer closed{tm::LoopbackPeer::Kind::Closed, 0};
    Listener listener;
    const int client = listener.Connect();
    sockaddr_in peer{};
    const int accepted = listener.Accept(peer);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(tm::LoopbackPeerOwner(peer, listener.Address()),
              (tm::LoopbackPeer{tm::LoopbackPeer::Kind::Held, uint32_t(::geteuid())}));

    // Another port on either end names no connection.
    sockaddr_in otherPeer = peer;
    otherPeer.sin_port = htons(uint16_t(ntohs(peer.sin_port) == 65535 ? 1 : ntohs(peer.sin_port) + 1));
    EXPECT_EQ(tm::LoopbackPeerOwner(otherPeer, listener.Address()), closed);
    sockaddr_in otherLocal = listener.Address();
    otherLocal.sin_port = htons(1);
    EXPECT_EQ(tm::LoopbackPeerOwner(peer, otherLocal), closed);

    // The client closes first: its end waits for the other's close, then
    // waits out the time-wait state, owned by no one throughout.
    ::close(client);
    EXPECT_EQ(tm::LoopbackPeerOwner(peer, listener.Address()), closed);
    char byte = 0;
    EXPECT_EQ(::recv(accepted, &byte, 1, 0), 0);
    ::close(accepted);
    EXPECT_EQ(tm::LoopbackPeerOwner(peer, listener.Address()), closed);

    // A client that resets its connection leaves nothing behind.
    const int resetting = listener.Connect();
    const int second = listener.Accept(peer);
    ASSERT_GE(second, 0);
    const linger reset{1, 0};
    ::setsockopt(resetting, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(resetting);
    EXPECT_EQ(tm::LoopbackPeerOwner(peer, listener.Address()), closed);
    ::close(second);
}

TEST(ThisMachineTest, TheKernelNamesAnotherUsersConnection) {
    Listener listener;
    std::atomic<bool> stop{false};
    tm::LoopbackPeer owner;
    bool accepted = false;
    // The other user's connection is held open until the kernel was asked.
    std::thread asker([&] {
        while (!stop && !accepted) {
            sockaddr_in peer{};
            const int fd = listener.Accept(peer, 100);
            if (fd < 0) continue;
            accepted = true;
            owner = tm::LoopbackPeerOwner(peer, listener.Address());
            ::close(fd);
        }
    });
    const sockaddr_in address = listener.Address();
    std::optional<OtherUserRun> run = RunAsOtherUser([&address] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return std::string("cannot connect");
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);  // until the parent closes its end
        ::close(fd);
        return got == 0 ? std::string("closed") : std::string("not closed");
    });
    stop = true;
    asker.join();
    if (!run) GTEST_SKIP() << "this machine lets no process drop to another user";
    EXPECT_EQ(run->text, "closed");
    ASSERT_TRUE(accepted);
    // Without root the step ran as the test's own user.
    EXPECT_EQ(owner,
              (tm::LoopbackPeer{tm::LoopbackPeer::Kind::Held, ::geteuid() == 0 ? 65534u : uint32_t(::geteuid())}));
}

}  // namespace
}  // namespace mirel
