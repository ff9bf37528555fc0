// The stream face of the service: the stream request and its device repairs.
#include "Protocols/Halden/HaldenStreamRequest.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/Url.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Interfaces/Stream.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace mirel::orb {

using tm::data_provider::JsonProvider;

namespace {

// Assigns a list of one element, so a second call with the same name replaces the earlier value
// instead of adding to it.
void SetArgument(tm::RequestArguments& arguments, const char* name, tm::CStringA value) {
    arguments[tm::CStringA(name)] = {std::move(value)};
}

// The stream over the answer's "data"; null when "url" or "protocol" is missing.
tm::shared_ptr<Stream> ReadStream(const tm::shared_ptr<tm::SceneDataProvider>& data) {
    tm::shared_ptr<Stream> stream = tm::make_shared<Stream>(data);
    // These two fields decide whether there is a stream at all. The results of the Find calls
    // below are not checked, apart from the offset's, so a missing heartbeat, analytics, ads or
    // drm entry does not reject the stream.
    if (!data->GetStringId("url", stream->url) || !data->GetStringId("protocol", stream->protocol)) return nullptr;
    data->FindStringId("heartbeat:url", stream->heartbeatUrl);
    data->FindInt("heartbeat:interval", stream->heartbeatInterval);
    int32_t offsetSeconds = 0;
    if (data->FindInt("latest_video_offset", offsetSeconds)) {
        // Clamped rather than overflowed: the value comes from the network.
        const int64_t milliseconds = int64_t(offsetSeconds) * 1000;
        constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
        constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
        // The product is formed in 64 bits, where no int32_t times 1000 can overflow, and only
        // then narrowed. An offset of -30 becomes -30000, while 3000000 gives 3000000000, above
        // kHigh, and is stored as 2147483647.
        stream->latestVideoOffset = int32_t(milliseconds < kLow ? kLow : milliseconds > kHigh ? kHigh : milliseconds);
    }
    data->FindStringId("analytics:url", stream->analyticsUrl);
    data->FindInt("analytics:interval", stream->analyticsInterval);
    data->FindStringId("analytics_v2:additional_parameters:application_id", stream->applicationId);
    data->FindStringId("analytics_v2:additional_parameters:watch_session_id", stream->watchSessionId);
    data->FindStringId("analytics_v2:additional_parameters:resource_type", stream->resourceType);
    data->FindStringId("analytics_v2:additional_parameters:resource_uid", stream->resourceUid);
    data->FindStringId("analytics_v2:additional_parameters:user_id", stream->userId);
    data->FindStringId("analytics_v2:additional_parameters:user_type", stream->userType);
    data->FindInt("ads:enabled", stream->adsEnabled);
    data->FindInt("ads:pre_roll_count", stream->preRollCount);
    data->FindStringId("ads:url_template", stream->adsUrlTemplate);
    data->FindStringId("drm:type", stream->drmType);
    data->FindStringId("drm:license_server", stream->drmLicenseServer);
    return stream;
}

// Whether the address uses a scheme a stream of this service uses: http and
// https, and udp and rtp for a "multicast" stream. Any other (a file, a screen
// capture, a device) would have the media library open what the back end names.
bool IsStreamAddress(const tm::TDesC8& url, const tm::TDesC8& protocol) {
    // An http or https address passes whatever the protocol says. A udp address passes with the
    // protocol "multicast" and is refused with any other, so both values from the answer have to
    // agree.
    if (tm::IsHttpAddress(url)) return true;
    return protocol == tm::TDesC8("multicast") && (tm::HasUrlScheme(url, "udp") || tm::HasUrlScheme(url, "rtp"));
}

}  // namespace

// ---- orb::HaldenService ----

tm::shared_ptr<HaldenRequestHandle> HaldenService::RequestStreamUrl(const tm::StreamInfo& info,
                                                                    JsonAnswerFunction success,
                                                                    ErrorFunction failure) {
    // The resource comes from the catalogue: escaped, it names no other path.
    tm::CStringA path("v1/");
    // Type "channels" and id "42" give "v1/channels/42/stream.json". Type and id are escaped
    // separately, so the slashes that divide the path are only the ones written here.
    tm::AppendEscaped(path, info.type);
    path += "/";
    tm::AppendEscaped(path, info.id);
    path += "/stream.json";

    tm::RequestArguments arguments;
    // Multicast needs all three: a multicast network, a caller that allows it and a channel. If
    // one is missing, the caller's protocol is sent, or the service's default when the caller
    // named none.
    if (m_Settings->IsMulticastNetwork() && info.allowMulticast != 0 && info.type == "channels")
        SetArgument(arguments, "protocol", "multicast");
    else
        SetArgument(arguments, "protocol", info.protocol.IsEmpty() ? m_DefaultVideoProtocol : info.protocol);
    SetArgument(arguments, "video_codec", "h264");
    SetArgument(arguments, "audio_codec", "mp4a");
    SetArgument(arguments, "drm", info.drm.IsEmpty() ? m_DefaultDrm : info.drm);
    SetArgument(arguments, "profile", "3");
    SetArgument(arguments, "screen_width", tm::IntToStringA(info.screenWidth));
    SetArgument(arguments, "screen_height", tm::IntToStringA(info.screenHeight));
    SetArgument(arguments, "device_token", m_DeviceToken);
    // An empty or "unknown" connection type is left out of the request altogether rather than sent
    // as a value.
    if (!info.connectionType.IsEmpty() && info.connectionType != "unknown")
        SetArgument(arguments, "device_connection_type", info.connectionType);
    return SetCommonRequestArgumentsWithToken(path, arguments, m_GetOptions, std::move(success), std::move(failure),
                                              true, "");
}

tm::shared_ptr<tm::Referenced> HaldenService::RequestStream(const tm::StreamInfo& info, StreamFunction success,
                                                            ErrorFunction failure) {
    // The request refers to the service weakly, so a caller that holds on to the request does not
    // keep the service alive. The callbacks made in Start are weak in turn, so the caller has to
    // keep the returned reference for as long as it wants an answer.
    tm::shared_ptr<HaldenStreamRequest> request(
        new HaldenStreamRequest(tm::weak_ptr<HaldenService>(this), info, std::move(success), std::move(failure)));
    request->Start();
    return request;
}

// ---- orb::HaldenStreamRequest ----

HaldenStreamRequest::HaldenStreamRequest(tm::weak_ptr<HaldenService> service, const tm::StreamInfo& info,
                                         IStreamService::StreamFunction success, ErrorFunction failure)
    : m_Service(std::move(service)), m_Info(info), m_Success(std::move(success)), m_Failure(std::move(failure)) {}

HaldenStreamRequest::~HaldenStreamRequest() = default;

// Runs once for the first attempt and again after each successful repair, with m_Info unchanged,
// so the same stream is asked for each time. The arguments are built anew on each run and pick up
// the current device token. With the service gone, nothing is sent.
void HaldenStreamRequest::Start() {
    HaldenService* service = m_Service.get();
    if (!service) return;
    m_Pending = service->RequestStreamUrl(
        m_Info, tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(this, &HaldenStreamRequest::OnStream),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &HaldenStreamRequest::OnStreamFailed));
}

// Ends the request either through the success function or through Fail. A null answer, an answer
// without "data" and data without the required fields all take the same failure path.
void HaldenStreamRequest::OnStream(tm::shared_ptr<JsonProvider> answer) {
    m_Pending.reset();
    const tm::shared_ptr<tm::SceneDataProvider> data = answer ? answer->GetItem("data") : nullptr;
    // Without "data", or without its "url" or "protocol", there is nothing to play.
    const tm::shared_ptr<Stream> stream = data ? ReadStream(data) : nullptr;
    if (!stream) {
        Fail(tm::ErrorReason());
        return;
    }
    // Checked before the success function sees the stream, so a refused address is not handed on
    // to a player. The caller gets an error text it can tell apart from an incomplete answer,
    // which fails with a default ErrorReason.
    if (!IsStreamAddress(stream->url, stream->protocol)) {
        TMLOG(tm::LogWarning, "HaldenStreamRequest: refused the ", stream->protocol, " stream address ",
              tm::tm_private::MaskUrlSecrets(stream->url, false, true),
              ": only http and https (udp and rtp for multicast) are played");
        tm::ErrorReason refused;
        refused.error = u"unsupported_stream_address";
        Fail(refused);
        return;
    }
    // A copy: the caller may release this request from inside.
    const IStreamService::StreamFunction success = m_Success;
    if (success) success(stream);
}

// Decides between repairing and giving up. Code and error text must both match: a 401 with another
// text goes straight to the caller. A 401 for an unregistered device leads through RegisterDevice
// and OnRegistered back to Start, a 403 for an unlinked one through RequestLinkDevice and
// OnLinked.
void HaldenStreamRequest::OnStreamFailed(tm::ErrorReason error) {
    m_Pending.reset();
    const bool unregistered = error.code == 401 && error.error.Des() == u"device_authentication_required";
    const bool unlinked = error.code == 403 && error.error.Des() == u"device_not_linked";
    HaldenService* service = m_Service.get();
    // A back end that keeps asking for the same repair gets its error passed on.
    if (!(unregistered || unlinked) || !service || m_RepairCount >= kMaxRepairs) {
        Fail(error);
        return;
    }
    // Registrations and links share this count, and a successful repair does not lower it. If the
    // limit were 2, one registration and one link would use it up, and a third repairable error
    // would go to the caller.
    ++m_RepairCount;
    const ErrorFunction repairFailed =
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &HaldenStreamRequest::OnRepairFailed);
    if (unregistered)
        m_Pending = service->RegisterDevice(
            tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(this, &HaldenStreamRequest::OnRegistered),
            repairFailed);
    else
        m_Pending = service->RequestLinkDevice(
            tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(this, &HaldenStreamRequest::OnLinked),
            repairFailed);
    // Nothing could be sent.
    if (!m_Pending) Fail(error);
}

// The token has to be stored before Start, because RequestStreamUrl puts m_DeviceToken into the
// arguments while building the request. In the other order the repeated request would go out with
// the token that was just turned down.
void HaldenStreamRequest::OnRegistered(tm::shared_ptr<JsonProvider> answer) {
    m_Pending.reset();
    HaldenService* service = m_Service.get();
    if (!service) return;
    try {
        service->StoreDeviceToken(answer);
    } catch (const tm::Exception&) {
        // A registration without a token ends the request instead of leaving it waiting.
        Fail(OrbNetworkRequestImpl::ParseFailure());
        return;
    }
    Start();
}

// The answer's content is not needed: its arrival is the signal to try again. If the device still
// counts as not linked, the repeated request fails with the same 403 and uses up another repair.
void HaldenStreamRequest::OnLinked(tm::shared_ptr<JsonProvider>) {
    m_Pending.reset();
    Start();
}

// The caller receives the error of the repair itself, not the 401 or 403 that made it necessary. A
// failed repair is not tried again.
void HaldenStreamRequest::OnRepairFailed(tm::ErrorReason error) {
    m_Pending.reset();
    Fail(error);
}

// The function is copied first because the caller may release this request from inside it, which
// would destroy m_Failure during the call. For the same reason no member is touched afterwards,
// and the methods that call Fail return right after it.
void HaldenStreamRequest::Fail(const tm::ErrorReason& error) {
    const ErrorFunction failure = m_Failure;
    if (failure) failure(error);
}

}  // namespace mirel::orb
