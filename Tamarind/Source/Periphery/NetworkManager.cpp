#include "Periphery/NetworkManager.h"

#include "Core/DispatchQueue.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Tick.h"
#include "Core/Worker.h"
#include "FIO/Inflate.h"
#include "FIO/SetAside.h"
#include "Periphery/Cookie.h"
#include "Periphery/Url.h"
#include "Periphery/ViewerProxy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mirel::tm {

// ---- NetworkManager ----

NetworkManager::NetworkManager() = default;
NetworkManager::~NetworkManager() = default;

void NetworkManager::SetSettings(const shared_ptr<Cookie>& settings) { m_Settings = settings; }

void NetworkManager::SetUserAgent(const CStringA& userAgent) { m_UserAgent = userAgent; }

void NetworkManager::OnRequestError(const shared_ptr<NetworkRequest>& request, const ErrorReason& error) {
    if (errorListener) errorListener(NetworkErrorDescription{request, error});
}

shared_ptr<NetworkOptions> NetworkManager::GetDefaultOptions(RequestKind kind) {
    if (m_KindDefaultsOf != m_DefaultOptions.get() || m_KindDefaults.empty()) {
        m_KindDefaults.clear();
        m_KindDefaultsOf = m_DefaultOptions.get();
    }
    const size_t index = size_t(kind);
    if (index >= m_KindDefaults.size()) m_KindDefaults.resize(index + 1);
    shared_ptr<NetworkOptions>& options = m_KindDefaults[index];
    if (!options) {
        options = WithRequestKind(m_DefaultOptions.get(), kind);
        if (!m_DefaultOptions) options->Set(OptGet, 1L);
    }
    return options;
}

namespace tm_private {

ErrorReason MakeTransferError(int curlCode, long status, long connectTimeout, long totalTimeout,
                              uint32_t durationMs, const TDesC8& url) {
    TransferLimits limits;
    limits.connectTimeoutMs = connectTimeout;
    limits.totalTimeoutMs = totalTimeout;
    return MakeTransferError(curlCode, status, limits, TransferStop::None, durationMs, url);
}

ErrorReason MakeTransferError(int curlCode, long status, const TransferLimits& limits, TransferStop stop,
                              uint32_t durationMs, const TDesC8& url) {
    ErrorReason reason;
    if (stop == TransferStop::BodySize || stop == TransferStop::HeaderSize) {
        CStringA text;
        const CStringA masked = MaskUrlSecrets(url);
        const bool body = stop == TransferStop::BodySize;
        text.Format("Curl error CURLE_FILESIZE_EXCEEDED: %s=%Ld, url=%S", body ? "max_size" : "max_header_size",
                    static_cast<long long>(body ? limits.maxBody : limits.maxHeader), masked);
        reason.error = CString::FromUtf8(text);
        reason.code = -CURLE_FILESIZE_EXCEEDED;
    } else if (curlCode == CURLE_OPERATION_TIMEDOUT) {
        CStringA text;
        const CStringA masked = MaskUrlSecrets(url);
        if (stop == TransferStop::LowSpeed)
            text.Format("Curl error CURLE_OPERATION_TIMEDOUT: low_speed_limit=%d low_speed_time=%d duration=%d, url=%S",
                        int(limits.lowSpeedLimit), int(limits.lowSpeedTimeMs), int(durationMs), masked);
        else
            text.Format("Curl error CURLE_OPERATION_TIMEDOUT: conn_timeout=%d total_timeout=%d duration=%d, url=%S",
                        int(limits.connectTimeoutMs), int(limits.totalTimeoutMs), int(durationMs), masked);
        reason.error = CString::FromUtf8(text);
        reason.code = -curlCode;
    } else if (curlCode != CURLE_OK) {
        reason.error = CString(u"Curl error");
        reason.code = -curlCode;
    } else if (status < 200 || status > 399) {
        reason.error = CString(u"HTTP error");
        reason.code = status < 100 ? 418 : int32_t(status);
    }
    return reason;
}

// ---- The transfer group's state ----

// One running transfer: the easy handle and what the library reads during the transfer.
class CurlSession : public StdReferenced {
public:
    CurlSession(CURL* easy, shared_ptr<NetworkRequest> request, CurlMultiState* owner, const TransferLimits& limits,
                RequestKind kind)
        : easy(easy), request(std::move(request)), owner(owner), limits(limits), kind(kind) {}
    // Cleaning up writes the cookie jar of a transfer that uses it: bounded first.
    ~CurlSession() override;

    CURL* easy;
    curl_slist* headers = nullptr;
    shared_ptr<NetworkRequest> request;
    CurlMultiState* owner;
    // The POST or PUT body and how much of it the PUT read callback gave away.
    std::string body;
    size_t uploaded = 0;
    // Transfer thread: what bounds the transfer, what came of it and what stopped it.
    const TransferLimits limits;
    const RequestKind kind;  // which slots the transfer may take
    std::string server;      // scheme, host and port of the address asked for
    TransferSlot slot = TransferSlot::None;
    bool cookieJar = false;  // reads or writes the cookie jar
    std::string cookieFile;  // the jar file it reads, empty when none
    int64_t bodyBytes = 0;
    int64_t headerBytes = 0;
    TransferStop stop = TransferStop::None;
    char errorText[CURL_ERROR_SIZE] = {};
};

struct FinishedRecord {
    shared_ptr<NetworkRequest> request;
    ErrorReason error;
    bool logged = false;  // its failure was said already (a dropped ping's burst line)
};

struct AddedRecord {
    shared_ptr<NetworkRequest> request;
    CStringA userAgent;
    RequestKind kind = RequestKind::Other;
    std::string server;
    uint32_t addedAt = 0;                    // the tick it was added at
    TransferSlot slot = TransferSlot::None;  // given when it starts
};

struct CurlMultiState {
    CURLM* multi = nullptr;
    // Cookies of parallel transfers go through one store, so one jar write never undoes another.
    CURLSH* share = nullptr;
    std::mutex shareMutex;

    // Guards the transfers, the queues and the cookie path.
    PlatformMutex queueMutex;
    std::map<CURL*, shared_ptr<CurlSession>> transfers;
    std::deque<AddedRecord> added;
    std::deque<FinishedRecord> finished;
    std::vector<shared_ptr<NetworkRequest>> removed;
    std::map<shared_ptr<NetworkRequest>, std::deque<std::vector<char>>> chunks;
    // References the transfer thread lets go. Requests hold main-thread objects
    // (callbacks, bodies) with plain counts, so the last reference always goes
    // on the main thread, in FireRequests.
    std::vector<shared_ptr<NetworkRequest>> released;
    CStringA cookiePath;

    // The transfer thread's idle wait.
    PlatformMutex waitMutex;
    PlatformConditionVariable condition;
    // Work for the transfer thread.
    std::atomic<int32_t> pending{1};
    int32_t limit = kTransferSlots;
    SlotLimits slotLimits;

    // Main thread only.
    shared_ptr<Cookie> settings;
    // Servers whose pings are being dropped: the first drop of a burst is
    // said, the rest of it is not, until none of the server's pings waits.
    std::set<std::string> droppingPings;
    // Transfer thread only.
    bool tlsWarningLogged = false;

    bool IsRemoved(const NetworkRequest* request) const {
        for (const shared_ptr<NetworkRequest>& r : removed)
            if (r.get() == request) return true;
        return false;
    }
    void EraseRemoved(const NetworkRequest* request) {
        std::erase_if(removed, [request](const shared_ptr<NetworkRequest>& r) { return r.get() == request; });
    }
    std::map<CURL*, shared_ptr<CurlSession>>::iterator FindTransfer(const NetworkRequest* request) {
        return std::find_if(transfers.begin(), transfers.end(),
                            [request](const auto& entry) { return entry.second->request.get() == request; });
    }
    bool HasTransfer(const NetworkRequest* request) { return FindTransfer(request) != transfers.end(); }
    // Transfer thread, queue mutex held: the transfer is over; its request
    // reference moves to the released list.
    void EndTransfer(std::map<CURL*, shared_ptr<CurlSession>>::iterator transfer,
                     std::vector<shared_ptr<CurlSession>>& ended) {
        curl_multi_remove_handle(multi, transfer->first);
        released.push_back(std::move(transfer->second->request));
        ended.push_back(std::move(transfer->second));
        transfers.erase(transfer);
    }

    // Transfer thread, queue mutex held: starts waiting requests in arrival
    // order while slots are free; a request that finds no slot of its kind
    // and server waits, and later requests that find one pass it.
    void StartWaiting();
    // Main thread, queue mutex held: the pings of `server` waiting for a slot.
    int WaitingPings(const std::string& server) const;
    // Main thread, queue mutex held: fails the ping unsent; the burst's first
    // drop adds its line to `lines`, to be logged once the mutex is let go.
    void DropPing(AddedRecord& record, const std::string& why, std::vector<std::string>& lines);
    // Main thread, queue mutex held: drops the pings that waited
    // kMaxPingWaitMs, and ends the bursts of servers none of whose pings waits.
    void DropStalePings(std::vector<std::string>& lines);
    // The jar's cookies past kMaxCookieJarBytes are dropped (transfer thread,
    // or the main thread once that thread has stopped).
    void BoundCookies(CURL* easy, const std::string& cookieFile);
    // A jar file past kMaxCookieJarBytes is set aside unread as "<jar>.bad".
    void SetAsideOversizedJar(const std::string& path);
    void AddSync(const AddedRecord& record);
    void Fail(const shared_ptr<NetworkRequest>& request, const char* text, int code);
};

CurlSession::~CurlSession() {
    if (cookieJar) owner->BoundCookies(easy, cookieFile);
    curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
}

}  // namespace tm_private

using tm_private::CurlMultiState;
using tm_private::CurlSession;
using tm_private::TransferStop;

namespace {

const char* const kRequestTypeName = "class tm::NetworkRequest";

// Redirects followed per transfer; beyond them the transfer fails (this libcurl
// follows without limit by default, so a redirect loop would never end).
constexpr long kMaxRedirects = 30;

template <class F>
bool Guarded(const char* where, F&& body) {
    try {
        body();
        return true;
    } catch (const Exception& e) {
        TMLOG(LogError, where, ": ", e.Message());
    } catch (const std::exception& e) {
        TMLOG(LogError, where, ": ", e.what());
    } catch (...) {
        TMLOG(LogError, where, ": unknown exception");
    }
    return false;
}

int LowBits(curl_off_t value) { return int(uint32_t(uint64_t(value))); }

// The server an address names: "<scheme>://<host>:<port>" in lower case, the
// scheme's port when it names none; empty when it does not parse. Redirects
// are not followed: a transfer counts against the server it asked first.
std::string ServerOf(const TDesC8& url) {
    CURLU* parts = curl_url();
    if (!parts) return std::string();
    const std::string text(url.Ptr(), size_t(url.Length()));
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    std::string server;
    if (curl_url_set(parts, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        server = std::string(scheme) + "://" + host + ":" + port;
        std::transform(server.begin(), server.end(), server.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parts);
    return server;
}

// Transfer thread: body data.
size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    CurlSession* session = static_cast<CurlSession*>(user);
    const size_t bytes = size * count;
    // A body past its largest size ends here, before it reaches the request.
    session->bodyBytes += int64_t(bytes);
    if (session->bodyBytes > session->limits.maxBody) {
        session->stop = TransferStop::BodySize;
        return 0;
    }
    NetworkRequest* request = session->request.get();
    const bool ok = Guarded("CurlMultiSession::OnWrite", [&] {
        switch (request->GetDeliveryMode()) {
            case 0:
                request->OnData(data, int(bytes));
                break;
            case 1: {
                CurlMultiState* state = session->owner;
                PlatformMutex::Guard guard(state->queueMutex);
                if (!state->IsRemoved(request))
                    state->chunks[session->request].emplace_back(data, data + bytes);
                break;
            }
            default:
                break;
        }
    });
    // A failing receiver ends the transfer with a write error.
    return ok ? bytes : 0;
}

// Transfer thread: one response header line.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    CurlSession* session = static_cast<CurlSession*>(user);
    const size_t bytes = size * count;
    session->headerBytes += int64_t(bytes);
    if (session->headerBytes > session->limits.maxHeader) {
        session->stop = TransferStop::HeaderSize;
        return 0;
    }
    const bool ok = Guarded("CurlMultiSession::OnHeader", [&] { session->request->AddHeader(data, int(bytes)); });
    return ok ? bytes : 0;
}

// Transfer thread: progress; non-zero aborts the transfer.
int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
               curl_off_t uploaded) {
    CurlSession* session = static_cast<CurlSession*>(user);
    int result = 0;
    const bool ok = Guarded("CurlMultiSession::OnProgress", [&] {
        result = session->request->OnProgress(LowBits(downloadTotal), LowBits(downloaded), LowBits(uploadTotal),
                                              LowBits(uploaded));
    });
    return ok && result == 0 ? 0 : -1;
}

// Transfer thread: the PUT body.
size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
    CurlSession* session = static_cast<CurlSession*>(user);
    const size_t n = std::min(size * count, session->body.size() - session->uploaded);
    std::copy_n(session->body.data() + session->uploaded, n, buffer);
    session->uploaded += n;
    return n;
}

// Transfer thread: verbose diagnostics are discarded.
int OnDebug(CURL*, curl_infotype, char*, size_t, void*) { return 0; }

// Transfer thread: sockets are taken as they are.
int OnSocketOption(void*, curl_socket_t, curlsocktype) { return CURL_SOCKOPT_OK; }

// Transfer thread (and the main thread when the group is destroyed): the share's lock.
void LockShare(CURL*, curl_lock_data, curl_lock_access, void* user) {
    static_cast<CurlMultiState*>(user)->shareMutex.lock();
}
void UnlockShare(CURL*, curl_lock_data, void* user) { static_cast<CurlMultiState*>(user)->shareMutex.unlock(); }

// The first method present, in the order GET, HEAD, POST, DELETE, PATCH, PUT; 0 for none.
int SelectMethod(const NetworkOptions& options) {
    for (int id : {OptGet, OptHead, OptPost, OptDelete, OptPatch, OptPut})
        if (options.IsPresent(id)) return id;
    return 0;
}

// The request's method, with the POST or PUT body.
void SetMethod(CURL* easy, CurlSession& session, const NetworkOptions& options, int method) {
    const CStringA* body = options.FindString(OptBody);
    if (body && (method == OptPost || method == OptPut)) session.body.assign(body->Ptr(), size_t(body->Length()));
    switch (method) {
        case OptGet:
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            break;
        case OptHead:
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            break;
        case OptPost:
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(session.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, session.body.data());
            break;
        case OptDelete:
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
        case OptPatch:
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PATCH");
            break;
        case OptPut:
            // Without a read callback the library would upload standard input.
            curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &OnRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, &session);
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(session.body.size()));
            break;
    }
}

// Body, header and progress go to the session's request.
void SetCallbacks(CURL* easy, CurlSession& session) {
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &session);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &session);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &session);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &OnSocketOption);
}

// The request's own header lines, held by the session for the transfer.
void SetHeaderLines(CURL* easy, CurlSession& session, const NetworkOptions& options) {
    for (const NetworkOptions::Entry& entry : options.GetEntries()) {
        if (entry.id != OptHeaderLine || entry.value.GetType() != TypeOf<CStringA>()) continue;
        const CStringA& line = *static_cast<const CStringA*>(entry.value.GetValuePtr());
        const std::string text(line.Ptr(), size_t(line.Length()));
        if (curl_slist* list = curl_slist_append(session.headers, text.c_str())) session.headers = list;
    }
    if (session.headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, session.headers);
}

// Authentication, resume, range, speed, encoding and timeouts, as present.
void SetTransferOptions(CURL* easy, const NetworkOptions& options) {
    if (options.IsPresent(OptBasicAuth)) curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    if (const long* v = options.FindLong(OptResumeFrom)) curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, curl_off_t(*v));
    if (const CStringA* v = options.FindString(OptRange)) {
        const std::string range(v->Ptr(), size_t(v->Length()));
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    }
    if (const long* v = options.FindLong(OptMaxRecvSpeed))
        curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(*v));
    if (const CStringA* v = options.FindString(OptCredentials)) {
        const std::string credentials(v->Ptr(), size_t(v->Length()));
        curl_easy_setopt(easy, CURLOPT_USERPWD, credentials.c_str());
    }
    if (const CStringA* v = options.FindString(OptAcceptEncoding)) {
        // Only the header: bodies stay encoded until FireRequests inflates them.
        const std::string encoding(v->Ptr(), size_t(v->Length()));
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, encoding.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }
    if (options.IsPresent(OptVerbose)) {
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &OnDebug);
    }
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
}

// Time-outs, the low-speed rule and the largest body: the kind's, under what the set gives itself.
void SetLimits(CURL* easy, CurlSession& session) {
    const TransferLimits& limits = session.limits;
    if (limits.connectTimeoutMs > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    if (limits.totalTimeoutMs > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    if (limits.lowSpeedLimit > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedLimit);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (limits.lowSpeedTimeMs + 999) / 1000);
    }
    // An announced length past the largest body is refused before any of it is read.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBody));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, session.errorText);
}

// What ended a transfer the library reports as ended with `result`.
TransferStop StopOf(const CurlSession& session, CURLcode result) {
    if (session.stop != TransferStop::None) return session.stop;
    if (result == CURLE_FILESIZE_EXCEEDED) return TransferStop::BodySize;
    // The library names the low-speed rule in its error text alone.
    if (result == CURLE_OPERATION_TIMEDOUT && std::strstr(session.errorText, "too slow")) return TransferStop::LowSpeed;
    return TransferStop::None;
}

// Certificate and host checks, on unless the request switches them off;
// the first switch-off of the transfer thread logs a warning.
void SetTlsVerification(CURL* easy, const NetworkOptions& options, bool& warningLogged) {
    const long* verify = options.FindLong(OptVerifyTls);
    if (verify && *verify == 0) {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        if (!warningLogged) {
            warningLogged = true;
            TMLOG(LogWarning, "CurlMultiSession: TLS certificate and host name verification is switched off");
        }
    } else {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    }
}

}  // namespace

namespace tm_private {

// Queue mutex held: a request that cannot be performed ends with code -1.
void CurlMultiState::Fail(const shared_ptr<NetworkRequest>& request, const char* text, int code) {
    TMLOG(LogError, text);
    finished.push_back(FinishedRecord{request, ErrorReason{CString::FromUtf8(TDesC8(text)), CString(), code}});
}

int CurlMultiState::WaitingPings(const std::string& server) const {
    return int(std::count_if(added.begin(), added.end(), [&server](const AddedRecord& r) {
        return r.kind == RequestKind::Ping && r.server == server;
    }));
}

void CurlMultiState::DropPing(AddedRecord& record, const std::string& why, std::vector<std::string>& lines) {
    if (droppingPings.insert(record.server).second)
        lines.push_back("CurlMultiSession: pings to " + record.server + " are dropped unsent: " + why +
                        "; the server is slow or unreachable (no further line while its pings wait)");
    CStringA text;
    text.Format("Ping dropped unsent: %s, url=%S", why.c_str(), MaskUrlSecrets(record.request->GetUrl()));
    finished.push_back(FinishedRecord{std::move(record.request),
                                      ErrorReason{CString::FromUtf8(text), CString(), kPingDroppedErrorCode}, true});
}

void CurlMultiState::DropStalePings(std::vector<std::string>& lines) {
    const uint32_t now = GetTickCount();
    for (auto it = added.begin(); it != added.end();) {
        if (it->kind == RequestKind::Ping && now - it->addedAt >= kMaxPingWaitMs) {
            DropPing(*it, "one waited " + std::to_string(kMaxPingWaitMs / 1000) + " s for a slot", lines);
            it = added.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(droppingPings, [this](const std::string& server) { return WaitingPings(server) == 0; });
}

void CurlMultiState::StartWaiting() {
    if (added.empty()) return;
    SlotCount all;
    // Node-based: a server's count stays where it is while others are added.
    std::map<std::string, SlotCount> byServer;
    for (const auto& [easy, session] : transfers) {
        all.Hold(session->slot, session->kind);
        byServer[session->server].Hold(session->slot, session->kind);
    }
    for (auto it = added.begin(); it != added.end() && int(transfers.size()) < limit;) {
        SlotCount& server = byServer[it->server];
        const TransferSlot slot = ChooseSlot(it->kind, slotLimits, all, server);
        if (slot == TransferSlot::None) {
            ++it;
            continue;
        }
        AddedRecord record = std::move(*it);
        it = added.erase(it);
        record.slot = slot;
        const size_t before = transfers.size();
        AddSync(record);
        if (transfers.size() == before) continue;
        all.Hold(slot, record.kind);
        server.Hold(slot, record.kind);
    }
}

void CurlMultiState::BoundCookies(CURL* easy, const std::string& cookieFile) {
    // The file libcurl writes: its head of comment lines, then one line per cookie.
    constexpr int64_t kJarHeadBytes = 512;
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return;
    int64_t bytes = kJarHeadBytes;
    int count = 0;
    for (const curl_slist* cookie = cookies; cookie; cookie = cookie->next, ++count)
        bytes += int64_t(std::strlen(cookie->data)) + 1;
    curl_slist_free_all(cookies);
    if (bytes <= kMaxCookieJarBytes) return;
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    TMLOG(LogWarning, "CurlMultiSession: ", count, " cookies of ", bytes, " bytes passed the cookie jar's ",
          kMaxCookieJarBytes, ": all dropped");
    // The handle reads its cookie file again as it writes the jar, which would
    // bring the dropped cookies back: the file goes with them.
    if (!cookieFile.empty() && ::unlink(cookieFile.c_str()) != 0 && errno != ENOENT)
        TMLOG(LogWarning, "CurlMultiSession: the cookie jar ", cookieFile.c_str(), " cannot be emptied: ",
              std::strerror(errno));
}

void CurlMultiState::SetAsideOversizedJar(const std::string& path) {
    struct stat jar {};
    if (::stat(path.c_str(), &jar) != 0 || jar.st_size <= kMaxCookieJarBytes) return;
    const std::string aside = path + ".bad";
    CStringA why;
    if (SetAsideFile(TDesC8(path.c_str()), why))
        TMLOG(LogWarning, "CurlMultiSession: the cookie jar ", path.c_str(), " holds ", int64_t(jar.st_size),
              " bytes, past its ", kMaxCookieJarBytes, ": set aside unread as ", aside.c_str());
    else
        TMLOG(LogError, "CurlMultiSession: the cookie jar ", path.c_str(), " holds ", int64_t(jar.st_size),
              " bytes, past its ", kMaxCookieJarBytes, ", and cannot be set aside: ", why);
}

// Transfer thread, queue mutex held: maps the request's options onto a new transfer.
void CurlMultiState::AddSync(const AddedRecord& record) {
    const shared_ptr<NetworkRequest>& request = record.request;
    const shared_ptr<NetworkOptions> options = request->GetOptions();
    if (!options) return Fail(request, "Network option NULL", -1);
    const int method = SelectMethod(*options);
    if (method == 0) return Fail(request, "Unknown http method", -1);

    CURL* easy = curl_easy_init();
    if (!easy) return Fail(request, "CurlMultiSession: cannot create a transfer", -CURLE_FAILED_INIT);
    const RequestKind kind = GetRequestKind(*options);
    shared_ptr<CurlSession> session(new CurlSession(easy, request, this, GetTransferLimits(*options), kind));
    session->server = record.server;
    session->slot = record.slot;

    const std::string url(request->GetUrl().Ptr(), size_t(request->GetUrl().Length()));
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    UseViewerProxy(easy, url);
    SetMethod(easy, *session, *options, method);
    if (options->IsPresent(OptFollowRedirects)) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    }
    SetCallbacks(easy, *session);

    // The jar is the back end's: pictures, texts and downloads neither send nor keep its cookies.
    if (!cookiePath.IsEmpty() && UsesCookieJar(kind)) {
        const bool read = options->IsPresent(OptCookieRead);
        const bool write = options->IsPresent(OptCookieWrite);
        const std::string path(cookiePath.Ptr(), size_t(cookiePath.Length()));
        if (read) {
            SetAsideOversizedJar(path);
            curl_easy_setopt(easy, CURLOPT_COOKIEFILE, path.c_str());
            session->cookieFile = path;
        }
        if (write) curl_easy_setopt(easy, CURLOPT_COOKIEJAR, path.c_str());
        if ((read || write) && share) curl_easy_setopt(easy, CURLOPT_SHARE, share);
        session->cookieJar = read || write;
    }
    // The manager's user agent as it was when the request was added.
    if (!record.userAgent.IsEmpty()) {
        const std::string agent(record.userAgent.Ptr(), size_t(record.userAgent.Length()));
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    }
    SetHeaderLines(easy, *session, *options);
    SetTransferOptions(easy, *options);
    SetLimits(easy, *session);
    SetTlsVerification(easy, *options, tlsWarningLogged);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return Fail(request, "Curl error", -CURLE_FAILED_INIT);
    transfers[easy] = session;
}

}  // namespace tm_private

// ---- CurlMultiSession ----

CurlMultiSession::CurlMultiSession(int limit) : m_State(new CurlMultiState()) {
    m_State->limit = limit;
    // The back end's and the texts' own slots stay out of the share.
    m_State->slotLimits.shared = std::max(1, limit - (kTransferSlots - kSharedTransferSlots));
    m_State->slotLimits.pings = std::min(kPingTransferSlots, m_State->slotLimits.shared);
    m_State->multi = curl_multi_init();
    TMCHECKM(m_State->multi, "CurlMultiSession: curl_multi_init failed");
    m_State->share = curl_share_init();
    if (m_State->share) {
        curl_share_setopt(m_State->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(m_State->share, CURLSHOPT_LOCKFUNC, &LockShare);
        curl_share_setopt(m_State->share, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
        curl_share_setopt(m_State->share, CURLSHOPT_USERDATA, m_State.get());
    }
}

CurlMultiSession::~CurlMultiSession() {
    CurlMultiState& s = *m_State;
    TMLOG(LogInfo, "~CurlMultiSession");
    if (!s.transfers.empty()) TMLOG(LogInfo, "Sessions: << ", s.transfers.size());
    if (!s.added.empty()) TMLOG(LogInfo, "Added: << ", s.added.size());
    if (!s.removed.empty()) TMLOG(LogInfo, "Removed: << ", s.removed.size());
    if (!s.finished.empty()) TMLOG(LogInfo, "Finished: << ", s.finished.size());
    for (const auto& [easy, session] : s.transfers) curl_multi_remove_handle(s.multi, easy);
    // Easy handles go before the multi handle and the share they use.
    s.transfers.clear();
    curl_multi_cleanup(s.multi);
    if (s.share) curl_share_cleanup(s.share);
}

void CurlMultiSession::AddRequest(const shared_ptr<NetworkRequest>& request, const CStringA& userAgent) {
    // Read once here: the transfer thread weighs waiting requests at every pass.
    const shared_ptr<NetworkOptions> options = request->GetOptions();
    tm_private::AddedRecord record{request, userAgent, options ? GetRequestKind(*options) : RequestKind::Other,
                                   ServerOf(request->GetUrl()), GetTickCount()};
    std::vector<std::string> lines;
    {
        CurlMultiState& s = *m_State;
        PlatformMutex::Guard guard(s.queueMutex);
        s.pending = 1;
        if (record.kind == RequestKind::Ping && s.WaitingPings(record.server) >= kMaxWaitingPingsPerServer)
            s.DropPing(record, std::to_string(kMaxWaitingPingsPerServer) + " wait already", lines);
        else
            s.added.push_back(std::move(record));
    }
    for (const std::string& line : lines) TMLOG(LogWarning, TDesC8(line.c_str()));
    Signal();
}

void CurlMultiSession::CancelRequest(const shared_ptr<NetworkRequest>& request) {
    CurlMultiState& s = *m_State;
    {
        PlatformMutex::Guard guard(s.queueMutex);
        auto added = std::find_if(s.added.begin(), s.added.end(),
                                  [&](const tm_private::AddedRecord& r) { return r.request == request; });
        if (added != s.added.end()) {
            s.added.erase(added);
        } else if (std::any_of(s.finished.begin(), s.finished.end(),
                               [&](const tm_private::FinishedRecord& r) { return r.request == request; })) {
            std::erase_if(s.finished, [&](const tm_private::FinishedRecord& r) { return r.request == request; });
            s.chunks.erase(request);
        } else if (s.HasTransfer(request.get())) {
            s.pending = 1;
            s.removed.push_back(request);
        }
    }
    Signal();
}

void CurlMultiSession::SetSettings(const shared_ptr<Cookie>& settings) {
    m_State->settings = settings;
    PlatformMutex::Guard guard(m_State->queueMutex);
    m_State->cookiePath = settings ? settings->GetPath() : CStringA();
}

void CurlMultiSession::Signal() {
    // Under the wait mutex, so a wait that is about to begin cannot miss it.
    PlatformMutex::Guard guard(m_State->waitMutex);
    m_State->condition.Signal();
}

CurlMultiSession::Counts CurlMultiSession::GetCounts() {
    CurlMultiState& s = *m_State;
    PlatformMutex::Guard guard(s.queueMutex);
    return Counts{s.transfers.size(), s.added.size(), s.finished.size(), s.removed.size(), s.chunks.size()};
}

int CurlMultiSession::Perform() {
    CurlMultiState& s = *m_State;
    {
        PlatformMutex::Guard guard(s.waitMutex);
        if (!s.pending) s.condition.WaitFor(s.waitMutex, 100);
    }

    // Sessions are destroyed unlocked: cleaning up an easy handle may write the cookie jar.
    std::vector<shared_ptr<CurlSession>> ended;
    {
        PlatformMutex::Guard guard(s.queueMutex);
        s.StartWaiting();
        for (auto it = s.removed.begin(); it != s.removed.end();) {
            const NetworkRequest* request = it->get();
            auto transfer = s.FindTransfer(request);
            if (transfer == s.transfers.end()) {
                ++it;
                continue;
            }
            s.EndTransfer(transfer, ended);
            s.chunks.erase(*it);
            std::erase_if(s.finished, [&](const tm_private::FinishedRecord& r) { return r.request.get() == request; });
            s.released.push_back(std::move(*it));
            it = s.removed.erase(it);
        }
    }
    ended.clear();

    long libraryTimeout = -1;
    curl_multi_timeout(s.multi, &libraryTimeout);
    int waitMs = 1000;
    if (libraryTimeout >= 0) waitMs = libraryTimeout < 2000 ? int(libraryTimeout) : 1000;
    // Returns at once when the library has no socket to wait on.
    int ready = 0;
    if (curl_multi_wait(s.multi, nullptr, 0, waitMs, &ready) != CURLM_OK) return 0;

    int running = 0;
    curl_multi_perform(s.multi, &running);

    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(s.multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        shared_ptr<CurlSession> session;
        {
            PlatformMutex::Guard guard(s.queueMutex);
            auto found = s.transfers.find(easy);
            if (found != s.transfers.end()) session = found->second;
        }
        if (!session) {
            curl_multi_remove_handle(s.multi, easy);
            continue;
        }
        NetworkRequest* request = session->request.get();
        long status = 0;
        curl_off_t size = 0;
        curl_off_t speed = 0;
        double total = 0.0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &size);
        curl_easy_getinfo(easy, CURLINFO_SPEED_DOWNLOAD_T, &speed);
        curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME, &total);
        request->SetResponseCode(int32_t(status));
        request->SetStatistics(double(size) / 1024.0, double(speed) / 1024.0, total);

        PlatformMutex::Guard guard(s.queueMutex);
        if (s.IsRemoved(request)) {
            s.chunks.erase(session->request);
            s.EraseRemoved(request);
        } else {
            s.finished.push_back(tm_private::FinishedRecord{
                session->request,
                tm_private::MakeTransferError(int(result), status, session->limits, StopOf(*session, result),
                                              GetTickCount() - request->GetStartTick(), request->GetUrl())});
        }
        session.reset();
        s.EndTransfer(s.transfers.find(easy), ended);
    }
    ended.clear();

    PlatformMutex::Guard guard(s.queueMutex);
    for (auto it = s.removed.begin(); it != s.removed.end();) {
        if (s.HasTransfer(it->get())) {
            ++it;
        } else {
            s.released.push_back(std::move(*it));
            it = s.removed.erase(it);
        }
    }
    // Waiting requests keep the flag set, so a wake-up lost to this write costs no idle wait.
    s.pending = running > 0 || !s.added.empty() ? 1 : 0;
    return running;
}

namespace {

// Main thread: a gzip body becomes its inflated content, at most the request's
// largest body; an inflated body past it is the size error. A body that does
// not inflate stays as received.
ErrorReason InflateBody(NetworkRequest& request) {
    const CStringA encoding = request.GetHeader("Content-Encoding");
    const shared_ptr<Blob>& body = request.GetBody();
    if (encoding.Length() <= 3 || encoding.Des().Find("gzip") < 0 || !body) return ErrorReason();
    const shared_ptr<NetworkOptions>& options = request.GetOptions();
    const TransferLimits limits = options ? GetTransferLimits(*options) : GetKindLimits(RequestKind::Other);
    std::vector<uint8_t>& bytes = body->GetVector();
    std::vector<uint8_t> inflated;
    if (Inflate(inflated, bytes.data(), bytes.data() + bytes.size(), size_t(limits.maxBody))) {
        bytes.swap(inflated);
        return ErrorReason();
    }
    if (int64_t(inflated.size()) >= limits.maxBody) {
        body->Clear();
        return tm_private::MakeTransferError(0, request.GetResponseCode(), limits, TransferStop::BodySize,
                                             GetTickCount() - request.GetStartTick(), request.GetUrl());
    }
    TMLOG(LogError, "uncompress fail");
    return ErrorReason();
}

}  // namespace

void CurlMultiSession::FireRequests() {
    CurlMultiState& s = *m_State;
    {
        std::vector<shared_ptr<NetworkRequest>> released;
        std::vector<std::string> lines;
        {
            PlatformMutex::Guard guard(s.queueMutex);
            released.swap(s.released);
            // Here, on every turn of the main loop, whatever the transfers do:
            // the stale pings fail with the deliveries below.
            s.DropStalePings(lines);
        }
        for (const std::string& line : lines) TMLOG(LogWarning, TDesC8(line.c_str()));
    }
    const uint32_t start = GetTickCount();
    int count = 0;
    const char* type = "";
    for (;;) {
        std::unique_lock<std::mutex> lock(s.queueMutex.Native());
        if (!s.chunks.empty()) {
            auto entry = s.chunks.begin();
            const shared_ptr<NetworkRequest> request = entry->first;
            if (s.IsRemoved(request.get())) {
                s.chunks.erase(entry);
                continue;
            }
            const std::deque<std::vector<char>> data = std::move(entry->second);
            s.chunks.erase(entry);
            lock.unlock();
            // Unlocked, so OnData may add or cancel requests; a cancel stops the rest.
            bool first = true;
            for (const std::vector<char>& chunk : data) {
                if (!first) {
                    lock.lock();
                    const bool removed = s.IsRemoved(request.get());
                    lock.unlock();
                    if (removed || !request->IsInFlight()) break;
                }
                first = false;
                request->OnData(chunk.data(), int(chunk.size()));
            }
            type = "";
        } else {
            if (s.finished.empty()) return;
            tm_private::FinishedRecord record = std::move(s.finished.front());
            s.finished.pop_front();
            if (s.IsRemoved(record.request.get())) {
                s.EraseRemoved(record.request.get());
                continue;
            }
            lock.unlock();
            NetworkRequest& request = *record.request;
            if (record.error.code == 0) record.error = InflateBody(request);
            if (record.error.code == 0) {
                request.Finished();
            } else {
                if (!record.logged)
                    TMLOG(LogWarning, "CurlMultiSession::Error: ", record.error.code, " ", record.error.error,
                          " url=", tm_private::MaskUrlSecrets(request.GetUrl()));
                request.FinishedWithError(record.error);
            }
            type = kRequestTypeName;
        }
        ++count;
        const uint32_t elapsed = GetTickCount() - start;
        if (elapsed > 100) {
            if (count == 1)
                TMLOG(LogWarning, "CurlMultiSession::FireRequests: request (type ", type, ") took ", elapsed,
                      "ms to process");
            else
                TMLOG(LogWarning, "CurlMultiSession::FireRequests: processing ", count, " requests took ", elapsed,
                      "ms, longest request type was ", type);
            return;
        }
    }
}

// ---- CurlUpdater ----

// The transfer thread: runs the manager's passes until stopped.
class CurlUpdater : public PlatformRunnable {
public:
    explicit CurlUpdater(CurlManager* manager) : m_Manager(manager) {}
    ~CurlUpdater() override {
        RequestStop();
        Join();
    }

protected:
    // Transfer thread.
    void Run() override {
        while (!IsStopRequested()) Guarded("CurlUpdater::Run", [this] { m_Manager->Perform(); });
    }

private:
    CurlManager* m_Manager;
};

// ---- CurlManager ----

CurlManager::CurlManager() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_UserAgent = "orbtv_agent/1.0";
    m_DefaultOptions = shared_ptr<NetworkOptions>(new NetworkOptions());
    m_DefaultOptions->Set(OptGet, 1L);
    m_DefaultOptions->Set(OptFollowRedirects, 1L);
    m_DefaultOptions->Set(OptCookieRead, 1L);
    m_DefaultOptions->Set(OptCookieWrite, 1L);
    m_DefaultOptions->Set(OptUserAgent, m_UserAgent);
    m_Session = shared_ptr<CurlMultiSession>(new CurlMultiSession(12));
    m_Queue = DispatchQueue::GetCurrent();
    m_Updater = shared_ptr<CurlUpdater>(new CurlUpdater(this));
    m_Updater->Start();
}

CurlManager::~CurlManager() {
    TMLOG(LogInfo, "CurlManager updater stop");
    m_Updater->RequestStop();
    m_Session->Signal();
    m_Updater->Join();
    m_Updater.reset();
    m_Worker.reset();
    m_Queue->Clear();
    m_Session.reset();
    curl_global_cleanup();
    TMLOG(LogInfo, "~CurlManager");
}

int CurlManager::Perform() {
    const int running = m_Session->Perform();
    m_Running.store(running, std::memory_order_relaxed);
    return running;
}

void CurlManager::AddRequest(const shared_ptr<NetworkRequest>& request) {
    if (!request) return;
    // The user agent travels with the queued request, not through a set other requests share.
    if (!request->GetOptions()) request->SetOptions(m_DefaultOptions);
    if (const shared_ptr<Blob>& body = request->GetBody()) body->Clear();
    m_Session->AddRequest(request, m_UserAgent);
}

void CurlManager::CancelRequest(const shared_ptr<NetworkRequest>& request) {
    if (request) m_Session->CancelRequest(request);
}

void CurlManager::SetSettings(const shared_ptr<Cookie>& settings) {
    NetworkManager::SetSettings(settings);
    m_Session->SetSettings(settings);
}

void CurlManager::SetUserAgent(const CStringA& userAgent) {
    NetworkManager::SetUserAgent(userAgent);
    // A new default set: the old one may be read by transfers that are being set up.
    shared_ptr<NetworkOptions> options = m_DefaultOptions->Clone();
    options->Set(OptUserAgent, userAgent);
    m_DefaultOptions = options;
}

bool CurlManager::IsSslError(int code) { return code == -35 || code == -58 || code == -60; }

void CurlManager::RunAsync(Functor job, Functor completion) {
    if (!m_Worker) {
        // Kept only once its thread runs: a failed start throws and the next call tries again.
        shared_ptr<Worker> worker = Worker::Create();
        worker->Start();
        m_Worker = std::move(worker);
    }
    // The functors are counted plainly: they are released on the main thread only,
    // through the completion task or the worker's and the queue's own clean-up.
    struct Pending {
        Functor job;
        Functor completion;
        bool done = false;
    };
    auto pending = std::make_shared<Pending>(Pending{std::move(job), std::move(completion)});
    m_AsyncJobs.fetch_add(1, std::memory_order_acq_rel);
    m_Worker->Push([pending = std::move(pending), queue = m_Queue, jobs = &m_AsyncJobs](Condition&) mutable {
        // Worker thread.
        pending->done = Guarded("CurlManager::RunAsync", [&] { pending->job(); });
        PlatformMutex::Guard guard(queue->GetMutex());
        queue->Post([task = std::move(pending), jobs] {
            // Main thread, from its dispatch queue; a failed job has no completion.
            // The manager is alive: its destructor drops the tasks still queued.
            jobs->fetch_sub(1, std::memory_order_acq_rel);
            if (task->done) task->completion();
        });
    });
}

}  // namespace mirel::tm
