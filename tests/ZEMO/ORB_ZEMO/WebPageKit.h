#pragma once
// The initialised application over the test skin with the web page scenes
// written into its skin folder, the browser fake only logging (its pages
// count as handed on), and
// a plug-in that answers "StopKeyRepeater". Scenes and that plug-in log
// "step <what>" lines, so one log capture shows the order of the steps next to
// the browser's lines:
//
//     web_kit::WebPageApp env;
//     LogCapture log;
//     env.app->GetFunctor("OpenWebViewMenu:https://shop.test/p")();
//     EXPECT_EQ(web_kit::Steps(log), (Lines{"I: step StopKeyRepeater", ...}));
//
// With request templates the back-end service sends to "https://api.test" with
// a token; a network manager given replaces the recording one. Main thread only.

#include "Core/DispatchQueue.h"
#include "Core/Logger.h"
#include "Engine/App/Plugin.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuStack.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Halden/HaldenService.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ZEMOAppKit.h"
#include "Video/BrowserService.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace mirel::web_kit {

using Lines = std::vector<std::string>;

// Back runs the scene's back action: it closes the menu.
inline constexpr const char* kClosingScene = R"(<Scene><Menu OnBack="CloseTop">
  <Scripts><Script Name="OnActivate"><Call Functor="LogInfo:step activate"/></Script></Scripts></Menu></Scene>)";
// Back only logs.
inline constexpr const char* kStayingScene = R"(<Scene><Menu OnBack="LogInfo:step back">
  <Scripts><Script Name="OnActivate"><Call Functor="LogInfo:step activate"/></Script></Scripts></Menu></Scene>)";

// Logs "step StopKeyRepeater" in place of the framework's action.
class StepPlugin final : public tm::ITmPlugin {
public:
    tm::TDesC8 GetName() override { return "StepPlugin"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        if (name != tm::TDesC8("StopKeyRepeater")) return nullptr;
        return tm::MakeStaticFunctor([] { TMLOG(tm::LogInfo, "step StopKeyRepeater"); });
    }
    using tm::DataSource::GetFunctor;
};

// The steps and the browser's lines of a capture, in order.
inline Lines Steps(const LogCapture& log) {
    Lines steps;
    for (const std::string& line : log.Lines())
        if (line.find("step ") != std::string::npos || line.find("BrowserServiceFake") != std::string::npos)
            steps.push_back(line);
    return steps;
}

struct WebPageApp {
    explicit WebPageApp(const std::string& templates = std::string(),
                        const tm::shared_ptr<tm::NetworkManager>& network = nullptr,
                        const std::string& server = "https://api.test") {
        kit.skin.folder.Write("WebViewMenu.xml", kClosingScene);
        kit.skin.folder.Write("StayingMenu.xml", kStayingScene);
        kit.skin.folder.Write("WebPayment.xml", kStayingScene);
        kit.skin.folder.Write("PlainDialog.xml", "<Scene><Menu/></Scene>");
        if (!templates.empty()) kit.skin.folder.Write("halden_requests.xml", templates);
        if (network) kit.context.NetworkManager = network;
        app = kit.Make();
        app->AddPlugin(tm::make_shared<StepPlugin>());
        if (!app->Init()) throw std::runtime_error("ZEMO::Init failed");
        app->GetBrowserService()->SetOpener("");
        if (const tm::shared_ptr<orb::HaldenService>& service = app->GetTVService()) {
            service->SetConnectionServer(server.c_str());
            service->SetAccessToken("tok");
        }
    }
    ~WebPageApp() {
        if (app && app->GetMenuStack()) app->GetMenuStack()->CloseAll();
        tm::DispatchQueue::GetCurrent()->Clear();
    }

    // The type name of the top menu, or "" without one.
    std::string TopType() {
        const tm::shared_ptr<tm::Menu> top = app->GetTopMenu();
        return top ? zemo_kit::Text(top->GetTypeName()) : std::string();
    }
    void Call(const std::string& name) {
        const tm::Functor functor = app->GetFunctor(tm::TDesC8(name.c_str()));
        if (!functor) throw std::runtime_error("no functor: " + name);
        functor();
    }

    zemo_kit::AppKit kit;
    tm::shared_ptr<zemo::ZEMO> app;
};

}  // namespace mirel::web_kit
