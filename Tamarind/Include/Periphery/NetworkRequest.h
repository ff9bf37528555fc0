#pragma once
// HTTP requests: the option list, the error record, the body container, the
// request base with its completions, the handle that keeps a request alive
// and the plain whole-body request.
//
//     auto handle = tm::FireFileRequest(url, onFile, onError, options.GetOptionsForGet(), manager);
//     // releasing the last reference to `handle` cancels the request silently

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"
#include "FIO/VFS.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace mirel::tm {

class NetworkManager;

// Option ids the transfer layer interprets.
enum NetworkOptionId : int32_t {
    OptGet = 1,               // long: method GET
    OptHead = 2,              // long: method HEAD
    OptDelete = 3,            // long: method DELETE
    OptPut = 4,               // long: method PUT, the body is option 16
    OptPatch = 5,             // long: method PATCH
    OptFollowRedirects = 6,   // long
    OptCookieRead = 9,        // long: read the cookie file (a BackEnd request's only)
    OptCookieWrite = 10,      // long: write the cookie file (a BackEnd request's only)
    OptBasicAuth = 11,        // long
    OptUserAgent = 12,        // string
    OptPost = 13,             // long: method POST, the body is option 16
    OptCredentials = 15,      // string: "user:password"
    OptBody = 16,             // string
    OptVerbose = 18,          // long
    OptAcceptEncoding = 19,   // string
    OptTotalTimeout = 20,     // long, milliseconds
    OptConnectTimeout = 21,   // long, milliseconds
    OptResumeFrom = 22,       // long, bytes
    OptVerifyTls = 23,        // long: 0 switches peer and host verification off
    OptHeaderLine = 24,       // string: one extra request header line per entry
    OptMaxRecvSpeed = 25,     // long, bytes per second
    OptRange = 26,            // string, such as "0-1"
    OptMaxBodySize = 27,      // long, bytes: the largest answer body (TransferLimits.h)
    OptLowSpeedLimit = 28,    // long, bytes per second: slower than this for option 29 ends the transfer
    OptLowSpeedTime = 29,     // long, milliseconds (whole seconds for the library, rounded up)
    OptRequestKind = 30,      // long: a RequestKind, whose row fills in the limits the set leaves out
};

// An ordered list of {id, value}; a value is a long or a CStringA. Shared
// between the main thread, which builds it, and the transfer thread, which
// reads it: change a set only before it is handed to a request (Clone first).
class NetworkOptions : public StdReferenced {
public:
    struct Entry {
        int32_t id;
        variant value;
    };

    // Appends {id, value} when no entry has the id; replaces the value in place
    // when the entry holds the same type or nothing; leaves an entry of the
    // other type unchanged.
    void Set(int id, long value);
    void Set(int id, CStringA&& value);
    void Set(int id, const CStringA& value);
    // Appends an entry even when the id is present (extra header lines, id 24).
    void Append(int id, const CStringA& value);
    // Erases every entry with the id.
    void Remove(int id);
    // A new list with deep copies of every value.
    shared_ptr<NetworkOptions> Clone() const;

    // The first entry with the id when it holds a long (or a string).
    const long* FindLong(int id) const;
    const CStringA* FindString(int id) const;
    // Whether the id is present with the value type the transfer layer expects for it.
    bool IsPresent(int id) const;

    const std::vector<Entry>& GetEntries() const noexcept { return m_Entries; }

private:
    template <class T>
    void SetValue(int id, T&& value);

    std::vector<Entry> m_Entries;
};

// The failure record every completion callback of the network layer receives.
struct ErrorReason {
    CString error;         // "HTTP error", "Curl error", ...
    CString errorMessage;  // second text; the HTTP manager leaves it empty
    int32_t code = 0;      // HTTP status, or a negated transfer-layer code
};

// "ErrorReason, error: <error text in UTF-8>, code: <code>", the form log lines append.
std::ostream& operator<<(std::ostream& out, const ErrorReason& reason);

// A growable in-memory body.
class Blob : public FileInMemory {
public:
    uint32_t GetSize() override { return uint32_t(m_Data.size()); }
    // Null when the blob is empty.
    const uint8_t* GetData() override { return m_Data.empty() ? nullptr : m_Data.data(); }
    CStringA GetPath() override { return CStringA(); }

    void Append(const void* data, size_t length);
    void Clear() noexcept { m_Data.clear(); }
    std::vector<uint8_t>& GetVector() noexcept { return m_Data; }

private:
    std::vector<uint8_t> m_Data;
};

// The result of a FileRequest.
struct TWebFile {
    CStringA url;
    shared_ptr<Blob> body;  // null when the answer had no body
};

// Base of every HTTP exchange. The manager performs it on its transfer thread
// and calls exactly one completion on the main thread, unless it was cancelled.
class NetworkRequest : public StdReferenced {
public:
    // Delivery modes: 0 body data to OnData on the transfer thread as it
    // arrives; 1 body data queued and handed to OnData on the main thread.
    NetworkRequest(NetworkManager* owner, const CStringA& url, shared_ptr<NetworkOptions> options,
                   int deliveryMode);
    ~NetworkRequest() override;

    // Transfer thread in mode 0, main thread in mode 1: appends to the body.
    virtual void OnData(const char* data, int length);
    // Transfer thread: keeps one response header line as received.
    virtual void AddHeader(const char* line, int length);
    // Main thread: withdraws the request from its manager once; a cancelled
    // request never calls back. Overrides release their callbacks first.
    virtual void Cancel();
    // Main thread: the transfer ended without error.
    virtual void Finished() = 0;
    // Main thread: the transfer failed.
    virtual void FinishedWithError(const ErrorReason& error) = 0;
    // Transfer thread, with the low 32 bits of the byte counters; non-zero aborts.
    virtual int OnProgress(int downloadTotal, int downloaded, int uploadTotal, int uploaded);

    // The value of the first header line that begins with `name`, trimmed; empty when absent.
    CStringA GetHeader(const TDesC8& name) const;

    NetworkManager* GetOwner() const noexcept { return m_Owner; }
    const CStringA& GetUrl() const noexcept { return m_Url; }
    const shared_ptr<NetworkOptions>& GetOptions() const noexcept { return m_Options; }
    void SetOptions(shared_ptr<NetworkOptions> options) { m_Options = std::move(options); }
    const shared_ptr<Blob>& GetBody() const noexcept { return m_Body; }
    void SetBody(shared_ptr<Blob> body) { m_Body = std::move(body); }
    // The HTTP status of the last transfer (0 without answer), -1 before one ended.
    int32_t GetResponseCode() const noexcept { return m_ResponseCode; }
    void SetResponseCode(int32_t code) noexcept { m_ResponseCode = code; }
    bool IsInFlight() const noexcept { return m_InFlight != 0; }
    int32_t GetDeliveryMode() const noexcept { return m_DeliveryMode; }
    // GetTickCount() at construction.
    uint32_t GetStartTick() const noexcept { return m_StartTick; }
    const std::vector<CStringA>& GetHeaderLines() const noexcept { return m_HeaderLines; }
    // KiB, KiB per second and seconds of the last transfer; -1.0 before one ended.
    double GetDownloadedSize() const noexcept { return m_DownloadedSize; }
    double GetDownloadSpeed() const noexcept { return m_DownloadSpeed; }
    double GetTotalTime() const noexcept { return m_TotalTime; }
    void SetStatistics(double downloadedKiB, double speedKiB, double totalSeconds) noexcept;

protected:
    NetworkManager* m_Owner;
    int32_t m_ResponseCode = -1;
    CStringA m_Url;
    shared_ptr<NetworkOptions> m_Options;
    shared_ptr<Blob> m_Body;
    int32_t m_InFlight = 1;
    int32_t m_DeliveryMode;
    uint32_t m_StartTick;
    std::vector<CStringA> m_HeaderLines;
    double m_DownloadedSize = -1.0;
    double m_DownloadSpeed = -1.0;
    double m_TotalTime = -1.0;
};

// Keeps one request alive; its destruction cancels the request (stopping it,
// or silencing an answer that waits for delivery) and drops the reference.
// Main thread.
template <class T>
class RequestHandleImpl : public Referenced {
public:
    explicit RequestHandleImpl(shared_ptr<T> request) : m_Request(std::move(request)) {}
    ~RequestHandleImpl() override {
        if (m_Request) m_Request->Cancel();
        m_Request.reset();
    }
    RequestHandleImpl(const RequestHandleImpl&) = delete;
    RequestHandleImpl& operator=(const RequestHandleImpl&) = delete;

    const shared_ptr<T>& GetRequest() const noexcept { return m_Request; }
    T* operator->() const noexcept { return m_Request.get(); }

private:
    shared_ptr<T> m_Request;
};

// Fetches a whole body into memory; delivery mode 0.
class FileRequest : public NetworkRequest {
public:
    FileRequest(NetworkManager* owner, const CStringA& url, Function<void, TWebFile> success,
                Function<void, ErrorReason> failure, shared_ptr<NetworkOptions> options);

    // Main thread: the success callback with the URL and the body.
    void Finished() override;
    // Main thread: the failure callback with the record.
    void FinishedWithError(const ErrorReason& error) override;
    // Main thread: drops both callbacks, then withdraws the request.
    void Cancel() override;

private:
    Function<void, TWebFile> m_Success;
    Function<void, ErrorReason> m_Failure;
};

// Makes a FileRequest and hands it to the manager; null without a manager.
// Both callbacks are called on the main thread and may be empty.
shared_ptr<RequestHandleImpl<FileRequest>> FireFileRequest(const CStringA& url, Function<void, TWebFile> success,
                                                           Function<void, ErrorReason> failure,
                                                           shared_ptr<NetworkOptions> options,
                                                           NetworkManager* manager);

}  // namespace mirel::tm
