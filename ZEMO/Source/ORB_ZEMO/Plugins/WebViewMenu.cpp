#include "ORB_ZEMO/Plugins/WebViewMenu.h"

#include "Core/DispatchQueue.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "DataProvider/DataSource.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/MenuStack.h"
#include "ORB_ZEMO/ApplicationService.h"
#include "Periphery/Url.h"
#include "Video/BrowserService.h"

#include <memory>
#include <utility>

namespace mirel::zemo {

// ---- WebViewMenu ----

bool WebViewMenu::AcceptsAddress(const tm::TDesC8& url) {
    if (tm::IsHttpAddress(url)) return true;
    TMLOG(tm::LogWarning, "WebViewMenu: not an http or https address, not opened: ", tm::tm_private::MaskUrlSecrets(url));
    return false;
}

WebViewMenu::WebViewMenu(const tm::TDesC8& url, const tm::TDesC8& scene)
    : tm::Menu(scene), m_Url(url), m_Queue(tm::DispatchQueue::GetCurrent()) {}

WebViewMenu::~WebViewMenu() {
    // Dropped by the stack without a close (a new base menu, CloseAll): the
    // caller is told on the next queue pass, outside the stack's operation.
    if (m_OnFinish && m_Queue) {
        const tm::Functor finish = m_OnFinish;
        m_Queue->PostSafe([finish] { finish(); });
    }
}

void WebViewMenu::SetCloseFunctors(const tm::Functor& onClose, const tm::Functor& onFinish) {
    m_OnClose = onClose;
    m_OnFinish = onFinish;
}

void WebViewMenu::OnActivate() {
    if (tm::DataSource* application = ApplicationService<tm::DataSource>())
        tm::CallFunctorByName(tm::weak_ptr<tm::DataSource>(application), "StopKeyRepeater");
    // The area stays with the menu: this browser interface takes the address only.
    auto* browser = ApplicationService<tm::browser::IBrowserService>();
    m_Opening = browser != nullptr;
    if (browser) {
        // The owner's part is bound apart from the menu: it hears the word
        // even when Back or the stack has dropped the menu meanwhile.
        const tm::weak_ptr<WebViewMenu> self(this);
        browser->StartWebView(
            m_Url, tm::MakePairFunctor(tm::MakeWeakMemberFunctor(self, &WebViewMenu::OnPageOpened), m_OnOpened),
            tm::MakePairFunctor(tm::MakeWeakMemberFunctor(self, &WebViewMenu::OnPageFailed), m_OnOpenFailed));
    }
    tm::Menu::OnActivate();
    if (browser) return;
    PostBack();
    if (const tm::Functor opened = m_OnOpened) opened();
}

void WebViewMenu::OnPageOpened() {
    if (!m_Opening) return;
    m_Opening = false;
    PostBack();
}

void WebViewMenu::OnPageFailed() {
    if (!m_Opening) return;
    m_Opening = false;
    const auto self = tm::share<WebViewMenu>(this);  // the script may close the menu
    RunScript("OnOpenFailed");
}

void WebViewMenu::OnDeactivate() {
    m_Opening = false;  // a word that comes later is for a menu no longer shown
    if (auto* browser = ApplicationService<tm::browser::IBrowserService>()) browser->HideWebView();
    tm::Menu::OnDeactivate();
    // A menu still on the stack is only deactivated (a reload, another base menu).
    tm::IGuiApplication* application = ApplicationService<tm::IGuiApplication>();
    if (application && application->GetTopMenu().get() == this) return;
    const tm::Functor close = m_InBack ? m_OnClose : m_OnFinish;
    m_OnClose.reset();
    m_OnFinish.reset();
    close();
}

tm::shared_ptr<tm::MenuSpore> WebViewMenu::GetSpore() {
    tm::shared_ptr<WebViewMenuSpore> spore(new WebViewMenuSpore(m_Url));
    SaveComponentsState(*spore);
    return spore;
}

tm::EEventResult WebViewMenu::OnKeyUp(tm::EKeyCode key) {
    if (key != tm::KeyBack) return tm::Menu::OnKeyUp(key);
    if (auto* browser = ApplicationService<tm::browser::IBrowserService>())
        browser->RunCallback(tm::shared_ptr<tm::Referenced>(static_cast<tm::Component*>(this)),
                             tm::MakeWeakMemberFunctor(tm::weak_ptr<WebViewMenu>(this), &WebViewMenu::PostKeyBack));
    return tm::EventHandled;
}

void WebViewMenu::RunBack() {
    const auto self = tm::share<WebViewMenu>(this);  // the back handler may close the menu
    m_InBack = true;
    OnBack();
    m_InBack = false;
}

void WebViewMenu::PostBack(bool forKey) {
    // The task may be copied on the browser's thread: only a thread-safe count travels with it.
    const auto menu = std::make_shared<const tm::weak_ptr<WebViewMenu>>(this);
    m_Queue->PostSafe([menu, forKey] {
        const tm::shared_ptr<WebViewMenu> self = menu->lock();
        if (!self) return;
        // The Back key's close is the viewer's: the menu stack takes the next keys
        // as soon as the screen under the page shows.
        auto* application = dynamic_cast<tm::DefaultApplication*>(ApplicationService<tm::IGuiApplication>());
        const tm::shared_ptr<tm::MenuStack> stack = application ? application->GetMenuStack() : nullptr;
        if (forKey && stack)
            stack->RunForKey([&self] { self->RunBack(); });
        else
            self->RunBack();
    });
}

void WebViewMenu::PostKeyBack() { PostBack(true); }

// ---- WebViewMenuSpore ----

void WebViewMenuSpore::Register() {
    tm::RegisterObjectClass<tm::MenuSpore, WebViewMenuSpore>("WebViewMenuSpore");
}

WebViewMenuSpore::~WebViewMenuSpore() = default;

const tm::TypeDesc* WebViewMenuSpore::GetType() const { return tm::TypeOf<WebViewMenuSpore>(); }

void WebViewMenuSpore::Serialize(tm::ISerializator& serializator) {
    SerializeComponents(serializator);
    serializator.Process(tm::MakeMember("Url", m_Url, tm::MemberFlags::Attribute));
}

tm::shared_ptr<tm::Menu> WebViewMenuSpore::Create() {
    tm::shared_ptr<WebViewMenu> menu(new WebViewMenu(m_Url));
    menu->SetSpore(tm::share<tm::ComponentsMenuSpore>(this));
    return menu;
}

}  // namespace mirel::zemo
