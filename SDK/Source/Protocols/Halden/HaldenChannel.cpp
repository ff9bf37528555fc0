/*
 * Turns a channel object from the back end into the application's Channel model and a wrapper that
 * answers lookups by name. Create reads the object once, fills the Channel, ties it to a favourite
 * entry and returns the wrapper around both. From then on the wrapper's Get methods divide a
 * lookup between the Channel, the original object and answers worked out here, such as catch-up
 * days and blackout tests. Two static methods change this state later: UpdateLocks goes through
 * the application's channel model, and ApplyBlackouts replaces the blackouts of the wrappers in a
 * given array. Blackout lookups therefore see only what the last ApplyBlackouts stored.
 */
#include "Protocols/Halden/HaldenChannel.h"

#include "Core/Exception.h"
#include "Core/Function.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/Time.h"
#include "Core/Variant.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ValueProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Model/ImageUrl.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Serialization/TextForms.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>

namespace mirel::orb {

namespace {

// The '=' belongs to the text, so the position found plus this length is the first character of
// the value.
constexpr tm::TDesC8 kRequestTime("stream_req_time=");
constexpr int64_t kDaySeconds = 86400;
// A preview time this close to now is dropped from the address.
constexpr int64_t kRequestTimeSlack = 600;

// Both parts are descriptors cut from the name and not strings of their own, so they are usable
// only while the name's text lives.
struct NameParts {
    tm::TDesC8 head;
    tm::TDesC8 rest;
    bool colon = false;
};

// The name split at its first ':'.
NameParts SplitAtColon(const tm::TDesC8& name) {
    // Only the first colon counts, so the rest can be split again: "IsLiveBlackout:100:200" gives
    // "IsLiveBlackout" and "100:200", and a second split gives the two times. "A" and "A:" both
    // have an empty rest; `colon` tells them apart.
    const int32_t colon = name.FindChar(':');
    if (colon < 0) return {name, tm::TDesC8(), false};
    return {name.Left(colon), name.Mid(colon + 1), true};
}

// An unsigned decimal number; false when no digit can be read.
bool ReadSeconds(const tm::TDesC8& text, int64_t& seconds) {
    // Blanks and one '+' are skipped for the test alone; the parser gets the text as it came. "
    // +12" passes, while "-5", "x" and an empty text fail and leave `seconds` as it was.
    const tm::TDesC8 trimmed = text.TrimLeft();
    const tm::TDesC8 digits = !trimmed.IsEmpty() && trimmed[0] == '+' ? trimmed.Mid(1) : trimmed;
    if (digits.IsEmpty() || digits[0] < '0' || digits[0] > '9') return false;
    seconds = int64_t(tm::ParseUInt64(text));
    return true;
}

// Relies on ReadSeconds leaving its output alone on failure, so a missing or unreadable time
// becomes 0.
int64_t SecondsOrZero(const tm::TDesC8& text) {
    int64_t seconds = 0;
    ReadSeconds(text, seconds);
    return seconds;
}

// The address with its "stream_req_time=" parameter dropped (within the
// slack of now) or made relative to now; unchanged without the parameter.
tm::CStringA RebaseRequestTime(const tm::CStringA& address) {
    const tm::TDesC8 text = address.Des();
    const int32_t at = text.Find(kRequestTime);
    if (at < 0) return address;
    const int32_t valueAt = at + kRequestTime.Length();
    // At most ten characters are read, which is the length of a present-day Unix time in seconds.
    const int64_t requested = tm::ParseInt64(text.Mid(valueAt, 10));
    const int64_t delta = requested - tm::UnixTimeNow();
    // The separator before the parameter goes with it; at the very start
    // there is none to drop.
    if (std::llabs(delta) <= kRequestTimeSlack) return tm::CStringA(text.Left(std::max(at - 1, 0)));
    // With now at 10000, a value of 10600 is within the slack and the parameter is dropped, while
    // 10601 gives a delta of 601, written in place of the value. Neither branch keeps what follows
    // the parameter, so it has to be the last one in the address.
    return tm::CStringA(text.Left(valueAt)) + tm::UtcTime(delta).ToCStringA().Des();
}

// The icon or live-preview address function of a channel; empty once the
// channel or the application is gone.
Channel::UrlFunction MakeUrlFunction(tm::weak_ptr<Channel> channel, tm::weak_ptr<tm::IServiceProvider> application,
                                     bool live) {
    // The function is stored in the channel it reads from, so it holds the channel weakly; a
    // strong pointer would make the channel keep itself alive.
    return tm::MakeStaticFunction<tm::CStringA, Channel::IconParam>(
        [channel = std::move(channel), application = std::move(application),
         live](Channel::IconParam parameter) -> tm::CStringA {
            const Channel* target = channel.get();
            if (!target || !application.get()) return tm::CStringA();
            // The template is looked up at each call, so a later change to the channel's templates
            // is followed. A live function ignores parameter.text, and a text other than "gray"
            // gives the normal icon.
            const tm::CStringA* urlTemplate = &target->IconTemplate;
            if (live)
                urlTemplate = &target->LivePreviewTemplate;
            else if (parameter.text == tm::TDesC8("gray"))
                urlTemplate = &target->GrayIconTemplate;
            return FormatImageUrl(parameter.width, parameter.height, parameter.crop != 0, urlTemplate->Des());
        });
}

// The rating system the user chose, "MPAA" when none is stored.
tm::CStringA RatingSystem(const tm::weak_ptr<tm::IServiceProvider>& application) {
    // The default is set first and the result of the lookup is not tested, so "MPAA" stands when
    // there is no data source service.
    tm::CStringA system("MPAA");
    tm::IServiceProvider* services = application.get();
    auto* source = tm::FindService<tm::DataSource>(services);
    if (source) source->GetStringId("$StoredStringId:CertificationRatingSystem:MPAA", system);
    return system;
}

// Several logos may come: each one with a template adds to IconImages, and the last of them stays
// in IconTemplate. Images of other types than logo and preview are passed over.
void ReadImages(tm::DataSource& item, Channel& channel, int32_t iconSize) {
    const tm::shared_ptr<tm::SceneDataIterator> images = item.GetItemsIterator("images");
    if (!images) return;
    for (; images->IsValid(); images->Next()) {
        const tm::shared_ptr<tm::SceneDataProvider> image = images->GetItem("");
        if (!image) continue;
        tm::CStringA type;
        image->GetStringId("type", type);
        if (type == "logo") {
            tm::CStringA urlTemplate;
            image->GetStringId("url_template", urlTemplate);
            // A logo without a template is skipped so that it cannot replace one found earlier
            // with an empty text.
            if (urlTemplate.IsEmpty()) continue;
            channel.IconTemplate = urlTemplate;
            channel.IconImages.push_back({iconSize, FormatImageUrl(iconSize, iconSize, false, urlTemplate.Des())});
        } else if (type == "preview") {
            channel.PreviewImages.push_back(HaldenChannel::PreviewImage(*image));
        }
    }
}

// The multicast preview needs both a multicast state of at least 1 and a stream marked as
// supported. With state 0 the support flag is not even looked up, and the key is "live_preview".
void ReadLivePreview(tm::DataSource& item, Channel& channel, int32_t multicast) {
    int32_t supported = 0;
    if (multicast >= 1) item.FindInt("live_stream:iptv_supported", supported);
    const tm::TDesC8 key = multicast >= 1 && supported != 0 ? "iptv_live_preview" : "live_preview";
    // There is no second try with the other key: when the chosen object is missing, the template
    // stays empty and no image is added.
    const tm::shared_ptr<tm::SceneDataProvider> live = item.GetItem(key);
    if (!live) return;
    live->GetStringId("url_template", channel.LivePreviewTemplate);
    // Create calls this after ReadImages, so the live preview comes behind the still previews in
    // the list.
    channel.PreviewImages.push_back(HaldenChannel::PreviewImage(*live));
}

void ReadRating(tm::DataSource& item, Channel& channel, const tm::weak_ptr<tm::IServiceProvider>& application) {
    const tm::shared_ptr<tm::SceneDataProvider> ratings = item.GetItem("certification_ratings");
    if (!ratings) return;
    // For the system "MPAA" the key is "system.MPAA". The system is read when the channel is
    // created, so a later choice of the user shows only in channels created after it.
    const tm::CStringA key = tm::CStringA("system.") + RatingSystem(application).Des();
    const tm::shared_ptr<tm::SceneDataProvider> rating = ratings->GetItem(key.Des());
    // A channel without a rating in the chosen system keeps the default values of both fields.
    if (!rating) return;
    channel.MayBeInappropriate = rating->GetInt("may_be_inappropriate");
    channel.CertRatingTag = rating->GetString("tag");
}

// The int `access` answers for the channel id, 0 when it answers none.
int32_t LockOf(tm::DataSource& access, const tm::CStringA& id) {
    // SubscribedChannelsProcess answers 0 for a subscribed channel and 1 for others, so 1 means
    // locked. Starting from 0 leaves a channel open when the source gives no answer.
    int32_t lock = 0;
    access.GetInt(id.Des(), lock);
    return lock;
}

}  // namespace

// The item goes to the base class, which answers what this class does not. The Channel is shared:
// HaldenChannelsLoader puts the same object in the application's channel model.
HaldenChannel::HaldenChannel(tm::shared_ptr<tm::SceneDataProvider> item, tm::shared_ptr<Channel> channel)
    : ProxyProvider(std::move(item)), m_Channel(std::move(channel)) {}

HaldenChannel::~HaldenChannel() = default;

const tm::TypeDesc* HaldenChannel::GetType() const { return tm::TypeOf<HaldenChannel>(); }

// The address is formed for the image's original size, but the entry carries only the width beside
// it.
Channel::SizedImage HaldenChannel::PreviewImage(tm::DataSource& image) {
    const int32_t width = image.GetInt("original_width");
    const int32_t height = image.GetInt("original_height");
    const tm::CStringA urlTemplate = image.GetStringId("url_template");
    return {width, RebaseRequestTime(FormatImageUrl(width, height, false, urlTemplate.Des()))};
}

// Throws when the service or the item is missing; HaldenChannelsLoader::Apply catches that for
// each channel and goes on with the next.
tm::shared_ptr<HaldenChannel> HaldenChannel::Create(int32_t /*listSize*/, const tm::weak_ptr<HaldenService>& service,
                                                    const tm::shared_ptr<tm::SceneDataProvider>& item,
                                                    tm::DataSource* access,
                                                    const tm::shared_ptr<HaldenFavorites>& favorites) {
    HaldenService* owner = service.get();
    TMCHECKM(owner, "HaldenChannel::Create: the back-end service is gone");
    TMCHECKM(item, "HaldenChannel::Create: no channel object");
    const tm::weak_ptr<tm::IServiceProvider> application = owner->GetApplicationProvider();
    const int32_t iconSize = owner->GetIconSize();
    const int32_t multicast = owner->GetMulticastState();

    tm::shared_ptr<Channel> channel = tm::make_shared<Channel>(tm::weak_ptr<ITVService>(owner));
    tm::DataSource& source = *item;
    channel->Id = source.GetStringId("id");
    channel->Slug = source.GetStringId("slug");
    // The return value decides and not the text, so an item without "epg_id" is looked up in the
    // guide by its own id.
    if (!source.GetStringId("epg_id", channel->EPGId)) channel->EPGId = channel->Id;
    channel->ChannelName = source.GetString("name");
    // Markup in the description is kept in this copy; GetString turns it into plain text when the
    // answer comes from the item.
    channel->Description = tm::CString::FromUtf8(source.GetStringId("description").Des());
    channel->Distribution = source.GetStringId("distribution");
    if (const tm::shared_ptr<tm::SceneDataProvider> language = source.GetItem("language")) {
        channel->Language = language->GetString("name");
        channel->LanguageId = language->GetStringId("iso2");
    }
    ReadImages(source, *channel, iconSize);
    const tm::weak_ptr<Channel> weakChannel(channel.get());
    channel->IconFunction = MakeUrlFunction(weakChannel, application, false);
    channel->PreviewFunction = MakeUrlFunction(weakChannel, application, true);
    ReadLivePreview(source, *channel, multicast);
    channel->Number = source.GetInt("position");
    channel->Free = source.GetInt("free");
    ReadRating(source, *channel, application);

    if (favorites) {
        // The lock is asked only for "paid" channels and only with an access source; in other
        // cases it is 0. A paid channel missing from the subscribed set starts with lock 1.
        const int32_t lock = channel->Distribution == "paid" && access ? LockOf(*access, channel->Id) : 0;
        tm::shared_ptr<HaldenFavorite> favorite = tm::make_shared<HaldenFavorite>(favorites, channel->Id.Des(), lock);
        // The entry is registered with the favourites list before the channel takes it over.
        // Without a list the channel has no Favorite, so UpdateLocks passes it by and
        // FavoritesFirst counts it as no favourite.
        favorites->Register(favorite);
        channel->Favorite = std::move(favorite);
    }

    // The channel's copy is what the EPG caches take; it is held to the int
    // range (the caches cap it far below).
    const int64_t catchup = PeriodToSeconds(source.GetItem("catchup_availability"));
    channel->CatchupPeriod = int32_t(std::clamp<int64_t>(catchup, INT32_MIN, INT32_MAX));
    tm::shared_ptr<HaldenChannel> wrapper = tm::make_shared<HaldenChannel>(item, channel);
    // The wrapper takes the period before clamping and uses it to count days, so the two can
    // differ: 3000000000 seconds stay as they are here and become 2147483647 in the channel.
    wrapper->SetCatchupPeriod(tm::UtcTime(catchup));
    return wrapper;
}

void HaldenChannel::UpdateLocks(tm::DataSource* access) {
    // Without an access source nothing is known about the locks, so they stay as they are and are
    // not opened.
    if (!access) return;
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    const auto* model = tm::FindService<ZEMOModel>(services);
    if (!model) {
        TMLOG(tm::LogWarning, "HaldenChannel::UpdateLocks: the application has no channel model; no lock changes");
        return;
    }
    // A copy: a lock change may reach code that replaces the model's list.
    const std::vector<tm::shared_ptr<Channel>> channels = model->Channels;
    for (const tm::shared_ptr<Channel>& channel : channels) {
        // The same "paid" test as in Create, so channels that began with lock 0 for being free of
        // charge are not locked here.
        if (!channel || channel->Distribution != "paid" || !channel->Favorite) continue;
        // The lock is set through a named command, "SetLock:1" for a channel the access source
        // does not open and "SetLock:0" for one it does. An empty functor is skipped.
        const tm::CStringA command = tm::CStringA("SetLock:") + tm::IntToStringA(LockOf(*access, channel->Id)).Des();
        if (const tm::Functor setLock = channel->Favorite->GetFunctor(command.Des())) setLock();
    }
}

void HaldenChannel::ApplyBlackouts(const tm::shared_ptr<tm::data_provider::ElementsArray>& channels,
                                   const tm::shared_ptr<tm::SceneDataProvider>& answer) {
    if (!channels) return;
    std::map<tm::CStringA, HaldenChannel*> byId;
    for (const tm::shared_ptr<tm::SceneDataProvider>& element : channels->m_Elements) {
        // The array may hold other kinds of element, which are left alone.
        auto* wrapper = dynamic_cast<HaldenChannel*>(element.get());
        if (!wrapper) continue;
        // The old blackouts go before the answer is looked at, so a missing answer or one without
        // "data" leaves the wrappers with none.
        wrapper->m_Blackouts.clear();
        // emplace keeps the first wrapper for an id, so a second one with the same id gets no
        // blackouts. The plain pointers hold because the array owns the wrappers during the call.
        if (wrapper->m_Channel) byId.emplace(wrapper->m_Channel->Id, wrapper);
    }
    const tm::shared_ptr<tm::SceneDataIterator> data = answer ? answer->GetItemsIterator("data") : nullptr;
    if (!data) return;
    for (; data->IsValid(); data->Next()) {
        const tm::shared_ptr<tm::SceneDataProvider> entry = data->GetItem("");
        if (!entry) continue;
        tm::CStringA id;
        entry->FindStringId("channel:id", id);
        const auto found = byId.find(id);
        if (found == byId.end()) continue;
        tm::shared_ptr<Blackout> blackout = tm::make_shared<Blackout>();
        blackout->ChannelId = id;
        blackout->Start = tm::UtcTime(tm::ParseIsoDateTime(entry->GetStringId("start_at").Des()));
        blackout->End = tm::UtcTime(tm::ParseIsoDateTime(entry->GetStringId("end_at").Des()));
        blackout->LiveAvailable = entry->GetInt("live_available");
        blackout->CatchupAvailable = entry->GetInt("catchup_available");
        found->second->m_Blackouts.push_back(std::move(blackout));
    }
}

// Differs from the other GetType in not being const: a call on a non-const HaldenChannel gives
// this text, a call on a const one the type descriptor.
tm::TDesC8 HaldenChannel::GetType() { return "Channel"; }

// The Channel is asked first, then the names answered here, then the original item.
// "CatchupAvailabilityDays" without a colon goes to the item, and with an unreadable time it gives
// null without asking the item.
tm::shared_ptr<tm::SceneDataProvider> HaldenChannel::GetItem(const tm::TDesC8& name) {
    if (m_Channel)
        if (tm::shared_ptr<tm::SceneDataProvider> item = m_Channel->GetItem(name)) return item;
    if (name == tm::TDesC8("Channel")) return m_Channel;
    const NameParts parts = SplitAtColon(name);
    if (parts.colon && parts.head == tm::TDesC8("CatchupAvailabilityDays")) return CatchupAvailabilityDays(parts.rest);
    return ProxyProvider::GetItem(name);
}

tm::Functor HaldenChannel::GetFunctor(const tm::TDesC8& name) {
    if (m_Channel)
        if (tm::Functor functor = m_Channel->GetFunctor(name)) return functor;
    return ProxyProvider::GetFunctor(name);
}

tm::shared_ptr<tm::Future> HaldenChannel::GetEvent(const tm::TDesC8& name) {
    if (m_Channel)
        if (tm::shared_ptr<tm::Future> event = m_Channel->GetEvent(name)) return event;
    return ProxyProvider::GetEvent(name);
}

bool HaldenChannel::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (m_Channel && m_Channel->GetStringId(name, value)) return true;
    return ProxyProvider::GetStringId(name, value);
}

// Here the order is reversed: the item comes first and the Channel is the last resort. Only a
// description that came from the item is turned from HTML into text.
bool HaldenChannel::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (ProxyProvider::GetString(name, value)) {
        if (name == tm::TDesC8("description")) value = tm::HtmlToText(value);
        return true;
    }
    return m_Channel && m_Channel->GetString(name, value);
}

// The computed names are tested before the Channel and the item, so neither can answer them. A
// bare "IsLiveBlackout" is accepted too and counts both times as 0, which gives 0 for blackouts
// that start after 1970.
bool HaldenChannel::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name == tm::TDesC8("FavoritesFirst")) {
        value = FavoritesFirst();
        return true;
    }
    const NameParts parts = SplitAtColon(name);
    if (parts.head == tm::TDesC8("IsLiveBlackout") || parts.head == tm::TDesC8("IsCatchupBlackout")) {
        value = IsBlackout(parts.rest, parts.head == tm::TDesC8("IsLiveBlackout"));
        return true;
    }
    if (m_Channel && m_Channel->GetInt(name, value)) return true;
    return ProxyProvider::GetInt(name, value);
}

bool HaldenChannel::GetValue(const tm::TDesC8& name, tm::variant& value) {
    if (name == tm::TDesC8("CatchupAvailabilityPeriod")) {
        value = m_CatchupPeriod;
        return true;
    }
    return ProxyProvider::GetValue(name, value);
}

// The list runs from the later of now and the asked time back to the local start of the day of the
// earlier limit. Asked for now with a period of 604800 seconds, it normally has eight entries,
// from now minus seven days up to now. Asking for an older time stretches it back to that time's
// day.
tm::shared_ptr<tm::SceneDataProvider> HaldenChannel::CatchupAvailabilityDays(const tm::TDesC8& time) {
    // Now is read once, so both ends of the window are measured from the same moment.
    const tm::UtcTime now;
    int64_t asked = 0;
    if (!ReadSeconds(time, asked)) return nullptr;
    const tm::UtcTime requested(asked);
    tm::UtcTime cur = std::max(requested, now);
    const tm::UtcTime low = std::min(requested, now + (-m_CatchupPeriod.seconds));
    const tm::UtcTime bound = tm::UtcTime::StartOfDayLocal(low);

    const tm::shared_ptr<tm::data_provider::ElementsArray> days = tm::data_provider::ElementsArray::Create();
    // Counted backwards from the latest day, so a window cut short keeps the days nearest the asked time.
    while (cur >= bound) {
        if (int32_t(days->m_Elements.size()) == kMaxCatchupDays) {
            TMLOG(tm::LogWarning, "HaldenChannel: CatchupAvailabilityDays:", time,
                  " spans more than 366 days; the list keeps the latest 366");
            break;
        }
        // An entry is a time in seconds that keeps the time of day it was counted from; it is not
        // the start of its day.
        days->m_Elements.push_back(tm::make_shared<tm::data_provider::ValueProvider>(tm::variant(cur.seconds)));
        cur = cur + (-kDaySeconds);
    }
    // The days were collected latest first, and callers get them earliest first.
    std::reverse(days->m_Elements.begin(), days->m_Elements.end());
    return days;
}

int32_t HaldenChannel::FavoritesFirst() {
    if (!m_Channel) return 0;
    int32_t favorite = 0;
    const bool isFavorite = m_Channel->Favorite && m_Channel->Favorite->GetInt("IsFavorite", favorite) && favorite != 0;
    // The orb:: is needed: inside the class the bare name would find this method, which takes no
    // arguments.
    return orb::FavoritesFirst(m_Channel->Number, isFavorite);
}

// `rest` is "from:to" in seconds. A blackout counts when its availability is 0 and the spans
// overlap; touching is not enough. One from 100 to 200 hits the span 150 to 160 but not 200 to
// 300.
int32_t HaldenChannel::IsBlackout(const tm::TDesC8& rest, bool live) const {
    const NameParts times = SplitAtColon(rest);
    const tm::UtcTime from(SecondsOrZero(times.head));
    const tm::UtcTime to(SecondsOrZero(times.rest));
    for (const tm::shared_ptr<Blackout>& blackout : m_Blackouts) {
        const int32_t available = live ? blackout->LiveAvailable : blackout->CatchupAvailable;
        if (available == 0 && blackout->Start < to && blackout->End > from) return 1;
    }
    return 0;
}

}  // namespace mirel::orb
