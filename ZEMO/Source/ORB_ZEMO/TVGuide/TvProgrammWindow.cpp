/*
 * Keeps the tiles of one channel's casts in a shared list and loads more as the view moves. The
 * time window addresses a span of seconds: MoveTo extends or restarts it, RequestRange asks the
 * EPG service, MergeCasts puts casts in, ArrangeData closes holes with gap tiles, and a timer
 * moves the live mark from cast to cast. The number window addresses casts by index around a pivot
 * and grows at both ends. Changes to the list raise its version, which makes iterators created
 * earlier invalid. Answers are matched against the pending future, so a cancelled request has no
 * effect.
 */
#include "ORB_ZEMO/TVGuide/TvProgrammWindow.h"

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/CastsFutureData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace mirel::zemo {

namespace {

using orb::Cast;
using orb::CastTileInfo;
using Tiles = EpgTileList::Tiles;

// Added to the time left, so that the timer fires a little after the cast's end and OnLiveTimer
// finds it over.
constexpr int64_t kLiveDelayMs = 300;

// A future that has to fetch answers later; one without starter is complete.
bool FutureLoading(const tm::shared_ptr<orb::CastsFutureData>& future) {
    return future && (future->StartA || future->StartB);
}

tm::shared_ptr<CastTileInfo> MakeTile(const tm::shared_ptr<Cast>& cast, int32_t mark) {
    return tm::shared_ptr<CastTileInfo>(new CastTileInfo(cast, mark));
}

// The cast of a tile of these windows; every tile they make carries one.
const Cast& CastOf(const tm::shared_ptr<CastTileInfo>& tile) { return *tile->GetCast(); }

// Does not own the text: the string must outlive the view.
std::string_view View(const tm::CStringA& text) { return std::string_view(text.Ptr(), size_t(text.Length())); }

int32_t Low32(tm::UtcTime time) { return int32_t(uint32_t(uint64_t(time.seconds))); }

// The earliest begin the windows show: now − the channel's catch-up period.
tm::UtcTime CatchupLimit(const orb::AbsoluteEpgService& epg, const tm::CStringA& channelId) {
    return tm::UtcTime() + (-int64_t(epg.GetCatchupPeriod(channelId)));
}

}  // namespace

// ---- iterators ----

EpgTileIterator::EpgTileIterator(tm::shared_ptr<EpgTileList> list)
    : m_List(std::move(list)),
      m_Current(m_List->tiles.begin()),
      m_Version(m_List->version),
      m_Count(int32_t(m_List->tiles.size())) {}

// The stored position may point at an erased tile once the list has changed, so the versions are
// compared before m_Current is touched.
bool EpgTileIterator::IsCurrent() const { return m_List && m_Version == m_List->version; }

bool EpgTileIterator::IsValid() { return IsCurrent() && m_Current != m_List->tiles.end(); }

void EpgTileIterator::Next() {
    if (IsValid()) ++m_Current;
}

tm::shared_ptr<tm::SceneDataProvider> EpgTileIterator::GetItem(const tm::TDesC8&) {
    return IsValid() ? tm::shared_ptr<tm::SceneDataProvider>(*m_Current) : nullptr;
}

const tm::TypeDesc* EpgDataIterator::GetType() const { return tm::TypeOf<EpgDataIterator>(); }

// Looks for the first tile that ends after the given time. Past the last tile's end the iterator
// is left at the end and the result is false.
bool EpgDataIterator::Seek(int32_t time) {
    if (!IsCurrent()) return false;
    // Read as unsigned to match Low32, so times beyond the signed 32-bit range still compare
    // correctly with the tiles' 64-bit times.
    const int64_t t = int64_t(uint32_t(time));
    Tiles& tiles = m_List->tiles;
    auto previous = tiles.end();
    auto found = tiles.begin();
    for (; found != tiles.end(); previous = found, ++found) {
        if (CastOf(*found).EndTime.seconds > t) break;
    }
    m_Current = found;
    if (found == tiles.end()) return false;
    const int64_t foundBegin = CastOf(*found).BeginTime.seconds;
    if (foundBegin > t && previous != tiles.end()) {
        // In a hole: the begins decide, not the nearness of the ends.
        if (t - foundBegin > CastOf(*previous).BeginTime.seconds - t) m_Current = previous;
    }
    return true;
}

const tm::TypeDesc* EpgNumberIterator::GetType() const { return tm::TypeOf<EpgNumberIterator>(); }

// The index counts from the front of the list, starting at 0. It is not the number window's own
// index, which can be negative.
bool EpgNumberIterator::Seek(int32_t index) {
    if (!IsCurrent()) return false;
    Tiles& tiles = m_List->tiles;
    // m_Count was taken at creation, and still holds because IsCurrent has just ruled out a
    // change.
    if (index < 0 || index >= m_Count) {
        m_Current = tiles.end();
        return false;
    }
    m_Current = std::next(tiles.begin(), index);
    return true;
}

// ---- time window ----

TvProgrammTimeWindow::TvProgrammTimeWindow(tm::shared_ptr<orb::AbsoluteEpgService> epg,
                                           const tm::CStringA& channelId, tm::shared_ptr<tm::ITimerManager> timers,
                                           const TVProgrammDataProvider* owner, int32_t gapLength)
    : m_List(new EpgTileList()),
      m_Epg(std::move(epg)),
      m_ChannelId(channelId),
      m_Timers(std::move(timers)),
      m_GapLength(gapLength),
      m_TileMark(owner ? owner->GetTileMark() : 0) {
    m_Chunk = 10;
    m_Distance = 10;
    m_Third = -1;
    if (gapLength <= 0) TMLOG(tm::LogWarning, "TvProgrammTimeWindow: gap length ", gapLength, ", one gap tile per hole");
    // The callback holds the window weakly, so the service does not keep it alive.
    if (m_Epg) {
        const tm::weak_ptr<TvProgrammTimeWindow> self(this);
        m_CacheCallback = m_Epg->CreateCacheCallback(
            m_ChannelId, tm::UtcTime(0), tm::UtcTime(0),
            tm::MakeWeakMemberFunction<void, const CastList&>(self, &TvProgrammTimeWindow::OnCacheReset));
    }
}

TvProgrammTimeWindow::~TvProgrammTimeWindow() {
    // Iterators that outlive the window see a changed list.
    ++m_List->version;
}

tm::shared_ptr<tm::SceneDataIterator> TvProgrammTimeWindow::CreateIterator() {
    return tm::shared_ptr<tm::SceneDataIterator>(new EpgDataIterator(m_List));
}

std::pair<int32_t, int32_t> TvProgrammTimeWindow::GetLoadedRange() { return {Low32(m_Begin), Low32(m_End)}; }

// The tiles stay. A late answer is dropped in OnCastsLoaded because it no longer matches
// m_Pending.
void TvProgrammTimeWindow::CancelLoading() { m_Pending.reset(); }

// In this window m_Chunk is the length of a new span, and m_Distance both the grid its start is
// aligned to and the step it grows by.
void TvProgrammTimeWindow::SetWindow(int32_t length, int32_t alignment, int32_t third) {
    m_Chunk = length;
    m_Distance = alignment;
    m_Third = third;
}

TvProgrammTimeWindow::Range TvProgrammTimeWindow::CurrentRange() const { return {Low32(m_Begin), Low32(m_End)}; }

int32_t TvProgrammTimeWindow::MoveTo(int32_t time) {
    const int64_t t = time;
    const int64_t e = int32_t(uint32_t(time) + uint32_t(m_Chunk));  // added in 32 bits
    const int64_t begin = m_Begin.seconds;
    const int64_t end = m_End.seconds;
    // Covered already. Otherwise a miss of less than one step at either edge grows the span by one
    // step, and anything farther starts a new one.
    if (begin <= t && e <= end) return 1;
    if (t < begin && begin - t < m_Distance) return ExtendBackward();
    if (e > end && e - end < m_Distance) return ExtendForward();

    // The cancel has to come first: RequestRange returns at once while a request is pending, and
    // the new span would not be asked for.
    CancelLoading();
    Clear();
    m_Failed = false;
    const int64_t alignment = m_Distance > 0 ? m_Distance : 1;
    // With a length of 43200 and a step of 21600, time 50000 gives a start of 43200 and a stop of
    // 86400. The wanted end, 93200, lies 6800 past that, so a later call with the same time
    // extends forward.
    const int64_t start = int32_t(t - t % alignment);
    const int64_t stop = start + m_Chunk + (start + m_Chunk) % alignment;
    m_Begin = tm::UtcTime(start);
    m_End = tm::UtcTime(stop);
    RequestRange(m_Begin, m_End);
    // A span the cache held is an answer too.
    if (!IsLoading()) m_CarriedFailure = false;
    // A failure carried over marks the new span as failed until its answer arrives and
    // OnCastsLoaded sets the flag anew.
    m_Failed = m_CarriedFailure;
    return 0;
}

// Does something only for a failed window with no request on its way; otherwise it returns 1 and
// leaves the window as it is.
int32_t TvProgrammTimeWindow::AskAgain() {
    if (!m_Failed || IsLoading()) return 1;
    // The failure and its gap tiles stand until the answer: the rows keep saying
    // so while they ask. From the span's begin: the whole span is asked for, the
    // listener hears (0, 0) to it.
    return RequestRange(m_Begin, m_End);
}

// Meant for the next span that MoveTo starts. If a request is already on its way, the current span
// is marked as failed too.
void TvProgrammTimeWindow::CarryFailure() {
    m_CarriedFailure = true;
    if (IsLoading()) m_Failed = true;
}

int32_t TvProgrammTimeWindow::ExtendForward() { return Extend(m_End, m_End + int64_t(m_Distance)); }

int32_t TvProgrammTimeWindow::ExtendBackward() { return Extend(m_Begin + (-int64_t(m_Distance)), m_Begin); }

int32_t TvProgrammTimeWindow::Extend(tm::UtcTime from, tm::UtcTime to) {
    if (!m_Failed) return RequestRange(from, to);
    if (IsLoading()) return 0;
    // A failed window grows without asking: a request would only fail as its
    // span did. The new gaps say so at once, and the span is asked for whole
    // when it asks again.
    if (from >= m_End)
        m_End = to;
    else
        m_Begin = from;
    ArrangeData();
    return 1;
}

int32_t TvProgrammTimeWindow::RequestRange(tm::UtcTime from, tm::UtcTime to) {
    if (IsLoading()) return 0;
    // The old range goes to the listener with the answer. A request from the span's own begin
    // covers the whole span, so there is no old part to report and it is (0, 0).
    const Range before = from == m_Begin ? Range{0, 0} : CurrentRange();
    // The edge moves before the answer is there. Growing 43200–86400 with a request for
    // 86400–108000 moves the end to 108000; one for 21600–43200 moves the begin to 21600.
    if (from == m_Begin || from >= m_End)
        m_End = to;
    else
        m_Begin = from;
    const Range after = CurrentRange();

    const auto keep = tm::share<TvProgrammTimeWindow>(this);
    const tm::shared_ptr<orb::CastsFutureData> future = m_Epg ? m_Epg->GetCastsByTime(m_ChannelId, from, to) : nullptr;
    if (FutureLoading(future)) {
        // Stored before Request, because OnCastsLoaded accepts an answer only if it matches
        // m_Pending.
        m_Pending = future;
        const tm::weak_ptr<TvProgrammTimeWindow> self(this);
        const orb::CastsFutureData* asked = future.get();
        future->Request(tm::MakeStaticFunction<void, const CastList&>([self, asked, before, after](const CastList& casts) {
            if (const tm::shared_ptr<TvProgrammTimeWindow> window = self.lock())
                window->OnCastsLoaded(asked, casts, before, after);
        }));
    }
    // Casts the future already holds are shown while the rest loads, and ArrangeData covers what
    // is missing with gap tiles.
    if (future) MergeCasts(future->Casts);
    ArrangeData();
    return m_Pending ? 0 : 1;
}

void TvProgrammTimeWindow::OnCastsLoaded(const orb::CastsFutureData* future, const CastList& casts, Range before,
                                         Range after) {
    // Only the request in flight: an answer to a cancelled one belongs to another span.
    if (future != m_Pending.get()) return;
    const tm::shared_ptr<orb::CastsFutureData> keep = m_Pending;  // `casts` lives in it
    // Only a whole span is asked for while the window has failed (it grows
    // without asking then): its answer decides.
    m_Failed = keep->Failed;
    m_CarriedFailure = false;
    MergeCasts(casts);
    ArrangeData();
    NotifyChanged(Changes{before.first, before.last, after.first, after.last});
    // A listener may have moved the window and started another request; the comparison keeps that
    // newer one.
    if (m_Pending.get() == future) m_Pending.reset();
}

// Puts new casts among the tiles in one forward pass, so the casts must come ordered by begin. The
// list can have holes afterwards, so ArrangeData has to follow.
void TvProgrammTimeWindow::MergeCasts(const CastList& casts) {
    if (casts.empty()) return;
    ++m_List->version;
    Tiles& tiles = m_List->tiles;
    const tm::UtcTime limit = m_Epg ? CatchupLimit(*m_Epg, m_ChannelId)
                                    : tm::UtcTime() + (-int64_t(orb::AbsoluteEpgService::kDefaultCatchupPeriod));
    const tm::UtcTime horizon = m_Epg ? m_Epg->GetHorizon() : tm::UtcTime(std::numeric_limits<int64_t>::max());
    // The identifiers the list holds, counted (gap tiles share the empty one);
    // the views point into casts the listed tiles keep alive.
    std::unordered_map<std::string_view, int32_t> held;
    held.reserve(tiles.size() + casts.size());
    for (const tm::shared_ptr<CastTileInfo>& tile : tiles) ++held[View(CastOf(tile).Id)];
    auto cursor = tiles.begin();
    for (const tm::shared_ptr<Cast>& cast : casts) {
        // Leaves out casts that ended before the catch-up period and those that begin at or after
        // the horizon.
        if (!cast || cast->EndTime <= limit || cast->BeginTime >= horizon) continue;
        // A cast already listed keeps its tile, so its state and its listeners are not lost.
        if (held.count(View(cast->Id)) != 0) continue;
        // With gap tiles 0–1800 and 1800–3600, a cast of 900–2700 overlaps both, so both are
        // erased. ArrangeData then fills 0–900 and 2700–3600 again.
        while (cursor != tiles.end() && CastOf(*cursor).BeginTime < cast->EndTime) {
            if (CastOf(*cursor).EndTime <= cast->BeginTime) {
                ++cursor;
                continue;
            }
            // Overlapped, real or gap: gives way to the new cast.
            const auto entry = held.find(View(CastOf(*cursor).Id));
            // The count goes down before the tile is erased, as the identifier is read from that
            // tile's cast.
            if (--entry->second == 0) held.erase(entry);
            cursor = tiles.erase(cursor);
        }
        tiles.insert(cursor, MakeTile(cast, m_TileMark));
        ++held[View(cast->Id)];
    }
}

// Makes the tiles cover the span: erases those that end before its begin or start after its end,
// and puts gap tiles into the holes. Must run after each change to the tiles or the edges.
void TvProgrammTimeWindow::ArrangeData() {
    ++m_List->version;
    Tiles& tiles = m_List->tiles;
    if (tiles.empty()) {
        FillGap(tiles.end(), m_Begin, m_End);
    } else {
        FillGap(tiles.begin(), m_Begin, CastOf(tiles.front()).BeginTime);
        auto it = tiles.begin();
        // Taken after the front gap is filled, so the first tile does not count as following a
        // hole.
        tm::UtcTime prevEnd = CastOf(*it).BeginTime;
        while (it != tiles.end()) {
            const Cast& cast = CastOf(*it);
            if (cast.EndTime < m_Begin) {
                it = tiles.erase(it);
                // The hole left in front of the next tile is filled from the span's start.
                prevEnd = std::max(prevEnd, m_Begin);
                if (it == tiles.end()) {
                    TMLOG(tm::LogWarning, "Broken EPG");
                    break;
                }
                continue;
            }
            if (cast.BeginTime > m_End) {
                tiles.erase(it, tiles.end());
                break;
            }
            // Where two tiles overlap, the previous end lies past this begin and FillGap does
            // nothing.
            if (cast.BeginTime != prevEnd) FillGap(it, prevEnd, cast.BeginTime);
            prevEnd = cast.EndTime;
            ++it;
        }
        FillGap(tiles.end(), prevEnd, m_End);
    }

    const tm::UtcTime now;
    for (const tm::shared_ptr<CastTileInfo>& tile : tiles) {
        const Cast& cast = CastOf(tile);
        // Gap tiles count as well, so the live mark also moves on when nothing is known about the
        // present time.
        if (cast.BeginTime < now && now < cast.EndTime) {
            ScheduleLiveUpdate(tile);
            break;
        }
    }
}

void TvProgrammTimeWindow::FillGap(Tiles::iterator position, tm::UtcTime from, tm::UtcTime to) {
    // Besides skipping empty holes, this keeps the length above 0, which the divisions below rely
    // on when there is no gap length.
    if (from >= to) return;
    const int64_t length = to - from;
    const int64_t gap = m_GapLength > 0 ? m_GapLength : length;
    int64_t count = length / gap;
    const int64_t rest = length - count * gap;
    // A rest of more than a third of the gap length gets a tile of its own, a smaller one is
    // spread over the others. With 1800, a hole of 4500 becomes three tiles of 1500, and one of
    // 4000 two of 2000.
    if (rest > gap / 3)
        ++count;
    else if (count == 0)
        count = 1;
    const int64_t piece = length / count;
    Tiles& tiles = m_List->tiles;
    for (int64_t i = 0; i < count; ++i) {
        tm::shared_ptr<Cast> cast(new Cast());
        cast->BeginTime = from + i * piece;
        cast->EndTime = cast->BeginTime + piece;
        cast->ChannelId = m_ChannelId;
        // Inserts before the same position each time, so the pieces end up in ascending order in
        // front of it.
        tiles.insert(position, MakeTile(cast, m_TileMark));
    }
}

uint32_t TvProgrammTimeWindow::LivePeriod(tm::UtcTime end, tm::UtcTime now) {
    // (end − now) in seconds can be years away: 64 bits, capped at the timer's 32.
    const int64_t seconds = std::clamp<int64_t>(end - now, 0, std::numeric_limits<uint32_t>::max() / 1000);
    // An end 60 seconds away gives 60300 ms. The second cap is needed because 4294967 seconds plus
    // the delay would exceed 32 bits by a few milliseconds.
    return uint32_t(std::min<int64_t>(seconds * 1000 + kLiveDelayMs, std::numeric_limits<uint32_t>::max()));
}

// Replaces the previous live timer, so one wait is active at a time. Without a timer manager the
// marks do not move on by themselves.
void TvProgrammTimeWindow::ScheduleLiveUpdate(const tm::shared_ptr<CastTileInfo>& tile) {
    if (!m_Timers) return;
    const tm::weak_ptr<TvProgrammTimeWindow> self(this);
    const tm::weak_ptr<CastTileInfo> target(tile);
    const tm::Functor onTimer = tm::MakeStaticFunctor([self, target]() {
        if (const tm::shared_ptr<TvProgrammTimeWindow> window = self.lock()) window->OnLiveTimer(target);
    });
    m_LiveTimer = m_Timers->AddTimer(onTimer, LivePeriod(CastOf(tile).EndTime, tm::UtcTime()));
}

void TvProgrammTimeWindow::OnLiveTimer(const tm::weak_ptr<CastTileInfo>& target) {
    const tm::shared_ptr<CastTileInfo> tile = target.lock();
    // The tile may have been dropped since the timer was set. The timer armed for its successor,
    // if there is one, takes over.
    if (!tile) return;
    Tiles& tiles = m_List->tiles;
    auto it = std::find(tiles.begin(), tiles.end(), tile);
    if (it == tiles.end()) return;
    // The notifications below run listeners that may release the window, so it and its list are
    // held until the walk ends.
    const auto keep = tm::share<TvProgrammTimeWindow>(this);
    const tm::shared_ptr<EpgTileList> list = m_List;
    const uint32_t version = list->version;
    const tm::UtcTime now;
    for (; it != tiles.end(); ++it) {
        const tm::shared_ptr<CastTileInfo> current = *it;
        const Cast& cast = CastOf(current);
        // Starting at the tile the timer was set for, ended tiles turn from now to previous and
        // the first running one turns from next to now. When 0–3600 has ended, 3600–7200 becomes
        // the live tile and gets the next timer.
        if (cast.BeginTime > now) continue;
        // Also reached when the timer fired early because of its 32-bit cap: the same tile is
        // still running and is simply waited for again.
        if (cast.EndTime > now) {
            if (current->GetKind() == CastTileInfo::kNext) current->SetState(CastTileInfo::kNow);
            current->NotifyCurrentChanged();
            ScheduleLiveUpdate(current);
            return;
        }
        if (current->GetKind() == CastTileInfo::kNow) current->SetState(CastTileInfo::kPrev);
        current->NotifyCurrentChanged();
        // A listener that changed the list ends the walk.
        if (list->version != version || m_List != list) return;
    }
}

void TvProgrammTimeWindow::Clear() {
    ++m_List->version;
    m_List->tiles.clear();
}

// Nothing is asked for here. The span becomes empty at 0, so a later MoveTo to a present-day time
// lies far outside it and starts afresh.
void TvProgrammTimeWindow::OnCacheReset(const CastList&) {
    const auto keep = tm::share<TvProgrammTimeWindow>(this);
    Clear();
    m_Failed = false;
    m_Begin = m_End = tm::UtcTime(0);
    NotifyChanged(Changes{0, 0, -1, -1});
}

// ---- number window ----

TvProgrammNumberWindow::TvProgrammNumberWindow(tm::shared_ptr<orb::AbsoluteEpgService> epg,
                                               const tm::CStringA& channelId, const TVProgrammDataProvider* owner,
                                               tm::UtcTime pivot)
    : m_List(new EpgTileList()),
      m_Epg(std::move(epg)),
      m_ChannelId(channelId),
      m_Pivot(pivot),
      m_TileMark(owner ? owner->GetTileMark() : 0) {
    m_Chunk = 10;
    m_Distance = 10;
    m_Third = -1;
    if (m_Epg) {
        const tm::weak_ptr<TvProgrammNumberWindow> self(this);
        m_CacheCallback = m_Epg->CreateCacheCallback(
            m_ChannelId, tm::UtcTime(0), tm::UtcTime(0),
            tm::MakeWeakMemberFunction<void, const CastList&>(self, &TvProgrammNumberWindow::OnCacheReset));
    }
}

TvProgrammNumberWindow::~TvProgrammNumberWindow() { ++m_List->version; }

tm::shared_ptr<tm::SceneDataIterator> TvProgrammNumberWindow::CreateIterator() {
    return tm::shared_ptr<tm::SceneDataIterator>(new EpgNumberIterator(m_List));
}

// Reports 0 only after an answer without failure, with no request pending and no tiles; any other
// situation gives -1, also while tiles are held.
int32_t TvProgrammNumberWindow::GetTotalSize() {
    return m_Answered && !m_Failed && !IsLoading() && m_List->tiles.empty() ? 0 : -1;
}

void TvProgrammNumberWindow::CancelLoading() {
    m_PendingForward.reset();
    m_PendingBackward.reset();
}

void TvProgrammNumberWindow::SetWindow(int32_t length, int32_t step, int32_t third) {
    m_Chunk = length;
    m_Distance = step;
    m_Third = third;
}

int32_t TvProgrammNumberWindow::MoveTo(int32_t index) {
    // While a request is pending the window does not move, whatever index is asked for.
    if (IsLoading()) return 1;
    if (m_First <= index && index <= m_Last) return 1;
    if (!m_List->tiles.empty()) {
        // Widened so that the distances cannot overflow. With indices -5 to 4 and a step of 10,
        // index 14 extends forward, while 15 is too far and is ignored.
        const int64_t i = index;
        if (i < m_First && m_First - i <= m_Distance) return ExtendBackward();
        if (i > m_Last && i - m_Last <= m_Distance) return ExtendForward();
        return 0;
    }
    const auto keep = tm::share<TvProgrammNumberWindow>(this);
    // With an empty list the index plays no part: the first casts come from around the pivot.
    AskAroundPivot();
    return 0;
}

void TvProgrammNumberWindow::AskAroundPivot() {
    // Rounded up: a length of 15 asks for 8 casts in each direction.
    const int32_t half = int32_t(std::ceil(float(m_Chunk) * 0.5f));
    // Asked anew (also after a failure).
    m_Failed = false;
    m_Asked = true;
    RequestCount(half, m_Pivot);
    RequestCount(-half, m_Pivot);
}

int32_t TvProgrammNumberWindow::ExtendForward() {
    if (m_PendingForward) return 0;
    if (m_List->tiles.empty()) return 1;
    // Continues from the end of the last cast; ExtendBackward does the same from the begin of the
    // first. Both return 1 if nothing has to be waited for.
    return RequestCount(m_Distance, CastOf(m_List->tiles.back()).EndTime) ? 1 : 0;
}

int32_t TvProgrammNumberWindow::ExtendBackward() {
    if (m_PendingBackward) return 0;
    if (m_List->tiles.empty()) return 1;
    return RequestCount(-m_Distance, CastOf(m_List->tiles.front()).BeginTime) ? 1 : 0;
}

bool TvProgrammNumberWindow::RequestCount(int32_t count, tm::UtcTime time) {
    // An answer at once (or none to wait for) is an answer too.
    m_Answered = true;
    if (!m_Epg) return true;
    // The sign of the count gives the direction: positive asks for later casts, negative for
    // earlier ones.
    const bool forward = count >= 1;
    // Taken before the casts at hand are merged, so the change reported later covers those as well
    // as the fetched ones.
    const int32_t oldFirst = m_First;
    const int32_t oldLast = m_Last;
    const tm::shared_ptr<orb::CastsFutureData> future = m_Epg->GetCastsByNumber(m_ChannelId, count, time);
    if (!future) return true;
    MergeCountedCasts(future->Casts, forward);
    if (!FutureLoading(future)) return true;
    (forward ? m_PendingForward : m_PendingBackward) = future;
    const tm::weak_ptr<TvProgrammNumberWindow> self(this);
    const orb::CastsFutureData* asked = future.get();
    // The delivered list is ignored, because OnCountLoaded reads the casts from the service again.
    future->Request(tm::MakeStaticFunction<void, const CastList&>([self, asked, oldFirst, oldLast, forward](const CastList&) {
        if (const tm::shared_ptr<TvProgrammNumberWindow> window = self.lock())
            window->OnCountLoaded(asked, oldFirst, oldLast, forward);
    }));
    return false;
}

// Keeps m_Last - m_First + 1 equal to the number of tiles: each inserted tile moves one of the
// two. The service must be set, which RequestCount checks before it gets here.
void TvProgrammNumberWindow::MergeCountedCasts(const CastList& casts, bool forward) {
    if (casts.empty() || !casts.front()) return;
    ++m_List->version;
    Tiles& tiles = m_List->tiles;
    const tm::UtcTime firstBegin = casts.front()->BeginTime;
    auto cursor = std::find_if(tiles.begin(), tiles.end(), [firstBegin](const tm::shared_ptr<CastTileInfo>& tile) {
        return CastOf(tile).EndTime > firstBegin;
    });
    if (!forward && tiles.empty()) {
        // The cast at the pivot gets index 0 whichever direction arrives first.
        ++m_First;
        ++m_Last;
    }
    const tm::UtcTime limit = CatchupLimit(*m_Epg, m_ChannelId);
    const tm::UtcTime horizon = m_Epg->GetHorizon();
    bool ahead = forward;
    for (const tm::shared_ptr<Cast>& cast : casts) {
        if (!cast || cast->EndTime <= limit || cast->BeginTime >= horizon) continue;
        // A known cast keeps its tile. From this meeting point on, new casts lie behind known
        // ones, so they count at the end even in a backward request.
        if (cursor != tiles.end() && CastOf(*cursor).Id == cast->Id) {
            ++cursor;
            ahead = true;
            continue;
        }
        tiles.insert(cursor, MakeTile(cast, m_TileMark));
        if (ahead)
            ++m_Last;
        else
            --m_First;
    }
}

void TvProgrammNumberWindow::OnCountLoaded(const orb::CastsFutureData* future, int32_t oldFirst, int32_t oldLast,
                                           bool forward) {
    tm::shared_ptr<orb::CastsFutureData>& pending = forward ? m_PendingForward : m_PendingBackward;
    // Only the request in flight: a cancelled one's answer is not ours any more.
    if (future != pending.get()) return;
    const auto keep = tm::share<TvProgrammNumberWindow>(this);
    const tm::shared_ptr<orb::CastsFutureData> held = pending;
    // Two requests can be on their way, so a failure of one is not wiped out by the success of the
    // other. AskAroundPivot resets it.
    m_Failed = m_Failed || held->Failed;
    m_Answered = true;
    const Tiles& tiles = m_List->tiles;
    // Reads on from the begin of the outermost tile in this direction, or from the pivot while the
    // list is empty.
    const tm::UtcTime time =
        tiles.empty() ? m_Pivot : (forward ? CastOf(tiles.back()).BeginTime : CastOf(tiles.front()).BeginTime);
    const tm::shared_ptr<orb::CastsFutureData> reread = m_Epg->GetCastsByNumber(m_ChannelId, forward ? 100 : -100, time);
    if (reread) MergeCountedCasts(reread->Casts, forward);
    pending.reset();
    // The listener hears once both directions have been answered.
    if (!IsLoading()) NotifyChanged(Changes{oldFirst, oldLast, m_First, m_Last});
}

void TvProgrammNumberWindow::OnCacheReset(const CastList&) {
    const auto keep = tm::share<TvProgrammNumberWindow>(this);
    // Cancelled first, so that late answers are not counted into the new indices, which start
    // again from an empty range.
    CancelLoading();
    ++m_List->version;
    m_List->tiles.clear();
    m_First = 0;
    m_Last = -1;
    m_Failed = false;
    m_Answered = false;
    // A dropped cache is no failure: a window that was asked asks again before
    // its listener hears of the change, so that it reads as loading, or holds
    // at once, at the same indices, the casts the cache still has; a list then
    // refreshes its tiles in place.
    if (m_Asked) AskAroundPivot();
    // While loading the new range is reported as empty, and OnCountLoaded reports the real one
    // later.
    NotifyChanged(IsLoading() ? Changes{0, -1, 0, -1} : Changes{0, -1, m_First, m_Last});
}

}  // namespace mirel::zemo
