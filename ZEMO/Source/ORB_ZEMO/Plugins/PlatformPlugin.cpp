/*
 * Gives the application its power actions, firmware version and update folders, and gives
 * calculator expressions facts about the device. The constructor does the setup: it creates the
 * actions object, then builds the table of download locations from the platform's folders and the
 * settings. Later calls just hand these out, as raw pointers through GetService, as callable
 * functors through GetFunctor or as text through GetString. The calculator functions stand apart
 * from the plug-in object and query the device at each call.
 */
#include "ORB_ZEMO/Plugins/PlatformPlugin.h"

#include "Core/CyclicTimer.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "Core/Variant.h"
#include "DataProvider/CalculatorService.h"
#include "FIO/VFS.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Periphery/DeviceInfo.h"

#include <map>
#include <utility>

namespace mirel::zemo {

namespace {

// The second number is the text's length and must be changed together with the text, or
// comparisons with the name fail.
constexpr tm::TDesC8 kGoToStandby("GoToStandby", 11);
constexpr tm::TDesC8 kCloseApp("CloseApp", 8);
constexpr tm::TDesC8 kSetHDMIStandby("SetHDMIStandby", 14);
constexpr tm::TDesC8 kFirmwareVersion("FirmwareVersion", 15);

// A file system over one folder; empty, with an error line, when the folder is missing.
tm::shared_ptr<tm::FSFilter> MountLocation(const tm::TDesC8& path) {
    tm::shared_ptr<tm::FileSystem> files(new tm::FileSystem());
    if (tm::shared_ptr<tm::Win32Filter> folder = tm::CreateWin32Filter(path))
        files->AddFilter(folder, 0, tm::TDesC8());
    else
        TMLOG(tm::LogError, "Failed to initialize updateSource!");
    // Returned even without a filter, so callers get a usable object rather than null.
    return files;
}

tm::variant& MacAddress(tm::variant& result, const tm::variant*, int) {
    result = tm::GetMacAddress();
    return result;
}

tm::variant& RawMacAddress(tm::variant& result, const tm::variant*, int) {
    tm::CStringA text = tm::GetMacAddress();
    text.Replace(":", "");
    result = std::move(text);
    return result;
}

tm::variant& OSName(tm::variant& result, const tm::variant*, int) {
    result = tm::GetOSName();
    return result;
}

tm::variant& OSVersion(tm::variant& result, const tm::variant*, int) {
    result = tm::GetOSVersion();
    return result;
}

tm::variant& ModelName(tm::variant& result, const tm::variant*, int) {
    result = tm::GetModelName();
    return result;
}

}  // namespace

PlatformPlugin::PlatformPlugin(tm::IServiceProvider* services) {
    m_DataSourceName = GetName();
    m_PlatformActions = tm::make_shared<tm::PlatformActionsFake>(
        tm::shared_ptr<tm::ITimerManager>(tm::FindService<tm::ITimerManager>(services)));

    // The platform's own locations first; a settings item of the same Type replaces one.
    std::map<tm::CStringA, tm::shared_ptr<tm::FSFilter>> mounted = m_PlatformActions->GetDownloadLocations();
    // Paths are gathered by Type before any folder is mounted, so a repeated Type is mounted once,
    // with its last path: Type "a" with path "x" and then "y" mounts just "y", and "x" can cause
    // no error line.
    std::map<tm::CStringA, tm::CStringA> paths;
    if (ZEMOSettings* settings = tm::FindService<ZEMOSettings>(services)) {
        if (settings->DiskLocations) {
            for (const DiskLocationSettings& location : settings->DiskLocations->Locations) {
                paths[location.Type] = location.Path;
                mounted.erase(location.Type);
            }
        }
    }
    for (auto& [name, filter] : mounted) {
        tm::shared_ptr<tm::FileSystem> files(new tm::FileSystem());
        if (filter) files->AddFilter(filter, 0, tm::TDesC8());
        m_DownloadLocations[name] = files;
    }
    // A Type from the settings displaces the platform's location even if its folder is missing;
    // the name then leads to an empty file system.
    for (const auto& [name, path] : paths) m_DownloadLocations[name] = MountLocation(path);
}

PlatformPlugin::~PlatformPlugin() = default;

void* PlatformPlugin::GetService(const tm::TypeDesc* type) {
    // The caller gets an untyped pointer and must read it as exactly the requested type, so the
    // cast to the base comes first. The plug-in remains the owner of both objects it hands out
    // here.
    if (type == tm::TypeOf<tm::PlatformActions*>()) return static_cast<tm::PlatformActions*>(m_PlatformActions.get());
    if (type == tm::TypeOf<tm::update::DownloadLocations*>()) return &m_DownloadLocations;
    return nullptr;
}

tm::Functor PlatformPlugin::GetFunctor(const tm::TDesC8& name) {
    const tm::weak_ptr<tm::PlatformActionsFake> actions(m_PlatformActions);
    if (name == kGoToStandby) return tm::MakeWeakMemberFunctor(actions, &tm::PlatformActionsFake::GoToStandby);
    if (name == kCloseApp) return tm::MakeWeakMemberFunctor(actions, &tm::PlatformActionsFake::Exit);
    // The two plain names were compared whole, so "CloseApp:1" gets this far and ends as null. The
    // number is parsed now, at lookup, and stored in the functor: "SetHDMIStandby:1" passes 1 at
    // every call.
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head == kSetHDMIStandby)
        return tm::MakeWeakMemberFunctor(actions, &tm::PlatformActionsFake::SetHDMIStandby, tm::ParseInt(parts.tail));
    return nullptr;
}

bool PlatformPlugin::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (!(name == kFirmwareVersion)) return false;
    value = m_PlatformActions->GetFirmwareVersion();
    return true;
}

void RegisterPlatformFunctions(tm::CalculatorService& calculator) {
    calculator.RegisterValueFunction("GetMacAddress", &MacAddress);
    calculator.RegisterValueFunction("GetRawMacAddress", &RawMacAddress);
    calculator.RegisterValueFunction("GetOSName", &OSName);
    calculator.RegisterValueFunction("GetOSVersion", &OSVersion);
    calculator.RegisterValueFunction("GetModelName", &ModelName);
}

}  // namespace mirel::zemo
