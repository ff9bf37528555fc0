#pragma once
// The programme providers the skin reads casts through:
// - zemo::TVProgrammDataProvider: one channel's casts as tiles: single casts by
//   identifier ("NextCast:<id>", "SingleCast:<id>", a bare id), functors of
//   those tiles ("<id>:<functor>"), and a data window: the time window of the
//   TV-guide rows, or number windows around a pivot for lists.
// - zemo::TVProgrammFiltered: the casts of one UTC day of several channels
//   whose named field equals a value, one list by begin time; "ChangeDate"
//   moves it to another day.
//
//     tm::shared_ptr<zemo::TVProgrammDataProvider> row(
//         new zemo::TVProgrammDataProvider(channel->EPGId, false, 1800));
//     row->CreateDataWindow("")->RequestOffset(int32_t(now.seconds));
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Model/CastTileInfo.h"

#include <cstdint>
#include <vector>

namespace mirel::orb {
class CastsFutureData;
}

namespace mirel::zemo {

class TVProgrammDataProvider : public tm::SceneDataProvider {
public:
    // The provider's time window: a 12-hour span grown in chunk-length steps.
    static constexpr int32_t kTimeWindowMark = 3;

    // The EPG service of the application's model and the application's timers.
    TVProgrammDataProvider(const tm::CStringA& channelId, bool withoutTimeWindow, int32_t gapLength);
    // The same with the services given.
    TVProgrammDataProvider(tm::shared_ptr<orb::AbsoluteEpgService> epg, tm::shared_ptr<tm::ITimerManager> timers,
                           const tm::CStringA& channelId, bool withoutTimeWindow, int32_t gapLength);
    ~TVProgrammDataProvider() override;

    tm::TDesC8 GetClassName() const override { return "TVProgrammDataProvider"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;

    // "NextCast:<id>", "SingleCast:<id>", else the name as a cast id.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "<item>:<functor>": the functor of that item's tile.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // The time window; without one a new number window on the pivot (or now).
    tm::shared_ptr<tm::SceneDataWindow> CreateDataWindow(const tm::TDesC8& name) override;
    // "SelectedItem": 0.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetInt;

    // A tile of `cast` with this provider's play mark.
    tm::shared_ptr<orb::CastTileInfo> MakeTile(const tm::shared_ptr<orb::Cast>& cast) const;
    // 3 with a time window, 0 without.
    int32_t GetTileMark() const noexcept { return m_WithoutTimeWindow ? 0 : kTimeWindowMark; }
    const tm::CStringA& GetChannelId() const noexcept { return m_ChannelId; }
    // 0 is now.
    void SetPivot(tm::UtcTime pivot) { m_Pivot = pivot; }
    tm::UtcTime GetPivot() const noexcept { return m_Pivot; }

private:
    void Init(tm::shared_ptr<tm::ITimerManager> timers);

    tm::shared_ptr<orb::AbsoluteEpgService> m_Epg;
    tm::shared_ptr<tm::SceneDataWindow> m_Window;
    tm::CStringA m_ChannelId;
    tm::UtcTime m_Pivot{0};
    int32_t m_GapLength;
    bool m_WithoutTimeWindow;
};
TM_TYPE_NAME("class zemo::TVProgrammDataProvider", TVProgrammDataProvider)

class TVProgrammFiltered : public tm::MixRequestProvider<tm::SceneDataProvider> {
public:
    using CastList = orb::AbsoluteEpgService::CastList;

    // The EPG service of the application's model.
    TVProgrammFiltered();
    explicit TVProgrammFiltered(tm::shared_ptr<orb::AbsoluteEpgService> epg);
    ~TVProgrammFiltered() override;

    // `request`: "(<channel>:<channel>…):<date>:(<field>:<value>)"; a date
    // with ':' in it is wrapped in parentheses; the filter part may be left out.
    static tm::shared_ptr<TVProgrammFiltered> Create(const tm::TDesC8& request,
                                                     tm::shared_ptr<orb::AbsoluteEpgService> epg = nullptr);

    tm::TDesC8 GetClassName() const override { return "TVProgrammFiltered"; }
    const tm::TypeDesc* GetType() const override;
    using tm::MixRequestProvider<tm::SceneDataProvider>::GetType;

    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;
    // "ChangeDate:<date>"; a date with ':' in it is wrapped in parentheses.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;

    void StartRequest() override { Request(); }
    void CancelRequest() override { m_Pending.reset(); }

    // Another UTC day empties the list and asks again; the same day does nothing.
    void ChangeDate(const tm::CStringA& date);

    const std::vector<tm::CStringA>& GetChannels() const noexcept { return m_Channels; }
    const tm::CStringA& GetDate() const noexcept { return m_Date; }
    const tm::CStringA& GetFilterName() const noexcept { return m_FilterName; }
    const tm::CStringA& GetFilterValue() const noexcept { return m_FilterValue; }
    const std::vector<tm::shared_ptr<orb::CastTileInfo>>& GetTiles() const noexcept { return m_Tiles; }

private:
    void Request();
    void RequestChannel(size_t index);
    void OnChannelLoaded(const orb::CastsFutureData* future, uint32_t generation, size_t index,
                         const CastList& casts);
    // Merges the casts that pass the filter into the tiles by begin.
    void MergeCasts(const CastList& casts);
    void Finish();
    // [start, start + 1 day) of the date's UTC day.
    tm::UtcTime DayStart(const tm::CStringA& date) const;

    tm::shared_ptr<orb::AbsoluteEpgService> m_Epg;
    std::vector<tm::CStringA> m_Channels;
    tm::CStringA m_FilterName;
    tm::CStringA m_FilterValue;
    std::vector<tm::shared_ptr<orb::CastTileInfo>> m_Tiles;
    tm::shared_ptr<orb::CastsFutureData> m_Pending;
    tm::CStringA m_Date;
    uint32_t m_Generation = 0;  // moves on with each walk over the channels
};
TM_TYPE_NAME("class zemo::TVProgrammFiltered", TVProgrammFiltered)

}  // namespace mirel::zemo
