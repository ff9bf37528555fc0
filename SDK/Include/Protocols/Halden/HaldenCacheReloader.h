#pragma once
// The blackouts process, which loads the whole blackout list page by page,
// and the cache reloader, which loads the channel list and the blackouts again
// on demand and then fires "CacheReloaded".
//
//     auto blackouts = tm::make_shared<orb::RefreshBlackoutsProcess>(service);
//     m_Pending = tm::TripleRequestHandle::Create(blackouts, onDone, onDone);
//     // in onDone: blackouts->Apply();
//
//     service->GetItem("$CacheReloader")->GetFunctor("Fire")();
//
// Main thread only.

#include "Core/String.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/StockProviders.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Halden/HaldenPaging.h"

namespace mirel::tm::data_provider {
class JsonProvider;
}  // namespace mirel::tm::data_provider

namespace mirel::orb {

class HaldenChannelsLoader;
class HaldenService;

// A back-end process (see HaldenProcesses.h) that joins every page of the
// blackout list; as a data source it answers through its pages, and its
// "data" items walk all of them.
class RefreshBlackoutsProcess : public tm::data_provider::JoinerDataProvider {
public:
    explicit RefreshBlackoutsProcess(tm::weak_ptr<HaldenService> service = nullptr);
    RefreshBlackoutsProcess(const RefreshBlackoutsProcess& other) = default;
    ~RefreshBlackoutsProcess() override;

    tm::TDesC8 GetClassName() const override { return "RefreshBlackoutsProcess"; }
    const tm::TypeDesc* GetType() const override;
    using JoinerDataProvider::GetType;

    // Asks for the first page (100 from offset 0).
    void StartRequest() override;
    // Releases the page request; the joined pages stay.
    void CancelRequest() override;

    void OnPageLoaded(tm::shared_ptr<tm::data_provider::JsonProvider> answer);
    void OnFail(tm::ErrorReason error);

    // Gives the service's channels the blackouts of all pages, once the whole
    // list has loaded; after a failure the channels keep what they had.
    void Apply();

    bool IsComplete() const noexcept { return m_Complete; }

private:
    tm::weak_ptr<HaldenService> m_Service;
    tm::shared_ptr<tm::Referenced> m_PageRequest;
    bool m_Complete = false;
    PageWalk m_Walk{"Blackout list"};
};
TM_TYPE_NAME("class orb::RefreshBlackoutsProcess", RefreshBlackoutsProcess)

// The service's child "$CacheReloader": its functor "Fire" reloads the channel
// list and then the blackouts, tells the channel model's listeners and fires
// "CacheReloaded" with itself, also after a failed channel load. A "Fire"
// while a reload runs gives that reload up silently and starts over.
class HaldenCacheReloader : public tm::SceneDataProvider {
public:
    explicit HaldenCacheReloader(tm::weak_ptr<HaldenService> service);
    ~HaldenCacheReloader() override;

    tm::TDesC8 GetClassName() const override { return "HaldenCacheReloader"; }
    const tm::TypeDesc* GetType() const override;
    using tm::SceneDataProvider::GetType;

    // "Fire".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "CacheReloaded": an untracked subscription.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;

    void Fire();
    void OnCachedChannelsReloaded(tm::shared_ptr<HaldenChannelsLoader> loader);
    void OnFaled(tm::ErrorReason error);
    void Finish(tm::shared_ptr<tm::SceneDataProvider>);

    bool IsReloading() const noexcept { return bool(m_Step); }

private:
    tm::weak_ptr<HaldenService> m_Service;
    // The running loader, then the blackouts subscription.
    tm::shared_ptr<tm::Referenced> m_Step;
    tm::shared_ptr<RefreshBlackoutsProcess> m_Blackouts;
    tm::EventsHolder m_Reloaded;
};
TM_TYPE_NAME("class orb::HaldenCacheReloader", HaldenCacheReloader)

}  // namespace mirel::orb
