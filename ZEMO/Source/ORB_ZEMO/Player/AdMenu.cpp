/*
 * Runs an ad break as a dialog: Init gathers the request values, wires up a player, loads it and
 * pushes the menu only if the break is still running. While the player exists, the scene's lookups
 * for the ad provider go to its overlay. The break ends either through the player's finish call or
 * through the menu's deactivation, and both paths meet in OnAdFinished, which calls the creator. A
 * null m_Player marks a break that is over, and several methods rely on that. Clicks open a
 * separate web view whose closing is reported back to the player.
 */
#include "ORB_ZEMO/Player/AdMenu.h"

#include "Core/CyclicTimer.h"
#include "Core/DispatchQueue.h"
#include "Core/Function.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/App/GuiApplication.h"
#include "ORB_ZEMO/Plugins/WebViewMenu.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/DeviceInfo.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/Url.h"
#include "Protocols/Halden/Profiles.h"
#include "VAST/VAST.h"
#include "VAST/VASTPlayer.h"
#include "VAST/VASTRequest.h"
#include "Video/MediaPlayer.h"

#include <utility>

namespace mirel::zemo {

namespace {

constexpr char kProviderName[] = "AdProvider";

}  // namespace

// Hands both functors to the menu when it opens. In the other cases, a refused address or a failed
// push, the finish functor runs here before the function returns, so a caller waiting for the page
// is not left hanging.
void OpenWebView(const WebViewRequest& request) {
    if (WebViewMenu::AcceptsAddress(request.url)) {
        tm::shared_ptr<WebViewMenu> menu(
            new WebViewMenu(request.url, request.scene.IsEmpty() ? tm::TDesC8(WebViewMenu::kScene) : request.scene.Des()));
        menu->SetCloseFunctors(request.onClose, request.onFinish);
        if (menu->PushDialog(nullptr)) return;
        // Not on the stack: it never closes, so the caller is told here.
        menu->SetCloseFunctors(tm::Functor(), tm::Functor());
        TMLOG(tm::LogWarning, "OpenWebView: the web view menu did not open: ", menu->GetSource());
    }
    // The functor is copied first, so it stays alive even if running it destroys the request it
    // came from.
    const tm::Functor finish = request.onFinish;
    finish();
}

AdMenu::AdMenu(tm::IServiceProvider* services) : tm::Menu("AdMenu.xml"), m_Services(services) {}

AdMenu::~AdMenu() = default;

tm::shared_ptr<tm::SceneDataProvider> AdMenu::GetItem(const tm::TDesC8& name) {
    // Without an overlay the lookup falls through to the menu's own names. GetFunctor differs: a
    // prefixed name with no overlay gives an empty functor and does not reach the menu.
    if (m_Player && name == tm::TDesC8(kProviderName)) {
        if (const tm::shared_ptr<tm::MixProvider>& overlay = m_Player->GetOverlayProvider()) return overlay;
    }
    return tm::Menu::GetItem(name);
}

tm::Functor AdMenu::GetFunctor(const tm::TDesC8& name) {
    if (m_Player) {
        const tm::SplitResult parts = tm::Split(name, ':');
        // "AdProvider:Skip" splits into the head "AdProvider" and the tail "Skip"; the bare prefix
        // has an empty tail and is left to the menu.
        if (parts.head == tm::TDesC8(kProviderName) && parts.tail.Length() != 0) {
            const tm::shared_ptr<tm::MixProvider>& overlay = m_Player->GetOverlayProvider();
            return overlay ? overlay->GetFunctor(parts.tail) : tm::Functor();
        }
    }
    return tm::Menu::GetFunctor(name);
}

// Each service is optional, and one that is absent leaves its fields at their defaults. The
// username comes from the profiles first, and from the data source only if it is still empty.
AdContext AdMenu::MakeAdContext() const {
    AdContext context;
    if (ZEMOSettings* settings = tm::FindService<ZEMOSettings>(m_Services)) {
        context.adLanguage = settings->AdSettings.AcceptLanguage;
        context.adSpace = settings->AdSettings.AdSpace;
        context.storefront = settings->AdSettings.Storefront;
        context.features = settings->AdSettings.Features;
    }
    context.deviceId = tm::GetMacAddress();
    context.appVersion = tm::CStringA(GetVersionString());
    if (tm::IGuiApplication* application = tm::FindService<tm::IGuiApplication>(m_Services)) {
        context.screenWidth = application->GetResolution().LogicalSize.x;
        context.screenHeight = application->GetResolution().LogicalSize.y;
    }
    if (orb::Profiles* profiles = tm::FindService<orb::Profiles>(m_Services))
        context.userName = profiles->GetUsername();
    if (context.userName.IsEmpty()) {
        if (tm::DataSource* data = tm::FindService<tm::DataSource>(m_Services)) {
            tm::CStringA name;
            if (data->FindStringId("protocol:Username", name)) context.userName = name;
        }
    }
    return context;
}

void AdMenu::Init(const AdMenuSetup& setup) {
    // Stored before anything starts, because Load can end the break and call OnAdFinished before
    // it returns.
    m_Finished = setup.onFinished;
    const AdContext context = MakeAdContext();
    tm::shared_ptr<tm::ITimerManager> timers;
    if (tm::IGuiApplication* application = tm::FindService<tm::IGuiApplication>(m_Services))
        timers = application->GetTimerManager();
    // The application's timer manager is preferred; the registered service is the fallback.
    if (!timers) timers = tm::shared_ptr<tm::ITimerManager>(tm::FindService<tm::ITimerManager>(m_Services));
    const tm::shared_ptr<tm::NetworkManager> network(tm::FindService<tm::NetworkManager>(m_Services));
    const tm::shared_ptr<tm::IMediaPlayer> media(tm::FindService<tm::IMediaPlayer>(m_Services));

    m_Player = tm::shared_ptr<tm::VastPlayer>(
        new tm::VastPlayer(setup.adUrlTemplate, setup.preRollCount, this, context, media, network, timers));
    // The player is owned by this menu, so its handlers hold the menu weakly. Strong references
    // would form a cycle and keep both alive.
    const tm::weak_ptr<AdMenu> self(this);
    m_Player->SetClickHandler(tm::MakeWeakMemberFunction<void, tm::CStringA>(self, &AdMenu::OnClickThrough));
    for (const tm::CStringA& parameter : setup.customParameters) {
        const tm::SplitResult parts = tm::Split(parameter.Des(), ':');
        m_Player->SetParameter(tm::CStringA(parts.head), tm::CStringA(parts.tail));
    }
    const tm::shared_ptr<tm::VAST> chain = tm::make_shared<tm::VAST>(network);
    // The resource id fills one macro only, the channel or the video id, depending on the setup.
    chain->SetMacro(setup.isChannel ? tm::VAST::Channel : tm::VAST::VideoId) = setup.resourceId;
    m_Player->SetTemplate(chain);
    // Set before Load: a break that ends inside Load still calls back.
    m_Player->SetFinishedFunctor(tm::MakeWeakMemberFunctor(self, &AdMenu::OnAdFinished));
    // OnAdFinished drops m_Player, possibly from inside Load; this local reference keeps the
    // player alive until Load has returned.
    const tm::shared_ptr<tm::VastPlayer> player = m_Player;
    player->Load(setup.resourceId);
    if (!m_Player) return;  // already over: nothing to show
    PushDialog(nullptr);
}

void AdMenu::OnDeactivate() {
    tm::Menu::OnDeactivate();
    // OnAdFinished clears the player before it closes the menu, so a deactivation caused by that
    // close stops here and does not post a second finish.
    if (!m_Player) return;
    // The player's reset stops the media player, its requests and its timers.
    m_Player.reset();
    // Posted: the menus under this one are deactivated after it, and the
    // creator's "Finished" must not reach the screen this break came before.
    const tm::Functor finished = tm::MakeWeakMemberFunctor(tm::weak_ptr<AdMenu>(this), &AdMenu::OnAdFinished);
    tm::DispatchQueue::GetCurrent()->PostSafe([finished] { finished(); });
}

void AdMenu::OnAdFinished() {
    // The creator may drop this menu from the finish functor.
    const auto self = tm::share<AdMenu>(this);
    m_Player.reset();
    // Only while on top: a menu that left the stack closes nothing, and an
    // ad menu that never opened must not close the screen under it.
    tm::IGuiApplication* application = tm::FindService<tm::IGuiApplication>(m_Services);
    if (application && application->GetTopMenu().get() == this) application->CloseTop();
    const tm::Functor finished = m_Finished;
    // Cleared before the call, so a repeated or nested OnAdFinished cannot notify the creator
    // again.
    m_Finished = tm::Functor();
    finished();
}

void AdMenu::OnClickThrough(tm::CStringA url) {
    // A click that arrives after the break has ended is ignored.
    if (!m_Player) return;
    if (!tm::vast::IsWebAddress(url.Des())) {
        TMLOG(tm::LogWarning, "AdMenu: click-through address ignored: ", tm::tm_private::MaskUrlSecrets(url.Des()));
        return;
    }
    // The web view may outlast the break, so its functors hold the player weakly. Both lead to
    // Close, which makes the way the page was closed irrelevant to the ad.
    const tm::weak_ptr<tm::VastPlayer> player(m_Player);
    WebViewRequest request;
    request.url = url;
    request.scene = "WebViewMenu.xml";
    request.onClose = tm::MakeWeakMemberFunctor(player, &tm::VastPlayer::Close);
    request.onFinish = tm::MakeWeakMemberFunctor(player, &tm::VastPlayer::Close);
    OpenWebView(request);
}

}  // namespace mirel::zemo
