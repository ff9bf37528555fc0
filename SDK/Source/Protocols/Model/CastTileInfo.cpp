/*
 * Presents one Cast as a guide tile whose kind (past, on now, next or empty) follows the clock,
 * and answers named queries for its texts, ids, numbers and images. The cast is given directly or
 * comes from a CastsFutureData, in which case OnLoaded installs it when the answer arrives.
 * Prepare has to run after each change of m_Cast: it picks the rating, the progress provider and
 * the kind, and SetKind arms the timer for the next change. m_CurrentChanged tells of kind and
 * reminder changes, m_Loaded of an arrived cast.
 */
#include "Protocols/Model/CastTileInfo.h"

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Localizer.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/Variant.h"
#include "DataProvider/ElementsArray.h"
#include "Engine/App/GuiApplication.h"
#include "Protocols/Model/Cast.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mirel::orb {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
const tm::TDesC8 kPlayTexture("file://TVGuide/play2.png");
const tm::TDesC8 kPauseTexture("file://TVGuide/pause2.png");
const tm::TDesC8 kRatingSystemName("$StoredStringId:CertificationRatingSystem:MPAA");

const char* KindName(CastTileInfo::Kind kind) {
    switch (kind) {
        case CastTileInfo::kPrev:
            return "PrevCastTile";
        case CastTileInfo::kNow:
            return "NowCast";
        case CastTileInfo::kNext:
            return "NextCastTile";
        // Leaves the switch for the common return, so a value outside the enumeration is named
        // like an empty tile too.
        case CastTileInfo::kEmpty:
            break;
    }
    return "EmptyCastTile";
}

tm::CString Translated(const char* key) { return tm::Translate(tm::CString::FromUtf8(key)); }

tm::CString Number(int64_t value) {
    // Room enough for a 64-bit value, which takes at most 20 digits and a sign.
    char buffer[24];
    // The magnitude and the sign are passed separately: -5 goes in as 5 with the flag set.
    const int length = tm::FormatInteger(buffer, 10, value < 0 ? uint64_t(-value) : uint64_t(value), value < 0);
    return tm::CString::FromAscii(tm::TDesC8(buffer, length));
}

tm::CString Joined(const tm::CString& a, const tm::TDesCW& separator, const tm::CString& b) {
    tm::CString out(a);
    out.Append(separator);
    out.Append(b);
    return out;
}

// Each value followed by ", ", the last ", " removed.
tm::CString JoinList(const std::vector<tm::CString>& values) {
    tm::CString out;
    for (const tm::CString& value : values) {
        out.Append(value);
        out.Append(u", ");
    }
    // Without the check an empty list would ask for a length of -2. "Drama" and "Comedy" first
    // give "Drama, Comedy, " with 15 characters, cut to 13.
    if (!values.empty()) out.SetLength(out.Length() - 2);
    return out;
}

// The text after `prefix` when `name` starts with it.
bool After(const tm::TDesC8& name, const tm::TDesC8& prefix, tm::TDesC8& rest) {
    // "CastMembers:actor" with the prefix "CastMembers:" leaves "actor". When the prefix does not
    // match, `rest` keeps its former content.
    if (!name.StartsWith(prefix)) return false;
    rest = name.Mid(prefix.Length());
    return true;
}

tm::IServiceProvider* Application() { return tm::GetApplicationServiceProvider(); }

// The result may be null, and the callers test it before use.
tm::DataSource* ApplicationSource() {
    tm::IServiceProvider* services = Application();
    return tm::FindService<tm::DataSource>(services);
}

tm::ITimerManager* ApplicationTimers() {
    tm::IServiceProvider* services = Application();
    return tm::FindService<tm::ITimerManager>(services);
}

}  // namespace

// ---- TimeDataProvider ----

const tm::TypeDesc* TimeDataProvider::GetType() const { return tm::TypeOf<TimeDataProvider>(); }

bool TimeDataProvider::GetReal(const tm::TDesC8& name, float& value) {
    if (name != tm::TDesC8("Time")) return false;
    // A default-constructed UtcTime stands for the current time, here and in the tile code below.
    const tm::UtcTime now;
    value = 0.0f;
    // The elapsed share of the broadcast: from 1000 to 4600, the moment 1900 gives 900 / 3600 =
    // 0.25. The first test rules out a division by zero for an empty interval. Outside the
    // interval the value is 0, after the end as well as before the beginning.
    if (m_End > m_Begin && m_Begin <= now && now <= m_End) value = float(now - m_Begin) / float(m_End - m_Begin);
    return true;
}

// ---- TVShotProvider ----

const tm::TypeDesc* TVShotProvider::GetType() const { return tm::TypeOf<TVShotProvider>(); }

bool TVShotProvider::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name == tm::TDesC8("Original")) {
        value = m_Original;
        return true;
    }
    if (name == tm::TDesC8("Sized")) {
        value = m_Sized;
        return true;
    }
    return false;
}

// ---- CastTileInfo ----

CastTileInfo::CastTileInfo(tm::shared_ptr<Cast> cast, int32_t playMark) : m_Cast(std::move(cast)), m_PlayMark(playMark) {
    Prepare();
}

CastTileInfo::CastTileInfo(tm::shared_ptr<CastsFutureData> future) : m_Future(std::move(future)) {
    if (HasStarter()) {
        // A starter that answers at once fills the future without calling this listener.
        m_Future->Request(tm::MakeWeakMemberFunction<void, const CastsFutureData::CastList&>(
            tm::weak_ptr<CastTileInfo>(this), &CastTileInfo::OnLoaded));
    } else if (m_Future) {
        // With no starter there is nothing to wait for, so the first cast already in the future is
        // taken; an empty list gives null.
        m_Cast = m_Future->GetFirstCast();
    }
    // With a starter m_Cast is not set yet, so the tile gets the empty kind until OnLoaded runs.
    Prepare();
}

CastTileInfo::~CastTileInfo() = default;

const tm::TypeDesc* CastTileInfo::GetType() const { return tm::TypeOf<CastTileInfo>(); }

// Tells that the future has a way to fetch, not that an answer is still awaited; it does not turn
// false when the casts arrive.
bool CastTileInfo::HasStarter() const { return m_Future && (m_Future->StartA || m_Future->StartB); }

CastTileInfo::Kind CastTileInfo::ComputeKind(const Cast* cast, tm::UtcTime now) {
    // A cast without an Id counts as no cast.
    if (!cast || cast->Id.IsEmpty()) return kEmpty;
    // Both ends belong to the broadcast: a cast from 100 to 200 is on now at 100 and at 200, and
    // past from 201.
    if (now > cast->EndTime) return kPrev;
    if (now < cast->BeginTime) return kNext;
    return kNow;
}

void CastTileInfo::Prepare() {
    // Cleared first, so a rating of the former cast does not survive when the new one has none in
    // the wanted system.
    m_Rating.reset();
    if (m_Cast && m_Cast->EPGProgram) {
        // The default stands when there is no application data source to name another system. The
        // first rating of that system is taken.
        tm::CStringA system("MPAA");
        if (tm::DataSource* source = ApplicationSource()) source->GetStringId(kRatingSystemName, system);
        for (const tm::shared_ptr<CertificationRating>& rating : m_Cast->EPGProgram->CertificationRatings)
            if (rating && rating->System == system) {
                m_Rating = rating;
                break;
            }
    }
    m_Progress = m_Cast ? tm::make_shared<TimeDataProvider>(m_Cast->BeginTime, m_Cast->EndTime)
                        : tm::make_shared<TimeDataProvider>();
    SetKind(ComputeKind(m_Cast.get(), tm::UtcTime()));
}

void CastTileInfo::SetKind(Kind kind) {
    m_Kind = kind;
    m_KindName = KindName(kind);
    // A past or empty tile has no further change to wait for, so no timer is armed. This also
    // guarantees a cast below, as ComputeKind gives kNow and kNext only for a non-null one.
    if (kind != kNow && kind != kNext) return;
    const tm::UtcTime now;
    // On now: due one second after the end, when the tile is past (at EndTime
    // it is still on now). Next: due at the beginning. A far change is
    // reached through a one-day timer that re-arms, as the 32-bit period
    // would overflow.
    const int64_t seconds = kind == kNow ? (m_Cast->EndTime - now) + 1 : m_Cast->BeginTime - now;
    // A start in 90 seconds gives 90000 ms. If the moment has passed since the kind was computed,
    // the difference is negative and becomes 0, so the timer is due at once.
    const int64_t period = std::clamp<int64_t>(seconds * 1000, 0, kMaxKindTimerMs);
    tm::ITimerManager* timers = ApplicationTimers();
    // Without a timer manager the tile still has its kind, but it does not change by itself.
    if (!timers) return;
    m_KindTimer = timers->AddTimer(tm::MakeWeakMemberFunctor(tm::weak_ptr<CastTileInfo>(this), &CastTileInfo::OnKindTimer),
                                   uint32_t(period));
}

void CastTileInfo::OnKindTimer() {
    // Holds the tile until the method ends, since a listener told below may drop the last other
    // reference.
    const auto self = tm::share<CastTileInfo>(this);
    // The spent timer is released before SetKind, which may store a new one in the same member;
    // the other way round would cancel the new timer.
    m_KindTimer.reset();
    // The kind is computed afresh from the clock. After a capped period it may be the same as
    // before; SetKind then arms the timer for the remaining time, and the event is fired all the
    // same.
    SetKind(ComputeKind(m_Cast.get(), tm::UtcTime()));
    FireCurrentChanged();
}

void CastTileInfo::FireCurrentChanged() { m_CurrentChanged.Fire(tm::share<tm::SceneDataProvider>(this)); }

void CastTileInfo::OnLoaded(const CastsFutureData::CastList& casts) {
    const auto self = tm::share<CastTileInfo>(this);
    if (casts.empty()) {
        // An answer without casts still leaves m_Cast non-null, so the tile can tell an empty
        // result from one not yet loaded.
        m_Cast = tm::make_shared<Cast>();
    } else {
        const tm::UtcTime now;
        // The front cast is the fallback; the loop replaces it with the first one that is on the
        // air now, both ends included.
        m_Cast = casts.front();
        for (const tm::shared_ptr<Cast>& cast : casts)
            if (cast && cast->BeginTime <= now && now <= cast->EndTime) {
                m_Cast = cast;
                break;
            }
    }
    // The preview array was built from the former cast, so it is dropped here and made again on
    // the next request.
    m_Previews.reset();
    Prepare();
    // Fired last, so that listeners who query the tile find the new cast, rating and kind in
    // place.
    m_Loaded.Fire(tm::share<tm::SceneDataProvider>(this));
}

// Both callers make sure that m_Cast is set and m_Reminder is not, as the event name is built from
// the cast: channel "7" gives "(OnUpdateReminder:7:", then the begin time and ")".
void CastTileInfo::SubscribeReminder() {
    tm::DataSource* source = ApplicationSource();
    if (!source) return;
    tm::CStringA name("(OnUpdateReminder:");
    name += m_Cast->ChannelId;
    name += ':';
    name += m_Cast->BeginTime.ToCStringA();
    name += ')';
    m_Reminder = source->GetEvent(name);
    if (m_Reminder)
        m_Reminder->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            [self = tm::weak_ptr<CastTileInfo>(this)](tm::shared_ptr<tm::SceneDataProvider>) {
                // The tile owns m_Reminder, which holds this callback, so a strong pointer would
                // keep both alive forever. The weak one gives null once the tile is gone.
                if (CastTileInfo* tile = self.get()) tile->FireCurrentChanged();
            }));
}

tm::TDesC8 CastTileInfo::GetType() {
    // Built in a member because the returned descriptor refers to its characters, which a local
    // string would take along. The next call rewrites it.
    m_TypeText = m_KindName;
    // A marked tile on the air gives "NowCast.playing", an unmarked one "NowCast".
    if (m_PlayMark != 0) m_TypeText += ".playing";
    return m_TypeText;
}

bool CastTileInfo::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name == tm::TDesC8("Texture")) {
        // Only mark 1 gives the play texture; other marks, 0 included, give the pause texture.
        value = m_PlayMark == 1 ? kPlayTexture : kPauseTexture;
        return true;
    }
    if (name == tm::TDesC8("Type")) {
        // The bare kind name, without the ".playing" that GetType adds.
        value = m_KindName;
        return true;
    }
    // The names above need no cast; those below read from it.
    if (!m_Cast) return false;
    const Cast& cast = *m_Cast;
    if (name == tm::TDesC8("Reminder")) {
        value = cast.ChannelId;
        value += ':';
        value += cast.BeginTime.ToCStringA();
        value += ':';
        value += cast.EndTime.ToCStringA();
        value += ':';
        value += tm::CStringA::FromWide(cast.Title);
        return true;
    }
    const bool original = name == tm::TDesC8("OriginalIcon");
    if (original || name == tm::TDesC8("TemplateIcon")) {
        // Only the first preview serves as the icon. Without one the query fails here and is not
        // passed on to the cast.
        if (!cast.EPGProgram || cast.EPGProgram->Previews.empty()) {
            TMLOG(tm::LogWarning, "The cast has no previews: ", tm::CStringA::FromWide(cast.Title));
            return false;
        }
        const EPGProgram::Preview& preview = cast.EPGProgram->Previews.front();
        value = original ? preview.OriginalUrl : preview.SizedUrl;
        return true;
    }
    if (name == tm::TDesC8("BeginTimeStr")) {
        value = cast.BeginTime.ToCStringA();
        return true;
    }
    if (name == tm::TDesC8("EndTimeStr")) {
        value = cast.EndTime.ToCStringA();
        return true;
    }
    if (name == tm::TDesC8("CompetitionId") && !cast.CompetitionId.IsEmpty()) {
        value = cast.CompetitionId;
        return true;
    }
    // The remaining names, such as "Id" or "ProgramId", are left to the cast's own table.
    return m_Cast->GetStringId(name, value);
}

tm::CString CastTileInfo::DayLabel(tm::UtcTime time, tm::UtcTime now) {
    const tm::CString date = tm::UtcTime::FormatLocal(time, 4);
    // Starts of local days are compared, not the distance in hours: at 23:30 a cast beginning at
    // 00:30 is only an hour away, yet gets the TOMORROW label. Today's label is the only day word
    // without a date.
    const tm::UtcTime today = tm::UtcTime::StartOfDayLocal(now);
    const tm::UtcTime day = tm::UtcTime::StartOfDayLocal(time);
    if (day == today) return Translated("TODAY");
    if (day == today + kSecondsPerDay) return Joined(Translated("TOMORROW"), u", ", date);
    if (day == today + -kSecondsPerDay) return Joined(Translated("YESTERDAY"), u", ", date);
    return date;
}

bool CastTileInfo::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (!m_Cast) return false;
    const Cast& cast = *m_Cast;
    const EPGProgram* program = cast.EPGProgram.get();
    tm::TDesC8 rest;
    if (name == tm::TDesC8("BeginTime")) {
        const tm::UtcTime now;
        // A cast beginning on the current local day shows just its clock time, or ON NOW while it
        // runs; one beginning on another day shows the date before the clock time.
        if (tm::UtcTime::StartOfDayLocal(cast.BeginTime) == tm::UtcTime::StartOfDayLocal(now)) {
            value = cast.BeginTime <= now && now < cast.EndTime ? Translated("ON NOW")
                                                                 : tm::UtcTime::FormatLocalClock(cast.BeginTime, 3);
        } else {
            value = Joined(tm::UtcTime::FormatLocal(cast.BeginTime, 4), u" ",
                           tm::UtcTime::FormatLocalClock(cast.BeginTime, 3));
        }
        return true;
    }
    if (name == tm::TDesC8("NoFormatBeginTime")) {
        value = tm::UtcTime::FormatLocalClock(cast.BeginTime, 3);
        return true;
    }
    if (name == tm::TDesC8("EndTime")) {
        value = tm::UtcTime::FormatLocalClock(cast.EndTime, 3);
        return true;
    }
    if (name == tm::TDesC8("Date")) {
        // The day words come untranslated.
        value = tm::Translate(tm::UtcTime::FormatRelativeDay(cast.BeginTime));
        return true;
    }
    if (name == tm::TDesC8("MiniEpgDisplayedDay")) {
        value = DayLabel(cast.BeginTime, tm::UtcTime());
        return true;
    }
    if (name == tm::TDesC8("MiniEpgDisplayedNextDay")) {
        // Labels the day after the cast's: for a cast beginning today the text is TOMORROW and
        // that day's date.
        value = DayLabel(cast.BeginTime + kSecondsPerDay, tm::UtcTime());
        return true;
    }
    if (name == tm::TDesC8("Duration")) {
        // Seconds to whole minutes, the rest cut off: 5399 seconds give 89.
        value = Number((cast.EndTime - cast.BeginTime) / 60);
        return true;
    }
    if (name == tm::TDesC8("SeasonEpisode")) {
        // Zero means not set. Season 2 with episode 5 gives "Season 2, Episode 5" in the
        // translated words, one of them alone gives its own part, and neither gives an empty text
        // that still counts as answered.
        value = tm::CString();
        if (cast.SeasonNum != 0 && cast.EpisodeNum != 0)
            value = Joined(Joined(Translated("Season"), u" ", Number(cast.SeasonNum)), u", ",
                           Joined(Translated("Episode"), u" ", Number(cast.EpisodeNum)));
        else if (cast.SeasonNum != 0)
            value = Joined(Translated("Season"), u" ", Number(cast.SeasonNum));
        else if (cast.EpisodeNum != 0)
            value = Joined(Translated("Episode"), u" ", Number(cast.EpisodeNum));
        return true;
    }
    if (After(name, "DateCustomFormat:", rest)) {
        value = tm::UtcTime::FormatDateByName(cast.BeginTime, rest);
        return true;
    }
    // If no rating was picked, the full name runs on to the cast's table, which does not have it,
    // so the result is false.
    if (After(name, "CertificationRating:", rest) && m_Rating) return m_Rating->GetString(rest, value);
    if (After(name, "CastMembers:", rest) && program) {
        // Splits "role:field": "director:PersonFullName" lists the names of all members with the
        // role "director". Without a second colon the field is empty, no member answers it, and
        // the result is an empty text with true.
        const int32_t colon = rest.FindChar(':');
        const tm::TDesC8 role = colon < 0 ? rest : rest.Left(colon);
        const tm::TDesC8 field = colon < 0 ? tm::TDesC8() : rest.Mid(colon + 1);
        std::vector<tm::CString> values;
        for (const tm::shared_ptr<CastMember>& member : program->CastMembers) {
            tm::CString text;
            if (member && member->Role == role && member->GetString(field, text)) values.push_back(text);
        }
        value = JoinList(values);
        return true;
    }
    if (program && name == tm::TDesC8("ProductionCountries")) {
        value = JoinList(program->ProductionCountries);
        return true;
    }
    if (program && name == tm::TDesC8("Genres")) {
        value = JoinList(program->Genres);
        return true;
    }
    return m_Cast->GetString(name, value);
}

bool CastTileInfo::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name == tm::TDesC8("Valid")) {
        // 1 for a tile with a real cast, whether past, on now or next; 0 for an empty one.
        value = m_Kind == kPrev || m_Kind == kNow || m_Kind == kNext ? 1 : 0;
        return true;
    }
    if (name == tm::TDesC8("HasFuture")) {
        value = HasStarter() ? 1 : 0;
        return true;
    }
    if (!m_Cast) return false;
    if (name == tm::TDesC8("BeginTime")) {
        // Narrowed to 32 bits to fit this getter; GetValue hands out the full time under the same
        // name.
        value = int32_t(m_Cast->BeginTime.seconds);
        return true;
    }
    tm::TDesC8 rest;
    if (After(name, "CertificationRating:", rest) && m_Rating) return m_Rating->GetInt(rest, value);
    return m_Cast->GetInt(name, value);
}

bool CastTileInfo::GetValue(const tm::TDesC8& name, tm::variant& value) {
    if (!m_Cast) return false;
    if (name == tm::TDesC8("BeginTime")) {
        value = m_Cast->BeginTime;
        return true;
    }
    if (name == tm::TDesC8("EndTime")) {
        value = m_Cast->EndTime;
        return true;
    }
    return false;
}

tm::shared_ptr<tm::SceneDataProvider> CastTileInfo::GetItem(const tm::TDesC8& name) {
    // Answered before the program is looked at, because Prepare makes a progress provider even for
    // a tile without a cast.
    if (name == tm::TDesC8("TimeValue")) return m_Progress;
    const EPGProgram* program = m_Cast ? m_Cast->EPGProgram.get() : nullptr;
    if (!program) return nullptr;
    if (name == tm::TDesC8("EPGProgram")) return m_Cast->EPGProgram;
    if (name == tm::TDesC8("Previews")) {
        // Built on the first request and kept, so repeated requests get the same array until
        // OnLoaded drops it.
        if (!m_Previews) {
            m_Previews = tm::data_provider::ElementsArray::Create();
            for (const EPGProgram::Preview& preview : program->Previews)
                m_Previews->m_Elements.push_back(tm::make_shared<TVShotProvider>(preview.OriginalUrl, preview.SizedUrl));
        }
        return m_Previews;
    }
    tm::TDesC8 rest;
    if (After(name, "CertificationRatings:", rest)) {
        for (const tm::shared_ptr<CertificationRating>& rating : program->CertificationRatings)
            if (rating && rating->System == rest) return rating;
        return nullptr;
    }
    // Gives only the first member with the role, whereas GetString joins the texts of all of them.
    if (After(name, "CastMembers:", rest)) {
        for (const tm::shared_ptr<CastMember>& member : program->CastMembers)
            if (member && member->Role == rest) return member;
        return nullptr;
    }
    return nullptr;
}

tm::shared_ptr<tm::SceneDataIterator> CastTileInfo::GetItemsIterator(const tm::TDesC8& name) {
    if (name != tm::TDesC8("CastMembers") || !m_Cast || !m_Cast->EPGProgram) return nullptr;
    // The array holds the members, so the iterator stays valid after the tile goes.
    const tm::shared_ptr<tm::data_provider::ElementsArray> members = tm::data_provider::ElementsArray::Create();
    // Null entries are left out, so the iterator runs over real members only.
    for (const tm::shared_ptr<CastMember>& member : m_Cast->EPGProgram->CastMembers)
        if (member) members->m_Elements.push_back(member);
    return members->GetItemsIterator("");
}

tm::shared_ptr<tm::Future> CastTileInfo::GetEvent(const tm::TDesC8& name) {
    if (name == tm::TDesC8("CurrentChanged")) {
        // Without a cast there is no kind change to announce and no reminder to name.
        if (!m_Cast) return nullptr;
        // The event also tells a change of the cast's reminder: the guide's
        // own tiles (mark 3) have no unnamed event that would subscribe it.
        if (!m_Reminder) SubscribeReminder();
        return m_CurrentChanged.CreateFuture();
    }
    if (!name.IsEmpty()) return nullptr;
    // A tile with mark 3 and no starter has nothing to load, so it offers no loaded event.
    if (m_PlayMark == 3 && !HasStarter()) return nullptr;
    // Subscribed once and kept in m_Reminder; if no event was available, the next request tries
    // again. Reminder changes go out through m_CurrentChanged, not through the future returned
    // here.
    if (m_Cast && !m_Reminder) SubscribeReminder();
    return m_Loaded.CreateFuture();
}

}  // namespace mirel::orb
