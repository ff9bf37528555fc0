#pragma once
// zemo::PhoneNumberPlugin: two calculator functions for phone numbers typed
// on screens such as sign-in. "PhoneParse" gives the international form
// ("+" country code and national number, or "" when the text does not parse
// as an international number); "PhoneFormat" formats the digits typed so far
// for display, with blanks in place of dashes.
//
//     plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::PhoneNumberPlugin(application)));
//     // skin: "PhoneParse('+7 912 345 67 89')" gives "+79123456789"
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/App/Plugin.h"

namespace mirel::tm {
class IServiceProvider;
class variant;
}  // namespace mirel::tm

namespace mirel::zemo {

class PhoneNumberPlugin final : public tm::ITmPlugin {
public:
    // Registers "PhoneParse" and "PhoneFormat" in the calculator that
    // `services` (the application's; may be null) offers; without one nothing
    // is registered.
    explicit PhoneNumberPlugin(tm::IServiceProvider* services);
    ~PhoneNumberPlugin() override;

    tm::TDesC8 GetName() override { return "PhoneNumberPlugin"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
};
TM_TYPE_NAME("class zemo::PhoneNumberPlugin", PhoneNumberPlugin)

// The two calculator functions; each throws "TMCHECKM: number_of_arguments == 1"
// unless called with exactly one argument.
tm::variant& VPhoneParse(tm::variant& result, const tm::variant* arguments, int number_of_arguments);
tm::variant& VPhoneFormat(tm::variant& result, const tm::variant* arguments, int number_of_arguments);

}  // namespace mirel::zemo
