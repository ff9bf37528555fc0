/*
 * Passes stream requests to the back end's stream service, at once or after a hold. RequestStream
 * either goes straight through RequestNow or parks the request in m_Delayed, which refers to it
 * weakly so that the requester's handle decides whether it survives. When EndHold brings the count
 * to 0, ReleaseDelayed sends what is still alive. Answers come back through an applyer that
 * converts the stream for the requester.
 */
#include "ORB_ZEMO/Caches/VideoCache.h"

#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Interfaces/Stream.h"
#include "Protocols/Interfaces/TVService.h"
#include "Protocols/WebContentCache.h"
#include "SceneGraph/AnimaTrack.h"

namespace mirel::zemo {

// The two callbacks of one sent request; the functions handed to the stream
// service hold it. Called on the main thread.
class VideoStreamAsyncProviderApplyer : public tm::Referenced {
public:
    VideoStreamAsyncProviderApplyer(tm::IVideoStreamAsyncProvider::StreamFunction onStream, tm::Functor onFailure)
        : m_OnStream(std::move(onStream)), m_OnFailure(std::move(onFailure)) {}

    // A null stream calls neither function.
    void OnStream(tm::shared_ptr<orb::Stream> stream) {
        // The stream answer has no text before its address.
        if (stream && m_OnStream)
            m_OnStream(tm::shared_ptr<tm::StreamHelper>(new tm::StreamHelper(tm::TDesC8(), stream->url)));
    }
    // The reason is dropped, as the requester's failure function takes no argument.
    void OnError(tm::ErrorReason) {
        if (m_OnFailure) m_OnFailure();
    }

private:
    tm::IVideoStreamAsyncProvider::StreamFunction m_OnStream;
    tm::Functor m_OnFailure;
};

namespace {

tm::shared_ptr<tm::Referenced> RequestNow(const tm::StreamInfo& info, tm::IVideoStreamAsyncProvider::StreamFunction onStream,
                                          tm::Functor onFailure) {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    auto* streams = tm::FindService<orb::IStreamService>(services);
    if (!streams) return nullptr;
    const tm::shared_ptr<VideoStreamAsyncProviderApplyer> applyer(
        new VideoStreamAsyncProviderApplyer(std::move(onStream), std::move(onFailure)));
    return streams->RequestStream(
        info, tm::MakeMemberFunction<void, tm::shared_ptr<orb::Stream>>(applyer, &VideoStreamAsyncProviderApplyer::OnStream),
        tm::MakeMemberFunction<void, tm::ErrorReason>(applyer, &VideoStreamAsyncProviderApplyer::OnError));
}

}  // namespace

VideoCache::VideoCache(tm::shared_ptr<orb::WebContentCache> trackSource, tm::shared_ptr<tm::AnimaControl> control)
    : m_TrackSource(std::move(trackSource)), m_AnimaControl(std::move(control)) {}

VideoCache::~VideoCache() = default;

tm::shared_ptr<tm::Referenced> VideoCache::RequestStream(const tm::StreamInfo& info, StreamFunction onStream,
                                                         tm::Functor onFailure) {
    if (m_HoldCount <= 0) return RequestNow(info, std::move(onStream), std::move(onFailure));
    tm::shared_ptr<DelayedStreamRequest> request(
        new DelayedStreamRequest(info, std::move(onStream), std::move(onFailure)));
    // Stored weakly: if the requester drops the handle before the release, lock() gives null there
    // and nothing is sent.
    m_Delayed.push_back(tm::weak_ptr<DelayedStreamRequest>(request));
    return request;
}

void VideoCache::Hold() { ++m_HoldCount; }

void VideoCache::EndHold() {
    // An unmatched call is ignored. If it took the count to -1, the next Hold would reach just 0
    // and park nothing.
    if (m_HoldCount <= 0) return;
    if (--m_HoldCount == 0) ReleaseDelayed();
}

// Does not look at m_HoldCount, so a direct call sends the parked requests even during a hold.
void VideoCache::ReleaseDelayed() {
    // Taken first: a callback may park new requests while these go out.
    std::vector<tm::weak_ptr<DelayedStreamRequest>> delayed;
    delayed.swap(m_Delayed);
    // The locked reference keeps the request alive through the call, even if a callback drops the
    // handle. The functions are copied, not moved, and stay in the parked request.
    for (const tm::weak_ptr<DelayedStreamRequest>& entry : delayed)
        if (const tm::shared_ptr<DelayedStreamRequest> request = entry.lock())
            request->Request = RequestNow(request->Info, request->OnStream, request->OnFailure);
}

// Borrowed: the pointer is good as long as this cache holds its track source.
tm::IVideoPreviewFactory* VideoCache::GetTrackSource() const { return m_TrackSource.get(); }

}  // namespace mirel::zemo
