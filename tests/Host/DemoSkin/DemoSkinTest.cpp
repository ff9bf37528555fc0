// The demo skin's load check, without a display: every XML file parses, every
// scene, menu and style file loads through the application's scene loader
// without unknown objects, every material compiles on the surfaceless EGL
// context, the language files load through the localizer and every file name
// the skin writes, and every file the client itself looks for at start-up,
// exists on its search path. The skin folder is globbed, so files added later
// are checked too. Then the screens that must say what they did: the factory
// reset's and the update question's safe focus, the settings' columns and
// marks, the date picker's columns, the volume pane's level and mute, the time
// zone's name, the profile switch, the player's own focus under the spectrum
// list, the sound-only player drawing only the bars' box, the players at the
// end of their stream, the players' bars stepping aside and coming back on a
// key, the film player's pause and seek keys, the players whose picture cannot come, the ad's loading line
// until its picture shows and while it stands still, the guide tile's reminder mark
// following its reminder, the reminder notice's whole times, the list guide's rows
// naming another day, the film list's hint without a card and the film list
// that could not load its films and asks again (from its first unanswered
// try), the sign-in refused at once without a user name, and the password
// field after a lost key.

#include "Core/DispatchQueue.h"
#include "Core/Exception.h"
#include "Core/Localizer.h"
#include "Core/Time.h"
#include "DataProvider/Future.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Controls/GuiMessageBox.h"
#include "Engine/Input/KeyAliases.h"
#include "Engine/Input/Keys.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Script/ScriptImpl.h"
#include "Engine/Templates/Generator.h"
#include "Engine/TextureCache/MaterialCache.h"
#include "FIO/VFS.h"
#include "Graphics/Appearance.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Renderer.h"
#include "Graphics/RichText.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"
#include "ORB_ZEMO/Player/AdMenu.h"
#include "ORB_ZEMO/Player/FrequenciesDP.h"
#include "ORB_ZEMO/Player/PlayerDataSource.h"
#include "ORB_ZEMO/Player/PlayerPlugin.h"
#include "ORB_ZEMO/Player/VolumePane.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/CastTileInfo.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "Serialization/DataProtection.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LocalClock.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NamedElements.h"
#include "TestSupport/RichTextKit.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/ToneFile.h"
#include "TestSupport/ValueProvider.h"
#include "TestSupport/VlcLibrary.h"
#include "TestSupport/ZEMOAppKit.h"
#include "VAST/VAST.h"
#include "VAST/VASTPlayer.h"
#include "Video/BrowserService.h"
#include "Video/VlcPlayer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <pango/pango.h>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tinyxml2.h>
#include <vector>

namespace mirel {
namespace {

namespace fs = std::filesystem;
using tm::shared_ptr;
using tm::TDesC8;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

const fs::path kRoot = MIREL_DEMO_SKIN;
const fs::path kSkin = kRoot / "Demo";
// The folders of the skin's search path, Common first (a resolution folder only adds files).
const std::vector<fs::path> kMounts = {kSkin / "Common", kSkin / "1280x720"};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of the skin with one of the extensions, sorted.
std::vector<fs::path> SkinFiles(const std::set<std::string>& extensions, const fs::path& under = kRoot) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(under))
        if (entry.is_regular_file() && extensions.count(entry.path().extension().string()))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string RootName(const fs::path& path) {
    tinyxml2::XMLDocument document;
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS || !document.RootElement()) return "";
    return document.RootElement()->Name();
}

bool IsMenuScene(const fs::path& path) {
    tinyxml2::XMLDocument document;
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS || !document.RootElement()) return false;
    const tinyxml2::XMLElement* root = document.RootElement();
    if (std::string(root->Name()) == "Menu") return true;
    const tinyxml2::XMLElement* first = root->FirstChildElement();
    return first && std::string(first->Name()) == "Menu";
}

// The files of every section of the style configuration (loaded into the sheets, not as scenes).
std::set<std::string> StyleFiles() {
    std::set<std::string> files;
    tinyxml2::XMLDocument config;
    if (config.LoadFile((kMounts[0] / "css_config.xml").c_str()) != tinyxml2::XML_SUCCESS) return files;
    for (const tinyxml2::XMLElement* section = config.RootElement()->FirstChildElement(); section;
         section = section->NextSiblingElement())
        for (const tinyxml2::XMLElement* sheet = section->FirstChildElement(); sheet; sheet = sheet->NextSiblingElement())
            if (const char* file = sheet->Attribute("File")) files.insert(file);
    return files;
}

// The lines that tell of an object the loader could not make.
std::vector<std::string> UnknownObjects(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines())
        if (line.find("W: Can't create object") != std::string::npos) lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

// Mounted behind the skin's folders: it is asked only for what no folder has,
// and keeps those names.
class MissingFiles final : public tm::FSFilter {
public:
    shared_ptr<tm::File> OpenFile(const OpenParams& params) override {
        Add(params.path);
        return nullptr;
    }
    shared_ptr<tm::FileInMemory> OpenFileInMemory(const TDesC8& path) override {
        Add(path);
        return nullptr;
    }
    bool Exists(const TDesC8& path) override {
        Add(path);
        return false;
    }
    bool Delete(const TDesC8&) override { return false; }
    bool GetLastWriteTime(const TDesC8&, uint64_t&) override { return false; }
    void ListFiles(const TDesC8&, std::vector<tm::CStringA>&) override {}
    void ListRoot(std::vector<tm::CStringA>*, std::vector<tm::CStringA>*) override {}
    tm::CStringA GetFullPath(const TDesC8&) override { return tm::CStringA(); }
    bool Rename(const TDesC8&, const TDesC8&) override { return false; }
    shared_ptr<tm::FileSystemIterator> CreateIterator() override { return nullptr; }

    std::set<std::string> names;

private:
    void Add(const TDesC8& path) { names.insert(std::string(path.Ptr(), size_t(path.Length()))); }
};

// The application object over the demo skin's seeds and both skin folders.
struct DemoApp {
    DemoApp() : kit(ReadFile(kRoot / "SettingsRO.xml"), ReadFile(kRoot / "Settings.xml")) {
        for (size_t i = 1; i < kMounts.size(); ++i)
            kit.skin.files->AddFilter(tm::CreateWin32Filter(TDesC8(kMounts[i].c_str())), 0, TDesC8("resolution"));
        kit.skin.files->AddFilter(missing, 0, TDesC8("missing"));
        kit.resolution.LogicalSize = {1920, 1080};
    }
    zemo_kit::AppKit kit;
    shared_ptr<MissingFiles> missing{new MissingFiles()};
};

TEST(DemoSkinTest, EveryXmlFileParses) {
    const std::vector<fs::path> files = SkinFiles({".xml", ".mat"});
    ASSERT_GE(files.size(), 20u);
    for (const fs::path& path : files) {
        tinyxml2::XMLDocument document;
        EXPECT_EQ(document.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS) << path << ": " << document.ErrorStr();
    }
}

TEST(DemoSkinTest, StartUpOpensTheSignInMenuAndEveryStyleSectionLoads) {
    DemoApp demo;
    LogCapture log;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const shared_ptr<tm::Menu> top = app->GetTopMenu();
    ASSERT_TRUE(top) << log.Text();
    EXPECT_EQ(zemo_kit::Text(top->GetSource()), "Login.xml");
    // Every section of the style configuration, the start-up one last again.
    tinyxml2::XMLDocument config;
    ASSERT_EQ(config.LoadFile((kMounts[0] / "css_config.xml").c_str()), tinyxml2::XML_SUCCESS);
    for (const tinyxml2::XMLElement* section = config.RootElement()->FirstChildElement("Section"); section;
         section = section->NextSiblingElement("Section"))
        EXPECT_NO_THROW(app->LoadCssSection(TDesC8(section->Attribute("Name")))) << section->Attribute("Name");
    app->LoadCssSection("Initial");
    EXPECT_EQ(UnknownObjects(log), std::vector<std::string>()) << Joined(UnknownObjects(log));
    EXPECT_TRUE(app->GetFunctor("$css:RunRootMenu"));
    // Every file the client itself looked for at start-up is in the skin.
    EXPECT_EQ(demo.missing->names, std::set<std::string>());
}

TEST(DemoSkinTest, EverySceneAndMenuLoadsThroughTheSceneLoader) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const std::set<std::string> styles = StyleFiles();
    size_t menus = 0;
    for (const fs::path& path : SkinFiles({".xml"}, kSkin)) {
        const std::string name = path.filename().string();
        if (RootName(path) != "Scene" || styles.count(name)) continue;
        SCOPED_TRACE(name);
        LogCapture log;
        if (IsMenuScene(path)) {
            ++menus;
            shared_ptr<tm::Menu> menu(new tm::Menu(TDesC8(name.c_str())));
            EXPECT_TRUE(menu->Reload(app->GetLoadContext())) << log.Text();
        } else {
            tm::GuiScene scene;
            EXPECT_TRUE(scene.Load(TDesC8(name.c_str()), app->GetLoadContext(), true)) << log.Text();
        }
        EXPECT_EQ(UnknownObjects(log), std::vector<std::string>()) << Joined(UnknownObjects(log));
    }
    EXPECT_GE(menus, 2u);  // Login.xml and Main.xml at least
}

// Once a control held the focus, a menu's "FocusLayer" holds a copy of the
// focus drawer's scene, ahead of the menu's own elements: a script's Modify
// by a name that scene also uses would reach the copy, not the menu's element.
TEST(DemoSkinTest, NoMenuWithAFocusLayerReusesTheFocusDrawersNames) {
    std::set<std::string> drawer;
    tinyxml2::XMLDocument focus;
    ASSERT_EQ(focus.LoadFile((kMounts[0] / "FocusFrame.xml").c_str()), tinyxml2::XML_SUCCESS);
    const std::function<void(const tinyxml2::XMLElement*, std::set<std::string>&)> names =
        [&names](const tinyxml2::XMLElement* element, std::set<std::string>& found) {
            for (; element; element = element->NextSiblingElement()) {
                // Script names are not element names.
                if (std::string(element->Name()) == "Scripts") continue;
                if (const char* name = element->Attribute("Name")) {
                    const std::string text = name;
                    found.insert(text.substr(text.rfind('|') == std::string::npos ? 0 : text.rfind('|') + 1));
                }
                names(element->FirstChildElement(), found);
            }
        };
    names(focus.RootElement(), drawer);
    ASSERT_EQ(drawer.count("FocusFrame"), 1u);
    size_t layered = 0;
    for (const fs::path& path : SkinFiles({".xml"}, kSkin)) {
        if (!IsMenuScene(path)) continue;
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS) << path;
        std::set<std::string> own;
        names(document.RootElement(), own);
        if (!own.count("FocusLayer")) continue;
        ++layered;
        for (const std::string& name : drawer) EXPECT_EQ(own.count(name), 0u) << path.filename() << ": " << name;
    }
    EXPECT_GE(layered, 10u);
}

TEST(DemoSkinTest, EveryMaterialCompilesOnTheHeadlessContext) {
    HeadlessGL gl;
    shared_ptr<tm::FileSystem> files(new tm::FileSystem());
    for (const fs::path& mount : kMounts) files->AddFilter(tm::CreateWin32Filter(TDesC8(mount.c_str())), 0, TDesC8("m"));
    // The shaders are read through the renderer's file system.
    shared_ptr<tm::GLRenderer> renderer(new tm::GLRenderer(gl.context, files, 0));
    shared_ptr<tm::MaterialCache> cache(new tm::MaterialCache(renderer, files));
    const std::vector<fs::path> materials = SkinFiles({".mat"});
    std::set<std::string> names;
    for (const fs::path& path : materials) names.insert(path.filename().string());
    for (const char* required : {"default_color.mat", "default_color_transp.mat", "default_texture.mat",
                                 "default_texture_transp.mat", "default_text.mat", "video_vlc.mat"})
        EXPECT_TRUE(names.count(required)) << required;
    for (const std::string& name : names) {
        LogCapture log;
        tm::MaterialCoreResult result;
        try {
            result = cache->GetMaterialCore(TDesC8(name.c_str()));
        } catch (const tm::Exception& e) {
            ADD_FAILURE() << name << ": " << e.Message() << '\n' << log.Text();
            continue;
        }
        EXPECT_TRUE(result.core) << name << '\n' << log.Text();
        EXPECT_FALSE(log.ContainsText("E: ")) << name << '\n' << log.Text();
    }
}

TEST(DemoSkinTest, EveryLanguageLoadsThroughTheLocalizerWithTheSameKeys) {
    tinyxml2::XMLDocument languages;
    ASSERT_EQ(languages.LoadFile((kMounts[0] / "Languages.xml").c_str()), tinyxml2::XML_SUCCESS);
    std::vector<std::string> codes;
    for (const tinyxml2::XMLElement* language = languages.RootElement()->FirstChildElement("Language"); language;
         language = language->NextSiblingElement("Language"))
        codes.push_back(language->Attribute("Id"));
    ASSERT_EQ(codes, (std::vector<std::string>{"en", "ru"}));
    const auto keysOf = [](const std::string& text) {
        std::set<std::string> keys;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (const size_t bar = line.find('|'); bar != std::string::npos) keys.insert(line.substr(0, bar));
        return keys;
    };
    const std::set<std::string> english = keysOf(ReadFile(kMounts[0] / "Loc_en.txt"));
    for (const std::string& code : codes) {
        SCOPED_TRACE(code);
        const std::string text = ReadFile(kMounts[0] / ("Loc_" + code + ".txt"));
        tm::COrbLocalizer localizer;
        LogCapture log;
        EXPECT_TRUE(localizer.Load(TDesC8(text.data(), int32_t(text.size()))));
        EXPECT_EQ(localizer.GetEntryCount(), keysOf(text).size()) << log.Text();
        EXPECT_EQ(keysOf(text), english);
        for (const char* key : {"ON NOW", "TODAY", "Season", "Episode", "From {0}", "First {0} for free", "days_one",
                                "days_few", "days_many", "Today", "Tomorrow", "Yesterday"})
            EXPECT_TRUE(localizer.Find(tm::CString::FromUtf8(TDesC8(key)))) << key;
    }
}

// The file names in a text: runs of name characters that end in one of the
// skin's file extensions ("PushMenu:Channels.xml", "name=fonts/DejaVuSans.ttf").
std::vector<std::string> FileNamesIn(const std::string& text) {
    static const char* const kExtensions[] = {".xml", ".png", ".jpg", ".mat", ".glsl", ".ttf", ".txt"};
    const auto nameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '/' || c == '-'; };
    std::vector<std::string> names;
    for (size_t i = 0; i < text.size();) {
        if (!nameChar(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && nameChar(text[end])) ++end;
        const std::string run = text.substr(i, end - i);
        for (const char* extension : kExtensions) {
            const std::string ext(extension);
            if (run.size() > ext.size() && run.compare(run.size() - ext.size(), ext.size(), ext) == 0) {
                names.push_back(run);
                break;
            }
        }
        i = end;
    }
    return names;
}

void CollectTexts(const tinyxml2::XMLElement* element, std::vector<std::string>& texts) {
    for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next())
        texts.push_back(attribute->Value());
    if (const char* text = element->GetText()) texts.push_back(text);
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        CollectTexts(child, texts);
}

TEST(DemoSkinTest, FileNamesAreFoundInAttributesAndTexts) {
    EXPECT_EQ(FileNamesIn("PushMenu:Channels.xml"), (std::vector<std::string>{"Channels.xml"}));
    EXPECT_EQ(FileNamesIn("name=fonts/DejaVuSans.ttf:size=40"), (std::vector<std::string>{"fonts/DejaVuSans.ttf"}));
    EXPECT_EQ(FileNamesIn("v1/channels.json demo@mirel.test"), (std::vector<std::string>{}));
}

TEST(DemoSkinTest, EveryFileNameTheSkinWritesExists) {
    size_t checked = 0;
    for (const fs::path& path : SkinFiles({".xml", ".mat"}, kSkin)) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS) << path;
        std::vector<std::string> texts;
        CollectTexts(document.RootElement(), texts);
        for (const std::string& text : texts)
            for (const std::string& name : FileNamesIn(text)) {
                // A path from the program folder, where the skin lies as "Skins".
                const std::string fromProgram = "Skins/Demo/";
                const bool found = name.rfind(fromProgram, 0) == 0
                                       ? fs::is_regular_file(kSkin / name.substr(fromProgram.size()))
                                       : std::any_of(kMounts.begin(), kMounts.end(), [&](const fs::path& mount) {
                                             return fs::is_regular_file(mount / name);
                                         });
                EXPECT_TRUE(found) << path.filename() << " names " << name;
                ++checked;
            }
    }
    EXPECT_GT(checked, 10u);
    // The seeds and the run check's step file stand beside the skin.
    for (const char* seed : {"SettingsRO.xml", "Settings.xml", "HaldenSettings.xml", "steps.txt"})
        EXPECT_TRUE(fs::is_regular_file(kRoot / seed)) << seed;
}

// What the buttons of the screens menu call when pressed: the first call of
// each that opens something (a call into a model of the style sheet, "$css:",
// only prepares it).
std::vector<std::string> ScreenButtonCalls() {
    std::vector<std::string> calls;
    tinyxml2::XMLDocument document;
    if (document.LoadFile((kMounts[0] / "Screens.xml").c_str()) != tinyxml2::XML_SUCCESS) return calls;
    std::vector<const tinyxml2::XMLElement*> pending = {document.RootElement()};
    while (!pending.empty()) {
        const tinyxml2::XMLElement* element = pending.back();
        pending.pop_back();
        const char* control = element->Attribute("Control");
        if (std::string(element->Name()) == "Frame" && control && std::string(control) == "button") {
            std::string call;
            if (const tinyxml2::XMLElement* scripts = element->FirstChildElement("Scripts"))
                for (const tinyxml2::XMLElement* script = scripts->FirstChildElement("Script"); script;
                     script = script->NextSiblingElement("Script"))
                    if (std::string(script->Attribute("Name")) == "OnClick")
                        for (const tinyxml2::XMLElement* each = script->FirstChildElement("Call"); each && call.empty();
                             each = each->NextSiblingElement("Call"))
                            if (std::string(each->Attribute("Functor")).rfind("$css:", 0) != 0)
                                call = each->Attribute("Functor");
            calls.push_back(call.empty() ? "<no OnClick call: " + std::string(element->Attribute("Name")) + ">" : call);
        }
        for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
            pending.push_back(child);
    }
    return calls;
}

// The screens menu is reached from the main menu; each of its buttons opens a
// menu that the application's factory makes (of the type the name asks for)
// and that loads, or calls an action the application answers.
TEST(DemoSkinTest, EveryButtonOfTheScreensMenuOpensAMenuThatLoads) {
    EXPECT_NE(ReadFile(kMounts[0] / "Main.xml").find("PushMenu:Screens.xml"), std::string::npos);
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const std::vector<std::string> calls = ScreenButtonCalls();
    EXPECT_GE(calls.size(), 4u);
    std::set<std::string> types;
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        const std::string prefix = "PushMenu:";
        // A computed call, "?'<action>:' + <address>": the action with some address.
        if (call.rfind("?'", 0) == 0) {
            const std::string action = call.substr(2, call.find('\'', 2) - 2) + "http://127.0.0.1:1/page.html";
            EXPECT_TRUE(app->GetFunctor(TDesC8(action.c_str())));
            continue;
        }
        if (call.rfind(prefix, 0) != 0) {
            EXPECT_TRUE(app->GetFunctor(TDesC8(call.c_str())));
            continue;
        }
        const std::string name = call.substr(prefix.size());
        LogCapture log;
        const shared_ptr<tm::Menu> menu = app->CreateMenu(TDesC8(name.c_str()), nullptr);
        ASSERT_TRUE(menu);
        EXPECT_TRUE(menu->Reload(app->GetLoadContext())) << log.Text();
        EXPECT_EQ(UnknownObjects(log), std::vector<std::string>()) << Joined(UnknownObjects(log));
        types.insert(zemo_kit::Text(menu->GetTypeName()));
    }
    EXPECT_TRUE(types.count("TimeZoneMenu"));
    EXPECT_TRUE(types.count("FactoryResetMenu"));
    // The update action opens one of these boxes; both are menus.
    for (const char* box : {"UpdateQuestionBox.xml", "UpdateMessageBox.xml"})
        EXPECT_TRUE(IsMenuScene(kMounts[0] / box)) << box;
}

// A browser that cannot start leaves the web page and the payment page on
// the screen, saying so; Back returns.
TEST(DemoSkinTest, TheWebPagesSayWhenTheBrowserCannotOpenThem) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    app->GetBrowserService()->SetOpener("/nonexistent/opener");
    for (const char* action : {"OpenWebViewMenu:http://127.0.0.1:1/page.html", "WebPayment:http://127.0.0.1:1/pay.html"}) {
        SCOPED_TRACE(action);
        const tm::Functor open = app->GetFunctor(TDesC8(action));
        ASSERT_TRUE(open);
        open();
        const shared_ptr<tm::Menu> page = app->GetTopMenu();
        ASSERT_TRUE(page);
        shared_ptr<tm::RichText> message;
        shared_ptr<tm::RichText> hint;
        for (const shared_ptr<tm::BaseSGElement>& root : page->GetContent()) {
            if (!message) message = tm::dynamic_pointer_cast<tm::RichText>(tm::FindElementByName(root, "Message"));
            if (!hint) hint = tm::dynamic_pointer_cast<tm::RichText>(tm::FindElementByName(root, "CloseHint"));
        }
        ASSERT_TRUE(message && hint);
        const std::u16string failed = u"The page could not be opened";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::u16string(message->m_Text.Ptr(), size_t(message->m_Text.Length())) != failed &&
               std::chrono::steady_clock::now() < deadline) {
            tm::DispatchQueue::GetCurrent()->Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(std::u16string(message->m_Text.Ptr(), size_t(message->m_Text.Length())), failed);
        // And how to close it.
        EXPECT_EQ(std::u16string(hint->m_Text.Ptr(), size_t(hint->m_Text.Length())), u"Back: close");
        EXPECT_EQ(app->GetTopMenu(), page);
        page->OnKeyUp(tm::KeyBack);
        tm::DispatchQueue::GetCurrent()->Process();
        EXPECT_NE(app->GetTopMenu(), page);
    }
}

// The web image tracks (by element or class name) of an element and below.
void CollectWebImages(const tinyxml2::XMLElement* element, std::vector<const tinyxml2::XMLElement*>& found) {
    const char* className = element->Attribute("ClassName");
    const std::string kind = className ? className : element->Name();
    if (kind == "LiveImageSequence" || std::string(element->Name()) == "LiveImageSequence") found.push_back(element);
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        CollectWebImages(child, found);
}

// A web image track is advanced through its loading fallback until its picture
// arrives: a fallback without a control of its own stops the track before its
// first request, and the picture never comes.
TEST(DemoSkinTest, EveryWebImageLoadingFallbackHasItsOwnControl) {
    for (const fs::path& path : SkinFiles({".xml"}, kSkin)) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS) << path;
        std::vector<const tinyxml2::XMLElement*> images;
        CollectWebImages(document.RootElement(), images);
        for (const tinyxml2::XMLElement* image : images) {
            const tinyxml2::XMLElement* fallback = image->FirstChildElement("LoadingFallback");
            if (!fallback) continue;
            EXPECT_TRUE(fallback->FirstChildElement("AnimaControl"))
                << path.filename() << " line " << fallback->GetLineNum();
        }
    }
}

// ---- Screens that say what they did ----

std::string Utf8(const tm::CString& text) {
    const tm::CStringA narrow = tm::CStringA::FromWide(text.Des());
    return std::string(narrow.Ptr(), size_t(narrow.Length()));
}

// The text a scene's RichText of that name shows; "<none>" when there is no such element.
std::string TextOf(const shared_ptr<tm::BaseSGElement>& root, const char* name) {
    auto* text = dynamic_cast<tm::RichText*>(tm::FindElementByName(root, name).get());
    return text ? Utf8(text->m_Text) : "<none>";
}

bool IsEnabled(const shared_ptr<tm::BaseSGElement>& root, const char* name) {
    const shared_ptr<tm::BaseSGElement> element = tm::FindElementByName(root, name);
    return element && element->m_Enabled > 0.0f;
}

shared_ptr<tm::BaseSGElement> RootOf(const shared_ptr<tm::Menu>& menu) {
    return shared_ptr<tm::BaseSGElement>(menu->GetMenuInfo());
}

// The edit control of a menu's field frame of that name; null when there is none.
tm::Edit* EditOf(const shared_ptr<tm::Menu>& menu, const char* name) {
    const auto frame = tm::SGConvert<tm::Frame>(tm::FindElementByName(RootOf(menu), name));
    return frame ? dynamic_cast<tm::Edit*>(frame->m_ControlObject.get()) : nullptr;
}

// The menu a functor of the application pushes, on top of the sign-in menu.
shared_ptr<tm::Menu> Push(const shared_ptr<zemo::ZEMO>& app, const char* functor) {
    const tm::Functor push = app->GetFunctor(TDesC8(functor));
    if (!push) return nullptr;
    push();
    return app->GetTopMenu();
}

void PressEnter(const shared_ptr<zemo::ZEMO>& app) { app->OnRepeaterKeyPress(tm::KeyEnter); }

// The sign-in menu a fresh demo app opens on; null when another one is on top.
shared_ptr<tm::Menu> SignInMenu(const shared_ptr<zemo::ZEMO>& app) {
    shared_ptr<tm::Menu> top = app->GetTopMenu();
    return top && zemo_kit::Text(top->GetSource()) == "Login.xml" ? top : nullptr;
}

// A few turns of the main loop: what a script asked for is built and drawn.
void Settle(const shared_ptr<zemo::ZEMO>& app) {
    for (int turn = 0; turn < 3; ++turn) app->Tick();
}

void PressAndRelease(const shared_ptr<zemo::ZEMO>& app, tm::EKeyCode key) {
    app->OnRepeaterKeyDown(key);
    app->OnRepeaterKeyPress(key);
    app->OnRepeaterKeyUp(key);
}

// A destructive question opens on its harmless answer: Enter alone closes the
// factory reset and resets nothing; the reset stays one Left away.
TEST(DemoSkinTest, FactoryResetOpensFocusedOnCancel) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const shared_ptr<tm::Menu> login = app->GetTopMenu();
    LogCapture log;
    shared_ptr<tm::Menu> reset = Push(app, "PushMenu:FactoryResetMenu:FactoryReset.xml");
    ASSERT_TRUE(reset && reset != login) << log.Text();
    ASSERT_TRUE(reset->GetFocusable("Control:Cancel"));
    EXPECT_EQ(reset->GetFocused(), reset->GetFocusable("Control:Cancel"));
    EXPECT_TRUE(IsEnabled(RootOf(reset), "CancelFocus"));
    EXPECT_FALSE(IsEnabled(RootOf(reset), "ResetFocus"));
    PressEnter(app);
    ASSERT_TRUE(app->GetTopMenu());
    EXPECT_EQ(zemo_kit::Text(app->GetTopMenu()->GetSource()), "Login.xml");
    EXPECT_FALSE(log.ContainsText("PlatformActionsFake::FactoryReset")) << log.Text();

    reset = Push(app, "PushMenu:FactoryResetMenu:FactoryReset.xml");
    ASSERT_TRUE(reset);
    app->OnRepeaterKeyPress(tm::KeyLeft);
    EXPECT_EQ(reset->GetFocused(), reset->GetFocusable("Control:Reset"));
    PressEnter(app);
    EXPECT_TRUE(log.ContainsText("PlatformActionsFake::FactoryReset")) << log.Text();
    // This build's platform only logs the reset: the screen says nothing was reset.
    EXPECT_EQ(TextOf(RootOf(reset), "Status"), "This computer cannot be reset") << log.Text();
}

// A sign-in field at its 128 characters says over it that it takes no more,
// and no longer once shorter (the field's scripts reach that line through the
// menu's).
TEST(DemoSkinTest, AFullSignInFieldSaysItTakesNoMore) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const shared_ptr<tm::Menu> login = SignInMenu(app);
    ASSERT_TRUE(login);
    for (const std::string name : {"User", "Password"}) {
        SCOPED_TRACE(name);
        tm::Edit* edit = EditOf(login, name.c_str());
        ASSERT_TRUE(edit);
        const std::string limit = name + "Limit";
        EXPECT_FALSE(IsEnabled(RootOf(login), limit.c_str()));
        const std::u16string typed(130, u'a');
        edit->InsertText(tm::TDesCW(typed.data(), int32_t(typed.size())));
        EXPECT_EQ(edit->GetText().Length(), 128);
        EXPECT_TRUE(IsEnabled(RootOf(login), limit.c_str()));
        edit->KeyCommand(tm::KeyBackspace);
        EXPECT_FALSE(IsEnabled(RootOf(login), limit.c_str()));
    }
}

// A sign-in refusal takes the status line's place on the button until the
// viewer edits a field: the first edit brings "Press Enter to sign in" back.
TEST(DemoSkinTest, ASignInRefusalGoesAtTheFirstEditOfAField) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const shared_ptr<tm::Menu> login = SignInMenu(app);
    ASSERT_TRUE(login);
    const tm::ProviderFunction failed = login->FindFunction("SignInFailed");
    ASSERT_TRUE(failed);
    const auto shown = [&login] {
        const bool refusal = IsEnabled(RootOf(login), "Refusal");
        EXPECT_NE(refusal, IsEnabled(RootOf(login), "Status"));  // one line on the button
        return TextOf(RootOf(login), refusal ? "Refusal" : "Status");
    };
    EXPECT_EQ(shown(), "Press Enter to sign in");
    const struct {
        const char* field;
        int code;
        const char16_t* error;
        const char* refusal;
    } rows[] = {{"Password", 401, u"invalid_credentials", "Wrong password"},
                {"User", 404, u"unknown_user", "No account with this user name"},
                {"User", 0, u"", "No connection to the service"},
                {"Password", 503, u"unavailable", "No connection to the service"},
                {"Password", 400, u"invalid_request", "Sign-in failed"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.refusal);
        // The refusal's data: "Code" as an int, "Error" as a wide text.
        const auto data = tm::make_shared<ValueProvider>();
        data->values["Code"] = row.code;
        data->texts["Error"] = tm::CString(row.error);
        failed(data);
        EXPECT_EQ(shown(), row.refusal);
        tm::Edit* edit = EditOf(login, row.field);
        ASSERT_TRUE(edit);
        edit->InsertText(tm::TDesCW(u"a", 1));
        EXPECT_EQ(shown(), "Press Enter to sign in");
        edit->KeyCommand(tm::KeyBackspace);
        EXPECT_EQ(shown(), "Press Enter to sign in");
    }
}

// Enter with the user field empty asks the back end nothing: the refusal says
// the user name is missing, as the back end's refusals say theirs, the focus
// stays in the field and the stored account stays; the first letter typed
// takes the refusal off the button.
TEST(DemoSkinTest, ASignInWithoutAUserNameIsRefusedAtOnce) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const shared_ptr<tm::Menu> login = SignInMenu(app);
    ASSERT_TRUE(login);
    const tm::Functor focusUser = login->FindFunctor("ResetFocus:Control:User");
    ASSERT_TRUE(focusUser);
    focusUser();
    tm::Edit* edit = EditOf(login, "User");
    ASSERT_TRUE(edit);
    edit->SetText(tm::CString());
    tm::CStringA stored;
    ASSERT_TRUE(app->FindStringId("protocol:Username", stored));
    const size_t sent = demo.kit.network->sent.size();
    LogCapture log;
    PressAndRelease(app, tm::KeyEnter);
    Settle(app);
    EXPECT_TRUE(log.Contains("I: sign-in refused: no user name")) << log.Text();
    EXPECT_EQ(demo.kit.network->sent.size(), sent);
    EXPECT_EQ(app->GetTopMenu(), login);
    EXPECT_EQ(login->GetFocused(), login->GetFocusable("Control:User"));
    EXPECT_TRUE(IsEnabled(RootOf(login), "Refusal"));
    EXPECT_FALSE(IsEnabled(RootOf(login), "Status"));
    EXPECT_EQ(TextOf(RootOf(login), "Refusal"), "No user name given");
    EXPECT_FALSE(app->GetNotificationPane()->GetProvider());
    tm::CStringA kept;
    EXPECT_TRUE(app->FindStringId("protocol:Username", kept));
    EXPECT_EQ(kept, stored);
    edit->InsertText(tm::TDesCW(u"a", 1));
    EXPECT_FALSE(IsEnabled(RootOf(login), "Refusal"));
    EXPECT_EQ(TextOf(RootOf(login), "Status"), "Press Enter to sign in");
}

// The password field shows what is stored: dots for a stored password, and
// nothing once a lost key (an unusable DataProtection.key set aside, a new key
// made) reads it as absent. Then Enter with the field empty asks the back end
// nothing: the refusal says the password is missing and the focus goes to
// that field for the viewer to type it.
TEST(DemoSkinTest, AfterALostKeyThePasswordFieldIsEmptyAndEnterAsksForIt) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost key" : "key kept");
        DemoApp demo;
        const tm::CStringA protectedPassword = tm::ProtectString("secret");
        demo.kit.settings.Write("HaldenSettings.xml",
                                "<Settings Username=\"ann\" Pwd=\"" + zemo_kit::Text(protectedPassword) + "\"/>");
        if (lost) {
            std::ofstream(fs::path(demo.kit.keys.Root()) / "DataProtection.key", std::ios::trunc) << "short";
            tm::SetDataProtectionFolder(TDesC8(demo.kit.keys.Root().c_str()));  // the key in memory goes
        }
        LogCapture log;
        shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
        const shared_ptr<tm::Menu> login = SignInMenu(app);
        ASSERT_TRUE(login) << log.Text();
        const auto* hint = dynamic_cast<const tm::Label*>(
            tm::FindElementByName(tm::FindElementByName(RootOf(login), "PasswordHint"), "HintText").get());
        ASSERT_TRUE(hint);
        EXPECT_EQ(Utf8(hint->m_Text), lost ? "" : "••••••••••") << log.Text();
        int32_t stored = -1;
        EXPECT_TRUE(app->FindInt("IsPasswordStored", stored));
        EXPECT_EQ(stored, lost ? 0 : 1);
        if (!lost) continue;

        const size_t sent = demo.kit.network->sent.size();
        PressAndRelease(app, tm::KeyEnter);
        Settle(app);
        EXPECT_TRUE(log.Contains("I: sign-in refused: no password")) << log.Text();
        EXPECT_EQ(demo.kit.network->sent.size(), sent);
        EXPECT_EQ(app->GetTopMenu(), login);
        EXPECT_EQ(TextOf(RootOf(login), "Refusal"), "No password given");
        EXPECT_TRUE(IsEnabled(RootOf(login), "Refusal"));
        EXPECT_EQ(login->GetFocused(), login->GetFocusable("Control:Password"));
        EXPECT_FALSE(app->GetNotificationPane()->GetProvider());
    }
}

TEST(DemoSkinTest, UpdateQuestionOpensOnLaterAndBackPostpones) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const shared_ptr<tm::Menu> login = app->GetTopMenu();
    std::vector<std::string> answers;
    const auto ask = [&answers] {
        return tm::MessageBox::Create("UpdateQuestionBox.xml", tm::CString(),
                                      tm::MakeStaticFunctor([&answers] { answers.push_back("install"); }),
                                      tm::MakeStaticFunctor([&answers] { answers.push_back("later"); }));
    };
    LogCapture log;
    shared_ptr<tm::MessageBox> box = ask();
    ASSERT_TRUE(box) << log.Text();
    EXPECT_EQ(box->GetFocused(), box->GetFocusable("Control:Cancel"));
    EXPECT_TRUE(IsEnabled(RootOf(box), "CancelFocus"));
    EXPECT_FALSE(IsEnabled(RootOf(box), "OkFocus"));
    app->OnRepeaterKeyUp(tm::KeyBack);
    EXPECT_EQ(app->GetTopMenu(), login);
    EXPECT_EQ(answers, (std::vector<std::string>{"later"}));

    box = ask();
    ASSERT_TRUE(box);
    app->OnRepeaterKeyPress(tm::KeyLeft);
    EXPECT_EQ(box->GetFocused(), box->GetFocusable("Control:Ok"));
    PressEnter(app);
    EXPECT_EQ(answers, (std::vector<std::string>{"later", "install"}));
}

// The settings' two columns: Left and Right cross between the language list
// and the screen sizes; the mark follows the stored screen size at once.
TEST(DemoSkinTest, SettingsReachEveryListAndMarkTheChosenScreenSize) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    LogCapture log;
    const shared_ptr<tm::Menu> settings = Push(app, "PushMenu:SettingsMenu.xml");
    ASSERT_TRUE(settings) << log.Text();
    const shared_ptr<tm::BaseSGElement> root = RootOf(settings);
    const shared_ptr<tm::Focusable> automatic = settings->GetFocusable("Control:ResolutionAuto");
    ASSERT_TRUE(automatic);
    EXPECT_EQ(settings->GetFocused(), automatic);
    const auto marks = [&root] {
        return std::vector<bool>{IsEnabled(root, "ResolutionAutoMark"), IsEnabled(root, "ResolutionLargeMark"),
                                 IsEnabled(root, "ResolutionSmallMark")};
    };
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, false}));

    app->OnRepeaterKeyPress(tm::KeyLeft);
    const shared_ptr<tm::Focusable> language = settings->GetFocused();
    ASSERT_TRUE(language);
    EXPECT_NE(language, settings->GetFocusable("Control:NetworkTest"));
    EXPECT_EQ(language, settings->GetFocusable("Component:LanguageList:Current"));
    app->OnRepeaterKeyPress(tm::KeyRight);
    EXPECT_EQ(settings->GetFocused(), automatic);

    app->OnRepeaterKeyPress(tm::KeyDown);
    app->OnRepeaterKeyPress(tm::KeyDown);
    EXPECT_EQ(settings->GetFocused(), settings->GetFocusable("Control:ResolutionSmall"));
    PressEnter(app);
    EXPECT_EQ(app->GetSettings()->SelectedResolution, 1);
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, true}));
    app->OnRepeaterKeyPress(tm::KeyDown);
    EXPECT_EQ(settings->GetFocused(), settings->GetFocusable("Control:NetworkTest"));
    app->OnRepeaterKeyPress(tm::KeyLeft);
    EXPECT_EQ(settings->GetFocused(), settings->GetFocusable("Component:LanguageList:Current"));
}

// The oldest request on its way whose address holds `part`, if one is.
shared_ptr<tm::NetworkRequest> PendingTo(RecordingNetworkManager& network, const char* part) {
    for (const shared_ptr<tm::NetworkRequest>& request : network.pending)
        if (RecordingNetworkManager::Text(request->GetUrl()).find(part) != std::string::npos) return request;
    return nullptr;
}

// A run of the network test ends with its mark and its words: a measured
// quality beside a green ("High", "Middle") or amber ("Low") mark; a run whose
// downloads failed, refused or cut short each time, or that measured nothing,
// says it failed beside a red mark, never the good result's. In both languages.
TEST(DemoSkinTest, TheNetworkTestMarksAFailedRunAsFailed) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    RecordingNetworkManager& network = *demo.kit.network;
    const tm::ErrorReason refused{tm::CString(u"Couldn't connect to server"), tm::CString(), -7};
    const tm::ErrorReason cut{tm::CString(u"Transferred a partial file"), tm::CString(), -18};
    enum class Download { Refused, Cut, Done };
    const Download refuse = Download::Refused, done = Download::Done;
    const struct {
        const char* name;
        Download first, second;  // the demo's two files (256 and 1024), on every attempt
        double seconds;          // a download done takes
        const char* mark;
        const char* english;
        const char* russian;
    } rows[] = {
        {"refused", refuse, refuse, 0, "NetworkFailedMark", "The connection test failed",
         "Проверка соединения не удалась"},
        {"second file cut", done, Download::Cut, 1, "NetworkFailedMark", "The connection test failed",
         "Проверка соединения не удалась"},
        {"no time measured", done, done, 0, "NetworkFailedMark", "The connection test failed",
         "Проверка соединения не удалась"},
        {"slow", done, done, 5000, "NetworkLowMark", "Connection quality: Low", "Качество соединения: низкое"},
        {"middling", done, done, 2000, "NetworkGoodMark", "Connection quality: Middle", "Качество соединения: среднее"},
        {"fast", done, done, 1, "NetworkGoodMark", "Connection quality: High", "Качество соединения: высокое"},
    };
    const char* const marks[] = {"NetworkGoodMark", "NetworkLowMark", "NetworkFailedMark"};
    LogCapture log;
    for (const char* language : {"en", "ru"}) {
        app->GetFunctor(TDesC8((std::string("ChangeLanguage:") + language).c_str()))();
        const shared_ptr<tm::Menu> settings = Push(app, "PushMenu:SettingsMenu.xml");
        ASSERT_TRUE(settings) << log.Text();
        const shared_ptr<tm::BaseSGElement> root = RootOf(settings);
        for (int i = 0; i < 3; ++i) app->OnRepeaterKeyPress(tm::KeyDown);
        ASSERT_EQ(settings->GetFocused(), settings->GetFocusable("Control:NetworkTest"));
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(language) + " " + row.name);
            PressEnter(app);
            for (const char* mark : marks) EXPECT_FALSE(IsEnabled(root, mark)) << mark;
            // Each attempt takes the list from its first file until a download fails;
            // the next starts 600 ms later, and the third failure ends the run.
            for (int attempt = 0; attempt < 3 && PendingTo(network, "/speedtest/"); ++attempt) {
                for (const Download outcome : {row.first, row.second}) {
                    const shared_ptr<tm::NetworkRequest> file = PendingTo(network, "/speedtest/");
                    ASSERT_TRUE(file) << log.Text();
                    if (outcome != Download::Done) {
                        network.Fail(file, outcome == Download::Refused ? refused : cut);
                        break;
                    }
                    file->SetStatistics(1, 1, row.seconds);
                    network.Answer(file, 200);
                }
                demo.kit.time.Advance(600);
            }
            EXPECT_FALSE(PendingTo(network, "/speedtest/"));
            for (const char* mark : marks) EXPECT_EQ(IsEnabled(root, mark), mark == std::string(row.mark)) << mark;
            EXPECT_EQ(TextOf(root, "NetworkResult"), language == std::string("en") ? row.english : row.russian);
        }
        app->CloseTop();
    }
}

// The picker's model set to a date and time, through the functors the skin calls.
shared_ptr<tm::SceneDataProvider> PickerModel(const shared_ptr<zemo::ZEMO>& app,
                                              std::initializer_list<std::string> sets) {
    shared_ptr<tm::SceneDataProvider> model = app->GetItem(TDesC8("$css:DateTimePicker"));
    if (!model) return nullptr;
    for (const std::string& set : sets) {
        const tm::Functor functor = model->GetFunctor(TDesC8(set.c_str()));
        if (!functor) return nullptr;
        functor();
    }
    return model;
}

int PickerInt(const shared_ptr<tm::SceneDataProvider>& model, const char* name) {
    int32_t value = -1;
    return model->GetInt(TDesC8(name), value) ? value : -1;
}

// The values of the column of that item type ("Day", "Month", ...) that its
// page shows, or only those whose plate marks them as chosen, read from the
// cells' texts.
std::vector<std::string> CellsIn(const shared_ptr<tm::BaseSGElement>& root, const char* item, bool chosenOnly) {
    std::vector<std::string> cells;
    std::function<void(const shared_ptr<tm::BaseSGElement>&)> walk = [&](const shared_ptr<tm::BaseSGElement>& element) {
        auto* group = dynamic_cast<tm::Group*>(element.get());
        if (!group) return;
        if (group->m_Name == TDesC8(item) && (!chosenOnly || IsEnabled(element, "CellChosen")))
            cells.push_back(TextOf(element, "CellText"));
        for (const auto& child : group->m_Children) walk(child);
    };
    walk(root);
    return cells;
}

std::vector<std::string> ChosenIn(const shared_ptr<tm::BaseSGElement>& root, const char* item) {
    return CellsIn(root, item, true);
}

// Main-loop turns over 200 ms of the kit's clock: the chosen plates' animators run their course.
void SettleAnimations(DemoApp& demo, const shared_ptr<zemo::ZEMO>& app) {
    for (int turn = 0; turn < 8; ++turn) {
        demo.kit.time.Advance(25);
        app->Tick();
    }
}

// The focused cell's row in its column (five rows 100 apart from y 230).
int FocusedRow(const shared_ptr<tm::Menu>& menu) {
    const shared_ptr<tm::Focusable> focused = menu->GetFocused();
    return focused ? int((focused->GetCenter().y - 230.0f) / 100.0f) : -1;
}

// Up and Down choose a value; a column the focus left marks its chosen value,
// and Left and Right land on it; Enter, in any column, takes what every column
// shows. The selection line says that date all along, dimmed until it is taken.
TEST(DemoSkinTest, DatePickerEnterTakesWhatEveryColumnShows) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const shared_ptr<tm::SceneDataProvider> model =
        PickerModel(app, {"SetYear:2026", "SetMonth:11", "SetDay:14", "SetHour:10", "SetMinute:20"});
    ASSERT_TRUE(model);
    LogCapture log;
    const shared_ptr<tm::Menu> picker = Push(app, "PushMenu:DateTimePicker.xml");
    ASSERT_TRUE(picker) << log.Text();
    const shared_ptr<tm::BaseSGElement> root = RootOf(picker);
    SettleAnimations(demo, app);
    ASSERT_EQ(picker->GetFocused(), picker->GetFocusable("Component:DaysList:Current"));
    EXPECT_EQ(FocusedRow(picker), 3);  // 14 on the page of 11 to 15
    EXPECT_EQ(ChosenIn(root, "Day"), std::vector<std::string>{});
    EXPECT_EQ(ChosenIn(root, "Month"), std::vector<std::string>{Utf8(tm::GetMonthName(12))});
    EXPECT_EQ(ChosenIn(root, "Year"), std::vector<std::string>{"2026"});
    EXPECT_EQ(ChosenIn(root, "Hour"), std::vector<std::string>{"10"});
    EXPECT_EQ(ChosenIn(root, "Minute"), std::vector<std::string>{"20"});

    app->OnRepeaterKeyPress(tm::KeyUp);
    app->OnRepeaterKeyPress(tm::KeyRight);
    SettleAnimations(demo, app);
    EXPECT_EQ(picker->GetFocused(), picker->GetFocusable("Component:MonthsList:Current"));
    EXPECT_EQ(FocusedRow(picker), 1);  // December
    EXPECT_EQ(ChosenIn(root, "Day"), std::vector<std::string>{"13"});
    EXPECT_EQ(ChosenIn(root, "Month"), std::vector<std::string>{});
    EXPECT_EQ(PickerInt(model, "SelectedDay"), 14);  // chosen, not taken
    EXPECT_EQ(TextOf(root, "SelectionPending"), "Selected: 13.12.2026, 10 h 20 min");
    EXPECT_TRUE(IsEnabled(root, "SelectionPending"));
    EXPECT_FALSE(IsEnabled(root, "Selection"));

    PressEnter(app);
    EXPECT_EQ(PickerInt(model, "SelectedDay"), 13);
    EXPECT_EQ(PickerInt(model, "SelectedMonth"), 11);
    EXPECT_EQ(PickerInt(model, "SelectedYear"), 2026);
    EXPECT_EQ(PickerInt(model, "SelectedHour"), 10);
    EXPECT_EQ(PickerInt(model, "SelectedMinute"), 20);
    EXPECT_EQ(TextOf(root, "Selection"), "Selected: 13.12.2026, 10 h 20 min");
    EXPECT_TRUE(IsEnabled(root, "Selection"));
    EXPECT_FALSE(IsEnabled(root, "SelectionPending"));
    SettleAnimations(demo, app);
    EXPECT_EQ(ChosenIn(root, "Day"), std::vector<std::string>{"13"});  // the days made again mark it

    // Up to November, chosen and not taken: Left and Right come back to it.
    app->OnRepeaterKeyPress(tm::KeyUp);
    app->OnRepeaterKeyPress(tm::KeyLeft);
    EXPECT_EQ(picker->GetFocused(), picker->GetFocusable("Component:DaysList:Current"));
    EXPECT_EQ(FocusedRow(picker), 2);  // 13
    app->OnRepeaterKeyPress(tm::KeyRight);
    EXPECT_EQ(FocusedRow(picker), 0);  // November
    // Enter in the day column, whose days the month taken makes again.
    app->OnRepeaterKeyPress(tm::KeyLeft);
    app->OnRepeaterKeyPress(tm::KeyDown);
    PressEnter(app);
    EXPECT_EQ(PickerInt(model, "SelectedDay"), 14);
    EXPECT_EQ(PickerInt(model, "SelectedMonth"), 10);
    EXPECT_EQ(TextOf(root, "Selection"), "Selected: 14.11.2026, 10 h 20 min");
    EXPECT_EQ(picker->GetFocused(), picker->GetFocusable("Component:DaysList:Current"));
    EXPECT_EQ(FocusedRow(picker), 3);
    EXPECT_EQ(log.Text().find("W: "), std::string::npos) << log.Text();
}

// A day the month taken lacks becomes its last (31 with April: 30), and the
// day column shows the day taken. Back drops what was chosen and not taken: the
// picker opens again on what was taken.
TEST(DemoSkinTest, DatePickerTakesTheMonthsLastDayAndBackDropsTheRest) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const shared_ptr<tm::SceneDataProvider> model =
        PickerModel(app, {"SetYear:2026", "SetMonth:0", "SetDay:31", "SetHour:0", "SetMinute:0"});
    ASSERT_TRUE(model);
    LogCapture log;
    shared_ptr<tm::Menu> picker = Push(app, "PushMenu:DateTimePicker.xml");
    ASSERT_TRUE(picker) << log.Text();
    app->OnRepeaterKeyPress(tm::KeyRight);
    for (int i = 0; i < 3; ++i) app->OnRepeaterKeyPress(tm::KeyDown);  // April
    PressEnter(app);
    EXPECT_EQ(PickerInt(model, "SelectedDay"), 30);
    EXPECT_EQ(PickerInt(model, "SelectedMonth"), 3);
    EXPECT_EQ(TextOf(RootOf(picker), "Selection"), "Selected: 30.04.2026, 0 h 0 min");
    SettleAnimations(demo, app);
    EXPECT_EQ(ChosenIn(RootOf(picker), "Day"), std::vector<std::string>{"30"});

    app->OnRepeaterKeyPress(tm::KeyUp);  // March, not taken
    PressAndRelease(app, tm::KeyBack);
    EXPECT_NE(app->GetTopMenu(), picker);
    EXPECT_EQ(PickerInt(model, "SelectedMonth"), 3);
    EXPECT_EQ(PickerInt(model, "SelectedDay"), 30);
    picker = Push(app, "PushMenu:DateTimePicker.xml");
    ASSERT_TRUE(picker) << log.Text();
    app->OnRepeaterKeyPress(tm::KeyRight);
    EXPECT_EQ(FocusedRow(picker), 3);  // April, on the page of January to May
    EXPECT_EQ(log.Text().find("W: "), std::string::npos) << log.Text();
}

// The selection line writes the date as dd.mm.yyyy, the day and month with
// their leading zero as the other dates do.
TEST(DemoSkinTest, DatePickerSelectionWritesTwoDigitDayAndMonth) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const shared_ptr<tm::SceneDataProvider> model = app->GetItem(TDesC8("$css:DateTimePicker"));
    ASSERT_TRUE(model);
    const struct {
        int year, month, day;
        const char* date;
    } rows[] = {{2026, 1, 28, "28.02.2026"}, {2026, 11, 15, "15.12.2026"}, {2030, 0, 5, "05.01.2030"},
                {2027, 8, 9, "09.09.2027"}, {2027, 9, 10, "10.10.2027"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.date);
        for (const std::string& set : {"SetYear:" + std::to_string(row.year), "SetMonth:" + std::to_string(row.month),
                                      "SetDay:" + std::to_string(row.day)})
            model->GetFunctor(TDesC8(set.c_str()))();
        LogCapture log;
        const shared_ptr<tm::Menu> picker = Push(app, "PushMenu:DateTimePicker.xml");
        ASSERT_TRUE(picker) << log.Text();
        const std::string text = TextOf(RootOf(picker), "Selection");
        EXPECT_EQ(text.substr(0, text.find(',')), std::string("Selected: ") + row.date) << text << log.Text();
        app->CloseTop();
    }
}

// The day column holds only the days of the month and year shown: a new month
// or year makes it again at once, and a day the month lacks becomes its last,
// so the selection line says the date that Enter takes. The day chosen in the
// column comes back in a month that has it. The local date is a zone's east
// of UTC.
TEST(DemoSkinTest, DatePickerShowsOnlyDatesThatExist) {
    LocalClock clock(1768478400, "XST-05:30");  // 15 January 2026, 17:30 local
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    using Keys = std::vector<tm::EKeyCode>;
    const tm::EKeyCode up = tm::KeyUp, down = tm::KeyDown, right = tm::KeyRight;
    const struct {
        const char* name;
        int year, month, day;  // taken when the picker opens
        Keys keys;
        int takenYear, takenMonth, takenDay;
        std::vector<std::string> page;  // the day column's page of the day shown
    } rows[] = {
        {"31 then April", 2026, 2, 31, {right, down}, 2026, 3, 30, {"26", "27", "28", "29", "30"}},
        {"31 then November", 2026, 11, 31, {right, up}, 2026, 10, 30, {"26", "27", "28", "29", "30"}},
        {"29 February 2028 then 2027", 2028, 1, 29, {right, right, up}, 2027, 1, 28, {"26", "27", "28"}},
        {"29 February 2028, 2027, 2028", 2028, 1, 29, {right, right, up, down}, 2028, 1, 29, {"26", "27", "28", "29"}},
        {"30 then February", 2026, 0, 30, {right, down}, 2026, 1, 28, {"26", "27", "28"}},
        {"30 then February of a leap year", 2028, 0, 30, {right, down}, 2028, 1, 29, {"26", "27", "28", "29"}},
        {"31 January to April", 2026, 0, 31, {right, down, down, down}, 2026, 3, 30, {"26", "27", "28", "29", "30"}},
        {"31 January to March", 2026, 0, 31, {right, down, down}, 2026, 2, 31, {"31"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const shared_ptr<tm::SceneDataProvider> model =
            PickerModel(app, {"SetYear:" + std::to_string(row.year), "SetMonth:" + std::to_string(row.month),
                              "SetDay:" + std::to_string(row.day), "SetHour:9", "SetMinute:5"});
        ASSERT_TRUE(model);
        LogCapture log;
        const shared_ptr<tm::Menu> picker = Push(app, "PushMenu:DateTimePicker.xml");
        ASSERT_TRUE(picker) << log.Text();
        const shared_ptr<tm::BaseSGElement> root = RootOf(picker);
        for (const tm::EKeyCode key : row.keys) app->OnRepeaterKeyPress(key);
        SettleAnimations(demo, app);
        char date[16];
        std::snprintf(date, sizeof date, "%02d.%02d.%d", row.takenDay, row.takenMonth + 1, row.takenYear);
        const std::string line = std::string("Selected: ") + date + ", 9 h 5 min";
        EXPECT_EQ(TextOf(root, IsEnabled(root, "Selection") ? "Selection" : "SelectionPending"), line);
        EXPECT_EQ(CellsIn(root, "Day", false), row.page);
        EXPECT_EQ(ChosenIn(root, "Day"), std::vector<std::string>{std::to_string(row.takenDay)});

        PressEnter(app);
        EXPECT_EQ(PickerInt(model, "SelectedYear"), row.takenYear);
        EXPECT_EQ(PickerInt(model, "SelectedMonth"), row.takenMonth);
        EXPECT_EQ(PickerInt(model, "SelectedDay"), row.takenDay);
        EXPECT_TRUE(IsEnabled(root, "Selection"));
        EXPECT_EQ(TextOf(root, "Selection"), line);
        EXPECT_EQ(log.Text().find("W: "), std::string::npos) << log.Text();
        app->CloseTop();
    }
}

// Russian names the F3 screen with one word everywhere, as its title does in
// the hints ("телегид"), and the ad's count keeps its verb ("Пропустить через").
TEST(DemoSkinTest, RussianNamesTheGuideAlikeAndTheSkipCountKeepsItsVerb) {
    std::map<std::string, std::string> russian;
    std::istringstream lines(ReadFile(kMounts[0] / "Loc_ru.txt"));
    for (std::string line; std::getline(lines, line);)
        if (const size_t bar = line.find('|'); bar != std::string::npos)
            russian[line.substr(0, bar)] = line.substr(bar + 1);
    ASSERT_EQ(russian["Back: TV guide"], "Back — телегид");
    size_t hints = 0;
    for (const auto& [key, text] : russian) {
        if (key == "TV guide" || key.find("TV guide") == std::string::npos) continue;
        ++hints;
        EXPECT_NE(text.find("телегид"), std::string::npos) << key << " -> " << text;
    }
    EXPECT_GE(hints, 4u);
    const std::string skip = russian["Skip ad"];
    ASSERT_FALSE(skip.empty());
    EXPECT_EQ(russian["Skip in"].rfind(skip, 0), 0u) << russian["Skip in"];
}

zemo::VolumePane* FindVolumePane(zemo::ZEMO& app) {
    for (const auto& plugin : app.GetPlugins())
        if (auto* pane = dynamic_cast<zemo::VolumePane*>(plugin.get())) return pane;
    return nullptr;
}

// The bar's filled part, from its material.
float BarLevel(const shared_ptr<tm::BaseSGElement>& root) {
    auto* bar = dynamic_cast<tm::Appearance*>(tm::FindElementByName(root, "LevelBar").get());
    if (!bar || !bar->m_Material) return -1.0f;
    tm::variant* level = bar->m_Material->FindUniformValue("level");
    float* value = nullptr;
    return level && level->GetPtr(value) && value ? *value : -1.0f;
}

// The pane shows the level as a bar and a percentage, follows each step, and
// shows "Muted" in place of the percentage (with an empty bar) while muted.
TEST(DemoSkinTest, VolumePaneShowsTheLevelItsChangesAndMute) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    zemo::VolumePane* pane = FindVolumePane(*app);
    ASSERT_NE(pane, nullptr);
    const shared_ptr<tm::BaseSGElement> root = pane->GetRoot();
    ASSERT_TRUE(root);
    const struct {
        tm::EKeyCode key;
        const char* text;  // the percentage
        float bar;
        bool muted;
    } kSteps[] = {
        {tm::KeyVolumeUp, "100 %", 1.0f, false},   // the first press shows the level as it is
        {tm::KeyVolumeDown, "95 %", 0.95f, false},
        {tm::KeyVolumeDown, "90 %", 0.9f, false},
        {tm::KeyMute, "0 %", 0.0f, true},
        {tm::KeyMute, "90 %", 0.9f, false},
        {tm::KeyVolumeUp, "90 %", 0.9f, false},    // a first press again after mute
        {tm::KeyVolumeUp, "95 %", 0.95f, false},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(std::to_string(int(step.key)) + " -> " + step.text);
        EXPECT_EQ(app->OnRepeaterKeyPress(step.key), tm::EventHandled);
        EXPECT_TRUE(IsEnabled(root, "VolumeBox"));
        EXPECT_EQ(TextOf(root, "LevelText"), step.text);
        EXPECT_FLOAT_EQ(BarLevel(root), step.bar);
        EXPECT_EQ(IsEnabled(root, "MuteBox"), step.muted);
        EXPECT_EQ(IsEnabled(root, "LevelTextBox"), !step.muted);
    }
    demo.kit.time.Run(2000);
    EXPECT_FALSE(IsEnabled(root, "VolumeBox"));
}

// Keypad * and the keyboard's own volume keys reach the pane; Page Up and Page
// Down are the channel keys.
TEST(DemoSkinTest, KeypadStarAndTheVolumeKeysAreAliased) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    const struct {
        uint32_t platform;
        tm::EKeyCode key;
    } kKeys[] = {{0x6A, tm::KeyMute},     {0xAD, tm::KeyMute},      {0xAE, tm::KeyVolumeDown},
                 {0xAF, tm::KeyVolumeUp}, {0x21, tm::KeyChannelUp}, {0x22, tm::KeyChannelDown}};
    for (const auto& row : kKeys) EXPECT_EQ(tm::TranslatePlatformKey(row.platform), row.key) << row.platform;
}

// Without a platform time-zone service the screen names the system's zone.
TEST(DemoSkinTest, TimeZoneNamesTheSystemZone) {
    LocalClock clock(1704067200, "IST-5:30");
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    LogCapture log;
    const shared_ptr<tm::Menu> zone = Push(app, "PushMenu:TimeZoneMenu:TimeZone.xml");
    ASSERT_TRUE(zone) << log.Text();
    EXPECT_EQ(TextOf(RootOf(zone), "Status"), "IST-5:30 (GMT+05:30)") << log.Text();
}

tm::shared_ptr<orb::Profile> MakeProfile(const char* id, const char* username, const char16_t* name, int32_t kids) {
    auto profile = tm::make_shared<orb::Profile>();
    profile->Id = tm::CStringA(id);
    profile->Username = tm::CStringA(username);
    profile->Name = tm::CString(name);
    profile->Kids = kids;
    return profile;
}

// The dialog lists the account's profiles with the active one marked and
// focused; Enter on another starts the switch (the profile is active at once)
// and a refusal brings the old one back and says so. The release of a key
// pressed elsewhere (the Enter that opened the dialog) chooses nothing.
TEST(DemoSkinTest, ProfileSwitchListsTheProfilesAndSwitchesOnEnter) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    auto* profiles = tm::FindService<orb::Profiles>(app.get());
    ASSERT_NE(profiles, nullptr);
    profiles->SetProfiles({MakeProfile("u1", "demo@mirel.test", u"Alex", 0), MakeProfile("u2", "", u"Robin", 1)});
    ASSERT_TRUE(profiles->SelectProfile("u1"));
    LogCapture log;
    const shared_ptr<tm::Menu> dialog = Push(app, "PushMenu:SwipeProfileDlg.xml");
    ASSERT_TRUE(dialog) << log.Text();
    const shared_ptr<tm::BaseSGElement> root = RootOf(dialog);
    const auto names = [&] {
        std::vector<std::string> texts;
        for (const auto& element : AllNamed(root, "ProfileName"))
            if (auto* text = dynamic_cast<tm::RichText*>(element.get())) texts.push_back(Utf8(text->m_Text));
        return texts;
    };
    const auto marks = [&] {
        std::vector<bool> shown;
        for (const auto& element : AllNamed(root, "ActiveMarkBox")) shown.push_back(element->m_Enabled > 0.0f);
        return shown;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Alex", "Robin"}));
    EXPECT_EQ(marks(), (std::vector<bool>{true, false}));
    EXPECT_EQ(TextOf(root, "Active"), "Active profile: Alex");
    const size_t sentBefore = demo.kit.network->sent.size();
    app->OnRepeaterKeyUp(tm::KeyEnter);
    EXPECT_EQ(demo.kit.network->sent.size(), sentBefore);
    EXPECT_EQ(TextOf(root, "Status"), "");

    app->OnRepeaterKeyPress(tm::KeyDown);
    PressAndRelease(app, tm::KeyEnter);
    ASSERT_EQ(demo.kit.network->sent.size(), sentBefore + 1) << log.Text();
    EXPECT_NE(demo.kit.network->sent.back().body.find("user_id=u2"), std::string::npos);
    EXPECT_EQ(TextOf(root, "Active"), "Active profile: Robin");
    EXPECT_EQ(TextOf(root, "Status"), "Switching to Robin…");
    EXPECT_EQ(marks(), (std::vector<bool>{false, true}));

    demo.kit.network->Answer(400, R"({"error":"invalid_grant"})");
    Settle(app);  // the list is built again
    EXPECT_EQ(TextOf(root, "Status"), "The switch failed: still Alex") << log.Text();
    EXPECT_EQ(TextOf(root, "Active"), "Active profile: Alex");
    EXPECT_EQ(marks(), (std::vector<bool>{true, false}));
    // Enter on the active profile switches nothing.
    app->OnRepeaterKeyPress(tm::KeyUp);
    PressAndRelease(app, tm::KeyEnter);
    EXPECT_EQ(demo.kit.network->sent.size(), sentBefore + 1);
    EXPECT_EQ(TextOf(root, "Status"), "Alex is active already");

}

// The player holds its own focus: F6 fills the spectrum list and empties it
// again, and the list, a display with nothing to focus, never looks for an item.
TEST(DemoSkinTest, TheSpectrumListLeavesThePlayersFocusAlone) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    LogCapture log;
    const shared_ptr<tm::Menu> player = Push(app, "PushMenu:Player.xml");
    ASSERT_TRUE(player) << log.Text();
    const shared_ptr<tm::Focusable> focus = player->GetFocusable("Control:PlayerFocus");
    ASSERT_TRUE(focus);
    EXPECT_EQ(player->GetFocused(), focus);
    for (int press = 0; press < 2; ++press) {
        PressAndRelease(app, tm::KeyYellow);
        Settle(app);
        EXPECT_EQ(player->GetFocused(), focus);
    }
    EXPECT_TRUE(log.ContainsText("ApplyScript: OnYellow")) << log.Text();
    EXPECT_FALSE(log.ContainsText("No Items in list")) << log.Text();
}

// The end of a stream: the channel player asks for the channel again (a new
// stream, "Loading…" meanwhile, and 3 s on without an answer it says it is
// still trying) and, after three ends that came within seconds of their
// start, gives up and says so; the film player closes.
TEST(DemoSkinTest, ThePlayersHandleTheEndOfTheirStream) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    auto* player = tm::FindService<zemo::PlayerDataSource>(app.get());
    ASSERT_TRUE(player);
    LogCapture log;
    const shared_ptr<tm::Menu> channel = Push(app, "PushMenu:Player.xml");
    ASSERT_TRUE(channel && zemo_kit::Text(channel->GetSource()) == "Player.xml") << log.Text();
    for (int end = 1; end <= 3; ++end) {
        player->OnPlayerCompletion();
        EXPECT_EQ(log.Count("I: ApplyScript: Ended"), size_t(end));
        EXPECT_EQ(TextOf(RootOf(channel), "Status"), "Loading…") << end;
        EXPECT_EQ(log.Count("I: ApplyScript: OnYellow"), 0u);
        demo.kit.time.Run(3000);
        EXPECT_EQ(TextOf(RootOf(channel), "Status"), "The service does not answer yet. Still trying…") << end;
    }
    player->OnPlayerCompletion();
    EXPECT_EQ(TextOf(RootOf(channel), "Status"), "The channel has stopped broadcasting");
    EXPECT_TRUE(IsEnabled(RootOf(channel), "Status"));
    // Enter asks for the channel again, with the three tries anew.
    EXPECT_EQ(TextOf(RootOf(channel), "ForwardInfoText"), "Enter: try again · F3: TV guide");
    PressAndRelease(app, tm::KeyEnter);
    EXPECT_EQ(TextOf(RootOf(channel), "Status"), "Loading…");
    EXPECT_EQ(TextOf(RootOf(channel), "ForwardInfoText"), "F6: sound only · F3: TV guide");
    player->OnPlayerCompletion();
    EXPECT_EQ(TextOf(RootOf(channel), "Status"), "Loading…");
    app->CloseTop();

    const shared_ptr<tm::Menu> film = Push(app, "PushMenu:FilmPlayer.xml");
    ASSERT_TRUE(film && zemo_kit::Text(film->GetSource()) == "FilmPlayer.xml") << log.Text();
    EXPECT_EQ(TextOf(RootOf(film), "Hint"), "Back: return");
    player->OnPlayerCompletion();
    ASSERT_TRUE(app->GetTopMenu());
    EXPECT_EQ(zemo_kit::Text(app->GetTopMenu()->GetSource()), "Login.xml") << log.Text();
}

// The bars over the picture (the name and the hints): shown on activation and
// while the picture does not play yet, they step aside 5 s after they showed
// once it plays; any key shows them again for 5 s, and Back that finds them
// hidden only shows them, while Back that finds them shown leaves. A click in
// the picture acts as Enter: it shows them too (and pauses the film). A
// channel's stream that ends brings them back.
TEST(DemoSkinTest, ThePlayersBarsStepAsideAndComeBackOnAKey) {
    for (const char* menu : {"Player.xml", "FilmPlayer.xml"}) {
        SCOPED_TRACE(menu);
        DemoApp demo;
        shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
        LogCapture log;
        // The player that plays nothing, ready once its two start steps have passed.
        app->FindFunctor("$Background:SetPlayerEngine:dummy")();
        auto* player = tm::FindService<zemo::PlayerDataSource>(app.get());
        ASSERT_TRUE(player);
        const shared_ptr<tm::Menu> shown = Push(app, ("PushMenu:" + std::string(menu)).c_str());
        ASSERT_TRUE(shown && zemo_kit::Text(shown->GetSource()) == menu) << log.Text();
        const shared_ptr<tm::BaseSGElement> root = RootOf(shown);
        EXPECT_TRUE(IsEnabled(root, "Bars"));
        demo.kit.time.Run(6000);
        EXPECT_TRUE(IsEnabled(root, "Bars")) << "nothing plays yet";

        player->PlayStreamByUrl("clip.mp4", "", 0, false);
        demo.kit.time.Run(4100);
        app->GetMediaPlayer()->ProcessEvents();
        ASSERT_EQ(player->GetState(), zemo::PlayerDataSource::Playing);
        PressAndRelease(app, tm::KeyInfo);
        demo.kit.time.Run(4900);
        EXPECT_TRUE(IsEnabled(root, "Bars"));
        demo.kit.time.Run(200);
        EXPECT_FALSE(IsEnabled(root, "Bars"));
        EXPECT_TRUE(IsEnabled(root, "ScreenMarker"));

        PressAndRelease(app, tm::KeyInfo);
        EXPECT_TRUE(IsEnabled(root, "Bars"));
        demo.kit.time.Run(5100);
        ASSERT_FALSE(IsEnabled(root, "Bars"));
        PressAndRelease(app, tm::KeyBack);
        EXPECT_TRUE(IsEnabled(root, "Bars"));
        EXPECT_EQ(app->GetTopMenu(), shown);
        demo.kit.time.Run(5100);
        ASSERT_FALSE(IsEnabled(root, "Bars"));
        app->UpdateViewport(1920, 1080, 1920, 1080);
        EXPECT_TRUE(app->OnMouseDown({960.0f, 540.0f}, 1));
        app->OnMouseUp({960.0f, 540.0f}, 1);
        EXPECT_TRUE(IsEnabled(root, "Bars"));
        EXPECT_EQ(player->GetState(),
                  menu == std::string("Player.xml") ? zemo::PlayerDataSource::Playing : zemo::PlayerDataSource::Paused);
        if (menu == std::string("Player.xml")) {
            // The channel's stream ends: the bars come back while it is asked for again.
            demo.kit.time.Run(5100);
            ASSERT_FALSE(IsEnabled(root, "Bars"));
            player->OnPlayerCompletion();
            EXPECT_TRUE(IsEnabled(root, "Bars"));
        }
        PressAndRelease(app, tm::KeyBack);
        EXPECT_NE(app->GetTopMenu(), shown);
    }
}

// The film player's keys once the film plays (never before: a stopped player
// is asked for no seek): Enter, or Space, pauses it, says so and names Enter to
// resume, and resumes it; Left and Right seek by the player's step, back to
// the start and past the end (the player's film lasts 10 s), where the paused
// player plays on to the film's end.
TEST(DemoSkinTest, TheFilmPlayersEnterPausesAndLeftAndRightSeek) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    LogCapture log;
    app->FindFunctor("$Background:SetPlayerEngine:dummy")();
    auto* player = tm::FindService<zemo::PlayerDataSource>(app.get());
    ASSERT_TRUE(player);
    const shared_ptr<tm::Menu> film = Push(app, "PushMenu:FilmPlayer.xml");
    ASSERT_TRUE(film && zemo_kit::Text(film->GetSource()) == "FilmPlayer.xml") << log.Text();
    const shared_ptr<tm::BaseSGElement> root = RootOf(film);
    for (const tm::EKeyCode key : {tm::KeyEnter, tm::KeyLeft, tm::KeyRight}) PressAndRelease(app, key);
    EXPECT_FALSE(IsEnabled(root, "Progress"));
    EXPECT_FALSE(log.ContainsText("Seek: player is't prepared"));
    EXPECT_EQ(TextOf(root, "Hint"), "Back: return");

    player->PlayStreamByUrl("clip.mp4", "", 0, false);
    demo.kit.time.Run(4100);
    app->GetMediaPlayer()->ProcessEvents();
    ASSERT_EQ(player->GetState(), zemo::PlayerDataSource::Playing);
    EXPECT_TRUE(IsEnabled(root, "Progress"));
    EXPECT_EQ(TextOf(root, "Hint"), "Enter: pause · Left, Right: seek · Back: return");
    for (const tm::EKeyCode key : {tm::KeyEnter, tm::KeySpace}) {
        PressAndRelease(app, key);
        EXPECT_EQ(player->GetState(), zemo::PlayerDataSource::Paused) << key;
        EXPECT_TRUE(IsEnabled(root, "PausedText"));
        EXPECT_EQ(TextOf(root, "Hint"), "Enter: play · Left, Right: seek · Back: return");
        PressAndRelease(app, key);
        EXPECT_EQ(player->GetState(), zemo::PlayerDataSource::Playing) << key;
        EXPECT_FALSE(IsEnabled(root, "PausedText"));
        EXPECT_EQ(TextOf(root, "Hint"), "Enter: pause · Left, Right: seek · Back: return");
    }

    tm::IMediaPlayer& media = *app->GetMediaPlayer();
    media.Seek(5000);
    PressAndRelease(app, tm::KeyLeft);
    EXPECT_EQ(media.GetPosition(), 0);
    PressAndRelease(app, tm::KeyEnter);  // not while the seek lands
    EXPECT_EQ(player->GetState(), zemo::PlayerDataSource::Seeking);
    EXPECT_FALSE(IsEnabled(root, "PausedText"));
    PressAndRelease(app, tm::KeyRight);
    EXPECT_EQ(media.GetPosition(), 10000);
    EXPECT_EQ(player->GetState(), zemo::PlayerDataSource::Playing);
    EXPECT_TRUE(media.IsPlaying());
}

// Main-loop turns with the media player's events delivered, until the
// condition holds; false after 20 s.
bool PumpPlayerUntil(const shared_ptr<zemo::ZEMO>& app, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        app->GetMediaPlayer()->ProcessEvents();
        app->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The library player cannot open the address of the stream the back end gave:
// each player says so as it says a failed stream request, with the hint that
// Enter tries again. Enter asks the back end for a new stream, "Loading…"
// meanwhile; once that one plays the failure is gone, and Enter asks nothing more.
TEST(DemoSkinTest, ThePlayersSayWhenThePictureCannotComeAndEnterAsksAgain) {
    ASSERT_TRUE(KeepVlcLibraryLoaded(MIREL_VLC_PLUGIN_DIR));
    ScratchFolder media;
    WriteToneWav(media.Path("tone.wav"), 22050, 440.0, 30.0, 8000.0);
    // Streams come from http servers only: the tone is served, "missing.wav" answers 404.
    LoopbackServer server;
    server.PutFile("tone.wav", media.Read("tone.wav"));
    struct Row {
        const char* menu;
        const char* stream;  // the stream request's path
        const char* failure;
        const char* hintText;  // the element that holds the hint
        const char* failedHint;
        const char* hint;         // while it loads
        const char* playingHint;  // once it plays
    };
    const Row rows[] = {
        {"Player.xml", "/v1/channels/", "The channel cannot be played", "ForwardInfoText",
         "Enter: try again · F3: TV guide", "F6: sound only · F3: TV guide", "F6: sound only · F3: TV guide"},
        {"FilmPlayer.xml", "/v1/movies/m1/", "The film cannot be played", "Hint", "Enter: try again · Back: return",
         "Back: return", "Enter: pause · Left, Right: seek · Back: return"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.menu);
        DemoApp demo;
        shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
        ASSERT_TRUE(dynamic_cast<tm::VlcPlayer*>(app->GetMediaPlayer().get()));
        app->GetTVService()->SetConnectionServer("https://api.test");
        app->GetTVService()->SetAccessToken("tok");
        auto* player = tm::FindService<zemo::PlayerDataSource>(app.get());
        ASSERT_TRUE(player);
        RecordingNetworkManager& network = *demo.kit.network;
        const auto isStream = [&row](const std::string& url) {
            return url.find(row.stream) != std::string::npos && url.find("/stream.json") != std::string::npos;
        };
        const auto streams = [&] {
            return std::count_if(network.sent.begin(), network.sent.end(),
                                 [&](const RecordingNetworkManager::Sent& sent) { return isStream(sent.url); });
        };
        const auto answer = [&](const std::string& file) {
            for (const shared_ptr<tm::NetworkRequest>& request : network.pending)
                if (isStream(RecordingNetworkManager::Text(request->GetUrl()))) {
                    network.Answer(request, 200,
                                   R"({"data":{"url":")" + server.PackageUrl(file) + R"(","protocol":"mp4"}})");
                    return true;
                }
            return false;
        };
        LogCapture log;
        const shared_ptr<tm::Menu> shown = Push(app, ("PushMenu:" + std::string(row.menu)).c_str());
        ASSERT_TRUE(shown && zemo_kit::Text(shown->GetSource()) == row.menu) << log.Text();
        const shared_ptr<tm::BaseSGElement> root = RootOf(shown);
        ASSERT_EQ(streams(), 1) << log.Text();
        ASSERT_TRUE(answer("missing.wav"));
        ASSERT_TRUE(PumpPlayerUntil(app, [&] { return TextOf(root, "Status") == row.failure; }))
            << TextOf(root, "Status") << '\n' << log.Text();
        EXPECT_TRUE(log.ContainsText("E: PlayerDataSource::OnPlayerError: 1"));
        EXPECT_TRUE(IsEnabled(root, "Status"));
        EXPECT_TRUE(IsEnabled(root, "Bars"));
        EXPECT_EQ(TextOf(root, row.hintText), row.failedHint);
        if (row.menu == std::string("Player.xml")) {
            // The hint offers no F6 then, and F6 changes nothing.
            PressAndRelease(app, tm::KeyYellow);
            EXPECT_EQ(TextOf(root, row.hintText), row.failedHint);
            EXPECT_FALSE(IsEnabled(root, "SoundCover"));
        }

        PressAndRelease(app, tm::KeyEnter);
        ASSERT_EQ(streams(), 2) << log.Text();
        EXPECT_EQ(TextOf(root, "Status"), "Loading…");
        EXPECT_EQ(TextOf(root, row.hintText), row.hint);
        ASSERT_TRUE(answer("tone.wav"));
        EXPECT_TRUE(PumpPlayerUntil(app, [&] { return player->GetState() == zemo::PlayerDataSource::Playing; }))
            << log.Text();
        EXPECT_FALSE(IsEnabled(root, "Status"));
        EXPECT_EQ(TextOf(root, row.hintText), row.playingHint);
        PressAndRelease(app, tm::KeyEnter);
        EXPECT_EQ(streams(), 2);
        player->Stop();
    }
}

// The web payment of the Screens menu whose page the browser could not open:
// the screen says it failed, the status is not asked for again (the stand-in
// would move it on to "success"), and the screen opened again still says so.
TEST(DemoSkinTest, APaymentWhosePageNeverOpenedIsNotShownPaid) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    app->GetBrowserService()->SetOpener("false");
    app->GetTVService()->SetConnectionServer("https://api.test");
    app->GetTVService()->SetAccessToken("tok");
    LogCapture log;
    const shared_ptr<tm::Menu> screens = Push(app, "PushMenu:Screens.xml");
    ASSERT_TRUE(screens && zemo_kit::Text(screens->GetSource()) == "Screens.xml") << log.Text();
    const tm::Functor click = screens->GetFunctor("Frame:Payment:OnClick");
    ASSERT_TRUE(click);
    click();
    EXPECT_EQ(TextOf(RootOf(screens), "PaymentState"), "Pending…");
    // No status is asked for before the browser has the page; its word comes back through the queue.
    // Only the payment's own requests count: the update check runs on its own timer.
    RecordingNetworkManager& network = *demo.kit.network;
    const auto statusRequests = [&network] {
        return std::count_if(network.sent.begin(), network.sent.end(), [](const RecordingNetworkManager::Sent& sent) {
            return sent.url.find("/v1/payments/") != std::string::npos;
        });
    };
    EXPECT_EQ(statusRequests(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TextOf(RootOf(screens), "PaymentState") == "Pending…" && std::chrono::steady_clock::now() < deadline) {
        tm::DispatchQueue::GetCurrent()->Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(TextOf(RootOf(screens), "PaymentState"), "Failed") << log.Text();
    demo.kit.time.Run(10000);
    EXPECT_EQ(statusRequests(), 0);
    ASSERT_TRUE(app->GetTopMenu());
    EXPECT_EQ(zemo_kit::Text(app->GetTopMenu()->GetTypeName()), "WebPayment");
    app->CloseTop();
    EXPECT_EQ(TextOf(RootOf(screens), "PaymentState"), "Failed");
    EXPECT_FALSE(IsEnabled(RootOf(screens), "PaymentDoneMark"));
    EXPECT_EQ(statusRequests(), 0);
}

// A playing stream that stands still (the media player reports buffering)
// says "Loading…" until it moves again, in the film player in place of its
// bar, and the failure once the playback fails meanwhile. A buffering told
// before the picture came, and its end, change nothing: "Loading…" stays until
// the picture. In the film player a seek's own buffering says so only once it
// lasted 2 s.
TEST(DemoSkinTest, APlayingStreamThatStandsStillSaysItIsLoading) {
    struct Case {
        const char* menu;
        const char* failure;
    };
    for (const Case& c : {Case{"PushMenu:Player.xml", "The channel cannot be played"},
                          Case{"PushMenu:FilmPlayer.xml", "The film cannot be played"}}) {
        SCOPED_TRACE(c.menu);
        const bool film = std::string(c.menu).find("Film") != std::string::npos;
        DemoApp demo;
        shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
        app->GetFunctor("$Background:SetPlayerEngine:dummy")();
        auto* player = tm::FindService<zemo::PlayerDataSource>(app.get());
        ASSERT_TRUE(player);
        LogCapture log;
        const shared_ptr<tm::Menu> menu = Push(app, c.menu);
        ASSERT_TRUE(menu) << log.Text();
        const shared_ptr<tm::BaseSGElement> root = RootOf(menu);
        const auto status = [&] { return IsEnabled(root, "Status") ? TextOf(root, "Status") : std::string("<hidden>"); };
        const auto run = [&](uint32_t ms) {
            for (uint32_t passed = 0; passed < ms; passed += 10) {
                demo.kit.time.Advance(10);
                app->GetMediaPlayer()->ProcessEvents();
            }
        };
        using L = tm::IMediaPlayerListener;
        // The stream came (as its "OnReady", after the film's ads, runs it).
        ASSERT_TRUE(menu->RunScript("Play"));
        player->OnPlayerInfo(L::BufferingStarted, 0);
        player->OnPlayerInfo(L::Playing, 0);
        EXPECT_EQ(status(), "Loading…");
        run(4000);  // the dummy's picture at 2 s, its playing at 4 s
        ASSERT_EQ(player->GetState(), zemo::PlayerDataSource::Playing);
        EXPECT_EQ(status(), "<hidden>");
        EXPECT_EQ(IsEnabled(root, "Progress"), film);

        player->OnPlayerInfo(L::BufferingStarted, 0);
        EXPECT_EQ(status(), "Loading…");
        EXPECT_FALSE(IsEnabled(root, "Progress"));
        run(6000);  // the status line stays, and the channel's bars with it
        EXPECT_EQ(IsEnabled(root, "Bars"), !film);
        EXPECT_EQ(status(), "Loading…");
        player->OnPlayerInfo(L::BufferingFinished, 0);
        player->OnPlayerInfo(L::Playing, 0);
        EXPECT_EQ(status(), "<hidden>");
        EXPECT_EQ(IsEnabled(root, "Progress"), film);

        if (film) {
            // A seek (Left) whose buffering ends within 2 s keeps the bar; one
            // that lasts says so.
            for (const uint32_t lasts : {1500u, 2500u}) {
                PressAndRelease(app, tm::KeyLeft);
                ASSERT_EQ(player->GetState(), zemo::PlayerDataSource::Seeking);
                player->OnPlayerInfo(L::BufferingStarted, 0);
                run(lasts);
                EXPECT_EQ(status(), lasts < 2000 ? "<hidden>" : "Loading…") << lasts;
                EXPECT_EQ(IsEnabled(root, "Progress"), lasts < 2000) << lasts;
                player->OnPlayerInfo(L::BufferingFinished, 0);
                player->OnPlayerInfo(L::Playing, 0);
                player->OnPlayerSeekCompletion();
                run(3000);
                EXPECT_EQ(status(), "<hidden>") << lasts;
                EXPECT_TRUE(IsEnabled(root, "Progress")) << lasts;
            }
            // Paused while it stands still: the bar says so instead.
            player->OnPlayerInfo(L::BufferingStarted, 0);
            PressAndRelease(app, tm::KeyEnter);
            EXPECT_EQ(status(), "<hidden>");
            EXPECT_TRUE(IsEnabled(root, "PausedText"));
            PressAndRelease(app, tm::KeyEnter);
        }
        // The stall rule ends the playback: the failure replaces "Loading…".
        player->OnPlayerInfo(L::BufferingStarted, 0);
        EXPECT_EQ(status(), "Loading…");
        player->OnPlayerError(L::ErrorStartTimeout, 0);
        EXPECT_EQ(status(), c.failure);
        player->OnPlayerInfo(L::Playing, 0);
        EXPECT_EQ(status(), c.failure);
    }
}

// The channel player whose playback started but does not play yet (sound
// only until its sound plays, told as buffering before or after its start):
// the bars stay with "Loading…", however long, and step aside 5 s after it
// plays, as over a picture that came.
TEST(DemoSkinTest, TheChannelsBarsStayUntilItsPlaybackPlays) {
    for (const bool toldFirst : {true, false}) {
        SCOPED_TRACE(toldFirst);
        DemoApp demo;
        shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
        app->GetFunctor("$Background:SetPlayerEngine:dummy")();
        auto* player = tm::FindService<zemo::PlayerDataSource>(app.get());
        ASSERT_TRUE(player);
        LogCapture log;
        const shared_ptr<tm::Menu> menu = Push(app, "PushMenu:Player.xml");
        ASSERT_TRUE(menu) << log.Text();
        const shared_ptr<tm::BaseSGElement> root = RootOf(menu);
        using L = tm::IMediaPlayerListener;
        ASSERT_TRUE(menu->RunScript("Play"));
        if (toldFirst) player->OnPlayerInfo(L::BufferingStarted, 0);
        player->OnPlayerPrepared(1);
        if (!toldFirst) {
            demo.kit.time.Advance(1000);
            player->OnPlayerInfo(L::BufferingStarted, 0);
        }
        EXPECT_EQ(TextOf(root, "Status"), "Loading…");
        // The dummy's own events stay undelivered: only the timers run.
        demo.kit.time.Advance(12000);
        EXPECT_TRUE(IsEnabled(root, "Bars"));
        EXPECT_TRUE(IsEnabled(root, "Status"));
        player->OnPlayerInfo(L::BufferingFinished, 0);
        player->OnPlayerInfo(L::Playing, 0);
        EXPECT_FALSE(IsEnabled(root, "Status"));
        demo.kit.time.Advance(4900);
        EXPECT_TRUE(IsEnabled(root, "Bars"));
        demo.kit.time.Advance(200);
        EXPECT_FALSE(IsEnabled(root, "Bars"));
    }
}

// The ad menu: "The ad is loading…" from its opening, while the ad is asked
// for, until the ad's first picture shows (the library tells the ad plays
// before that: its start alone leaves the line), again while the playing ad
// stands still, and gone when it plays again; the ad's start and its
// tracking come once.
TEST(DemoSkinTest, TheAdSaysItIsLoadingUntilItsPictureShowsAndWhileItStandsStill) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    app->GetFunctor("$Background:SetPlayerEngine:dummy")();
    LogCapture log;
    const shared_ptr<zemo::AdMenu> menu(new zemo::AdMenu(app.get()));
    zemo::AdMenuSetup setup;
    setup.adUrlTemplate = "http://ads.test/inline";
    setup.preRollCount = 1;
    setup.resourceId = "m4";
    menu->Init(setup);
    ASSERT_EQ(app->GetTopMenu(), menu) << log.Text();
    const shared_ptr<tm::BaseSGElement> root = RootOf(menu);
    EXPECT_TRUE(IsEnabled(root, "AdLoading"));  // while the ad is asked for
    ASSERT_TRUE(demo.kit.network->Answer(
        200, "<VAST version=\"3.0\"><Ad id=\"1\"><InLine><Impression>http://t.test/impression</Impression>"
             "<Creatives><Creative><Linear skipoffset=\"00:00:03\"><Duration>00:00:06</Duration><TrackingEvents>"
             "<Tracking event=\"start\">http://t.test/start</Tracking></TrackingEvents><MediaFiles>"
             "<MediaFile type=\"video/mp4\">http://media.test/ad.mp4</MediaFile></MediaFiles></Linear></Creative>"
             "</Creatives></InLine></Ad></VAST>"));
    const shared_ptr<tm::VastPlayer> player = menu->GetPlayer();
    ASSERT_TRUE(player);
    const auto pings = [&](const std::string& url) {
        return std::count_if(demo.kit.network->sent.begin(), demo.kit.network->sent.end(),
                             [&](const RecordingNetworkManager::Sent& sent) { return sent.url == url; });
    };
    EXPECT_TRUE(IsEnabled(root, "AdLoading"));
    EXPECT_EQ(TextOf(root, "AdLoadingText"), "The ad is loading…");

    using L = tm::IMediaPlayerListener;
    player->OnPlayerInfo(L::BufferingFinished, 0);
    EXPECT_TRUE(IsEnabled(root, "AdLoading"));
    EXPECT_TRUE(IsEnabled(root, "SkipWait"));  // the ad started: its overlay counts
    EXPECT_EQ(pings("http://t.test/start"), 1);
    player->OnPlayerPrepared(2);
    EXPECT_FALSE(IsEnabled(root, "AdLoading"));

    for (int stall = 0; stall < 2; ++stall) {
        player->OnPlayerInfo(L::BufferingStarted, 0);
        EXPECT_TRUE(IsEnabled(root, "AdLoading")) << stall;
        player->OnPlayerInfo(L::BufferingFinished, 0);
        player->OnPlayerInfo(L::Playing, 0);
        EXPECT_FALSE(IsEnabled(root, "AdLoading")) << stall;
    }
    EXPECT_EQ(pings("http://t.test/impression"), 1);
    EXPECT_EQ(pings("http://t.test/start"), 1);
    EXPECT_TRUE(IsEnabled(root, "SkipWait"));
    app->CloseTop();
}

// The spectrum of the player's sound-only mode, once F6 made it.
shared_ptr<zemo::fft::FrequenciesDP> Spectrum(const zemo::ZEMO& app) {
    for (const shared_ptr<tm::ITmPlugin>& plugin : app.GetPlugins())
        if (auto* player = dynamic_cast<zemo::PlayerPlugin*>(plugin.get()))
            return player->GetPlayerDataSource() ? player->GetPlayerDataSource()->GetSpectrum() : nullptr;
    return nullptr;
}

// Sound only: the bars sit in a clipping frame, so a frame in which only the
// bands changed is drawn in the bars' box alone; the rest of the window keeps
// what it showed (here a black painted behind the menus' back).
TEST(DemoSkinTest, SoundOnlyDrawsOnlyTheSpectrumsBoxWhenTheBandsChange) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    LogCapture log;
    const shared_ptr<tm::Menu> menu = Push(app, "PushMenu:Player.xml");
    ASSERT_TRUE(menu) << log.Text();
    PressAndRelease(app, tm::KeyYellow);
    // F6 chose the sound alone while the stream was on its way; it comes (as
    // its "OnReady" would run it: no back end here) and plays so.
    ASSERT_TRUE(menu->RunScript("Play"));
    const shared_ptr<zemo::fft::FrequenciesDP> spectrum = Spectrum(*app);
    ASSERT_TRUE(spectrum) << log.Text();
    spectrum->SetActive(true);
    tm::Renderer& renderer = *demo.kit.skin.renderer;
    // A turn of the main loop 25 ms on; the spectrum's worker waits in real time.
    const auto turn = [&](bool wait) {
        demo.kit.time.Advance(25);
        app->Tick();
        if (wait) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    };
    for (int i = 0; i < 160; ++i) turn(false);  // past the player's "still trying" text at 3 s
    const int32_t still = renderer.GetFrame();
    turn(true);
    ASSERT_EQ(renderer.GetFrame(), still);

    tm::ClearParams black;
    black.Flags = tm::ClearParams::kColor;
    black.Color = tm::Color(0xFF000000u);
    renderer.Clear(black);
    // A 1 kHz tone, then 50 ms on: the worker, which paces itself on the
    // clock, has a pass due. The clock stands still until that pass's bands
    // reach this thread, however long the machine takes.
    std::vector<int16_t> tone(2048);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(12000.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0));
    spectrum->OnAudioSamples(tm::IAudioListener::FormatS16, tone.data(), int32_t(tone.size() * 2), 44100);
    turn(false);
    turn(false);
    const auto arrived = [&spectrum] {
        for (int32_t band = 0; band < zemo::fft::kBandCount; ++band)
            if (spectrum->GetBand(band) != 0.0f) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!arrived() && std::chrono::steady_clock::now() < deadline) {
        tm::DispatchQueue::GetCurrent()->Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(arrived()) << "the worker gave no bands";
    turn(false);  // the bars take the new bands
    turn(false);  // and are drawn
    ASSERT_GT(renderer.GetFrame(), still) << "the bands were not drawn";
    // The window is 64 x 64 for 1920 x 1080: the bars' box (x 192 to 1720, y 740
    // to 848) is pixels 6 to 58, rows 44 to 50 (GL rows up from the bottom).
    const Rgba none{0, 0, 0, 255};
    EXPECT_NE(ReadPixel(32, 63 - 47), none);  // a bar's plate
    EXPECT_EQ(ReadPixel(32, 63 - 4), none);   // the channel's bar
    EXPECT_EQ(ReadPixel(32, 63 - 30), none);  // the cover over the picture
    EXPECT_EQ(ReadPixel(1, 63 - 47), none);   // beside the bars
    EXPECT_EQ(ReadPixel(32, 63 - 62), none);  // the footer
}

// A tile of the grid guide's programme template ("Cast.next") and the data it
// was made with: the programme's, then the application's names.
struct ShownTile {
    shared_ptr<tm::BaseSGElement> element;
    shared_ptr<tm::SceneDataProvider> data;
};
ShownTile GuideTile(const shared_ptr<zemo::ZEMO>& app, zemo::ZEMOTVGuideCtrl& grid,
                    const shared_ptr<tm::SceneDataProvider>& programme) {
    const shared_ptr<tm::SceneDataProvider> data(new tm::MixProvider(programme, app->GetItem("$Application")));
    return {grid.m_Generator->CreateItem("Cast.next", data), data};
}

// The Info key on a tile: the row's engine runs the tile's script with its data
// first. False without the script.
bool PressInfo(zemo::ZEMOTVGuideCtrl& grid, const ShownTile& tile) {
    const auto frame = tm::SGConvert<tm::Frame>(tm::FindElementByName(tile.element, "ScriptFrame"));
    if (!frame) return false;
    const shared_ptr<tm::ScriptImpl> engine(new tm::ScriptImpl(tile.element, grid.GetServiceProvider()));
    const tm::ScriptImpl::ChainScope scope(tm::weak_ptr<tm::ScriptImpl>(engine.get()),
                                           tm::weak_ptr<tm::DataSource>(tile.data.get()));
    return engine->RunScript(frame->m_Scripts, "OnInfo");
}

// A guide tile's reminder mark follows the reminder the Info script set, keyed
// by the programme's channel and start: a tile made again for the programme
// (back in view) is marked, and the tile hears the reminder's changes (its
// "CurrentChanged", on which the grid makes it anew), so a removal elsewhere
// (the notice's key) takes the mark away at once.
TEST(DemoSkinTest, AGuideTilesReminderMarkFollowsItsReminder) {
    const int64_t start = 1797300000;
    LocalClock clock(start - 7200);
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    LogCapture log;
    shared_ptr<tm::Menu> menu(new tm::Menu(TDesC8("TVGuide.xml")));
    ASSERT_TRUE(menu->Reload(app->GetLoadContext())) << log.Text();
    auto* grid = dynamic_cast<zemo::ZEMOTVGuideCtrl*>(tm::FindElementByName(RootOf(menu), "TvGuideControl").get());
    ASSERT_TRUE(grid && grid->m_Generator && grid->GetServiceProvider()) << log.Text();
    const auto programme = [](const char* channel, int64_t begin) {
        auto cast = tm::make_shared<orb::Cast>(tm::CStringA("p7"));
        cast->ChannelId = tm::CStringA(channel);
        cast->BeginTime = tm::UtcTime(begin);
        cast->EndTime = tm::UtcTime(begin + 3600);
        cast->Title = tm::CString(u"News Hour");
        return shared_ptr<orb::CastTileInfo>(new orb::CastTileInfo(cast, 3));
    };
    const shared_ptr<orb::CastTileInfo> shown = programme("101", start);
    int changed = 0;
    const shared_ptr<tm::Future> heard =
        tm::SubscribeEvent(shown.get(),
                           tm::MakeStaticFunction<void, shared_ptr<tm::SceneDataProvider>>(
                               [&changed](shared_ptr<tm::SceneDataProvider>) { ++changed; }),
                           "CurrentChanged");
    ASSERT_TRUE(heard);
    const auto marked = [&](const shared_ptr<orb::CastTileInfo>& tile) {
        return IsEnabled(GuideTile(app, *grid, tile).element, "ReminderMark");
    };
    EXPECT_FALSE(marked(shown)) << log.Text();

    ASSERT_TRUE(PressInfo(*grid, GuideTile(app, *grid, shown))) << log.Text();
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(marked(shown)) << log.Text();
    EXPECT_TRUE(marked(programme("101", start)));
    EXPECT_FALSE(marked(programme("101", start + 3600)));
    EXPECT_FALSE(marked(programme("102", start)));

    // Removed by its key, as the notice's Remove button does.
    const tm::Functor remove = app->GetFunctor(TDesC8(("RemoveReminder:101:" + std::to_string(start)).c_str()));
    ASSERT_TRUE(remove);
    remove();
    EXPECT_EQ(changed, 2);
    EXPECT_FALSE(marked(shown));
}

// The text of a laid-out rich text's line, as pango shows it.
std::string LineText(PangoLayout* layout, int line) {
    const PangoLayoutLine* shown = pango_layout_get_line_readonly(layout, line);
    return shown ? std::string(pango_layout_get_text(layout) + shown->start_index, size_t(shown->length)) : "<none>";
}

// Whether the drawing keeps every line of the text: the foot of its bounds
// drops a line whose baseline lies below it.
bool EveryLineDrawn(tm::RichTextLayoutPango& layout, tm::Renderer& renderer, int32_t height) {
    layout.Draw(renderer);
    for (const auto& [key, batch] : layout.GetBatches())
        for (const tm::CachedRect& piece : batch.pieces)
            if (piece.baseline > height) return false;
    return true;
}

// The reminder the grid guide's Info key sets, over the screen: its notice
// gives the programme's times first and whole (held together by no-break
// spaces) and the channel after them, on the second line it needs; of a name
// longer still only the end is cut, the times stay. A title's colons stay in
// the title.
TEST(DemoSkinTest, AReminderNoticeShowsTheProgrammesWholeTimes) {
    const int64_t start = 1797300000;  // 02:00 UTC
    LocalClock clock(start - 30);
    RichTextKit fonts;
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    LogCapture log;
    shared_ptr<tm::Menu> menu(new tm::Menu(TDesC8("TVGuide.xml")));
    ASSERT_TRUE(menu->Reload(app->GetLoadContext())) << log.Text();
    auto* grid = dynamic_cast<zemo::ZEMOTVGuideCtrl*>(tm::FindElementByName(RootOf(menu), "TvGuideControl").get());
    ASSERT_TRUE(grid && grid->m_Generator && grid->GetServiceProvider()) << log.Text();
    const std::string times = "02:00\u00a0-\u00a003:30";
    const struct {
        const char16_t* title;
        const char16_t* channel;
        bool whole;
    } rows[] = {{u"Matinee", u"Starlight Cinema", true},
                {u"Matinee", u"Starlight Cinema Classics, Premieres, Double Bills and Late Night Features", false},
                {u"Space: Year One: Part 2", u"Starlight Cinema", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(zemo_kit::Text(tm::CStringA::FromWide(tm::CString(row.channel).Des())));
        auto cast = tm::make_shared<orb::Cast>(tm::CStringA("p1"));
        cast->ChannelId = tm::CStringA("109");
        cast->BeginTime = tm::UtcTime(start);
        cast->EndTime = tm::UtcTime(start + 5400);
        cast->Title = tm::CString(row.title);
        auto channel = tm::make_shared<ValueProvider>();
        channel->texts["Number"] = tm::CString(u"9");
        channel->texts["ChannelName"] = tm::CString(row.channel);
        auto rowData = tm::make_shared<ValueProvider>();
        rowData->children["Channel"] = channel;
        const ShownTile tile = GuideTile(
            app, *grid, shared_ptr<tm::SceneDataProvider>(new tm::MixProvider(
                            shared_ptr<tm::SceneDataProvider>(new orb::CastTileInfo(cast, 0)), rowData)));
        ASSERT_TRUE(PressInfo(*grid, tile)) << log.Text();
        // Due: the plug-in's check shows it over the screen on top.
        clock.Move(3000);
        demo.kit.time.Advance(3000);
        Settle(app);
        const auto shownText = [&](const char* name) -> tm::RichText* {
            const auto* group =
                dynamic_cast<const tm::Group*>(tm::FindElementByName(RootOf(app->GetTopMenu()), name).get());
            return group && !group->m_Children.empty() ? dynamic_cast<tm::RichText*>(group->m_Children.front().get())
                                                       : nullptr;
        };
        const tm::RichText* first = shownText("FirstBox");
        tm::RichText* second = shownText("SecondBox");
        ASSERT_TRUE(first && second) << log.Text();
        EXPECT_EQ(Utf8(first->m_Text), zemo_kit::Text(tm::CStringA::FromWide(tm::CString(row.title).Des())));
        EXPECT_EQ(Utf8(second->m_Text), times + " · 9 " + zemo_kit::Text(tm::CStringA::FromWide(
                                                                 tm::CString(row.channel).Des())));
        // Laid out as the screen lays it out: its box, the template's font (DejaVu
        // Sans 28) and its clipping.
        const int32_t width = int32_t(second->m_Rect.max.x - second->m_Rect.min.x);
        const int32_t height = int32_t(second->m_Rect.max.y - second->m_Rect.min.y);
        ASSERT_EQ(width, 596);
        const shared_ptr<tm::RichTextLayoutPango> shown =
            fonts.Layout(Utf8(second->m_Text), 28, {0, 0, width, height}, 0, second->m_Clip);
        EXPECT_TRUE(EveryLineDrawn(*shown, *fonts.skin.renderer, height));
        EXPECT_EQ(pango_layout_is_ellipsized(shown->GetPangoLayout()), !row.whole);
        EXPECT_EQ(pango_layout_get_line_count(shown->GetPangoLayout()), 2);
        EXPECT_EQ(LineText(shown->GetPangoLayout(), 0).rfind(times + " · 9 ", 0), 0u)
            << LineText(shown->GetPangoLayout(), 0);
        const tm::Functor remove = app->GetFunctor(TDesC8(("RemoveReminder:109:" + std::to_string(start)).c_str()));
        ASSERT_TRUE(remove);
        remove();
    }
}

// The grid guide's hints, every one its scripts set, name F4 (the list guide
// acts wherever the focus is, a failed programme's too) and stand on the one
// line of their box, whole, in every language (DejaVu Sans 30 in 1360 x 52).
TEST(DemoSkinTest, TheGridGuidesHintsNameF4AndFitTheirBoxInEveryLanguage) {
    const std::string guide = ReadFile(kMounts[0] / "TVGuide.xml");
    std::vector<std::string> hints;
    const std::string set = R"(<Modify Element="Hint" Variable="Text" Value=")";
    for (size_t at = guide.find(set); at != std::string::npos; at = guide.find(set, at + 1)) {
        const size_t begin = at + set.size();
        hints.push_back(guide.substr(begin, guide.find('"', begin) - begin));
    }
    ASSERT_EQ(hints.size(), 4u);
    EXPECT_NE(std::find(hints.begin(), hints.end(), "Enter: try again · F4: list guide · Back: close"), hints.end());
    RichTextKit fonts;
    for (const char* language : {"en", "ru"}) {
        std::map<std::string, std::string> texts;
        std::istringstream lines(ReadFile(kMounts[0] / (std::string("Loc_") + language + ".txt")));
        for (std::string line; std::getline(lines, line);)
            if (const size_t bar = line.find('|'); bar != std::string::npos)
                texts[line.substr(0, bar)] = line.substr(bar + 1);
        for (const std::string& hint : hints) {
            SCOPED_TRACE(std::string(language) + ": " + hint);
            ASSERT_EQ(texts.count(hint), 1u);
            EXPECT_NE(texts[hint].find("F4"), std::string::npos);
            const shared_ptr<tm::RichTextLayoutPango> shown = fonts.Layout(texts[hint], 30, {0, 0, 1360, 52});
            EXPECT_EQ(pango_layout_get_line_count(shown->GetPangoLayout()), 1);
            EXPECT_FALSE(pango_layout_is_ellipsized(shown->GetPangoLayout()));
        }
    }
}

// A reminder's notice over a playing channel keeps the keys while the
// channel's stream ends and is asked for again: the new stream's answer (a
// request that succeeded) leaves the notice, and Back removes the reminder
// without reaching the player, which stays with its bars as they were.
TEST(DemoSkinTest, AReminderNoticeKeepsBackWhileThePlayerRestartsItsStream) {
    const int64_t start = 1797300000;
    LocalClock clock(start - 30);
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    app->FindFunctor("$Background:SetPlayerEngine:dummy")();
    app->GetTVService()->SetConnectionServer("https://api.test");
    app->GetTVService()->SetAccessToken("tok");
    RecordingNetworkManager& network = *demo.kit.network;
    const auto answerStream = [&network] {
        for (const shared_ptr<tm::NetworkRequest>& request : network.pending)
            if (RecordingNetworkManager::Text(request->GetUrl()).find("/stream.json") != std::string::npos) {
                network.Answer(request, 200, R"({"data":{"url":"http://127.0.0.1:9/live.ts","protocol":"hls"}})");
                return true;
            }
        return false;
    };
    LogCapture log;
    const shared_ptr<tm::Menu> player = Push(app, "PushMenu:Player.xml");
    ASSERT_TRUE(player && zemo_kit::Text(player->GetSource()) == "Player.xml") << log.Text();
    ASSERT_TRUE(answerStream()) << log.Text();
    const std::string key = "101:" + std::to_string(start);
    const tm::Functor add = app->GetFunctor(TDesC8(("AddReminder:" + key + ":0:News:21:00 · 1 Channel").c_str()));
    ASSERT_TRUE(add);
    add();
    clock.Move(3000);
    demo.kit.time.Advance(3000);
    Settle(app);
    const zemo::NotificationPane& pane = *app->GetNotificationPane();
    ASSERT_TRUE(pane.IsModal()) << log.Text();

    // The stream ends; the player asks for it again and the answer comes.
    auto* stream = tm::FindService<zemo::PlayerDataSource>(app.get());
    ASSERT_TRUE(stream);
    stream->OnPlayerCompletion();
    ASSERT_TRUE(answerStream()) << log.Text();
    Settle(app);
    EXPECT_TRUE(pane.IsModal());
    const bool barsShown = IsEnabled(RootOf(player), "Bars");

    log.Clear();
    PressAndRelease(app, tm::KeyBack);
    EXPECT_EQ(app->GetTopMenu(), player);
    EXPECT_EQ(app->GetInt(TDesC8(("IsReminder:" + key).c_str())), 0);
    EXPECT_FALSE(pane.GetProvider());
    EXPECT_FALSE(log.ContainsText("ApplyScript: Back")) << log.Text();
    EXPECT_FALSE(log.ContainsText("ApplyScript: ShowBars")) << log.Text();
    EXPECT_EQ(IsEnabled(RootOf(player), "Bars"), barsShown);
}

// The list guide's rows on a channel of long programmes: today's names its
// start time alone; another day's names that day over its start time, in the
// words of the grid guide's day strip and in the viewer's language, on the
// rows still to come and on the one on air since another day.
TEST(DemoSkinTest, TheListGuidesRowsNameTheDayOfAnotherDaysProgramme) {
    const int64_t noon = 1797336000;  // 12:00 UTC
    LocalClock clock(noon);
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    LogCapture log;
    shared_ptr<tm::Menu> menu(new tm::Menu(TDesC8("TVGuideMenu.xml")));
    ASSERT_TRUE(menu->Reload(app->GetLoadContext())) << log.Text();
    auto* list = dynamic_cast<tm::ListCtrl*>(tm::FindElementByName(RootOf(menu), "CastsList").get());
    ASSERT_TRUE(list && list->m_Generator) << log.Text();
    const auto row = [&](int64_t begin, int64_t length) {
        auto cast = tm::make_shared<orb::Cast>(tm::CStringA("p"));
        cast->BeginTime = tm::UtcTime(begin);
        cast->EndTime = tm::UtcTime(begin + length);
        cast->Title = tm::CString(u"Noir Marathon");
        const shared_ptr<tm::SceneDataProvider> data(new orb::CastTileInfo(cast, 0));
        return list->m_Generator->CreateItem(data->GetType(), data);
    };
    const int64_t hours12 = 12 * 3600;
    const struct {
        int64_t begin;
        const char* language;
        const char* day;  // none: today's, the time alone
        const char* time;
    } rows[] = {{noon + 3600, "en", nullptr, "13:00"},
                {noon + hours12, "en", "Tomorrow", "00:00"},
                {noon + 2 * hours12 + 3600, "en", "Tomorrow", "13:00"},
                {noon - hours12 - 3600, "en", "Yesterday", "23:00"},  // on air since yesterday
                {noon + hours12, "ru", "Завтра", "00:00"}};
    for (const auto& expected : rows) {
        SCOPED_TRACE(std::to_string(expected.begin - noon) + " " + expected.language);
        const tm::Functor language = app->GetFunctor(TDesC8((std::string("ChangeLanguage:") + expected.language).c_str()));
        ASSERT_TRUE(language);
        language();
        const shared_ptr<tm::BaseSGElement> item = row(expected.begin, expected.begin < noon ? 2 * hours12 : 3600);
        ASSERT_TRUE(item) << log.Text();
        EXPECT_EQ(IsEnabled(item, "TimeBox"), expected.day == nullptr);
        EXPECT_EQ(IsEnabled(item, "DayTimeBox"), expected.day != nullptr);
        if (expected.day) {
            EXPECT_EQ(TextOf(item, "Day"), expected.day);
            EXPECT_EQ(TextOf(item, "DayClock"), expected.time);
        } else {
            EXPECT_EQ(TextOf(item, "Time"), expected.time);
        }
    }
    EXPECT_FALSE(log.ContainsText("E: Assert")) << log.Text();
}


shared_ptr<tm::NetworkRequest> PendingFilms(RecordingNetworkManager& network) {
    return PendingTo(network, "/v1/movies.json");
}

// The film list opens loading: no card to move to or play, so its hint names
// Back alone, and an empty answer ("No films") keeps it so.
TEST(DemoSkinTest, TheFilmListsHintNamesBackAloneWithoutACard) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    app->GetTVService()->SetConnectionServer("https://api.test");
    app->GetTVService()->SetAccessToken("tok");
    LogCapture log;
    const shared_ptr<tm::Menu> films = Push(app, "PushMenu:Films.xml");
    ASSERT_TRUE(films && zemo_kit::Text(films->GetSource()) == "Films.xml") << log.Text();
    Settle(app);
    EXPECT_EQ(TextOf(RootOf(films), "LoadingText"), "Loading…");
    EXPECT_EQ(TextOf(RootOf(films), "Hint"), "Back: return");
    const shared_ptr<tm::NetworkRequest> request = PendingFilms(*demo.kit.network);
    ASSERT_TRUE(request) << log.Text();
    demo.kit.network->Answer(request, 200, R"({"data":[],"meta":{"pagination":{"offset":0,"count":0,"total":0}}})");
    Settle(app);
    EXPECT_EQ(TextOf(RootOf(films), "EmptyText"), "No films") << log.Text();
    EXPECT_EQ(TextOf(RootOf(films), "Hint"), "Back: return");
}

const std::string kFilmsFailed = "The films could not be loaded · asking again…";
// One page that holds the one film "First film".
const std::string kOneFilm = R"({"data":[{"id":"m1","name":"First film","description":"One"}],)"
                             R"("meta":{"pagination":{"offset":0,"count":1,"total":1}}})";
// The cards stand in one row: Left and Right move.
const std::string kCardsHint = "Left, Right: move · Enter: play · Back: return";

// The film list's first try unanswered (no connection, or a 500 answer): the
// list says at once that the films could not be loaded and that it asks
// again, the failure focused with its hint, while the request sends the try
// again by itself (no new request of the list's); the resend's answer brings
// the cards.
TEST(DemoSkinTest, AFilmListSaysItAsksAgainFromItsFirstUnansweredTry) {
    const struct {
        const char* name;
        std::function<void(RecordingNetworkManager&, const shared_ptr<tm::NetworkRequest>&)> fail;
    } cases[] = {
        {"no connection",
         [](RecordingNetworkManager& network, const shared_ptr<tm::NetworkRequest>& request) {
             network.Fail(request, tm::ErrorReason{tm::CString(u"Couldn't connect to server"), tm::CString(), -7});
         }},
        {"500",
         [](RecordingNetworkManager& network, const shared_ptr<tm::NetworkRequest>& request) {
             network.Answer(request, 500, R"({"errors":[{"code":"internal_server_error","title":"Oops"}]})");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DemoApp demo;
        shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
        app->GetTVService()->SetConnectionServer("https://api.test");
        app->GetTVService()->SetAccessToken("tok");
        RecordingNetworkManager& network = *demo.kit.network;
        LogCapture log;
        const shared_ptr<tm::Menu> films = Push(app, "PushMenu:Films.xml");
        ASSERT_TRUE(films && zemo_kit::Text(films->GetSource()) == "Films.xml") << log.Text();
        Settle(app);
        const shared_ptr<tm::NetworkRequest> first = PendingFilms(network);
        ASSERT_TRUE(first) << log.Text();
        const size_t sent = network.sent.size();
        c.fail(network, first);
        Settle(app);
        EXPECT_EQ(TextOf(RootOf(films), "FailedText"), kFilmsFailed) << log.Text();
        EXPECT_EQ(TextOf(RootOf(films), "LoadingText"), "<none>");
        EXPECT_EQ(TextOf(RootOf(films), "Hint"), "Enter: try again · Back: return");
        EXPECT_TRUE(IsEnabled(RootOf(films), "FailureFocus"));
        const auto list = tm::dynamic_pointer_cast<tm::ListCtrl>(tm::FindElementByName(RootOf(films), "FilmList"));
        ASSERT_TRUE(list && list->m_DataStrategy);
        EXPECT_TRUE(list->m_DataStrategy->IsLoading());

        demo.kit.time.Run(100);
        Settle(app);
        const shared_ptr<tm::NetworkRequest> resend = PendingFilms(network);
        ASSERT_TRUE(resend) << log.Text();
        EXPECT_EQ(network.sent.size(), sent + 1);  // the request's own resend
        network.Answer(resend, 200, kOneFilm);
        Settle(app);
        EXPECT_EQ(TextOf(RootOf(films), "FilmName"), "First film") << log.Text();
        EXPECT_EQ(TextOf(RootOf(films), "Hint"), kCardsHint);
    }
}

// Each card asks for its film's poster at the size of the poster's box on the
// screen (120 x 180 design pixels, here on a 4:3 screen of 1024 x 768, cut to
// that shape): the back end's address template is filled, and no address
// with a brace of a template goes out.
TEST(DemoSkinTest, FilmCardsAskForTheirPostersWithTheTemplatesFilled) {
    DemoApp demo;
    demo.kit.resolution.ScaleFactor = {1024.0f / 1920.0f, 768.0f / 1080.0f};
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    app->GetTVService()->SetConnectionServer("https://api.test");
    app->GetTVService()->SetAccessToken("tok");
    LogCapture log;
    const shared_ptr<tm::Menu> films = Push(app, "PushMenu:Films.xml");
    ASSERT_TRUE(films) << log.Text();
    Settle(app);
    const shared_ptr<tm::NetworkRequest> request = PendingFilms(*demo.kit.network);
    ASSERT_TRUE(request) << log.Text();
    const auto film = [](const char* id) {
        return std::string(R"({"id":")") + id + R"(","name":"Film )" + id +
               R"(","images":[{"type":"poster","original_width":200,"original_height":300,)"
               R"("url_template":"https://img.test/posters/)" +
               id + R"(.png?width={width}&height={height}&crop={crop}"}]})";
    };
    demo.kit.network->Answer(request, 200,
                             R"({"data":[)" + film("m1") + "," + film("m2") +
                                 R"(],"meta":{"pagination":{"offset":0,"count":2,"total":2}}})");
    for (int frame = 0; frame < 5; ++frame) {
        demo.kit.time.Run(100);
        Settle(app);
    }
    std::vector<std::string> posters;
    for (const RecordingNetworkManager::Sent& sent : demo.kit.network->sent) {
        EXPECT_EQ(sent.url.find_first_of("{}"), std::string::npos) << sent.url;
        EXPECT_EQ(sent.url.find("%7B"), std::string::npos) << sent.url;
        if (sent.url.find("/posters/") != std::string::npos) posters.push_back(sent.url);
    }
    std::sort(posters.begin(), posters.end());
    EXPECT_EQ(posters, (std::vector<std::string>{"https://img.test/posters/m1.png?width=64&height=128&crop=c",
                                                 "https://img.test/posters/m2.png?width=64&height=128&crop=c"}))
        << log.Text();
}

// The film list whose request failed at the transport level (after its
// resends) says the films could not be loaded, not that there are none, with
// the hint that Enter tries again; Enter asks again with "Loading…" meanwhile,
// and the answer brings the cards and the play hint back. Left alone, the
// failed list asks again by itself 10 s later, and says it failed, with its
// hint, until the answer; Enter meanwhile shows "Loading…".
TEST(DemoSkinTest, AFilmListThatCouldNotLoadSaysSoAndAsksAgain) {
    DemoApp demo;
    shared_ptr<zemo::ZEMO> app = demo.kit.MakeAndInit();
    app->GetTVService()->SetConnectionServer("https://api.test");
    app->GetTVService()->SetAccessToken("tok");
    RecordingNetworkManager& network = *demo.kit.network;
    shared_ptr<tm::Menu> films;
    const auto filmRequests = [&network] {
        return std::count_if(network.sent.begin(), network.sent.end(), [](const RecordingNetworkManager::Sent& sent) {
            return sent.url.find("/v1/movies.json") != std::string::npos;
        });
    };
    const auto pendingFilms = [&network] { return PendingFilms(network); };
    const auto asking = [&films] {
        const auto list = tm::dynamic_pointer_cast<tm::ListCtrl>(tm::FindElementByName(RootOf(films), "FilmList"));
        return list && list->m_DataStrategy && list->m_DataStrategy->IsLoading();
    };
    // Refused, and refused again on every resend, until the list gives up.
    const auto refuseFilms = [&] {
        for (int turn = 0; turn < 60 && (TextOf(RootOf(films), "FailedText") == "<none>" || asking()); ++turn) {
            if (const shared_ptr<tm::NetworkRequest> request = pendingFilms())
                network.Fail(request, tm::ErrorReason{tm::CString(u"Couldn't connect to server"), tm::CString(), -7});
            demo.kit.time.Run(1000);
            Settle(app);
        }
    };
    LogCapture log;
    films = Push(app, "PushMenu:Films.xml");
    ASSERT_TRUE(films && zemo_kit::Text(films->GetSource()) == "Films.xml") << log.Text();
    ASSERT_EQ(filmRequests(), 1) << log.Text();
    refuseFilms();
    EXPECT_EQ(TextOf(RootOf(films), "FailedText"), kFilmsFailed) << log.Text();
    EXPECT_EQ(TextOf(RootOf(films), "EmptyText"), "<none>");
    EXPECT_EQ(TextOf(RootOf(films), "Hint"), "Enter: try again · Back: return");
    EXPECT_TRUE(IsEnabled(RootOf(films), "FailureFocus"));  // the focused failure shows it

    // Enter asks again at once; while loading nothing is there to press.
    const auto asked = filmRequests();
    PressAndRelease(app, tm::KeyEnter);
    Settle(app);
    EXPECT_EQ(filmRequests(), asked + 1) << log.Text();
    EXPECT_EQ(TextOf(RootOf(films), "LoadingText"), "Loading…");
    EXPECT_EQ(TextOf(RootOf(films), "Hint"), "Back: return");
    EXPECT_EQ(TextOf(RootOf(films), "FailedText"), "<none>");
    refuseFilms();
    ASSERT_EQ(TextOf(RootOf(films), "FailedText"), kFilmsFailed) << log.Text();

    // Left alone it asks again 10 s later, still saying it failed; failed
    // again, it says so anew and asks again 10 s later.
    auto failedAt = filmRequests();
    demo.kit.time.Run(8000);
    EXPECT_EQ(filmRequests(), failedAt);
    demo.kit.time.Run(2500);
    Settle(app);
    ASSERT_EQ(filmRequests(), failedAt + 1) << log.Text();
    EXPECT_EQ(TextOf(RootOf(films), "LoadingText"), "<none>");
    EXPECT_EQ(TextOf(RootOf(films), "FailedText"), kFilmsFailed);
    EXPECT_EQ(TextOf(RootOf(films), "Hint"), "Enter: try again · Back: return");
    EXPECT_TRUE(IsEnabled(RootOf(films), "FailureFocus"));
    refuseFilms();
    failedAt = filmRequests();
    demo.kit.time.Run(10500);
    Settle(app);
    ASSERT_EQ(filmRequests(), failedAt + 1) << log.Text();
    EXPECT_EQ(TextOf(RootOf(films), "FailedText"), kFilmsFailed);
    // Enter while it asks: "Loading…", the request on its way kept.
    PressAndRelease(app, tm::KeyEnter);
    Settle(app);
    EXPECT_EQ(filmRequests(), failedAt + 1);
    EXPECT_EQ(TextOf(RootOf(films), "LoadingText"), "Loading…");
    EXPECT_EQ(TextOf(RootOf(films), "Hint"), "Back: return");
    // The answer brings the cards.
    const shared_ptr<tm::NetworkRequest> request = pendingFilms();
    ASSERT_TRUE(request);
    network.Answer(request, 200, kOneFilm);
    Settle(app);
    EXPECT_EQ(TextOf(RootOf(films), "FailedText"), "<none>") << log.Text();
    EXPECT_EQ(TextOf(RootOf(films), "FilmName"), "First film") << log.Text();
    // The frame around the card shows, though the failure button's focus had
    // put the focus drawer's frame into the menu's focus layer.
    EXPECT_TRUE(IsEnabled(RootOf(films), "CardFrame"));
    EXPECT_EQ(TextOf(RootOf(films), "Hint"), kCardsHint);
    // No further asking once the films are there.
    demo.kit.time.Run(20000);
    EXPECT_EQ(filmRequests(), failedAt + 1);
}

}  // namespace
}  // namespace mirel
