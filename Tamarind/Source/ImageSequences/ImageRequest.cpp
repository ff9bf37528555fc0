/*
 * Downloads pictures and hands them to callbacks as decoded images. The plain way wraps a file
 * request and decodes the body once it has arrived. The progressive way collects chunks in one
 * blob and reports a JPEG again as more of its scans arrive. In both, a body that is no image ends
 * in the failure callback with the same error.
 */
#include "ImageSequences/ImageRequest.h"

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "Core/Tick.h"
#include "Periphery/NetworkManager.h"

#include <utility>

namespace mirel::tm {

// Code -1 marks a body that is no image. LiveImageSequence takes only codes below -1 or from 500
// to 599 as failures that may pass, so this one does not count as passing.
ErrorReason MakeNoImageError() {
    ErrorReason error;
    error.code = -1;
    return error;
}

// ---- FileToImageConverter ----

void FileToImageConverter::OnFile(TWebFile file) {
    shared_ptr<ImageReader> reader;
    // A missing body and a body that does not decode both leave the reader null and share the
    // failure path below.
    if (file.body) reader = ReadImage(file.body);
    if (!reader) {
        if (m_Failure) m_Failure(MakeNoImageError());
        return;
    }
    if (m_Success) m_Success(TWebImage{file.url, file.body, reader});
}

void FileToImageConverter::OnError(ErrorReason error) {
    if (m_Failure) m_Failure(std::move(error));
}

// ---- ProgressiveImageRequest ----

ProgressiveImageRequest::ProgressiveImageRequest(NetworkManager* owner, const CStringA& url,
                                                 Function<void, TWebImage> progress, Function<void, TWebImage> success,
                                                 Function<void, ErrorReason> failure,
                                                 shared_ptr<NetworkOptions> options)
    : NetworkRequest(owner, url, std::move(options), 1),
      m_Progress(std::move(progress)),
      m_Success(std::move(success)),
      m_Failure(std::move(failure)) {}

ProgressiveImageRequest::~ProgressiveImageRequest() {
    m_Reader.reset();
    m_Progress.reset();
    m_Success.reset();
    m_Failure.reset();
}

// Appends the chunk to the body, finds the image kind, and for a JPEG reports progress when more
// scans can be shown. The early returns only skip a report; the data is already kept by then.
void ProgressiveImageRequest::OnData(const char* data, int length) {
    if (m_Cancelled || length <= 0) return;
    if (!m_Body) m_Body = make_shared<Blob>();
    m_Body->Append(data, size_t(length));
    const uint32_t size = m_Body->GetSize();
    // Detection waits for four bytes, which may take several small chunks, and is tried again
    // while the kind is still unknown.
    if (m_ImageKind == IMAGE_FORMAT_NONE && size >= 4) m_ImageKind = GetImageFormat(m_Body->GetData(), size);
    // Other kinds are decoded when the download ends.
    if (m_ImageKind != IMAGE_FORMAT_JPEG) return;
    // The reader is made once over the same blob that later chunks are appended to, so its scan
    // count is asked again after each of them.
    if (!m_Reader) m_Reader = CreateJPEGReader(m_Body);
    auto* jpeg = static_cast<IJPEGReader*>(m_Reader.get());

    // The first progress call is not paced: nothing was reported yet.
    const uint32_t now = GetTickCount();
    if (m_ReportedScans > 0) {
        if (size == m_LastProgressSize) return;
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32.
        if (uint32_t(now - m_LastProgressTime) <= m_MinInterval) return;
    }
    if (!jpeg->ReadHeader()) return;
    const int32_t scans = jpeg->GetAvailableScans();
    if (scans <= m_ReportedScans) return;
    // The pacing state is stored before the callback runs, since the request may be gone
    // afterwards.
    m_ReportedScans = scans;
    m_LastProgressTime = now;
    m_LastProgressSize = size;
    // A copy: the callback may release the request's last handle.
    const Function<void, TWebImage> progress = m_Progress;
    if (progress) progress(TWebImage{m_Url, m_Body, m_Reader});
}

// With both end callbacks dropped, a late Finished or FinishedWithError calls nobody. m_Progress
// can stay, because OnData returns on m_Cancelled before reaching it.
void ProgressiveImageRequest::Cancel() {
    m_Cancelled = true;
    m_Success.reset();
    m_Failure.reset();
    NetworkRequest::Cancel();
}

void ProgressiveImageRequest::Finished() {
    // A JPEG usually has its reader from OnData already; other kinds are decoded here. Without any
    // data m_Body is null, and the request fails below.
    if (!m_Reader && m_Body && m_Body->GetSize() > 0) m_Reader = ReadImage(m_Body);
    if (!m_Reader) {
        const Function<void, ErrorReason> failure = m_Failure;
        if (failure) failure(MakeNoImageError());
        return;
    }
    const Function<void, TWebImage> success = m_Success;
    if (success) success(TWebImage{m_Url, m_Body, m_Reader});
}

void ProgressiveImageRequest::FinishedWithError(const ErrorReason& error) {
    // Copied for the same reason as the progress callback in OnData.
    const Function<void, ErrorReason> failure = m_Failure;
    if (failure) failure(ErrorReason(error));
}

// ---- Request functions ----

shared_ptr<RequestHandleImpl<FileRequest>> FireImageRequest(NetworkManager* manager, const CStringA& url,
                                                            Function<void, TWebImage> success,
                                                            Function<void, ErrorReason> failure,
                                                            shared_ptr<NetworkOptions> options) {
    if (!manager) return nullptr;
    if (!options) options = manager->GetDefaultOptions(RequestKind::Picture);
    // Both bound functions share one converter, so a transfer error and an undecodable body reach
    // the same failure callback.
    shared_ptr<FileToImageConverter> converter(new FileToImageConverter(std::move(success), std::move(failure)));
    return FireFileRequest(url, MakeMemberFunction<void, TWebFile>(converter, &FileToImageConverter::OnFile),
                           MakeMemberFunction<void, ErrorReason>(converter, &FileToImageConverter::OnError),
                           std::move(options), manager);
}

shared_ptr<RequestHandleImpl<ProgressiveImageRequest>> FireProgressiveImageRequest(
    NetworkManager* manager, const CStringA& url, Function<void, TWebImage> progress,
    Function<void, TWebImage> success, Function<void, ErrorReason> failure, shared_ptr<NetworkOptions> options) {
    // Without a manager there is no request: the caller gets a null handle, and no callback is
    // called.
    if (!manager) return nullptr;
    if (!options) options = manager->GetDefaultOptions(RequestKind::Picture);
    shared_ptr<ProgressiveImageRequest> request(new ProgressiveImageRequest(
        manager, url, std::move(progress), std::move(success), std::move(failure), std::move(options)));
    manager->AddRequest(request);
    return make_shared<RequestHandleImpl<ProgressiveImageRequest>>(request);
}

}  // namespace mirel::tm
