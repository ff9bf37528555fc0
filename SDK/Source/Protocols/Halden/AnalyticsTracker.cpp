/*
 * Collects what happens during a playback as short text records and sends them in batches as URL
 * requests to the address that came with the stream. OnStream decides whether anything is recorded
 * and builds the fixed part of the query; the player callbacks then append to m_Records and keep
 * m_State current. Two timers set up by OnPlayerStart do the rest: one appends a state sample
 * every second, the other empties m_Records into a request. Completion or stop sends what is left
 * and disables the tracker until OnStream accepts an address again.
 */
#include "Protocols/Halden/AnalyticsTracker.h"

#include "AnalyticsTrackerSupport.h"
#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Random.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/TransferLimits.h"
#include "Periphery/Url.h"
#include "Protocols/Interfaces/Stream.h"

namespace mirel::orb {

namespace {

constexpr const char* kName = "AnalyticsTracker";

const char* StateLetter(int32_t state) {
    switch (state) {
        case AnalyticsTracker::Playing: return "p";
        case AnalyticsTracker::Buffering: return "b";
        case AnalyticsTracker::Paused: return "pd";
        case AnalyticsTracker::Starting: return "i";
        default: return "";
    }
}

}  // namespace

AnalyticsTracker::AnalyticsTracker(tm::shared_ptr<tm::NetworkManager> network,
                                   tm::shared_ptr<tm::HttpOptions> httpOptions,
                                   tm::shared_ptr<tm::CyclicTimerManager> timers)
    : m_Network(std::move(network)), m_HttpOptions(std::move(httpOptions)), m_Timers(std::move(timers)) {
    m_ClientId = "3c5e7a02-b1d6-4f3e-9e20-68";
    // Ten zero-padded hex digits complete the last group of the id to twelve. The id is made once
    // per tracker, so its sessions all send the same "s" value.
    m_ClientId.AppendFormat("%010x", tm::NextRandomWord(tm::GetRandomState()));
}

AnalyticsTracker::~AnalyticsTracker() = default;

void AnalyticsTracker::OnStream(tm::shared_ptr<Stream> stream) {
    // A null stream, an empty address and a rejected one all end up as an empty address, which
    // disables the tracker below.
    m_Address = stream ? tracker_private::AcceptedAddress(stream->analyticsUrl, kName, "analytics") : tm::CStringA();
    m_Period = stream ? stream->analyticsInterval : 0;
    if (m_Address.IsEmpty()) {
        // Nothing more of a running session may reach the previous address.
        StopTimers();
        m_Records.clear();
        m_Disabled = true;
        return;
    }
    m_Disabled = false;
    const tm::RequestArguments fixed{{"v", {"1"}}, {"s", {m_ClientId}}, {"dp", {"default"}}, {"do", {"android"}}};
    m_BaseQuery = m_Address + "&";
    m_BaseQuery += tm::FormQuery(fixed);
}

void AnalyticsTracker::OnPlayerStart(const tm::CStringA&, const tm::CStringA&, bool) {
    if (m_Disabled) return;
    m_Sends = 0;
    m_Records.push_back(Record("s"));
    m_State = Starting;
    // Samples read m_State, so it has to be set first: the opening request then carries the "s"
    // record and a sample with the letter "i".
    AppendStateSample();
    Send();
    // The timers get a weak pointer, so they do not keep the tracker alive.
    const tm::weak_ptr<AnalyticsTracker> self(this);
    m_SendTimer = m_Timers->AddTimer(tm::MakeMemberFunctor(self, &AnalyticsTracker::Send),
                                     tracker_private::PeriodMs(m_Period, kName));
    m_SampleTimer = m_Timers->AddTimer(tm::MakeMemberFunctor(self, &AnalyticsTracker::AppendStateSample), 1000);
}

void AnalyticsTracker::OnPlayerPrepared(int32_t) {
    if (m_Disabled) return;
    m_State = Playing;
}

void AnalyticsTracker::OnPlayerInfo(InfoType info, int32_t) {
    if (m_Disabled) return;
    if (info == BufferingStarted) {
        m_Records.push_back(Record("fs") + ":b");
        m_BufferingStart = tm::UtcTime();
        m_State = Buffering;
    } else if (info == BufferingFinished) {
        // Record already ends in a colon, so a stall of 4 seconds gives "fe:<time>::b:4".
        tm::CStringA record = Record("fe") + ":b:";
        record += tm::CStringA::FromInt64(tm::UtcTime() - m_BufferingStart);
        m_Records.push_back(record);
        m_State = Playing;
    }
}

void AnalyticsTracker::OnPlayerPaused(bool resumed) {
    if (m_Disabled) return;
    m_Records.push_back(Record(resumed ? "pr" : "pp"));
    m_State = resumed ? Playing : Paused;
}

void AnalyticsTracker::OnPlayerError(ErrorType error, int32_t) {
    if (m_Disabled) return;
    // Code 3, for example, gives "e:<time>::n:". An error changes neither the state nor the
    // timers; the session runs on until completion or stop.
    const char* kind = int32_t(error) == 2 ? ":d:" : int32_t(error) == 3 ? ":n:" : ":c:";
    m_Records.push_back(Record("e") + kind);
}

void AnalyticsTracker::OnPlayerCompletion() {
    if (m_Disabled) return;
    EndSession("e");
}

void AnalyticsTracker::OnPlayerStop() {
    if (m_Disabled) return;
    EndSession("u");
}

// The closing record must be queued before Send, which empties the list. Send and
// AppendStateSample do not look at m_Disabled, so the timers have to go whenever it is set. With
// it set, a stop after a completion adds no second "t" record.
void AnalyticsTracker::EndSession(const char* kind) {
    m_Records.push_back(Record("t") + ":" + kind);
    m_State = NoState;
    Send();
    StopTimers();
    m_Disabled = true;
}

void AnalyticsTracker::Send() {
    int32_t length = 0;
    // One extra character per record for its semicolon.
    for (const tm::CStringA& record : m_Records) length += record.Length() + 1;
    tm::CStringA joined;
    joined.Reserve(length);
    for (const tm::CStringA& record : m_Records) {
        joined += record;
        joined += ';';
    }
    m_Records.clear();

    tm::CStringA url = m_BaseQuery + "&ts=";
    url += tm::UtcTime().ToCStringA();
    url.AppendFormat("&n=%d&", m_Sends);
    url += tm::FormQuery(tm::RequestArguments{{"p", {joined}}});
    // Counted after use: the first request of a session has n=0, the next n=1.
    ++m_Sends;
    // The answer is not read; a failed send is dropped with its records.
    m_Request = tm::FireFileRequest(url, nullptr, nullptr, tm::AsPing(m_HttpOptions->GetOptionsForGet().get()),
                                    m_Network.get());
}

void AnalyticsTracker::AppendStateSample() {
    tm::CStringA sample = Record("c") + ":::0:0:0:1920x1080:l:";
    sample += StateLetter(m_State);
    sample += "::w:";
    m_Records.push_back(sample);
}

tm::CStringA AnalyticsTracker::Record(const char* kind) const {
    tm::CStringA record(kind);
    record += ':';
    record += tm::UtcTime().ToCStringA();
    record += ':';
    return record;
}

void AnalyticsTracker::StopTimers() {
    m_SendTimer.reset();
    m_SampleTimer.reset();
}

}  // namespace mirel::orb
