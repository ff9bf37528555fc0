#include "Video/StreamRelay.h"

#include "Core/Logger.h"
#include "StreamRelayFetch.h"
#include "Video/StreamRelayListener.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirel::tm {

using namespace relay_private;

namespace {

// The loop's longest wait: sockets, transfers and the stop wake it earlier.
constexpr int kIdleWaitMs = 60000;

std::mutex g_RelayMutex;
StreamRelay* g_Relay = nullptr;  // g_RelayMutex: the live relay

}  // namespace

// ---- The server: the thread that reads requests and sends answers ----

// Who may connect is the listener's (StreamRelayListener.cpp), what a request
// fetches the fetcher's (StreamRelayFetch.cpp).
class StreamRelay::Server {
public:
    ~Server();
    bool Start();
    std::string Open(const std::string& url, uint64_t& playback) { return m_Playbacks.Open(url, playback); }
    void Forget(uint64_t playback);
    bool LastFetchFailed(uint64_t playback) const { return m_Playbacks.LastFetchFailed(playback); }
    int32_t GetPort() const { return m_Listener.GetPort(); }
    size_t GetConnectionCount() const { return m_ConnectionCount.load(); }

private:
    // The relay's thread.
    void Run();
    void Take(int fd);
    size_t CountServed(bool served) const;
    void ReadHead(Connection& connection);
    void Serve(Connection& connection, std::string_view head);
    bool OwnTarget(std::string_view method, std::string_view& target);
    void TellRefused(LogLevel level, const std::string& text);
    void SendPending(Connection& connection);
    void WatchClient(Connection& connection);
    void CloseForgotten();
    void Close(Connection& connection);

    Playbacks m_Playbacks;
    Fetcher m_Fetcher{m_Playbacks};
    StreamRelayListener m_Listener;
    std::atomic<bool> m_Stopping{false};
    std::atomic<size_t> m_ConnectionCount{0};
    std::atomic<uint64_t> m_Forgets{0};  // Forget calls: the relay thread closes their connections
    std::thread m_Thread;
    std::vector<std::unique_ptr<Connection>> m_Connections;  // the relay's thread
    uint64_t m_ForgetsSeen = 0;                              // the relay's thread
    std::string m_LastRefusalTold;                           // the relay's thread
};

bool StreamRelay::Server::Start() {
    if (!m_Fetcher.Start() || !m_Listener.Listen()) return false;
    m_Playbacks.SetPort(m_Listener.GetPort());
    m_Thread = std::thread([this] { Run(); });
    return true;
}

StreamRelay::Server::~Server() {
    if (m_Thread.joinable()) {
        m_Stopping.store(true);
        m_Fetcher.Wakeup();
        m_Thread.join();
    }
}

void StreamRelay::Server::Forget(uint64_t playback) {
    m_Playbacks.Forget(playback);
    // The relay thread closes the connections served under them at its next turn.
    m_Forgets.fetch_add(1);
    m_Fetcher.Wakeup();
}

// ---- The relay's thread ----

void StreamRelay::Server::Run() {
    std::vector<curl_waitfd> waits;
    while (!m_Stopping.load()) {
        const Clock::time_point now = Clock::now();
        waits.clear();
        const int listener = m_Listener.GetFd(now);
        waits.push_back({listener, CURL_WAIT_POLLIN, 0});
        auto wait = std::chrono::milliseconds(kIdleWaitMs);
        if (listener < 0)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(m_Listener.RestsUntil() - now));
        for (const auto& connection : m_Connections) {
            // Readable: head bytes, or the client closing while it is served.
            short events = CURL_WAIT_POLLIN;
            if (!connection->head && connection->HasPending()) events |= CURL_WAIT_POLLOUT;
            waits.push_back({connection->fd, events, 0});
            if (!connection->served)
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(connection->deadline - now));
        }
        m_Fetcher.Wait(waits, int(std::max<int64_t>(wait.count(), 0)));
        if (m_Stopping.load()) break;
        const uint64_t forgets = m_Forgets.load();
        if (forgets != m_ForgetsSeen) {
            m_ForgetsSeen = forgets;
            CloseForgotten();
        }

        // The connections served before this turn's drain, in the order of `waits`.
        const size_t served = m_Connections.size();
        for (size_t i = 0; i < served; ++i) {
            Connection& connection = *m_Connections[i];
            if (connection.gone || !(waits[i + 1].revents & CURL_WAIT_POLLIN)) continue;
            connection.head ? ReadHead(connection) : WatchClient(connection);
        }
        if (waits[0].revents & CURL_WAIT_POLLIN) m_Listener.Drain([this](int fd) { Take(fd); });
        m_Fetcher.Perform();

        // What this turn answered or fetched goes out now; a full socket waits
        // for POLLOUT. One that ended with nothing left to send closes.
        const Clock::time_point after = Clock::now();
        for (const auto& connection : m_Connections) {
            if (connection->gone) continue;
            if (!connection->served && after >= connection->deadline)
                Close(*connection);
            else if (!connection->head && (connection->HasPending() || connection->ended))
                SendPending(*connection);
        }
        std::erase_if(m_Connections, [](const auto& connection) { return connection->gone; });
        m_ConnectionCount.store(m_Connections.size());
    }
    for (const auto& connection : m_Connections) Close(*connection);
    m_Connections.clear();
    m_ConnectionCount.store(0);
}

// One of the viewer's connections, its request head to be read; one past the
// heads' own bound is closed.
void StreamRelay::Server::Take(int fd) {
    if (CountServed(false) >= kMaxHeads) {
        ::close(fd);
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->deadline = Clock::now() + std::chrono::milliseconds(kHeadTimeoutMs);
    m_Connections.push_back(std::move(connection));
    m_ConnectionCount.store(m_Connections.size());
}

size_t StreamRelay::Server::CountServed(bool served) const {
    return size_t(std::count_if(m_Connections.begin(), m_Connections.end(), [served](const auto& connection) {
        return !connection->gone && connection->served == served;
    }));
}

void StreamRelay::Server::ReadHead(Connection& connection) {
    char* buffer = connection.buffer.get();
    const ssize_t got = ::recv(connection.fd, buffer + connection.end, kMaxHead - connection.end, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return Close(connection);
    if (got < 0) return;
    // The terminating blank line may straddle the bytes read before.
    const size_t from = connection.end >= 3 ? connection.end - 3 : 0;
    connection.end += size_t(got);
    const std::string_view read(buffer, connection.end);
    const size_t blank = read.find("\r\n\r\n", from);
    if (blank == std::string_view::npos) {
        if (connection.end < kMaxHead) return;
        connection.head = false;
        connection.end = 0;
        return connection.Answer(431);
    }
    const std::string head(buffer, blank + 2);
    connection.head = false;
    connection.end = 0;
    Serve(connection, head);
}

// The request "GET /<token>/<rest> HTTP/1.x", its "Range" and "User-Agent".
void StreamRelay::Server::Serve(Connection& connection, std::string_view head) {
    const size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const size_t space = line.find(' ');
    const size_t second = line.find(' ', space == std::string_view::npos ? space : space + 1);
    if (space == std::string_view::npos || second == std::string_view::npos ||
        line.substr(second + 1).substr(0, 7) != "HTTP/1.")
        return connection.Answer(400);
    const std::string_view method = line.substr(0, space);
    std::string_view target = line.substr(space + 1, second - space - 1);
    if (target.empty() ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f && c != '#'; }))
        return connection.Answer(400);
    if (!OwnTarget(method, target)) return connection.Answer(403);
    if (method != "GET") return connection.Answer(405, "Allow: GET\r\n");
    if (target.front() != '/') return connection.Answer(400);
    const std::string_view path = target.substr(1);
    const size_t slash = std::min(path.find('/'), path.size());
    connection.token = std::string(path.substr(0, slash));
    Playbacks::Origin origin;
    if (!IsToken(connection.token) || !m_Playbacks.FindToken(connection.token, origin)) {
        TellRefused(LogInfo, "StreamRelay: a request names no live token: answered 404");
        return connection.Answer(404);
    }
    if (origin.refused) return connection.Answer(502);
    // Only now does the connection count: one naming no live token never takes a slot.
    if (CountServed(true) >= kMaxConnections) return Close(connection);
    connection.served = true;
    connection.playback = origin.playback;
    connection.named = origin.named;
    connection.url = origin.origin + "/" + std::string(path.substr(std::min(slash + 1, path.size())));

    std::string range, agent;
    for (size_t at = lineEnd + 2; at < head.size();) {
        const size_t next = std::min(head.find("\r\n", at), head.size());
        const std::string_view header = head.substr(at, next - at);
        at = next + 2;
        const size_t colon = header.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = header.substr(0, colon);
        const std::string_view value = Trim(header.substr(colon + 1));
        if (!IsPlainValue(value)) continue;
        if (EqualsNoCase(name, "Range"))
            range = value;
        else if (EqualsNoCase(name, "User-Agent"))
            agent = value;
    }
    connection.askedFrom = RangeStart(range, "bytes=");
    if (const long status = m_Playbacks.RecentFailure(connection.playback, connection.url))
        return connection.Answer(status);
    m_Fetcher.Fetch(connection, range, agent);
}

// The media library's requests reach the relay as to a server and, its
// proxy being the relay, in a proxy's form ("GET http://127.0.0.1:<port>/...",
// "CONNECT host:443"): only the relay's own addresses pass, made the path
// alone; any other is refused and said, so an address the library found by
// itself fails rather than passes.
bool StreamRelay::Server::OwnTarget(std::string_view method, std::string_view& target) {
    if (method == "CONNECT") {
        TellRefused(LogWarning,
                    "StreamRelay: the media library asked for a tunnel to " + std::string(target) + ": refused");
        return false;
    }
    if (target.front() == '/') return true;
    const std::string own = "http://127.0.0.1:" + std::to_string(GetPort()) + "/";
    if (target.size() >= own.size() && EqualsNoCase(target.substr(0, own.size()), own)) {
        target.remove_prefix(own.size() - 1);
        return true;
    }
    TellRefused(LogWarning,
                "StreamRelay: the media library asked for " + Shown(std::string(target)) + " past the relay: refused");
    // Which playback asked is not told: every live one counts its last fetch
    // failed, so one that ends on the refusal is not played rather than ended.
    m_Playbacks.FailEvery();
    return false;
}

// A refusal's line, not said again while it repeats.
void StreamRelay::Server::TellRefused(LogLevel level, const std::string& text) {
    if (text == m_LastRefusalTold) return;
    m_LastRefusalTold = text;
    TMLOG(level, text);
}

void StreamRelay::Server::SendPending(Connection& connection) {
    while (connection.HasPending()) {
        const bool fromBuffer = connection.end > connection.begin;
        const char* data =
            fromBuffer ? connection.buffer.get() + connection.begin : connection.tail.data() + connection.tailSent;
        const size_t size =
            fromBuffer ? connection.end - connection.begin : connection.tail.size() - connection.tailSent;
        const ssize_t sent = ::send(connection.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) break;
        if (sent <= 0) return Close(connection);
        (fromBuffer ? connection.begin : connection.tailSent) += size_t(sent);
    }
    if (connection.begin == connection.end) connection.begin = connection.end = 0;
    if (!connection.HasPending()) {
        connection.tail.clear();
        connection.tailSent = 0;
        if (connection.ended) return Close(connection);
    }
    m_Fetcher.Resume(connection);
}

// The client spoke while it is served: the bytes are dropped; when it closed,
// its transfer ends with it.
void StreamRelay::Server::WatchClient(Connection& connection) {
    char scratch[512];
    const ssize_t got = ::recv(connection.fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) Close(connection);
}

// The connections served under a forgotten token end now: a library thread
// reading one of them sees it close.
void StreamRelay::Server::CloseForgotten() {
    for (const auto& connection : m_Connections) {
        Playbacks::Origin origin;
        if (!connection->gone && connection->served && !m_Playbacks.FindToken(connection->token, origin))
            Close(*connection);
    }
}

void StreamRelay::Server::Close(Connection& connection) {
    if (connection.gone) return;
    m_Fetcher.Drop(connection);
    ::close(connection.fd);
    connection.fd = -1;
    connection.gone = true;
}

// ---- tm::StreamRelay ----

StreamRelay::StreamRelay(std::unique_ptr<Server> server) : m_Server(std::move(server)) {}

shared_ptr<StreamRelay> StreamRelay::Acquire() {
    std::lock_guard<std::mutex> lock(g_RelayMutex);
    if (g_Relay) return shared_ptr<StreamRelay>(g_Relay);
    auto server = std::make_unique<Server>();
    if (!server->Start()) return nullptr;
    shared_ptr<StreamRelay> relay(new StreamRelay(std::move(server)));
    g_Relay = relay.get();
    return relay;
}

std::string StreamRelay::LibraryProxy() {
    std::lock_guard<std::mutex> lock(g_RelayMutex);
    if (g_Relay) return "http://127.0.0.1:" + std::to_string(g_Relay->GetPort());
    // A port bound and never listened on: a connection to it is refused, and no
    // other program can take it while the process lives.
    static const int32_t closedPort = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            TMLOG(LogError, "StreamRelay: no closed port for the media library: ", std::strerror(errno));
            if (fd >= 0) ::close(fd);
            return int32_t(1);  // tcpmux: served nowhere
        }
        return int32_t(ntohs(address.sin_port));
    }();
    return "http://127.0.0.1:" + std::to_string(closedPort);
}

StreamRelay::~StreamRelay() {
    {
        std::lock_guard<std::mutex> lock(g_RelayMutex);
        if (g_Relay == this) g_Relay = nullptr;
    }
    m_Server.reset();
}

std::string StreamRelay::Open(const std::string& url, uint64_t& playback) { return m_Server->Open(url, playback); }
void StreamRelay::Forget(uint64_t playback) { m_Server->Forget(playback); }
bool StreamRelay::LastFetchFailed(uint64_t playback) const { return m_Server->LastFetchFailed(playback); }
int32_t StreamRelay::GetPort() const { return m_Server->GetPort(); }
size_t StreamRelay::GetConnectionCount() const { return m_Server->GetConnectionCount(); }

}  // namespace mirel::tm
