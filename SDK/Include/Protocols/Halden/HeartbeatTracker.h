#pragma once
// orb::HeartbeatTracker: tells the back end's heartbeat endpoint that a stream
// is watched: a start call when playback starts, a watch call every period
// and one end call. Every call is a POST without body:
//
//     auto tracker = tm::make_shared<orb::HeartbeatTracker>(services, network, httpOptions, timers);
//     dispatcher->AddListener(tracker);  // then OnStream, OnPlayerStart, ... OnPlayerStop
//
// The address and period come with each stream; only http and https
// addresses are called. Main thread only.

#include "Core/String.h"
#include "Protocols/Interfaces/AnalyticsListener.h"

#include <cstdint>

namespace mirel::tm {
class CyclicTimer;
class CyclicTimerManager;
class FileRequest;
class HttpOptions;
class IMediaPlayer;
class IPermanentServiceProvider;
class NetworkManager;
template <class T>
class RequestHandleImpl;
}  // namespace mirel::tm

namespace mirel::orb {

class HeartbeatTracker : public IAnalyticsService {
public:
    // `services` yields the media player (tm::TypeOf<tm::IMediaPlayer*>()).
    HeartbeatTracker(tm::shared_ptr<tm::IPermanentServiceProvider> services, tm::shared_ptr<tm::NetworkManager> network,
                     tm::shared_ptr<tm::HttpOptions> httpOptions, tm::shared_ptr<tm::CyclicTimerManager> timers);
    ~HeartbeatTracker() override;
    HeartbeatTracker(const HeartbeatTracker&) = delete;
    HeartbeatTracker& operator=(const HeartbeatTracker&) = delete;

    // Ends the running session first, then takes the stream's address and period.
    void OnStream(tm::shared_ptr<Stream> stream) override;
    void OnPlayerStart(const tm::CStringA& title, const tm::CStringA& secondText, bool isChannel) override;
    void OnPlayerCompletion() override;
    void OnPlayerStop() override;

    const tm::CStringA& GetAddress() const noexcept { return m_Address; }
    bool HasWatchTimer() const noexcept { return bool(m_WatchTimer); }

private:
    tm::IMediaPlayer* FindPlayer() const;
    tm::shared_ptr<tm::RequestHandleImpl<tm::FileRequest>> Post(const tm::CStringA& url, bool withCallbacks,
                                                                void (HeartbeatTracker::*done)());
    // The start call finished or failed, or its stand-in timer fired.
    void OnStarted();
    void Watch();
    void OnEnded();

    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    tm::shared_ptr<tm::NetworkManager> m_Network;
    tm::shared_ptr<tm::HttpOptions> m_HttpOptions;
    tm::shared_ptr<tm::CyclicTimerManager> m_Timers;
    tm::CStringA m_Address;  // empty: nothing is sent
    int32_t m_Period = 0;    // seconds
    // The start call, its 100 ms stand-in timer, or the last watch call.
    tm::shared_ptr<tm::Referenced> m_StartHandle;
    tm::shared_ptr<tm::CyclicTimer> m_WatchTimer;
    tm::shared_ptr<tm::RequestHandleImpl<tm::FileRequest>> m_EndHandle;
};

}  // namespace mirel::orb
