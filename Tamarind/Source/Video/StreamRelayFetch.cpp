#include "StreamRelayFetch.h"

#include "Core/Logger.h"
#include "Periphery/TransferLimits.h"
#include "Periphery/Url.h"
#include "Periphery/ViewerProxy.h"
#include "Video/ThisMachine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/random.h>

namespace mirel::tm::relay_private {

namespace {

// libcurl hands a body over in pieces of at most this size, paused data too.
constexpr size_t kPieceBytes = CURL_MAX_WRITE_SIZE;
// The room a piece may need: itself, the bytes looked at and the answer's head held.
constexpr size_t kPieceRoom = kPieceBytes + kBodyLookBytes + 4096;
static_assert(StreamRelay::kBufferBytes >= 2 * kPieceRoom && StreamRelay::kBufferBytes >= StreamRelay::kMaxHead);
// The longest "Location" read, and the longest value of the other passed headers.
constexpr size_t kMaxLocation = size_t(8) << 10;
constexpr size_t kMaxPassedValue = 256;
constexpr size_t kTokenBytes = 16;
// Tags looked past at the body's start: the library's filter skips any number.
constexpr unsigned kMaxTags = 16;
// Addresses that stalled or found no server, kept for all playbacks together.
constexpr size_t kMaxFailedAddresses = 64;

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

// ---- Playbacks ----

std::string Playbacks::Open(const std::string& url, uint64_t& playback) {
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
        TMLOG(LogError, "StreamRelay: no token for ", Shown(url), ": ", StreamRelay::kMaxTokens, " are in use");
        return std::string();
    }
    const bool named = IsThisMachine(Resolver(url).Host());
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_FirstPlaces[playback] = FirstPlace{token, named, std::nullopt};
    }
    return AddressFor(split, token);
}

void Playbacks::Forget(uint64_t playback) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::erase_if(m_Tokens, [playback](const auto& entry) { return entry.second.playback == playback; });
    m_FailedPlaybacks.erase(playback);
    std::erase_if(m_FailedAddresses, [playback](const FailedAddress& entry) { return entry.playback == playback; });
    m_FirstPlaces.erase(playback);
}

bool Playbacks::LastFetchFailed(uint64_t playback) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_FailedPlaybacks.count(playback) != 0;
}

std::string Playbacks::TokenFor(const std::string& origin, uint64_t playback, bool named, const std::string* parent) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A redirect answered after its playback ended brings no token back.
    if (parent && !m_Tokens.count(*parent)) return std::string();
    size_t held = 0;
    for (const auto& [token, entry] : m_Tokens) {
        if (entry.playback != playback) continue;
        if (entry.origin == origin && entry.named == named) return token;
        ++held;
    }
    if (m_Tokens.size() >= StreamRelay::kMaxTokens || held >= StreamRelay::kMaxPlaybackTokens) return std::string();
    std::string token = NewToken();
    if (token.empty() || m_Tokens.count(token)) return std::string();
    m_Tokens[token] = Origin{origin, playback, false, false, named};
    return token;
}

std::string Playbacks::AddressFor(const SplitAddress& split, const std::string& token) const {
    return "http://127.0.0.1:" + std::to_string(m_Port) + "/" + token + "/" + split.rest;
}

bool Playbacks::FindToken(const std::string& token, Origin& found) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto entry = m_Tokens.find(token);
    if (entry == m_Tokens.end()) return false;
    found = entry->second;
    return true;
}

bool Playbacks::FirstRefusal(const std::string& token) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto entry = m_Tokens.find(token);
    if (entry == m_Tokens.end() || entry->second.refusalTold) return false;
    entry->second.refusalTold = true;
    return true;
}

void Playbacks::RefuseToken(const std::string& token) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto entry = m_Tokens.find(token);
    if (entry != m_Tokens.end()) entry->second.refused = true;
}

bool Playbacks::StartsHere(uint64_t playback) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto place = m_FirstPlaces.find(playback);
    return place != m_FirstPlaces.end() && place->second.Here();
}

bool Playbacks::MayConnect(uint64_t playback, const std::string& token, bool here) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto place = m_FirstPlaces.find(playback);
    if (place == m_FirstPlaces.end()) return false;  // forgotten meanwhile
    FirstPlace& first = place->second;
    if (token == first.token && !first.connected) first.connected = here;
    return !here || first.Here();
}

// A fetch that stalled (the low-speed rule, a connect time-out) or found no
// server is not made again for kFailedAddressRestMs within its playback:
// the library, which tries an address it could not open once more (by
// another of its readers), hears at once. A playback forgotten meanwhile
// leaves nothing behind.
void Playbacks::FetchEnded(uint64_t playback, const std::string& url, CURLcode result) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const bool known = std::any_of(m_Tokens.begin(), m_Tokens.end(),
                                   [playback](const auto& entry) { return entry.second.playback == playback; });
    if (result == CURLE_OK || !known) {
        m_FailedPlaybacks.erase(playback);
        return;
    }
    m_FailedPlaybacks.insert(playback);
    if (result != CURLE_OPERATION_TIMEDOUT && result != CURLE_COULDNT_CONNECT && result != CURLE_COULDNT_RESOLVE_HOST &&
        result != CURLE_COULDNT_RESOLVE_PROXY)
        return;
    std::erase_if(m_FailedAddresses,
                  [&](const FailedAddress& entry) { return entry.playback == playback && entry.url == url; });
    if (m_FailedAddresses.size() >= kMaxFailedAddresses) m_FailedAddresses.erase(m_FailedAddresses.begin());
    m_FailedAddresses.push_back({playback, url,
                                 Clock::now() + std::chrono::milliseconds(StreamRelay::kFailedAddressRestMs),
                                 result == CURLE_OPERATION_TIMEDOUT ? 504L : 502L});
}

long Playbacks::RecentFailure(uint64_t playback, const std::string& url) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const Clock::time_point now = Clock::now();
    std::erase_if(m_FailedAddresses, [now](const FailedAddress& entry) { return entry.until <= now; });
    for (FailedAddress& entry : m_FailedAddresses) {
        if (entry.playback != playback || entry.url != url) continue;
        if (!entry.told)
            TMLOG(LogInfo, "StreamRelay: ", Shown(entry.url), " failed a moment ago: answered ", entry.status,
                  " at once");
        entry.told = true;
        m_FailedPlaybacks.insert(playback);
        return entry.status;
    }
    return 0;
}

void Playbacks::FailEvery() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& entry : m_Tokens) m_FailedPlaybacks.insert(entry.second.playback);
}

// ---- Connection ----

void Connection::Answer(long status, const std::string& headers) {
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n" + headers +
                             "Content-Length: 0\r\nConnection: close\r\n\r\n";
    const size_t size = std::min(head.size(), StreamRelay::kBufferBytes);
    std::memcpy(buffer.get(), head.data(), size);
    begin = 0;
    end = size;
    tail.clear();
    heldHead.clear();
    window.clear();
    playlist.clear();
    lookAt = kNoLook;
    reply = Reply::Own;
    ended = true;
}

void Connection::Append(const char* data, size_t length) {
    if (tail.empty() && MakeRoom(length)) {
        std::memcpy(buffer.get() + end, data, length);
        end += length;
    } else {
        tail.append(data, length);
    }
}

bool Connection::MakeRoom(size_t need) {
    if (StreamRelay::kBufferBytes - end >= need) return true;
    const size_t pending = end - begin;
    if (StreamRelay::kBufferBytes - pending < need) return false;
    std::memmove(buffer.get(), buffer.get() + begin, pending);
    begin = 0;
    end = pending;
    return true;
}

// ---- Fetcher ----

Fetcher::~Fetcher() {
    if (m_Multi) curl_multi_cleanup(m_Multi);
    if (m_CurlReady) curl_global_cleanup();
}

bool Fetcher::Start() {
    m_CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    m_Multi = m_CurlReady ? curl_multi_init() : nullptr;
    if (!m_Multi) TMLOG(LogError, "StreamRelay: libcurl did not start");
    return m_Multi != nullptr;
}

void Fetcher::Wait(std::vector<curl_waitfd>& waits, int ms) {
    curl_multi_poll(m_Multi, waits.data(), unsigned(waits.size()), ms, nullptr);
}

void Fetcher::Wakeup() { curl_multi_wakeup(m_Multi); }

void Fetcher::Perform() {
    int running = 0;
    curl_multi_perform(m_Multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_Multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Connection* connection = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &connection);
        if (connection) Finish(*connection, message->data.result);
    }
}

void Fetcher::Resume(Connection& connection) {
    if (!connection.paused || StreamRelay::kBufferBytes - (connection.end - connection.begin) < kPieceRoom) return;
    // The transfer may hand its held bytes over from inside this call.
    connection.paused = false;
    curl_easy_pause(connection.easy, CURLPAUSE_CONT);
}

void Fetcher::Drop(Connection& connection) {
    if (connection.easy) {
        curl_multi_remove_handle(m_Multi, connection.easy);
        curl_easy_cleanup(connection.easy);
        connection.easy = nullptr;
    }
    curl_slist_free_all(connection.requestHeaders);
    connection.requestHeaders = nullptr;
}

void Fetcher::Fetch(Connection& connection, const std::string& range, const std::string& agent) {
    CURL* easy = curl_easy_init();
    if (!easy) return connection.Answer(502);
    connection.easy = easy;
    connection.fetcher = this;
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
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Fetcher::OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &connection);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &connection);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Fetcher::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &connection);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Fetcher::OnBody);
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
        connection.Answer(502);
    }
}

// Transfer callback: one line of the upstream answer's head, the final blank line included.
size_t Fetcher::OnHeader(char* data, size_t size, size_t count, void* user) {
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
        connection.fetcher->OnHeadersDone(connection);
        // A redirect or a refusal is answered by the relay: the body is not wanted.
        return connection.reply == Connection::Reply::Own ? 0 : length;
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
void Fetcher::OnHeadersDone(Connection& connection) {
    const long status = connection.status;
    if (status < 200 || status > 599) return connection.Answer(502);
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
            connection.reply = Connection::Reply::Playlist;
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
        connection.reply = Connection::Reply::Looking;
        return;
    }
    std::memcpy(connection.buffer.get(), head.data(), head.size());
    connection.begin = 0;
    connection.end = head.size();
    connection.reply = Connection::Reply::Passing;
}

// A redirect to http or https goes through the relay; any other is refused,
// and so is one from a server elsewhere to this machine.
void Fetcher::Redirect(Connection& connection) {
    const Resolver resolver(connection.url);
    Resolver::Target target;
    SplitAddress split;
    if (!resolver.Resolve(connection.location, target) || (target.scheme != "http" && target.scheme != "https") ||
        !SplitHttpAddress(target.url, split)) {
        if (m_Playbacks.FirstRefusal(connection.token))
            TMLOG(LogWarning, "StreamRelay: ", Shown(connection.url), " redirected to a non-http address",
                  SchemeOf(connection.location), ": the stream is not played");
        return connection.Answer(502);
    }
    if (IsThisMachine(target.host) && !m_Playbacks.StartsHere(connection.playback)) {
        if (m_Playbacks.FirstRefusal(connection.token))
            TMLOG(LogWarning, "StreamRelay: ", Shown(connection.url),
                  " redirected to an address of this machine: the stream is not played");
        return connection.Answer(502);
    }
    const std::string token =
        m_Playbacks.TokenFor(split.origin, connection.playback, connection.named, &connection.token);
    if (token.empty()) {
        if (m_Playbacks.FirstRefusal(connection.token))
            TMLOG(LogWarning, "StreamRelay: ", Shown(connection.url),
                  " redirected past the addresses the relay keeps for it: the stream is not played");
        return connection.Answer(502);
    }
    connection.Answer(302, "Location: " + m_Playbacks.AddressFor(split, token) + "\r\n");
}

// Transfer callback: body bytes.
size_t Fetcher::OnBody(char* data, size_t size, size_t count, void* user) {
    auto& connection = *static_cast<Connection*>(user);
    return connection.fetcher->TakeBody(connection, data, size * count);
}

// Transfer callback: the connection is made (through a proxy's tunnel too),
// the request not yet sent.
int Fetcher::OnConnected(void* user, char* address, char*, int port, int) {
    auto& connection = *static_cast<Connection*>(user);
    return connection.fetcher->MayConnect(connection, address, port) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// A playback whose first address is elsewhere may not reach this machine, by
// whatever name, redirect or playlist: a connection to one of its addresses
// is refused. Through a proxy the proxy connects, out of sight: there the
// names were judged (Redirect, FinishPlaylist). Where the first address's
// first connection went decides where the playback starts.
bool Fetcher::MayConnect(Connection& connection, const char* address, int port) {
    if (!address || IsProxy(connection.proxy, address, port)) return true;
    if (m_Playbacks.MayConnect(connection.playback, connection.token, IsThisMachine(address))) return true;
    Refuse(connection, "connects to an address of this machine");
    return false;
}

// Body bytes join the buffer when they fit, else the transfer pauses until
// the client took enough; a playlist's join its text.
size_t Fetcher::TakeBody(Connection& connection, const char* data, size_t length) {
    if (connection.ended || length > kPieceBytes) return 0;
    switch (connection.reply) {
        case Connection::Reply::Waiting:
        case Connection::Reply::Own:
            return 0;
        case Connection::Reply::Playlist:
            if (connection.playlist.size() + length > kMaxPlaylistBytes) {
                Refuse(connection, "is a playlist longer than " + std::to_string(kMaxPlaylistBytes) + " bytes");
                return 0;
            }
            connection.playlist.append(data, length);
            return length;
        case Connection::Reply::Looking:
        case Connection::Reply::Passing:
            break;
    }
    if (!connection.MakeRoom(length + connection.window.size() + connection.heldHead.size())) {
        connection.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    Feed(connection, data, length);
    return connection.ended || connection.reply == Connection::Reply::Own ? 0 : length;
}

// Passes the bytes before the look, gathers the looked-at ones and decides
// once kBodyLookBytes are there. The room is made.
void Fetcher::Feed(Connection& connection, const char* data, size_t length) {
    while (length > 0 && !connection.ended &&
           (connection.reply == Connection::Reply::Looking || connection.reply == Connection::Reply::Passing)) {
        size_t taken = 0;
        if (connection.lookAt == kNoLook) {
            taken = length;
            connection.Append(data, taken);
        } else if (connection.bodyBytes < connection.lookAt) {
            taken = size_t(std::min<uint64_t>(length, connection.lookAt - connection.bodyBytes));
            connection.Append(data, taken);
        } else {
            taken = std::min(length, kBodyLookBytes - connection.window.size());
            connection.window.append(data, taken);
        }
        connection.bodyBytes += taken;
        data += taken;
        length -= taken;
        if (connection.lookAt != kNoLook && connection.window.size() == kBodyLookBytes) Decide(connection, false);
    }
    if (connection.reply == Connection::Reply::Playlist) connection.playlist.append(data, length);
}

// What the looked-at bytes are (all of the body's rest when `whole`). At an
// address a playlist named, only a playlist (and text that may still become
// one) is not media: encrypted segments and keys begin with any bytes.
void Fetcher::Decide(Connection& connection, bool whole) {
    BodyLook look = LookAtBodyStart(connection.window, whole);
    if (connection.named && look.kind != BodyKind::Playlist && look.kind != BodyKind::Text) look = BodyLook{};
    switch (look.kind) {
        case BodyKind::Media:
            CommitHead(connection);
            connection.Append(connection.window.data(), connection.window.size());
            connection.window.clear();
            connection.lookAt = kNoLook;
            return;
        case BodyKind::Tag: {
            if (++connection.tags > kMaxTags)
                return Refuse(connection, "starts with more than " + std::to_string(kMaxTags) + " tags");
            // The tag passes; what follows it is looked at in turn.
            CommitHead(connection);
            const size_t inWindow = size_t(std::min<uint64_t>(look.tagBytes, connection.window.size()));
            connection.Append(connection.window.data(), inWindow);
            connection.window.erase(0, inWindow);
            connection.lookAt += look.tagBytes;
            return;
        }
        case BodyKind::Playlist:
            if (connection.lookAt != 0) return Refuse(connection, "hides a playlist behind tags");
            connection.reply = Connection::Reply::Playlist;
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
        case BodyKind::PlainText:
            return Refuse(connection, "is text, not an HLS playlist");
    }
}

void Fetcher::CommitHead(Connection& connection) {
    if (connection.reply != Connection::Reply::Looking) return;
    connection.reply = Connection::Reply::Passing;
    const std::string head = std::move(connection.heldHead);
    connection.heldHead.clear();
    connection.Append(head.data(), head.size());
}

// A body the relay does not pass: answered 502 while none of it went, else
// cut where the look began and its token refused from then on (the library
// would ask for the rest by its offset). Said once a token.
void Fetcher::Refuse(Connection& connection, const std::string& why) {
    if (m_Playbacks.FirstRefusal(connection.token))
        TMLOG(LogWarning, "StreamRelay: ", Shown(connection.url), " ", why, ": the stream is not played");
    if (connection.reply != Connection::Reply::Passing) return connection.Answer(502);
    m_Playbacks.RefuseToken(connection.token);
    connection.window.clear();
    connection.ended = true;
}

// The playlist is whole: its addresses become the relay's, under tokens of
// the same playback; one past the relay's rules refuses it all.
void Fetcher::FinishPlaylist(Connection& connection) {
    const Resolver resolver(connection.url);
    const bool fromHere = m_Playbacks.StartsHere(connection.playback);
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
            std::string made = m_Playbacks.TokenFor(split.origin, connection.playback, true, &connection.token);
            if (made.empty()) {
                why = "names more servers than the relay keeps for it";
                return false;
            }
            token = tokens.emplace(split.origin, std::move(made)).first;
        }
        address = m_Playbacks.AddressFor(split, token->second);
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
    connection.reply = Connection::Reply::Own;
}

// The transfer ended: an answer it did not give is the relay's 502 (504 when
// it timed out); a body cut short ends the connection once its bytes are
// sent; a look still open decides on what came.
void Fetcher::Finish(Connection& connection, CURLcode result) {
    Drop(connection);
    const bool whole = result == CURLE_OK;
    m_Playbacks.FetchEnded(connection.playback, connection.url, result);
    const bool unanswered = connection.reply == Connection::Reply::Waiting ||
                            connection.reply == Connection::Reply::Looking ||
                            connection.reply == Connection::Reply::Playlist;
    if (!connection.ended && unanswered && !whole) {
        TMLOG(LogInfo, "StreamRelay: ", Shown(connection.url), ": ", curl_easy_strerror(result));
        connection.Answer(result == CURLE_OPERATION_TIMEDOUT ? 504 : 502);
    }
    // Cut inside a look, the rest could come by an offset, unlooked.
    if (!connection.ended && !whole && connection.lookAt != kNoLook && connection.reply == Connection::Reply::Passing)
        Refuse(connection, "ended before its start was read");
    while (!connection.ended && connection.lookAt != kNoLook && connection.bodyBytes >= connection.lookAt &&
           (connection.reply == Connection::Reply::Looking || connection.reply == Connection::Reply::Passing))
        Decide(connection, true);
    if (!connection.ended && connection.reply == Connection::Reply::Playlist) FinishPlaylist(connection);
    connection.ended = true;
    connection.paused = false;
}
}  // namespace mirel::tm::relay_private
