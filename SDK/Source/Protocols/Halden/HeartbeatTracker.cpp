/*
 * Reports a playback session to the stream's heartbeat address as a start call, repeated watch
 * calls and one end call. OnStream sets address and period, OnPlayerStart sends the start, and its
 * completion, good or bad, starts the timer that drives Watch. Stopping sends the end and clears
 * the address, which closes the session. m_StartHandle serves in turn for the start request, the
 * delay timer used in its place and the latest watch request; together with m_WatchTimer it tells
 * whether a session is open.
 */
#include "Protocols/Halden/HeartbeatTracker.h"

#include "AnalyticsTrackerSupport.h"
#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/ServiceProvider.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/TransferLimits.h"
#include "Protocols/Interfaces/Stream.h"
#include "Video/MediaPlayer.h"

namespace mirel::orb {

namespace {
constexpr const char* kName = "HeartbeatTracker";
}  // namespace

HeartbeatTracker::HeartbeatTracker(tm::shared_ptr<tm::IPermanentServiceProvider> services,
                                   tm::shared_ptr<tm::NetworkManager> network,
                                   tm::shared_ptr<tm::HttpOptions> httpOptions,
                                   tm::shared_ptr<tm::CyclicTimerManager> timers)
    : m_Services(std::move(services)),
      m_Network(std::move(network)),
      m_HttpOptions(std::move(httpOptions)),
      m_Timers(std::move(timers)) {}

HeartbeatTracker::~HeartbeatTracker() = default;

void HeartbeatTracker::OnStream(tm::shared_ptr<Stream> stream) {
    // Must come before the new address is stored, because the end call of the old session still
    // needs the old address.
    OnPlayerStop();
    m_Address = stream ? tracker_private::AcceptedAddress(stream->heartbeatUrl, kName, "heartbeat") : tm::CStringA();
    m_Period = stream ? stream->heartbeatInterval : 0;
}

void HeartbeatTracker::OnPlayerStart(const tm::CStringA&, const tm::CStringA&, bool) {
    // Drops the timer and the pending start of an earlier run, so two watch timers never run side
    // by side.
    m_WatchTimer.reset();
    m_StartHandle.reset();
    tm::IMediaPlayer* player = FindPlayer();
    if (!m_Address.IsEmpty() && player) {
        tm::CStringA url;
        // The action is appended with '&', so the address has to bring its query part along.
        url.Format("%S&action=start&duration=%d&v=1", &m_Address, player->GetDuration());
        m_StartHandle = Post(url, true, &HeartbeatTracker::OnStarted);
    } else {
        // With no address or no player there is nothing to send, but OnStarted is still reached
        // after a short delay, so the watch timer starts on both paths.
        m_StartHandle = m_Timers->AddTimer(tm::MakeMemberFunctor(tm::weak_ptr<HeartbeatTracker>(this),
                                                                 &HeartbeatTracker::OnStarted),
                                           100);
    }
}

void HeartbeatTracker::OnPlayerCompletion() { OnPlayerStop(); }

void HeartbeatTracker::OnPlayerStop() {
    // Neither handle set means no session is open. This makes repeated stops harmless: a
    // completion followed by a stop sends a single end call.
    if (!m_WatchTimer && !m_StartHandle) return;
    m_WatchTimer.reset();
    m_StartHandle.reset();
    if (m_Address.IsEmpty()) {
        m_EndHandle.reset();
        return;
    }
    tm::CStringA url;
    url.Format("%S&action=end&v=1", &m_Address);
    // The end request has a handle of its own, so a following OnPlayerStart, which resets the
    // other two, does not cancel it.
    m_EndHandle = Post(url, true, &HeartbeatTracker::OnEnded);
    // The session ends once; the next stream brings the next address.
    m_Address.Empty();
}

tm::IMediaPlayer* HeartbeatTracker::FindPlayer() const {
    if (!m_Services) return nullptr;
    return tm::FindService<tm::IMediaPlayer>(m_Services.get());
}

tm::shared_ptr<tm::RequestHandleImpl<tm::FileRequest>> HeartbeatTracker::Post(const tm::CStringA& url,
                                                                              bool withCallbacks,
                                                                              void (HeartbeatTracker::*done)()) {
    tm::Function<void, tm::TWebFile> success;
    tm::Function<void, tm::ErrorReason> failure;
    // Without callbacks both functions stay empty and `done` is not touched, which is why Watch
    // may pass null.
    if (withCallbacks) {
        // A failed call counts as a finished one; the answer is not read.
        const tm::Functor call = tm::MakeMemberFunctor(tm::weak_ptr<HeartbeatTracker>(this), done);
        success = tm::MakeFunctionOverFunctor<void, tm::TWebFile>(call);
        failure = tm::MakeFunctionOverFunctor<void, tm::ErrorReason>(call);
    }
    return tm::FireFileRequest(url, success, failure, tm::AsPing(m_HttpOptions->GetOptionsForPost().get()),
                               m_Network.get());
}

void HeartbeatTracker::OnStarted() {
    // The start is finished, so its handle is released; from here on m_WatchTimer marks the
    // session as open.
    m_StartHandle.reset();
    m_WatchTimer = m_Timers->AddTimer(
        tm::MakeMemberFunctor(tm::weak_ptr<HeartbeatTracker>(this), &HeartbeatTracker::Watch),
        tracker_private::PeriodMs(m_Period, m_Address.IsEmpty() ? nullptr : kName));
}

void HeartbeatTracker::Watch() {
    tm::IMediaPlayer* player = FindPlayer();
    // Checked on each tick, because the timer also runs for sessions without an address and the
    // player can be missing by now.
    if (m_Address.IsEmpty() || !player) return;
    tm::CStringA url;
    url.Format("%S&action=watch&timestamp=%d&duration=%d&v=1", &m_Address, player->GetPosition(),
               player->GetDuration());
    // Replacing the handle cancels a watch call that is still running.
    m_StartHandle = Post(url, false, nullptr);
}

void HeartbeatTracker::OnEnded() { m_EndHandle.reset(); }

}  // namespace mirel::orb
