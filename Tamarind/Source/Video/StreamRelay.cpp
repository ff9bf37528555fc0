#include "Video/StreamRelay.h"

#include "Core/Logger.h"
#include "Periphery/TransferLimits.h"
#include "Periphery/Url.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string_view>
#include <sys/random.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirel::tm {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl hands a body over in pieces of at most this size, paused data too.
constexpr size_t kPieceBytes = CURL_MAX_WRITE_SIZE;
static_assert(StreamRelay::kBufferBytes >= 2 * kPieceBytes && StreamRelay::kBufferBytes >= StreamRelay::kMaxHead);
// The longest "Location" read, and the longest value of the other passed headers.
constexpr size_t kMaxLocation = size_t(8) << 10;
constexpr size_t kMaxPassedValue = 256;
// The loop's longest wait: sockets, transfers and the stop wake it earlier.
constexpr int kIdleWaitMs = 60000;
// After an accept that failed for want of descriptors the listener rests this long.
constexpr auto kAcceptRest = std::chrono::seconds(1);
constexpr size_t kTokenBytes = 16;

std::mutex g_RelayMutex;
StreamRelay* g_Relay = nullptr;  // g_RelayMutex: the live relay

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Bytes a header value may carry on to the client: visible ASCII, spaces and tabs.
bool IsPlainValue(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\t'; });
}

// An http or https address cut into its origin ("scheme://authority", the
// scheme in lower case) and the rest after the authority: without its leading
// '/' and its fragment, every byte outside visible ASCII escaped.
struct SplitAddress {
    std::string origin;
    std::string rest;
};
bool SplitHttpAddress(std::string_view url, SplitAddress& split) {
    const size_t mark = url.find("://");
    if (mark == std::string_view::npos) return false;
    std::string scheme(url.substr(0, mark));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    if (scheme != "http" && scheme != "https") return false;
    const size_t start = mark + 3;
    const size_t stop = std::min(url.find_first_of("/?#", start), url.size());
    const std::string_view authority = url.substr(start, stop - start);
    if (authority.empty() ||
        !std::all_of(authority.begin(), authority.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
        return false;
    split.origin = scheme + "://" + std::string(authority);
    std::string_view rest = url.substr(stop);
    rest = rest.substr(0, rest.find('#'));
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    split.rest.clear();
    for (char c : rest) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f) {
            split.rest += c;
            continue;
        }
        static const char kHex[] = "0123456789ABCDEF";
        split.rest += '%';
        split.rest += kHex[byte >> 4];
        split.rest += kHex[byte & 15];
    }
    return true;
}

// An address as log lines show it: without its query and fragment, a password masked.
std::string Shown(const std::string& url) {
    const std::string bare = url.substr(0, url.find_first_of("?#"));
    const CStringA masked = tm_private::MaskUrlSecrets(TDesC8(bare.data(), int32_t(bare.size())));
    return std::string(masked.Ptr(), size_t(masked.Length()));
}

// `location` resolved against `base`, as libcurl would follow it; false when
// it does not resolve. `scheme` comes in lower case.
bool ResolveLocation(const std::string& base, const std::string& location, std::string& scheme, std::string& url) {
    CURLU* handle = curl_url();
    if (!handle) return false;
    char* resolved = nullptr;
    char* part = nullptr;
    const bool ok = curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
                    curl_url_set(handle, CURLUPART_URL, location.c_str(),
                                 CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK &&
                    curl_url_get(handle, CURLUPART_SCHEME, &part, 0) == CURLUE_OK &&
                    curl_url_get(handle, CURLUPART_URL, &resolved, 0) == CURLUE_OK;
    if (ok) {
        scheme = part;
        url = resolved;
    }
    curl_free(part);
    curl_free(resolved);
    curl_url_cleanup(handle);
    return ok;
}

// The scheme of a refused address for the log line (" (file:)"), when it
// reads as one other than http and https.
std::string SchemeOf(std::string_view location) {
    const size_t colon = location.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon > 16) return std::string();
    std::string scheme(location.substr(0, colon));
    for (char& c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::string();
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme == "http" || scheme == "https" ? std::string() : " (" + scheme + ":)";
}

const char* ReasonOf(long status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 416:
            return "Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        case 502:
            return "Bad Gateway";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}

bool IsToken(std::string_view text) {
    return text.size() == kTokenBytes * 2 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// 128 bits of the system's random source in hexadecimal; empty when it gives none.
std::string NewToken() {
    unsigned char bytes[kTokenBytes];
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

}  // namespace

// ---- The server: the token table and the thread that serves connections ----

class StreamRelay::Server {
public:
    ~Server();
    bool Start();
    std::string Open(const std::string& url, uint64_t& playback);
    void Forget(uint64_t playback);
    int32_t GetPort() const { return m_Port; }
    size_t GetConnectionCount() const { return m_ConnectionCount.load(); }

private:
    struct Origin {
        std::string origin;
        uint64_t playback = 0;
        bool refusalTold = false;  // a refused redirect under this token was logged
    };
    // The relay thread's: one client connection and its transfer.
    struct Connection {
        Server* server = nullptr;
        int fd = -1;
        bool head = true;  // its request head is being read
        Clock::time_point deadline;
        std::unique_ptr<char[]> buffer{new char[kBufferBytes]};
        size_t begin = 0;  // the answer's bytes not sent yet: [begin, end)
        size_t end = 0;
        CURL* easy = nullptr;
        curl_slist* requestHeaders = nullptr;
        std::string url;  // what the transfer fetches
        std::string token;
        uint64_t playback = 0;
        bool paused = false;    // the transfer waits for room in the buffer
        bool answered = false;  // the answer's head is in the buffer
        bool ended = false;     // nothing more comes: closed once the buffer is sent
        bool gone = false;      // closed: dropped at the end of the loop's turn
        // The upstream answer's head as it comes.
        long status = 0;
        size_t headerBytes = 0;
        std::string contentType, contentLength, contentRange, acceptRanges, location;
    };

    // Any thread. The token for `origin` under `playback`; empty when the table
    // or the playback's share is full, or when `parent` (the token a redirect
    // came under) was forgotten meanwhile.
    std::string TokenFor(const std::string& origin, uint64_t playback, const std::string* parent = nullptr);
    std::string AddressFor(const SplitAddress& split, const std::string& token) const;
    bool FindToken(const std::string& token, Origin& found);
    bool FirstRefusal(const std::string& token);

    // The relay's thread.
    void Run();
    void Accept();
    void ReadHead(Connection& connection);
    void Serve(Connection& connection, std::string_view head);
    void StartFetch(Connection& connection, const std::string& range, const std::string& agent);
    void OnHeadersDone(Connection& connection);
    void Redirect(Connection& connection);
    void Finish(Connection& connection, CURLcode result);
    void Answer(Connection& connection, long status, const std::string& headers = std::string());
    void SendPending(Connection& connection);
    void WatchClient(Connection& connection);
    void Close(Connection& connection);
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnBody(char* data, size_t size, size_t count, void* user);

    std::mutex m_Mutex;
    std::map<std::string, Origin> m_Tokens;  // m_Mutex
    uint64_t m_LastPlayback = 0;             // m_Mutex

    int m_Listener = -1;
    int32_t m_Port = 0;
    CURLM* m_Multi = nullptr;
    bool m_CurlReady = false;
    std::atomic<bool> m_Stopping{false};
    std::atomic<size_t> m_ConnectionCount{0};
    std::thread m_Thread;
    std::vector<std::unique_ptr<Connection>> m_Connections;  // the relay's thread
    Clock::time_point m_ListenerRestsUntil;                  // the relay's thread
};

bool StreamRelay::Server::Start() {
    m_CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    m_Multi = m_CurlReady ? curl_multi_init() : nullptr;
    if (!m_Multi) {
        TMLOG(LogError, "StreamRelay: libcurl did not start");
        return false;
    }
    m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_Listener < 0 || ::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_Listener, int(kMaxConnections) * 2) != 0 ||
        ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        TMLOG(LogError, "StreamRelay: cannot listen on 127.0.0.1: ", std::strerror(errno));
        return false;
    }
    m_Port = ntohs(address.sin_port);
    m_Thread = std::thread([this] { Run(); });
    return true;
}

StreamRelay::Server::~Server() {
    if (m_Thread.joinable()) {
        m_Stopping.store(true);
        curl_multi_wakeup(m_Multi);
        m_Thread.join();
    }
    if (m_Listener >= 0) ::close(m_Listener);
    if (m_Multi) curl_multi_cleanup(m_Multi);
    if (m_CurlReady) curl_global_cleanup();
}

// ---- Tokens ----

std::string StreamRelay::Server::Open(const std::string& url, uint64_t& playback) {
    SplitAddress split;
    if (!SplitHttpAddress(url, split)) {
        TMLOG(LogError, "StreamRelay: ", Shown(url), " is not an http or https address");
        return std::string();
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        playback = ++m_LastPlayback;
    }
    const std::string token = TokenFor(split.origin, playback);
    if (token.empty()) {
        TMLOG(LogError, "StreamRelay: no token for ", Shown(url), ": ", kMaxTokens, " are in use");
        return std::string();
    }
    return AddressFor(split, token);
}

void StreamRelay::Server::Forget(uint64_t playback) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::erase_if(m_Tokens, [playback](const auto& entry) { return entry.second.playback == playback; });
}

std::string StreamRelay::Server::TokenFor(const std::string& origin, uint64_t playback, const std::string* parent) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A redirect answered after its playback ended brings no token back.
    if (parent && !m_Tokens.count(*parent)) return std::string();
    size_t held = 0;
    for (const auto& [token, entry] : m_Tokens) {
        if (entry.playback != playback) continue;
        if (entry.origin == origin) return token;
        ++held;
    }
    if (m_Tokens.size() >= kMaxTokens || held >= kMaxPlaybackTokens) return std::string();
    std::string token = NewToken();
    if (token.empty() || m_Tokens.count(token)) return std::string();
    m_Tokens[token] = Origin{origin, playback, false};
    return token;
}

std::string StreamRelay::Server::AddressFor(const SplitAddress& split, const std::string& token) const {
    return "http://127.0.0.1:" + std::to_string(m_Port) + "/" + token + "/" + split.rest;
}

bool StreamRelay::Server::FindToken(const std::string& token, Origin& found) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto entry = m_Tokens.find(token);
    if (entry == m_Tokens.end()) return false;
    found = entry->second;
    return true;
}

bool StreamRelay::Server::FirstRefusal(const std::string& token) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto entry = m_Tokens.find(token);
    if (entry == m_Tokens.end() || entry->second.refusalTold) return false;
    entry->second.refusalTold = true;
    return true;
}

// ---- The relay's thread ----

void StreamRelay::Server::Run() {
    std::vector<curl_waitfd> waits;
    while (!m_Stopping.load()) {
        const Clock::time_point now = Clock::now();
        waits.clear();
        const bool listening = now >= m_ListenerRestsUntil;
        waits.push_back({listening ? m_Listener : -1, CURL_WAIT_POLLIN, 0});
        auto wait = std::chrono::milliseconds(kIdleWaitMs);
        if (!listening) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(m_ListenerRestsUntil - now));
        for (const auto& connection : m_Connections) {
            // Readable: head bytes, or the client closing while it is served.
            short events = CURL_WAIT_POLLIN;
            if (!connection->head && connection->end > connection->begin) events |= CURL_WAIT_POLLOUT;
            waits.push_back({connection->fd, events, 0});
            if (connection->head)
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(connection->deadline - now));
        }
        curl_multi_poll(m_Multi, waits.data(), unsigned(waits.size()), int(std::max<int64_t>(wait.count(), 0)),
                        nullptr);
        if (m_Stopping.load()) break;

        // The connections served before this turn's accept, in the order of `waits`.
        const size_t served = m_Connections.size();
        for (size_t i = 0; i < served; ++i) {
            Connection& connection = *m_Connections[i];
            if (!(waits[i + 1].revents & CURL_WAIT_POLLIN)) continue;
            connection.head ? ReadHead(connection) : WatchClient(connection);
        }
        if (waits[0].revents & CURL_WAIT_POLLIN) Accept();

        int running = 0;
        curl_multi_perform(m_Multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_Multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            Connection* connection = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &connection);
            if (connection) Finish(*connection, message->data.result);
        }

        // What this turn answered or fetched goes out now; a full socket waits for POLLOUT.
        const Clock::time_point after = Clock::now();
        for (const auto& connection : m_Connections) {
            if (connection->gone) continue;
            if (connection->head) {
                if (after >= connection->deadline) Close(*connection);
            } else if (connection->end > connection->begin) {
                SendPending(*connection);
            }
        }
        std::erase_if(m_Connections, [](const auto& connection) { return connection->gone; });
        m_ConnectionCount.store(m_Connections.size());
    }
    for (const auto& connection : m_Connections) Close(*connection);
    m_Connections.clear();
    m_ConnectionCount.store(0);
}

void StreamRelay::Server::Accept() {
    while (true) {
        const int fd = ::accept4(m_Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                TMLOG(LogWarning, "StreamRelay: cannot take a connection: ", std::strerror(errno));
                m_ListenerRestsUntil = Clock::now() + kAcceptRest;
            }
            return;
        }
        if (m_Connections.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->server = this;
        connection->fd = fd;
        connection->deadline = Clock::now() + std::chrono::milliseconds(kHeadTimeoutMs);
        m_Connections.push_back(std::move(connection));
        m_ConnectionCount.store(m_Connections.size());
    }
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
        return Answer(connection, 431);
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
        return Answer(connection, 400);
    if (line.substr(0, space) != "GET") return Answer(connection, 405, "Allow: GET\r\n");
    const std::string_view target = line.substr(space + 1, second - space - 1);
    if (target.empty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f && c != '#'; }))
        return Answer(connection, 400);
    const std::string_view path = target.substr(1);
    const size_t slash = std::min(path.find('/'), path.size());
    connection.token = std::string(path.substr(0, slash));
    Origin origin;
    if (!IsToken(connection.token) || !FindToken(connection.token, origin)) return Answer(connection, 404);
    connection.playback = origin.playback;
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
    StartFetch(connection, range, agent);
}

void StreamRelay::Server::StartFetch(Connection& connection, const std::string& range, const std::string& agent) {
    CURL* easy = curl_easy_init();
    if (!easy) return Answer(connection, 502);
    connection.easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, connection.url.c_str());
    // Only http and https, and no redirect followed: a redirect is the relay's to answer.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &connection);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Server::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &connection);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Server::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &connection);
    // A picture's connect time-out and low-speed rule; a stream has no end to wait for.
    const TransferLimits& limits = GetKindLimits(RequestKind::Picture);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedLimit);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (limits.lowSpeedTimeMs + 999) / 1000);
    if (!agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    if (!range.empty()) {
        connection.requestHeaders = curl_slist_append(nullptr, ("Range: " + range).c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, connection.requestHeaders);
    }
    if (curl_multi_add_handle(m_Multi, easy) != CURLM_OK) {
        curl_easy_cleanup(easy);
        connection.easy = nullptr;
        Answer(connection, 502);
    }
}

// Transfer callback: one line of the upstream answer's head, the final blank line included.
size_t StreamRelay::Server::OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& connection = *static_cast<Connection*>(user);
    const size_t length = size * count;
    connection.headerBytes += length;
    if (connection.headerBytes > size_t(kMaxHeaderBytes)) return 0;
    const std::string_view line = Trim(std::string_view(data, length));
    if (line.substr(0, 5) == "HTTP/") {
        // A new answer (after an interim one): its head starts over.
        const size_t space = line.find(' ');
        const std::string_view code = space == std::string_view::npos ? std::string_view() : line.substr(space + 1, 3);
        const bool numeric = code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
                                 return std::isdigit(static_cast<unsigned char>(c));
                             });
        connection.status = numeric ? std::stol(std::string(code)) : 0;
        connection.contentType.clear();
        connection.contentLength.clear();
        connection.contentRange.clear();
        connection.acceptRanges.clear();
        connection.location.clear();
        return length;
    }
    if (line.empty()) {
        if (connection.status >= 100 && connection.status < 200) return length;  // an interim answer
        connection.server->OnHeadersDone(connection);
        // A redirect or a refusal is answered by the relay: the body is not wanted.
        return connection.answered && connection.ended ? 0 : length;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Location")) {
        // Too long to read is as good as unreadable: it is refused.
        connection.location = value.size() <= kMaxLocation ? std::string(value) : std::string(":");
        return length;
    }
    if (value.size() > kMaxPassedValue || !IsPlainValue(value)) return length;
    if (EqualsNoCase(name, "Content-Type"))
        connection.contentType = value;
    else if (EqualsNoCase(name, "Content-Length"))
        connection.contentLength = value;
    else if (EqualsNoCase(name, "Content-Range"))
        connection.contentRange = value;
    else if (EqualsNoCase(name, "Accept-Ranges"))
        connection.acceptRanges = value;
    return length;
}

void StreamRelay::Server::OnHeadersDone(Connection& connection) {
    const long status = connection.status;
    if (status < 200 || status > 599) {
        connection.ended = true;
        return Answer(connection, 502);
    }
    if (status >= 300 && status < 400 && !connection.location.empty()) {
        connection.ended = true;
        return Redirect(connection);
    }
    const bool length = !connection.contentLength.empty() &&
                        std::all_of(connection.contentLength.begin(), connection.contentLength.end(),
                                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n";
    if (!connection.contentType.empty()) head += "Content-Type: " + connection.contentType + "\r\n";
    if (length) head += "Content-Length: " + connection.contentLength + "\r\n";
    if (!connection.contentRange.empty()) head += "Content-Range: " + connection.contentRange + "\r\n";
    if (!connection.acceptRanges.empty()) head += "Accept-Ranges: " + connection.acceptRanges + "\r\n";
    head += "Connection: close\r\n\r\n";
    std::memcpy(connection.buffer.get(), head.data(), head.size());
    connection.begin = 0;
    connection.end = head.size();
    connection.answered = true;
}

// A redirect to http or https goes through the relay; any other is refused.
void StreamRelay::Server::Redirect(Connection& connection) {
    std::string scheme, target;
    SplitAddress split;
    if (!ResolveLocation(connection.url, connection.location, scheme, target) ||
        (scheme != "http" && scheme != "https") || !SplitHttpAddress(target, split)) {
        if (FirstRefusal(connection.token))
            TMLOG(LogWarning, "StreamRelay: ", Shown(connection.url), " redirected to a non-http address",
                  SchemeOf(connection.location), ": the stream is not played");
        return Answer(connection, 502);
    }
    const std::string token = TokenFor(split.origin, connection.playback, &connection.token);
    if (token.empty()) {
        if (FirstRefusal(connection.token))
            TMLOG(LogWarning, "StreamRelay: ", Shown(connection.url),
                  " redirected past the addresses the relay keeps for it: the stream is not played");
        return Answer(connection, 502);
    }
    Answer(connection, 302, "Location: " + AddressFor(split, token) + "\r\n");
}

// The transfer ended: an answer it did not give is the relay's 502 (504 when
// it timed out); a body cut short ends the connection once its bytes are sent.
void StreamRelay::Server::Finish(Connection& connection, CURLcode result) {
    curl_multi_remove_handle(m_Multi, connection.easy);
    curl_easy_cleanup(connection.easy);
    connection.easy = nullptr;
    curl_slist_free_all(connection.requestHeaders);
    connection.requestHeaders = nullptr;
    if (!connection.answered) {
        TMLOG(LogInfo, "StreamRelay: ", Shown(connection.url), ": ", curl_easy_strerror(result));
        Answer(connection, result == CURLE_OPERATION_TIMEDOUT ? 504 : 502);
    }
    connection.ended = true;
    connection.paused = false;
    if (connection.begin == connection.end) Close(connection);
}

// An answer of the relay's own, without a body; nothing follows it.
void StreamRelay::Server::Answer(Connection& connection, long status, const std::string& headers) {
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n" + headers +
                             "Content-Length: 0\r\nConnection: close\r\n\r\n";
    const size_t size = std::min(head.size(), kBufferBytes);
    std::memcpy(connection.buffer.get(), head.data(), size);
    connection.begin = 0;
    connection.end = size;
    connection.answered = true;
    connection.ended = true;
}

// Transfer callback: body bytes join the buffer when they fit, else the
// transfer pauses until the client took enough.
size_t StreamRelay::Server::OnBody(char* data, size_t size, size_t count, void* user) {
    auto& connection = *static_cast<Connection*>(user);
    const size_t length = size * count;
    if (!connection.answered || connection.ended || length > kBufferBytes) return 0;
    if (kBufferBytes - connection.end < length) {
        const size_t pending = connection.end - connection.begin;
        if (kBufferBytes - pending < length) {
            connection.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        std::memmove(connection.buffer.get(), connection.buffer.get() + connection.begin, pending);
        connection.begin = 0;
        connection.end = pending;
    }
    std::memcpy(connection.buffer.get() + connection.end, data, length);
    connection.end += length;
    return length;
}

void StreamRelay::Server::SendPending(Connection& connection) {
    while (connection.end > connection.begin) {
        const ssize_t sent = ::send(connection.fd, connection.buffer.get() + connection.begin,
                                    connection.end - connection.begin, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) break;
        if (sent <= 0) return Close(connection);
        connection.begin += size_t(sent);
    }
    if (connection.begin == connection.end) {
        connection.begin = connection.end = 0;
        if (connection.ended) return Close(connection);
    }
    if (connection.paused && kBufferBytes - (connection.end - connection.begin) >= kPieceBytes) {
        // The transfer may hand its held bytes over from inside this call.
        connection.paused = false;
        curl_easy_pause(connection.easy, CURLPAUSE_CONT);
    }
}

// The client spoke while it is served: the bytes are dropped; when it closed,
// its transfer ends with it.
void StreamRelay::Server::WatchClient(Connection& connection) {
    char scratch[512];
    const ssize_t got = ::recv(connection.fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) Close(connection);
}

void StreamRelay::Server::Close(Connection& connection) {
    if (connection.gone) return;
    if (connection.easy) {
        curl_multi_remove_handle(m_Multi, connection.easy);
        curl_easy_cleanup(connection.easy);
        connection.easy = nullptr;
    }
    curl_slist_free_all(connection.requestHeaders);
    connection.requestHeaders = nullptr;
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

StreamRelay::~StreamRelay() {
    {
        std::lock_guard<std::mutex> lock(g_RelayMutex);
        if (g_Relay == this) g_Relay = nullptr;
    }
    m_Server.reset();
}

std::string StreamRelay::Open(const std::string& url, uint64_t& playback) { return m_Server->Open(url, playback); }
void StreamRelay::Forget(uint64_t playback) { m_Server->Forget(playback); }
int32_t StreamRelay::GetPort() const { return m_Server->GetPort(); }
size_t StreamRelay::GetConnectionCount() const { return m_Server->GetConnectionCount(); }

}  // namespace mirel::tm
