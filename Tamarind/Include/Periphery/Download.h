#pragma once
// Downloads into the virtual file system: a request that writes the body
// straight into a file (resuming a partial one, reporting progress on the
// constructing thread, giving up on a stalled transfer), a two-byte range
// probe that asks for a resource's total size, and their starters.
//
//     auto handle = tm::FireResumableDownload(manager, timers, url, "pkg.zip.download", folder,
//                                             onFile, onError, onProgress, options.GetOptionsForGet());
//     // releasing `handle` cancels the probe or the download, whichever runs

#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "FIO/VFS.h"
#include "Periphery/NetworkRequest.h"

#include <atomic>
#include <cstdint>

namespace mirel::tm {

class DispatchQueue;

// What a download's progress callback receives.
struct DownloadProgress {
    double fraction = 0.0;        // received / total, both unsigned; 0.0 without a total
    double reserved = 0.0;        // always 0.0
    int32_t total = 0;            // bytes of the whole file: resume offset + announced size; 0 when unknown
    int32_t received = 0;         // bytes of the file so far
    uint32_t lastChangeTick = 0;  // GetTickCount() when `received` last changed
};

// The stall time-out both starters use, in milliseconds.
constexpr uint32_t kDownloadStallTimeoutMs = 60000;

// Writes the body into a file of a file-system node; delivery mode 0.
class DownloadRequest : public NetworkRequest {
public:
    // Main thread. Opens `path` in `node`, never through a link at its name
    // (refused): for appending when `continueDownload`, else emptied; a
    // missing file is created exclusively. A file
    // that does not open leaves the request without a file (IsFileOpen). A
    // non-empty file without `continueDownload` throws
    // "TMCHECKM: !actualSize || continueDownload". A file already
    // `expectedSize` bytes long (a positive size) is complete: a 1 ms timer of
    // `timers` finishes the request without a transfer. Otherwise a non-empty
    // file is resumed from its end (option 22). The options are cloned and
    // name the Download kind; option 20 goes, so the connect time-out, the
    // stall rule and the file's largest size (option 27, else the kind's,
    // less what the file holds) limit the transfer.
    DownloadRequest(NetworkManager* manager, shared_ptr<ITimerManager> timers, const CStringA& url,
                    const CStringA& path, shared_ptr<FSFilter> node, Function<void, CStringA> success,
                    Function<void, ErrorReason> failure, Function<void, DownloadProgress> progress,
                    shared_ptr<NetworkOptions> options, bool continueDownload, uint32_t stallTimeout,
                    int expectedSize);
    ~DownloadRequest() override;

    // Transfer thread: appends the bytes to the file. A short write throws,
    // which ends the transfer with a write error.
    void OnData(const char* data, int length) override;
    // Main thread: drops the success and failure callbacks (progress tasks
    // already posted still call the progress callback), then withdraws the request.
    void Cancel() override;
    // Main thread: the success callback with the file path.
    void Finished() override;
    // Main thread: deletes the partial file on -18, -33 and -36 (the next
    // attempt starts afresh), -23 (a failed write) and -63 (past its largest
    // size), then the failure callback; a stall aborted by IsStalled is
    // reported as the low-speed rule's code -28 and text.
    void FinishedWithError(const ErrorReason& error) override;
    // Transfer thread: with a progress callback and a known total, hands the
    // progress record to the constructing thread's dispatch queue, at most one
    // task per pass of that queue, which delivers the latest record (libcurl
    // reports very often under a receive cap); answers 1 (abort) when the
    // transfer stalled (IsStalled), with or without a total.
    int OnProgress(int downloadTotal, int downloaded, int uploadTotal, int uploaded) override;
    // Transfer thread: true once a window of the stall time-out brought fewer
    // bytes than the stall speed over it (1 KiB a second, or a quarter of a
    // receive cap set, option 25); each window starts where the last ended.
    // The transfer layer holds the same rule in real time (options 28 and 29).
    bool IsStalled(uint32_t downloaded, uint32_t now);

    bool IsFileOpen() const noexcept { return bool(m_File); }
    // The file had its expected size already; no transfer is made.
    bool IsComplete() const noexcept { return m_Complete; }
    const CStringA& GetPath() const noexcept { return m_Path; }
    int32_t GetResumeOffset() const noexcept { return m_ResumeOffset; }

private:
    // Keeps `record` as the latest; posts a task to deliver it unless one is
    // queued or one ran in the queue's current pass. With `flush` (the end of
    // the transfer), a record not yet delivered is posted in any case.
    void PostProgress(const DownloadProgress* record, bool flush);
    // The queue's task, on the constructing thread.
    void DeliverProgress();

    Function<void, CStringA> m_Success;
    Function<void, ErrorReason> m_Failure;
    Function<void, DownloadProgress> m_Progress;
    shared_ptr<File> m_File;
    shared_ptr<FSFilter> m_Node;
    CStringA m_Path;
    int32_t m_ResumeOffset = 0;
    DownloadProgress m_Record;  // transfer thread once the transfer runs
    shared_ptr<DispatchQueue> m_Queue;
    // Between the transfer thread and the queue's task, under the mutex.
    PlatformMutex m_ProgressMutex;
    DownloadProgress m_Latest;
    bool m_LatestSent = true;
    bool m_ProgressQueued = false;
    uint64_t m_ProgressPass = UINT64_MAX;  // the queue's pass count when a task last delivered
    uint32_t m_StallTimeout;
    int64_t m_StallBytes = 0;         // what one stall window must bring
    uint32_t m_StallWindowTick = 0;   // transfer thread: where the window began
    uint32_t m_StallWindowBytes = 0;  // and the bytes received then
    std::atomic<bool> m_Stalled{false};
    shared_ptr<CyclicTimer> m_PendingCompletion;
    shared_ptr<ITimerManager> m_Timers;
    bool m_Complete = false;
    bool m_HasProgress;  // read on the transfer thread
};

// Starts a DownloadRequest with the 60000 ms stall time-out. When the file
// does not open: calls `failure` with an empty record and returns null.
// Unless the file was complete, hands the request to the manager. Null
// without a manager. Main thread; throws as the constructor does.
shared_ptr<RequestHandleImpl<DownloadRequest>> FireDownloadRequest(
    NetworkManager* manager, shared_ptr<ITimerManager> timers, const CStringA& url, const CStringA& path,
    shared_ptr<FSFilter> node, Function<void, CStringA> success, Function<void, ErrorReason> failure,
    Function<void, DownloadProgress> progress, shared_ptr<NetworkOptions> options, bool continueDownload,
    int expectedSize);

// Asks for the total size of a resource: a GET of the range "0-1" (option 26,
// verbose option 18 set) whose "Content-Range" total goes to the success
// callback; the body is ignored. Delivery mode 0.
class ContentLengthRequest : public NetworkRequest {
public:
    // The success callback takes the total (0 when the answer names none) and
    // returns a handle this request keeps while it lives. The options are cloned.
    ContentLengthRequest(NetworkManager* manager, const CStringA& url, shared_ptr<NetworkOptions> options,
                         Function<shared_ptr<Referenced>, int> success, Function<void, ErrorReason> failure);
    ~ContentLengthRequest() override;

    // Transfer thread: the body is not kept.
    void OnData(const char* data, int length) override;
    // Main thread: drops the failure callback, the kept handle (cancelling what
    // it started) and the success callback, then withdraws the request.
    void Cancel() override;
    // Main thread: the success callback with the total after the first "/" of
    // "Content-Range"; keeps the handle it returns.
    void Finished() override;
    // Main thread: the failure callback.
    void FinishedWithError(const ErrorReason& error) override;

    const shared_ptr<Referenced>& GetKeptHandle() const noexcept { return m_Handle; }

private:
    Function<shared_ptr<Referenced>, int> m_Success;
    Function<void, ErrorReason> m_Failure;
    shared_ptr<Referenced> m_Handle;
};

// Probes the size, then resumes the file with FireDownloadRequest (continue,
// the probed total as the expected size; a total of 0 means unknown). The
// returned handle owns the download's handle: releasing it cancels whichever
// of the two runs. Null without a manager. Main thread.
shared_ptr<RequestHandleImpl<ContentLengthRequest>> FireResumableDownload(
    NetworkManager* manager, shared_ptr<ITimerManager> timers, const CStringA& url, const CStringA& path,
    shared_ptr<FSFilter> node, Function<void, CStringA> success, Function<void, ErrorReason> failure,
    Function<void, DownloadProgress> progress, shared_ptr<NetworkOptions> options);

}  // namespace mirel::tm
