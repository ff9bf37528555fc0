#pragma once
// zemo::FactoryResetMenu: the menu from which the user resets the device. Its
// scene and confirmation flow are skin data; it adds the functor
// "DoFactoryReset", which hands the reset to the platform's actions and runs
// the configuration "OnFactoryResetError" when the platform reports a failure.
//
//     // CreateMenu, head "FactoryResetMenu": the tail is the scene's source name
//     if (head == "FactoryResetMenu") return zemo::FactoryResetMenu::Create(tail);
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Menus/Menu.h"

namespace mirel::tm {
struct ErrorReason;
}

namespace mirel::zemo {

class FactoryResetMenu : public tm::Menu {
public:
    explicit FactoryResetMenu(const tm::TDesC8& source);
    ~FactoryResetMenu() override;

    // A menu over the scene `source`, with empty extra parts and no parent data.
    static tm::shared_ptr<tm::Menu> Create(const tm::TDesC8& source);

    tm::TDesC8 GetTypeName() const override { return "FactoryResetMenu"; }
    // "DoFactoryReset" (the whole name); everything else is the menu's.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    using tm::Menu::GetFunctor;

    // Asks the application's tm::PlatformActions for the reset; logs and does
    // nothing when the application offers none.
    void DoFactoryReset();
    // The platform's outcome: code 0 is success and needs nothing; any other
    // code runs "OnFactoryResetError".
    void OnFactoryResetError(tm::ErrorReason reason);
};
TM_TYPE_NAME("class zemo::FactoryResetMenu", FactoryResetMenu)

}  // namespace mirel::zemo
