#include "Video/ThisMachine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace mirel::tm {

namespace {

// The kernel answers while it is asked; this only bounds a kernel that does not.
constexpr int kOwnerWaitMs = 100;
// Answers read for one question at most: late ones to earlier questions are passed over.
constexpr int kMaxAnswersRead = 8;

bool IsLocalV4(const in_addr& address) {
    const uint32_t host = ntohl(address.s_addr);
    return (host >> 24) == 127 || (host >> 24) == 0;
}

// An address of one of the machine's interfaces.
template <class Address>
bool IsInterfaceAddress(int family, const Address& address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != family) continue;
        if constexpr (sizeof(Address) == sizeof(in_addr))
            found = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == address.s_addr;
        else
            found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, &address,
                                sizeof address) == 0;
    }
    ::freeifaddrs(list);
    return found;
}

bool IsThisMachineV6(const in6_addr& address) {
    if (IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        in_addr v4{};
        std::memcpy(&v4, &address.s6_addr[12], sizeof v4);
        return IsLocalV4(v4) || IsInterfaceAddress(AF_INET, v4);
    }
    return IsInterfaceAddress(AF_INET6, address);
}

// A thread's socket for the kernel's socket diagnostics, open while the
// thread runs: a question then costs two system calls.
class DiagnosticsSocket {
public:
    DiagnosticsSocket() = default;
    ~DiagnosticsSocket() { Drop(); }
    DiagnosticsSocket(const DiagnosticsSocket&) = delete;
    DiagnosticsSocket& operator=(const DiagnosticsSocket&) = delete;
    // -1 when none can be opened.
    int Get() {
        if (m_Fd < 0) m_Fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        return m_Fd;
    }
    void Drop() {
        if (m_Fd >= 0) ::close(m_Fd);
        m_Fd = -1;
    }
    uint32_t NextSequence() { return ++m_Sequence; }

private:
    int m_Fd = -1;
    uint32_t m_Sequence = 0;
};
thread_local DiagnosticsSocket t_Diagnostics;

// What the kernel's answer says of the very socket asked for: the owner of
// one a process still holds (its inode). One its process closed has none
// left: the kernel keeps the connection's end a while (closing, or in its
// time-wait state) and reports it as root's. One that is gone altogether is
// answered with an error; none when the answer is of another question.
std::optional<LoopbackPeer> PeerInAnswer(const char* answer, size_t size, const inet_diag_sockid& asked) {
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (!NLMSG_OK(header, size)) return std::nullopt;
    if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        return LoopbackPeer{error->error == -ENOENT ? LoopbackPeer::Kind::Closed : LoopbackPeer::Kind::Unknown, 0};
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    if (message->idiag_family != AF_INET || message->id.idiag_sport != asked.idiag_sport ||
        message->id.idiag_dport != asked.idiag_dport || message->id.idiag_src[0] != asked.idiag_src[0] ||
        message->id.idiag_dst[0] != asked.idiag_dst[0])
        return std::nullopt;
    if (message->idiag_inode == 0) return LoopbackPeer{LoopbackPeer::Kind::Closed, 0};
    return LoopbackPeer{LoopbackPeer::Kind::Held, message->idiag_uid};
}

}  // namespace

bool IsThisMachine(std::string_view host) {
    std::string name(host);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    name = name.substr(0, name.find('%'));  // an IPv6 zone
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty()) return false;
    if (name == "localhost" || (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0)) return true;
    char own[256] = {};
    if (::gethostname(own, sizeof own - 1) == 0) {
        std::string ownName(own);
        std::transform(ownName.begin(), ownName.end(), ownName.begin(),
                       [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
        if (!ownName.empty() && name == ownName) return true;
    }
    // inet_aton reads what a resolver reads as a number: 127.1, 0x7f000001, 2130706433.
    in_addr v4{};
    if (name.find(':') == std::string::npos && ::inet_aton(name.c_str(), &v4) != 0)
        return IsLocalV4(v4) || IsInterfaceAddress(AF_INET, v4);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IsThisMachineV6(v6);
    return false;
}

LoopbackPeer LoopbackPeerOwner(const sockaddr_in& peer, const sockaddr_in& local) {
    // One exact question to the kernel's socket diagnostics, as `ss` asks it:
    // the socket whose own end is `peer` and whose other end is `local`.
    const int fd = t_Diagnostics.Get();
    if (fd < 0) return LoopbackPeer{};
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.header.nlmsg_seq = t_Diagnostics.NextSequence();
    question.request.sdiag_family = AF_INET;
    question.request.sdiag_protocol = IPPROTO_TCP;
    question.request.idiag_states = ~0u;
    question.request.id.idiag_sport = peer.sin_port;
    question.request.id.idiag_dport = local.sin_port;
    question.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    question.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &question, sizeof question, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        ssize_t(sizeof question)) {
        t_Diagnostics.Drop();
        return LoopbackPeer{};
    }
    // The answer is there once sendto returns; the wait only bounds a kernel
    // that is late, whose answer the next question then passes over.
    alignas(nlmsghdr) char answer[1024];
    bool waited = false;
    for (int read = 0; read < kMaxAnswersRead; ++read) {
        const ssize_t got = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN && !waited) {
            waited = true;
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, kOwnerWaitMs) == 1) continue;
        }
        if (got <= 0) break;
        if (reinterpret_cast<const nlmsghdr*>(answer)->nlmsg_seq != question.header.nlmsg_seq) continue;
        return PeerInAnswer(answer, size_t(got), question.request.id).value_or(LoopbackPeer{});
    }
    return LoopbackPeer{};
}

}  // namespace mirel::tm
