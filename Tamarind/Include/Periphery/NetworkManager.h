#pragma once
// The HTTP manager: the interface every request talks to and its libcurl
// implementation. One transfer thread runs every transfer; finished transfers
// come back to the main thread through queues that the main loop drains once
// per tick:
//
//     manager->GetMultiSession()->FireRequests();  // completions run here
//     manager->GetMultiSession()->Signal();

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/TransferLimits.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mirel::tm {

class Cookie;
class DispatchQueue;
class Worker;
class CurlMultiSession;
class CurlUpdater;

// What the manager's listeners receive.
struct NetworkErrorDescription {
    shared_ptr<NetworkRequest> request;
    ErrorReason error;
};
struct NetworkSuccessfulDescription {
    shared_ptr<NetworkRequest> request;
};

class NetworkManager : public Referenced {
public:
    NetworkManager();
    ~NetworkManager() override;

    // Transfer thread: one pass of the transfer loop; returns the transfers still running.
    virtual int Perform() = 0;
    // The value the last Perform returned.
    virtual int GetRunningCount() = 0;
    // Main thread: queues the request for a transfer.
    virtual void AddRequest(const shared_ptr<NetworkRequest>& request) = 0;
    // Main thread: withdraws a request that waits, runs or waits for delivery.
    virtual void CancelRequest(const shared_ptr<NetworkRequest>& request) = 0;
    // Main thread: the cookie store whose file path the transfers use.
    virtual void SetSettings(const shared_ptr<Cookie>& settings);
    // Main thread: the user agent of every later request.
    virtual void SetUserAgent(const CStringA& userAgent);
    // True for the transfer layer's TLS failures (-35, -58, -60).
    virtual bool IsSslError(int code) = 0;
    // Main thread: runs `job` on a worker thread, then `completion` on this
    // thread when it processes its dispatch queue. Throws std::system_error
    // when the worker thread cannot be started.
    virtual void RunAsync(Functor job, Functor completion) = 0;

    // Main thread: hands the request and a copy of the record to the error listener, when set.
    void OnRequestError(const shared_ptr<NetworkRequest>& request, const ErrorReason& error);

    const shared_ptr<Cookie>& GetSettings() const noexcept { return m_Settings; }
    const shared_ptr<NetworkOptions>& GetDefaultOptions() const noexcept { return m_DefaultOptions; }
    // Main thread: the default set marked with the kind, for requests that
    // bring no options of their own (one shared set per kind: Clone to change it).
    shared_ptr<NetworkOptions> GetDefaultOptions(RequestKind kind);
    const CStringA& GetUserAgent() const noexcept { return m_UserAgent; }

    // Set by the application's network-status plug-in; called on the main thread.
    Function<void, NetworkErrorDescription> errorListener;
    Function<void, NetworkSuccessfulDescription> successListener;

protected:
    shared_ptr<Cookie> m_Settings;
    shared_ptr<NetworkOptions> m_DefaultOptions;
    CStringA m_UserAgent;

private:
    // GetDefaultOptions(kind) of m_KindDefaultsOf; rebuilt when the default set changes.
    const NetworkOptions* m_KindDefaultsOf = nullptr;
    std::vector<shared_ptr<NetworkOptions>> m_KindDefaults;
};

TM_TYPE_NAME("class tm::NetworkManager", NetworkManager)

namespace tm_private {
struct CurlMultiState;

// What ended a transfer besides the library's own outcome.
enum class TransferStop {
    None,
    LowSpeed,    // the low-speed rule (libcurl code 28)
    BodySize,    // the body's announced length or running total passed its largest size
    HeaderSize,  // the header lines passed kMaxHeaderBytes
};

// The record of one ended transfer: libcurl code, HTTP status (0 when none
// arrived), options 21 and 20 (0 when absent), milliseconds since the request
// was made and its URL (secrets masked in the time-out text).
ErrorReason MakeTransferError(int curlCode, long status, long connectTimeout, long totalTimeout,
                              uint32_t durationMs, const TDesC8& url);
// The same under the transfer's limits: code 28 by the low-speed rule names
// the rule ("low_speed_limit=... low_speed_time=..."), and a size stop is code
// -63 "Curl error CURLE_FILESIZE_EXCEEDED: max_size=<bytes>, url=<url>"
// ("max_header_size=" for the header lines), whatever the library answered.
ErrorReason MakeTransferError(int curlCode, long status, const TransferLimits& limits, TransferStop stop,
                              uint32_t durationMs, const TDesC8& url);
}  // namespace tm_private

// The transfer group: the libcurl multi handle, the running transfers and the
// queues between the main thread and the transfer thread.
class CurlMultiSession : public Referenced {
public:
    // At most `limit` transfers run at once.
    explicit CurlMultiSession(int limit = 12);
    ~CurlMultiSession() override;
    CurlMultiSession(const CurlMultiSession&) = delete;
    CurlMultiSession& operator=(const CurlMultiSession&) = delete;

    // Main thread: queues the request; its transfer sends `userAgent`.
    void AddRequest(const shared_ptr<NetworkRequest>& request, const CStringA& userAgent);
    void CancelRequest(const shared_ptr<NetworkRequest>& request);
    void SetSettings(const shared_ptr<Cookie>& settings);
    // Main thread: hands queued data chunks to OnData, then finished requests to
    // their completions in order of completion; after 100 ms the rest waits.
    void FireRequests();

    // Any thread: wakes the transfer thread's idle wait.
    void Signal();

    // Transfer thread: one pass; returns the number of transfers still running.
    int Perform();

    struct Counts {
        size_t transfers;
        size_t added;
        size_t finished;
        size_t removed;
        size_t chunks;
    };
    // Any thread: the sizes of the queues.
    Counts GetCounts();

private:
    std::unique_ptr<tm_private::CurlMultiState> m_State;
};

// The HTTP manager over libcurl. Main thread, but Perform (transfer thread).
class CurlManager : public NetworkManager {
public:
    // Builds the default set (1, 6, 9, 10, 12) and starts the transfer thread.
    CurlManager();
    // Stops and joins the transfer thread and the RunAsync worker, drops the
    // tasks queued on this thread's dispatch queue.
    ~CurlManager() override;
    CurlManager(const CurlManager&) = delete;
    CurlManager& operator=(const CurlManager&) = delete;

    int Perform() override;
    int GetRunningCount() override { return m_Running.load(std::memory_order_relaxed); }
    void AddRequest(const shared_ptr<NetworkRequest>& request) override;
    void CancelRequest(const shared_ptr<NetworkRequest>& request) override;
    void SetSettings(const shared_ptr<Cookie>& settings) override;
    void SetUserAgent(const CStringA& userAgent) override;
    bool IsSslError(int code) override;
    void RunAsync(Functor job, Functor completion) override;

    CurlMultiSession* GetMultiSession() const noexcept { return m_Session.get(); }
    // Any thread: the RunAsync jobs whose completion has not run yet (waiting
    // for the worker, running, or queued on the dispatch queue).
    int32_t GetAsyncJobCount() const noexcept { return m_AsyncJobs.load(std::memory_order_acquire); }

private:
    shared_ptr<CurlMultiSession> m_Session;
    std::atomic<int32_t> m_Running{0};
    std::atomic<int32_t> m_AsyncJobs{0};
    shared_ptr<DispatchQueue> m_Queue;
    shared_ptr<Worker> m_Worker;
    shared_ptr<CurlUpdater> m_Updater;
};

}  // namespace mirel::tm
