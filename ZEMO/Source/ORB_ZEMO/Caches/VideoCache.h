#pragma once
// zemo::VideoCache: the application's video tile service. It asks the back
// end's stream service for the playable address of a resource, parks such
// requests while menu transitions run, and holds what the video tracks of
// tiles share: the track source (the web content cache) and one animation
// control as their common clock:
//
//     tm::shared_ptr<zemo::VideoCache> cache(new zemo::VideoCache(webContentCache, tm::AnimaControl::Create()));
//     cache->Hold();                                       // a transition starts
//     handle = cache->RequestStream(info, onStream, onFailure);  // parked
//     cache->EndHold();                                    // sent now, while `handle` lives
//
// The application offers it under TypeOf<zemo::VideoCache*>(). Main thread only.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"
#include "Video/VideoStreamAsyncProvider.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mirel::tm {
class AnimaControl;
class IVideoPreviewFactory;
}  // namespace mirel::tm

namespace mirel::orb {
class WebContentCache;
}  // namespace mirel::orb

namespace mirel::zemo {

class VideoCache : public tm::Referenced, public tm::IVideoStreamAsyncProvider {
public:
    // A request parked while the cache is held; the handle its requester
    // keeps. Once sent it keeps the stream service's handle, so the request
    // goes on exactly as long as the requester holds this one.
    class DelayedStreamRequest : public tm::WeakReferenced {
    public:
        DelayedStreamRequest(const tm::StreamInfo& info, StreamFunction onStream, tm::Functor onFailure)
            : Info(info), OnStream(std::move(onStream)), OnFailure(std::move(onFailure)) {}

        tm::StreamInfo Info;
        StreamFunction OnStream;
        tm::Functor OnFailure;
        tm::shared_ptr<tm::Referenced> Request;  // the stream service's handle, once sent
    };

    VideoCache(tm::shared_ptr<orb::WebContentCache> trackSource, tm::shared_ptr<tm::AnimaControl> control);
    ~VideoCache() override;
    VideoCache(const VideoCache&) = delete;
    VideoCache& operator=(const VideoCache&) = delete;

    // While held: a parked request, returned as the handle. Otherwise the
    // stream service's handle, or null without a stream service (then
    // nothing is called back).
    tm::shared_ptr<tm::Referenced> RequestStream(const tm::StreamInfo& info, StreamFunction onStream,
                                                 tm::Functor onFailure) override;

    // One more running transition.
    void Hold();
    // One transition less (never below 0); at 0 the parked requests go out.
    void EndHold();
    // Sends the parked requests whose holders still keep them, in order, and empties the list.
    void ReleaseDelayed();

    // Where the video tracks get their preview tracks.
    tm::IVideoPreviewFactory* GetTrackSource() const;
    // The clock the video tracks share.
    const tm::shared_ptr<tm::AnimaControl>& GetAnimaControl() const noexcept { return m_AnimaControl; }
    int32_t GetHoldCount() const noexcept { return m_HoldCount; }
    size_t GetDelayedCount() const noexcept { return m_Delayed.size(); }

private:
    std::vector<tm::weak_ptr<DelayedStreamRequest>> m_Delayed;
    tm::shared_ptr<orb::WebContentCache> m_TrackSource;
    int32_t m_HoldCount = 0;
    tm::shared_ptr<tm::AnimaControl> m_AnimaControl;
};
TM_TYPE_NAME("class zemo::VideoCache", VideoCache)

}  // namespace mirel::zemo
