#pragma once
// The channel processes: the set of channels the user's active subscriptions
// cover, and its refresh, which re-locks the loaded paid channels. Both are
// back-end processes (see HaldenProcesses.h): the first subscription starts
// them, they fire "" with themselves or "Failed", once. Also the channel-list
// loader and the waiter for the three favourites lists, driven by their owner.
//
//     auto subscribed = tm::make_shared<orb::SubscribedChannelsProcess>(service);
//     m_Pending = tm::TripleRequestHandle::Create(subscribed, onDone, onDone);
//     [[maybe_unused]] int32_t locked = subscribed->GetInt(channelId);  // 1: no subscription covers it
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/String.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Halden/HaldenPaging.h"
#include "Protocols/Halden/HaldenProcesses.h"

#include <cstdint>
#include <set>

namespace mirel::tm::data_provider {
class ElementsArray;
class JsonProvider;
}  // namespace mirel::tm::data_provider

namespace mirel::orb {

// Collects the ids of the channels of every product the user holds an active
// subscription for. Its integer getter answers any name: 0 for a channel in
// the set, 1 for one outside it.
class SubscribedChannelsProcess : public HaldenProcess {
public:
    explicit SubscribedChannelsProcess(tm::weak_ptr<HaldenService> service = nullptr);
    SubscribedChannelsProcess(const SubscribedChannelsProcess& other) = default;
    ~SubscribedChannelsProcess() override;

    tm::TDesC8 GetClassName() const override { return "SubscribedChannelsProcess"; }
    const tm::TypeDesc* GetType() const override;
    using MixRequestProvider::GetType;

    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using DataSource::GetInt;

    // Asks for "UserSubscriptionsRequest".
    void StartRequest() override;
    // Releases the handle and forgets the set.
    void CancelRequest() override;

    void OnSubscriptionsLoaded(tm::shared_ptr<tm::SceneDataProvider> answer);
    void OnProductChannelsLoaded(tm::shared_ptr<tm::SceneDataProvider> answer);
    // `error` is an error provider, or null when nothing could be asked.
    void OnFail(tm::shared_ptr<tm::SceneDataProvider> error);

    const std::set<tm::CStringA>& GetChannelIds() const noexcept { return m_ChannelIds; }

private:
    // With nothing pending, fails on the next main-loop tick.
    void FailIfIdle();
    void OnIdle();

    std::set<tm::CStringA> m_ChannelIds;
    int32_t m_PendingCount = 0;
};
TM_TYPE_NAME("class orb::SubscribedChannelsProcess", SubscribedChannelsProcess)

// Reads the subscriptions again and re-locks the paid channels of the
// application model. Always succeeds: after an inner failure every paid
// channel is locked.
class RefreshSubscribedChannelsProcess : public HaldenProcess {
public:
    explicit RefreshSubscribedChannelsProcess(tm::weak_ptr<HaldenService> service = nullptr);
    RefreshSubscribedChannelsProcess(const RefreshSubscribedChannelsProcess& other) = default;
    ~RefreshSubscribedChannelsProcess() override;

    tm::TDesC8 GetClassName() const override { return "RefreshSubscribedChannelsProcess"; }
    const tm::TypeDesc* GetType() const override;
    using MixRequestProvider::GetType;

    void StartRequest() override;
    // Either outcome of the inner process; the argument is not used.
    void OnSubscriptionsRefreshed(tm::shared_ptr<tm::SceneDataProvider> result);

private:
    tm::shared_ptr<SubscribedChannelsProcess> m_Subscribed;
};
TM_TYPE_NAME("class orb::RefreshSubscribedChannelsProcess", RefreshSubscribedChannelsProcess)

// Loads the whole channel list, 100 a page sorted by "relevance", beside a
// subscribed-channels process; the success function runs once both are over
// (a failed subscription set locks every paid channel). The owner then calls
// Apply, which publishes the channels to the service and the channel model.
//
//     m_Loader = tm::make_shared<orb::HaldenChannelsLoader>(service, onLoaded, onFailed);
//     m_Loader->Start();
//     // in onLoaded(loader): loader->Apply();
class HaldenChannelsLoader : public tm::WeakReferenced {
public:
    using SuccessFunction = tm::Function<void, tm::shared_ptr<HaldenChannelsLoader>>;
    using FailureFunction = tm::Function<void, tm::ErrorReason>;

    static constexpr int32_t kPageSize = 100;

    HaldenChannelsLoader(tm::weak_ptr<HaldenService> service, SuccessFunction success, FailureFunction failure);
    ~HaldenChannelsLoader() override;

    void Start();
    // Replaces "$Channels" and the channel model's list by the converted items;
    // an item that cannot be converted is logged and left out.
    void Apply();

    void OnPageLoaded(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnSubscribedChannelsLoaded(tm::shared_ptr<tm::SceneDataProvider>);
    // The first page failed.
    void OnFail(tm::ErrorReason error);

    // The answers' items so far, PageWalk's caps and rules applied; null
    // before the first.
    const tm::shared_ptr<tm::data_provider::ElementsArray>& GetItems() const noexcept { return m_Items; }

private:
    void Reset();
    void FinishIfDone();
    // Hands `error` to the failure function once and drops both functions.
    void Fail(const tm::ErrorReason& error);

    tm::weak_ptr<HaldenService> m_Service;
    SuccessFunction m_Success;
    FailureFunction m_Failure;
    tm::shared_ptr<tm::Referenced> m_PageRequest;
    tm::shared_ptr<tm::Referenced> m_Subscription;
    tm::shared_ptr<SubscribedChannelsProcess> m_Subscribed;
    tm::shared_ptr<tm::data_provider::ElementsArray> m_Items;
    PageWalk m_Walk{"Channel list"};
};
TM_TYPE_NAME("class orb::HaldenChannelsLoader", HaldenChannelsLoader)

// Calls its functor once, after the favourite channels, movies and radio
// stations lists have each fired once; failures of the lists are not watched.
class HaldenLoadFavoritesProcess : public tm::WeakReferenced {
public:
    HaldenLoadFavoritesProcess(tm::weak_ptr<HaldenService> service, tm::Functor done);
    ~HaldenLoadFavoritesProcess() override;

    void Start();

    void OnFavoriteChannelsLoaded(tm::shared_ptr<tm::SceneDataProvider>);
    void OnFavoriteMoviesLoaded(tm::shared_ptr<tm::SceneDataProvider>);
    void OnFavoriteRadioStationsLoaded(tm::shared_ptr<tm::SceneDataProvider>);

private:
    void CompleteIfAllLoaded();

    tm::weak_ptr<HaldenService> m_Service;
    tm::Functor m_Done;
    tm::shared_ptr<tm::Future> m_Movies;
    tm::shared_ptr<tm::Future> m_Channels;
    tm::shared_ptr<tm::Future> m_RadioStations;
    bool m_Started = false;
};
TM_TYPE_NAME("class orb::HaldenLoadFavoritesProcess", HaldenLoadFavoritesProcess)

}  // namespace mirel::orb
