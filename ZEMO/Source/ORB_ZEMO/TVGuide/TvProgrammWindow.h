#pragma once
// The programme of one channel as data windows over cast tiles:
// - zemo::TvProgrammTimeWindow covers a span of time: the casts that touch it,
//   every hole filled with gap tiles, the on-air tile kept current by a live
//   timer; its iterator zemo::EpgDataIterator seeks by time.
// - zemo::TvProgrammNumberWindow counts casts around a pivot time (index 0 is
//   the cast at the pivot); its iterator zemo::EpgNumberIterator seeks by index.
//
//     tm::shared_ptr<zemo::TvProgrammTimeWindow> window(
//         new zemo::TvProgrammTimeWindow(epg, "ch1", timers, provider, 1800));
//     window->SetWindow(43200, 21600, -1);
//     window->MoveTo(int32_t(now.seconds));   // 0: asked, the listener hears the change
//
// An iterator stays usable only until the window's list changes; after that it
// reports itself invalid. Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Model/CastTileInfo.h"

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

namespace mirel::orb {
class CastsFutureData;
}

namespace mirel::zemo {

class TVProgrammDataProvider;

// A window's tiles, shared with its iterators; every change of the list bumps
// the version, which ends the iterators made before it.
struct EpgTileList : tm::Referenced {
    using Tiles = std::list<tm::shared_ptr<orb::CastTileInfo>>;
    Tiles tiles;
    uint32_t version = 0;
};

// Shared by the two iterators: positions in a window's list.
class EpgTileIterator : public tm::SceneDataIterator {
public:
    EpgTileIterator() = default;
    explicit EpgTileIterator(tm::shared_ptr<EpgTileList> list);

    // Not on a tile, or the list changed since the iterator was made.
    bool IsValid() override;
    void Next() override;
    // The tile count when the iterator was made.
    int32_t Size() override { return m_Count; }
    // The current tile, whatever the name; null when not valid.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;

protected:
    bool IsCurrent() const;

    tm::shared_ptr<EpgTileList> m_List;
    EpgTileList::Tiles::iterator m_Current;
    uint32_t m_Version = 0;
    int32_t m_Count = 0;
};

class EpgDataIterator final : public EpgTileIterator {
public:
    using EpgTileIterator::EpgTileIterator;

    // `time` is an unsigned second count: the first tile that ends after it;
    // in a hole before that tile the previous one is taken when
    // time − found begin > previous begin − time. False past the last tile.
    bool Seek(int32_t time) override;

    tm::TDesC8 GetClassName() const override { return "EpgDataIterator"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;
};
TM_TYPE_NAME("class zemo::EpgDataIterator", EpgDataIterator)

class EpgNumberIterator final : public EpgTileIterator {
public:
    using EpgTileIterator::EpgTileIterator;

    // The tile `index` steps from the first; false (at the end) for an index
    // outside [0, Size()).
    bool Seek(int32_t index) override;

    tm::TDesC8 GetClassName() const override { return "EpgNumberIterator"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;
};
TM_TYPE_NAME("class zemo::EpgNumberIterator", EpgNumberIterator)

class TvProgrammTimeWindow final : public tm::SceneDataWindow {
public:
    using CastList = orb::AbsoluteEpgService::CastList;

    // Registers for the EPG service's cache resets of the channel. The owner
    // gives the tiles' play mark; it is not kept.
    TvProgrammTimeWindow(tm::shared_ptr<orb::AbsoluteEpgService> epg, const tm::CStringA& channelId,
                         tm::shared_ptr<tm::ITimerManager> timers, const TVProgrammDataProvider* owner,
                         int32_t gapLength);
    ~TvProgrammTimeWindow() override;

    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // ---- the data-window face ----
    tm::shared_ptr<tm::SceneDataIterator> CreateIterator() override;
    // (begin, end), the low 32 bits of each.
    std::pair<int32_t, int32_t> GetLoadedRange() override;
    bool IsLoading() override { return bool(m_Pending); }
    void CancelLoading() override;
    // Length of a span, its alignment (one extension step) and a third value, stored as given.
    void SetWindow(int32_t length, int32_t alignment, int32_t third) override;
    int32_t RequestOffset(int32_t time) override { return MoveTo(time); }
    int32_t LoadNext() override { return ExtendForward(); }
    int32_t LoadPrevious() override { return ExtendBackward(); }

    // 1 when the span at `time` is held or was filled at once, 0 when a
    // request went out or one is pending.
    int32_t MoveTo(int32_t time);
    int32_t ExtendForward();
    int32_t ExtendBackward();

    // The last answer was a failed request (not an empty programme): its gap
    // tiles stand for programmes that could not be loaded. A failed window
    // extends its span without asking.
    bool HasFailed() const noexcept { return m_Failed; }
    // A failed window asks for its whole span again (0, the listener hears the
    // answer); it stays failed until the answer comes. 1 and nothing asked when
    // it has not failed or still loads.
    int32_t AskAgain();
    // The channel's programme could not be loaded the last time it was shown
    // (a guide made anew over the same outage): while this window asks for
    // its span, now or when it next moves to a span it has to ask for, it
    // counts as failed and asking again, until the first answer (the cache's
    // too) decides.
    void CarryFailure();

    // The arrangement steps, also run on every answer: merge sorted casts into
    // the list, then cut it to the span and fill the holes with gap tiles.
    void MergeCasts(const CastList& casts);
    void ArrangeData();

    tm::UtcTime GetBegin() const noexcept { return m_Begin; }
    tm::UtcTime GetEnd() const noexcept { return m_End; }
    int32_t GetLength() const noexcept { return m_Chunk; }
    int32_t GetAlignment() const noexcept { return m_Distance; }
    const EpgTileList::Tiles& GetTiles() const noexcept { return m_List->tiles; }
    // The live timer's period in ms; 0 while none runs.
    uint32_t GetLivePeriod() const noexcept { return m_LiveTimer ? m_LiveTimer->period : 0; }

    // The live timer's period for a cast ending at `end`: (end − now) s + 300 ms,
    // limited to [0, UINT32_MAX].
    static uint32_t LivePeriod(tm::UtcTime end, tm::UtcTime now);

private:
    struct Range {
        int32_t first;
        int32_t last;
    };

    int32_t Extend(tm::UtcTime from, tm::UtcTime to);
    int32_t RequestRange(tm::UtcTime from, tm::UtcTime to);
    void OnCastsLoaded(const orb::CastsFutureData* future, const CastList& casts, Range before, Range after);
    void FillGap(EpgTileList::Tiles::iterator position, tm::UtcTime from, tm::UtcTime to);
    void ScheduleLiveUpdate(const tm::shared_ptr<orb::CastTileInfo>& tile);
    void OnLiveTimer(const tm::weak_ptr<orb::CastTileInfo>& tile);
    void OnCacheReset(const CastList& casts);
    void Clear();
    Range CurrentRange() const;

    mutable tm::WeakSelfHolder m_WeakSelf;
    tm::shared_ptr<EpgTileList> m_List;
    tm::shared_ptr<orb::AbsoluteEpgService> m_Epg;
    tm::CStringA m_ChannelId;
    tm::UtcTime m_Begin{0};
    tm::UtcTime m_End{0};
    tm::shared_ptr<tm::ITimerManager> m_Timers;
    tm::shared_ptr<tm::CyclicTimer> m_LiveTimer;
    tm::shared_ptr<orb::AbsoluteEpgService::CacheCallback> m_CacheCallback;
    tm::shared_ptr<orb::CastsFutureData> m_Pending;
    int32_t m_GapLength;
    int32_t m_TileMark;
    bool m_Failed = false;
    bool m_CarriedFailure = false;  // CarryFailure until the first answer
};

class TvProgrammNumberWindow final : public tm::SceneDataWindow {
public:
    using CastList = orb::AbsoluteEpgService::CastList;

    TvProgrammNumberWindow(tm::shared_ptr<orb::AbsoluteEpgService> epg, const tm::CStringA& channelId,
                           const TVProgrammDataProvider* owner, tm::UtcTime pivot);
    ~TvProgrammNumberWindow() override;

    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    tm::shared_ptr<tm::SceneDataIterator> CreateIterator() override;
    // (first, last): indices relative to the pivot; (0, −1) while empty.
    std::pair<int32_t, int32_t> GetLoadedRange() override { return {m_First, m_Last}; }
    // 0 once both directions answered without a cast (the channel has no
    // programme there); -1 while the list is open: it holds casts, loads, or
    // its request failed (nothing is known then).
    int32_t GetTotalSize() override;
    bool IsLoading() override { return m_PendingForward || m_PendingBackward; }
    void CancelLoading() override;
    // Length, step and a third value, stored as given.
    void SetWindow(int32_t length, int32_t step, int32_t third) override;
    int32_t RequestOffset(int32_t index) override { return MoveTo(index); }
    int32_t LoadNext() override { return ExtendForward(); }
    int32_t LoadPrevious() override { return ExtendBackward(); }

    int32_t MoveTo(int32_t index);
    int32_t ExtendForward();
    int32_t ExtendBackward();

    tm::UtcTime GetPivot() const noexcept { return m_Pivot; }
    // A direction's last request failed; a MoveTo on the empty list asks again.
    bool HasFailed() const noexcept { return m_Failed; }
    const EpgTileList::Tiles& GetTiles() const noexcept { return m_List->tiles; }

private:
    // The empty list's request: half the length each way from the pivot.
    void AskAroundPivot();
    bool RequestCount(int32_t count, tm::UtcTime time);
    void MergeCountedCasts(const CastList& casts, bool forward);
    void OnCountLoaded(const orb::CastsFutureData* future, int32_t oldFirst, int32_t oldLast, bool forward);
    // The EPG service dropped the channel's cache: emptied, and asked again
    // when it had been asked.
    void OnCacheReset(const CastList& casts);

    mutable tm::WeakSelfHolder m_WeakSelf;
    tm::shared_ptr<EpgTileList> m_List;
    tm::shared_ptr<orb::AbsoluteEpgService> m_Epg;
    tm::CStringA m_ChannelId;
    tm::UtcTime m_Pivot;
    tm::shared_ptr<orb::CastsFutureData> m_PendingForward;
    tm::shared_ptr<orb::CastsFutureData> m_PendingBackward;
    tm::shared_ptr<orb::AbsoluteEpgService::CacheCallback> m_CacheCallback;
    int32_t m_First = 0;
    int32_t m_Last = -1;
    int32_t m_TileMark;
    bool m_Failed = false;
    bool m_Answered = false;  // a request of the list came back (failed or not)
    bool m_Asked = false;     // the list has been asked for: a cache reset asks again
};

}  // namespace mirel::zemo
