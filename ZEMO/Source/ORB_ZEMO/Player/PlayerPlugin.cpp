/*
 * Answers a player scene's lookups by name: text such as "PlayerStream:Request" is cut at colons
 * and leads to an item, a functor, an event or a value. PlayerPlugin creates the data sources on
 * demand and routes names to them. PlayerStream requests a stream, keeps the answer with its
 * request details and fires ready or error. ChannelDataSource keeps the current channel in
 * ZEMOSettings and steps through the full or a filtered list. AdDataSource reads the stream
 * already received to decide on pre-roll ads, so the stream request has to finish before Start.
 */
#include "ORB_ZEMO/Player/PlayerPlugin.h"

#include "Core/Exception.h"
#include "Core/Function.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "DataProvider/CalculatorService.h"
#include "Engine/App/GuiApplication.h"
#include "ORB_ZEMO/Player/AdMenu.h"
#include "ORB_ZEMO/Player/AnalyticsDispatcher.h"
#include "ORB_ZEMO/Player/PlayerDataSource.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/Url.h"
#include "Protocols/Interfaces/MetricsService.h"
#include "Protocols/Interfaces/Stream.h"
#include "Protocols/Interfaces/TVService.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/CastTileInfo.h"
#include "Video/MediaPlayer.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace mirel::zemo {

namespace {

// A stream is kept this long after it was received.
constexpr int64_t kFreshSeconds = 10800;
constexpr char kMulticastPrefix[] = "udp://@";
// Has to equal the length of kMulticastPrefix: GetUrlProxy uses it both to test for the prefix and
// to skip it.
constexpr int32_t kMulticastPrefixLength = 7;

// Cuts at the first ':'; without one the head is the whole text.
tm::SplitResult CutAtColon(const tm::TDesC8& text) {
    const int32_t colon = text.FindChar(':');
    if (colon < 0) return {text, tm::TDesC8()};
    // Only the first colon cuts, so "channels:12:x" gives "channels" and "12:x", and repeated
    // calls on the tail peel off one field at a time. "Name:" gives an empty tail but a head
    // shorter than the text; callers compare these lengths to tell it from a bare "Name".
    return {text.Left(colon), text.Mid(colon + 1)};
}

bool Contains(const tm::TDesC8& text, const char* part) {
    return text.Find(tm::TDesC8(part)) >= 0;
}

}  // namespace

PlayerStream::PlayerStream(const tm::shared_ptr<tm::IPermanentServiceProvider>& services) : m_Services(services) {}

PlayerStream::~PlayerStream() {
    // Drops the own request handle only; unlike StopRequest, it does not call the background
    // functor.
    m_Request.reset();
}

const tm::TypeDesc* PlayerStream::GetType() const {
    return tm::TypeOf<PlayerStream>();
}

// The size is copied into the stream info when the next request is built. It plays no part in
// IsSameResource, so a new size alone does not replace a fresh stream.
void PlayerStream::SetScreenSize(int32_t width, int32_t height) {
    m_ScreenWidth = width;
    m_ScreenHeight = height;
}

// ---- data-source face

tm::shared_ptr<tm::SceneDataProvider> PlayerStream::GetItem(const tm::TDesC8& name) {
    // At most one of the two items is set: a received stream clears the error, and Reset drops the
    // stream as it stores the error.
    if (name == tm::TDesC8("StreamData")) return m_Stream;
    if (name == tm::TDesC8("Error")) return m_Error;
    return nullptr;
}

tm::Functor PlayerStream::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    // Functors hold a weak reference, so a scene that keeps one does not keep the stream object
    // alive. The text after the name is bound here but parsed only when the functor runs.
    const tm::weak_ptr<PlayerStream> self(this);
    using P = PlayerStream;
    if (parts.head == tm::TDesC8("Request")) {
        return tm::MakeWeakMemberFunctor(self, &P::RequestByArguments, tm::CStringA(parts.tail));
    }
    if (parts.head == tm::TDesC8("StoreParam")) {
        return tm::MakeWeakMemberFunctor(self, &P::StoreParam, tm::CStringA(parts.tail));
    }
    if (parts.head == tm::TDesC8("StopRequest")) return tm::MakeWeakMemberFunctor(self, &P::StopRequestFunctor);
    if (parts.head == tm::TDesC8("Clear")) return tm::MakeWeakMemberFunctor(self, &P::Clear);
    return tm::Functor();
}

tm::shared_ptr<tm::Future> PlayerStream::GetEvent(const tm::TDesC8& name) {
    // OnReady delivers this PlayerStream, OnError the ErrorReasonProvider that the "Error" item
    // also returns.
    if (name == tm::TDesC8("OnReady")) return m_ReadyEvent.CreateFuture();
    if (name == tm::TDesC8("OnError")) return m_ErrorEvent.CreateFuture();
    return nullptr;
}

// A known name gives true even without a stream, with an empty value; false means only that the
// name is unknown.
bool PlayerStream::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name == tm::TDesC8("StreamUrl")) {
        value = m_Stream ? m_Stream->url : tm::CStringA();
    } else if (name == tm::TDesC8("LicenseServer")) {
        value = m_Stream ? m_Stream->drmLicenseServer : tm::CStringA();
    } else if (name == tm::TDesC8("NetworkType")) {
        // "udp" may stand anywhere in the address. One rewritten by GetUrlProxy contains "/udp/"
        // and so still counts as "multicast".
        if (!m_Stream)
            value = tm::CStringA();
        else
            value = tm::CStringA(Contains(m_Stream->url.Des(), "udp") ? "multicast" : "OTT");
    } else {
        return false;
    }
    return true;
}

bool PlayerStream::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (!(name == tm::TDesC8("LatestOffset"))) return false;
    value = m_Stream ? m_Stream->latestVideoOffset : 0;
    return true;
}

// Reads "type:id:drmList:allowMulticast", where the last two may be left out. "channels:12" asks
// for id 12 with "orbtvcas" and multicast 1; "channels:12::0" keeps the default DRM list but sets
// multicast to 0. An id cannot contain a colon, as it would be cut there.
void PlayerStream::RequestByArguments(const tm::CStringA& arguments) {
    const tm::SplitResult type = CutAtColon(arguments.Des());
    const tm::SplitResult id = CutAtColon(type.tail);
    const tm::SplitResult drm = CutAtColon(id.tail);
    const tm::CStringA drmList = drm.head.Length() == 0 ? tm::CStringA("orbtvcas") : tm::CStringA(drm.head);
    const int32_t multicast = drm.tail.Length() == 0 ? 1 : tm::ParseInt(drm.tail);
    Request(tm::CStringA(type.head), tm::CStringA(id.head), drmList, multicast);
}

// Values wait in m_Info until Request copies them, so they must be stored before the request.
// Those stored while a request is pending are overwritten when OnStreamReceived puts back the info
// bound to that request. Unknown keys are ignored, and only the first colon separates:
// "title:News: late" keeps "News: late".
void PlayerStream::StoreParam(const tm::CStringA& arguments) {
    const tm::SplitResult parts = CutAtColon(arguments.Des());
    if (parts.head == tm::TDesC8("name")) {
        m_Info.name = tm::CStringA(parts.tail);
    } else if (parts.head == tm::TDesC8("title")) {
        m_Info.title = tm::CString::FromUtf8(parts.tail);
    } else if (parts.head == tm::TDesC8("lang")) {
        m_Info.lang = tm::CStringA(parts.tail);
    }
}

// ---- operations

bool PlayerStream::IsFresh() const {
    // A pending request, a missing stream or an empty address all count as not fresh, whatever the
    // age.
    if (m_Request || !m_Stream || m_Stream->url.Length() == 0) return false;
    if (m_Info.type.Length() == 0 || m_Info.id.Length() == 0) return false;
    // The age is tested only when somebody asks; no timer drops the stream. At exactly 10800 it is
    // still fresh, at 10801 it is not.
    return tm::UtcTime() - m_Received <= kFreshSeconds;
}

// The DRM list is not compared, so a request that differs only in that list is answered with the
// stored stream.
bool PlayerStream::IsSameResource(const tm::TDesC8& type, const tm::TDesC8& id, int32_t allowMulticast) const {
    return IsFresh() && m_Info.type == type && m_Info.id == id && m_Info.allowMulticast == allowMulticast;
}

void PlayerStream::Request(const tm::CStringA& type, const tm::CStringA& id, const tm::CStringA& drmList,
                           int32_t allowMulticast) {
    // Runs in every case, even when the stored stream turns out to be good enough.
    StopRequest();
    if (IsSameResource(type.Des(), id.Des(), allowMulticast)) {
        // The stored stream is announced again without a new request. The event fires inside this
        // call, so subscribers have to be attached before Request; the same holds for the DRM
        // error below.
        OnReady();
        return;
    }
    // Has to be copied before Clear, which empties m_Info. This is how name, title and lang from
    // StoreParam reach the new request.
    tm::StreamInfo info = m_Info;
    Clear();
    info.id = id;
    info.type = type;
    info.screenWidth = m_ScreenWidth;
    info.screenHeight = m_ScreenHeight;
    info.allowMulticast = allowMulticast;

    tm::IMediaPlayer* player = tm::FindService<tm::IMediaPlayer>(m_Services.get());
    // The pair holds the DRM name first and the protocol second. Without a media player it is
    // filled with "unsupported", so both cases end in the same 403 error.
    const std::pair<tm::TDesC8, tm::TDesC8> format =
        player ? player->SelectStreamFormat(drmList.Des()) : std::pair<tm::TDesC8, tm::TDesC8>("unsupported", "");
    if (format.first == tm::TDesC8("unsupported")) {
        tm::ErrorReason reason;
        reason.error = tm::CString::FromUtf8("unsupported_drm");
        reason.code = 403;
        OnError(reason);
        return;
    }
    info.drm = tm::CStringA(format.first);
    // Radio stations use "raw" whatever protocol the player chose; the DRM choice still applies to
    // them.
    info.protocol = type == tm::TDesC8("radio_stations") ? tm::CStringA("raw") : tm::CStringA(format.second);

    // Counted only after the format check, so an unsupported DRM reaches the metrics as an error
    // and not as a request.
    if (orb::IMetricsService* metrics = tm::FindService<orb::IMetricsService>(m_Services.get()))
        metrics->OnStreamRequested();
    orb::IStreamService* streams = tm::FindService<orb::IStreamService>(m_Services.get());
    if (!streams) {
        TMLOG(tm::LogError, "PlayerStream: no stream service");
        return;
    }
    const tm::weak_ptr<PlayerStream> self(this);
    // The request details travel with the success callback and return to m_Info when the answer
    // arrives. Until then m_Info stays as Clear left it, so IsFresh and IsSameResource are false
    // during the request.
    m_Request = streams->RequestStream(
        info, tm::MakeWeakMemberFunction<void, tm::shared_ptr<orb::Stream>>(self, &PlayerStream::OnStreamReceived, info),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(self, &PlayerStream::OnError));
}

void PlayerStream::OnStreamReceived(tm::shared_ptr<orb::Stream> stream, tm::StreamInfo info) {
    m_Info = std::move(info);
    m_Stream = std::move(stream);
    m_Received = tm::UtcTime();
    m_Error.reset();
    // The answer may be null. OnReady still fires then, but IsFresh stays false, so the next
    // Request asks again.
    if (m_Stream) {
        // GetUrlProxy reads m_Stream, so the stream is stored first. The address is replaced
        // before OnReady, so that metrics, analytics and subscribers all see the one that will be
        // played.
        const tm::CStringA proxy = GetUrlProxy();
        if (proxy.Length() != 0) m_Stream->url = proxy;
    }
    OnReady();
}

// Ends both a new answer and a repeated request for the same resource, so metrics and analytics
// are given the stream each time.
void PlayerStream::OnReady() {
    if (orb::IMetricsService* metrics = tm::FindService<orb::IMetricsService>(m_Services.get())) {
        metrics->Configure(m_Stream);
        metrics->SetState(0);
    }
    if (AnalyticsDispatcher* dispatcher = tm::FindService<AnalyticsDispatcher>(m_Services.get()))
        dispatcher->OnStream(m_Stream);
    // The handle goes before the event, because IsFresh is false while it is set and a subscriber
    // may ask at once, as AdDataSource::Start does.
    m_Request.reset();
    // A subscriber may drop the last outside reference while the event fires.
    const auto self = tm::share<PlayerStream>(this);
    m_ReadyEvent.Fire(self);
}

void PlayerStream::OnError(tm::ErrorReason reason) {
    TMLOG(tm::LogWarning, "PlayerStreamDataSource::OnError ", tm::CStringA::FromWide(reason.error.Des()));
    if (orb::IMetricsService* metrics = tm::FindService<orb::IMetricsService>(m_Services.get()))
        metrics->OnStreamError(reason);
    const tm::shared_ptr<tm::ErrorReasonProvider> error = tm::make_shared<tm::ErrorReasonProvider>(reason);
    // Taken before Reset, since Reset already runs a functor outside this class and the event runs
    // subscribers.
    const auto self = tm::share<PlayerStream>(this);
    // State is settled before the event: a subscriber that reads "Error" gets this provider, and
    // "StreamData" is null. Reset is used instead of Clear so that the metrics do not also hear of
    // a cleared stream.
    Reset(error);
    m_ErrorEvent.Fire(error);
}

// Returns to the state without a stream, shared by Clear (null error) and OnError. The screen size
// survives, as it belongs to the display and not to one request.
void PlayerStream::Reset(const tm::shared_ptr<tm::ErrorReasonProvider>& error) {
    StopRequest();
    m_Stream.reset();
    m_Info = tm::StreamInfo();
    m_Received = tm::UtcTime(0);
    m_Error = error;
}

// Also wipes name, title and lang, so a scene that uses both has to call "Clear" before
// "StoreParam".
void PlayerStream::Clear() {
    if (orb::IMetricsService* metrics = tm::FindService<orb::IMetricsService>(m_Services.get()))
        metrics->OnStreamCleared();
    Reset(nullptr);
}

// The result comes from the background functor and does not tell whether m_Request was pending. A
// stream already received is left in place.
bool PlayerStream::StopRequest() {
    m_Request.reset();
    return tm::CallServiceFunctor(m_Services.get(), tm::TDesC8("$Background:StopRequest"));
}

tm::CStringA PlayerStream::GetUrlProxy() const {
    auto* data = tm::FindService<tm::DataSource>(m_Services.get());
    if (!data || !m_Stream) return tm::CStringA();
    int32_t enabled = 0;
    if (!data->FindInt(tm::TDesC8("$StoredInt:proxy_enabled"), enabled) || enabled == 0) return tm::CStringA();
    // Only an address that begins with the multicast prefix has a group and port to carry over.
    const tm::TDesC8 url = m_Stream->url.Des();
    if (url.Length() < kMulticastPrefixLength || !(url.Left(kMulticastPrefixLength) == tm::TDesC8(kMulticastPrefix)))
        return tm::CStringA();
    tm::CStringA host, port;
    if (!data->FindStringId(tm::TDesC8("$StoredStringId:proxy_host"), host) || host.Length() == 0) return tm::CStringA();
    if (!data->FindStringId(tm::TDesC8("$StoredStringId:proxy_port"), port) || port.Length() == 0) return tm::CStringA();
    tm::CStringA result = tm::CStringA("http://") + host.Des();
    result += tm::TDesC8(":");
    result += port.Des();
    result += tm::TDesC8("/udp/");
    result += url.Mid(kMulticastPrefixLength);
    // Stream addresses carry signed tokens under any query key.
    TMLOG(tm::LogInfo, "UDP Proxy URL: ", tm::tm_private::MaskUrlSecrets(result.Des(), false, true));
    return result;
}

// ---- Channel lists ----

namespace {

tm::DataSource* ApplicationData(tm::IServiceProvider* services) { return tm::FindService<tm::DataSource>(services); }

// An item without an id gives an empty string, which the callers treat as "no id" and never store
// as the current channel.
tm::CStringA ItemId(tm::SceneDataProvider& item) {
    tm::CStringA id;
    if (!item.GetStringId("id", id)) return tm::CStringA();
    return id;
}

bool HasId(tm::SceneDataProvider& item, const tm::TDesC8& id) {
    const tm::CStringA own = ItemId(item);
    // The emptiness test keeps items without an id from matching a search for an empty id.
    return !own.IsEmpty() && own.Des() == id;
}

// Calls `visit` with each item of the list until it answers false.
template <class Visit>
void ForEachItem(const tm::shared_ptr<tm::SceneDataProvider>& list, Visit&& visit) {
    // A null list, a missing iterator and an empty list all mean no visits, so callers need no
    // checks of their own.
    if (!list) return;
    const tm::shared_ptr<tm::SceneDataIterator> iterator = list->GetItemsIterator(tm::TDesC8());
    if (!iterator || iterator->Size() == 0) return;
    for (; iterator->IsValid(); iterator->Next()) {
        const tm::shared_ptr<tm::SceneDataProvider> item = iterator->GetItem(tm::TDesC8());
        // Null items are passed over before the call, so a visitor may dereference its argument
        // without testing it.
        if (item && !visit(item)) return;
    }
}

// Stops at the first match, so with duplicate ids the earlier item wins; null when nothing
// matches.
tm::shared_ptr<tm::SceneDataProvider> FindById(const tm::shared_ptr<tm::SceneDataProvider>& list,
                                               const tm::TDesC8& id) {
    tm::shared_ptr<tm::SceneDataProvider> found;
    ForEachItem(list, [&](const tm::shared_ptr<tm::SceneDataProvider>& item) {
        if (!HasId(*item, id)) return true;
        found = item;
        return false;
    });
    return found;
}

tm::shared_ptr<tm::SceneDataProvider> FirstSelectable(const tm::shared_ptr<tm::SceneDataProvider>& list) {
    tm::shared_ptr<tm::SceneDataProvider> found;
    ForEachItem(list, [&](const tm::shared_ptr<tm::SceneDataProvider>& item) {
        if (!IsSelectableChannel(*item)) return true;
        found = item;
        return false;
    });
    return found;
}

// GetPtr needs a variant it may modify, hence the copy. The shared pointer is copied out before
// that local goes away. An argument that is not a list gives null, which the search functions
// treat as an empty list.
tm::shared_ptr<tm::SceneDataProvider> ListArgument(const tm::variant& argument) {
    tm::variant copy = argument;
    tm::shared_ptr<tm::SceneDataProvider>* list = nullptr;
    return copy.GetPtr(list) ? *list : nullptr;
}

tm::variant& VCircularNextResourceObject(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    // Expects the list and then the id of the current item; the result is null when the list has
    // no selectable channel.
    TMCHECKM(number_of_arguments == 2);
    result = CircularNextResourceObject(ListArgument(arguments[0]), arguments[1].ToCStringA().Des());
    return result;
}

tm::variant& VCircularPreviouseResourceObject(tm::variant& result, const tm::variant* arguments,
                                              int number_of_arguments) {
    TMCHECKM(number_of_arguments == 2);
    result = CircularPreviousResourceObject(ListArgument(arguments[0]), arguments[1].ToCStringA().Des());
    return result;
}

// "(text)" gives "text"; anything else stays.
tm::TDesC8 StripParentheses(const tm::TDesC8& text) {
    // The length test keeps a lone "(" from passing as a pair. "()" gives an empty text, and only
    // one pair is removed: "((a))" gives "(a)".
    if (text.Length() >= 2 && text[0] == '(' && text[text.Length() - 1] == ')') return text.Mid(1, text.Length() - 2);
    return text;
}

}  // namespace

// Decides which channels stepping and the default choice may land on. It does not limit
// SetCurrentChannel, which accepts any id.
bool IsSelectableChannel(tm::SceneDataProvider& item) {
    if (const tm::shared_ptr<tm::SceneDataProvider> favorite = item.GetItem("favorite")) {
        // A channel whose "favorite" item is of type "Lock" is skipped; one without that item
        // passes this test.
        if (static_cast<tm::DataSource&>(*favorite).GetType() == tm::TDesC8("Lock")) return false;
    }
    int32_t inappropriate = 0;
    // A missing "MayBeInappropriate" value counts as 0, so such a channel stays selectable.
    return !(item.GetInt("MayBeInappropriate", inappropriate) && inappropriate != 0);
}

// With channels a, b (locked) and c, the one after a is c, and after c the search wraps to a. An
// unknown id also gives a. If only one channel is selectable, it is returned as its own successor.
tm::shared_ptr<tm::SceneDataProvider> CircularNextResourceObject(const tm::shared_ptr<tm::SceneDataProvider>& list,
                                                                 const tm::TDesC8& id) {
    bool matched = false;
    tm::shared_ptr<tm::SceneDataProvider> found;
    ForEachItem(list, [&](const tm::shared_ptr<tm::SceneDataProvider>& item) {
        if (!matched) {
            // The matched item itself is not tested for being selectable, so stepping works from a
            // locked channel too.
            matched = HasId(*item, id);
            return true;
        }
        if (!IsSelectableChannel(*item)) return true;
        found = item;
        return false;
    });
    return found ? found : FirstSelectable(list);
}

// With a, b (locked) and c, the one before c is a. Nothing selectable stands before a, so the
// second walk wraps to c; an unknown id gives c as well.
tm::shared_ptr<tm::SceneDataProvider> CircularPreviousResourceObject(
    const tm::shared_ptr<tm::SceneDataProvider>& list, const tm::TDesC8& id) {
    bool matched = false;
    tm::shared_ptr<tm::SceneDataProvider> before;
    ForEachItem(list, [&](const tm::shared_ptr<tm::SceneDataProvider>& item) {
        if (HasId(*item, id)) {
            matched = true;
            return false;
        }
        // Overwritten at each selectable item, so at the match it holds the nearest one before it.
        if (IsSelectableChannel(*item)) before = item;
        return true;
    });
    if (matched && before) return before;
    tm::shared_ptr<tm::SceneDataProvider> last;
    ForEachItem(list, [&](const tm::shared_ptr<tm::SceneDataProvider>& item) {
        if (IsSelectableChannel(*item)) last = item;
        return true;
    });
    return last;
}

// ---- zemo::ChannelDataSource ----

tm::shared_ptr<tm::Future> ChannelDataSource::Filter::GetEvent(const tm::TDesC8& name) {
    // The empty name stands for a change of the list as a whole; other names are left to
    // ElementsArray.
    if (name.Length() == 0) return m_Changed.CreateTrackedFuture();
    return ElementsArray::GetEvent(name);
}

void ChannelDataSource::Filter::Fire() { m_Changed.Fire(tm::share<tm::SceneDataProvider>(this)); }

// The service provider is kept as a plain pointer and has to outlive this object. The filter is
// created once and only its elements change later, so a scene holding it sees each new list.
ChannelDataSource::ChannelDataSource(tm::IServiceProvider* services)
    : m_Services(services), m_Filter(tm::make_shared<Filter>()) {}

ChannelDataSource::~ChannelDataSource() = default;

const tm::TypeDesc* ChannelDataSource::GetType() const { return tm::TypeOf<ChannelDataSource>(); }

ZEMOSettings* ChannelDataSource::Settings() const { return tm::FindService<ZEMOSettings>(m_Services); }

tm::shared_ptr<tm::SceneDataProvider> ChannelDataSource::AllChannels() const {
    tm::DataSource* data = ApplicationData(m_Services);
    return data ? data->FindItem("$Channels") : nullptr;
}

tm::shared_ptr<tm::SceneDataProvider> ChannelDataSource::GetCurrentList() {
    // An empty filter, because its provider has not answered, has failed or matched nothing, falls
    // back to all channels, so stepping still has something to work on.
    if (m_ChannelsProvider && !m_Filter->m_Elements.empty()) return m_Filter;
    return AllChannels();
}

tm::shared_ptr<tm::SceneDataProvider> ChannelDataSource::GetItem(const tm::TDesC8& name) {
    if (name == tm::TDesC8("CollectionChannels")) {
        // Unlike GetCurrentList, this hands out the filter even while it is empty, so a scene can
        // subscribe to it before the provider answers.
        if (m_ChannelsProvider) return m_Filter;
        return AllChannels();
    }
    if (name == tm::TDesC8("CurrentChannel")) {
        // Fetching the id may itself change the stored channel, which makes the lookup in the
        // current list succeed where it can.
        const tm::CStringA id = GetCurrentChannelId();
        return id.IsEmpty() ? nullptr : FindById(GetCurrentList(), id.Des());
    }
    return nullptr;
}

tm::Functor ChannelDataSource::GetFunctor(const tm::TDesC8& name) {
    const tm::weak_ptr<ChannelDataSource> self(this);
    using C = ChannelDataSource;
    if (name == tm::TDesC8("NextChannel")) return tm::MakeWeakMemberFunctor(self, &C::NextChannel);
    if (name == tm::TDesC8("PrevChannel")) return tm::MakeWeakMemberFunctor(self, &C::PrevChannel);
    if (name == tm::TDesC8("RemoveChannelsFilter")) return tm::MakeWeakMemberFunctor(self, &C::RemoveChannelsFilter);
    const tm::SplitResult parts = CutAtColon(name);
    // The length test demands a colon: "SetCurrentChannel:12" is accepted, the bare name is not.
    if (parts.head == tm::TDesC8("SetCurrentChannel") && parts.head.Length() < name.Length())
        return tm::MakeWeakMemberFunctor(self, &C::SetCurrentChannelNotified, tm::CStringA(parts.tail));
    // Here the bare name is allowed: its empty tail makes SetChannelsProviderId remove the filter.
    if (parts.head == tm::TDesC8("SetChannelsProviderId"))
        return tm::MakeWeakMemberFunctor(self, &C::SetChannelsProviderId, tm::CStringA(parts.tail));
    return tm::Functor();
}

tm::shared_ptr<tm::Future> ChannelDataSource::GetEvent(const tm::TDesC8& name) {
    if (name == tm::TDesC8("OnCurrentChannelChanged")) return m_CurrentChanged.CreateFuture();
    return nullptr;
}

bool ChannelDataSource::GetInt(const tm::TDesC8& name, int32_t& value) {
    const tm::SplitResult parts = CutAtColon(name);
    // Only the form with a colon is answered: "IsChannelExists:12" gives 1 or 0 for the current
    // list, which may be the filtered one.
    if (!(parts.head == tm::TDesC8("IsChannelExists")) || parts.head.Length() == name.Length()) return false;
    value = FindById(GetCurrentList(), parts.tail) ? 1 : 0;
    return true;
}

// Reading can write: when the stored id is empty or not in the current list, the first selectable
// channel is stored and saved. With "7" stored and a list of 3 and 5, both selectable, the answer
// is "3". If the list offers nothing selectable, the stored id is returned unchanged.
tm::CStringA ChannelDataSource::GetCurrentChannelId() {
    ZEMOSettings* settings = Settings();
    if (!settings) return tm::CStringA();
    const tm::shared_ptr<tm::SceneDataProvider> list = GetCurrentList();
    const tm::CStringA current = settings->CurrentChannelId;
    if (current.IsEmpty() || !FindById(list, current.Des())) {
        if (const tm::shared_ptr<tm::SceneDataProvider> first = FirstSelectable(list)) {
            const tm::CStringA id = ItemId(*first);
            // Silent on purpose of the flag: OnCurrentChannelChanged does not fire in the middle
            // of a read.
            if (!id.IsEmpty()) SetCurrentChannel(id, false);
        }
    }
    return settings->CurrentChannelId;
}

// Returns true only when the id really changed; the same id causes neither a save nor an event.
// The id is not checked against the list, but GetCurrentChannelId replaces an unknown one on the
// next read.
bool ChannelDataSource::SetCurrentChannel(const tm::CStringA& id, bool notify) {
    ZEMOSettings* settings = Settings();
    if (!settings) {
        TMLOG(tm::LogError, "ChannelDataSource: no settings to keep the current channel");
        return false;
    }
    if (settings->CurrentChannelId == id) return false;
    settings->CurrentChannelId = id;
    if (tm::IGuiApplication* application = tm::FindService<tm::IGuiApplication>(m_Services))
        application->SaveSettings();
    // The event comes after the setting is stored, so a subscriber that asks for the current
    // channel gets the new one.
    if (notify) {
        const auto self = tm::share<ChannelDataSource>(this);
        m_CurrentChanged.Fire(self);
    }
    return true;
}

void ChannelDataSource::Step(bool forward) {
    // Steps from a channel that belongs to the list where possible. With "7" stored and a list of
    // 3 and 5, this first moves to 3, and stepping forward then gives 5.
    const tm::CStringA current = GetCurrentChannelId();
    const tm::shared_ptr<tm::SceneDataProvider> list = GetCurrentList();
    const tm::shared_ptr<tm::SceneDataProvider> next = forward ? CircularNextResourceObject(list, current.Des())
                                                               : CircularPreviousResourceObject(list, current.Des());
    if (!next) return;
    const tm::CStringA id = ItemId(*next);
    // When the only selectable channel is already current, the id is equal and nothing is saved or
    // fired.
    if (!id.IsEmpty()) SetCurrentChannel(id, true);
}

void ChannelDataSource::NextChannel() { Step(true); }

void ChannelDataSource::PrevChannel() { Step(false); }

void ChannelDataSource::SetChannelsProviderId(const tm::CStringA& text) {
    if (text.IsEmpty()) {
        RemoveChannelsFilter();
        return;
    }
    // The text is "provider:key", cut at the first colon. The key names the value in each provider
    // entry that holds the channel id; without one, ":id" is used.
    const tm::SplitResult parts = CutAtColon(text.Des());
    tm::DataSource* data = ApplicationData(m_Services);
    const tm::shared_ptr<tm::SceneDataProvider> provider = data ? data->FindItem(parts.head) : nullptr;
    // An unknown provider leaves the present filter as it was.
    if (!provider) return;
    m_ChannelsProvider = provider;
    m_IdKey = parts.tail.Length() == 0 ? tm::CStringA(":id") : tm::CStringA(parts.tail);
    const tm::weak_ptr<ChannelDataSource> self(this);
    using ConstFunction = tm::TripleRequestHandle::ConstProviderFunction;
    m_Subscription.reset();
    // A provider without events answers inside Create: the subscription is then already spent.
    m_Answered = false;
    const tm::shared_ptr<tm::TripleRequestHandle> subscription = tm::TripleRequestHandle::Create(
        provider,
        ConstFunction(tm::MakeWeakMemberFunction<void, const tm::shared_ptr<tm::SceneDataProvider>&>(
            self, &ChannelDataSource::OnProviderChanged)),
        ConstFunction(tm::MakeWeakMemberFunction<void, const tm::shared_ptr<tm::SceneDataProvider>&>(
            self, &ChannelDataSource::OnProviderFailed)));
    // Both callbacks set m_Answered and reset m_Subscription. Storing the handle after such an
    // early answer would undo that reset.
    if (!m_Answered) m_Subscription = subscription;
}

// Builds the filter in the provider's order, with items taken from the full channel list. Provider
// ids 5, 9, 3 against channels 3 and 5 give 5, 3: the unknown 9 is dropped. The subscription ends
// with this first answer, so the filter is a snapshot.
void ChannelDataSource::OnProviderChanged(const tm::shared_ptr<tm::SceneDataProvider>&) {
    const auto self = tm::share<ChannelDataSource>(this);
    m_Answered = true;
    m_Subscription.reset();
    tm::ProviderVector channels;
    if (m_ChannelsProvider) {
        // The first channel of each id, in list order, selectable or not.
        std::unordered_map<std::string, tm::shared_ptr<tm::SceneDataProvider>> byId;
        ForEachItem(AllChannels(), [&byId](const tm::shared_ptr<tm::SceneDataProvider>& item) {
            const tm::CStringA id = ItemId(*item);
            // The key is built from pointer and length, so it owns its text and does not depend on
            // a terminating zero.
            if (!id.IsEmpty()) byId.emplace(std::string(id.Ptr(), size_t(id.Length())), item);
            return true;
        });
        const tm::shared_ptr<tm::SceneDataIterator> iterator = m_ChannelsProvider->GetItemsIterator(tm::TDesC8());
        for (; iterator && iterator->IsValid(); iterator->Next()) {
            tm::CStringA id;
            if (!iterator->FindStringId(m_IdKey.Des(), id) || id.IsEmpty()) continue;
            const auto found = byId.find(std::string(id.Ptr(), size_t(id.Length())));
            if (found != byId.end()) channels.push_back(found->second);
        }
    }
    // The elements are replaced before the event, so subscribers read the complete new list.
    m_Filter->m_Elements.swap(channels);
    m_Filter->Fire();
}

void ChannelDataSource::OnProviderFailed(const tm::shared_ptr<tm::SceneDataProvider>&) {
    const auto self = tm::share<ChannelDataSource>(this);
    m_Answered = true;
    m_Subscription.reset();
    // The provider stays set, so "CollectionChannels" is now an empty list, while GetCurrentList
    // falls back to all channels.
    m_Filter->m_Elements.clear();
    m_Filter->Fire();
}

void ChannelDataSource::RemoveChannelsFilter() {
    m_Subscription.reset();
    m_IdKey = tm::CStringA();
    // Without a provider, both "CollectionChannels" and GetCurrentList go back to the full list.
    m_ChannelsProvider.reset();
    m_Filter->m_Elements.clear();
}

// ---- zemo::AdDataSource ----

AdDataSource::AdDataSource(tm::IServiceProvider* services) : m_Services(services) {}

AdDataSource::~AdDataSource() = default;

const tm::TypeDesc* AdDataSource::GetType() const { return tm::TypeOf<AdDataSource>(); }

tm::Functor AdDataSource::GetFunctor(const tm::TDesC8& name) {
    const tm::weak_ptr<AdDataSource> self(this);
    if (name == tm::TDesC8("Start")) return tm::MakeWeakMemberFunctor(self, &AdDataSource::Start);
    if (name == tm::TDesC8("ClearCustomParams")) return tm::MakeWeakMemberFunctor(self, &AdDataSource::ClearCustomParams);
    const tm::SplitResult parts = CutAtColon(name);
    if (parts.head == tm::TDesC8("SetCustomParam") && parts.head.Length() < name.Length())
        return tm::MakeWeakMemberFunctor(self, &AdDataSource::SetCustomParam, tm::CStringA(parts.tail));
    return tm::Functor();
}

tm::shared_ptr<tm::Future> AdDataSource::GetEvent(const tm::TDesC8& name) {
    if (name == tm::TDesC8("Finished")) return m_Finished.CreateFuture();
    return nullptr;
}

// Texts collect in call order. Start copies them and leaves them here, so they apply to later
// starts too.
void AdDataSource::SetCustomParam(const tm::CStringA& text) { m_CustomParameters.push_back(text); }

void AdDataSource::Start() {
    const auto self = tm::share<AdDataSource>(this);
    if (tm::DataSource* data = ApplicationData(m_Services)) {
        // Stops a pending request only; a stream already received survives this and is read just
        // below.
        const tm::Functor stop = data->FindFunctor("PlayerStream:StopRequest");
        stop();
    }
    m_AdMenu.reset();
    PlayerStream* stream = tm::FindService<PlayerStream>(m_Services);
    const orb::Stream* answer = stream && stream->IsFresh() ? stream->GetStream().get() : nullptr;
    // Ads need a fresh stream with ads enabled, at least one pre-roll and an address template.
    // Otherwise "Finished" fires inside Start, so a scene has to subscribe before calling it.
    if (!answer || answer->adsEnabled == 0 || answer->preRollCount <= 0 || answer->adsUrlTemplate.IsEmpty()) {
        FireFinished();
        return;
    }
    AdMenuSetup setup;
    setup.customParameters = m_CustomParameters;
    setup.resourceId = stream->GetStreamInfo().id;
    setup.adUrlTemplate = answer->adsUrlTemplate;
    setup.onFinished = tm::MakeWeakMemberFunctor(tm::weak_ptr<AdDataSource>(this), &AdDataSource::OnAdMenuFinished);
    setup.preRollCount = answer->preRollCount;
    setup.isChannel = stream->GetStreamInfo().type == tm::TDesC8("channels");
    const tm::shared_ptr<AdMenu> menu(new AdMenu(m_Services));
    // Stored before Init: if the menu finishes inside Init, OnAdMenuFinished clears the member and
    // it stays cleared. The local pointer keeps the menu alive until Init returns.
    m_AdMenu = menu;
    menu->Init(setup);
}

void AdDataSource::OnAdMenuFinished() {
    const auto self = tm::share<AdDataSource>(this);
    // Dropped before the event, so that a subscriber may call Start again without its new menu
    // being reset here.
    m_AdMenu.reset();
    FireFinished();
}

void AdDataSource::FireFinished() { m_Finished.Fire(tm::share<tm::SceneDataProvider>(this)); }

// ---- zemo::PlayerPlugin ----

PlayerPlugin::PlayerPlugin(tm::IServiceProvider* services) : m_Services(services) {
    // The registered functions are free functions that work on their arguments alone, so they hold
    // no reference to this plugin. The texts are the names expressions have to use, spelled
    // exactly so.
    if (tm::CalculatorService* calculator = tm::FindService<tm::CalculatorService>(services)) {
        calculator->RegisterValueFunction("CircularNextResourceObject", &VCircularNextResourceObject);
        calculator->RegisterValueFunction("CircularPreviouseResourceObject", &VCircularPreviouseResourceObject);
    }
}

PlayerPlugin::~PlayerPlugin() {
    // The restart handler holds a shared reference to the stream, so it is released explicitly
    // before the members go.
    m_RestartSubscription.reset();
    m_Ads.reset();
}

tm::shared_ptr<tm::IPermanentServiceProvider> PlayerPlugin::PermanentServices() const {
    return tm::shared_ptr<tm::IPermanentServiceProvider>(tm::FindService<tm::IPermanentServiceProvider>(m_Services));
}

// Created on first use and then kept, like the other sources below, so a mere lookup by name can
// bring one into being.
const tm::shared_ptr<ChannelDataSource>& PlayerPlugin::GetChannelDataSource() {
    if (!m_Channels) m_Channels = tm::make_shared<ChannelDataSource>(m_Services);
    return m_Channels;
}

const tm::shared_ptr<PlayerDataSource>& PlayerPlugin::GetPlayerDataSource() {
    if (!m_Player) m_Player = tm::make_shared<PlayerDataSource>(PermanentServices());
    return m_Player;
}

const tm::shared_ptr<PlayerStream>& PlayerPlugin::GetPlayerStream() {
    if (m_Stream) return m_Stream;
    const tm::shared_ptr<PlayerStream> stream = tm::make_shared<PlayerStream>(PermanentServices());
    if (tm::IGuiApplication* application = tm::FindService<tm::IGuiApplication>(m_Services)) {
        // Read once, when the stream object is created; later changes of resolution are not
        // followed here.
        const tm::TVec2<int32_t>& size = application->GetResolution().LogicalSize;
        stream->SetScreenSize(size.x, size.y);
    }
    // Set before GetPlayerDataSource runs, so a lookup of the stream from there finds this object
    // instead of building a second one.
    m_Stream = stream;
    // After a restart request the next "Request" of the same resource fetches a new stream.
    m_RestartSubscription = tm::SubscribeEvent(
        GetPlayerDataSource().get(),
        tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            [stream](tm::shared_ptr<tm::SceneDataProvider>) { stream->Clear(); }),
        "OnPlayerNeedRestart");
    return m_Stream;
}

const tm::shared_ptr<AdDataSource>& PlayerPlugin::GetAdDataSource() {
    if (!m_Ads) m_Ads = tm::make_shared<AdDataSource>(m_Services);
    return m_Ads;
}

void* PlayerPlugin::GetService(const tm::TypeDesc* type) {
    // Points into the PlayerStream, whose info is emptied and refilled by requests, so its content
    // changes under the caller. The plugin keeps ownership of everything returned here.
    if (type == tm::TypeOf<tm::StreamInfo*>()) return &GetPlayerStream()->GetStreamInfo();
    if (type == tm::TypeOf<PlayerStream*>()) return GetPlayerStream().get();
    if (type == tm::TypeOf<PlayerDataSource*>()) return GetPlayerDataSource().get();
    return nullptr;
}

tm::shared_ptr<tm::SceneDataProvider> PlayerPlugin::MakeProgrammeProvider(const tm::CStringA& channelId,
                                                                          const tm::TDesC8& castId) const {
    const tm::shared_ptr<TVProgrammDataProvider> provider(new TVProgrammDataProvider(channelId, true, 1800));
    // With a cast id, the guide is centred on that cast's begin time. If the id leads to no cast
    // tile, or to a tile without a cast, the provider is returned with no pivot set.
    if (castId.Length() != 0) {
        const tm::shared_ptr<tm::SceneDataProvider> answer = provider->GetItem(castId);
        if (const auto* tile = dynamic_cast<const orb::CastTileInfo*>(answer.get()); tile && tile->GetCast())
            provider->SetPivot(tile->GetCast()->BeginTime);
    }
    return provider;
}

tm::shared_ptr<tm::SceneDataProvider> PlayerPlugin::GetItem(const tm::TDesC8& name) {
    if (name.Length() > 1 && name[0] == '$') {
        // "$CurrentChannel" becomes "CurrentChannel" for the channel source. A name it does not
        // know falls through to the names below.
        if (tm::shared_ptr<tm::SceneDataProvider> item = GetChannelDataSource()->GetItem(name.Mid(1))) return item;
    }
    if (name == tm::TDesC8("ChannelDataSource")) return GetChannelDataSource();
    if (name == tm::TDesC8("PlayerStream")) return GetPlayerStream();
    if (name == tm::TDesC8("Player")) return GetPlayerDataSource();
    if (name == tm::TDesC8("AdDataSource")) return GetAdDataSource();
    if (name == tm::TDesC8("CurrentTVProgramm"))
        return MakeProgrammeProvider(GetChannelDataSource()->GetCurrentChannelId(), tm::TDesC8());
    const tm::SplitResult parts = CutAtColon(name);
    // An equal length means there was no colon, so the name is simply unknown.
    if (parts.head.Length() == name.Length()) return nullptr;
    if (parts.head == tm::TDesC8("TVProgramm")) {
        // "TVProgramm:12:345" gives channel 12 and cast 345; "TVProgramm:12" leaves the cast
        // empty, so no pivot is set.
        const tm::SplitResult ids = CutAtColon(parts.tail);
        return MakeProgrammeProvider(tm::CStringA(ids.head), ids.tail);
    }
    if (parts.head == tm::TDesC8("FilteredTVProgramm")) return TVProgrammFiltered::Create(parts.tail);
    if (parts.head == tm::TDesC8("Player")) return GetPlayerDataSource()->GetItem(parts.tail);
    return nullptr;
}

tm::Functor PlayerPlugin::GetFunctor(const tm::TDesC8& name) {
    if (name.Length() > 1 && name[0] == '$') {
        if (tm::Functor functor = GetChannelDataSource()->GetFunctor(name.Mid(1))) return functor;
    }
    const tm::SplitResult parts = tm::Split(name, ':');
    // The head names an item of this plugin and the tail a functor of that item:
    // "AdDataSource:Start" finds the ad source and asks it for "Start". A part written in
    // parentheses is unwrapped before the lookup.
    const tm::shared_ptr<tm::SceneDataProvider> child = GetItem(StripParentheses(parts.head));
    return child ? child->GetFunctor(StripParentheses(parts.tail)) : tm::Functor();
}

int32_t PlayerPlugin::GetPlaybackState(const tm::TDesC8& type, const tm::TDesC8& id) {
    // Uses the members directly instead of the getters, so asking for the state does not create a
    // stream or a player.
    if (!m_Stream || !m_Player) return PlayerDataSource::Stopped;
    // Passing the stream's own multicast flag makes that comparison always hold, so only type, id
    // and freshness decide.
    if (!m_Stream->IsSameResource(type, id, m_Stream->GetStreamInfo().allowMulticast)) return PlayerDataSource::Stopped;
    const tm::shared_ptr<tm::IMediaPlayer>& media = m_Player->GetMediaPlayer();
    const tm::shared_ptr<tm::MediaPlayerDataProvider> source = media ? media->GetSource() : nullptr;
    const tm::TDesC8 playing = source ? source->url.Des() : tm::TDesC8();
    const tm::TDesC8 wanted = m_Stream->GetStream() ? m_Stream->GetStream()->url.Des() : tm::TDesC8();
    // The player may be showing something else, so the addresses have to agree as well.
    // IsSameResource has already ensured that the wanted one is not empty, so a player without a
    // source cannot match.
    return playing == wanted ? m_Player->GetState() : int32_t(PlayerDataSource::Stopped);
}

bool PlayerPlugin::IsPlayCurrentChannel() {
    const tm::CStringA id = GetChannelDataSource()->GetCurrentChannelId();
    return !id.IsEmpty() && GetPlaybackState("channels", id.Des()) == PlayerDataSource::Playing;
}

bool PlayerPlugin::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name == tm::TDesC8("$CurrentChannelPlayingState")) {
        // Everything but Playing is reported as "Loading", paused and stopped included.
        value = IsPlayCurrentChannel() ? tm::CStringA("Playing") : tm::CStringA("Loading");
        return true;
    }
    if (name == tm::TDesC8("$CurrentChannelId")) {
        value = GetChannelDataSource()->GetCurrentChannelId();
        return true;
    }
    const tm::SplitResult parts = CutAtColon(name);
    if (!(parts.head == tm::TDesC8("PlayerState")) || parts.head.Length() == name.Length()) return false;
    // "PlayerState:channels:12" asks about type "channels" and id "12".
    const tm::SplitResult resource = CutAtColon(parts.tail);
    switch (GetPlaybackState(resource.head, resource.tail)) {
        case PlayerDataSource::Playing:
            value = "play";
            break;
        case PlayerDataSource::Paused:
            value = "pause";
            break;
        // Covers Stopped and any other state of the player.
        default:
            value = "stop";
            break;
    }
    return true;
}

bool PlayerPlugin::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name.Length() > 1 && name[0] == '$') {
        // "$IsChannelExists:12" is answered by the channel source; what it does not know is tried
        // below.
        if (GetChannelDataSource()->GetInt(name.Mid(1), value)) return true;
    }
    if (name == tm::TDesC8("IsPlayCurrentChannel")) {
        value = IsPlayCurrentChannel() ? 1 : 0;
        return true;
    }
    return false;
}

}  // namespace mirel::zemo
