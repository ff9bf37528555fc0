#pragma once
// Web images as image readers. The plain request decodes the file once the
// whole body has arrived; the progressive one hands out a reader every time
// another complete scan of a JPEG has arrived (at most every 500 ms), so a
// progressive JPEG sharpens on screen while it downloads:
//
//     auto handle = tm::FireProgressiveImageRequest(manager, url, onProgress, onImage, onError, nullptr);
//     // onProgress / onImage get {url, file, reader}; onError an ErrorReason (code -1: no image)
//     // releasing the last reference to `handle` cancels: no further call comes
//
// Every callback runs on the main thread.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Graphics/ImageReader.h"
#include "Periphery/NetworkRequest.h"

#include <cstdint>

namespace mirel::tm {

class NetworkManager;

// What success and progress callbacks receive.
struct TWebImage {
    CStringA url;
    shared_ptr<FileInMemory> file;  // the received body (a Blob)
    shared_ptr<ImageReader> reader;
};

// The error record of a download that gave no image: empty texts, code -1.
ErrorReason MakeNoImageError();

// Turns the body of one plain file request into an image reader.
class FileToImageConverter : public Referenced {
public:
    FileToImageConverter(Function<void, TWebImage> success, Function<void, ErrorReason> failure)
        : m_Success(std::move(success)), m_Failure(std::move(failure)) {}

    // Main thread: decodes the body; without one the failure callback gets code -1.
    void OnFile(TWebFile file);
    // Main thread: hands the error on.
    void OnError(ErrorReason error);

private:
    Function<void, TWebImage> m_Success;
    Function<void, ErrorReason> m_Failure;
};

// A download in chunks delivered on the main thread (delivery mode 1).
class ProgressiveImageRequest : public NetworkRequest {
public:
    // Minimum milliseconds between two progress calls.
    static constexpr uint32_t kProgressInterval = 500;

    ProgressiveImageRequest(NetworkManager* owner, const CStringA& url, Function<void, TWebImage> progress,
                            Function<void, TWebImage> success, Function<void, ErrorReason> failure,
                            shared_ptr<NetworkOptions> options);
    ~ProgressiveImageRequest() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Main thread: appends the chunk; for a JPEG, a progress call when a new
    // complete scan arrived and the pacing allows. Ignored once cancelled.
    void OnData(const char* data, int length) override;
    // Main thread: drops the success and failure callbacks, then withdraws the request.
    void Cancel() override;
    // Main thread: the success callback with the final reader, or the failure
    // callback (code -1) when nothing arrived.
    void Finished() override;
    // Main thread: the failure callback with the error.
    void FinishedWithError(const ErrorReason& error) override;

    // The detected kind (tm::ImageFormat: 0 not yet known, 1 JPEG, 2 PNG, 5 other).
    int32_t GetImageKind() const noexcept { return m_ImageKind; }
    const shared_ptr<ImageReader>& GetReader() const noexcept { return m_Reader; }

private:
    mutable WeakSelfHolder m_WeakSelf;
    Function<void, TWebImage> m_Progress;
    Function<void, TWebImage> m_Success;
    Function<void, ErrorReason> m_Failure;
    uint32_t m_MinInterval = kProgressInterval;
    shared_ptr<ImageReader> m_Reader;
    int32_t m_ImageKind = 0;
    bool m_Cancelled = false;
    int32_t m_ReportedScans = 0;
    // Tick of the last progress call (tm::GetTickCount, milliseconds).
    uint32_t m_LastProgressTime = 0;
    uint32_t m_LastProgressSize = 0;
};

// A plain request whose body becomes an image reader once complete; null
// without a manager. Null options take the manager's picture set
// (GetDefaultOptions(RequestKind::Picture)).
shared_ptr<RequestHandleImpl<FileRequest>> FireImageRequest(NetworkManager* manager, const CStringA& url,
                                                            Function<void, TWebImage> success,
                                                            Function<void, ErrorReason> failure,
                                                            shared_ptr<NetworkOptions> options);

// A progressive request; null without a manager. Null options take the
// manager's picture set.
shared_ptr<RequestHandleImpl<ProgressiveImageRequest>> FireProgressiveImageRequest(
    NetworkManager* manager, const CStringA& url, Function<void, TWebImage> progress,
    Function<void, TWebImage> success, Function<void, ErrorReason> failure, shared_ptr<NetworkOptions> options);

}  // namespace mirel::tm
