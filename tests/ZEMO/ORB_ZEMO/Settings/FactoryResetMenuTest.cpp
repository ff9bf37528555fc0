// The factory reset menu on a scene loaded from a scratch folder: the reset
// handed to the platform's actions found through the application's services,
// and the skin's "OnFactoryResetError" run only for a failed reset.

#include "Core/Function.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "ORB_ZEMO/Settings/FactoryResetMenu.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/PlatformActions.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// Completes the reset at once with the given code, after the fake's own work.
class ResettingActions final : public tm::PlatformActionsFake {
public:
    explicit ResettingActions(int32_t code) : PlatformActionsFake(nullptr), m_Code(code) {}
    int32_t FactoryReset(tm::Function<void, tm::ErrorReason> completion) override {
        ++resets;
        tm::ErrorReason reason;
        reason.code = m_Code;
        completion(reason);
        return 0;
    }
    int32_t resets = 0;

private:
    int32_t m_Code;
};

// The menu application's services with platform actions added.
class Services final : public tm::IServiceProvider {
public:
    explicit Services(tm::IServiceProvider& application) : m_Application(&application) {}
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::PlatformActions*>()) return actions.get();
        return m_Application->GetService(type);
    }
    tm::shared_ptr<tm::PlatformActions> actions;

private:
    tm::IServiceProvider* m_Application;
};

class FactoryResetMenuTest : public ::testing::Test {
protected:
    FactoryResetMenuTest() {
        app.folder.Write("reset.xml", R"(<Scene><Menu><Scripts>
            <Script Name="OnFactoryResetError"><Call Functor="ShowResetError"/></Script>
          </Scripts></Menu></Scene>)");
        tm::SetApplicationServiceProvider(&services);
        menu = zemo::FactoryResetMenu::Create("reset.xml");
        EXPECT_TRUE(menu->Reload(app.GetLoadContext()));
    }
    ~FactoryResetMenuTest() override { tm::SetApplicationServiceProvider(&app); }

    void Reset() {
        tm::Functor reset = menu->GetFunctor("DoFactoryReset");
        ASSERT_TRUE(reset);
        reset();
    }

    tm::MenuApplication app;
    Services services{app};
    tm::shared_ptr<tm::Menu> menu;
};

TEST_F(FactoryResetMenuTest, CreatedByTypeWithTheSceneAsSource) {
    EXPECT_EQ(menu->GetTypeName(), tm::TDesC8("FactoryResetMenu"));
    EXPECT_EQ(menu->GetSource(), tm::TDesC8("reset.xml"));
    // Only the whole name is the reset; other names are the menu's own.
    const auto actions = tm::make_shared<ResettingActions>(-7);
    services.actions = actions;
    if (tm::Functor withArgument = menu->GetFunctor("DoFactoryReset:now")) withArgument();
    EXPECT_EQ(actions->resets, 0);
}

TEST_F(FactoryResetMenuTest, FailedResetRunsTheErrorConfiguration) {
    const auto actions = tm::make_shared<ResettingActions>(-7);
    services.actions = actions;
    LogCapture log;
    Reset();
    EXPECT_EQ(actions->resets, 1);
    EXPECT_TRUE(log.Contains("I: ApplyConfig: OnFactoryResetError"));
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"ShowResetError"}));
}

TEST_F(FactoryResetMenuTest, SuccessfulResetRunsNothingMore) {
    // The stock fake completes with code 0.
    services.actions = tm::make_shared<tm::PlatformActionsFake>(nullptr);
    LogCapture log;
    Reset();
    EXPECT_TRUE(log.Contains("I: PlatformActionsFake::FactoryReset"));
    EXPECT_FALSE(log.Contains("I: ApplyConfig: OnFactoryResetError"));
    EXPECT_TRUE(app.values->called.empty());
}

TEST_F(FactoryResetMenuTest, WithoutPlatformActionsOnlyLogs) {
    LogCapture log;
    Reset();
    EXPECT_TRUE(log.Contains("E: FactoryResetMenu: PlatformActions not found!"));
    EXPECT_TRUE(app.values->called.empty());
}

}  // namespace
}  // namespace mirel
