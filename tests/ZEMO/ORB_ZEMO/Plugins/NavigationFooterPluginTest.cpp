// The navigation footer's functors on a footer scene loaded into the menu on
// top: hint texts (translated, UTF-8 keys), visibility, and the names that
// give no functor.

#include "Core/Localizer.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/RichText.h"
#include "ORB_ZEMO/Plugins/NavigationFooterPlugin.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Layout.h"
#include "TestSupport/MenuKit.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

class NavigationFooterPluginTest : public ::testing::Test {
protected:
    NavigationFooterPluginTest() {
        // The fixture is built anew for each test, while a static local is initialised once, so
        // the registration happens once per process.
        static const bool registered = [] {
            tm::RegisterGraphicsObjects();
            return true;
        }();
        (void)registered;
        // BackInfo starts disabled, so a test can see that setting its text also shows it. The
        // file has to exist before the menu is made from its name.
        app.folder.Write("footer.xml", R"(<Scene><Menu>
            <Layout Name="MenuBottomPane" Type="left_right">
              <Layout Name="BackInfo" Enabled="0"><RichText Name="BackInfoText"/></Layout>
              <Layout Name="ForwardInfo"><RichText Name="ForwardInfoText"/></Layout>
            </Layout></Menu></Scene>)");
        menu = tm::shared_ptr<tm::Menu>(new tm::Menu("footer.xml"));
        EXPECT_TRUE(menu->Push(nullptr));
        // The plug-in is given no menu; its functors act on the one the application reports on
        // top.
        app.topMenu = menu;

        const auto localizer = tm::make_shared<tm::COrbLocalizer>();
        // Each line is a key and its translation around a bar. The literal is split after \xBC
        // because the following "c" is a hex digit and would be read as part of the escape.
        localizer->Load("Back|Zur\xC3\xBC" "ck\nNext|Weiter\n");
        tm::SetActiveLocalizer(localizer);
    }
    // The active localizer is global, so it is taken back for the tests that follow.
    ~NavigationFooterPluginTest() override { tm::SetActiveLocalizer(nullptr); }

    template <class T>
    tm::shared_ptr<T> Find(const char* name) {
        // Searches the fixture's own menu rather than the application's top one, so elements can
        // still be checked once topMenu is null.
        return tm::SGConvert<T>(tm::FindElementByName(menu->GetMenuInfo(), name));
    }
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on to its own
    // checks.
    void Call(const char* name) {
        tm::Functor functor = plugin->GetFunctor(name);
        ASSERT_TRUE(functor) << name;
        functor();
    }

    tm::MenuApplication app;
    tm::shared_ptr<tm::Menu> menu;
    tm::shared_ptr<zemo::NavigationFooterPlugin> plugin{new zemo::NavigationFooterPlugin()};
};

TEST_F(NavigationFooterPluginTest, TextShowsTheHintWithTheTranslation) {
    EXPECT_EQ(plugin->GetName(), tm::TDesC8("NavigationFooterPlugin"));
    Call("SetBackInfoText:Back");
    EXPECT_EQ(Find<tm::Layout>("BackInfo")->m_Enabled, 1.0f);
    EXPECT_EQ(Find<tm::RichText>("BackInfoText")->m_Text, tm::CString(u"Zur\u00FCck"));

    // A key without translation is shown as it stands, decoded from UTF-8.
    Call("SetForwardInfoText:Weiter \xE2\x86\x92");
    EXPECT_EQ(Find<tm::RichText>("ForwardInfoText")->m_Text, tm::CString(u"Weiter \u2192"));

    Call("SetBackInfoText");  // no argument: the empty text
    EXPECT_EQ(Find<tm::RichText>("BackInfoText")->m_Text, tm::CString());
}

TEST_F(NavigationFooterPluginTest, EnabledTakesANumberOrChangesNothing) {
    Call("SetForwardInfoEnabled:0");
    EXPECT_EQ(Find<tm::Layout>("ForwardInfo")->m_Enabled, 0.0f);
    Call("SetForwardInfoEnabled:yes");
    EXPECT_EQ(Find<tm::Layout>("ForwardInfo")->m_Enabled, 0.0f);
    Call("SetForwardInfoEnabled:1");
    EXPECT_EQ(Find<tm::Layout>("ForwardInfo")->m_Enabled, 1.0f);
    // The number is stored as given, so a fraction stays 0.5 and is not turned into on or off.
    Call("SetBackInfoEnabled:0.5");
    EXPECT_EQ(Find<tm::Layout>("BackInfo")->m_Enabled, 0.5f);
}

// The part before the colon must match completely: "SetBackInfoTex" is one letter short and
// "SetForwardInfoEnabledX" one too long.
TEST_F(NavigationFooterPluginTest, OnlyWholeFunctionNamesGiveFunctors) {
    for (const char* name : {"SetBackInfo", "SetBackInfoTex:Back", "SetForwardInfoEnabledX:1", "", "Back"})
        EXPECT_FALSE(plugin->GetFunctor(name)) << name;
}

// Functors are still handed out, as Call insists on one, but running them has no effect. The
// elements keep what the scene gave them: disabled and without text.
TEST_F(NavigationFooterPluginTest, NothingHappensWithoutAMenuOnTop) {
    app.topMenu = nullptr;
    Call("SetBackInfoText:Back");
    Call("SetBackInfoEnabled:1");
    EXPECT_EQ(Find<tm::Layout>("BackInfo")->m_Enabled, 0.0f);
    EXPECT_EQ(Find<tm::RichText>("BackInfoText")->m_Text, tm::CString());
}

}  // namespace
}  // namespace mirel
