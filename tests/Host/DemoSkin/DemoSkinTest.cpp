// The demo skin's load check, without a display: every XML file parses, every
// scene, menu and style file loads through the application's scene loader
// without unknown objects, every material compiles on the surfaceless EGL
// context, the language files load through the localizer and every file name
// the skin writes, and every file the client itself looks for at start-up,
// exists on its search path. The skin folder is globbed, so files added later
// are checked too.

#include "Core/DispatchQueue.h"
#include "Core/Exception.h"
#include "Core/Localizer.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/TextureCache/MaterialCache.h"
#include "FIO/VFS.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/RichText.h"
#include "SceneGraph/ElementSearch.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ZEMOAppKit.h"
#include "Video/BrowserService.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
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
                                "days_few", "days_many"})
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

// What the buttons of the screens menu call when pressed.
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
                        if (const tinyxml2::XMLElement* first = script->FirstChildElement("Call"))
                            call = first->Attribute("Functor");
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
        for (const shared_ptr<tm::BaseSGElement>& root : page->GetContent())
            if (!message) message = tm::dynamic_pointer_cast<tm::RichText>(tm::FindElementByName(root, "Message"));
        ASSERT_TRUE(message);
        const std::u16string failed = u"The page could not be opened";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::u16string(message->m_Text.Ptr(), size_t(message->m_Text.Length())) != failed &&
               std::chrono::steady_clock::now() < deadline) {
            tm::DispatchQueue::GetCurrent()->Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(std::u16string(message->m_Text.Ptr(), size_t(message->m_Text.Length())), failed);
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

}  // namespace
}  // namespace mirel
