#pragma once
// Builds an orb::HaldenService the way the application does, over test parts:
// a recording network manager, the real timer manager on virtual time, a fake
// application, a settings folder and a skin folder in scratch folders, and the
// data-protection key in its own scratch folder.
//
//     HaldenServiceKit kit;
//     kit.skins.Write("skins_list.xml", "<Skins><Skin>Adult</Skin></Skins>");
//     tm::shared_ptr<orb::HaldenService> service = kit.Create();
//     service->SetCommonRequestArgumentsWithToken("v1/x", args, service->GetOptionsForGet(), ok, fail, true, "");
//     kit.network->Answer(200, "{}");
//
// Change `dependencies` before Create to vary the record. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "FIO/VFS.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/TimeZoneService.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Interfaces/ContentFilter.h"
#include "Protocols/Interfaces/LanguagesService.h"
#include "Serialization/DataProtection.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/VirtualTime.h"

#include <string>

namespace mirel {

// A languages service whose interface language is `language`.
class FakeLanguages final : public tm::Referenced, public orb::ILanguagesService {
public:
    explicit FakeLanguages(const char* code) : language(code) {}
    void ChangeLanguage(const tm::CStringA& code) override { language = code; }
    void SetContentLanguage(const tm::CStringA&, const tm::CString&) override {}
    tm::shared_ptr<tm::SceneDataProvider> CreateLanguagesSource() override { return nullptr; }
    tm::shared_ptr<tm::SceneDataProvider> GetLanguageInfo(const tm::CStringA&) override { return nullptr; }
    tm::CStringA GetLanguage() override { return language; }
    tm::CStringA GetContentLanguageId() override { return language; }
    tm::CStringA GetDefaultLanguage() override { return "en"; }

    tm::CStringA language;
};

// A time-zone service whose current offset is `offset`; lists no zones.
class FakeTimeZone final : public tm::TimeZoneService {
public:
    explicit FakeTimeZone(int32_t minutes) : offset(minutes) {}
    tm::shared_ptr<tm::Referenced> GetTimeZones(tm::Function<void, tm::shared_ptr<tm::TimeZones>>) override {
        return nullptr;
    }
    tm::shared_ptr<tm::Referenced> SelectZone(const tm::CStringA&, tm::Functor) override { return nullptr; }
    int32_t GetCurrentOffset() override { return offset; }
    tm::shared_ptr<tm::Referenced> SubscribeZoneChanges(tm::Functor) override { return nullptr; }

    int32_t offset;
};

class HaldenServiceKit {
public:
    HaldenServiceKit()
        : network(tm::make_shared<RecordingNetworkManager>()),
          application(tm::make_shared<FakeApplication>()),
          httpOptions(tm::make_shared<tm::HttpOptions>()) {
        // The folder in use before, so that a kit made inside another gives it back.
        const tm::CStringA keyPath = tm::GetDataProtectionKeyPath();
        const int32_t slash = LastSlash(keyPath.Des());
        m_PreviousKeyFolder = slash >= 0 ? std::string(keyPath.Ptr(), size_t(slash)) : std::string();
        tm::SetDataProtectionFolder(tm::TDesC8(keys.Root().c_str()));
        resources = tm::make_shared<tm::FileSystem>();
        resources->AddFilter(skins.Filter(), 0, "skins");
        dependencies.applicationProvider = application->Weak();
        dependencies.networkManager = network;
        dependencies.httpOptions = httpOptions;
        dependencies.timerManager = time.timers;
        dependencies.contentFilter = tm::make_shared<orb::ContentFilter>();
        dependencies.settingsFileSystem = settings.Filter();
        dependencies.resourceFileSystem = resources;
        dependencies.settingsFileName = "HaldenSettings.xml";
        dependencies.applicationVersion = "1.4.2";
        dependencies.defaultVideoProtocol = "hls";
        dependencies.defaultDrm = "verimatrix";
        dependencies.iconSize = 128;
    }
    ~HaldenServiceKit() { tm::SetDataProtectionFolder(tm::TDesC8(m_PreviousKeyFolder.c_str())); }
    HaldenServiceKit(const HaldenServiceKit&) = delete;
    HaldenServiceKit& operator=(const HaldenServiceKit&) = delete;

    tm::shared_ptr<orb::HaldenService> Create() {
        return tm::shared_ptr<orb::HaldenService>(new orb::HaldenService(dependencies));
    }

    // The settings file as stored.
    std::string SettingsFile() const { return settings.Read("HaldenSettings.xml"); }

    VirtualTime time;
    ScratchFolder settings;  // the user's settings folder
    ScratchFolder skins;     // the skin folder
    ScratchFolder keys;      // the data-protection key
    tm::shared_ptr<RecordingNetworkManager> network;
    tm::shared_ptr<FakeApplication> application;
    tm::shared_ptr<tm::HttpOptions> httpOptions;
    tm::shared_ptr<tm::FileSystem> resources;
    orb::TVServiceDependencies dependencies;

private:
    static int32_t LastSlash(const tm::TDesC8& path) {
        for (int32_t i = path.Length() - 1; i >= 0; --i)
            if (path[i] == '/') return i;
        return -1;
    }

    std::string m_PreviousKeyFolder;
};

}  // namespace mirel
