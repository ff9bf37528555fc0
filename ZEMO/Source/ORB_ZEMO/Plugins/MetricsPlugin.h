#pragma once
// zemo::MetricsPlugin ("MetricsPlugin"): the playback-metrics service. It times
// how each playback spends its time (starting the player, the first buffer,
// playing, paused, buffering) and posts the figures with a description of the
// device as one JSON document to the address that the stream answer's
// "analytics_v2" section gives, every "interval" seconds:
//
//     metrics->Configure(stream);   // "analytics_v2": url, interval, additional_parameters
//     metrics->Start();             // one POST per interval from here on
//     metrics->SetState(orb::IMetricsService::StatePlaying);
//
// The time counter is one per process. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/App/Plugin.h"
#include "Protocols/Interfaces/MetricsService.h"

#include <cstdint>

namespace mirel::tm {
class CyclicTimer;
class IPermanentServiceProvider;
class FileRequest;
template <class T>
class RequestHandleImpl;
}  // namespace mirel::tm

namespace mirel::zemo {

class MetricsPlugin final : public tm::ITmPlugin, public orb::IMetricsService {
public:
    // The state no playback is timed in (after Stop).
    static constexpr int32_t kStateNone = 5;

    // `services` answers the timer manager, the media player, the HTTP
    // defaults and manager, and the network-status plug-in.
    explicit MetricsPlugin(const tm::shared_ptr<tm::IPermanentServiceProvider>& services);
    ~MetricsPlugin() override;

    using tm::ITmPlugin::GetWeakSelfHolder;

    tm::TDesC8 GetName() override { return "MetricsPlugin"; }
    // The orb::IMetricsService face under its key; nothing else.
    void* GetService(const tm::TypeDesc* type) override;

    // ---- orb::IMetricsService ----
    void OnStreamCleared() override { Clear(); }
    void OnStreamRequested() override { Clear(); }
    // Reads "analytics_v2" ("url", "interval", "additional_parameters") and
    // builds the document head; without the section or an additional-parameters
    // object the plug-in stays silent.
    void Configure(const tm::shared_ptr<orb::Stream>& stream) override;
    void OnStreamError(const tm::ErrorReason&) override { Clear(); }
    // Drops the request and the send timer and zeroes the counter (state 5, not timing).
    void Stop() override;
    // Restarts the send timer at the interval; without an interval or a timer
    // manager it clears the configuration instead.
    void Start() override;
    // Adds the time since the last switch to the state left; the same state changes nothing.
    void SetState(int32_t state) override;

    // Posts one document (the send timer's work); clears the configuration
    // when a service, the address or the head is missing.
    void Send();

    const tm::CStringA& GetUrl() const noexcept { return m_Url; }
    const tm::CStringA& GetHead() const noexcept { return m_Head; }
    int32_t GetInterval() const noexcept { return m_Interval; }
    bool IsTimerRunning() const noexcept { return bool(m_Timer); }

private:
    // Forgets the address, head and interval and drops the request; the timer runs on.
    void Clear();
    // Main thread: a failed post is logged and its figures are lost.
    void OnRequestFailed(tm::ErrorReason error);

    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    tm::shared_ptr<tm::RequestHandleImpl<tm::FileRequest>> m_Request;
    tm::shared_ptr<tm::CyclicTimer> m_Timer;
    tm::CStringA m_Url;
    tm::CStringA m_Head;
    int32_t m_Interval = 0;  // seconds
};
TM_TYPE_NAME("class zemo::MetricsPlugin", MetricsPlugin)

}  // namespace mirel::zemo
