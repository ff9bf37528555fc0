// The subscribed-channels process and its refresh, the channel loader and the
// favourites waiter.
#include "Protocols/Halden/HaldenChannelProcesses.h"

#include "Core/CyclicTimer.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/Future.h"
#include "DataProvider/JsonProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Protocols/Halden/HaldenChannel.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Model/ZEMOModel.h"

#include <utility>
#include <vector>

namespace mirel::orb {

namespace {

// The subscriptions of the product requests in flight; releasing it gives
// them all up.
class ProductRequests final : public tm::Referenced {
public:
    // Held through the process's m_Pending, so a single reset there lets go of all product
    // requests together.
    std::vector<tm::shared_ptr<tm::TripleRequestHandle>> handles;
};

// A product id is spliced into a template argument list, where these
// characters would change what the lookup asks for.
bool IsPlainProductId(const tm::TDesC8& id) noexcept {
    // An id such as "5)" would close the list early in "AllProductChannels:(id:5))".
    return id.FindChar(':') < 0 && id.FindChar('(') < 0 && id.FindChar(')') < 0;
}

tm::ErrorReason ParseFailure() { return tm::ErrorReason{tm::CString(u"Fail to parse response"), tm::CString(), -1}; }

}  // namespace

// ---- Subscribed channels ----

SubscribedChannelsProcess::SubscribedChannelsProcess(tm::weak_ptr<HaldenService> service)
    : HaldenProcess(std::move(service)) {}

SubscribedChannelsProcess::~SubscribedChannelsProcess() = default;

const tm::TypeDesc* SubscribedChannelsProcess::GetType() const { return tm::TypeOf<SubscribedChannelsProcess>(); }

// Takes the name as a channel id and gives 0 when it is subscribed, 1 when it is not, which LockOf
// uses directly as the lock. The set is empty before the first answer and after a failure, and
// then the result is 1 for any id.
bool SubscribedChannelsProcess::GetInt(const tm::TDesC8& name, int32_t& value) {
    value = m_ChannelIds.count(tm::CStringA(name)) ? 0 : 1;
    return true;
}

// Forgets the collected ids along with the requests, so a restart does not mix old channels with
// new ones. Whoever reads GetInt after this sees no subscribed channel.
void SubscribedChannelsProcess::CancelRequest() {
    m_Pending.reset();
    m_ChannelIds.clear();
    m_PendingCount = 0;
}

void SubscribedChannelsProcess::StartRequest() {
    CancelRequest();
    HaldenService* service = m_Service.get();
    // A missing item is subscribed to nothing: the process fails on the next
    // tick.
    if (tm::shared_ptr<tm::SceneDataProvider> subscriptions =
            service ? service->GetItem("UserSubscriptionsRequest") : nullptr) {
        m_Pending =
            tm::TripleRequestHandle::Create(std::move(subscriptions),
                                            tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                                                this, &SubscribedChannelsProcess::OnSubscriptionsLoaded),
                                            tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                                                this, &SubscribedChannelsProcess::OnFail));
    }
    FailIfIdle();
}

void SubscribedChannelsProcess::FailIfIdle() {
    // Something in flight will report by itself. Otherwise a timer with no delay takes its place
    // in m_Pending, so the failure comes after the caller has returned, and CancelRequest can
    // still stop it.
    if (m_Pending) return;
    HaldenService* service = m_Service.get();
    const tm::shared_ptr<tm::ITimerManager>& timers = service ? service->GetTimerManager() : nullptr;
    if (!timers) {
        TMLOG(tm::LogError, "SubscribedChannelsProcess: no service timer manager; failing now");
        OnFail(nullptr);
        return;
    }
    m_Pending = timers->AddTimer(tm::MakeWeakMemberFunctor(this, &SubscribedChannelsProcess::OnIdle), 0);
}

void SubscribedChannelsProcess::OnIdle() { OnFail(nullptr); }

// First of two stages: this reads the subscriptions and starts one request for each active one,
// and OnProductChannelsLoaded gathers the channels. `answer` is held by value, so it outlives the
// handle that CancelRequest releases.
void SubscribedChannelsProcess::OnSubscriptionsLoaded(tm::shared_ptr<tm::SceneDataProvider> answer) {
    CancelRequest();
    const tm::shared_ptr<ProductRequests> requests = tm::make_shared<ProductRequests>();
    HaldenService* service = m_Service.get();
    const tm::shared_ptr<tm::SceneDataIterator> items = answer ? answer->GetItemsIterator("") : nullptr;
    for (; items && items->IsValid(); items->Next()) {
        const tm::shared_ptr<tm::SceneDataProvider> item = items->GetItem("");
        if (!item) continue;
        tm::CStringA status;
        item->GetStringId("status", status);
        // Starts at 1, so a subscription that does not give the field counts as granted.
        int32_t accessGranted = 1;
        item->GetInt("access_granted", accessGranted);
        if (status != "active" || accessGranted == 0) continue;
        // Counted before the product is known to be usable, so that a skipped one is noticed
        // below. With three active subscriptions and one without a product id, the count is 3
        // against 2 handles, and the process fails instead of giving a partial set.
        ++m_PendingCount;
        tm::CStringA productId;
        item->FindStringId("plan:product:id", productId);
        if (productId.IsEmpty() || !service) continue;
        if (!IsPlainProductId(productId.Des())) {
            TMLOG(tm::LogWarning, "SubscribedChannelsProcess: product id not usable in a request: ", productId);
            continue;
        }
        const tm::CStringA name = tm::CStringA("AllProductChannels:(id:") + productId.Des() + ")";
        tm::shared_ptr<tm::SceneDataProvider> product = service->GetItem(name.Des());
        if (!product) continue;
        tm::shared_ptr<tm::TripleRequestHandle> handle =
            tm::TripleRequestHandle::Create(std::move(product),
                                            tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                                                this, &SubscribedChannelsProcess::OnProductChannelsLoaded),
                                            tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                                                this, &SubscribedChannelsProcess::OnFail));
        if (handle) requests->handles.push_back(std::move(handle));
    }
    // Goes on only when every active subscription started its product request.
    if (m_PendingCount > 0 && size_t(m_PendingCount) == requests->handles.size()) m_Pending = requests;
    // Reached with nothing pending when a product request could not start, and also when there is
    // no active subscription at all; both end as a failure.
    FailIfIdle();
}

// Called once for each product, in whatever order they answer. The ids go into a set, so a channel
// in two products is held once, and an empty answer still counts down.
void SubscribedChannelsProcess::OnProductChannelsLoaded(tm::shared_ptr<tm::SceneDataProvider> answer) {
    const tm::shared_ptr<tm::SceneDataIterator> data = answer ? answer->GetItemsIterator("data") : nullptr;
    for (; data && data->IsValid(); data->Next()) {
        tm::CStringA id;
        const tm::shared_ptr<tm::SceneDataProvider> item = data->GetItem("");
        if (item && item->GetStringId("id", id)) m_ChannelIds.insert(id);
    }
    // Success is reported after the last product alone; until then the ids are incomplete.
    if (--m_PendingCount > 0) return;
    m_Pending.reset();
    m_PendingCount = 0;
    FireSucceeded();
}

// One failed product fails the whole process: the other requests are given up and the ids gathered
// so far are cleared.
void SubscribedChannelsProcess::OnFail(tm::shared_ptr<tm::SceneDataProvider> error) {
    // Held for the call: releasing the handle may release the last other
    // reference.
    const auto self = tm::share<tm::SceneDataProvider>(this);
    CancelRequest();
    FireFailed(std::move(error));
}

// ---- Refresh ----

RefreshSubscribedChannelsProcess::RefreshSubscribedChannelsProcess(tm::weak_ptr<HaldenService> service)
    : HaldenProcess(std::move(service)) {}

RefreshSubscribedChannelsProcess::~RefreshSubscribedChannelsProcess() = default;

const tm::TypeDesc* RefreshSubscribedChannelsProcess::GetType() const {
    return tm::TypeOf<RefreshSubscribedChannelsProcess>();
}

void RefreshSubscribedChannelsProcess::StartRequest() {
    // A fresh process for each refresh, kept as a member because UpdateLocks reads the ids from it
    // after it has finished.
    m_Subscribed = tm::make_shared<SubscribedChannelsProcess>(m_Service);
    const tm::ProviderFunction done = tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        this, &RefreshSubscribedChannelsProcess::OnSubscriptionsRefreshed);
    m_Pending = tm::TripleRequestHandle::Create(m_Subscribed, done, done);
}

// Runs after a failure as well as after a success. A failed process has no ids, so paid channels
// with a favourite entry get lock 1, and the refresh itself still reports success.
void RefreshSubscribedChannelsProcess::OnSubscriptionsRefreshed(tm::shared_ptr<tm::SceneDataProvider>) {
    HaldenChannel::UpdateLocks(m_Subscribed.get());
    m_Pending.reset();
    FireSucceeded();
}

// ---- Channel list ----

HaldenChannelsLoader::HaldenChannelsLoader(tm::weak_ptr<HaldenService> service, SuccessFunction success,
                                           FailureFunction failure)
    : m_Service(std::move(service)), m_Success(std::move(success)), m_Failure(std::move(failure)) {}

HaldenChannelsLoader::~HaldenChannelsLoader() = default;

// Drops the collected items and the requests but not the two callbacks, so OnFail can call this
// and then still report.
void HaldenChannelsLoader::Reset() {
    m_Items.reset();
    m_Subscribed.reset();
    m_Subscription.reset();
    m_PageRequest.reset();
}

// The channel pages and the subscribed channels load side by side, and FinishIfDone waits for
// both. The page request goes first, so when it cannot be sent the second load is not begun.
void HaldenChannelsLoader::Start() {
    Reset();
    m_Walk.Restart();
    HaldenService* service = m_Service.get();
    if (!service) {
        TMLOG(tm::LogError, "HaldenChannelsLoader::Start: the service is gone");
        Fail(tm::ErrorReason{tm::CString(u"No service"), tm::CString(), -1});
        return;
    }
    m_PageRequest = service->RequestChannels(
        "relevance", 0,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::data_provider::JsonProvider>>(
            this, &HaldenChannelsLoader::OnPageLoaded),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &HaldenChannelsLoader::OnFail));
    if (!m_PageRequest) {
        // Nothing was sent: no network manager.
        OnFail(tm::ErrorReason{tm::CString(u"Request not sent"), tm::CString(), -1});
        return;
    }
    m_Subscribed = tm::make_shared<SubscribedChannelsProcess>(m_Service);
    const tm::ProviderFunction done = tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        this, &HaldenChannelsLoader::OnSubscribedChannelsLoaded);
    // Both outcomes lead to the same handler: a failed subscription lookup does not stop the list,
    // it leaves the paid channels locked.
    m_Subscription = tm::TripleRequestHandle::Create(m_Subscribed, done, done);
}

void HaldenChannelsLoader::OnPageLoaded(tm::shared_ptr<tm::data_provider::JsonProvider> answer) {
    const auto self = tm::share<HaldenChannelsLoader>(this);
    // An empty m_PageRequest is the sign that no page is awaited, so it must be cleared before
    // FinishIfDone looks at it.
    m_PageRequest.reset();
    const tm::shared_ptr<tm::SceneDataIterator> data = answer ? answer->GetItemsIterator("data") : nullptr;
    const PageWalk::Verdict verdict = m_Walk.Read(answer.get(), data ? data->Size() : 0);
    // `taken` goes up for null items as well, so the limit counts places in the page: with a take
    // of 50, reading stops after 50 places even if some were empty.
    for (int32_t taken = 0; data && data->IsValid() && taken < verdict.take; data->Next(), ++taken) {
        tm::shared_ptr<tm::SceneDataProvider> item = data->GetItem("");
        if (!item) continue;
        if (!m_Items) m_Items = tm::data_provider::ElementsArray::Create();
        m_Items->m_Elements.push_back(std::move(item));
    }
    switch (verdict.step) {
        case PageStep::kBroken:
            TMLOG(tm::LogError, "HaldenChannelsLoader::OnPageLoaded: incomplete meta:pagination");
            // Goes through OnFail, so the items of earlier pages are dropped too.
            OnFail(ParseFailure());
            return;
        case PageStep::kNext:
            if (HaldenService* service = m_Service.get()) {
                // A later page fails straight to the owner, leaving the loader unfinished.
                m_PageRequest = service->RequestChannels(
                    "relevance", m_Walk.Asked(),
                    tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::data_provider::JsonProvider>>(
                        this, &HaldenChannelsLoader::OnPageLoaded),
                    m_Failure);
            }
            if (!m_PageRequest) {
                Fail(tm::ErrorReason{tm::CString(u"Request not sent"), tm::CString(), -1});
                return;
            }
            break;
        case PageStep::kLast:
            break;
    }
    FinishIfDone();
}

// The argument is not needed, as Apply later asks m_Subscribed itself for the locks.
void HaldenChannelsLoader::OnSubscribedChannelsLoaded(tm::shared_ptr<tm::SceneDataProvider>) {
    const auto self = tm::share<HaldenChannelsLoader>(this);
    m_Subscription.reset();
    FinishIfDone();
}

void HaldenChannelsLoader::FinishIfDone() {
    // The two handles serve as the "still waiting" flags. An empty m_Success means the result was
    // already delivered or the load has failed, so success is reported at most once.
    if (m_PageRequest || m_Subscription || !m_Success) return;
    // Both callbacks are taken out of the members before the call, so code that runs inside it
    // finds the loader already finished.
    const SuccessFunction success = std::move(m_Success);
    m_Success = SuccessFunction();
    m_Failure = FailureFunction();
    success(tm::share<HaldenChannelsLoader>(this));
}

// The reference to itself is held because releasing the requests or calling the owner may drop the
// last other one.
void HaldenChannelsLoader::OnFail(tm::ErrorReason error) {
    const auto self = tm::share<HaldenChannelsLoader>(this);
    Reset();
    Fail(error);
}

void HaldenChannelsLoader::Fail(const tm::ErrorReason& error) {
    const auto self = tm::share<HaldenChannelsLoader>(this);
    m_PageRequest.reset();
    // Clearing the success callback keeps a subscription answer that arrives later from reporting
    // success after the failure.
    m_Success = SuccessFunction();
    const FailureFunction failure = std::move(m_Failure);
    m_Failure = FailureFunction();
    if (failure) failure(error);
}

// Needs the items and the subscribed ids that the load left behind, so it has to run after success
// and before another Start. It builds the wrappers for the service and the plain channels for the
// model from the same items.
void HaldenChannelsLoader::Apply() {
    const auto self = tm::share<HaldenChannelsLoader>(this);
    const tm::shared_ptr<tm::data_provider::ElementsArray> converted = tm::data_provider::ElementsArray::Create();
    std::vector<tm::shared_ptr<Channel>> channels;
    if (HaldenService* service = m_Service.get()) {
        const tm::shared_ptr<tm::SceneDataProvider> favoritesItem = service->GetItem("$FavoriteChannels");
        // A favourites item of another type gives null here, and the channels are then created
        // without a favourite entry.
        const tm::shared_ptr<HaldenFavorites> favorites(dynamic_cast<HaldenFavorites*>(favoritesItem.get()));
        const int32_t count = m_Items ? int32_t(m_Items->m_Elements.size()) : 0;
        if (m_Items) {
            converted->m_Elements.reserve(m_Items->m_Elements.size());
            channels.reserve(m_Items->m_Elements.size());
            for (const tm::shared_ptr<tm::SceneDataProvider>& item : m_Items->m_Elements) {
                // The try stands inside the loop, so one unusable item costs one channel and not
                // the list.
                try {
                    tm::shared_ptr<HaldenChannel> channel =
                        HaldenChannel::Create(count, m_Service, item, m_Subscribed.get(), favorites);
                    if (!channel) continue;
                    // Both lists grow together, which keeps them in the same order. The Channel is
                    // read before the wrapper is moved away in the next step.
                    channels.push_back(channel->GetChannel());
                    converted->m_Elements.push_back(std::move(channel));
                } catch (const tm::Exception& failure) {
                    TMLOG(tm::LogWarning, "HaldenChannelsLoader::Apply: channel left out: ", failure.Message());
                }
            }
        }
        // Set even when no item came, so an empty load replaces the previous list with an empty
        // one.
        service->SetChannelList(converted);
    } else {
        TMLOG(tm::LogError, "HaldenChannelsLoader::Apply: the service is gone");
    }
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    // The swap leaves the model's old channels in the local vector, and they are released when
    // this method returns, after the new list is in place.
    if (auto* model = tm::FindService<ZEMOModel>(services))
        model->Channels.swap(channels);
    else
        TMLOG(tm::LogWarning, "HaldenChannelsLoader::Apply: the application has no channel model");
    // Comes last because the loop above reads both m_Items and m_Subscribed.
    Reset();
    m_Success = SuccessFunction();
    m_Failure = FailureFunction();
}

// ---- Favourites waiter ----

HaldenLoadFavoritesProcess::HaldenLoadFavoritesProcess(tm::weak_ptr<HaldenService> service, tm::Functor done)
    : m_Service(std::move(service)), m_Done(std::move(done)) {}

HaldenLoadFavoritesProcess::~HaldenLoadFavoritesProcess() = default;

void HaldenLoadFavoritesProcess::Start() {
    HaldenService* service = m_Service.get();
    if (!service) {
        TMLOG(tm::LogError, "HaldenLoadFavoritesProcess::Start: the service is gone");
        return;
    }
    // Set before subscribing, since CompleteIfAllLoaded does nothing while it is false.
    m_Started = true;
    using Callback = void (HaldenLoadFavoritesProcess::*)(tm::shared_ptr<tm::SceneDataProvider>);
    // A missing list gives an empty handle, which later counts as loaded: without a movie list,
    // the callback runs once the other two have answered.
    const auto subscribe = [this](tm::DataSource* list, Callback callback) {
        return list ? tm::SubscribeEvent(
                          list, tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(this, callback),
                          "")
                    : nullptr;
    };
    const tm::shared_ptr<tm::SceneDataProvider> channels = service->GetItem("$FavoriteChannels");
    m_Channels = subscribe(channels.get(), &HaldenLoadFavoritesProcess::OnFavoriteChannelsLoaded);
    m_Movies = subscribe(service->GetFavoriteMovies().get(), &HaldenLoadFavoritesProcess::OnFavoriteMoviesLoaded);
    m_RadioStations = subscribe(service->GetFavoriteRadioStations().get(),
                                &HaldenLoadFavoritesProcess::OnFavoriteRadioStationsLoaded);
    if (!m_Channels || !m_Movies || !m_RadioStations)
        TMLOG(tm::LogWarning, "HaldenLoadFavoritesProcess::Start: a favourites list is missing");
}

void HaldenLoadFavoritesProcess::OnFavoriteChannelsLoaded(tm::shared_ptr<tm::SceneDataProvider>) {
    // Releasing the handle both ends the subscription and marks this list as loaded; the two
    // handlers below work the same way.
    m_Channels.reset();
    CompleteIfAllLoaded();
}

void HaldenLoadFavoritesProcess::OnFavoriteMoviesLoaded(tm::shared_ptr<tm::SceneDataProvider>) {
    m_Movies.reset();
    CompleteIfAllLoaded();
}

void HaldenLoadFavoritesProcess::OnFavoriteRadioStationsLoaded(tm::shared_ptr<tm::SceneDataProvider>) {
    m_RadioStations.reset();
    CompleteIfAllLoaded();
}

void HaldenLoadFavoritesProcess::CompleteIfAllLoaded() {
    // The answers may come in any order, and the last one gets past this test. Clearing m_Started
    // then keeps a further event from completing a second time.
    if (m_Channels || m_Movies || m_RadioStations || !m_Started) return;
    m_Started = false;
    const auto self = tm::share<HaldenLoadFavoritesProcess>(this);
    // Moved out and cleared before the call, so it runs once, and code inside it may release this
    // object, which `self` keeps alive until the end.
    const tm::Functor done = std::move(m_Done);
    m_Done = tm::Functor();
    if (done) done();
}

}  // namespace mirel::orb
