#pragma once
// orb::AnalyticsTracker: reports the course of each playback to the operator's
// statistics endpoint. Every event becomes a short text record; the pending
// records go out as the "p" argument of a GET request at the start of a
// session, once per period from the stream, and at its end:
//
//     auto tracker = tm::make_shared<orb::AnalyticsTracker>(network, httpOptions, timers);
//     dispatcher->AddListener(tracker);  // then OnStream, OnPlayerStart, ... OnPlayerStop
//
// Silent until a stream brings an http or https analytics address. Main thread only.

#include "Core/String.h"
#include "Core/UtcTime.h"
#include "Protocols/Interfaces/AnalyticsListener.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class CyclicTimer;
class CyclicTimerManager;
class FileRequest;
class HttpOptions;
class NetworkManager;
template <class T>
class RequestHandleImpl;
}  // namespace mirel::tm

namespace mirel::orb {

class AnalyticsTracker : public IAnalyticsService {
public:
    // Playback states of the state samples.
    enum State : int32_t { Playing = 0, Buffering = 1, Paused = 3, Starting = 4, NoState = 5 };

    AnalyticsTracker(tm::shared_ptr<tm::NetworkManager> network, tm::shared_ptr<tm::HttpOptions> httpOptions,
                     tm::shared_ptr<tm::CyclicTimerManager> timers);
    ~AnalyticsTracker() override;
    AnalyticsTracker(const AnalyticsTracker&) = delete;
    AnalyticsTracker& operator=(const AnalyticsTracker&) = delete;

    void OnStream(tm::shared_ptr<Stream> stream) override;
    void OnPlayerStart(const tm::CStringA& title, const tm::CStringA& secondText, bool isChannel) override;
    void OnPlayerPrepared(int32_t sourceType) override;
    void OnPlayerInfo(InfoType info, int32_t extra) override;
    void OnPlayerPaused(bool resumed) override;
    void OnPlayerError(ErrorType error, int32_t extra) override;
    void OnPlayerCompletion() override;
    void OnPlayerStop() override;

    // "3c5e7a02-b1d6-4f3e-9e20-68" and a random 32-bit value as 10 hex digits.
    const tm::CStringA& GetClientId() const noexcept { return m_ClientId; }
    const tm::CStringA& GetBaseQuery() const noexcept { return m_BaseQuery; }
    bool IsDisabled() const noexcept { return m_Disabled; }
    int32_t GetState() const noexcept { return m_State; }

private:
    void EndSession(const char* kind);
    // Timer and session steps.
    void Send();
    void AppendStateSample();
    // The record's kind, then ":" and the current time, then ":" and the (empty) content id.
    tm::CStringA Record(const char* kind) const;
    void StopTimers();

    tm::shared_ptr<tm::NetworkManager> m_Network;
    tm::shared_ptr<tm::HttpOptions> m_HttpOptions;
    tm::shared_ptr<tm::CyclicTimerManager> m_Timers;
    tm::CStringA m_ClientId;
    tm::CStringA m_Address;
    int32_t m_Period = 0;  // seconds
    tm::CStringA m_BaseQuery;
    bool m_Disabled = true;
    std::vector<tm::CStringA> m_Records;
    tm::shared_ptr<tm::RequestHandleImpl<tm::FileRequest>> m_Request;
    tm::shared_ptr<tm::CyclicTimer> m_SendTimer;
    tm::shared_ptr<tm::CyclicTimer> m_SampleTimer;
    int32_t m_Sends = 0;  // n of the next send
    int32_t m_State = NoState;
    tm::UtcTime m_BufferingStart{0};
};

}  // namespace mirel::orb
