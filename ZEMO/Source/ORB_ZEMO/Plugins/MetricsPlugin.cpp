/*
 * Adds up the milliseconds spent in each player state and posts the sums at a fixed interval.
 * Configure stores the address, the interval and the unchanging start of the JSON document; Start
 * then sets a timer whose ticks call Send, which appends the changing figures and begins a new
 * measuring window. SetState may come at any time between, as it touches only the process-wide
 * counter. Configure has to precede Start, because Start gives up without a positive interval.
 */
#include "ORB_ZEMO/Plugins/MetricsPlugin.h"

#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "Core/ServiceProvider.h"
#include "Core/Tick.h"
#include "DataProvider/JsonProvider.h"
#include "ORB_ZEMO/Plugins/NetworkStatusPlugin.h"
#include "ORB_ZEMO/ZEMO.h"
#include "ORB_ZEMO/ZEMOLog.h"
#include "Periphery/DeviceInfo.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/TransferLimits.h"
#include "Protocols/Interfaces/Stream.h"
#include "Serialization/Json.h"
#include "Video/MediaPlayer.h"

#include <algorithm>
#include <map>

namespace mirel::zemo {

namespace {

// How the running playback has spent its time since the last send.
struct TimeSpent {
    uint32_t startTick = 0;  // 0: no state is being timed
    int32_t state = MetricsPlugin::kStateNone;
    std::map<int32_t, uint32_t> spent;  // milliseconds per state

    void AddRunningTime(uint32_t now) {
        // The unsigned difference stays right when the tick counter wraps: from 4294967196 to 100
        // it gives 200.
        if (startTick != 0) spent[state] += now - startTick;
    }
    void ZeroAll() {
        for (auto& entry : spent) entry.second = 0;
    }
};

// One per process, as the player reports to whichever plug-in it finds.
TimeSpent& Counter() {
    static TimeSpent counter;
    return counter;
}

// {"initializing_player":"ms","initializing_buffer":"ms","playing":"ms","paused":"ms","buffering":"ms"}
tm::CStringA TimeSpentJson(const std::map<int32_t, uint32_t>& spent) {
    // The order here is the order in the document, and each state is written even if it was never
    // entered: {2: 9000, 3: 1000} gives "playing":"9000", "buffering":"1000" and "0" for the
    // others. State 5 has no entry, so time collected under it is never sent.
    static const struct {
        const char* name;
        int32_t state;
    } kFields[] = {{"initializing_player", 0}, {"initializing_buffer", 1}, {"playing", 2}, {"paused", 4}, {"buffering", 3}};
    tm::CStringA json("{");
    for (const auto& field : kFields) {
        if (json.Length() > 1) json += ',';
        json += '"';
        json += field.name;
        json += "\":\"";
        const auto found = spent.find(field.state);
        // Room for the 20 digits of the largest 64-bit value and a terminator.
        char digits[24];
        json += tm::FormatUInt64(digits, found == spent.end() ? 0 : found->second);
        json += '"';
    }
    json += '}';
    return json;
}

// The interval in milliseconds, capped at what a timer period holds.
uint32_t PeriodMs(int32_t seconds) {
    // Multiplied in 64 bits so that the cap sees the true product: 30 gives 30000, while 5000000
    // would give 5000000000 and is cut to 4294967295. A negative value would turn into a huge
    // period, so callers must pass a positive one, as Start does.
    return uint32_t(std::min<int64_t>(int64_t(seconds) * 1000, int64_t(UINT32_MAX)));
}

}  // namespace

MetricsPlugin::MetricsPlugin(const tm::shared_ptr<tm::IPermanentServiceProvider>& services) : m_Services(services) {}

MetricsPlugin::~MetricsPlugin() = default;

void* MetricsPlugin::GetService(const tm::TypeDesc* type) {
    return type == tm::TypeOf<orb::IMetricsService*>() ? static_cast<orb::IMetricsService*>(this) : nullptr;
}

void MetricsPlugin::Clear() {
    m_Request = nullptr;
    // An empty address is also what silences a timer that is still running: its next Send stops at
    // the check for it.
    m_Url = tm::CStringA();
    m_Head = tm::CStringA();
    m_Interval = 0;
}

void MetricsPlugin::Configure(const tm::shared_ptr<orb::Stream>& stream) {
    // Cleared before the section is looked up, so a stream without one cannot go on reporting to
    // the previous stream's address.
    Clear();
    const tm::shared_ptr<tm::SceneDataProvider> section = stream ? stream->GetItem("analytics_v2") : nullptr;
    if (!section) return;
    section->GetStringId("url", m_Url);
    section->GetInt("interval", m_Interval);
    const tm::shared_ptr<tm::SceneDataProvider> extra = section->FindItem("additional_parameters:SelfJsonProvider");
    const auto* provider = dynamic_cast<const tm::data_provider::JsonProvider*>(extra.get());
    const json::Value* parameters = provider ? provider->GetJson().get() : nullptr;
    // Leaving here keeps m_Head empty even if the address and interval were read. Start can then
    // still set the timer, but the first Send finds no head and clears the rest.
    if (!parameters || parameters->kind != json::Value::Object) return;

    // The object is left open on purpose: Send adds the changing members and the closing brace.
    tm::CStringA head("{\"application_version\":");
    json::AppendJsonString(head, GetVersionString());
    head += ",\"device_id\":";
    json::AppendJsonString(head, tm::GetMacAddress());
    head += ",\"device_os\":";
    json::AppendJsonString(head, tm::GetOSName());
    head += ",\"device_type\":\"stb\"";
    // The members follow the fixed ones: the object's text without its braces.
    tm::CStringA members;
    json::AppendJsonValue(members, *parameters);
    // An empty object is just "{}", two characters, and must not add a stray comma. {"a":1} has
    // seven, of which the middle five, "a":1, are appended.
    if (members.Length() > 2) {
        head += ',';
        head += tm::TDesC8(members.Ptr() + 1, members.Length() - 2);
    }
    m_Head = head;
}

void MetricsPlugin::Stop() {
    m_Request = nullptr;
    m_Timer = nullptr;
    TimeSpent& counter = Counter();
    counter.ZeroAll();
    // A zero tick keeps the time until the next SetState from being counted. The address, head and
    // interval stay, so Start can follow again without a new Configure.
    counter.startTick = 0;
    counter.state = kStateNone;
}

void MetricsPlugin::Start() {
    tm::ITimerManager* timers = tm::FindService<tm::ITimerManager>(m_Services.get());
    if (m_Interval <= 0 || !timers) {
        Clear();
        return;
    }
    m_Timer = timers->AddTimer(tm::MakeWeakMemberFunctor(this, &MetricsPlugin::Send), PeriodMs(m_Interval));
}

void MetricsPlugin::SetState(int32_t state) {
    TimeSpent& counter = Counter();
    // Returning before the clock is touched keeps a repeated report from restarting the running
    // span. A real change closes it: playing (2) since tick 1000 and paused (4) at 6000 adds 5000
    // to state 2.
    if (state == counter.state) return;
    const uint32_t now = tm::GetTickCount();
    counter.AddRunningTime(now);
    counter.startTick = now;
    counter.state = state;
}

void MetricsPlugin::Send() {
    tm::IMediaPlayer* player = tm::FindService<tm::IMediaPlayer>(m_Services.get());
    tm::HttpOptions* defaults = tm::FindService<tm::HttpOptions>(m_Services.get());
    tm::NetworkManager* network = tm::FindService<tm::NetworkManager>(m_Services.get());
    if (!player || !defaults || !network || m_Url.IsEmpty() || m_Head.IsEmpty()) {
        Clear();
        return;
    }
    // Only the presence of the network-status plug-in is tested here, not what it reports.
    const char* networkType = tm::FindService<NetworkStatusPlugin>(m_Services.get()) ? "ethernet" : "unknown";

    TimeSpent& counter = Counter();
    // Read once and used again as the start of the next window, so the time taken to build and
    // queue the document is not lost between two windows.
    const uint32_t now = tm::GetTickCount();
    // The state still running has not been added by SetState yet; without this, a playback that
    // never changes state would always report 0.
    counter.AddRunningTime(now);
    const tm::CStringA timeSpent = TimeSpentJson(counter.spent);
    ZEMO_LOG(tm::LogInfo, "zemo::MetricsPlugin::GetTimeSpent", "MetricsPlugin::TimeSpent json: ", timeSpent);

    tm::CStringA document;
    document.Reserve(m_Head.Length() + timeSpent.Length() + 128);
    document += m_Head;
    document.AppendFormat(",\"bandwidth\":\"%d\",\"buffered_duration\":\"%d\",\"time_spent\":", player->GetBitrate(),
                          player->GetBufferedDuration());
    document += timeSpent;
    document += ",\"network_type\":\"";
    document += networkType;
    document += "\"}";

    // The answer is not read: the document goes as a ping.
    tm::shared_ptr<tm::NetworkOptions> options = tm::AsPing(defaults->GetOptionsForPost().get());
    options->Set(tm::OptBody, document);
    // The handle is kept so that Clear and Stop can drop a post that is still under way.
    m_Request = tm::FireFileRequest(m_Url, nullptr,
                                    tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &MetricsPlugin::OnRequestFailed),
                                    options, network);

    // The window restarts as soon as the post is queued, without waiting for its result. The state
    // itself is kept, so unbroken playing at an interval of 30 seconds reports about 30000 for
    // "playing" each time.
    counter.startTick = now;
    counter.ZeroAll();
}

void MetricsPlugin::OnRequestFailed(tm::ErrorReason error) {
    ZEMO_LOG(tm::LogError, "zemo::MetricsPlugin::RequestFinishedWithError", "MetricsPlugin::RequestFinishedWithError ",
             error.code, " ", tm::CStringA::FromWide(error.error));
}

}  // namespace mirel::zemo
