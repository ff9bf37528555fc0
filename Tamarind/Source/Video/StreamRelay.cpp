#include "Video/StreamRelay.h"

#include "Core/Logger.h"
#include "Periphery/TransferLimits.h"
#include "Periphery/Url.h"
#include "Periphery/ViewerProxy.h"
#include "Video/StreamPlaylist.h"
#include "Video/ThisMachine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <limits>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <set>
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
// The room a piece may need: itself, the bytes looked at and the answer's head held.
constexpr size_t kPieceRoom = kPieceBytes + kBodyLookBytes + 4096;
static_assert(StreamRelay::kBufferBytes >= 2 * kPieceRoom && StreamRelay::kBufferBytes >= StreamRelay::kMaxHead);
// The longest "Location" read, and the longest value of the other passed headers.
constexpr size_t kMaxLocation = size_t(8) << 10;
constexpr size_t kMaxPassedValue = 256;
// The loop's longest wait: sockets, transfers and the stop wake it earlier.
constexpr int kIdleWaitMs = 60000;
// After an accept that failed for want of descriptors the listener rests this long.
constexpr auto kAcceptRest = std::chrono::seconds(1);
// Connections taken from the listener's queue in one turn of the loop: a
// flood of them (another user's, each closed after a few system calls) leaves
// the served ones their turn.
constexpr int kMaxAcceptsPerTurn = 64;
// Other users' connections closed at most this many a second, after a burst
// of kStrangerBurst: one closed at once is made again at once, and the
// kernel's work of taking and closing each would cost the relay's thread a
// core. The rest wait in the queue, before the viewer's next one at most
// as many as the flood holds (500 waiting: half a second).
constexpr double kStrangersPerSecond = 1000;
constexpr double kStrangerBurst = 64;
constexpr size_t kTokenBytes = 16;
// No look pending at the body.
constexpr uint64_t kNoLook = std::numeric_limits<uint64_t>::max();
// Tags looked past at the body's start: the library's filter skips any number.
constexpr unsigned kMaxTags = 16;
// Addresses that stalled or found no server, kept for all playbacks together.
constexpr size_t kMaxFailedAddresses = 64;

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
        // '"' and '\\' too: the address may stand in a playlist's quoted attribute.
        if (byte > 0x20 && byte < 0x7f && c != '"' && c != '\\') {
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

// Addresses resolved against a base address as libcurl would follow them.
class Resolver {
public:
    explicit Resolver(const std::string& base) : m_Base(curl_url()) {
        if (m_Base && curl_url_set(m_Base, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
            curl_url_cleanup(m_Base);
            m_Base = nullptr;
        }
    }
    ~Resolver() { curl_url_cleanup(m_Base); }
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    struct Target {
        std::string scheme;  // in lower case
        std::string url;
        std::string host;
    };
    // False when `address` does not resolve.
    bool Resolve(std::string_view address, Target& target) const {
        if (!m_Base) return false;
        CURLU* handle = curl_url_dup(m_Base);
        const bool ok = handle &&
                        curl_url_set(handle, CURLUPART_URL, std::string(address).c_str(),
                                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK &&
                        Get(handle, CURLUPART_SCHEME, target.scheme) && Get(handle, CURLUPART_URL, target.url);
        if (ok && !Get(handle, CURLUPART_HOST, target.host)) target.host.clear();
        curl_url_cleanup(handle);
        return ok;
    }
    // The base's host; empty when it has none.
    std::string Host() const {
        std::string host;
        return m_Base && Get(m_Base, CURLUPART_HOST, host) ? host : std::string();
    }

private:
    static bool Get(CURLU* handle, CURLUPart part, std::string& value) {
        char* text = nullptr;
        if (curl_url_get(handle, part, &text, 0) != CURLUE_OK) return false;
        value = text;
        curl_free(text);
        return true;
    }
    CURLU* m_Base = nullptr;
};

// The proxy a transfer of an address is handed to, as libcurl reads it: the
// viewer's http proxy for http, else "https_proxy" for https, else
// "all_proxy" (each also in capitals but http's); no host when none is set.
// "no_proxy" may still send the transfer past it, straight to its server.
struct ProxyPlace {
    std::string host;  // as written: a name, or an address (IPv6 in brackets)
    long port = 0;
};
ProxyPlace ProxyOf(const std::string& url) {
    const bool http = url.size() >= 7 && EqualsNoCase(std::string_view(url).substr(0, 7), "http://");
    std::string proxy = http ? GetViewerHttpProxy() : std::string();
    const auto take = [&proxy](const char* name) {
        const char* value = std::getenv(name);
        if (proxy.empty() && value) proxy = value;
    };
    if (!http) {
        take("https_proxy");
        take("HTTPS_PROXY");
    }
    take("all_proxy");
    take("ALL_PROXY");
    ProxyPlace place;
    CURLU* handle = proxy.empty() ? nullptr : curl_url();
    if (!handle || curl_url_set(handle, CURLUPART_URL, proxy.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME)) {
        curl_url_cleanup(handle);
        return place;
    }
    char* host = nullptr;
    char* port = nullptr;
    char* scheme = nullptr;
    if (curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        place.host = host;
        // libcurl's own default ports for a proxy.
        const bool tls =
            curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && EqualsNoCase(scheme, "https");
        place.port = curl_url_get(handle, CURLUPART_PORT, &port, 0) == CURLUE_OK ? std::atol(port) : tls ? 443 : 1080;
    }
    curl_free(host);
    curl_free(port);
    curl_free(scheme);
    curl_url_cleanup(handle);
    return place;
}

// Whether a connection to `address` (a number, as libcurl reports it) and
// `port` is one to the proxy: its address, or any when it is named by a name.
bool IsProxy(const ProxyPlace& proxy, const char* address, long port) {
    if (proxy.host.empty() || port != proxy.port) return false;
    std::string host = proxy.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned char wanted[sizeof(in6_addr)] = {};
    unsigned char got[sizeof(in6_addr)] = {};
    if (::inet_pton(AF_INET, host.c_str(), wanted) == 1)
        return ::inet_pton(AF_INET, address, got) == 1 && std::memcmp(wanted, got, sizeof(in_addr)) == 0;
    if (::inet_pton(AF_INET6, host.c_str(), wanted) == 1)
        return ::inet_pton(AF_INET6, address, got) == 1 && std::memcmp(wanted, got, sizeof(in6_addr)) == 0;
    return true;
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
        case 403:
            return "Forbidden";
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

// The first byte a range names ("bytes=10-" or "bytes 10-19/20" after `unit`); -1 when none.
int64_t RangeStart(std::string_view value, std::string_view unit) {
    if (value.substr(0, unit.size()) != unit) return -1;
    value.remove_prefix(unit.size());
    int64_t start = 0;
    size_t digits = 0;
    for (; digits < value.size() && std::isdigit(static_cast<unsigned char>(value[digits])); ++digits) {
        if (start > (std::numeric_limits<int64_t>::max() - 9) / 10) return -1;
        start = start * 10 + (value[digits] - '0');
    }
    return digits > 0 && digits < value.size() && value[digits] == '-' ? start : -1;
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
    bool LastFetchFailed(uint64_t playback) const;
    int32_t GetPort() const { return m_Port; }
    size_t GetConnectionCount() const { return m_ConnectionCount.load(); }

private:
    struct Origin {
        std::string origin;
        uint64_t playback = 0;
        bool refusalTold = false;  // a refusal under this token was logged
        bool refused = false;      // a body was cut under it: every later request is answered 502
        // Its addresses came from a playlist (or a redirect of one): segments,
        // keys and further playlists, which the library reads without looking
        // for another reader, so only a playlist among them matters.
        bool named = false;
    };
    // What goes back to the client.
    enum class Reply : uint8_t {
        Waiting,   // no answer yet
        Looking,   // the upstream answer's head is held while its first bytes are looked at
        Passing,   // the upstream answer goes on as it comes
        Playlist,  // the upstream body is read whole, then rewritten
        Own,       // the relay's own answer: nothing more of the upstream one
    };
    // The relay thread's: one client connection and its transfer.
    struct Connection {
        Server* server = nullptr;
        int fd = -1;
        bool head = true;            // its request head is being read
        bool served = false;         // a transfer under a live token: counts against kMaxConnections
        Clock::time_point deadline;  // of the head, and of the relay's own answer
        std::unique_ptr<char[]> buffer{new char[kBufferBytes]};
        size_t begin = 0;  // the answer's bytes not sent yet: [begin, end)
        size_t end = 0;
        std::string tail;  // bytes sent after the buffer's: a rewritten playlist, the last look
        size_t tailSent = 0;
        CURL* easy = nullptr;
        curl_slist* requestHeaders = nullptr;
        std::string url;  // what the transfer fetches
        std::string token;
        uint64_t playback = 0;
        ProxyPlace proxy;        // the transfer's, when it has one
        bool named = false;      // the token's
        int64_t askedFrom = -1;  // the first byte the client's "Range" names
        Reply reply = Reply::Waiting;
        bool paused = false;  // the transfer waits for room in the buffer
        bool ended = false;   // nothing more comes: closed once everything is sent
        bool gone = false;    // closed: dropped at the end of the loop's turn
        // The look at the body: bytes [lookAt, lookAt + window.size()) wait in `window`.
        std::string heldHead;
        uint64_t bodyBytes = 0;  // taken from the transfer
        uint64_t lookAt = kNoLook;
        std::string window;
        unsigned tags = 0;
        std::string playlist;
        // The upstream answer's head as it comes.
        long status = 0;
        size_t headerBytes = 0;
        std::string contentType, contentLength, contentRange, acceptRanges, location;
    };

    // Any thread. The token for `origin` under `playback`, of addresses a
    // playlist named or not; empty when the table or the playback's share is
    // full, or when `parent` (the token a redirect or playlist came under) was
    // forgotten meanwhile.
    std::string TokenFor(const std::string& origin, uint64_t playback, bool named, const std::string* parent = nullptr);
    std::string AddressFor(const SplitAddress& split, const std::string& token) const;
    bool FindToken(const std::string& token, Origin& found);
    bool FirstRefusal(const std::string& token);
    void RefuseToken(const std::string& token);
    void NoteFailedAddress(const Connection& connection, CURLcode result);
    long RecentFailure(const Connection& connection);

    // The relay's thread.
    void Run();
    void Accept();
    bool FromViewer(const sockaddr_in& peer);
    size_t CountServed(bool served) const;
    void ReadHead(Connection& connection);
    void Serve(Connection& connection, std::string_view head);
    bool OwnTarget(std::string_view method, std::string_view& target);
    void TellRefused(LogLevel level, const std::string& text);
    void StartFetch(Connection& connection, const std::string& range, const std::string& agent);
    void OnHeadersDone(Connection& connection);
    void Redirect(Connection& connection);
    size_t TakeBody(Connection& connection, const char* data, size_t length);
    void Feed(Connection& connection, const char* data, size_t length);
    void Decide(Connection& connection, bool whole);
    void CommitHead(Connection& connection);
    void Append(Connection& connection, const char* data, size_t length);
    static bool MakeRoom(Connection& connection, size_t need);
    void Refuse(Connection& connection, const std::string& why);
    void FinishPlaylist(Connection& connection);
    void Finish(Connection& connection, CURLcode result);
    void Answer(Connection& connection, long status, const std::string& headers = std::string());
    static bool HasPending(const Connection& connection);
    void SendPending(Connection& connection);
    void WatchClient(Connection& connection);
    void CloseForgotten();
    void Close(Connection& connection);
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnBody(char* data, size_t size, size_t count, void* user);
    static int OnConnected(void* user, char* address, char* localAddress, int port, int localPort);
    bool MayConnect(Connection& connection, const char* address, int port);

    mutable std::mutex m_Mutex;
    std::map<std::string, Origin> m_Tokens;  // m_Mutex
    std::set<uint64_t> m_FailedPlaybacks;    // m_Mutex: their newest ended fetch failed
    // An address of a playback whose fetch stalled or found no server: asked
    // again before `until`, it is answered `status` at once.
    struct FailedAddress {
        uint64_t playback = 0;
        std::string url;
        Clock::time_point until;
        long status = 0;
        bool told = false;  // the first answer at once was logged
    };
    std::vector<FailedAddress> m_FailedAddresses;  // m_Mutex: kMaxFailedAddresses at most, oldest first
    uint64_t m_LastPlayback = 0;                   // m_Mutex
    std::atomic<uint64_t> m_Forgets{0};            // Forget calls: the relay thread closes their connections
    // Where a playback's first address is: this machine when its name says so
    // or its first connection (not through a proxy) went here.
    struct FirstPlace {
        std::string token;
        bool named = false;
        std::optional<bool> connected;
    };
    std::map<uint64_t, FirstPlace> m_FirstPlaces;  // m_Mutex

    int m_Listener = -1;
    sockaddr_in m_Address{};  // the listener's: the local end of every connection it gives
    int32_t m_Port = 0;
    CURLM* m_Multi = nullptr;
    bool m_CurlReady = false;
    std::atomic<bool> m_Stopping{false};
    std::atomic<size_t> m_ConnectionCount{0};
    std::thread m_Thread;
    std::vector<std::unique_ptr<Connection>> m_Connections;  // the relay's thread
    Clock::time_point m_ListenerRestsUntil;                  // the relay's thread
    double m_StrangerAllowance = kStrangerBurst;             // the relay's thread: closes not yet paced
    Clock::time_point m_StrangerAllowanceAt;                 // the relay's thread: when it was counted
    uint64_t m_ForgetsSeen = 0;                              // the relay's thread
    bool m_StrangerTold = false;                             // the relay's thread
    std::string m_LastRefusalTold;                           // the relay's thread
};

bool StreamRelay::Server::Start() {
    m_CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    m_Multi = m_CurlReady ? curl_multi_init() : nullptr;
    if (!m_Multi) {
        TMLOG(LogError, "StreamRelay: libcurl did not start");
        return false;
    }
    m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in& address = m_Address;
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The longest queue the system allows (the kernel cuts the number to its
    // net.core.somaxconn): a flood of another user's connections, which the
    // loop closes as fast as they come, leaves room for the viewer's.
    if (m_Listener < 0 || ::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_Listener, std::numeric_limits<int>::max()) != 0 ||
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
    const std::string token = TokenFor(split.origin, playback, false);
    if (token.empty()) {
        TMLOG(LogError, "StreamRelay: no token for ", Shown(url), ": ", kMaxTokens, " are in use");
        return std::string();
    }
    const bool named = IsThisMachine(Resolver(url).Host());
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_FirstPlaces[playback] = FirstPlace{token, named, std::nullopt};
    }
    return AddressFor(split, token);
}

void StreamRelay::Server::Forget(uint64_t playback) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::erase_if(m_Tokens, [playback](const auto& entry) { return entry.second.playback == playback; });
        m_FailedPlaybacks.erase(playback);
        std::erase_if(m_FailedAddresses, [playback](const FailedAddress& entry) { return entry.playback == playback; });
        m_FirstPlaces.erase(playback);
    }
    // The relay thread closes the connections served under them at its next turn.
    m_Forgets.fetch_add(1);
    curl_multi_wakeup(m_Multi);
}

bool StreamRelay::Server::LastFetchFailed(uint64_t playback) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_FailedPlaybacks.count(playback) != 0;
}

std::string StreamRelay::Server::TokenFor(const std::string& origin, uint64_t playback, bool named,
                                          const std::string* parent) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A redirect answered after its playback ended brings no token back.
    if (parent && !m_Tokens.count(*parent)) return std::string();
    size_t held = 0;
    for (const auto& [token, entry] : m_Tokens) {
        if (entry.playback != playback) continue;
        if (entry.origin == origin && entry.named == named) return token;
        ++held;
    }
    if (m_Tokens.size() >= kMaxTokens || held >= kMaxPlaybackTokens) return std::string();
    std::string token = NewToken();
    if (token.empty() || m_Tokens.count(token)) return std::string();
    m_Tokens[token] = Origin{origin, playback, false, false, named};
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

void StreamRelay::Server::RefuseToken(const std::string& token) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto entry = m_Tokens.find(token);
    if (entry != m_Tokens.end()) entry->second.refused = true;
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
            if (!connection->head && HasPending(*connection)) events |= CURL_WAIT_POLLOUT;
            waits.push_back({connection->fd, events, 0});
            if (!connection->served)
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(connection->deadline - now));
        }
        curl_multi_poll(m_Multi, waits.data(), unsigned(waits.size()), int(std::max<int64_t>(wait.count(), 0)),
                        nullptr);
        if (m_Stopping.load()) break;
        const uint64_t forgets = m_Forgets.load();
        if (forgets != m_ForgetsSeen) {
            m_ForgetsSeen = forgets;
            CloseForgotten();
        }

        // The connections served before this turn's accept, in the order of `waits`.
        const size_t served = m_Connections.size();
        for (size_t i = 0; i < served; ++i) {
            Connection& connection = *m_Connections[i];
            if (connection.gone || !(waits[i + 1].revents & CURL_WAIT_POLLIN)) continue;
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
            if (!connection->served && after >= connection->deadline)
                Close(*connection);
            else if (!connection->head && HasPending(*connection))
                SendPending(*connection);
        }
        std::erase_if(m_Connections, [](const auto& connection) { return connection->gone; });
        m_ConnectionCount.store(m_Connections.size());
    }
    for (const auto& connection : m_Connections) Close(*connection);
    m_Connections.clear();
    m_ConnectionCount.store(0);
}

// Takes what waits in the listener's queue, kMaxAcceptsPerTurn at most: the
// loop comes back at once for the rest.
void StreamRelay::Server::Accept() {
    const Clock::time_point now = Clock::now();
    const std::chrono::duration<double> since = now - m_StrangerAllowanceAt;
    m_StrangerAllowance = std::min(kStrangerBurst, m_StrangerAllowance + since.count() * kStrangersPerSecond);
    m_StrangerAllowanceAt = now;
    for (int taken = 0; taken < kMaxAcceptsPerTurn; ++taken) {
        if (m_StrangerAllowance < 1) {
            // Another user's flood: the queue waits until one more may be closed.
            const std::chrono::duration<double> rest((1 - m_StrangerAllowance) / kStrangersPerSecond);
            m_ListenerRestsUntil = now + std::chrono::ceil<Clock::duration>(rest);
            return;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_Listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                TMLOG(LogWarning, "StreamRelay: cannot take a connection: ", std::strerror(errno));
                m_ListenerRestsUntil = Clock::now() + kAcceptRest;
            }
            return;
        }
        // Another user's connection takes no slot; nor does one past the heads' own bound.
        if (!FromViewer(peer)) {
            // Reset rather than closed in turn: nothing of it lingers here.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
            m_StrangerAllowance -= 1;
            continue;
        }
        if (CountServed(false) >= kMaxHeads) {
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

// The peer socket belongs to this process's user; the first other is logged.
bool StreamRelay::Server::FromViewer(const sockaddr_in& peer) {
    const std::optional<uint32_t> owner = LoopbackPeerOwner(peer, m_Address);
    if (owner && *owner == uint32_t(::geteuid())) return true;
    if (!m_StrangerTold) {
        m_StrangerTold = true;
        if (owner)
            TMLOG(LogWarning, "StreamRelay: a connection of another user (uid ", *owner, ") is refused");
        else
            TMLOG(LogWarning, "StreamRelay: a connection whose owner the kernel does not name is refused");
    }
    return false;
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
    const std::string_view method = line.substr(0, space);
    std::string_view target = line.substr(space + 1, second - space - 1);
    if (target.empty() ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f && c != '#'; }))
        return Answer(connection, 400);
    if (!OwnTarget(method, target)) return Answer(connection, 403);
    if (method != "GET") return Answer(connection, 405, "Allow: GET\r\n");
    if (target.front() != '/') return Answer(connection, 400);
    const std::string_view path = target.substr(1);
    const size_t slash = std::min(path.find('/'), path.size());
    connection.token = std::string(path.substr(0, slash));
    Origin origin;
    if (!IsToken(connection.token) || !FindToken(connection.token, origin)) {
        TellRefused(LogInfo, "StreamRelay: a request names no live token: answered 404");
        return Answer(connection, 404);
    }
    if (origin.refused) return Answer(connection, 502);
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
    if (const long status = RecentFailure(connection)) return Answer(connection, status);
    StartFetch(connection, range, agent);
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
    const std::string own = "http://127.0.0.1:" + std::to_string(m_Port) + "/";
    if (target.size() >= own.size() && EqualsNoCase(target.substr(0, own.size()), own)) {
        target.remove_prefix(own.size() - 1);
        return true;
    }
    TellRefused(LogWarning,
                "StreamRelay: the media library asked for " + Shown(std::string(target)) + " past the relay: refused");
    // Which playback asked is not told: every live one counts its last fetch
    // failed, so one that ends on the refusal is not played rather than ended.
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& entry : m_Tokens) m_FailedPlaybacks.insert(entry.second.playback);
    return false;
}

// A refusal's line, not said again while it repeats.
void StreamRelay::Server::TellRefused(LogLevel level, const std::string& text) {
    if (text == m_LastRefusalTold) return;
    m_LastRefusalTold = text;
    TMLOG(level, text);
}

// A fetch that stalled (the low-speed rule, a connect time-out) or found no
// server is not made again for kFailedAddressRestMs within its playback:
// the library, which tries an address it could not open once more (by
// another of its readers), hears at once.
void StreamRelay::Server::NoteFailedAddress(const Connection& connection, CURLcode result) {
    if (result != CURLE_OPERATION_TIMEDOUT && result != CURLE_COULDNT_CONNECT && result != CURLE_COULDNT_RESOLVE_HOST &&
        result != CURLE_COULDNT_RESOLVE_PROXY)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::erase_if(m_FailedAddresses, [&connection](const FailedAddress& entry) {
        return entry.playback == connection.playback && entry.url == connection.url;
    });
    if (m_FailedAddresses.size() >= kMaxFailedAddresses) m_FailedAddresses.erase(m_FailedAddresses.begin());
    m_FailedAddresses.push_back({connection.playback, connection.url,
                                 Clock::now() + std::chrono::milliseconds(kFailedAddressRestMs),
                                 result == CURLE_OPERATION_TIMEDOUT ? 504L : 502L});
}

// The status to answer at once for an address that failed a moment ago; 0 when none.
long StreamRelay::Server::RecentFailure(const Connection& connection) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const Clock::time_point now = Clock::now();
    std::erase_if(m_FailedAddresses, [now](const FailedAddress& entry) { return entry.until <= now; });
    for (FailedAddress& entry : m_FailedAddresses) {
        if (entry.playback != connection.playback || entry.url != connection.url) continue;
        if (!entry.told)
            TMLOG(LogInfo, "StreamRelay: ", Shown(entry.url), " failed a moment ago: answered ", entry.status,
                  " at once");
        entry.told = true;
        m_FailedPlaybacks.insert(connection.playback);
        return entry.status;
    }
    return 0;
}

void StreamRelay::Server::StartFetch(Connection& connection, const std::string& range, const std::string& agent) {
    CURL* easy = curl_easy_init();
    if (!easy) return Answer(connection, 502);
    connection.easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, connection.url.c_str());
    // Only http and https, and no redirect followed: a redirect is the relay's to answer.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // An answer may run past its length after the transfer ended, where no
    // one sees it: a connection used again would read those bytes as the
    // next answer. Each transfer has its own.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    UseViewerProxy(easy, connection.url);
    // Where the connection goes is judged once it is made, before the request
    // is sent, whatever name led there.
    connection.proxy = ProxyOf(connection.url);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Server::OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &connection);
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
        return connection.reply == Reply::Own ? 0 : length;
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

// The upstream answer's head is whole: a redirect, a playlist, a body to
// look at first, or one that goes on from the offset the client asked for.
void StreamRelay::Server::OnHeadersDone(Connection& connection) {
    const long status = connection.status;
    if (status < 200 || status > 599) return Answer(connection, 502);
    if (status >= 300 && status < 400 && !connection.location.empty()) return Redirect(connection);
    const bool length = !connection.contentLength.empty() &&
                        std::all_of(connection.contentLength.begin(), connection.contentLength.end(),
                                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (status < 300) {
        if (IsMarkupType(connection.contentType) && !connection.named) return Refuse(connection, "is an XML document");
        const bool goesOn = status == 206 && connection.askedFrom > 0 &&
                            RangeStart(connection.contentRange, "bytes ") == connection.askedFrom;
        if (IsPlaylistType(connection.contentType)) {
            if (goesOn) return Refuse(connection, "is a playlist asked from an offset");
            if (length &&
                (connection.contentLength.size() > 10 || std::stoull(connection.contentLength) > kMaxPlaylistBytes))
                return Refuse(connection, "is a playlist longer than " + std::to_string(kMaxPlaylistBytes) + " bytes");
            connection.reply = Reply::Playlist;
            return;
        }
        if (!goesOn) connection.lookAt = 0;
    }
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n";
    if (!connection.contentType.empty()) head += "Content-Type: " + connection.contentType + "\r\n";
    if (length) head += "Content-Length: " + connection.contentLength + "\r\n";
    if (!connection.contentRange.empty()) head += "Content-Range: " + connection.contentRange + "\r\n";
    if (!connection.acceptRanges.empty()) head += "Accept-Ranges: " + connection.acceptRanges + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (connection.lookAt == 0) {
        connection.heldHead = std::move(head);
        connection.reply = Reply::Looking;
        return;
    }
    std::memcpy(connection.buffer.get(), head.data(), head.size());
    connection.begin = 0;
    connection.end = head.size();
    connection.reply = Reply::Passing;
}

// A redirect to http or https goes through the relay; any other is refused,
// and so is one from a server elsewhere to this machine.
void StreamRelay::Server::Redirect(Connection& connection) {
    const Resolver resolver(connection.url);
    Resolver::Target target;
    SplitAddress split;
    if (!resolver.Resolve(connection.location, target) || (target.scheme != "http" && target.scheme != "https") ||
        !SplitHttpAddress(target.url, split)) {
        if (FirstRefusal(connection.token))
            TMLOG(LogWarning, "StreamRelay: ", Shown(connection.url), " redirected to a non-http address",
                  SchemeOf(connection.location), ": the stream is not played");
        return Answer(connection, 502);
    }
    if (IsThisMachine(target.host) && !IsThisMachine(resolver.Host())) {
        if (FirstRefusal(connection.token))
            TMLOG(LogWarning, "StreamRelay: ", Shown(connection.url),
                  " redirected to an address of this machine: the stream is not played");
        return Answer(connection, 502);
    }
    const std::string token = TokenFor(split.origin, connection.playback, connection.named, &connection.token);
    if (token.empty()) {
        if (FirstRefusal(connection.token))
            TMLOG(LogWarning, "StreamRelay: ", Shown(connection.url),
                  " redirected past the addresses the relay keeps for it: the stream is not played");
        return Answer(connection, 502);
    }
    Answer(connection, 302, "Location: " + AddressFor(split, token) + "\r\n");
}

// Transfer callback: body bytes.
size_t StreamRelay::Server::OnBody(char* data, size_t size, size_t count, void* user) {
    auto& connection = *static_cast<Connection*>(user);
    return connection.server->TakeBody(connection, data, size * count);
}

// Transfer callback: the connection is made (through a proxy's tunnel too),
// the request not yet sent.
int StreamRelay::Server::OnConnected(void* user, char* address, char*, int port, int) {
    auto& connection = *static_cast<Connection*>(user);
    return connection.server->MayConnect(connection, address, port) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// A playback whose first address is elsewhere may not reach this machine, by
// whatever name, redirect or playlist: a connection to one of its addresses
// is refused. Through a proxy the proxy connects, out of sight: there the
// names were judged (Redirect, FinishPlaylist). A first address that went
// elsewhere at its first connection stays there.
bool StreamRelay::Server::MayConnect(Connection& connection, const char* address, int port) {
    if (!address || IsProxy(connection.proxy, address, port)) return true;
    const bool here = IsThisMachine(address);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto place = m_FirstPlaces.find(connection.playback);
        if (place == m_FirstPlaces.end()) return false;  // forgotten meanwhile
        FirstPlace& first = place->second;
        if (connection.token == first.token && !first.connected) first.connected = here;
        if (!here || first.named || first.connected.value_or(false)) return true;
    }
    Refuse(connection, "connects to an address of this machine");
    return false;
}

// Body bytes join the buffer when they fit, else the transfer pauses until
// the client took enough; a playlist's join its text.
size_t StreamRelay::Server::TakeBody(Connection& connection, const char* data, size_t length) {
    if (connection.ended || length > kPieceBytes) return 0;
    switch (connection.reply) {
        case Reply::Waiting:
        case Reply::Own:
            return 0;
        case Reply::Playlist:
            if (connection.playlist.size() + length > kMaxPlaylistBytes) {
                Refuse(connection, "is a playlist longer than " + std::to_string(kMaxPlaylistBytes) + " bytes");
                return 0;
            }
            connection.playlist.append(data, length);
            return length;
        case Reply::Looking:
        case Reply::Passing:
            break;
    }
    if (!MakeRoom(connection, length + connection.window.size() + connection.heldHead.size())) {
        connection.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    Feed(connection, data, length);
    return connection.ended || connection.reply == Reply::Own ? 0 : length;
}

// Passes the bytes before the look, gathers the looked-at ones and decides
// once kBodyLookBytes are there. The room is made.
void StreamRelay::Server::Feed(Connection& connection, const char* data, size_t length) {
    while (length > 0 && !connection.ended &&
           (connection.reply == Reply::Looking || connection.reply == Reply::Passing)) {
        size_t taken = 0;
        if (connection.lookAt == kNoLook) {
            taken = length;
            Append(connection, data, taken);
        } else if (connection.bodyBytes < connection.lookAt) {
            taken = size_t(std::min<uint64_t>(length, connection.lookAt - connection.bodyBytes));
            Append(connection, data, taken);
        } else {
            taken = std::min(length, kBodyLookBytes - connection.window.size());
            connection.window.append(data, taken);
        }
        connection.bodyBytes += taken;
        data += taken;
        length -= taken;
        if (connection.lookAt != kNoLook && connection.window.size() == kBodyLookBytes) Decide(connection, false);
    }
    if (connection.reply == Reply::Playlist) connection.playlist.append(data, length);
}

// What the looked-at bytes are (all of the body's rest when `whole`). At an
// address a playlist named, only a playlist (and text that may still become
// one) is not media: encrypted segments and keys begin with any bytes.
void StreamRelay::Server::Decide(Connection& connection, bool whole) {
    BodyLook look = LookAtBodyStart(connection.window, whole);
    if (connection.named && look.kind != BodyKind::Playlist && look.kind != BodyKind::Text) look = BodyLook{};
    switch (look.kind) {
        case BodyKind::Media:
            CommitHead(connection);
            Append(connection, connection.window.data(), connection.window.size());
            connection.window.clear();
            connection.lookAt = kNoLook;
            return;
        case BodyKind::Tag: {
            if (++connection.tags > kMaxTags)
                return Refuse(connection, "starts with more than " + std::to_string(kMaxTags) + " tags");
            // The tag passes; what follows it is looked at in turn.
            CommitHead(connection);
            const size_t inWindow = size_t(std::min<uint64_t>(look.tagBytes, connection.window.size()));
            Append(connection, connection.window.data(), inWindow);
            connection.window.erase(0, inWindow);
            connection.lookAt += look.tagBytes;
            return;
        }
        case BodyKind::Playlist:
            if (connection.lookAt != 0) return Refuse(connection, "hides a playlist behind tags");
            connection.reply = Reply::Playlist;
            connection.playlist = std::move(connection.window);
            connection.window.clear();
            connection.heldHead.clear();
            connection.lookAt = kNoLook;
            return;
        case BodyKind::Markup:
            return Refuse(connection, "is an XML document");
        case BodyKind::Compressed:
            return Refuse(connection, "is compressed");
        case BodyKind::Text:
            return Refuse(connection, "is text");
    }
}

void StreamRelay::Server::CommitHead(Connection& connection) {
    if (connection.reply != Reply::Looking) return;
    connection.reply = Reply::Passing;
    const std::string head = std::move(connection.heldHead);
    connection.heldHead.clear();
    Append(connection, head.data(), head.size());
}

// Into the buffer while it has room and nothing waits behind it, else behind it.
void StreamRelay::Server::Append(Connection& connection, const char* data, size_t length) {
    if (connection.tail.empty() && MakeRoom(connection, length)) {
        std::memcpy(connection.buffer.get() + connection.end, data, length);
        connection.end += length;
    } else {
        connection.tail.append(data, length);
    }
}

bool StreamRelay::Server::MakeRoom(Connection& connection, size_t need) {
    if (kBufferBytes - connection.end >= need) return true;
    const size_t pending = connection.end - connection.begin;
    if (kBufferBytes - pending < need) return false;
    std::memmove(connection.buffer.get(), connection.buffer.get() + connection.begin, pending);
    connection.begin = 0;
    connection.end = pending;
    return true;
}

// A body the relay does not pass: answered 502 while none of it went, else
// cut where the look began and its token refused from then on (the library
// would ask for the rest by its offset). Said once a token.
void StreamRelay::Server::Refuse(Connection& connection, const std::string& why) {
    if (FirstRefusal(connection.token))
        TMLOG(LogWarning, "StreamRelay: ", Shown(connection.url), " ", why, ": the stream is not played");
    if (connection.reply != Reply::Passing) return Answer(connection, 502);
    RefuseToken(connection.token);
    connection.window.clear();
    connection.ended = true;
}

// The playlist is whole: its addresses become the relay's, under tokens of
// the same playback; one past the relay's rules refuses it all.
void StreamRelay::Server::FinishPlaylist(Connection& connection) {
    const Resolver resolver(connection.url);
    const bool fromHere = IsThisMachine(resolver.Host());
    std::map<std::string, std::string> tokens;  // origin -> token: kMaxPlaybackTokens at most
    std::map<std::string, bool> hostsHere;      // as many
    const PlaylistAddressMap map = [&](std::string_view uri, std::string& address, std::string& why) {
        Resolver::Target target;
        SplitAddress split;
        if (!resolver.Resolve(uri, target) || (target.scheme != "http" && target.scheme != "https") ||
            !SplitHttpAddress(target.url, split)) {
            why = "names a non-http address" + SchemeOf(uri);
            return false;
        }
        if (!fromHere) {
            auto here = hostsHere.find(target.host);
            if (here == hostsHere.end()) here = hostsHere.emplace(target.host, IsThisMachine(target.host)).first;
            if (here->second) {
                why = "names an address of this machine";
                return false;
            }
        }
        auto token = tokens.find(split.origin);
        if (token == tokens.end()) {
            std::string made = TokenFor(split.origin, connection.playback, true, &connection.token);
            if (made.empty()) {
                why = "names more servers than the relay keeps for it";
                return false;
            }
            token = tokens.emplace(split.origin, std::move(made)).first;
        }
        address = AddressFor(split, token->second);
        return true;
    };
    std::string rewritten, why;
    const bool ok = RewritePlaylist(connection.playlist, map, rewritten, why);
    connection.playlist.clear();
    connection.playlist.shrink_to_fit();
    if (!ok) return Refuse(connection, "is a playlist that " + why);
    std::string head = "HTTP/1.1 200 OK\r\n";
    if (!connection.contentType.empty()) head += "Content-Type: " + connection.contentType + "\r\n";
    head += "Content-Length: " + std::to_string(rewritten.size()) + "\r\nConnection: close\r\n\r\n";
    connection.tail = std::move(head) + rewritten;
    connection.tailSent = 0;
    connection.reply = Reply::Own;
}

// The transfer ended: an answer it did not give is the relay's 502 (504 when
// it timed out); a body cut short ends the connection once its bytes are
// sent; a look still open decides on what came.
void StreamRelay::Server::Finish(Connection& connection, CURLcode result) {
    curl_multi_remove_handle(m_Multi, connection.easy);
    curl_easy_cleanup(connection.easy);
    connection.easy = nullptr;
    curl_slist_free_all(connection.requestHeaders);
    connection.requestHeaders = nullptr;
    const bool whole = result == CURLE_OK;
    bool known = false;
    {
        // Only a playback that is still known: a forgotten one leaves nothing behind.
        std::lock_guard<std::mutex> lock(m_Mutex);
        known = std::any_of(m_Tokens.begin(), m_Tokens.end(),
                            [&connection](const auto& entry) { return entry.second.playback == connection.playback; });
        if (whole || !known)
            m_FailedPlaybacks.erase(connection.playback);
        else
            m_FailedPlaybacks.insert(connection.playback);
    }
    if (!whole && known) NoteFailedAddress(connection, result);
    const bool unanswered =
        connection.reply == Reply::Waiting || connection.reply == Reply::Looking || connection.reply == Reply::Playlist;
    if (!connection.ended && unanswered && !whole) {
        TMLOG(LogInfo, "StreamRelay: ", Shown(connection.url), ": ", curl_easy_strerror(result));
        Answer(connection, result == CURLE_OPERATION_TIMEDOUT ? 504 : 502);
    }
    // Cut inside a look, the rest could come by an offset, unlooked.
    if (!connection.ended && !whole && connection.lookAt != kNoLook && connection.reply == Reply::Passing)
        Refuse(connection, "ended before its start was read");
    while (!connection.ended && connection.lookAt != kNoLook && connection.bodyBytes >= connection.lookAt &&
           (connection.reply == Reply::Looking || connection.reply == Reply::Passing))
        Decide(connection, true);
    if (!connection.ended && connection.reply == Reply::Playlist) FinishPlaylist(connection);
    connection.ended = true;
    connection.paused = false;
    if (!HasPending(connection)) Close(connection);
}

// An answer of the relay's own, without a body; nothing follows it.
void StreamRelay::Server::Answer(Connection& connection, long status, const std::string& headers) {
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n" + headers +
                             "Content-Length: 0\r\nConnection: close\r\n\r\n";
    const size_t size = std::min(head.size(), kBufferBytes);
    std::memcpy(connection.buffer.get(), head.data(), size);
    connection.begin = 0;
    connection.end = size;
    connection.tail.clear();
    connection.heldHead.clear();
    connection.window.clear();
    connection.playlist.clear();
    connection.lookAt = kNoLook;
    connection.reply = Reply::Own;
    connection.ended = true;
}

bool StreamRelay::Server::HasPending(const Connection& connection) {
    return connection.end > connection.begin || connection.tailSent < connection.tail.size();
}

void StreamRelay::Server::SendPending(Connection& connection) {
    while (HasPending(connection)) {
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
    if (!HasPending(connection)) {
        connection.tail.clear();
        connection.tailSent = 0;
        if (connection.ended) return Close(connection);
    }
    if (connection.paused && kBufferBytes - (connection.end - connection.begin) >= kPieceRoom) {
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

// The connections served under a forgotten token end now: a library thread
// reading one of them sees it close.
void StreamRelay::Server::CloseForgotten() {
    for (const auto& connection : m_Connections) {
        Origin origin;
        if (!connection->gone && connection->served && !FindToken(connection->token, origin)) Close(*connection);
    }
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
