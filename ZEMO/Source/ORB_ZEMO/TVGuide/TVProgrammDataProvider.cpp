/*
 * Turns names from the skin into cast tiles and tile lists. TVProgrammDataProvider covers one
 * channel: GetItem parses a name, looks the cast up in the EPG service and wraps it in a tile,
 * GetFunctor goes through GetItem, and CreateDataWindow hands out the time window built in Init or
 * a fresh number window. TVProgrammFiltered walks its channels one after another for a single UTC
 * day and merges matching casts into m_Tiles. A channel that must be fetched suspends the walk
 * until OnChannelLoaded resumes it at the next index; m_Pending and m_Generation decide whether an
 * answer still belongs to that walk.
 */
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"

#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "Core/Time.h"
#include "Engine/App/GuiApplication.h"
#include "ORB_ZEMO/TVGuide/TvProgrammWindow.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/CastsFutureData.h"
#include "Protocols/Model/ZEMOModel.h"

#include <utility>

namespace mirel::zemo {

namespace {

constexpr int64_t kDaySeconds = 86400;
// Six hours, used as the step when there is no EPG service; Init then makes the window 43200
// seconds long.
constexpr int32_t kDefaultChunkLength = 21600;
constexpr int32_t kFilteredTileMark = 3;

// The index of the first ':' outside parentheses, or -1.
int32_t FindSeparator(const tm::TDesC8& text) {
    // Depth of open parentheses. In "(a:b):c" the ':' at index 2 is skipped and index 5 is
    // returned. A stray ')' leaves the depth at 0, while an unclosed '(' hides each ':' after it.
    int32_t depth = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && depth > 0) --depth;
        if (text[i] == ':' && depth == 0) return i;
    }
    return -1;
}

// Head and tail around the first ':' outside parentheses; no ':' gives an empty tail.
std::pair<tm::TDesC8, tm::TDesC8> SplitFirst(const tm::TDesC8& text) {
    const int32_t at = FindSeparator(text);
    if (at < 0) return {text, tm::TDesC8()};
    return {text.Left(at), text.Mid(at + 1)};
}

// Tells "name:" from "name", which SplitFirst cannot: both give an empty tail.
bool HasSeparator(const tm::TDesC8& text) { return FindSeparator(text) >= 0; }

tm::IServiceProvider* Application() { return tm::GetApplicationServiceProvider(); }

tm::shared_ptr<tm::ITimerManager> ApplicationTimers() {
    tm::IServiceProvider* services = Application();
    return tm::shared_ptr<tm::ITimerManager>(tm::FindService<tm::ITimerManager>(services));
}

// The EPG service of the application's model; null (and a log line) without one.
tm::shared_ptr<orb::AbsoluteEpgService> ModelEpgService() {
    tm::IServiceProvider* services = Application();
    auto* model = tm::FindService<orb::ZEMOModel>(services);
    tm::shared_ptr<orb::AbsoluteEpgService> epg;
    if (model) epg = model->GetEpgService();
    if (!epg) TMLOG(tm::LogError, "TVProgramm: the application has no EPG service");
    return epg;
}

}  // namespace

// ---- TVProgrammDataProvider ----

TVProgrammDataProvider::TVProgrammDataProvider(const tm::CStringA& channelId, bool withoutTimeWindow,
                                               int32_t gapLength)
    : m_Epg(ModelEpgService()), m_ChannelId(channelId), m_GapLength(gapLength), m_WithoutTimeWindow(withoutTimeWindow) {
    Init(ApplicationTimers());
}

TVProgrammDataProvider::TVProgrammDataProvider(tm::shared_ptr<orb::AbsoluteEpgService> epg,
                                               tm::shared_ptr<tm::ITimerManager> timers,
                                               const tm::CStringA& channelId, bool withoutTimeWindow,
                                               int32_t gapLength)
    : m_Epg(std::move(epg)), m_ChannelId(channelId), m_GapLength(gapLength), m_WithoutTimeWindow(withoutTimeWindow) {
    Init(std::move(timers));
}

TVProgrammDataProvider::~TVProgrammDataProvider() = default;

// Runs from the constructor bodies, after the members are set, because the new window reads the
// tile mark from this provider, and that depends on m_WithoutTimeWindow.
void TVProgrammDataProvider::Init(tm::shared_ptr<tm::ITimerManager> timers) {
    if (m_WithoutTimeWindow) return;
    const int32_t chunk = m_Epg ? int32_t(uint32_t(uint64_t(m_Epg->GetNumberRequestStep()))) : kDefaultChunkLength;
    m_Window = tm::shared_ptr<tm::SceneDataWindow>(
        new TvProgrammTimeWindow(m_Epg, m_ChannelId, std::move(timers), this, m_GapLength));
    // Two steps long and moved by one step. The doubling is done unsigned, so a huge step wraps
    // instead of overflowing a signed integer.
    m_Window->SetWindow(int32_t(uint32_t(chunk) * 2u), chunk, -1);
}

const tm::TypeDesc* TVProgrammDataProvider::GetType() const { return tm::TypeOf<TVProgrammDataProvider>(); }

tm::shared_ptr<orb::CastTileInfo> TVProgrammDataProvider::MakeTile(const tm::shared_ptr<orb::Cast>& cast) const {
    return tm::shared_ptr<orb::CastTileInfo>(new orb::CastTileInfo(cast, GetTileMark()));
}

tm::shared_ptr<tm::SceneDataProvider> TVProgrammDataProvider::GetItem(const tm::TDesC8& name) {
    // One pair of outer parentheses is dropped first, so "(SingleCast:7)" and "SingleCast:7" both
    // give the kind "SingleCast" and the id "7".
    const auto [kind, castId] = SplitFirst(tm::WithoutOuterParens(name));
    const tm::CStringA id(castId);
    if (!m_Epg) {
        // Without a service a "SingleCast" still gets a tile, built on empty future data; other
        // names give null.
        if (kind != tm::TDesC8("SingleCast")) return nullptr;
        return tm::shared_ptr<orb::CastTileInfo>(new orb::CastTileInfo(tm::make_shared<orb::CastsFutureData>()));
    }
    if (kind == tm::TDesC8("NextCast")) {
        const tm::shared_ptr<orb::CastsFutureData> next = m_Epg->GetNextCast(m_ChannelId, id);
        if (!next) return nullptr;
        return MakeTile(next->GetFirstCast());
    }
    if (kind == tm::TDesC8("SingleCast"))
        return tm::shared_ptr<orb::CastTileInfo>(new orb::CastTileInfo(m_Epg->GetCastById(id)));

    // Neither prefix matched, so the name as passed in, parentheses included, is the identifier.
    // An empty channel id searches by identifier alone, otherwise the search stays on this
    // channel.
    const tm::CStringA whole(name);
    const tm::shared_ptr<orb::CastsFutureData> found =
        m_ChannelId.IsEmpty() ? m_Epg->GetCastById(whole) : m_Epg->GetCastOnChannel(m_ChannelId, whole);
    const tm::shared_ptr<orb::Cast> cast = found ? found->GetFirstCast() : nullptr;
    return cast ? MakeTile(cast) : nullptr;
}

tm::Functor TVProgrammDataProvider::GetFunctor(const tm::TDesC8& name) {
    if (!HasSeparator(name)) return nullptr;
    const auto [item, functor] = SplitFirst(name);
    // An item that has a ':' of its own must be in parentheses: "(NextCast:7):Play" asks GetItem
    // for "NextCast:7", while "NextCast:7:Play" would split after "NextCast" and leave "7:Play" as
    // the functor.
    const tm::shared_ptr<tm::SceneDataProvider> tile = GetItem(tm::WithoutOuterParens(item));
    return tile ? tile->GetFunctor(tm::WithoutOuterParens(functor)) : nullptr;
}

tm::shared_ptr<tm::SceneDataWindow> TVProgrammDataProvider::CreateDataWindow(const tm::TDesC8&) {
    // The time window is shared: repeated calls return the same object, with its loaded span. In
    // the other mode each call builds a new number window and m_Window moves on to it.
    if (!m_WithoutTimeWindow) return m_Window;
    const tm::UtcTime pivot = m_Pivot.seconds == 0 ? tm::UtcTime() : m_Pivot;
    m_Window = tm::shared_ptr<tm::SceneDataWindow>(new TvProgrammNumberWindow(m_Epg, m_ChannelId, this, pivot));
    return m_Window;
}

bool TVProgrammDataProvider::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name != tm::TDesC8("SelectedItem")) return false;
    value = 0;
    return true;
}

// ---- TVProgrammFiltered ----

TVProgrammFiltered::TVProgrammFiltered() : m_Epg(ModelEpgService()) {}

TVProgrammFiltered::TVProgrammFiltered(tm::shared_ptr<orb::AbsoluteEpgService> epg) : m_Epg(std::move(epg)) {}

TVProgrammFiltered::~TVProgrammFiltered() = default;

const tm::TypeDesc* TVProgrammFiltered::GetType() const { return tm::TypeOf<TVProgrammFiltered>(); }

tm::shared_ptr<TVProgrammFiltered> TVProgrammFiltered::Create(const tm::TDesC8& request,
                                                               tm::shared_ptr<orb::AbsoluteEpgService> epg) {
    tm::shared_ptr<TVProgrammFiltered> filtered(epg ? new TVProgrammFiltered(std::move(epg)) : new TVProgrammFiltered());
    // "(a:b):day:(genre:sport)" splits into the head "(a:b)" and the tail "day:(genre:sport)". The
    // loop then takes "a" and "b" from the head, and the tail gives the date "day", the field
    // "genre" and the value "sport". Nothing is requested here.
    const auto [head, tail] = SplitFirst(request);
    tm::TDesC8 channels = tm::WithoutOuterParens(head);
    while (!channels.IsEmpty()) {
        const auto [channel, rest] = SplitFirst(channels);
        filtered->m_Channels.emplace_back(channel);
        if (!HasSeparator(channels)) break;
        channels = rest;
    }
    const auto [date, filter] = SplitFirst(tail);
    filtered->m_Date = tm::CStringA(tm::WithoutOuterParens(date));
    const auto [field, value] = SplitFirst(tm::WithoutOuterParens(filter));
    filtered->m_FilterName = tm::CStringA(field);
    filtered->m_FilterValue = tm::CStringA(value);
    return filtered;
}

tm::shared_ptr<tm::SceneDataIterator> TVProgrammFiltered::GetItemsIterator(const tm::TDesC8&) {
    return tm::shared_ptr<tm::SceneDataIterator>(new tm::StdSceneDataIterator(m_Tiles));
}

tm::Functor TVProgrammFiltered::GetFunctor(const tm::TDesC8& name) {
    const auto [function, argument] = SplitFirst(name);
    // "ChangeDate:" with nothing after it is accepted and binds an empty date; "ChangeDate"
    // without the ':' gives null.
    if (function != tm::TDesC8("ChangeDate") || !HasSeparator(name)) return nullptr;
    // The date is bound now, and the weak pointer lets the functor outlive the provider without
    // keeping it alive.
    return tm::MakeWeakMemberFunctor(tm::weak_ptr<TVProgrammFiltered>(this), &TVProgrammFiltered::ChangeDate,
                                     tm::CStringA(tm::WithoutOuterParens(argument)));
}

tm::UtcTime TVProgrammFiltered::DayStart(const tm::CStringA& date) const {
    // A result of 0 for a text that is not empty counts as unreadable. Such a date and an empty
    // one both go on as second 0, so they share one day.
    const int64_t time = tm::ParseIsoDateTime(date);
    if (time == 0 && !date.IsEmpty()) TMLOG(tm::LogWarning, "TVProgrammFiltered: unreadable date: ", date);
    return tm::UtcTime::StartOfDayUtc(tm::UtcTime(time));
}

void TVProgrammFiltered::ChangeDate(const tm::CStringA& date) {
    // The days are compared, not the texts: another time on the same UTC day replaces m_Date but
    // keeps the tiles and asks for nothing.
    const tm::UtcTime before = DayStart(m_Date);
    m_Date = date;
    if (DayStart(m_Date) == before) return;
    // Request merges into whatever m_Tiles holds, so the old day's tiles have to go first.
    m_Tiles.clear();
    Request();
}

void TVProgrammFiltered::Request() {
    // Answers to the walk before are not this walk's.
    ++m_Generation;
    m_Pending.reset();
    RequestChannel(0);
}

void TVProgrammFiltered::RequestChannel(size_t index) {
    // Holds the provider while callbacks and listeners run, as one of them may drop the last
    // outside reference.
    const auto keep = tm::share<TVProgrammFiltered>(this);
    const tm::UtcTime start = DayStart(m_Date);
    for (; index < m_Channels.size(); ++index) {
        const tm::shared_ptr<orb::CastsFutureData> future =
            m_Epg ? m_Epg->GetCastsByTime(m_Channels[index], start, start + kDaySeconds) : nullptr;
        if (future && (future->StartA || future->StartB)) {
            // Stored before Request is called, because OnChannelLoaded compares the answer with
            // m_Pending, even if it comes from inside that call.
            m_Pending = future;
            const tm::weak_ptr<TVProgrammFiltered> self(this);
            // Serves as an identity to compare, and is not dereferenced by the callback.
            const orb::CastsFutureData* asked = future.get();
            const uint32_t generation = m_Generation;
            future->Request(tm::MakeStaticFunction<void, const CastList&>(
                [self, asked, generation, index](const CastList& casts) {
                    if (const tm::shared_ptr<TVProgrammFiltered> filtered = self.lock())
                        filtered->OnChannelLoaded(asked, generation, index, casts);
                }));
            return;
        }
        // Casts that are there at once are merged and the loop goes on. A null future, as without
        // a service, adds nothing.
        if (future) MergeCasts(future->Casts);
    }
    Finish();
}

void TVProgrammFiltered::OnChannelLoaded(const orb::CastsFutureData* future, uint32_t generation, size_t index,
                                         const CastList& casts) {
    // The generation turns away answers to an earlier walk, the pointer those after CancelRequest,
    // which clears m_Pending but leaves the generation as it is.
    if (generation != m_Generation || future != m_Pending.get()) return;
    const tm::shared_ptr<orb::CastsFutureData> held = m_Pending;  // `casts` lives in it
    MergeCasts(casts);
    // Cleared before the walk goes on, since RequestChannel may store the next channel's future
    // here.
    m_Pending.reset();
    RequestChannel(index + 1);
}

void TVProgrammFiltered::MergeCasts(const CastList& casts) {
    // The filter needs both a name and a value; if either is empty, every cast that is not null
    // passes. With a filter, a cast that lacks the field is dropped.
    const bool filtered = !m_FilterName.IsEmpty() && !m_FilterValue.IsEmpty();
    std::vector<tm::shared_ptr<orb::CastTileInfo>> merged;
    merged.reserve(m_Tiles.size() + casts.size());
    // One forward pass over two lists that must both be ordered by begin. Tiles at 100 and 300
    // merged with casts at 100 and 200 give new 100, old 100, new 200, old 300.
    auto held = m_Tiles.begin();
    for (const tm::shared_ptr<orb::Cast>& cast : casts) {
        if (!cast) continue;
        if (filtered) {
            tm::CStringA value;
            if (!cast->GetStringId(m_FilterName, value) || value != m_FilterValue) continue;
        }
        // At an equal begin the new tile goes first.
        while (held != m_Tiles.end() && (*held)->GetCast()->BeginTime < cast->BeginTime) merged.push_back(*held++);
        merged.emplace_back(new orb::CastTileInfo(cast, kFilteredTileMark));
    }
    merged.insert(merged.end(), held, m_Tiles.end());
    m_Tiles.swap(merged);
}

void TVProgrammFiltered::Finish() {
    m_Pending.reset();
    // Set before the event fires, so that listeners find the provider ready. This point is also
    // reached with no channels or no service, with nothing added to the list.
    m_RequestState = kReady;
    m_Changed.Fire(tm::share<tm::SceneDataProvider>(this));
}

}  // namespace mirel::zemo
