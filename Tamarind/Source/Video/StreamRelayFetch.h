#pragma once
// What the stream relay (Video/StreamRelay.h) fetches, for the relay's thread
// (StreamRelay.cpp): its playbacks' tokens and the origin each names, and
// each request's transfer with libcurl: its redirects, where its connection
// went, the look at its body's start and the playlists it rewrites. Who may
// connect to the relay at all is Video/StreamRelayListener.h's.

#include "Video/StreamPlaylist.h"
#include "Video/StreamRelay.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <curl/curl.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::tm::relay_private {

using Clock = std::chrono::steady_clock;

bool EqualsNoCase(std::string_view a, std::string_view b);
std::string_view Trim(std::string_view text);
// Bytes a header value may carry on to the client: visible ASCII, spaces and tabs.
bool IsPlainValue(std::string_view text);
// The first byte a range names ("bytes=10-" or "bytes 10-19/20" after `unit`); -1 when none.
int64_t RangeStart(std::string_view value, std::string_view unit);
// A token of the relay's addresses: 32 hexadecimal digits.
bool IsToken(std::string_view text);
// An address as log lines show it: without its query and fragment, a password masked.
std::string Shown(const std::string& url);

// An http or https address cut into its origin ("scheme://authority", the
// scheme in lower case) and the rest after the authority: without its leading
// '/' and its fragment, every byte outside visible ASCII escaped.
struct SplitAddress {
    std::string origin;
    std::string rest;
};
bool SplitHttpAddress(std::string_view url, SplitAddress& split);

// The relay's playbacks: the token of each origin a playback reaches, where
// its first connection went, and which of its fetches failed. Any thread.
class Playbacks {
public:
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

    // The relay's port, for the addresses it gives; set before any other call.
    void SetPort(int32_t port) { m_Port = port; }
    // As StreamRelay's.
    std::string Open(const std::string& url, uint64_t& playback);
    void Forget(uint64_t playback);
    bool LastFetchFailed(uint64_t playback) const;

    // The token for `origin` under `playback`, of addresses a playlist named
    // or not; empty when the table or the playback's share is full, or when
    // `parent` (the token a redirect or playlist came under) was forgotten
    // meanwhile.
    std::string TokenFor(const std::string& origin, uint64_t playback, bool named, const std::string* parent = nullptr);
    std::string AddressFor(const SplitAddress& split, const std::string& token) const;
    bool FindToken(const std::string& token, Origin& found) const;
    // True the first time it is asked for a live token: a refusal is logged once a token.
    bool FirstRefusal(const std::string& token);
    void RefuseToken(const std::string& token);

    // Whether the playback's first address is this machine: where its first
    // connection went, or, while none was seen (through a proxy), its name.
    bool StartsHere(uint64_t playback) const;
    // A connection under `token` reached this machine or not (`here`): the
    // playback's first token records where its first one went. False when
    // it may not go there: this machine for a playback that starts elsewhere,
    // or any place for a playback forgotten meanwhile.
    bool MayConnect(uint64_t playback, const std::string& token, bool here);

    // A fetch of `url` ended with `result`: the playback's newest fetch that
    // ended failed or not, and one that stalled or found no server is
    // answered at once for kFailedAddressRestMs (RecentFailure).
    void FetchEnded(uint64_t playback, const std::string& url, CURLcode result);
    // The status to answer at once for an address that failed a moment ago; 0 when none.
    long RecentFailure(uint64_t playback, const std::string& url);
    // Every live playback's newest fetch failed (a request the relay refused before knowing its playback).
    void FailEvery();

private:
    struct FirstPlace {
        std::string token;
        bool named = false;             // its host names this machine
        std::optional<bool> connected;  // its first connection (not through a proxy) went here
        bool Here() const { return connected.value_or(named); }
    };
    // An address of a playback whose fetch stalled or found no server: asked
    // again before `until`, it is answered `status` at once.
    struct FailedAddress {
        uint64_t playback = 0;
        std::string url;
        Clock::time_point until;
        long status = 0;
        bool told = false;  // the first answer at once was logged
    };

    int32_t m_Port = 0;
    mutable std::mutex m_Mutex;
    std::map<std::string, Origin> m_Tokens;        // m_Mutex
    std::map<uint64_t, FirstPlace> m_FirstPlaces;  // m_Mutex
    std::set<uint64_t> m_FailedPlaybacks;          // m_Mutex: their newest ended fetch failed
    std::vector<FailedAddress> m_FailedAddresses;  // m_Mutex: kMaxFailedAddresses at most, oldest first
    uint64_t m_LastPlayback = 0;                   // m_Mutex
};

// The proxy a transfer of an address is handed to, as libcurl reads it.
struct ProxyPlace {
    std::string host;  // as written: a name, or an address (IPv6 in brackets); empty: none
    long port = 0;
};

// No look pending at the body.
inline constexpr uint64_t kNoLook = std::numeric_limits<uint64_t>::max();

class Fetcher;

// One client connection of the relay and its transfer: the relay thread's.
// Its socket and request are read in StreamRelay.cpp, its transfer runs in
// StreamRelayFetch.cpp; both write what goes back to the client.
struct Connection {
    // What goes back to the client.
    enum class Reply : uint8_t {
        Waiting,   // no answer yet
        Looking,   // the upstream answer's head is held while its first bytes are looked at
        Passing,   // the upstream answer goes on as it comes
        Playlist,  // the upstream body is read whole, then rewritten
        Own,       // the relay's own answer: nothing more of the upstream one
    };

    // The client's socket.
    int fd = -1;
    bool head = true;            // its request head is being read
    bool served = false;         // a transfer under a live token: counts against kMaxConnections
    Clock::time_point deadline;  // of the head, and of the relay's own answer
    bool gone = false;           // closed: dropped at the end of the loop's turn
    // What goes back: the buffer's [begin, end), then `tail`.
    std::unique_ptr<char[]> buffer{new char[StreamRelay::kBufferBytes]};
    size_t begin = 0;
    size_t end = 0;
    std::string tail;  // bytes sent after the buffer's: a rewritten playlist, the last look
    size_t tailSent = 0;
    Reply reply = Reply::Waiting;
    bool ended = false;  // nothing more comes: closed once everything is sent
    // The request.
    std::string url;  // what the transfer fetches
    std::string token;
    uint64_t playback = 0;
    bool named = false;      // the token's
    int64_t askedFrom = -1;  // the first byte the client's "Range" names
    // The transfer.
    Fetcher* fetcher = nullptr;
    CURL* easy = nullptr;
    curl_slist* requestHeaders = nullptr;
    ProxyPlace proxy;     // the transfer's, when it has one
    bool paused = false;  // the transfer waits for room in the buffer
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

    bool HasPending() const { return end > begin || tailSent < tail.size(); }
    // An answer of the relay's own, without a body; nothing follows it.
    void Answer(long status, const std::string& headers = std::string());
    // Into the buffer while it has room and nothing waits behind it, else behind it.
    void Append(const char* data, size_t length);
    // Room for `need` bytes at the buffer's end, the pending ones moved to its start.
    bool MakeRoom(size_t need);
};

// The relay's transfers, on the relay's thread. A transfer fetches the
// connection's address with libcurl (http and https only, no redirect
// followed, the viewer's proxy as other requests take it, no connection used
// twice) and passes the answer back, looked at first; a redirect becomes one
// to the relay's address for its target, a playlist is rewritten.
class Fetcher {
public:
    explicit Fetcher(Playbacks& playbacks) : m_Playbacks(playbacks) {}
    ~Fetcher();
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    // libcurl started; false, logged, when it does not.
    bool Start();
    // Waits, `ms` at most, for `waits` (the relay's own sockets), the
    // transfers' sockets, or Wakeup.
    void Wait(std::vector<curl_waitfd>& waits, int ms);
    // Any thread: the relay's thread leaves Wait.
    void Wakeup();

    // Fetches the connection's `url` (its request read: url, token,
    // playback, named and askedFrom set), passing "Range" and "User-Agent" on.
    void Fetch(Connection& connection, const std::string& range, const std::string& agent);
    // Moves the transfers on; a transfer that ended leaves its connection
    // `ended`, closed once what it answered is sent.
    void Perform();
    // The client took bytes: a transfer that waits for room goes on once there is.
    void Resume(Connection& connection);
    // The connection closes: its transfer ends where it stands.
    void Drop(Connection& connection);

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnBody(char* data, size_t size, size_t count, void* user);
    static int OnConnected(void* user, char* address, char* localAddress, int port, int localPort);
    void OnHeadersDone(Connection& connection);
    void Redirect(Connection& connection);
    bool MayConnect(Connection& connection, const char* address, int port);
    size_t TakeBody(Connection& connection, const char* data, size_t length);
    void Feed(Connection& connection, const char* data, size_t length);
    void Decide(Connection& connection, bool whole);
    void CommitHead(Connection& connection);
    void Refuse(Connection& connection, const std::string& why);
    void FinishPlaylist(Connection& connection);
    void Finish(Connection& connection, CURLcode result);

    Playbacks& m_Playbacks;
    CURLM* m_Multi = nullptr;
    bool m_CurlReady = false;
};

}  // namespace mirel::tm::relay_private
