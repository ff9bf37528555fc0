#pragma once
// orb::HaldenChannel: what the menus see of one channel. It answers first
// from the channel model (orb::Channel) and then from the back end's JSON
// object the channel came from, and adds the TV guide's answers: the days of
// the catch-up window, the favourites-first sort key and the blackout tests.
// Create converts one item of the channel list answer; ApplyBlackouts spreads
// a blackouts answer over the channel list.
//
//     tm::shared_ptr<orb::HaldenChannel> channel =
//         orb::HaldenChannel::Create(count, service, item, subscriptions.get(), favoriteChannels);
//     channel->GetInt("IsLiveBlackout:1700000000:1700003600");
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "DataProvider/ProxyProviders.h"
#include "Protocols/Model/Channel.h"

#include <cstdint>
#include <vector>

namespace mirel::tm::data_provider {
class ElementsArray;
}  // namespace mirel::tm::data_provider

namespace mirel::orb {

class HaldenFavorites;
class HaldenService;

// A period of a channel in which live viewing, catch-up viewing or both are barred.
class Blackout : public tm::Referenced {
public:
    tm::CStringA ChannelId;
    tm::UtcTime Start{0};
    tm::UtcTime End{0};
    int32_t LiveAvailable = 0;     // not 0: live viewing is allowed during the period
    int32_t CatchupAvailable = 0;  // not 0: catch-up viewing is allowed
};

class HaldenChannel : public tm::ProxyProvider<tm::shared_ptr<tm::SceneDataProvider>> {
public:
    // Longest "CatchupAvailabilityDays" list; a longer window keeps its latest days.
    static constexpr int32_t kMaxCatchupDays = 366;

    // Over the channel's JSON object and its channel; no catch-up period yet.
    HaldenChannel(tm::shared_ptr<tm::SceneDataProvider> item, tm::shared_ptr<Channel> channel);
    ~HaldenChannel() override;

    // Converts one channel object of the channel list answer. `service` must
    // be alive; `access` answers a channel id (as an int name) with its lock
    // value and may be null; without `favorites` the channel gets no favourite.
    // A missing required key throws "TMCHECKM: <kind> value not found: <key>".
    // `listSize` is the answer's item count; the channel model keeps no copy of it.
    static tm::shared_ptr<HaldenChannel> Create(int32_t listSize, const tm::weak_ptr<HaldenService>& service,
                                                const tm::shared_ptr<tm::SceneDataProvider>& item,
                                                tm::DataSource* access,
                                                const tm::shared_ptr<HaldenFavorites>& favorites);
    // Sets "SetLock:<n>" again on every paid channel with a favourite of the
    // application model, n being what `access` answers for its id (0 when
    // nothing). Nothing happens for a null `access`.
    static void UpdateLocks(tm::DataSource* access);
    // Replaces the blackouts of every channel of `channels` by the answer's
    // "data" entries of its id; an id listed twice gets them on the first
    // channel only. An entry of a known channel lacking "start_at", "end_at",
    // "live_available" or "catchup_available" throws.
    static void ApplyBlackouts(const tm::shared_ptr<tm::data_provider::ElementsArray>& channels,
                               const tm::shared_ptr<tm::SceneDataProvider>& answer);
    // {"original_width", address}: the image's template filled for its
    // original size, with a "stream_req_time=" parameter dropped when it is
    // within 600 s of now, else rewritten as the seconds from now.
    static Channel::SizedImage PreviewImage(tm::DataSource& image);

    tm::TDesC8 GetClassName() const override { return "HaldenChannel"; }
    const tm::TypeDesc* GetType() const override;

    // "Channel", the channel's type text.
    tm::TDesC8 GetType() override;
    // The channel's answer; else "Channel" (the channel itself),
    // "CatchupAvailabilityDays:<time>" (the days of the catch-up window, a
    // list of ValueProviders holding seconds, earliest first), the object's answer.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // The channel's answer, else the object's.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // The object's answer ("description" made plain text), else the channel's.
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    // "FavoritesFirst", "IsLiveBlackout:<from>:<to>", "IsCatchupBlackout:<from>:<to>";
    // else the channel's answer, else the object's.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    // "CatchupAvailabilityPeriod": the catch-up period as a tm::UtcTime; else the object's.
    bool GetValue(const tm::TDesC8& name, tm::variant& value) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;
    using tm::DataSource::GetValue;

    const tm::shared_ptr<Channel>& GetChannel() const noexcept { return m_Channel; }
    const std::vector<tm::shared_ptr<Blackout>>& GetBlackouts() const noexcept { return m_Blackouts; }
    tm::UtcTime GetCatchupPeriod() const noexcept { return m_CatchupPeriod; }
    void SetCatchupPeriod(tm::UtcTime seconds) noexcept { m_CatchupPeriod = seconds; }

private:
    tm::shared_ptr<tm::SceneDataProvider> CatchupAvailabilityDays(const tm::TDesC8& time);
    int32_t FavoritesFirst();
    // 1 when a blackout barring the kind overlaps (from, to); `rest` is "<from>:<to>".
    int32_t IsBlackout(const tm::TDesC8& rest, bool live) const;

    tm::UtcTime m_CatchupPeriod{0};
    std::vector<tm::shared_ptr<Blackout>> m_Blackouts;
    tm::shared_ptr<Channel> m_Channel;
};
TM_TYPE_NAME("class orb::HaldenChannel", HaldenChannel)
TM_TYPE_NAME("class orb::Blackout", Blackout)

}  // namespace mirel::orb
