#pragma once
// orb::Stream: the back end's answer to a stream request, a provider over the
// answer's "data" object (every member of it stays readable by name) with the
// values the player and the reporting services use already read out:
//
//     streamService->RequestStream(info, tm::MakeStaticFunction<void, tm::shared_ptr<orb::Stream>>(
//         [](tm::shared_ptr<orb::Stream> stream) { Play(stream->url); }), onError);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <utility>

namespace mirel::orb {

class Stream : public tm::ProxyProvider<tm::shared_ptr<tm::SceneDataProvider>> {
public:
    Stream() = default;
    explicit Stream(tm::shared_ptr<tm::SceneDataProvider> data) : ProxyProvider(std::move(data)) {}
    ~Stream() override = default;

    tm::CStringA url;               // "url"
    tm::CStringA heartbeatUrl;      // "heartbeat"."url"
    int32_t heartbeatInterval = 0;  // "heartbeat"."interval"
    int32_t latestVideoOffset = 0;  // "latest_video_offset", in milliseconds
    tm::CStringA analyticsUrl;      // "analytics"."url"
    int32_t analyticsInterval = 0;  // "analytics"."interval"
    // "analytics_v2"."additional_parameters":
    tm::CStringA applicationId;  // "application_id"
    tm::CStringA watchSessionId;  // "watch_session_id"
    tm::CStringA resourceType;    // "resource_type"
    tm::CStringA resourceUid;     // "resource_uid"
    tm::CStringA userId;          // "user_id"
    tm::CStringA userType;        // "user_type"
    int32_t adsEnabled = 0;       // "ads"."enabled"
    int32_t preRollCount = 1;     // "ads"."pre_roll_count"
    tm::CStringA adsUrlTemplate;  // "ads"."url_template"
    tm::CStringA drmType;         // "drm"."type"
    tm::CStringA drmLicenseServer;  // "drm"."license_server"
    tm::CStringA protocol;          // "protocol"
};

}  // namespace mirel::orb
