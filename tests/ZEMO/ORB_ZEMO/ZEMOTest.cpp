// The application object over the small test skin: construction order and
// settings effects, the initialisation steps and their log lines, back-end
// and analytics set-up, reset and connect, teardown, reload and styles, name
// routing and views, per-frame work and service lookup.

#include "Core/DispatchQueue.h"
#include "Core/Worker.h"
#include "Engine/App/ScreenLayer.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Styles/StyleSheet.h"
#include "FIO/VFS.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Renderer.h"
#include "ImageSequences/ImageSequenceClasses.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "ORB_ZEMO/Caches/VideoCache.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"
#include "ORB_ZEMO/Controls/RegularTexture.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/Plugins/MetricsPlugin.h"
#include "ORB_ZEMO/Plugins/NetworkStatusPlugin.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/HttpOptions.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Interfaces/AnalyticsListener.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Protocols/WebContentCache.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/VideoPreviewFactory.h"
#include "Serialization/DataProtection.h"
#include "TestSupport/CacheSkin.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/MenuStackKit.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/VirtualTime.h"
#include "TestSupport/ZEMOAppKit.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

using tm::shared_ptr;
using tm::TDesC8;

// Held in a namespace-scope constant only so that the registration runs during static
// initialisation, before the tests start. GoogleTest takes ownership of the environment object, so
// nothing here may delete it.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using zemo_kit::AppKit;
using zemo_kit::kDefaultRO;
using zemo_kit::RecordingPlugin;
using zemo_kit::Text;

// Plug-in names straight after construction, before Init. The initialisation test extends a copy
// of this list and the null plug-in test uses its size, so a plug-in added, dropped or moved in
// the constructor has to be changed here too.
const std::vector<std::string> kConstructed = {
    "MetricsPlugin", "BackgroundManager",      "NotificationPane", "ApplicationVariables", "TimePlugin",
    "PlatformPlugin", "NavigationFooterPlugin", "PhoneNumberPlugin", "PaymentPlugin",       "RemainderPlugin"};

// A recording plug-in with a screen layer, added to the application.
shared_ptr<RecordingPlugin> AddLayer(ZEMO& app, AppKit& kit, bool throwOnLoad = false) {
    // The layer writes into the kit's journal under the name "Layer", which is where entries such
    // as "Layer:Load" come from. Both flags are set before AddPlugin, so the application never
    // sees a half-configured plug-in.
    shared_ptr<RecordingPlugin> layer(new RecordingPlugin("Layer", kit.journal));
    layer->layer = true;
    layer->throwOnLoad = throwOnLoad;
    app.AddPlugin(layer);
    return layer;
}

// ---- Construction ----

TEST(ZEMOTest, ConstructionBuildsPluginsBudgetsAndFlagsInOrder) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.Make();
    EXPECT_EQ(AppKit::Names(*app), kConstructed);
    // The budgets are megabytes turned into bytes: 25 * 1048576 = 26214400 for textures, and 10 *
    // 1048576 = 10485760 for images on the next line.
    EXPECT_EQ(app->GetTextureBudget(), 26214400u);
    EXPECT_EQ(app->GetImageBudget(), 10485760u);
    // The mask 2 picks the Windows-features flag, which is off unless the settings turn it on; the
    // mask 1 used further down is the right-to-left flag.
    EXPECT_EQ(app->GetLayoutFlags() & 2, 0);
    EXPECT_EQ(Text(GetVersionString()), "1.0.132");
    // Two calls have to give the same pointer: the version text lives in lasting storage and is
    // not built anew for each caller.
    EXPECT_EQ(GetVersionString().Ptr(), GetVersionString().Ptr());
    EXPECT_EQ(app->GetVersion(), 0x10001);
    // The controls scene, the styles and the menu stack are in place.
    EXPECT_TRUE(app->GetControlsScene().m_Root);
    EXPECT_EQ(Text(app->GetCssSection()), "Initial");
    EXPECT_TRUE(app->GetMediaPlayer());
    EXPECT_TRUE(app->GetMenuStack());
}

TEST(ZEMOTest, BudgetsRoundHalfAwayFromZeroAndWindowsFeaturesSetBitOne) {
    // 0.5 MB is exactly 524288 bytes. The image value comes to 0.524288 bytes, which truncation
    // would turn into a budget of 0, so it tells rounding apart from a plain cast.
    AppKit kit("<Settings><TextureCacheMaxSizeMb>0.5</TextureCacheMaxSizeMb>"
               "<ImageCacheMaxSizeMb>0.0000005</ImageCacheMaxSizeMb>"
               "<EnableWindowsFeatures>1</EnableWindowsFeatures></Settings>");
    shared_ptr<ZEMO> app = kit.Make();
    EXPECT_EQ(app->GetTextureBudget(), 524288u);
    EXPECT_EQ(app->GetImageBudget(), 1u);  // 0.524288 rounds up
    EXPECT_EQ(app->GetLayoutFlags() & 2, 2);
}

TEST(ZEMOTest, OnlyExactRightToLeftCodesMirror) {
    // "AR" shows that the comparison is case-sensitive, and "ara" that a code merely starting with
    // "ar" is not enough.
    const struct {
        const char* language;
        bool rightToLeft;
    } cases[] = {{"ar", true}, {"AR", false}, {"ara", false}, {"en", false}};
    for (const auto& row : cases) {
        AppKit kit(kDefaultRO, std::string("<Settings><Language>") + row.language + "</Language></Settings>");
        shared_ptr<ZEMO> app = kit.Make();
        // The renderer and the layout flags each carry the direction, and they must agree;
        // checking only one would let text and layout mirror differently.
        EXPECT_EQ(kit.skin.renderer->IsRightToLeft(), row.rightToLeft) << row.language;
        EXPECT_EQ((app->GetLayoutFlags() & 1) != 0, row.rightToLeft) << row.language;
    }
}

// "Automatic" (SelectedResolution -1) is the viewer's choice: each start uses the
// mode of its own window and the file keeps -1; a listed choice is kept as it is.
TEST(ZEMOTest, AutomaticScreenModeIsChosenAtEachStartAndStaysStored) {
    // The order of the modes matters: SelectedResolution is an index into this list, so 0 means
    // 1920x1080 and 1 means 1280x720. The first text holds the skin's settings, the second the
    // stored user settings with the automatic choice.
    AppKit kit("<Settings><Resolution><LogicalSize>1920 1080</LogicalSize><Id>1920x1080</Id></Resolution>"
               "<Resolution><LogicalSize>1280 720</LogicalSize><Id>1280x720</Id></Resolution></Settings>",
               "<Settings><SelectedResolution>-1</SelectedResolution></Settings>");
    // One whole program run: set the window size, build a new application, read the mode it
    // picked, save, and let the application go on return. The kit outlives the runs, so the
    // settings file written by one is read by the next.
    const auto start = [&kit](int32_t width, int32_t height) {
        kit.resolution.LogicalSize = {width, height};
        shared_ptr<ZEMO> app = kit.Make();
        const std::string mode = Text(app->GetSettings()->GetCurrentResolution().Id);
        app->SaveBeforeExit();
        return mode;
    };
    EXPECT_EQ(start(1280, 720), "1280x720");
    // Had the first run stored the mode it found, the file would now hold 1 and the next start, in
    // a 1920x1080 window, would wrongly come up as 1280x720.
    EXPECT_NE(kit.settings.Read("Settings.xml").find("<SelectedResolution>-1</SelectedResolution>"), std::string::npos);
    EXPECT_EQ(start(1920, 1080), "1920x1080");
    EXPECT_NE(kit.settings.Read("Settings.xml").find("<SelectedResolution>-1</SelectedResolution>"), std::string::npos);

    // A choice made during the session is stored and used from the next start.
    {
        kit.resolution.LogicalSize = {1920, 1080};
        shared_ptr<ZEMO> app = kit.Make();
        // GetFunctor only turns the command text into a callable; the trailing parentheses run it.
        app->GetFunctor(TDesC8("$Settings:Set:SelectedResolution:1"))();
        // The new choice does not touch the running session: the mode stays the one picked at
        // start although index 1 is now selected.
        EXPECT_EQ(Text(app->GetSettings()->GetCurrentResolution().Id), "1920x1080");
        app->SaveBeforeExit();
    }
    // The window is 1920x1080, yet index 1 gives 1280x720: a listed choice wins over the window
    // size.
    EXPECT_EQ(start(1920, 1080), "1280x720");
    EXPECT_NE(kit.settings.Read("Settings.xml").find("<SelectedResolution>1</SelectedResolution>"), std::string::npos);
}

TEST(ZEMOTest, NullPluginIsRefused) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.Make();
    LogCapture log;
    app->AddPlugin(nullptr);
    // The list keeps its constructed length, so the null pointer was not stored, where later loops
    // over the plug-ins would meet it.
    EXPECT_EQ(app->GetPlugins().size(), kConstructed.size());
    EXPECT_TRUE(log.Contains("E: AddPlugin: null plug-in refused"));
}

// ---- Initialisation ----

TEST(ZEMOTest, InitLogsEachStepAndAddsPluginsInOrder) {
    // Enabling the volume pane and the custom keys makes these steps log their normal line instead
    // of the disabled one. No update URL is given, so the list below ends with the update
    // service's disabled message.
    AppKit kit("<Settings><VolumePaneSettings Enabled=\"1\"/><CustomKeySettings Enabled=\"1\"/></Settings>",
               "<Settings><Language>en</Language><AppInitialCall>Login</AppInitialCall></Settings>");
    shared_ptr<ZEMO> app = kit.Make();
    // Added before Init, so the layer stands right behind the constructed plug-ins in the expected
    // order and is loaded by Init itself.
    AddLayer(*app, kit);
    LogCapture log;
    ASSERT_TRUE(app->Init());
    // These texts are compared letter for letter with the log, spelling included, so the list and
    // the code that logs them have to change together. A step that is switched off logs a line
    // starting with "!" after the level.
    const std::vector<std::string> steps = {
        "I: InitAudioService",    "I: InitNetworkServices", "I: InitRichText",         "I: InitMenuStack",
        "I: InitScheduleManager", "I: InitWebImagesCache",  "I: InitVideoTiles",       "I: InitBrowserService",
        "I: !RegularTexture service disabled",              "I: InitCustomKeyActions", "I: InitVolumePane",
        "I: InitCommonMenuScene", "I: InitUpdateService",   "I: !Update sevice disabled"};
    // Only lines found in the list are kept, so unrelated log output does not matter, while a
    // missing, repeated or swapped step makes the two vectors differ.
    std::vector<std::string> seen;
    for (const std::string& line : log.Lines())
        if (std::find(steps.begin(), steps.end(), line) != steps.end()) seen.push_back(line);
    EXPECT_EQ(seen, steps);

    // ZEMOUpdatePlugin is expected although the update service is disabled in this run: the
    // plug-in is added regardless of the service.
    std::vector<std::string> expected = kConstructed;
    for (const char* name : {"Layer", "TVService", "NetworkStatusViewPlugin", "NetworkSettingsPlugin", "KeyboardPlugin", "VolumePane",
                             "ZEMOUpdatePlugin", "AnalyticsSender", "AnalyticsDispatcher", "PlayerMenuPlugin",
                             "ProfilePlugin"})
        expected.push_back(name);
    EXPECT_EQ(AppKit::Names(*app), expected);
    // The screen layers were loaded and laid out for the logical size.
    EXPECT_EQ(kit.Count("Layer:Load"), 1u);
    EXPECT_EQ(kit.Count("Layer:Layout:1280x720"), 1u);
    EXPECT_TRUE(app->GetNotificationPane()->GetRoot());
    // The start action ("Login", answered by the layer) ran once, last.
    ASSERT_FALSE(kit.journal.empty());
    // Only the end of the entry is compared, because the part before ":Login" is the recording
    // plug-in's own prefix. Being the last entry shows that the action ran after the layer was
    // loaded and laid out.
    EXPECT_TRUE(kit.journal.back().ends_with(":Login")) << kit.journal.back();
    EXPECT_EQ(kit.CountEnding(":Login"), 1u);
    EXPECT_TRUE(app->GetModel());
    EXPECT_TRUE(app->GetAudioService());
    EXPECT_TRUE(app->GetScheduleManager());
    EXPECT_TRUE(app->GetBrowserService());
    EXPECT_TRUE(app->GetRichTextProvider());
    EXPECT_TRUE(app->GetWebContentCache());
    EXPECT_TRUE(app->GetVideoCache());
    EXPECT_FALSE(app->GetUpdateService());
}

TEST(ZEMOTest, DisabledStepsLogTheirMessagesAndAddNothing) {
    // The reverse of the run above: video off, no volume pane or custom key element, but an update
    // URL. The update step must therefore create its service and leave out the disabled message.
    AppKit kit("<Settings><InitVideo>0</InitVideo><UpdateServiceUrl>https://updates.example</UpdateServiceUrl>"
               "</Settings>");
    shared_ptr<ZEMO> app = kit.Make();
    LogCapture log;
    ASSERT_TRUE(app->Init());
    for (const char* line : {"I: !VideoTiles service disabled", "I: !CustomKeyActions service disabled",
                             "I: !VolumePane disabled"})
        EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_FALSE(log.Contains("I: !Update sevice disabled"));
    EXPECT_TRUE(app->GetUpdateService());
    EXPECT_FALSE(app->GetVideoCache());
    // A disabled feature has to be absent on both routes, the getter and the service lookup, so
    // callers can rely on a null result either way.
    EXPECT_EQ(app->GetService(tm::TypeOf<VideoCache*>()), nullptr);
    const std::vector<std::string> names = AppKit::Names(*app);
    EXPECT_EQ(std::count(names.begin(), names.end(), "KeyboardPlugin"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "VolumePane"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ZEMOUpdatePlugin"), 1);
}

TEST(ZEMOTest, ThrowingStepFailsInitLoudlyAndSkipsTheStartAction) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.Make();
    // The third argument makes the layer throw while it loads, which happens inside Init.
    AddLayer(*app, kit, true);
    LogCapture log;
    // The exception does not leave Init: it is caught, its text goes to the log behind "Init
    // failed: ", and the caller sees only false. The caller must therefore check the result, since
    // no model exists afterwards.
    EXPECT_FALSE(app->Init());
    EXPECT_TRUE(log.Contains("E: Init failed: layer broken"));
    EXPECT_EQ(kit.CountEnding(":Login"), 0u);
    EXPECT_FALSE(app->GetModel());
}

TEST(ZEMOTest, RegularTextureAskedBeforeInitIsInitialisedOnce) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.Make();
    // Asking for a texture by name creates the RegularTexture object on demand, even before Init
    // has run.
    tm::variant first = app->CreateValue(0, "$GetRegularTexture:Missing.xml");
    const shared_ptr<RegularTexture> texture = app->GetRegularTexture();
    ASSERT_TRUE(texture);
    app->CreateValue(0, "$GetRegularTexture:Other.xml");
    // The second request reuses the same object and only gives it a new name, so a pointer taken
    // after the first request stays valid.
    EXPECT_EQ(app->GetRegularTexture().get(), texture.get());
    EXPECT_EQ(Text(texture->GetName()), "Other.xml");
    LogCapture log;
    ASSERT_TRUE(app->Init());
    // Because the object already exists, Init logs the normal step here instead of the
    // "!RegularTexture service disabled" line seen in the ordinary start.
    EXPECT_TRUE(log.Contains("I: InitRegularTexture"));
}

// ---- Back-end, EPG and analytics set-up ----

TEST(ZEMOTest, ServerProtocolAndLoadEpgDecideServiceAndEpg) {
    {
        // Each block builds its own kit and application, so no setting or plug-in carries over.
        // With this protocol value no back-end service is created and no "TVService" plug-in is
        // listed.
        AppKit kit("<Settings ServerProtocol=\"Halden\"/>");
        shared_ptr<ZEMO> app = kit.MakeAndInit();
        EXPECT_FALSE(app->GetTVService());
        const std::vector<std::string> names = AppKit::Names(*app);
        EXPECT_EQ(std::count(names.begin(), names.end(), "TVService"), 0);
        // Without a back end the trackers take the host's HTTP manager, and the actions log.
        EXPECT_EQ(app->GetAnalyticsTrackers().size(), 2u);
        LogCapture log;
        // Connecting without a service is allowed: it logs a warning and returns, so callers need
        // not test for a back end first.
        app->ConnectModel();
        EXPECT_TRUE(log.Contains("W: ConnectModel: no back-end service"));
    }
    {
        // Turning the EPG off removes only its provider; the back-end service itself is still
        // created.
        AppKit kit("<Settings><LoadEpg>0</LoadEpg></Settings>");
        shared_ptr<ZEMO> app = kit.MakeAndInit();
        ASSERT_TRUE(app->GetTVService());
        EXPECT_FALSE(app->GetTVService()->GetEpgProvider());
    }
    {
        AppKit kit;
        shared_ptr<ZEMO> app = kit.MakeAndInit();
        ASSERT_TRUE(app->GetTVService());
        EXPECT_TRUE(app->GetTVService()->GetEpgProvider());
        EXPECT_TRUE(app->GetHttpOptions()->IsVerifyTls());
    }
}

TEST(ZEMOTest, UserAgentIsSetOnlyWhenGiven) {
    {
        AppKit kit;
        // The agent set beforehand is read first and compared afterwards, so the test does not
        // depend on what that default text is.
        const tm::CStringA before = kit.network->GetUserAgent();
        // The returned application is dropped at once. The network manager belongs to the kit and
        // keeps whatever the application set on it.
        kit.MakeAndInit();
        EXPECT_EQ(Text(kit.network->GetUserAgent()), Text(before));
    }
    {
        AppKit kit("<Settings><UserAgent>mirel-test/1</UserAgent></Settings>");
        kit.MakeAndInit();
        EXPECT_EQ(Text(kit.network->GetUserAgent()), "mirel-test/1");
    }
}

TEST(ZEMOTest, YouboraTrackerNeedsHostVersionAndPingTimeout) {
    // Two trackers are present in every row; the third appears only when all three values are
    // usable. A ping timeout of 0 counts as given and -1 does not, so the limit lies at zero, not
    // at a positive number. The last two rows leave out the host and the version in turn, with a
    // valid timeout.
    const struct {
        const char* youbora;
        size_t trackers;
    } cases[] = {
        {"<InitialHost>h.example</InitialHost><PluginVersion>6</PluginVersion><PingTimeout>-1</PingTimeout>", 2},
        {"<InitialHost>h.example</InitialHost><PluginVersion>6</PluginVersion><PingTimeout>0</PingTimeout>", 3},
        {"<PluginVersion>6</PluginVersion><PingTimeout>5</PingTimeout>", 2},
        {"<InitialHost>h.example</InitialHost><PingTimeout>5</PingTimeout>", 2},
    };
    for (const auto& row : cases) {
        AppKit kit(std::string("<Settings><YouboraAnalyticsSettings>") + row.youbora +
                   "</YouboraAnalyticsSettings></Settings>");
        shared_ptr<ZEMO> app = kit.MakeAndInit();
        EXPECT_EQ(app->GetAnalyticsTrackers().size(), row.trackers) << row.youbora;
    }
}

TEST(ZEMOTest, ResetServicesAppendsTheNewServiceAndMoreNetworkPlugins) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    // Holding the old service and model keeps them alive through the reset. Otherwise a new object
    // could be placed at the freed address and the pointer comparisons below would mean nothing.
    const shared_ptr<orb::HaldenService> old = app->GetTVService();
    const shared_ptr<orb::ZEMOModel> oldModel = app->GetModel();
    app->ResetServices();
    ASSERT_TRUE(app->GetTVService());
    EXPECT_NE(app->GetTVService().get(), old.get());
    EXPECT_NE(app->GetModel().get(), oldModel.get());
    const std::vector<std::string> names = AppKit::Names(*app);
    EXPECT_EQ(std::count(names.begin(), names.end(), "TVService"), 1);
    // The old service is taken out and the new one goes to the end, followed by a further pair of
    // network plug-ins. That puts it third from the end, with NetworkSettingsPlugin last, while
    // the earlier pair stays in the list and brings each count to 2.
    EXPECT_EQ(names[names.size() - 3], "TVService");
    EXPECT_EQ(std::count(names.begin(), names.end(), "NetworkStatusViewPlugin"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "NetworkSettingsPlugin"), 2);
    EXPECT_EQ(names.back(), "NetworkSettingsPlugin");
}

TEST(ZEMOTest, ConnectModelRestartsTheTwoHourReload) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    ASSERT_TRUE(app->GetTVService()->GetCacheReloader());
    // Reloads are recognised by "channels" in the URLs of the requests sent. Init sends requests
    // too, so the tests below compare with a count taken beforehand and not with zero.
    auto reloads = [&] {
        return std::count_if(kit.network->sent.begin(), kit.network->sent.end(), [](const auto& sent) {
            return sent.url.find("channels") != std::string::npos;
        });
    };
    const auto before = reloads();
    app->ConnectModel();
    // Connecting again after one hour must replace the first timer. At two hours in total the
    // first one would have fired, yet the count is unchanged; at three hours, two after the second
    // call, the reload goes out.
    kit.time.Advance(3600000);
    app->ConnectModel();
    kit.time.Advance(3600000);  // two hours after the first call
    EXPECT_EQ(reloads(), before);
    kit.time.Advance(3600000);  // two hours after the second
    EXPECT_GT(reloads(), before);
}

// The old service is gone when the timer fires (ASan would catch a dangling call).
TEST(ZEMOTest, ReloadTimerHoldsTheServiceWeakly) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    app->ConnectModel();
    // Unlike the reset test above, no reference to the old service is kept here, as that would
    // keep it alive and hide a bad call from the timer.
    app->ResetServices();  // the old service goes; its timer must not reach it
    // 7200000 ms are the full two hours, so the timer started by ConnectModel comes due. Getting
    // through this line without a crash is the whole check.
    kit.time.Advance(7200000);
    SUCCEED();
}

// ---- Teardown ----

TEST(ZEMOTest, TeardownLogsAndSavesTheMenuStackWithTheSkinId) {
    AppKit kit;
    {
        shared_ptr<ZEMO> app = kit.MakeAndInit();
        LogCapture log;
        // This gives up the test's reference while the log capture is still active, so the
        // destructor's line is caught. The settings file is read only after that, since the
        // teardown writes it.
        app = nullptr;
        EXPECT_TRUE(log.Contains("I: ~ZEMO"));
    }
    const std::string saved = kit.settings.Read("Settings.xml");
    EXPECT_NE(saved.find("MenuStack2"), std::string::npos) << saved;
    EXPECT_NE(saved.find("TestSkin"), std::string::npos) << saved;
}

// ---- Reload, styles and names ----

TEST(ZEMOTest, LoadCssSectionSurvivesReloadAndLayersReload) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    // Added after Init and therefore not loaded by it. With the journal cleared below, the single
    // "Layer:Load" counted later can come only from Reload.
    AddLayer(*app, kit);
    int32_t section = 0;
    ASSERT_TRUE(app->FindInt("$css:Section", section));
    EXPECT_EQ(section, 1);
    app->LoadCssSection("Other");
    kit.journal.clear();
    LogCapture log;
    app->Reload();
    ASSERT_TRUE(app->FindInt("$css:Section", section));
    // The value 1 belongs to the section "Initial" and 2 to "Other". Falling back to the initial
    // section on reload would show up as 1.
    EXPECT_EQ(section, 2);
    EXPECT_EQ(kit.Count("Layer:Load"), 1u);
    const std::vector<std::string> lines = log.Lines();
    const auto menu = std::find(lines.begin(), lines.end(), "I: InitCommonMenuScene");
    const auto rich = std::find(lines.begin(), lines.end(), "I: InitRichText");
    ASSERT_NE(menu, lines.end());
    // Both iterators point into the same vector, so the comparison is one of positions. Reload
    // handles the menu scene before the rich text, the opposite of the order in Init.
    EXPECT_LT(menu, rich);
}

TEST(ZEMOTest, GetObjectRoutesByDataSourceName) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    app->AddPlugin(shared_ptr<RecordingPlugin>(new RecordingPlugin("Unnamed", kit.journal)));
    shared_ptr<RecordingPlugin> named(new RecordingPlugin("Named", kit.journal));
    named->SetDataSourceName("Rec");
    app->AddPlugin(named);
    kit.journal.clear();
    // "Named" is named "Rec": asked with the rest only; the unnamed ones with the whole name.
    EXPECT_TRUE(app->GetObject("Rec:thing", nullptr, tm::TypeOf<shared_ptr<tm::BaseSGElement>>()));
    // "Rec:thing" is split at the colon: the plug-in whose data source is "Rec" gets "thing",
    // without its own prefix.
    EXPECT_EQ(kit.Count("Named:GetObject:thing"), 1u);
    EXPECT_EQ(kit.Count("Unnamed:GetObject:Rec:thing"), 1u);
    kit.journal.clear();
    // "Other" is nobody's data source name, so the named plug-in must not be handed the bare
    // "thing" and the lookup ends empty.
    EXPECT_FALSE(app->GetObject("Other:thing", nullptr, tm::TypeOf<shared_ptr<tm::BaseSGElement>>()));
    EXPECT_EQ(kit.Count("Named:GetObject:thing"), 0u);
}

TEST(ZEMOTest, TopViewsComeInTildeGroupsAndNothingElseMatches) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    Journal journal;
    shared_ptr<RecordingMenu> menu(new RecordingMenu("A", journal));
    // "$top_view" needs an open menu to find anything, which is also why it comes back empty after
    // CloseAll at the end.
    app->GetMenuStack()->PushMenu(menu, nullptr);
    // Each name is taken either alone or with a colon and a suffix. The second list holds the near
    // misses: one more letter without the colon must not match.
    for (const char* name : {"$NotificationPane", "$Background", "$Background:Blue", "$top_view", "$top_view:x"}) {
        shared_ptr<tm::BaseSGElement> view = app->GetTopView(name);
        ASSERT_TRUE(view) << name;
        // Whatever was asked for, the result is a group named "~", so callers cannot tell the
        // views apart by the name of the returned element.
        EXPECT_EQ(Text(view->m_Name), "~") << name;
    }
    for (const char* name : {"$NotificationPaneX", "$top_viewX", "$Backgrounds", "", "other"})
        EXPECT_FALSE(app->GetTopView(name)) << name;
    app->GetMenuStack()->CloseAll();
    EXPECT_FALSE(app->GetTopView("$top_view"));
}

// ---- Per frame and services ----

TEST(ZEMOTest, IdleCountRestartsWhileAMenuIsOpen) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    // Starts from an empty stack, because an open menu would hold the count at 0 from the first
    // tick.
    app->GetMenuStack()->CloseAll();
    Journal journal;
    shared_ptr<RecordingMenu> menu(new RecordingMenu("A", journal));
    std::vector<int32_t> counts;
    for (int tick = 1; tick <= 7; ++tick) {
        // The menu is pushed or closed before the tick of the same round, so ticks 3 and 4 already
        // run with the new state.
        if (tick == 3) app->GetMenuStack()->PushMenu(menu, nullptr);
        if (tick == 4) app->GetMenuStack()->CloseAll();
        app->Tick();
        counts.push_back(app->GetIdleTickCount());
    }
    // Idle hooks (count back to 0 without a menu) on ticks 2 and 6.
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 0, 0, 1, 0, 1, 0}));
}

TEST(ZEMOTest, FreedMemoryGoesBackOnceTheScreenSettlesAfterAMenuChange) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    VirtualTime time;
    Journal journal;
    shared_ptr<RecordingMenu> menu(new RecordingMenu("A", journal));
    // Moves the clock, runs one tick and returns the running total. The trim is decided within a
    // tick, so advancing the time alone would show nothing.
    const auto trimsAfter = [&](uint32_t ms) {
        time.Advance(ms);
        app->Tick();
        return app->GetMemoryTrimCount();
    };
    const int32_t start = trimsAfter(0);
    EXPECT_EQ(trimsAfter(ZEMO::kMemoryTrimSettleMs), start + 1);  // the screen the kit opened
    app->GetMenuStack()->PushMenu(menu, nullptr);
    // This tick is the first to see the new menu, and the settling time runs from here, not from
    // PushMenu. Counted from the push, the next step would already be at 10 + settle - 1 ms and
    // would trim too early; it must stay one millisecond short.
    EXPECT_EQ(trimsAfter(10), start + 1);
    EXPECT_EQ(trimsAfter(ZEMO::kMemoryTrimSettleMs - 1), start + 1);
    EXPECT_EQ(trimsAfter(1), start + 2);
    // Still: no more; the menu closed: once more, a second later.
    EXPECT_EQ(trimsAfter(5000), start + 2);
    // Closing a menu counts as a change just like opening one, so it earns one more trim after the
    // same wait.
    app->GetMenuStack()->CloseAll();
    EXPECT_EQ(trimsAfter(10), start + 2);
    EXPECT_EQ(trimsAfter(ZEMO::kMemoryTrimSettleMs), start + 3);
}

// Stream requests the application's back end was asked for, by channel.
size_t StreamRequests(const AppKit& kit, const std::string& channel) {
    // Looks for the channel between slashes, so "41" does not also match a longer number such as
    // "410". The cast is needed because count_if returns a signed type.
    return size_t(std::count_if(kit.network->sent.begin(), kit.network->sent.end(), [&channel](const auto& sent) {
        return sent.url.find("/channels/" + channel + "/stream") != std::string::npos;
    }));
}

TEST(ZEMOTest, VideoTileRequestsWaitUntilTheRunningTransitionEnds) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    const shared_ptr<VideoCache> cache = app->GetVideoCache();
    ASSERT_TRUE(cache);
    EXPECT_EQ(app->GetService(tm::TypeOf<VideoCache*>()), cache.get());
    // The cast gives the address of the interface part inside the cache object, which may differ
    // from the address of the object itself, so the two pointers can be compared.
    EXPECT_EQ(cache->GetTrackSource(), static_cast<tm::IVideoPreviewFactory*>(app->GetWebContentCache().get()));
    tm::StreamInfo info;
    // The type becomes part of the request path, which is why StreamRequests searches for
    // "/channels/".
    info.type = "channels";
    auto request = [&cache, &info](const char* id) {
        info.id = id;
        return cache->RequestStream(info, nullptr, nullptr);
    };
    // The framework finishes before every menu operation: with nothing running that holds nothing.
    app->FinishTransitionEffect();
    // The count must not drop below zero here, or the next effect would only bring it back to zero
    // and hold nothing.
    EXPECT_EQ(cache->GetHoldCount(), 0);

    TVGuideTransitionEffectFactory effects;
    app->RunTransitionEffect(effects.Create(nullptr, nullptr));
    const auto first = request("41");
    EXPECT_EQ(StreamRequests(kit, "41"), 0u);
    // A second effect ends the first; the requests wait for it too.
    app->RunTransitionEffect(effects.Create(nullptr, nullptr));
    const auto second = request("42");
    // One hold, not two: the second effect takes over from the first. Nothing may slip out in the
    // change either, so both requests are still unsent.
    EXPECT_EQ(cache->GetHoldCount(), 1);
    EXPECT_EQ(StreamRequests(kit, "41") + StreamRequests(kit, "42"), 0u);
    // Ending the effect releases the hold and sends the waiting requests, each exactly once.
    app->FinishTransitionEffect();
    EXPECT_EQ(cache->GetHoldCount(), 0);
    EXPECT_EQ(StreamRequests(kit, "41"), 1u);
    EXPECT_EQ(StreamRequests(kit, "42"), 1u);
    // A finish without a start sends nothing more; an empty effect holds nothing.
    app->FinishTransitionEffect();
    LogCapture log;
    app->RunTransitionEffect(nullptr);
    EXPECT_EQ(cache->GetHoldCount(), 0);
    // With nothing held, the request goes out at once. The total of 3 also shows that the extra
    // finish above did not send channels 41 and 42 again.
    const auto third = request("43");
    EXPECT_EQ(StreamRequests(kit, "41") + StreamRequests(kit, "42") + StreamRequests(kit, "43"), 3u);
}

TEST(ZEMOTest, PostedTasksRunOnEveryTick) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    app->GetMenuStack()->CloseAll();
    for (int i = 0; i < 5; ++i) app->Tick();  // the stack now skips unchanged frames
    int ran = 0;
    // The task is queued for the current thread and run by Tick on that same thread, so capturing
    // the local counter by reference is fine and needs no lock.
    tm::DispatchQueue::GetCurrent()->PostSafe([&ran] { ++ran; });
    app->Tick();
    EXPECT_EQ(ran, 1);
}

TEST(ZEMOTest, ScreenLayersDrawAfterFramesAndFollowTheViewport) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    AddLayer(*app, kit);
    kit.journal.clear();
    app->OnAfterDraw();
    // The whole journal is compared, so drawing must call the layer's Render once and nothing else
    // on it.
    EXPECT_EQ(kit.journal, (std::vector<std::string>{"Layer:Render"}));
    kit.journal.clear();
    // The first pair is the logical size and the second the size in pixels. The layer is laid out
    // for 1280x720, while the renderer's record takes the 32 pixels.
    app->UpdateViewport(1280, 720, 32, 18);
    EXPECT_EQ(kit.journal, (std::vector<std::string>{"Layer:Layout:1280x720"}));
    EXPECT_EQ(kit.skin.renderer->GetViewportRecord().PixelWidth, 32);
}

TEST(ZEMOTest, ServiceLookupAsksPluginsFirstAndMakesOneWorker) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    EXPECT_EQ(app->GetService(tm::TypeOf<ZEMO*>()), app.get());
    EXPECT_EQ(app->GetService(tm::TypeOf<ZEMOSettings*>()), app->GetSettings().get());
    EXPECT_EQ(app->GetService(tm::TypeOf<orb::ZEMOModel*>()), app->GetModel().get());
    EXPECT_EQ(app->GetService(tm::TypeOf<orb::WebContentCache*>()), app->GetWebContentCache().get());
    EXPECT_EQ(app->GetService(tm::TypeOf<tm::NetworkManager*>()), kit.network.get());
    EXPECT_EQ(app->GetService(tm::TypeOf<tm::HttpOptions*>()), app->GetHttpOptions().get());
    // GetService returns an untyped pointer to exactly the type asked for. The service has to be
    // cast to the interface before comparing, since the two addresses can differ.
    EXPECT_EQ(app->GetService(tm::TypeOf<orb::ITVService*>()),
              static_cast<orb::ITVService*>(app->GetTVService().get()));
    // Null because nothing has asked for a regular texture in this run; the object appears only on
    // demand.
    EXPECT_EQ(app->GetService(tm::TypeOf<RegularTexture*>()), nullptr);
    // The metrics and network-status plug-ins answer under their keys.
    auto* metrics = tm::FindService<orb::IMetricsService>(app.get());
    // The lookup goes by interface, and the cast back shows that the answer is the first
    // constructed plug-in, not some other implementation.
    EXPECT_EQ(dynamic_cast<MetricsPlugin*>(metrics), app->GetPlugins().front().get());
    EXPECT_NE(app->GetService(tm::TypeOf<NetworkStatusPlugin*>()), nullptr);
    // The variables plug-in as itself; what it stores reads back through the application's names.
    auto* variables = tm::FindService<zemo::ApplicationVariables>(app.get());
    ASSERT_NE(variables, nullptr);
    // Only the first colon separates name and text: "Ticker" is the name, and "a: b)" is kept
    // whole, with its own colon, space and bracket.
    variables->StoreString("Ticker:a: b)");
    tm::CString text;
    EXPECT_TRUE(app->GetString("$StoredString:Ticker", text));
    EXPECT_EQ(text, tm::CString(u"a: b)"));
    // The worker is made on the first request and returned again on the second. Being joinable
    // shows that its thread has been started.
    void* worker = app->GetService(tm::TypeOf<tm::Worker*>());
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(app->GetService(tm::TypeOf<tm::Worker*>()), worker);
    EXPECT_TRUE(static_cast<tm::Worker*>(worker)->IsJoinable());
    // A plug-in's answer wins over the application's own member.
    tm::HttpOptions own;
    shared_ptr<RecordingPlugin> offering(new RecordingPlugin("Offering", kit.journal));
    offering->options = &own;
    app->AddPlugin(offering);
    EXPECT_EQ(app->GetService(tm::TypeOf<tm::HttpOptions*>()), &own);
    // The application still holds the plug-in, and the local options are destroyed before the
    // application is. Clearing the pointer keeps the teardown from reaching a dead object.
    offering->options = nullptr;
}

// ---- Screenshot cleaner ----

TEST(ZEMOTest, ScreenshotCleanerRemovesOnlyItsOwnChild) {
    shared_ptr<tm::Group> scene = tm::Group::Create();
    shared_ptr<tm::Group> content = tm::Group::Create();
    // The cleaner finds its target by this name, so a scene has to contain a child called
    // "Content" for a screenshot.
    content->m_Name = "Content";
    shared_ptr<tm::Group> own = tm::Group::Create();
    content->AddChild(own);
    scene->AddChild(content);
    shared_ptr<tm::Group> menu = tm::Group::Create();
    {
        // The constructor appends the menu behind the existing child and the destructor takes it
        // out again at the end of the block, so the scene is changed only while the cleaner lives.
        ScreenshotCleaner cleaner(scene, menu);
        ASSERT_EQ(content->m_Children.size(), 2u);
        EXPECT_EQ(content->m_Children.back().get(), menu.get());
    }
    ASSERT_EQ(content->m_Children.size(), 1u);
    EXPECT_EQ(content->m_Children.front().get(), own.get());

    // The scene used next is empty. The constructor logs the error instead of throwing, and the
    // destructor then has to cope with never having attached anything.
    LogCapture log;
    { ScreenshotCleaner cleaner(tm::Group::Create(), menu); }
    EXPECT_TRUE(log.Contains("E: Menu content not found, it is impossible to do screenshot"));
}

}  // namespace
}  // namespace mirel::zemo
