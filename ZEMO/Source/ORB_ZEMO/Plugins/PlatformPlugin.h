#pragma once
// zemo::PlatformPlugin: the device's services for the skin and the rest of
// the application: power actions, the firmware version and the named download
// locations for updates. Scripts reach it as "PlatformPlugin"; the update
// plug-in and the factory-reset menu find its platform actions and download
// locations through the application's service lookup.
//
//     plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::PlatformPlugin(application)));
//     zemo::RegisterPlatformFunctions(*calculator);  // "GetMacAddress", "GetOSName", ...
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/App/Plugin.h"
#include "Periphery/PlatformActions.h"
#include "Periphery/UpdateService.h"

namespace mirel::tm {
class CalculatorService;
class IServiceProvider;
}  // namespace mirel::tm

namespace mirel::zemo {

class PlatformPlugin : public tm::ITmPlugin {
public:
    // Asks `services` (the application's; may be null) for the timer manager
    // and the settings record, and mounts each download location: the platform's
    // own, then the settings' DiskLocations (a later Type replaces an earlier one).
    explicit PlatformPlugin(tm::IServiceProvider* services);
    ~PlatformPlugin() override;

    tm::TDesC8 GetName() override { return "PlatformPlugin"; }
    // TypeOf<tm::PlatformActions*>() and TypeOf<tm::update::DownloadLocations*>(); else null.
    void* GetService(const tm::TypeDesc* type) override;

    // "GoToStandby", "CloseApp" and "SetHDMIStandby:<n>" (a missing or
    // malformed number is 0); each holds the actions weakly.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "FirmwareVersion".
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    using tm::DataSource::GetString;

    // This build's platform actions.
    tm::shared_ptr<tm::PlatformActionsFake> m_PlatformActions;
    // Fixed at construction: later settings changes do not move them.
    tm::update::DownloadLocations m_DownloadLocations;
};
TM_TYPE_NAME("class zemo::PlatformPlugin", PlatformPlugin)

// Enters "GetMacAddress", "GetRawMacAddress", "GetOSName", "GetOSVersion" and
// "GetModelName" (no arguments, each a text) into the calculator.
void RegisterPlatformFunctions(tm::CalculatorService& calculator);

}  // namespace mirel::zemo
