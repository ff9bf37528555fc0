#include "Periphery/Download.h"

#include "Core/DispatchQueue.h"
#include "Core/Exception.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/Tick.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TransferLimits.h"
#include "Periphery/Url.h"

#include <algorithm>
#include <cstdint>
#include <sys/stat.h>

#include <utility>

namespace mirel::tm {

namespace {

// libcurl's partial-file, range and bad-resume errors: the partial file cannot
// be resumed; and after a failed write (a full disk) or a body past its largest
// size, the file holds what must not be resumed either.
bool SpoilsPartialFile(int32_t code) {
    return code == -18 || code == -33 || code == -36 || code == -23 || code == kTooLargeErrorCode;
}

// Bytes a second below which a download counts as stalled: the download row's,
// but under a quarter of a receive cap the caller set (a slow cap is no stall).
long StallSpeed(const NetworkOptions& options) {
    const long row = GetKindLimits(RequestKind::Download).lowSpeedLimit;
    const long* cap = options.FindLong(OptMaxRecvSpeed);
    return cap && *cap > 0 ? std::max(1L, std::min(row, *cap / 4)) : row;
}

// A private copy of the caller's set (the manager's default set when none is given).
shared_ptr<NetworkOptions> CloneOptions(NetworkManager* manager, const shared_ptr<NetworkOptions>& options) {
    const NetworkOptions* source = options ? options.get() : manager ? manager->GetDefaultOptions().get() : nullptr;
    return source ? source->Clone() : make_shared<NetworkOptions>();
}

// Whether a link lies at the name (a filter without host paths has none).
bool IsLinkAt(FSFilter& node, const CStringA& path) {
    const CStringA full = node.GetFullPath(path);
    struct stat entry {};
    return !full.IsEmpty() && ::lstat(full.CStr(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

// The download's file, never reached through a link at its name: an existing
// one is appended to or emptied, a missing one created exclusively.
shared_ptr<File> OpenDownloadFile(FSFilter& node, const CStringA& path, bool append) {
    if (IsLinkAt(node, path)) {
        TMLOG(LogError, "DownloadRequest: refused ", path, ": a link");
        return nullptr;
    }
    if (!node.Exists(path)) return node.OpenFile(path, FSFilter::CreateNew, FSFilter::AccessWrite);
    return append ? node.OpenFile(path, FSFilter::OpenAlways, FSFilter::AccessAppend)
                  : node.OpenFile(path, FSFilter::CreateAlways, FSFilter::AccessWrite);
}

}  // namespace

// ---- DownloadRequest ----

DownloadRequest::DownloadRequest(NetworkManager* manager, shared_ptr<ITimerManager> timers, const CStringA& url,
                                 const CStringA& path, shared_ptr<FSFilter> node, Function<void, CStringA> success,
                                 Function<void, ErrorReason> failure, Function<void, DownloadProgress> progress,
                                 shared_ptr<NetworkOptions> options, bool continueDownload, uint32_t stallTimeout,
                                 int expectedSize)
    : NetworkRequest(manager, url, CloneOptions(manager, options), 0),
      m_Success(std::move(success)),
      m_Failure(std::move(failure)),
      m_Progress(std::move(progress)),
      m_Node(std::move(node)),
      m_Path(path),
      m_StallTimeout(stallTimeout),
      m_Timers(std::move(timers)),
      m_HasProgress(bool(m_Progress)) {
    m_Record.lastChangeTick = GetTickCount();
    if (m_Node) m_File = OpenDownloadFile(*m_Node, m_Path, continueDownload);
    if (!m_File) return;

    const uint32_t actualSize = m_File->GetSize();
    TMCHECKM(!actualSize || continueDownload);
    // A size of 0 or less is unknown: an empty file is not "complete" against it.
    if (expectedSize > 0 && actualSize == uint32_t(expectedSize)) {
        TMCHECKM(m_Timers, "DownloadRequest: no timer service");
        m_Complete = true;
        // The request holds the timer, so the timer fires only while the request lives.
        const Functor finish = MakeStaticFunctor([this] {
            // Main thread. Counted: the success callback may drop the last handle.
            auto self = share<DownloadRequest>(this);
            self->Finished();
        });
        m_PendingCompletion = m_Timers->AddTimer(finish, 1);
        return;
    }
    // A download ends when it stalls (fewer bytes than the stall speed over the
    // stall time-out) or passes the file's largest size, not after a total time.
    m_Options->Set(OptRequestKind, long(RequestKind::Download));
    m_Options->Remove(OptTotalTimeout);
    if (!m_Options->FindLong(OptLowSpeedLimit)) m_Options->Set(OptLowSpeedLimit, StallSpeed(*m_Options));
    m_Options->Set(OptLowSpeedTime, long(m_StallTimeout));
    m_StallBytes = int64_t(*m_Options->FindLong(OptLowSpeedLimit)) * m_StallTimeout / 1000;
    m_StallWindowTick = m_Record.lastChangeTick;
    const int64_t largest = GetTransferLimits(*m_Options).maxBody;
    if (actualSize) {
        m_ResumeOffset = int32_t(actualSize);
        m_Options->Set(OptResumeFrom, long(actualSize));
        // The rest of the file may be no longer than what the whole file may be.
        m_Options->Set(OptMaxBodySize, long(std::max<int64_t>(largest - int64_t(actualSize), 1)));
    }
    m_Queue = DispatchQueue::GetCurrent();
}

DownloadRequest::~DownloadRequest() = default;

void DownloadRequest::OnData(const char* data, int length) {
    if (length <= 0) return;
    TMCHECKM(m_File, "DownloadRequest: no open file for ", m_Path);
    const uint32_t written = m_File->Write(data, uint32_t(length));
    TMCHECKM(written == uint32_t(length), "DownloadRequest: only ", written, " of ", length, " bytes written to ",
             m_Path);
}

void DownloadRequest::Cancel() {
    m_Success.reset();
    m_Failure.reset();
    NetworkRequest::Cancel();
}

// Both completions call a copy of their callback: it may release the request's
// last handle, which cancels the request and drops the stored callbacks.
void DownloadRequest::Finished() {
    m_PendingCompletion.reset();
    m_File.reset();
    PostProgress(nullptr, true);
    const Function<void, CStringA> success = m_Success;
    if (success) success(CStringA(m_Path));
}

void DownloadRequest::FinishedWithError(const ErrorReason& error) {
    m_File.reset();
    PostProgress(nullptr, true);
    if (SpoilsPartialFile(error.code) && m_Node) m_Node->Delete(m_Path);
    ErrorReason reported = error;
    // The stall rule aborted the transfer: the error names the rule, as the transfer layer's own does.
    if (m_Stalled.load() && error.code == -42) {
        TransferLimits limits;
        limits.lowSpeedLimit = long(m_StallBytes * 1000 / std::max<uint32_t>(m_StallTimeout, 1));
        limits.lowSpeedTimeMs = long(m_StallTimeout);
        reported = tm_private::MakeTransferError(28, m_ResponseCode, limits, tm_private::TransferStop::LowSpeed,
                                                 GetTickCount() - m_StartTick, m_Url);
    }
    const Function<void, ErrorReason> failure = m_Failure;
    if (failure) failure(std::move(reported));
}

int DownloadRequest::OnProgress(int downloadTotal, int downloaded, int, int) {
    const uint32_t now = GetTickCount();
    if (IsStalled(uint32_t(downloaded), now)) return 1;
    if (!m_HasProgress) return 0;
    m_Record.reserved = 0.0;
    if (downloadTotal == 0) {
        m_Record.fraction = 0.0;
        m_Record.total = 0;
        m_Record.received = 0;
        m_Record.lastChangeTick = now;
        return 0;
    }
    m_Record.total = int32_t(uint32_t(m_ResumeOffset) + uint32_t(downloadTotal));
    const int32_t received = int32_t(uint32_t(m_ResumeOffset) + uint32_t(downloaded));
    if (received != m_Record.received) m_Record.lastChangeTick = now;
    m_Record.received = received;
    m_Record.fraction = double(uint32_t(received)) / double(uint32_t(m_Record.total));
    PostProgress(&m_Record, false);
    return 0;
}

bool DownloadRequest::IsStalled(uint32_t downloaded, uint32_t now) {
    if (now - m_StallWindowTick <= m_StallTimeout) return false;
    // Each window of the stall time-out must bring its bytes, whether or not a total was announced.
    if (int64_t(downloaded) - int64_t(m_StallWindowBytes) < m_StallBytes) {
        m_Stalled = true;
        return true;
    }
    m_StallWindowTick = now;
    m_StallWindowBytes = downloaded;
    return false;
}

void DownloadRequest::PostProgress(const DownloadProgress* record, bool flush) {
    if (!m_Queue) return;
    PlatformMutex::Guard guard(m_ProgressMutex);
    if (record) {
        m_Latest = *record;
        m_LatestSent = false;
    }
    if (m_LatestSent || m_ProgressQueued) return;
    if (!flush && m_ProgressPass == m_Queue->GetPassCount()) return;
    m_ProgressQueued = true;
    // The task counts the request (an atomic count).
    m_Queue->PostSafe([self = share<DownloadRequest>(this)] { self->DeliverProgress(); });
}

void DownloadRequest::DeliverProgress() {
    DownloadProgress record;
    {
        PlatformMutex::Guard guard(m_ProgressMutex);
        record = m_Latest;
        m_LatestSent = true;
        m_ProgressQueued = false;
        m_ProgressPass = m_Queue->GetPassCount();
    }
    m_Progress(record);
}

shared_ptr<RequestHandleImpl<DownloadRequest>> FireDownloadRequest(
    NetworkManager* manager, shared_ptr<ITimerManager> timers, const CStringA& url, const CStringA& path,
    shared_ptr<FSFilter> node, Function<void, CStringA> success, Function<void, ErrorReason> failure,
    Function<void, DownloadProgress> progress, shared_ptr<NetworkOptions> options, bool continueDownload,
    int expectedSize) {
    if (!manager) return nullptr;
    shared_ptr<DownloadRequest> request(new DownloadRequest(manager, std::move(timers), url, path, std::move(node),
                                                            std::move(success), failure, std::move(progress),
                                                            std::move(options), continueDownload,
                                                            kDownloadStallTimeoutMs, expectedSize));
    if (!request->IsFileOpen()) {
        TMLOG(LogError, "FireDownloadRequest: cannot open the file ", path);
        if (failure) failure(ErrorReason());
        return nullptr;
    }
    if (!request->IsComplete()) manager->AddRequest(request);
    return make_shared<RequestHandleImpl<DownloadRequest>>(request);
}

// ---- ContentLengthRequest ----

ContentLengthRequest::ContentLengthRequest(NetworkManager* manager, const CStringA& url,
                                           shared_ptr<NetworkOptions> options,
                                           Function<shared_ptr<Referenced>, int> success,
                                           Function<void, ErrorReason> failure)
    : NetworkRequest(manager, url, CloneOptions(manager, options), 0),
      m_Success(std::move(success)),
      m_Failure(std::move(failure)) {
    m_Options->Set(OptVerbose, 1L);
    m_Options->Set(OptRange, CStringA("0-1"));
}

ContentLengthRequest::~ContentLengthRequest() = default;

void ContentLengthRequest::OnData(const char*, int) {}

void ContentLengthRequest::Cancel() {
    m_Failure.reset();
    // Released from a local: dropping the handle cancels the download it started.
    shared_ptr<Referenced> handle = std::move(m_Handle);
    handle.reset();
    m_Success.reset();
    NetworkRequest::Cancel();
}

void ContentLengthRequest::Finished() {
    const Function<shared_ptr<Referenced>, int> success = m_Success;
    if (!success) return;
    const CStringA range = GetHeader("Content-Range");
    TDesC8 total = range.Des();
    const int32_t slash = total.FindChar('/');
    if (slash >= 0) total = total.Mid(slash + 1);
    // A total past what 32 bits hold stays past every largest size, never wraps.
    const int64_t announced = ParseInt64(total);
    shared_ptr<Referenced> handle = success(int(std::clamp<int64_t>(announced, INT32_MIN, INT32_MAX)));
    // Cancelled during the callback: the new handle goes at once and cancels what it started.
    if (!IsInFlight()) return;
    m_Handle = std::move(handle);
}

void ContentLengthRequest::FinishedWithError(const ErrorReason& error) {
    const Function<void, ErrorReason> failure = m_Failure;
    if (failure) failure(ErrorReason(error));
}

shared_ptr<RequestHandleImpl<ContentLengthRequest>> FireResumableDownload(
    NetworkManager* manager, shared_ptr<ITimerManager> timers, const CStringA& url, const CStringA& path,
    shared_ptr<FSFilter> node, Function<void, CStringA> success, Function<void, ErrorReason> failure,
    Function<void, DownloadProgress> progress, shared_ptr<NetworkOptions> options) {
    if (!manager) return nullptr;
    // Main thread, when the probe answers.
    auto start = MakeStaticFunction<shared_ptr<Referenced>, int>(
        [manager, timers, url, path, node, success, failure, progress, options](int total) -> shared_ptr<Referenced> {
            // An announced size past the largest is refused before the body is asked for.
            const TransferLimits limits = GetTransferLimits(options ? *options : *manager->GetDefaultOptions());
            if (total > limits.maxBody) {
                TMLOG(LogWarning, "FireResumableDownload: ", total, " bytes are more than ", limits.maxBody,
                      " for ", tm_private::MaskUrlSecrets(url));
                if (failure)
                    failure(tm_private::MakeTransferError(0, 206, limits, tm_private::TransferStop::BodySize, 0, url));
                return nullptr;
            }
            return FireDownloadRequest(manager, timers, url, path, node, success, failure, progress, options, true,
                                       total);
        });
    shared_ptr<ContentLengthRequest> probe(
        new ContentLengthRequest(manager, url, std::move(options), std::move(start), std::move(failure)));
    manager->AddRequest(probe);
    return make_shared<RequestHandleImpl<ContentLengthRequest>>(probe);
}

}  // namespace mirel::tm
