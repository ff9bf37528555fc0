#pragma once
// zemo::AdMenu: the pre-roll ad break before a stream. The menu of
// "AdMenu.xml" builds the ad player with the ad context (ad settings, device,
// version, screen size, username), passes it the custom parameters and the
// resource id, pushes itself as a dialog and calls its creator back when the
// break ends, however it ends:
//
//     tm::shared_ptr<zemo::AdMenu> menu(new zemo::AdMenu(services));
//     menu->Init(setup);   // setup.onFinished runs once the break is over
//
// The skin draws the overlay from "AdProvider" and calls its functors through
// "AdProvider:<name>". A click opens the click-through page in a web view
// menu (OpenWebView below). A menu that leaves the stack during its break
// (closed, dropped by a new base menu or CloseAll, reloaded) stops the break
// there. Main thread only.

#include "Core/Functor.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Menus/Menu.h"
#include "VAST/AdRequestUrl.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class IServiceProvider;
class VastPlayer;
}  // namespace mirel::tm

namespace mirel::zemo {

// What the player plug-in's ad data source hands the ad menu.
struct AdMenuSetup {
    std::vector<tm::CStringA> customParameters;  // "key:value" texts
    tm::CStringA resourceId;
    tm::CStringA adUrlTemplate;
    tm::Functor onFinished;  // weak: does nothing once the creator is gone
    int32_t preRollCount = 0;
    bool isChannel = false;
};

// The ad request values the menu collects for the ad player.
using AdContext = tm::AdRequestInfo;

// The click-through page to open in a web view menu (zemo::WebViewMenu): its
// address, its scene and the two functors the menu runs when it closes:
// `onClose` when its back action closed it, `onFinish` when it closed any
// other way (both finish the ad; at most one runs, once).
struct WebViewRequest {
    tm::CStringA url;
    tm::CStringA scene;  // "WebViewMenu.xml" when empty
    tm::Functor onClose;
    tm::Functor onFinish;
};
// Pushes the menu as a dialog without transition effect. An address that is
// not http or https, or a menu that does not load, opens nothing (logged at
// level 2) and runs `onFinish` at once.
void OpenWebView(const WebViewRequest& request);

class AdMenu : public tm::Menu {
public:
    // `services` is the application's and outlives the menu.
    explicit AdMenu(tm::IServiceProvider* services);
    ~AdMenu() override;

    using tm::Menu::GetWeakSelfHolder;

    tm::TDesC8 GetTypeName() const override { return "AdMenu"; }

    // "AdProvider": the running ad's overlay; else the menu's names.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "AdProvider:<name>": that functor of the overlay; else the menu's.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    using tm::Menu::GetFunctor;
    using tm::Menu::GetItem;

    // Builds and starts the ad player, then pushes the menu as a dialog.
    void Init(const AdMenuSetup& setup);
    // The stack deactivates a dialog only as it leaves the stack or is
    // reloaded: a running break stops at once (the media player stops, no
    // further tracking), before the next screen plays; the creator is called
    // back on the next queue pass, outside the stack's operation.
    void OnDeactivate() override;
    // The player's end of the break: drops it, closes the menu while it is
    // the top menu, calls the creator (once).
    void OnAdFinished();
    // The player's click: the page in a web view menu (http and https only).
    void OnClickThrough(tm::CStringA url);

    AdContext MakeAdContext() const;
    const tm::shared_ptr<tm::VastPlayer>& GetPlayer() const noexcept { return m_Player; }

private:
    tm::IServiceProvider* m_Services;
    tm::shared_ptr<tm::VastPlayer> m_Player;
    tm::Functor m_Finished;
};
TM_TYPE_NAME("class zemo::AdMenu", AdMenu)

}  // namespace mirel::zemo
