/*
 * Reports the life of a playback session to an analytics service as HTTP GET calls whose
 * parameters travel in the query. A new stream first triggers a /data request; its JSON answer
 * names the view host, the view code and the ping period, and once it is accepted /start goes out.
 * From then on player events become calls such as /joinTime, /pause, /seek and /stop, while a
 * timer repeats /ping. Until an answer has been accepted the m_DataReady flag holds the player
 * events back, so the order is stream, data answer, then events. Request handles live in members,
 * and storing a new one replaces the call kept there before.
 */
#include "Protocols/YouboraAnalytics/YouboraAnalyticsTracker.h"

#include "Core/CyclicTimer.h"
#include "Core/Exception.h"
#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/Tick.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/DeviceInfo.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/TransferLimits.h"
#include "Periphery/Url.h"
#include "Protocols/Interfaces/Stream.h"
#include "Protocols/Interfaces/TVService.h"
#include "Serialization/Json.h"
#include "Video/MediaPlayer.h"
#include "Video/StreamInfo.h"

#include <cstdint>
#include <iterator>

namespace mirel::orb {

namespace {

constexpr const char* kNoParams = "YouboraAnalyticsTracker - no actual params";
constexpr const char* kRejected = "YouboraAnalyticsTracker: data answer rejected: ";
// "param1": the application version the service knows this client by.
constexpr int kVersion[3] = {1, 0, 132};

// The application's network-status plug-in, looked up by its type name: the
// SDK does not see the application's types. Equal names give one key.
const tm::TypeDesc* NetworkStatusPluginKey() {
    // The lambda runs once, on the first call. The descriptor inside it is static as well, because
    // the registry is given its address and may refer to it later. It starts as a copy of the
    // description of void* and only the name is changed.
    static const tm::TypeDesc* const key = [] {
        static tm::TypeDesc desc = tm::tm_private::DescribeType<void*>();
        desc.name = "class zemo::NetworkStatusPlugin *";
        return tm::RegisterType(&desc);
    }();
    return key;
}

// The position in the table is the error code, so the order of the names must follow the codes: 3
// gives "NetworkError". A code outside 0 to 8, such as -1 or 9, gives "Other" instead of reading
// past the table.
const char* ErrorName(int32_t error) {
    static const char* const kNames[] = {"NoError",      "PlayerError",   "CodecError",
                                         "NetworkError", "ContentError",  "Other",
                                         "DRMNotAllowed", "BadgatewayError", "GatewayTimeoutError"};
    return error >= 0 && error < int32_t(std::size(kNames)) ? kNames[error] : "Other";
}

// "&key=" and the value, URL-escaped.
void AddArgument(tm::CStringA& url, const char* key, const tm::TDesC8& value) {
    url += '&';
    url += key;
    url += '=';
    tm::AppendEscaped(url, value);
}

// A decimal integer holds only digits and perhaps a minus sign, so unlike the text in AddArgument
// it needs no escaping.
void AddNumber(tm::CStringA& url, const char* key, int32_t value) { url.AppendFormat("&%s=%d", key, value); }

// A view host is a host name or address with an optional port, nothing more:
// the answer must not choose a scheme, user, path or query.
bool IsHostName(const tm::TDesC8& host) {
    if (host.IsEmpty()) return false;
    for (const char c : host) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '.' && c != '-' && c != ':') return false;
    }
    return true;
}

// The ping period in seconds: an integer, or a text holding a decimal integer.
// Throws (the throwing getter's error) when "pt" is missing; false when it is
// no decimal integer.
bool ReadPingPeriod(tm::DataSource& q, int32_t& seconds) {
    // A real integer is taken as it is. Otherwise the value is read as text, and the whole text
    // must be used up by the number: "5" gives 5, while "5s" leaves one character over and is
    // refused. Parsing in 64 bits lets the range test catch values that a cast to int32_t would
    // change.
    if (q.GetInt("pt", seconds)) return true;
    const tm::CStringA text = q.GetStringId("pt");
    int32_t consumed = 0;
    const int64_t value = tm::ParseInt64(text, &consumed);
    if (text.IsEmpty() || consumed != text.Length() || value < INT32_MIN || value > INT32_MAX) return false;
    seconds = int32_t(value);
    return true;
}

// A player without an events manager reports 0, so the argument is still sent.
int32_t Duration(tm::IMediaPlayer& player, int32_t kind) {
    const tm::shared_ptr<tm::PlayerTimedEventsManager> events = player.GetTimedEventsManager();
    return events ? events->GetElapsed(kind) : 0;
}

// The integer division drops the remainder: a position of 12999 gives 12.
int32_t Playhead(tm::IMediaPlayer& player) { return player.GetPosition() / 1000; }

}  // namespace

tm::shared_ptr<tm::data_provider::JsonProvider> ParseWebFileToJson(const tm::TDesC8& body) {
    tm::CStringA text(body);
    // The service writes '&' as "u0026"; with its backslash the parser would drop it.
    text.Replace("\\u0026", "&");
    // The form with the backslash has to be replaced first. If this line ran before it, the
    // backslash would be left in front of the '&', which is not a valid JSON escape.
    text.Replace("u0026", "&");
    tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
    tm::CStringA error;
    // Text that can't be parsed gives a null provider, so callers must test the result before
    // using it.
    if (!parser->TryParse(text, error)) {
        TMLOG(tm::LogError, "failed to parse WebFile to Json");
        return nullptr;
    }
    return tm::make_shared<tm::data_provider::JsonProvider>(parser->GetRoot());
}

// The ping period from the settings is only a starting value: AcceptDataAnswer overwrites it
// before the code can reach StartPingTimer.
YouboraAnalyticsTracker::YouboraAnalyticsTracker(tm::shared_ptr<tm::IPermanentServiceProvider> services,
                                                 tm::shared_ptr<tm::NetworkManager> network,
                                                 tm::shared_ptr<tm::HttpOptions> httpOptions,
                                                 tm::shared_ptr<tm::CyclicTimerManager> timers,
                                                 const YouboraTrackerSettings& settings)
    : m_Services(std::move(services)),
      m_Network(std::move(network)),
      m_HttpOptions(std::move(httpOptions)),
      m_Timers(std::move(timers)),
      m_InitialHost(settings.InitialHost),
      m_PluginVersion(settings.PluginVersion),
      m_ClientConfigId(settings.HaldenClientConfigId),
      m_PingTimeout(settings.PingTimeout) {
    // Usernames, MAC addresses and titles travel in the queries: https unless
    // the configuration host names its own scheme.
    if (tm::IsHttpAddress(m_InitialHost)) {
        const int32_t colon = m_InitialHost.Des().FindChar(':');
        m_Scheme = m_InitialHost.Des().Left(colon);
        m_DataBase = m_InitialHost;
    } else {
        m_Scheme = "https";
        m_DataBase = tm::CStringA("https://") + m_InitialHost;
    }
}

YouboraAnalyticsTracker::~YouboraAnalyticsTracker() = default;

void YouboraAnalyticsTracker::OnStream(tm::shared_ptr<Stream> stream) {
    if (!stream) return;
    m_Stream = std::move(stream);
    if (const auto* info = tm::FindService<const tm::StreamInfo>(m_Services.get())) {
        m_Title = info->name;
        m_Title2 = info->title;
    }

    // A data answer still on its way belongs to the previous stream.
    m_Request.reset();
    // Clearing the flag silences the player events until the new stream's own answer is accepted,
    // so they are not reported under the previous view code.
    m_DataReady = false;
    // Emptied before the lookup, so that a code left from the previous stream can't hide a lookup
    // that finds nothing.
    m_AccountCode.Empty();
    if (auto* service = tm::FindService<ITVService>(m_Services.get())) {
        // With a client config id of "abc" the path is
        // "$ClientConfigs:abc:ClientConfig:data:npaw_account_code".
        const tm::CStringA path =
            tm::CStringA("$ClientConfigs:") + m_ClientConfigId + ":ClientConfig:data:npaw_account_code";
        service->FindStringId(path, m_AccountCode);
    }
    // Without an account code no /data request is made. m_DataReady then stays false and this
    // stream is not reported at all.
    if (m_AccountCode.IsEmpty()) {
        TMLOG(tm::LogError, "npaw_account_code is empty");
        return;
    }
    tm::CStringA url = m_DataBase + "/data?system=";
    tm::AppendEscaped(url, m_AccountCode);
    AddArgument(url, "pluginVersion", m_PluginVersion);
    url += "&outputformat=json";
    // The callbacks hold the tracker weakly, so a pending request doesn't keep it alive.
    const tm::weak_ptr<YouboraAnalyticsTracker> self(this);
    m_Request = tm::FireFileRequest(
        url, tm::MakeWeakMemberFunction<void, tm::TWebFile>(self, &YouboraAnalyticsTracker::OnDataAnswer),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(self, &YouboraAnalyticsTracker::OnDataFailed),
        m_HttpOptions->GetOptionsForGet(), m_Network.get());
}

void YouboraAnalyticsTracker::OnDataAnswer(tm::TWebFile file) {
    // The finished handle is released first, because SendStart stores the handle of its own call
    // in the same member.
    m_Request.reset();
    m_DataReady = false;
    // A missing body is treated as empty text, so the pointer is never followed when it is null.
    const tm::TDesC8 body = file.body ? tm::TDesC8(reinterpret_cast<const char*>(file.body->GetData()),
                                                   int32_t(file.body->GetSize()))
                                      : tm::TDesC8();
    const tm::shared_ptr<tm::data_provider::JsonProvider> answer = ParseWebFileToJson(body);
    const tm::shared_ptr<tm::SceneDataProvider> q = answer ? answer->GetItem("q") : nullptr;
    if (!q || !AcceptDataAnswer(*q)) return;
    m_DataReady = true;
    TMLOG(tm::LogInfo, "YouboraAnalyticsTracker: data initial success!");
    SendStart();
}

void YouboraAnalyticsTracker::OnDataFailed(tm::ErrorReason) {
    m_Request.reset();
    m_DataReady = false;
}

// The three values are read into locals and copied to the members only after all the checks have
// passed. A rejected answer therefore leaves the earlier host, code and period whole instead of
// mixing old and new. A period that is too short is corrected, not rejected: 0 becomes 1.
bool YouboraAnalyticsTracker::AcceptDataAnswer(tm::DataSource& q) {
    tm::CStringA host;
    tm::CStringA code;
    int32_t period = 0;
    // A missing field ends up in the handler below, since the getters used here throw. It is
    // logged and turned into a plain refusal, so the exception doesn't leave the request callback.
    try {
        host = q.GetStringId("h");
        code = q.GetStringId("c");
        if (!ReadPingPeriod(q, period)) {
            TMLOG(tm::LogError, kRejected, "pt is not a decimal integer");
            return false;
        }
    } catch (const tm::Exception& error) {
        TMLOG(tm::LogError, kRejected, error.Message());
        return false;
    }
    if (!IsHostName(host)) {
        TMLOG(tm::LogError, kRejected, "h is not a host name with an optional port");
        return false;
    }
    // A period below 1 s would ping at every main-loop turn.
    if (period < 1) {
        TMLOG(tm::LogWarning, "YouboraAnalyticsTracker: ping period ", period, " s is below 1 s, using 1 s");
        period = 1;
    }
    m_ViewHost = host;
    m_ViewCode = code;
    m_PingTimeout = period;
    return true;
}

// Shared gate of the player event handlers. Ping makes the same test itself because it also has to
// stop its timer.
bool YouboraAnalyticsTracker::CheckDataReady() const {
    if (!m_DataReady) TMLOG(tm::LogInfo, kNoParams);
    return m_DataReady;
}

// Returns null when there are no services or no player is registered, so each caller tests the
// result before building its call.
tm::IMediaPlayer* YouboraAnalyticsTracker::FindPlayer() const {
    if (!m_Services) return nullptr;
    return tm::FindService<tm::IMediaPlayer>(m_Services.get());
}

// Either completion may be null; the matching function object then stays empty and that outcome is
// ignored. The caller has to store the returned handle, since it stands for the running call.
YouboraAnalyticsTracker::Handle YouboraAnalyticsTracker::Get(const tm::CStringA& url, Completion success,
                                                             Completion failure) {
    const tm::weak_ptr<YouboraAnalyticsTracker> self(this);
    tm::Function<void, tm::TWebFile> onSuccess;
    tm::Function<void, tm::ErrorReason> onFailure;
    // The answers are not read: the calls go as pings.
    if (success)
        onSuccess = tm::MakeFunctionOverFunctor<void, tm::TWebFile>(tm::MakeWeakMemberFunctor(self, success));
    if (failure)
        onFailure = tm::MakeFunctionOverFunctor<void, tm::ErrorReason>(tm::MakeWeakMemberFunctor(self, failure));
    return tm::FireFileRequest(url, onSuccess, onFailure, tm::AsPing(m_HttpOptions->GetOptionsForGet().get()),
                               m_Network.get());
}

tm::CStringA YouboraAnalyticsTracker::ViewCall(const char* path) const {
    tm::CStringA url = m_Scheme + "://" + m_ViewHost;
    url += path;
    url += "?code=";
    tm::AppendEscaped(url, m_ViewCode);
    return url;
}

void YouboraAnalyticsTracker::SendStart() {
    // m_Stream can be dereferenced without a test: this runs only from the data answer, and
    // OnStream stores a stream that is not null before it asks for that answer.
    const Stream& stream = *m_Stream;
    const bool live = stream.resourceType == "channel" || stream.resourceType == "radio_station";
    // Only the presence of the plug-in counts here; it picks the connectionType sent below.
    const bool withNetworkStatus = m_Services && m_Services->GetService(NetworkStatusPluginKey());

    // The JSON is put together by hand. AppendJsonString has to supply the quotes around each
    // value, as the literals contain none for them. AddArgument later escapes the whole object
    // once more for the URL, so the two kinds of escaping must stay in this order.
    tm::CStringA properties = "{\"content_id\":";
    json::AppendJsonString(properties, stream.resourceUid);
    properties += ",\"content_type\":";
    json::AppendJsonString(properties, stream.resourceType);
    properties += ",\"device\":{\"type\":\"stb\"}}";

    tm::CStringA device = "{\"deviceType\":\"stb\",\"deviceCode\":\"STB\",\"osName\":";
    json::AppendJsonString(device, tm::GetOSName());
    device += ",\"osVersion\":";
    json::AppendJsonString(device, tm::GetOSVersion());
    device += ",\"model\":";
    json::AppendJsonString(device, tm::GetModelName());
    device += '}';

    tm::CStringA version;
    version.Format("%d.%d.%d", kVersion[0], kVersion[1], kVersion[2]);
    tm::CStringA title2;
    title2.Format("%S", m_Title2);

    tm::CStringA url = ViewCall("/start");
    AddArgument(url, "mediaResource", stream.url);
    AddArgument(url, "accountCode", m_AccountCode);
    AddArgument(url, "live", live ? "true" : "false");
    AddArgument(url, "pluginVersion", m_PluginVersion);
    AddArgument(url, "username", stream.userId);
    AddArgument(url, "userType", stream.userType);
    AddArgument(url, "deviceId", tm::GetMacAddress());
    AddArgument(url, "connectionType", withNetworkStatus ? "ethernet" : "unknown");
    AddArgument(url, "streamingProtocol", stream.protocol);
    AddArgument(url, "param1", version);
    AddArgument(url, "properties", properties);
    AddArgument(url, "deviceInfo", device);
    AddArgument(url, "title", m_Title);
    AddArgument(url, "title2", title2);
    AddArgument(url, "contentType", stream.resourceType);
    m_Request = Get(url, &YouboraAnalyticsTracker::ReleaseRequest, &YouboraAnalyticsTracker::ReleaseRequest);
}

void YouboraAnalyticsTracker::OnPlayerStart(const tm::CStringA&, const tm::CStringA&, bool) {
    if (!CheckDataReady()) return;
    tm::IMediaPlayer* player = FindPlayer();
    if (!player) return;
    tm::CStringA url = ViewCall("/joinTime");
    AddNumber(url, "joinDuration", Duration(*player, tm::PlayerTimedEventsManager::Buffering));
    AddNumber(url, "playhead", Playhead(*player));
    // The ping timer starts only when this call succeeds. A failure just releases the handle, and
    // no pings are started by it.
    m_Request = Get(url, &YouboraAnalyticsTracker::OnJoined, &YouboraAnalyticsTracker::ReleaseRequest);
}

void YouboraAnalyticsTracker::OnJoined() {
    // Zero means that no ping has been sent yet, so the first ping after joining reports a
    // diffTime of 0.
    m_LastPingTick = 0;
    StartPingTimer();
}

void YouboraAnalyticsTracker::StartPingTimer() {
    // The old timer goes first, so that a resume during playback restarts the period and doesn't
    // leave two timers running.
    m_PingTimer.reset();
    constexpr int32_t kLongest = INT32_MAX / 1000;
    // Keeps the period between 1 and 2147483 seconds. The upper limit is INT32_MAX / 1000, so the
    // product in milliseconds is at most 2147483000 and can't overflow.
    const int32_t seconds = m_PingTimeout < 1 ? 1 : m_PingTimeout < kLongest ? m_PingTimeout : kLongest;
    m_PingTimer = m_Timers->AddTimer(
        tm::MakeMemberFunctor(tm::weak_ptr<YouboraAnalyticsTracker>(this), &YouboraAnalyticsTracker::Ping),
        uint32_t(seconds) * 1000u);
}

void YouboraAnalyticsTracker::Ping() {
    // OnStream clears the flag but leaves the timer running, so a tick that falls before the new
    // answer stops the timer here.
    if (!m_DataReady) {
        m_PingTimer.reset();
        TMLOG(tm::LogInfo, kNoParams);
        return;
    }
    tm::IMediaPlayer* player = FindPlayer();
    if (!player) return;
    const uint32_t now = tm::GetTickCount();
    // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 it gives 512.
    const uint32_t diff = m_LastPingTick ? now - m_LastPingTick : 0;
    m_LastPingTick = now;
    tm::CStringA url = ViewCall("/ping");
    AddNumber(url, "bitrate", player->GetBitrate());
    AddNumber(url, "diffTime", int32_t(diff));
    AddNumber(url, "playhead", Playhead(*player));
    // The URL carries the view code, so the log gets a masked form while the request below uses
    // the full one.
    TMLOG(tm::LogInfo, "YouboraAnalyticsTracker:: Ping request: ", tm::tm_private::MaskUrlSecrets(url));
    m_Request = Get(url, nullptr, nullptr);
}

// Pausing leaves the ping timer running. Pause and resume share one handle, so a resume takes the
// place of a pause call that is still pending. Only a successful /resume restarts the timer,
// through OnResumed.
void YouboraAnalyticsTracker::OnPlayerPaused(bool resumed) {
    if (!CheckDataReady()) return;
    tm::IMediaPlayer* player = FindPlayer();
    if (!player) return;
    if (!resumed) {
        tm::CStringA url = ViewCall("/pause");
        AddNumber(url, "playhead", Playhead(*player));
        m_PauseRequest = Get(url, &YouboraAnalyticsTracker::ReleasePauseRequest,
                             &YouboraAnalyticsTracker::ReleasePauseRequest);
        return;
    }
    tm::CStringA url = ViewCall("/resume");
    AddNumber(url, "pauseDuration", Duration(*player, tm::PlayerTimedEventsManager::Pause));
    AddNumber(url, "playhead", Playhead(*player));
    m_PauseRequest = Get(url, &YouboraAnalyticsTracker::OnResumed, nullptr);
}

void YouboraAnalyticsTracker::OnResumed() {
    m_PauseRequest.reset();
    // Resets the measurement as after joining, so the first ping after a resume reports 0 and not
    // a span that includes the pause.
    m_LastPingTick = 0;
    StartPingTimer();
}

void YouboraAnalyticsTracker::OnPlayerSeekCompletion() {
    if (!CheckDataReady()) return;
    tm::IMediaPlayer* player = FindPlayer();
    if (!player) return;
    tm::CStringA url = ViewCall("/seek");
    AddNumber(url, "playhead", Playhead(*player));
    AddNumber(url, "seekDuration", Duration(*player, tm::PlayerTimedEventsManager::Seek));
    // Nobody waits for the result, so the handle simply stays in its member until the next seek
    // replaces it.
    m_SeekRequest = Get(url, nullptr, nullptr);
}

void YouboraAnalyticsTracker::OnPlayerInfo(InfoType info, int32_t) {
    if (int32_t(info) != 1) return;
    if (!CheckDataReady()) return;
    tm::IMediaPlayer* player = FindPlayer();
    // Buffering while the player is stopped or seeking is not reported as an underrun; the time
    // spent on a seek goes out with /seek instead.
    if (!player || !player->IsPlaying() || player->IsSeeking()) return;
    tm::CStringA url = ViewCall("/bufferUnderrun");
    AddNumber(url, "playhead", Playhead(*player));
    AddNumber(url, "bufferDuration", Duration(*player, tm::PlayerTimedEventsManager::Buffering));
    m_BufferRequest = Get(url, nullptr, nullptr);
}

// Needs no player, so an error can be reported even when none is registered. m_Stream is set by
// then, because m_DataReady becomes true only after OnStream has stored a stream. The ping timer
// is left alone.
void YouboraAnalyticsTracker::OnPlayerError(ErrorType error, int32_t) {
    if (!CheckDataReady()) return;
    tm::CStringA url = ViewCall("/error");
    AddNumber(url, "errorCode", int32_t(error));
    AddArgument(url, "errorMsg", ErrorName(int32_t(error)));
    AddArgument(url, "live", m_Stream->resourceType == "channel" ? "true" : "false");
    AddArgument(url, "pluginVersion", m_PluginVersion);
    m_ErrorRequest = Get(url, nullptr, nullptr);
}

void YouboraAnalyticsTracker::OnPlayerCompletion() { OnPlayerStop(); }

void YouboraAnalyticsTracker::OnPlayerStop() {
    if (!CheckDataReady()) return;
    // The timer and any pending ping are dropped before the player is looked up, so pinging ends
    // even when no player is found and /stop can't be sent.
    m_PingTimer.reset();
    m_Request.reset();
    tm::IMediaPlayer* player = FindPlayer();
    if (!player) return;
    tm::CStringA url = ViewCall("/stop");
    AddNumber(url, "bitrate", player->GetBitrate());
    AddNumber(url, "pauseDuration", Duration(*player, tm::PlayerTimedEventsManager::Pause));
    AddNumber(url, "playhead", Playhead(*player));
    m_StopRequest = Get(url, &YouboraAnalyticsTracker::OnStopped, &YouboraAnalyticsTracker::ReleaseRequest);
}

void YouboraAnalyticsTracker::OnStopped() {
    m_StopRequest.reset();
    // Needed a second time: a /resume answered after OnPlayerStop, but before the answer to /stop,
    // would have started the timer again.
    m_PingTimer.reset();
}

void YouboraAnalyticsTracker::ReleaseRequest() { m_Request.reset(); }

void YouboraAnalyticsTracker::ReleasePauseRequest() { m_PauseRequest.reset(); }

}  // namespace mirel::orb
