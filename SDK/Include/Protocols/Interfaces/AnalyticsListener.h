#pragma once
// The analytics interface: every analytics component hears the same events
// through orb::IAnalyticsListener and is owned through orb::IAnalyticsService.
// The application's dispatcher forwards each event to its services in the
// order they were added; a service overrides only what it needs:
//
//     class PlayCounter : public orb::IAnalyticsService {
//         void OnPlayerStart(const tm::CStringA&, const tm::CStringA&, bool) override { ++plays; }
//         int plays = 0;
//     };
//
// Every operation is called on the main thread and does nothing by default.
// The operations named Reserved<slot> have no caller; they keep their places
// so that the later operations keep theirs.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "DataProvider/DataSource.h"
#include "Periphery/NetworkSettingsListener.h"
#include "Video/MediaPlayer.h"

#include <cstdint>

namespace mirel::orb {

class IAnalyticsSender;
class Stream;

// The profile record sent when the current profile changes.
struct AnalyticsUserInfo {
    int32_t reserved1 = 0;  // the dispatcher sends 0
    int32_t reserved2 = 1;  // the dispatcher sends 1
    int32_t birthYear = -1;  // full year; -1 when the profile has none
    tm::CStringA language;   // the interface language code
    tm::CStringA trackingId;
    tm::CStringA reserved3;
    tm::CStringA reserved4;
};

// The network-settings face comes first, at the start of the object; the
// media-player face second.
class IAnalyticsListener : public tm::network::ISettingsListener, public tm::IMediaPlayerListener {
public:
    ~IAnalyticsListener() override;

    void OnConnectionChanged(int32_t connectionType, int32_t state) override;
    virtual void Reserved1(const tm::CStringA& text, int32_t value);
    virtual void Reserved2(const tm::CStringA& text, int32_t value);
    virtual void Reserved3(const tm::CStringA& text, int32_t first, int32_t second);
    virtual void Reserved4(const tm::CStringA& text, int32_t value);
    virtual void Reserved5(const tm::CString& text);
    virtual void Reserved6(int32_t value);
    virtual void Reserved7();
    virtual void Reserved8();
    // After the application has written its read-write settings.
    virtual void OnSettingsSaved();
    // A menu script reported that the settings were viewed.
    virtual void OnSettingsViewed();
    virtual void Reserved11(const tm::CStringA& first, const tm::CStringA& second);
    // The back end's answer to a stream request, before playback of that stream begins.
    virtual void OnStream(tm::shared_ptr<Stream> stream);
    // Playback of the prepared stream began: the content's title, a second text
    // of the stream description, and whether the content is a channel.
    virtual void OnPlayerStart(const tm::CStringA& title, const tm::CStringA& secondText, bool isChannel);
    virtual void Reserved14();
    virtual void Reserved15();
    virtual void OnError(const tm::CStringA& first, const tm::CStringA& second, const tm::CStringA& third);
    // A screen or content tag.
    virtual void OnTagScreen(const tm::CStringA& tag);
};

// A counted analytics component; its data-source face answers nothing by default.
class IAnalyticsService : public IAnalyticsListener, public tm::Referenced, public tm::DataSource {
public:
    ~IAnalyticsService() override;

    // An object the service may forward events to.
    virtual void AddSender(tm::weak_ptr<IAnalyticsSender> sender);
    // The current user profile changed.
    virtual void OnProfileChanged(const AnalyticsUserInfo& info);

    // tm::weak_ptr to a service goes through the data-source face's holder.
    using tm::DataSource::GetWeakSelfHolder;
};

}  // namespace mirel::orb
