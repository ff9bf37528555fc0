#pragma once
// What the analytics tests share: virtual time whose wall clock moves with the
// tick (one second of tick, one second of wall clock), a counted service
// provider that offers a dummy media player and the timer manager, and the
// back end's stream answer with its reporting addresses:
//
//     AnalyticsTime time;                         // wall clock at kAnalyticsEpoch
//     PlayerServices services(time.timers);       // services->player->Seek(4000)
//     tracker->OnStream(MakeAnalyticsStream("http://127.0.0.1:8080/echo?id=7", 10, "", 0));
//     time.Run(10000, 1000);                      // ten seconds, a timer step a second

#include "Core/CyclicTimer.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/Time.h"
#include "Protocols/Interfaces/AnalyticsSender.h"
#include "Protocols/Interfaces/Stream.h"
#include "TestSupport/VirtualTime.h"
#include "Video/DummyMediaPlayer.h"

#include <cstdint>
#include <map>
#include <string>

namespace mirel {

// The wall clock's reading when the tick reads VirtualTime's start (1000).
inline constexpr int64_t kAnalyticsEpoch = 1700000000;

class AnalyticsTime : public VirtualTime {
public:
    AnalyticsTime() { tm::SetWallClock(&Wall); }
    ~AnalyticsTime() { tm::SetWallClock(nullptr); }

    // The wall clock now, as decimal text.
    static std::string Seconds(int64_t offset = 0) { return std::to_string(Wall() + offset); }
    static int64_t Wall() { return kAnalyticsEpoch + (int64_t(Now()) - 1000) / 1000; }
};

// Offers the player (when there is one), the timer manager and the extra services.
class PlayerServices : public tm::IPermanentServiceProvider {
public:
    explicit PlayerServices(tm::shared_ptr<tm::CyclicTimerManager> timers, bool withPlayer = true)
        : m_Timers(std::move(timers)) {
        if (withPlayer) player = tm::make_shared<tm::DummyMediaPlayer>(this, "dummy");
    }

    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::IMediaPlayer*>()) return player ? static_cast<tm::IMediaPlayer*>(player.get()) : nullptr;
        if (type == tm::TypeOf<tm::ITimerManager*>()) return static_cast<tm::ITimerManager*>(m_Timers.get());
        const auto found = extra.find(type);
        return found == extra.end() ? nullptr : found->second;
    }

    tm::shared_ptr<tm::DummyMediaPlayer> player;
    // Further services by key: the back-end service, the stream description, ...
    std::map<const tm::TypeDesc*, void*> extra;

private:
    tm::shared_ptr<tm::CyclicTimerManager> m_Timers;
};

// A sender that does nothing, for AddSender.
class IdleAnalyticsSender : public orb::IAnalyticsSender {
public:
    tm::TDesC8 GetName() override { return "IdleAnalyticsSender"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
};

// True when the service kept no reference to the sender it was handed.
template <class Service>
bool DropsSenderAtOnce(Service& service) {
    tm::shared_ptr<IdleAnalyticsSender> sender = tm::make_shared<IdleAnalyticsSender>();
    const tm::weak_ptr<orb::IAnalyticsSender> weak(sender.get());
    const int before = weak.record()->GetRefCount();
    service.AddSender(weak);
    return weak.record()->GetRefCount() == before && sender->GetRefCount() == 1;
}

// The text with every "%XX" replaced by its byte (a query value as sent).
inline std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline tm::shared_ptr<orb::Stream> MakeAnalyticsStream(const std::string& analyticsUrl, int32_t analyticsInterval,
                                                       const std::string& heartbeatUrl, int32_t heartbeatInterval) {
    tm::shared_ptr<orb::Stream> stream = tm::make_shared<orb::Stream>();
    stream->url = "http://cdn.test/live.m3u8";
    stream->analyticsUrl = tm::CStringA(analyticsUrl.data(), int32_t(analyticsUrl.size()));
    stream->analyticsInterval = analyticsInterval;
    stream->heartbeatUrl = tm::CStringA(heartbeatUrl.data(), int32_t(heartbeatUrl.size()));
    stream->heartbeatInterval = heartbeatInterval;
    return stream;
}

}  // namespace mirel
