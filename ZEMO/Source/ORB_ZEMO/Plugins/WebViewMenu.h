#pragma once
// zemo::WebViewMenu: a menu that hands a web page to the application's
// browser service (tm::browser::IBrowserService) and draws nothing of it. On
// activation it stops the key repeater, starts the page, runs its scene's
// "OnActivate"; once the browser has the page it posts its back action to the
// dispatch queue, so with a browser that shows the page elsewhere the menu
// leaves the screen when its scene's back handler closes it. A page the
// browser could not open runs the scene's "OnOpenFailed" instead, and the
// menu stays until Back. The owner may hear the browser's word too, also
// once the menu is gone:
//
//     tm::shared_ptr<zemo::WebViewMenu> menu(new zemo::WebViewMenu("https://shop.example/offer"));
//     menu->SetArea(10, 20, 640, 480);
//     menu->PushDialog(nullptr);
//
// zemo::WebPayment is the payment page's menu ("WebPayment.xml");
// zemo::WebViewMenuSpore re-creates a web view menu on its address.
// Main thread only; the back functor given to the browser may run on any thread.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuSpore.h"

#include <array>
#include <cstdint>

namespace mirel::tm {
class DispatchQueue;
}  // namespace mirel::tm

namespace mirel::zemo {

class WebViewMenu : public tm::Menu {
public:
    static constexpr const char* kScene = "WebViewMenu.xml";

    // Only http and https pages open: false for any other address, with a
    // level-2 line that names it (secrets masked).
    static bool AcceptsAddress(const tm::TDesC8& url);

    // The page address and the scene file; the area starts at 0, 0, 0, 0.
    explicit WebViewMenu(const tm::TDesC8& url, const tm::TDesC8& scene = kScene);
    ~WebViewMenu() override;

    tm::TDesC8 GetTypeName() const override { return "WebViewMenu"; }

    // "StopKeyRepeater", the page to the browser, the menu's own activation;
    // the back action is posted once the browser tells the page was handed on
    // (without a browser: at once).
    void OnActivate() override;
    // The browser hides the page, then the menu's deactivation. When the menu
    // has left the stack one close functor runs: `onClose` when its back
    // action closed it, else `onFinish` (posted to the queue when the stack
    // drops the menu without closing it).
    void OnDeactivate() override;
    // A zemo::WebViewMenuSpore with the address and the components' state.
    tm::shared_ptr<tm::MenuSpore> GetSpore() override;
    // Back goes to the browser, which calls back when it has gone back; the
    // key counts as handled in every case. Other keys are the menu's.
    tm::EEventResult OnKeyUp(tm::EKeyCode key) override;

    // The menu's back action (tm::Menu::OnBack), marked as such for the close functors.
    void RunBack();

    // The area the browser is given with the address (it may ignore it).
    void SetArea(int32_t x, int32_t y, int32_t width, int32_t height) { m_Area = {x, y, width, height}; }
    const std::array<int32_t, 4>& GetArea() const noexcept { return m_Area; }
    // At most one of them runs, once.
    void SetCloseFunctors(const tm::Functor& onClose, const tm::Functor& onFinish);
    // The browser's word on each page an activation started, after the menu's
    // own reaction (its back action posted, or its scene's "OnOpenFailed"),
    // also when the menu has left the screen or is gone by then. Without a
    // browser service the page counts as handed on at activation.
    void SetOpenFunctors(const tm::Functor& onOpened, const tm::Functor& onOpenFailed) {
        m_OnOpened = onOpened;
        m_OnOpenFailed = onOpenFailed;
    }
    const tm::CStringA& GetUrl() const noexcept { return m_Url; }

private:
    // Posts RunBack to the queue of the thread that made the menu; the task
    // holds the menu weakly. `forKey`: for the Back key, as part of its handling.
    void PostBack(bool forKey = false);
    void PostKeyBack();
    // The browser's word on the page started by the last activation.
    void OnPageOpened();
    void OnPageFailed();

    tm::CStringA m_Url;
    tm::shared_ptr<tm::DispatchQueue> m_Queue;
    std::array<int32_t, 4> m_Area{};
    tm::Functor m_OnClose;
    tm::Functor m_OnFinish;
    tm::Functor m_OnOpened;
    tm::Functor m_OnOpenFailed;
    bool m_InBack = false;
    // Active and waiting for the browser's word on its page.
    bool m_Opening = false;
};
TM_TYPE_NAME("class zemo::WebViewMenu", WebViewMenu)

// The payment page: a web view menu on "WebPayment.xml".
class WebPayment : public WebViewMenu {
public:
    explicit WebPayment(const tm::TDesC8& url) : WebViewMenu(url, "WebPayment.xml") {}
    tm::TDesC8 GetTypeName() const override { return "WebPayment"; }
};
TM_TYPE_NAME("class zemo::WebPayment", WebPayment)

// Re-creates a web view menu on "WebViewMenu.xml": the components' part, then
// the address ("Url", an attribute).
class WebViewMenuSpore : public tm::ComponentsMenuSpore {
public:
    // Registers the class name "WebViewMenuSpore" with the object factory.
    static void Register();

    explicit WebViewMenuSpore(const tm::TDesC8& url = tm::TDesC8()) : m_Url(url) {}
    ~WebViewMenuSpore() override;

    tm::TDesC8 GetClassName() const override { return "WebViewMenuSpore"; }
    const tm::TypeDesc* GetType() const override;
    void Serialize(tm::ISerializator& serializator) override;
    // A web view menu on the address with this spore pending.
    tm::shared_ptr<tm::Menu> Create() override;

    tm::CStringA m_Url;
};
TM_TYPE_NAME("class zemo::WebViewMenuSpore", WebViewMenuSpore)

}  // namespace mirel::zemo
