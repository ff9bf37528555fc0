/*
 * Connects a skin action to the platform's device reset: GetFunctor gives the skin a callable,
 * DoFactoryReset passes the request on, and the platform's answer comes back through
 * OnFactoryResetError, which touches the scene only on failure.
 */
#include "ORB_ZEMO/Settings/FactoryResetMenu.h"

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/PlatformActions.h"

namespace mirel::zemo {

FactoryResetMenu::FactoryResetMenu(const tm::TDesC8& source) : tm::Menu(source) {}

FactoryResetMenu::~FactoryResetMenu() = default;

tm::shared_ptr<tm::Menu> FactoryResetMenu::Create(const tm::TDesC8& source) {
    return tm::shared_ptr<tm::Menu>(new FactoryResetMenu(source));
}

tm::Functor FactoryResetMenu::GetFunctor(const tm::TDesC8& name) {
    if (name == tm::TDesC8("DoFactoryReset"))
        return tm::MakeWeakMemberFunctor(tm::weak_ptr<FactoryResetMenu>(this), &FactoryResetMenu::DoFactoryReset);
    return tm::Menu::GetFunctor(name);
}

void FactoryResetMenu::DoFactoryReset() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    tm::PlatformActions* actions = tm::FindService<tm::PlatformActions>(services);
    if (!actions) {
        TMLOG(tm::LogError, "FactoryResetMenu: PlatformActions not found!");
        return;
    }
    // The callback holds the menu weakly, so a pending reset does not keep a closed menu alive,
    // and an answer that arrives after the menu is gone has nothing to call.
    actions->FactoryReset(tm::MakeWeakMemberFunction<void, tm::ErrorReason>(
        tm::weak_ptr<FactoryResetMenu>(this), &FactoryResetMenu::OnFactoryResetError));
}

void FactoryResetMenu::OnFactoryResetError(tm::ErrorReason reason) {
    if (reason.code == 0) return;
    ApplyConfig("OnFactoryResetError");
}

}  // namespace mirel::zemo
