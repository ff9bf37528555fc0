// Web view menus in the application: the steps of activation and the back
// action on the next queue pass, Back through the browser, the close functors,
// the "OpenWebViewMenu" action with its area, refused addresses, and the spore.

#include "Core/DispatchQueue.h"
#include "Engine/Menus/MenuStack.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/Player/AdMenu.h"
#include "ORB_ZEMO/Plugins/WebViewMenu.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/SceneXml.h"
#include "ZEMO/ORB_ZEMO/WebPageKit.h"

#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace mirel::zemo {
namespace {

using tm::shared_ptr;
using web_kit::Lines;
using web_kit::Steps;
using zemo_kit::Text;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

void RunQueue() { tm::DispatchQueue::GetCurrent()->Process(); }

shared_ptr<WebViewMenu> TopWebView(ZEMO& app) {
    return shared_ptr<WebViewMenu>(dynamic_cast<WebViewMenu*>(app.GetTopMenu().get()));
}

TEST(WebViewMenuTest, ActivationOpensThePageThenBacksOutOnceOnTheNextQueuePass) {
    web_kit::WebPageApp env;
    LogCapture log;
    shared_ptr<WebViewMenu> menu(new WebViewMenu("https://shop.test/offer?access_token=s3cret", "StayingMenu.xml"));
    ASSERT_TRUE(menu->PushDialog(nullptr));
    EXPECT_EQ(Steps(log), (Lines{"I: step StopKeyRepeater",
                                 "I: BrowserServiceFake::OpenBrowser: OpenWebView https://shop.test/offer?access_token=***",
                                 "I: step activate"}));
    RunQueue();
    RunQueue();
    EXPECT_EQ(log.Count("I: step back"), 1u);
    EXPECT_EQ(env.app->GetTopMenu().get(), menu.get());  // this scene's back action does not close it

    // Back goes to the browser, which calls back at once; the action follows on the next pass.
    EXPECT_EQ(menu->OnKeyUp(tm::KeyBack), tm::EventHandled);
    EXPECT_EQ(log.Count("I: step back"), 1u);
    RunQueue();
    EXPECT_EQ(log.Count("I: step back"), 2u);
    EXPECT_EQ(menu->OnKeyUp(tm::KeyLeft), tm::EventNotHandled);
    EXPECT_FALSE(log.ContainsText("s3cret"));
}

TEST(WebViewMenuTest, OneCloseFunctorRunsOnceByHowTheMenuClosed) {
    web_kit::WebPageApp env;
    Lines ran;
    const auto note = [&ran](const char* what) { return tm::MakeStaticFunctor([&ran, what] { ran.push_back(what); }); };
    const auto open = [&](const char* scene) {
        OpenWebView(WebViewRequest{"https://shop.test/offer", scene, note("close"), note("finish")});
        return TopWebView(*env.app);
    };

    // Its back action closes it: "close", and the browser hides the page.
    LogCapture log;
    ASSERT_TRUE(open(""));
    EXPECT_EQ(env.TopType(), "WebViewMenu");
    RunQueue();
    EXPECT_EQ(env.TopType(), "");
    EXPECT_EQ(ran, Lines{"close"});
    EXPECT_EQ(log.Count("I: BrowserServiceFake::OpenBrowser: HideWebView"), 1u);

    // Closed by anything else: "finish"; a reload only deactivates it: nothing.
    ran.clear();
    const shared_ptr<WebViewMenu> staying = open("StayingMenu.xml");
    ASSERT_TRUE(staying);
    env.app->GetMenuStack()->Reload();
    EXPECT_TRUE(ran.empty());
    env.app->CloseTop();
    staying->OnDeactivate();  // once only
    EXPECT_EQ(ran, Lines{"finish"});
    EXPECT_EQ(env.TopType(), "");

    // Dropped by the stack without a close (CloseAll, a new base menu):
    // "finish" on the next tick's queue pass (the transition to the new menu
    // holds the old one until that tick ends it).
    for (const bool newBase : {false, true}) {
        ran.clear();
        ASSERT_TRUE(open("StayingMenu.xml"));
        if (newBase)
            env.app->RunMenu(shared_ptr<tm::Menu>(new tm::Menu("PlainDialog.xml")), nullptr);
        else
            env.app->CloseAll();
        EXPECT_TRUE(ran.empty()) << newBase;
        env.app->Tick();
        EXPECT_EQ(ran, Lines{"finish"}) << newBase;
    }
    env.app->CloseAll();

    // A page that is not http or https, or a scene that does not load, opens
    // nothing and finishes at once.
    ran.clear();
    OpenWebView(WebViewRequest{"file:///etc/passwd", "", note("close"), note("finish")});
    OpenWebView(WebViewRequest{"https://shop.test/offer", "Missing.xml", note("close"), note("finish")});
    EXPECT_EQ(ran, (Lines{"finish", "finish"}));
    EXPECT_EQ(env.TopType(), "");
    EXPECT_EQ(log.Count("W: WebViewMenu: not an http or https address, not opened: file:///etc/passwd"), 1u);
    EXPECT_EQ(log.Count("W: OpenWebView: the web view menu did not open: Missing.xml"), 1u);
}

TEST(WebViewMenuTest, OpenWebViewMenuTakesTheAreaAfterTheDollar) {
    web_kit::WebPageApp env;
    const struct {
        const char* argument;
        const char* url;
        std::array<int32_t, 4> area;
    } cases[] = {
        {"https://shop.test/page$10:20:640:480", "https://shop.test/page", {10, 20, 640, 480}},
        {"https://shop.test/page", "https://shop.test/page", {0, 0, 0, 0}},
        {"http://shop.test/?q=1$7:8", "http://shop.test/?q=1", {7, 8, 0, 0}},
    };
    for (const auto& row : cases) {
        LogCapture log;
        env.Call(std::string("OpenWebViewMenu:") + row.argument);
        const shared_ptr<WebViewMenu> menu = TopWebView(*env.app);
        ASSERT_TRUE(menu) << row.argument;
        EXPECT_EQ(Text(menu->GetUrl()), row.url);
        EXPECT_EQ(menu->GetArea(), row.area) << row.argument;
        EXPECT_EQ(Text(menu->GetSource()), "WebViewMenu.xml");
        EXPECT_EQ(Steps(log).size(), 3u) << row.argument;  // stopped, opened, activated
        RunQueue();  // its back action closes it
        EXPECT_FALSE(TopWebView(*env.app)) << row.argument;
    }
    LogCapture log;
    env.Call("OpenWebViewMenu:page$10:20:640:480");
    EXPECT_EQ(env.TopType(), "");
    EXPECT_EQ(log.Count("W: WebViewMenu: not an http or https address, not opened: page"), 1u);
    EXPECT_TRUE(Steps(log).empty());
}

TEST(WebViewMenuTest, ThePageLeavesOnceHandedOnAndAFailedPageStaysWithItsScript) {
    web_kit::WebPageApp env;
    env.kit.skin.folder.Write("FailingMenu.xml", R"(<Scene><Menu OnBack="CloseTop"><Scripts>
  <Script Name="OnActivate"><Call Functor="LogInfo:step activate"/></Script>
  <Script Name="OnOpenFailed"><Call Functor="LogInfo:step failed"/></Script></Scripts></Menu></Scene>)");
    const struct {
        const char* opener;
        const char* warning;  // "": the opener had the page
    } cases[] = {
        {"true", ""},
        {"/nonexistent/opener",
         "W: BrowserServiceFake::OpenWebView: cannot start /nonexistent/opener: No such file or directory"},
        {"false", "W: BrowserServiceFake::OpenWebView: false ended with exit code 1"},
    };
    for (const auto& row : cases) {
        env.app->GetBrowserService()->SetOpener(row.opener);
        LogCapture log;
        const shared_ptr<WebViewMenu> menu(new WebViewMenu("https://shop.test/offer", "FailingMenu.xml"));
        ASSERT_TRUE(menu->PushDialog(nullptr)) << row.opener;
        // The opener's word comes back through the queue.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (env.TopType() == "WebViewMenu" && !log.Contains("I: step failed") &&
               std::chrono::steady_clock::now() < deadline) {
            RunQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        RunQueue();
        if (*row.warning == 0) {
            EXPECT_EQ(env.TopType(), "") << row.opener;
            EXPECT_FALSE(log.ContainsText("W: ")) << row.opener;
            continue;
        }
        EXPECT_EQ(log.Count("I: step failed"), 1u) << row.opener;
        EXPECT_EQ(log.Count(row.warning), 1u) << row.opener;
        EXPECT_EQ(env.TopType(), "WebViewMenu") << row.opener;  // showing the failure
        EXPECT_EQ(menu->OnKeyUp(tm::KeyBack), tm::EventHandled);
        RunQueue();
        EXPECT_EQ(env.TopType(), "") << row.opener;
    }
}

// Back on a page that could not be opened acts once the browser has gone
// back, on a later queue pass, yet the close is the viewer's own: a key
// pressed once the screen under it has been drawn acts there at once (a
// close nothing made drops the run of keys that follows it).
TEST(WebViewMenuTest, ThePagesCloseByBackLeavesTheNextKeyToTheScreenUnder) {
    web_kit::WebPageApp env;
    env.kit.skin.folder.Write("UnderMenu.xml", R"(<Scene><Menu><Scripts>
  <Script Name="OnKeyPress"><Call Functor="LogInfo:step key under"/></Script></Scripts></Menu></Scene>)");
    env.kit.skin.folder.Write("FailingMenu.xml", R"(<Scene><Menu OnBack="CloseTop"/></Scene>)");
    env.app->GetBrowserService()->SetOpener("false");
    const shared_ptr<tm::Menu> under(new tm::Menu("UnderMenu.xml"));
    ASSERT_TRUE(under->Push(nullptr));
    const shared_ptr<WebViewMenu> page(new WebViewMenu("https://shop.test/offer", "FailingMenu.xml"));
    ASSERT_TRUE(page->PushDialog(nullptr));
    const shared_ptr<tm::MenuStack> stack = env.app->GetMenuStack();
    LogCapture log;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!log.ContainsText("exit code 1") && std::chrono::steady_clock::now() < deadline) {
        RunQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    RunQueue();
    const auto stroke = [&stack](tm::EKeyCode key) {
        stack->OnKeyDown(key);
        stack->OnKeyPress(key);
        stack->OnKeyUp(key);
    };
    stroke(tm::KeyBack);
    ASSERT_EQ(env.app->GetTopMenu(), page);
    RunQueue();
    ASSERT_EQ(env.app->GetTopMenu(), under);
    stack->Draw();
    stroke(tm::KeyDown);
    EXPECT_EQ(log.Count("I: step key under"), 1u) << log.Text();
}

// The owner hears the browser's word once per page, also when Back took the
// menu away before the word came.
TEST(WebViewMenuTest, TheOwnerHearsTheBrowsersWordAlsoOnceTheMenuIsGone) {
    web_kit::WebPageApp env;
    for (const char* opener : {"true", "false"}) {
        env.app->GetBrowserService()->SetOpener(opener);
        Lines words;
        {
            const shared_ptr<WebViewMenu> menu(new WebViewMenu("https://shop.test/offer", "StayingMenu.xml"));
            menu->SetOpenFunctors(tm::MakeStaticFunctor([&words] { words.push_back("opened"); }),
                                  tm::MakeStaticFunctor([&words] { words.push_back("failed"); }));
            ASSERT_TRUE(menu->PushDialog(nullptr)) << opener;
            env.app->CloseTop();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (words.empty() && std::chrono::steady_clock::now() < deadline) {
            RunQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(words, Lines{*opener == 't' ? "opened" : "failed"}) << opener;
    }
}

TEST(WebViewMenuTest, TheSporeRecreatesTheMenuOnItsAddress) {
    web_kit::WebPageApp env;
    shared_ptr<WebViewMenu> menu(new WebViewMenu("https://shop.test/a?b=1", "StayingMenu.xml"));
    menu->SetArea(1, 2, 3, 4);
    const auto spore = tm::dynamic_pointer_cast<WebViewMenuSpore>(menu->GetSpore());
    ASSERT_TRUE(spore);
    EXPECT_EQ(tm::WriteXml(*spore, "WebViewMenuSpore"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<WebViewMenuSpore SelectedComponent=\"\" SelectedItem=\"0\" Url=\"https://shop.test/a?b=1\"/>\n");

    // A stored menu stack names the class; the application's factory makes it.
    tm::MenuStackArray stack;
    ObjectsFactory factory(static_cast<tm::IServiceProvider*>(env.app.get()));
    tm::ReadXml(R"(<MenuStack2 Version="3" SkinId="S"><MenuStack>
          <WebViewMenuSpore SelectedItem="2" Url="https://shop.test/c"/></MenuStack></MenuStack2>)",
                "MenuStack2", stack, factory);
    ASSERT_EQ(stack.MenuStack.size(), 1u);
    const shared_ptr<tm::Menu> made = stack.MenuStack[0]->Create();
    const auto* page = dynamic_cast<WebViewMenu*>(made.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(Text(page->GetUrl()), "https://shop.test/c");
    EXPECT_EQ(Text(page->GetSource()), "WebViewMenu.xml");
    EXPECT_EQ(page->GetArea(), (std::array<int32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(page->GetPendingSpore().get(), stack.MenuStack[0].get());
}

}  // namespace
}  // namespace mirel::zemo
