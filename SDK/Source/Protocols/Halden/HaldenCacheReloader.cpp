// The blackouts process and the cache reloader.
#include "Protocols/Halden/HaldenCacheReloader.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "DataProvider/JsonProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Protocols/Halden/HaldenChannel.h"
#include "Protocols/Halden/HaldenChannelProcesses.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Model/ZEMOModel.h"

#include <utility>

namespace mirel::orb {

// ---- Blackouts ----

RefreshBlackoutsProcess::RefreshBlackoutsProcess(tm::weak_ptr<HaldenService> service) : m_Service(std::move(service)) {
    // Runs on when its subscribers leave; only its last reference stops it.
    m_Changed.SetOnEmpty(tm::Functor());
}

RefreshBlackoutsProcess::~RefreshBlackoutsProcess() = default;

const tm::TypeDesc* RefreshBlackoutsProcess::GetType() const { return tm::TypeOf<RefreshBlackoutsProcess>(); }

// Dropping the handle ends the wait for the current page; subscribers are not told.
void RefreshBlackoutsProcess::CancelRequest() { m_PageRequest.reset(); }

// Starts the page walk again from page 0. The remaining pages are requested one by one from
// OnPageLoaded, each after the one before it has arrived. When no request can be made, the failure
// is reported at once, so subscribers are not left waiting.
void RefreshBlackoutsProcess::StartRequest() {
    m_PageRequest.reset();
    m_Walk.Restart();
    HaldenService* service = m_Service.get();
    if (service)
        m_PageRequest = service->RequestBlackouts(
            0,
            tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::data_provider::JsonProvider>>(
                this, &RefreshBlackoutsProcess::OnPageLoaded),
            tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &RefreshBlackoutsProcess::OnFail));
    if (!m_PageRequest) OnFail(tm::ErrorReason{tm::CString(u"Request not sent"), tm::CString(), -1});
}

// Handles one page and decides how the walk goes on. The process holds itself for the call,
// because a subscriber told of the result may let go of the last reference.
void RefreshBlackoutsProcess::OnPageLoaded(tm::shared_ptr<tm::data_provider::JsonProvider> answer) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    const tm::shared_ptr<tm::SceneDataIterator> data = answer ? answer->GetItemsIterator("data") : nullptr;
    const int32_t items = data ? data->Size() : 0;
    // A missing answer or one without "data" counts as zero items and is still passed to the walk,
    // which decides the next step. If a page has 50 items and the walk takes only 30, the page is
    // not joined.
    const PageWalk::Verdict verdict = m_Walk.Read(answer.get(), items);
    // A page is joined whole or not at all: one past the item cap is left out.
    if (answer && verdict.take == items) m_Joined.push_back(answer);
    switch (verdict.step) {
        case PageStep::kBroken:
            TMLOG(tm::LogError, "RefreshBlackoutsProcess::OnPageLoaded: incomplete meta:pagination");
            OnFail(tm::ErrorReason{tm::CString(u"Fail to parse response"), tm::CString(), -1});
            return;
        case PageStep::kNext:
            if (HaldenService* service = m_Service.get()) {
                m_PageRequest = service->RequestBlackouts(
                    m_Walk.Asked(),
                    tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::data_provider::JsonProvider>>(
                        this, &RefreshBlackoutsProcess::OnPageLoaded),
                    tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &RefreshBlackoutsProcess::OnFail));
                // With a handle in place the next page will come back through these same
                // callbacks, so nothing is reported yet. Otherwise control drops to the failure
                // below.
                if (m_PageRequest) return;
            }
            OnFail(tm::ErrorReason{tm::CString(u"Request not sent"), tm::CString(), -1});
            return;
        case PageStep::kLast:
            break;
    }
    m_PageRequest.reset();
    // Set only here, after the last page. Apply checks it, so a walk that broke off midway does
    // not pass on a partial list.
    m_Complete = true;
    m_Changed.Fire(self);
}

// The request is released before the failure is fired. The error is taken by value and so does not
// depend on the request that delivered it.
void RefreshBlackoutsProcess::OnFail(tm::ErrorReason error) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    CancelRequest();
    FireFailed(tm::make_shared<tm::ErrorReasonProvider>(error));
}

// Hands the joined pages to the channel list, and only when the walk is complete, at least one
// page was joined and the service still exists. In any other case it changes no channels, so
// callers may use it after a failed refresh too.
void RefreshBlackoutsProcess::Apply() {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    m_PageRequest.reset();
    HaldenService* service = m_Service.get();
    if (m_Complete && !m_Joined.empty() && service) {
        // An exception is logged and goes no further, so that HaldenCacheReloader::Finish can
        // carry on and notify its listeners.
        try {
            HaldenChannel::ApplyBlackouts(service->GetChannelList(), self);
        } catch (const tm::Exception& failure) {
            TMLOG(tm::LogWarning, "RefreshBlackoutsProcess::Apply: ", failure.Message());
        }
    }
    CancelRequest();
}

// ---- Cache reloader ----

HaldenCacheReloader::HaldenCacheReloader(tm::weak_ptr<HaldenService> service) : m_Service(std::move(service)) {}

HaldenCacheReloader::~HaldenCacheReloader() = default;

const tm::TypeDesc* HaldenCacheReloader::GetType() const { return tm::TypeOf<HaldenCacheReloader>(); }

tm::Functor HaldenCacheReloader::GetFunctor(const tm::TDesC8& name) {
    if (name == "Fire") return tm::MakeWeakMemberFunctor(this, &HaldenCacheReloader::Fire);
    return nullptr;
}

// The event marks the end of a reload, not its success: Finish fires it after failures as well.
tm::shared_ptr<tm::Future> HaldenCacheReloader::GetEvent(const tm::TDesC8& name) {
    if (name == "CacheReloaded") return m_Reloaded.CreateFuture();
    return nullptr;
}

// Runs a reload in two steps: channels first, then blackouts. A channel failure goes through
// OnFaled straight to Finish, which ends every reload that is not replaced by a newer one.
void HaldenCacheReloader::Fire() {
    const tm::shared_ptr<HaldenChannelsLoader> loader = tm::make_shared<HaldenChannelsLoader>(
        m_Service,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<HaldenChannelsLoader>>(
            this, &HaldenCacheReloader::OnCachedChannelsReloaded),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &HaldenCacheReloader::OnFaled));
    // Released first: a reload still running is given up and never reports.
    m_Step = loader;
    // Started only once m_Step holds the loader. If it answered at once and m_Step were set
    // afterwards, a finished loader would overwrite whatever the callbacks had stored there.
    loader->Start();
}

void HaldenCacheReloader::OnCachedChannelsReloaded(tm::shared_ptr<HaldenChannelsLoader> loader) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    TMLOG(tm::LogInfo, "HaldenCacheReloader:OnCachedChannelsReloaded");
    // Channels come before blackouts, because RefreshBlackoutsProcess::Apply later works on the
    // service's channel list.
    if (loader) loader->Apply();
    m_Blackouts = tm::make_shared<RefreshBlackoutsProcess>(m_Service);
    // The same callback serves success and failure, so a failed blackout refresh still completes
    // the reload with the new channels.
    const tm::ProviderFunction finish =
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(this, &HaldenCacheReloader::Finish);
    // Set before subscribing: a process that answers at once finishes here.
    const auto subscription = tm::TripleRequestHandle::Create(m_Blackouts, finish, finish);
    // Finish clears m_Blackouts, so a null here means the process has already answered. Storing
    // the subscription then would leave a finished step behind.
    if (m_Blackouts) m_Step = subscription;
}

void HaldenCacheReloader::OnFaled(tm::ErrorReason error) {
    const tm::CStringA text = tm::CStringA::FromWide(error.error);
    TMLOG(tm::LogError, "HaldenCacheReloader rrror: ", text);
    Finish(nullptr);
}

// The argument is ignored, as the outcome is read from the blackouts process itself. After a
// channel failure there is normally no process, and only the notifications remain.
void HaldenCacheReloader::Finish(tm::shared_ptr<tm::SceneDataProvider>) {
    const auto self = tm::share<tm::SceneDataProvider>(this);
    // Cleared before any listener runs, so a listener that calls Fire again keeps the step it has
    // just started.
    m_Step.reset();
    // Moved into a local first, so the member is already empty while Apply runs and the process
    // stays alive until Apply has returned.
    if (const tm::shared_ptr<RefreshBlackoutsProcess> blackouts = std::move(m_Blackouts)) {
        m_Blackouts.reset();
        blackouts->Apply();
    }
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    if (auto* model = tm::FindService<ZEMOModel>(services))
        model->NotifyListeners();
    // Fired last, when the blackouts have been applied and the model's listeners, if there is a
    // model, have been told.
    m_Reloaded.Fire(self);
}

// ---- The service's reloader ----

tm::shared_ptr<tm::SceneDataProvider> HaldenService::GetCacheReloader() {
    // Created on first use and then shared by all callers. It gets only a weak reference to the
    // service, since the service owns it and a strong one would keep both alive for good.
    if (!m_CacheReloader) m_CacheReloader = tm::make_shared<HaldenCacheReloader>(tm::weak_ptr<HaldenService>(this));
    return m_CacheReloader;
}

}  // namespace mirel::orb
