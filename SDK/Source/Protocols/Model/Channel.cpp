/*
 * Serves one channel to the scene by name: items, functors, an event and strings, with unknown
 * string names passed on to the base class. The current cast is fetched on demand by GetItem and
 * then kept fresh by a timer: RenewCast fetches, ScheduleCastRefresh arms the timer once the cast
 * is known, and the timer's callback calls RenewCast again. The current tile, the pending future
 * and the timer are the state this cycle shares.
 */
#include "Protocols/Model/Channel.h"

#include "Core/TextView.h"
#include "Core/UtcTime.h"
#include "Engine/App/GuiApplication.h"
#include "Protocols/Interfaces/ChannelEpg.h"
#include "Protocols/Interfaces/TVService.h"
#include "Protocols/Model/CastTileInfo.h"
#include "Protocols/Model/CastsFutureData.h"
#include "Serialization/Serializator.h"

#include <algorithm>
#include <limits>

namespace mirel::orb {

namespace {

constexpr tm::TDesC8 kFavorite("favorite", 8);
constexpr tm::TDesC8 kIconPrefix("Icon:", 5);

// The name without one pair of enclosing parentheses.
tm::TDesC8 Unwrapped(const tm::TDesC8& name) {
    if (name.Length() >= 2 && name[0] == '(' && name[name.Length() - 1] == ')')
        return name.Mid(1, name.Length() - 2);
    return name;
}

// "<width>:<height>:<crop>:<text>": each number 0 when missing or not a
// number; the text is everything after the third colon, colons included.
Channel::IconParam ParseIconParam(tm::TDesC8 rest) {
    int32_t numbers[3] = {0, 0, 0};
    // A round without a colon takes all that is left and empties the rest. So "64:32" gives 64 and
    // 32, then 0 from the empty rest, and an empty text.
    for (int32_t& number : numbers) {
        const int32_t colon = rest.FindChar(':');
        number = tm::ParseInt(colon < 0 ? rest : rest.Left(colon));
        rest = colon < 0 ? tm::TDesC8() : rest.Mid(colon + 1);
    }
    return Channel::IconParam{rest, numbers[0], numbers[1], numbers[2]};
}

// A timer delay in milliseconds, computed in 64 bits and kept within what a
// timer takes (a far end would overflow an int).
uint32_t TimerDelayMs(int64_t ms) {
    // A wait of 30 days is 2,592,000,000 ms and is cut to 2,147,483,647, about 24.8 days; a
    // negative one becomes 0.
    return uint32_t(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

Channel::Channel(tm::weak_ptr<ITVService> service) : m_Service(std::move(service)) {}

Channel::~Channel() = default;

const tm::TypeDesc* Channel::GetType() const { return tm::TypeOf<Channel>(); }

void Channel::Serialize(tm::ISerializator& s) {
    using tm::MakeMember;
    constexpr uint32_t kAttribute = tm::MemberFlags::Attribute;
    s.Process(MakeMember("Name", m_Name, kAttribute));
    s.Process(MakeMember("Id", Id, kAttribute));
    s.Process(MakeMember("EPGId", EPGId, kAttribute));
    s.Process(MakeMember("Slug", Slug, kAttribute));
    s.Process(MakeMember("VideoStream", VideoStream, kAttribute));
    s.Process(MakeMember("ChannelName", ChannelName, kAttribute));
    s.Process(MakeMember("Description", Description, kAttribute));
    s.Process(MakeMember("Title", Title, kAttribute));
    s.Process(MakeMember("IsAvailable", IsAvailable, kAttribute));
    s.Process(MakeMember("Rating", Rating, kAttribute));
    s.Process(MakeMember("Number", Number, kAttribute));
    s.Process(MakeMember("Language", Language, kAttribute));
    s.Process(MakeMember("LanguageId", LanguageId, kAttribute));
    s.Process(MakeMember("MayBeInappropriate", MayBeInappropriate, kAttribute));
    s.Process(MakeMember("CertRatingTag", CertRatingTag, kAttribute));
}

tm::shared_ptr<tm::SceneDataProvider> Channel::GetItem(const tm::TDesC8& name) {
    if (name == kFavorite) return Favorite;
    if (name == tm::TDesC8("Cast")) {
        bool stale = !m_CurrentCast;
        // While a fetch is pending, the waiting tile is returned as it is; renewing here would
        // start the fetch over at each query.
        if (!stale && !m_PendingCast) {
            if (const Cast* cast = m_CurrentCast->GetCast().get()) {
                const tm::UtcTime now;
                stale = now < cast->BeginTime || now > cast->EndTime;
            }
        }
        if (stale) RenewCast();
        return m_CurrentCast;
    }
    return nullptr;
}

void Channel::RenewCast() {
    // The old future and timer go first, so that the channel holds at most one of each whichever
    // way this method ends.
    m_PendingCast.reset();
    m_RefreshTimer.reset();
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    auto* epg = m_Service.get() ? tm::FindService<IChannelEpg>(services) : nullptr;
    if (!epg) {
        m_CurrentCast.reset();
        return;
    }
    m_CurrentCast = tm::make_shared<CastTileInfo>(epg->GetCurrentCast(Id));
    if (m_CurrentCast->GetCast()) {
        ScheduleCastRefresh(m_CurrentCast);
        return;
    }
    // The tile has no cast yet, so the timer has to wait for its event. The callback is bound
    // weakly and does not keep the channel alive.
    m_PendingCast = m_CurrentCast->GetEvent(tm::TDesC8());
    if (m_PendingCast)
        m_PendingCast->SetCallback(tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            this, &Channel::ScheduleCastRefresh));
}

void Channel::ScheduleCastRefresh(tm::shared_ptr<tm::SceneDataProvider>) {
    m_PendingCast.reset();
    const Cast* cast = m_CurrentCast ? m_CurrentCast->GetCast().get() : nullptr;
    if (!cast) return;
    ITVService* service = m_Service.get();
    const tm::shared_ptr<tm::ITimerManager> timers = service ? service->GetTimerManager() : nullptr;
    if (!timers) return;
    const tm::UtcTime now;
    if (cast->BeginTime <= now && cast->EndTime > now) {
        m_RetryCount = 0;
        const int64_t ms = (cast->EndTime - now + kRenewAfterEndSeconds) * 1000;
        m_RefreshTimer = timers->AddTimer(tm::MakeWeakMemberFunctor(this, &Channel::OnCastEnded), TimerDelayMs(ms));
    } else {
        // The cast is not on at this moment. The wait grows by one m_RetryStep each time in a row,
        // so one step, then two, then three, until a current cast sets the count back to 0.
        ++m_RetryCount;
        const int64_t ms = int64_t(m_RetryCount) * m_RetryStep;
        m_RefreshTimer = timers->AddTimer(tm::MakeWeakMemberFunctor(this, &Channel::OnCastRetry), TimerDelayMs(ms));
    }
}

void Channel::OnCastEnded() {
    // This handle keeps the channel alive if a listener lets go of the last other one during the
    // event.
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_RefreshTimer.reset();
    RenewCast();
    // Fired after the renewal, so a listener that asks for the cast again gets the renewed state.
    m_ChangeEvent.Fire(self);
}

void Channel::OnCastRetry() {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    // Renews as OnCastEnded does, but fires no change event.
    m_RefreshTimer.reset();
    RenewCast();
}

tm::Functor Channel::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head != kFavorite || !Favorite) return nullptr;
    // The part after the colon is Favorite's own functor name: "favorite:X" asks it for "X".
    return Favorite->GetFunctor(parts.tail);
}

tm::shared_ptr<tm::Future> Channel::GetEvent(const tm::TDesC8& name) {
    if (!name.IsEmpty()) return nullptr;
    return m_ChangeEvent.CreateTrackedFuture();
}

bool Channel::GetStringId(const tm::TDesC8& wrapped, tm::CStringA& value) {
    const tm::TDesC8 name = Unwrapped(wrapped);
    if (name == tm::TDesC8("BigIcon")) {
        // The largest size wins; the first of equal sizes.
        const SizedImage* biggest = nullptr;
        for (const SizedImage& icon : IconImages)
            if (icon.size > (biggest ? biggest->size : 0)) biggest = &icon;
        if (!biggest) return false;
        value = biggest->url;
        return true;
    }
    if (name == tm::TDesC8("Preview")) {
        if (PreviewImages.empty()) return false;
        value = PreviewImages.front().url;
        return true;
    }
    if (name.StartsWith(kIconPrefix)) {
        const UrlFunction icon = IconFunction;  // the call may release the channel
        if (!icon) return false;
        value = icon(ParseIconParam(name.Mid(kIconPrefix.Length())));
        return true;
    }
    return tm::SerializableToDataSource<Channel>::GetStringId(name, value);
}

bool Channel::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (name == tm::TDesC8("Number")) {
        // A channel numbered -1 gives an empty text and still returns true, so the base class is
        // not asked and cannot show "-1".
        value = Number == -1 ? tm::CString() : tm::CString::FromAscii(tm::IntToStringA(Number));
        return true;
    }
    return tm::SerializableToDataSource<Channel>::GetString(name, value);
}

}  // namespace mirel::orb
