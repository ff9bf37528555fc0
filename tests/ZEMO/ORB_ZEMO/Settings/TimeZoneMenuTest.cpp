// The time zone menu on a scene loaded from a scratch folder: its path
// without a time-zone service, and with a scripted one the zone list, the
// selection and its completion, and leaving the menu while a selection runs.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "DataProvider/Future.h"
#include "ORB_ZEMO/Settings/TimeZoneMenu.h"
#include "Periphery/TimeZoneService.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/MenuKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// Loads the time zone menu from a small scene and plays the platform's part by hand. The scripted
// service stores each completion instead of calling it, so a test decides when, or whether, an
// answer arrives and can look at the menu in between. The service has to be set before Load, which
// chooses the first script by its presence. What ran is read from the log and from the functors
// the scripts called, in order. The log folder is registered during static initialisation, before
// any test runs, and gtest owns the environment object.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// These overloads turn the three string kinds into std::string, so that gtest can compare and
// print them. The length is passed explicitly, so no terminating zero is relied on.
std::string A(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }
std::string A(const tm::CString& text) { return A(tm::CStringA::FromWide(text.Des())); }
std::string A(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Carries no data; a test only looks at who still holds a reference to it.
class Handle final : public tm::Referenced {};

// A platform service whose answers the test gives.
class ScriptedZones final : public tm::TimeZoneService {
public:
    // The completion is only stored, which keeps the list in its "Loading" state until AnswerList.
    // The service keeps no reference to the handle it returns.
    tm::shared_ptr<tm::Referenced> GetTimeZones(tm::Function<void, tm::shared_ptr<tm::TimeZones>> done) override {
        listAnswers.push_back(done);
        return tm::make_shared<Handle>();
    }
    // The id is recorded before the refusal, so refused requests show up in selected too. A
    // refusal leaves selectAnswer and selection from an earlier call untouched. Otherwise the
    // service keeps its own reference to the handle, which the reference counts below include.
    tm::shared_ptr<tm::Referenced> SelectZone(const tm::CStringA& zoneId, tm::Functor done) override {
        selected.push_back(A(zoneId));
        if (refuse) return nullptr;
        selectAnswer = done;
        selection = tm::make_shared<Handle>();
        return selection;
    }
    int32_t GetCurrentOffset() override { return 0; }
    tm::shared_ptr<tm::Referenced> SubscribeZoneChanges(tm::Functor) override { return nullptr; }

    // Answers the oldest list request with two zones.
    void AnswerList() {
        // Needs at least one waiting request. The offsets are in minutes, so GMT+05:30 is 5 * 60 +
        // 30 = 330. The completion is copied and removed from the queue before it is called, so a
        // request made from inside it would simply join the queue.
        tm::shared_ptr<tm::TimeZones> zones = tm::make_shared<tm::TimeZones>();
        zones->zones.push_back({"Europe/Berlin", tm::CString(u"Berlin"), tm::CString(u"GMT+01:00"), 60});
        zones->zones.push_back({"Asia/Kolkata", tm::CString(u"Kolkata"), tm::CString(u"GMT+05:30"), 330});
        const auto done = listAnswers.front();
        listAnswers.erase(listAnswers.begin());
        done(zones);
    }

    std::vector<tm::Function<void, tm::shared_ptr<tm::TimeZones>>> listAnswers;
    std::vector<std::string> selected;
    // Stays in place after it is called, which lets a test fire the same completion again later.
    tm::Functor selectAnswer;
    tm::shared_ptr<Handle> selection;
    bool refuse = false;
};

class TimeZoneMenuTest : public ::testing::Test {
protected:
    TimeZoneMenuTest() {
        app.folder.Write("zones.xml", R"(<Scene><Menu><Scripts>
            <Script Name="SelectTimeZone"><Call Functor="ShowZones"/></Script>
            <Script Name="TimeZoneSelecting"><Call Functor="ShowWait"/></Script>
            <Script Name="OnSuccessful"><Call Functor="Close"/></Script>
          </Scripts></Menu></Scene>)");
        // The lambda reads service at the time of the lookup, so a test can fill it in after the
        // fixture is built. While it is unset, the menu finds no time zone service.
        app.extraServices = [this](const tm::TypeDesc* type) -> void* {
            return type == tm::TypeOf<tm::TimeZoneService*>() ? service.get() : nullptr;
        };
        menu = tm::shared_ptr<zemo::TimeZoneMenu>(new zemo::TimeZoneMenu("zones.xml"));
    }

    // Kept out of the constructor so that a test can choose first whether there is a service.
    bool Load() { return menu->Reload(app.GetLoadContext()); }
    void Select(const char* name) {
        tm::Functor select = menu->GetFunctor(tm::TDesC8(name));
        // A fatal failure leaves only this helper; the calling test goes on.
        ASSERT_TRUE(select) << name;
        select();
    }

    tm::MenuApplication app;
    tm::shared_ptr<ScriptedZones> service;
    tm::shared_ptr<zemo::TimeZoneMenu> menu;
};

TEST_F(TimeZoneMenuTest, WithoutServiceOnlyOnSuccessfulRuns) {
    LogCapture log;
    EXPECT_TRUE(Load());
    EXPECT_TRUE(log.Contains("I: ApplyScript: OnSuccessful"));
    EXPECT_FALSE(log.Contains("I: ApplyScript: SelectTimeZone"));
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"Close"}));
    EXPECT_EQ(A(menu->GetTypeName()), "TimeZoneMenu");
    // "$TimeZones" is the plain menu's: nothing.
    EXPECT_FALSE(menu->GetItem("$TimeZones"));
    // The system's own zone is there all the same, as one "TimeZone" item.
    const tm::shared_ptr<tm::SceneDataProvider> system = menu->GetItem("$SystemTimeZone");
    ASSERT_TRUE(system);
    EXPECT_EQ(A(system->GetType()), "TimeZone");
    // Computed from the machine's own zone instead of a fixed text, so the test holds wherever it
    // runs.
    const tm::TimeZoneInfo expected = tm::SystemTimeZone(tm::UtcTime());
    tm::CString text, gmt;
    EXPECT_TRUE(system->GetString("Text", text));
    EXPECT_TRUE(system->GetString("GMT", gmt));
    EXPECT_EQ(A(text), A(expected.displayName));
    EXPECT_EQ(A(gmt), A(expected.offsetText));
    // A selection has nothing to ask.
    Select("OnTimeZoneSelected:Europe/Berlin");
    EXPECT_TRUE(log.Contains("E: TimeZoneMenu: no time zone service for Europe/Berlin"));
    // Still only the "Close" from loading: without a service neither the waiting script nor
    // OnSuccessful runs for a selection.
    EXPECT_EQ(app.values->called.size(), 1u);

    // A scene that does not load runs nothing.
    const tm::shared_ptr<zemo::TimeZoneMenu> missing(new zemo::TimeZoneMenu("missing.xml"));
    EXPECT_FALSE(missing->Reload(app.GetLoadContext()));
    EXPECT_EQ(app.values->called.size(), 1u);
}

TEST_F(TimeZoneMenuTest, WithServiceListsTheZones) {
    service = tm::make_shared<ScriptedZones>();
    LogCapture log;
    EXPECT_TRUE(Load());
    EXPECT_TRUE(log.Contains("I: ApplyScript: SelectTimeZone"));
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"ShowZones"}));

    const tm::shared_ptr<tm::SceneDataProvider> list = menu->GetItem("$TimeZones");
    ASSERT_TRUE(list);
    EXPECT_EQ(A(list->GetClassName()), "TimeZonesList");
    ASSERT_EQ(service->listAnswers.size(), 1u);  // requested at once
    EXPECT_EQ(A(list->GetType()), "Loading");
    int fired = 0;
    const tm::shared_ptr<tm::Future> changed = list->GetEvent("");
    ASSERT_TRUE(changed);
    // The callback is attached before the answer is given, so that the single change from
    // "Loading" to the filled list is counted. The future delivers the list itself, not a copy.
    changed->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&](tm::shared_ptr<tm::SceneDataProvider> provider) {
            ++fired;
            EXPECT_EQ(provider.get(), list.get());
        }));
    EXPECT_TRUE(list->GetEvent("Failed"));
    EXPECT_EQ(service->listAnswers.size(), 1u);  // subscribing asks no more

    service->AnswerList();
    EXPECT_EQ(fired, 1);
    std::vector<std::string> zones;
    for (const tm::shared_ptr<tm::SceneDataIterator> items = list->GetItemsIterator(""); items->IsValid();
         items->Next()) {
        const tm::shared_ptr<tm::SceneDataProvider> zone = items->GetItem(tm::TDesC8());
        tm::CStringA id;
        tm::CString text;
        tm::CString gmt;
        EXPECT_EQ(A(zone->GetType()), "TimeZone");
        EXPECT_TRUE(zone->GetStringId("Id", id));
        EXPECT_TRUE(zone->GetString("Text", text));
        EXPECT_TRUE(zone->GetString("GMT", gmt));
        // The id is reachable only through GetStringId. The failed lookup leaves text as it was,
        // which the line below relies on.
        EXPECT_FALSE(zone->GetString("Id", text));
        zones.push_back(A(id) + "|" + A(text) + "|" + A(gmt));
    }
    EXPECT_EQ(zones, (std::vector<std::string>{"Europe/Berlin|Berlin|GMT+01:00", "Asia/Kolkata|Kolkata|GMT+05:30"}));

    // Each "$TimeZones" is a new list with its own request; a list dropped
    // before the answer hears nothing.
    EXPECT_NE(menu->GetItem("$TimeZones").get(), list.get());
    // AnswerList took the first request off the queue, so this one belongs to the second list,
    // which was released at the end of the statement above. Answering it must not reach the first
    // list's callback either.
    ASSERT_EQ(service->listAnswers.size(), 1u);
    service->AnswerList();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(menu->GetItem("Zones"));
}

TEST_F(TimeZoneMenuTest, SelectingAZoneRunsItsScripts) {
    service = tm::make_shared<ScriptedZones>();
    ASSERT_TRUE(Load());
    LogCapture log;
    Select("OnTimeZoneSelected:Asia/Kolkata");
    EXPECT_EQ(service->selected, (std::vector<std::string>{"Asia/Kolkata"}));
    EXPECT_TRUE(log.Contains("I: ApplyConfig: TimeZoneSelecting"));
    EXPECT_TRUE(menu->IsSelecting());
    EXPECT_FALSE(log.Contains("I: ApplyConfig: OnSuccessful"));
    // Until this call the selection is still running and OnSuccessful must not have run; the
    // completion is what triggers it.
    service->selectAnswer();
    EXPECT_TRUE(log.Contains("I: ApplyConfig: OnSuccessful"));
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"ShowZones", "ShowWait", "Close"}));

    // A selection the service does not start runs nothing.
    service->refuse = true;
    Select("OnTimeZoneSelected:Nowhere");
    // The count stays at 3 because even the waiting script is left out when the service returns no
    // handle.
    EXPECT_EQ(app.values->called.size(), 3u);
    EXPECT_FALSE(menu->IsSelecting());
}

TEST_F(TimeZoneMenuTest, LeavingTheMenuDropsTheSelection) {
    service = tm::make_shared<ScriptedZones>();
    ASSERT_TRUE(Load());
    Select("OnTimeZoneSelected:Europe/Berlin");
    ASSERT_TRUE(service->selection);
    // One reference is the service's own and the other is the menu's. OnDeactivate gives up the
    // menu's, which brings the count down to 1.
    EXPECT_EQ(service->selection->GetRefCount(), 2);
    menu->OnDeactivate();
    EXPECT_FALSE(menu->IsSelecting());
    EXPECT_EQ(service->selection->GetRefCount(), 1);  // only the service's own

    // A late completion still finds the menu; once the menu is gone it does nothing.
    LogCapture log;
    service->selectAnswer();
    EXPECT_TRUE(log.Contains("I: ApplyConfig: OnSuccessful"));
    // The stored completion does not keep the menu alive. Calling it again adds no second "Close"
    // to the list.
    menu = nullptr;
    service->selectAnswer();
    EXPECT_EQ(app.values->called, (std::vector<std::string>{"ShowZones", "ShowWait", "Close"}));
}

}  // namespace
}  // namespace mirel
