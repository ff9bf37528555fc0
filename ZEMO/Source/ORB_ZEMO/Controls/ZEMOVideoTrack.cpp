/*
 * Stands in for a channel's preview track, which it obtains at start and then drives. Start finds
 * the channel in the model, has MakeRequest gather the channel, settings and screen values, adds
 * the track's own attributes and passes the request to the cache's track source. The resulting
 * track becomes m_Source, which UpdateTime advances from then on. If any step yields nothing,
 * m_Source is left as it was.
 */
#include "ORB_ZEMO/Controls/ZEMOVideoTrack.h"

#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "ORB_ZEMO/Caches/VideoCache.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"

namespace mirel::zemo {

namespace {

// The request's channel, setting and screen fields.
VideoTileRequest MakeRequest(const orb::Channel& channel, tm::IServiceProvider* services) {
    VideoTileRequest request;
    request.ChannelId = channel.Id;
    // The settings and the application are optional: when a service is not found, its fields keep
    // the request's defaults.
    if (ZEMOSettings* settings = tm::FindService<ZEMOSettings>(services))
        request.BitrateVariant = settings->LivePreviewBitrateVariant;
    request.VideoStream = channel.VideoStream;
    if (!channel.IconImages.empty()) request.IconUrl = channel.IconImages.front().url;
    if (tm::IGuiApplication* application = tm::FindService<tm::IGuiApplication>(services)) {
        request.ScreenWidth = application->GetResolution().LogicalSize.x;
        request.ScreenHeight = application->GetResolution().LogicalSize.y;
    }
    return request;
}

}  // namespace

ZEMOVideoTrack::ZEMOVideoTrack() = default;

ZEMOVideoTrack::ZEMOVideoTrack(const ZEMOVideoTrack& other)
    : ForwardingTextureTrack(other), ChannelId(other.ChannelId), ForceCreateTexture(other.ForceCreateTexture),
      TimeOffset(other.TimeOffset) {}

ZEMOVideoTrack::~ZEMOVideoTrack() = default;

const tm::TypeDesc* ZEMOVideoTrack::GetType() const { return tm::TypeOf<ZEMOVideoTrack>(); }

// The inner track is not among the members processed here; Start makes it from these three keys.
void ZEMOVideoTrack::Serialize(tm::ISerializator& serializator) {
    tm::IAnimaTrack::Serialize(serializator);
    serializator.Process(tm::MakeMember("ChannelId", ChannelId, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("ForceCreateTexture", ForceCreateTexture, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("TimeOffset", TimeOffset, tm::MemberFlags::Attribute));
}

bool ZEMOVideoTrack::UpdateTime(float timeStep, int32_t frameId) {
    // The inner track's own override would fetch by itself: its time step only.
    return m_Source ? m_Source->UpdateBaseTime(timeStep, frameId) : UpdateBaseTime(timeStep, frameId);
}

// There is no started mark, so another Start asks again and replaces the inner track, while an
// unsuccessful one leaves the earlier track in place.
void ZEMOVideoTrack::Start(tm::IServiceProvider* services) {
    // The model's lookup also matches a channel without a second key to the empty id.
    if (ChannelId.IsEmpty()) return;
    orb::ZEMOModel* model = tm::FindService<orb::ZEMOModel>(services);
    VideoCache* cache = tm::FindService<VideoCache>(services);
    if (!model || !cache) {
        TMLOG(tm::LogError, "ZEMOVideoTrack: no channel model or video tile cache for ", ChannelId);
        return;
    }
    const tm::shared_ptr<orb::Channel> channel = model->FindChannel(ChannelId);
    // An unknown channel ends quietly, unlike the missing services above, which are logged as an
    // error.
    if (!channel) return;
    VideoTileRequest request = MakeRequest(*channel, services);
    request.ForceCreateTexture = ForceCreateTexture;
    request.TimeOffset = TimeOffset;
    tm::IVideoPreviewFactory* source = cache->GetTrackSource();
    const tm::shared_ptr<tm::IAnimaTrack> track = source ? source->CreatePreview(request) : nullptr;
    if (!track) return;
    // Set before the track starts, so that it already starts on the cache's control and not on one
    // of its own.
    track->m_AnimaControl = cache->GetAnimaControl();
    track->Start(services);
    // Stored last: m_Source only ever receives a track that has its control and has been started.
    m_Source = track;
}

tm::shared_ptr<tm::IAnimaTrack> ZEMOVideoTrack::Clone() {
    return tm::shared_ptr<tm::IAnimaTrack>(new ZEMOVideoTrack(*this));
}

}  // namespace mirel::zemo
