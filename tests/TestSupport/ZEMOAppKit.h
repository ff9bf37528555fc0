#pragma once
// The application object over the small test skin (tests/ZEMO/ORB_ZEMO/ZEMOSkin,
// path in MIREL_ZEMO_TEST_SKIN) for tests and benchmarks: the cache skin's
// materials, settings and temporary folders, virtual time and a recording
// network manager:
//
//     zemo_kit::AppKit kit;                       // the seed settings files
//     tm::shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
//     app->Tick();
//
// A RecordingPlugin added with AddPlugin can offer a screen layer too.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Engine/App/Plugin.h"
#include "Engine/App/Resolution.h"
#include "Engine/App/ScreenLayer.h"
#include "FIO/VFS.h"
#include "Graphics/GraphicsObjects.h"
#include "ORB_ZEMO/HostContext.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/HttpOptions.h"
#include "SceneGraph/Group.h"
#include "Serialization/DataProtection.h"
#include "TestSupport/CacheSkin.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/VirtualTime.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirel::zemo_kit {

using tm::shared_ptr;
using tm::TDesC8;
using zemo::ZEMO;

inline std::string Text(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// A plug-in a test adds: records what the application asks of it.
class RecordingPlugin final : public tm::ITmPlugin, public tm::IScreenLayer {
public:
    RecordingPlugin(const std::string& name, std::vector<std::string>& journal) : m_Name(name), m_Journal(journal) {}

    TDesC8 GetName() override { return TDesC8(m_Name.c_str()); }
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::IScreenLayer*>() && layer) return static_cast<tm::IScreenLayer*>(this);
        if (type == tm::TypeOf<tm::HttpOptions*>() && options) return options;
        return nullptr;
    }
    tm::Functor GetFunctor(const TDesC8& name) override {
        if (Text(name) != "Login") return tm::Functor();
        return tm::MakeStaticFunctor([this] { m_Journal.push_back(m_Name + ":Login"); });
    }
    shared_ptr<tm::Referenced> GetObject(const TDesC8& name, tm::IServiceProvider*, const tm::TypeDesc*) override {
        m_Journal.push_back(m_Name + ":GetObject:" + Text(name));
        return Text(name) == "thing" ? shared_ptr<tm::Referenced>(tm::Group::Create()) : nullptr;
    }
    void Render() override { m_Journal.push_back(m_Name + ":Render"); }
    void Load() override {
        m_Journal.push_back(m_Name + ":Load");
        if (throwOnLoad) throw std::runtime_error("layer broken");
    }
    void Layout(int32_t width, int32_t height) override {
        m_Journal.push_back(m_Name + ":Layout:" + std::to_string(width) + "x" + std::to_string(height));
    }
    void SetDataSourceName(const char* name) { m_DataSourceName = tm::CStringA(name); }

    bool layer = false;
    bool throwOnLoad = false;
    tm::HttpOptions* options = nullptr;

private:
    std::string m_Name;
    std::vector<std::string>& m_Journal;
};

// The skin's seed settings files.
inline std::string Seed(const char* name) {
    std::ifstream file(std::string(MIREL_ZEMO_TEST_SKIN) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
inline const std::string kDefaultRO = Seed("SettingsRO.xml");
inline const std::string kDefaultRW = Seed("Settings.xml");

// The host's part: the test skin over the cache skin's materials, a settings
// folder, a temporary folder, virtual time and a recording network manager.
class AppKit {
public:
    explicit AppKit(const std::string& readOnly = kDefaultRO, const std::string& readWrite = kDefaultRW)
        : network(tm::make_shared<RecordingNetworkManager>()) {
        tm::RegisterGraphicsObjects();
        tm::SetDataProtectionFolder(TDesC8(keys.Root().c_str()));
        skin.WritePng("Empty.png", 2, 2, Rgba{0, 0, 0, 0});
        skin.files->AddFilter(tm::CreateWin32Filter(TDesC8(MIREL_ZEMO_TEST_SKIN)), 0, TDesC8("test"));
        settings.Write("SettingsRO.xml", readOnly);
        settings.Write("Settings.xml", readWrite);
        context.SkinFileSystem = skin.files;
        context.SkinFileSystem2 = skin.files;
        context.SettingsFolder = settings.Filter();
        context.SecondFileSystem = tm::make_shared<tm::FileSystem>();
        context.TempFolder = temp.Filter();
        context.TempFolder2 = temp.Filter();
        context.NetworkManager = network;
        resolution.LogicalSize = {1280, 720};
    }

    shared_ptr<ZEMO> Make() {
        return shared_ptr<ZEMO>(new ZEMO(skin.renderer, time.timers, 64, 64, context, "TestSkin", resolution));
    }
    shared_ptr<ZEMO> MakeAndInit() {
        shared_ptr<ZEMO> app = Make();
        if (!app->Init()) throw std::runtime_error("ZEMO::Init failed");
        return app;
    }
    static std::vector<std::string> Names(const ZEMO& app) {
        std::vector<std::string> names;
        for (const auto& plugin : app.GetPlugins()) names.push_back(Text(plugin->GetName()));
        return names;
    }
    size_t Count(const std::string& entry) const { return size_t(std::count(journal.begin(), journal.end(), entry)); }
    // Entries of any plug-in, such as ":Login" for whichever plug-in answered "Login".
    size_t CountEnding(const std::string& suffix) const {
        return size_t(std::count_if(journal.begin(), journal.end(),
                                    [&suffix](const std::string& entry) { return entry.ends_with(suffix); }));
    }

    ScratchFolder keys;
    CacheSkin skin;
    ScratchFolder settings;
    ScratchFolder temp;
    VirtualTime time;
    tm::shared_ptr<RecordingNetworkManager> network;
    zemo::HostContext context;
    tm::Resolution resolution;
    std::vector<std::string> journal;
};

}  // namespace mirel::zemo_kit
