#include "Video/ThisMachine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <string>
#include <unistd.h>

namespace mirel::tm {

namespace {

// Bytes of one line of the socket table kept while it is read (a line is about 150).
constexpr size_t kMaxSocketLine = 512;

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

// The uid of a line of /proc/net/tcp whose local and remote addresses are
// the wanted ones ("sl local rem st tx:rx tr:when retrnsmt uid ...").
std::optional<uint32_t> OwnerOfLine(std::string_view line, std::string_view local, std::string_view remote) {
    std::string_view fields[8];
    size_t count = 0;
    for (size_t at = 0; at < line.size() && count < 8;) {
        while (at < line.size() && line[at] == ' ') ++at;
        const size_t stop = std::min(line.find(' ', at), line.size());
        if (stop > at) fields[count++] = line.substr(at, stop - at);
        at = stop;
    }
    if (count < 8 || fields[1] != local || fields[2] != remote) return std::nullopt;
    uint32_t uid = 0;
    for (char c : fields[7]) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || uid > 429496728u) return std::nullopt;
        uid = uid * 10 + uint32_t(c - '0');
    }
    return uid;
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

std::optional<uint32_t> LoopbackPeerOwner(const sockaddr_in& peer, const sockaddr_in& local) {
    // The table prints an address as its four bytes read as one number, the port as a number.
    char wantLocal[16];
    char wantRemote[16];
    std::snprintf(wantLocal, sizeof wantLocal, "%08X:%04X", unsigned(peer.sin_addr.s_addr),
                  unsigned(ntohs(peer.sin_port)));
    std::snprintf(wantRemote, sizeof wantRemote, "%08X:%04X", unsigned(local.sin_addr.s_addr),
                  unsigned(ntohs(local.sin_port)));
    const int fd = ::open("/proc/net/tcp", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<uint32_t> owner;
    std::string line;
    char chunk[16384];
    size_t lines = 0;
    bool stop = false;
    while (!stop) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && !stop; ++i) {
            if (chunk[i] != '\n') {
                if (line.size() < kMaxSocketLine) line += chunk[i];
                continue;
            }
            owner = OwnerOfLine(line, wantLocal, wantRemote);
            line.clear();
            stop = owner.has_value() || ++lines >= kMaxSocketLines;
        }
    }
    ::close(fd);
    return owner;
}

}  // namespace mirel::tm
