// The keyboard plug-in: custom key actions from a small CustomKeys.xml in a
// scratch folder, the last key and per-key events, and injected key events.

#include "Core/Exception.h"
#include "Core/Function.h"
#include "DataProvider/Future.h"
#include "ORB_ZEMO/Plugins/KeyboardPlugin.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using zemo::KeyboardPlugin;

// The application's key handler: records what it is given.
class RecordingKeys final : public tm::IKeyable {
public:
    // Down, press and up are the calls that leave a trace in seen. The other handlers answer
    // without recording, so a key routed to one of them shows up as a missing entry.
    tm::EEventResult OnKeyDown(tm::EKeyCode key) override { return Note("down", key); }
    tm::EEventResult OnKeyPress(tm::EKeyCode key) override { return Note("press", key); }
    tm::EEventResult OnKeyUp(tm::EKeyCode key) override { return Note("up", key); }
    tm::EEventResult OnChar(char16_t) override { return tm::EventNotHandled; }
    tm::EEventResult OnLongTapStart() override { return tm::EventNotHandled; }
    tm::EEventResult OnLongTapEnd() override { return tm::EventNotHandled; }
    void OnLongTapCancel() override {}
    tm::EEventResult OnRepeaterKeyUp(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnRepeaterKeyDown(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnRepeaterKeyPress(tm::EKeyCode) override { return tm::EventNotHandled; }
    void OnRepeatBegin() override {}
    void OnRepeatEnd() override {}

    std::vector<std::string> seen;

private:
    // Joins the kind and the numeric key code, so KeyEnter going down becomes "down:10". Order is
    // kept, which lets a test tell down-then-up from the reverse.
    tm::EEventResult Note(const char* what, tm::EKeyCode key) {
        seen.push_back(std::string(what) + ":" + std::to_string(uint32_t(key)));
        return tm::EventNotHandled;
    }
};

class KeyboardPluginTest : public ::testing::Test {
protected:
    // A null xml writes nothing, so the plug-in meets a folder without CustomKeys.xml. The local
    // handle on the filter ends with this call and the file is read during construction, which is
    // why malformed XML throws out of Make itself.
    tm::shared_ptr<KeyboardPlugin> Make(const char* xml) {
        if (xml) folder.Write("CustomKeys.xml", xml);
        const auto filter = folder.Filter();
        return tm::shared_ptr<KeyboardPlugin>(new KeyboardPlugin(
            filter.get(), "CustomKeys.xml", &keys, tm::weak_ptr<tm::DataSource>(app->source.get())));
    }
    // Also expects that the name is answered at all: before any key the plug-in returns true with
    // an empty text, not false.
    std::string LastKey(KeyboardPlugin& plugin) {
        tm::CStringA value;
        EXPECT_TRUE(plugin.GetStringId("LastKey", value));
        return std::string(value.Ptr(), size_t(value.Length()));
    }

    ScratchFolder folder;
    tm::shared_ptr<FakeApplication> app = tm::make_shared<FakeApplication>();
    // The plug-in gets this object's plain address. Tests hold the plug-in in a local variable, so
    // it is gone before the fixture's members are destroyed.
    RecordingKeys keys;
};

// Code 112 appears twice on purpose: both entries are kept, giving three actions in all, but a
// press runs only the first. Code 113 names an action that the source is told to lack.
constexpr const char* kKeys = R"(<Keys>
  <Key Code="112" Action="OpenHelp"/>
  <Key Code="112" Action="Second"/>
  <Key Code="113" Action="NoSuchAction"/>
</Keys>)";

TEST_F(KeyboardPluginTest, PlatformKeysRunTheirFirstAction) {
    const auto plugin = Make(kKeys);
    EXPECT_EQ(plugin->GetName(), tm::TDesC8("KeyboardPlugin"));
    EXPECT_EQ(plugin->GetService(tm::TypeOf<tm::IKeyable*>()), static_cast<tm::IKeyable*>(plugin.get()));
    ASSERT_EQ(plugin->GetKeyActions().size(), 3u);

    app->source->missing.insert("NoSuchAction");
    // 0x1000070 is 0x1000000 + 0x70, and 0x70 is 112, the Code in the XML. "OpenHelp" is called
    // and "Second" is not.
    EXPECT_EQ(plugin->OnKeyPress(tm::EKeyCode(0x1000070)), tm::EventHandled);
    EXPECT_EQ(plugin->OnKeyPress(tm::EKeyCode(0x1000071)), tm::EventHandled);  // consumed, action unknown
    EXPECT_EQ(app->source->calls, (std::vector<std::string>{"OpenHelp"}));

    // 112 with a framework code ('p') never reaches the action; nor do codes at the base.
    EXPECT_EQ(plugin->OnKeyPress(tm::EKeyCode(112)), tm::EventNotHandled);
    EXPECT_EQ(plugin->OnKeyPress(tm::KeyPlatformBase), tm::EventNotHandled);
    // Custom actions belong to the press alone; the down event of the same key is left for others.
    EXPECT_EQ(plugin->OnKeyDown(tm::EKeyCode(0x1000070)), tm::EventNotHandled);
    EXPECT_EQ(app->source->calls, (std::vector<std::string>{"OpenHelp"}));
}

TEST_F(KeyboardPluginTest, MissingFileGivesNoActionsAndBadXmlThrows) {
    EXPECT_TRUE(Make(nullptr)->GetKeyActions().empty());
    // Neither a filter nor a data source is needed for construction; a null filter counts as a
    // missing file.
    EXPECT_TRUE(tm::shared_ptr<KeyboardPlugin>(new KeyboardPlugin(nullptr, "CustomKeys.xml", &keys, {}))
                    ->GetKeyActions()
                    .empty());
    EXPECT_THROW(Make("<Keys><Key Code=\"1\"</Keys>"), tm::Exception);
}

TEST_F(KeyboardPluginTest, LastKeyAndPerKeyEvents) {
    const auto plugin = Make(kKeys);
    EXPECT_EQ(LastKey(*plugin), "");
    int fired = 0;
    // An event name is the prefix "OnKeyPress" followed by the key's name, here "Enter". The
    // callback is set once and survives firing, as the count of 2 below shows.
    const tm::shared_ptr<tm::Future> enter = plugin->GetEvent("OnKeyPressEnter");
    ASSERT_TRUE(enter);
    enter->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&fired](tm::shared_ptr<tm::SceneDataProvider>) { ++fired; }));

    plugin->OnKeyPress(tm::KeyEnter);
    plugin->OnKeyDown(tm::KeyEnter);  // another prefix: not this event
    plugin->OnKeyPress(tm::KeyEnter);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(LastKey(*plugin), "Enter");

    plugin->OnKeyUp(tm::EKeyCode(0x1000099));  // no name: the last key stays
    EXPECT_EQ(LastKey(*plugin), "Enter");
    plugin->OnKeyUp(tm::KeyBack);
    EXPECT_EQ(LastKey(*plugin), "Back");

    // Each refusal has its own cause: a prefix without a key, a key name that is unknown, and a
    // prefix that is unknown.
    EXPECT_FALSE(plugin->GetEvent("OnKeyPress"));
    EXPECT_FALSE(plugin->GetEvent("OnKeyPressNoSuchKey"));
    EXPECT_FALSE(plugin->GetEvent("OnClick"));
    EXPECT_TRUE(plugin->GetEvent("OnKeyDownRed"));
}

TEST_F(KeyboardPluginTest, InjectedKeysGoToTheApplication) {
    const auto plugin = Make(nullptr);
    // A row pairs a functor name, written as action and key around a colon, with the calls
    // expected at the application's handler. "KeyDownUp" makes two calls, down before up. The last
    // two rows have an unknown key and no key.
    const struct {
        const char* name;
        std::vector<std::string> seen;
    } rows[] = {
        {"KeyDownUp:Enter", {"down:10", "up:10"}},
        {"KeyDown:Red", {"down:65312"}},
        {"KeyUp:Back", {"up:65285"}},
        {"KeyPress:Up", {"press:65281"}},
        {"KeyPress:NoSuchKey", {}},
        {"KeyPress", {}},
    };
    for (const auto& row : rows) {
        keys.seen.clear();
        tm::Functor functor = plugin->GetFunctor(row.name);
        // Even the rows with a bad or absent key must give a functor; it simply does nothing when
        // called. Only an unknown action gives none, as checked after the loop.
        ASSERT_TRUE(functor) << row.name;
        functor();
        EXPECT_EQ(keys.seen, row.seen) << row.name;
    }
    EXPECT_FALSE(plugin->GetFunctor("KeyDownX:Enter"));
    EXPECT_FALSE(plugin->GetFunctor("LastKey"));
}

}  // namespace
}  // namespace mirel
