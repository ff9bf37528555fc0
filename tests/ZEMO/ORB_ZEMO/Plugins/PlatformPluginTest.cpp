// The platform plug-in over a stand-in application offering the settings
// record, and the platform calculator functions.

#include "Core/Variant.h"
#include "DataProvider/CalculatorService.h"
#include "FIO/VFS.h"
#include "ORB_ZEMO/Plugins/PlatformPlugin.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Periphery/DeviceInfo.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using zemo::PlatformPlugin;

// Checks the platform plug-in on a fake application that offers a settings record, and the
// calculator functions that describe the device. The plug-in reads its download locations from the
// settings when it is constructed, so tests fill the record first and then make the plug-in. Its
// commands come back as functors looked up by name, which tests run against fake or recording
// platform actions. The device functions need no plug-in; they are registered directly in a
// calculator.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Records the screen-standby argument.
class RecordingActions final : public tm::PlatformActionsFake {
public:
    RecordingActions() : PlatformActionsFake(nullptr) {}
    void SetHDMIStandby(int32_t standby) override { standbys.push_back(standby); }
    std::vector<int32_t> standbys;
};

class PlatformPluginTest : public ::testing::Test {
protected:
    PlatformPluginTest() { app->Offer<zemo::ZEMOSettings>(settings.get()); }

    // Must be called before Make(). The order of calls counts, since a later entry replaces an
    // earlier one of the same type.
    void AddLocation(const char* type, const std::string& path) {
        zemo::DiskLocationSettings location;
        location.Type = type;
        location.Path = tm::CStringA(path.data(), int32_t(path.size()));
        settings->DiskLocations->Locations.push_back(location);
    }
    tm::shared_ptr<PlatformPlugin> Make() { return tm::shared_ptr<PlatformPlugin>(new PlatformPlugin(app.get())); }

    tm::shared_ptr<FakeApplication> app = tm::make_shared<FakeApplication>();
    tm::shared_ptr<zemo::ZEMOSettings> settings = tm::make_shared<zemo::ZEMOSettings>();
};

TEST_F(PlatformPluginTest, NameServicesAndFirmware) {
    const auto plugin = Make();
    EXPECT_EQ(Str(plugin->GetName()), "PlatformPlugin");
    EXPECT_EQ(plugin->GetService(tm::TypeOf<tm::PlatformActions*>()),
              static_cast<tm::PlatformActions*>(plugin->m_PlatformActions.get()));
    EXPECT_EQ(plugin->GetService(tm::TypeOf<tm::update::DownloadLocations*>()), &plugin->m_DownloadLocations);
    // The plug-in answers for its own services only; the settings offered by the application are
    // not passed on.
    EXPECT_FALSE(plugin->GetService(tm::TypeOf<zemo::ZEMOSettings*>()));
    tm::CString firmware;
    ASSERT_TRUE(plugin->GetString("FirmwareVersion", firmware));
    EXPECT_EQ(firmware, tm::CString(u"fake_firmware_version"));
    EXPECT_FALSE(plugin->GetString("Firmware", firmware));
}

TEST_F(PlatformPluginTest, FunctorsByName) {
    const auto plugin = Make();
    const auto actions = tm::make_shared<RecordingActions>();
    // Put in place before the functors are asked for, so that they act on the recorder.
    plugin->m_PlatformActions = actions;
    for (const char* name : {"SetHDMIStandby:1", "SetHDMIStandby", "SetHDMIStandby:x", "SetHDMIStandby:0"}) {
        tm::Functor functor = plugin->GetFunctor(name);
        ASSERT_TRUE(functor) << name;
        functor();
    }
    // A missing or unreadable argument counts as 0, so the four commands record 1, 0, 0, 0.
    EXPECT_EQ(actions->standbys, (std::vector<int32_t>{1, 0, 0, 0}));

    LogCapture log;
    tm::Functor standby = plugin->GetFunctor("GoToStandby");
    ASSERT_TRUE(standby);
    standby();
    EXPECT_TRUE(log.Contains("I: PlatformActionsFake::GoToStandby"));
    // Looked up but not run, because running it would end the test process.
    EXPECT_TRUE(plugin->GetFunctor("CloseApp"));
    // Names must match exactly: case, a trailing blank or an argument on a command that takes none
    // gives an empty functor.
    for (const char* name : {"GoToStandby ", "gotostandby", "SetHDMIStandbyX:1", "CloseApp:1", "FirmwareVersion", ""})
        EXPECT_FALSE(plugin->GetFunctor(name)) << '"' << name << '"';
}

TEST_F(PlatformPluginTest, FunctorsHoldTheActionsWeakly) {
    auto plugin = Make();
    tm::Functor standby = plugin->GetFunctor("GoToStandby");
    tm::Functor hdmi = plugin->GetFunctor("SetHDMIStandby:1");
    // Drops the last owner of the actions. The functors can still be called but do nothing, shown
    // by the missing standby line that the fake otherwise logs.
    plugin = nullptr;
    LogCapture log;
    standby();
    hdmi();
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(PlatformPluginTest, CloseAppEndsTheProcessWithCodeZero) {
    // This style runs the test program anew for the child process instead of only forking, which
    // matters when threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto plugin = Make();
    tm::Functor close = plugin->GetFunctor("CloseApp");
    // The functor runs in the child, so the exit does not stop the other tests.
    EXPECT_EXIT(close(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PlatformPluginTest, DownloadLocationsFromTheSettings) {
    ScratchFolder folder;
    folder.Write("first/a.txt", "1");
    folder.Write("second/b.txt", "2");
    AddLocation("app", folder.Path("first"));
    AddLocation("fw", folder.Path("first"));
    AddLocation("app", folder.Path("second"));  // the later item of a Type wins
    AddLocation("gone", folder.Path("missing"));

    LogCapture log;
    const auto plugin = Make();
    EXPECT_EQ(log.Count("E: Failed to initialize updateSource!"), 1);
    // Four entries but three types: "app" appears twice.
    ASSERT_EQ(plugin->m_DownloadLocations.size(), 3u);
    tm::FSFilter& app = *plugin->m_DownloadLocations.at("app");
    // The second folder replaces the first one rather than being added to it, so a.txt is not
    // found.
    EXPECT_TRUE(app.Exists("b.txt"));
    EXPECT_FALSE(app.Exists("a.txt"));
    EXPECT_TRUE(plugin->m_DownloadLocations.at("fw")->Exists("a.txt"));
    // A missing folder is logged and still gets its entry, as a file system without mounts.
    auto* gone = dynamic_cast<tm::FileSystem*>(plugin->m_DownloadLocations.at("gone").get());
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->GetMounts().empty());

    // Fixed at construction.
    settings->DiskLocations->Locations.clear();
    EXPECT_EQ(plugin->m_DownloadLocations.size(), 3u);
}

TEST_F(PlatformPluginTest, NoSettingsNoLocations) {
    // Takes back the settings that the constructor offered.
    app->Offer<zemo::ZEMOSettings>(nullptr);
    EXPECT_TRUE(Make()->m_DownloadLocations.empty());
    EXPECT_TRUE(tm::shared_ptr<PlatformPlugin>(new PlatformPlugin(nullptr))->m_DownloadLocations.empty());
}

// ---- calculator functions ----

std::vector<tm::NetworkAdapter> OneAdapter() {
    tm::NetworkAdapter adapter;
    adapter.name = "eth0";
    adapter.address = {0x1A, 0x00, 0xF0, 0x2B, 0x3C, 0x4D};
    return {adapter};
}

std::string Call(tm::CalculatorService& calculator, const char* name) {
    tm::ValueFunction function = calculator.FindValueFunction(name);
    EXPECT_TRUE(function) << name;
    if (!function) return "<none>";
    tm::variant result;
    function(result, nullptr, 0);
    return Str(tm::variant_cast<tm::CStringA>(result));
}

TEST(PlatformFunctionsTest, TextsOfTheDevice) {
    tm::CalculatorService calculator;
    zemo::RegisterPlatformFunctions(calculator);
    tm::SetAdapterListerOverride(&OneAdapter);
    // Each byte is written with its low hex digit first: 1A gives "a1", F0 gives "0f", 2B gives
    // "b2".
    EXPECT_EQ(Call(calculator, "GetMacAddress"), "a1000fb2c3d4");
    EXPECT_EQ(Call(calculator, "GetRawMacAddress"), "a1000fb2c3d4");
    // The override is global, so it is cleared before other code asks for the adapters.
    tm::SetAdapterListerOverride(nullptr);

    EXPECT_EQ(Call(calculator, "GetOSName"), "windows");
    const std::string version = Call(calculator, "GetOSVersion");
    int major = -1, minor = -1, build = -1, used = 0;
    // %n stores how many characters were read and is not counted in the result, hence 3. The next
    // check uses it to show that nothing follows the third number.
    EXPECT_EQ(std::sscanf(version.c_str(), "%d.%d.%d%n", &major, &minor, &build, &used), 3) << version;
    EXPECT_EQ(size_t(used), version.size()) << version;
    EXPECT_LE(version.size(), 32u);
    EXPECT_EQ(version, Str(tm::GetOSVersion()));
    EXPECT_EQ(Call(calculator, "GetModelName"), Str(tm::GetModelName()));
}

}  // namespace
}  // namespace mirel
