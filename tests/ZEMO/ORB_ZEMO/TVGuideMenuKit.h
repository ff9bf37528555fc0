/*
 * Gives each test a small application, menu stack and skin, and drives the guide through them as
 * the running program would. SetUp fills the EPG and the channel model, writes the skin files and
 * initializes the application, so it must finish before OpenGuide. OpenGuide passes a composed
 * name to the application, whose CreateMenu builds the guide, and the helpers then find that guide
 * and its grid again from the top of the stack. Skin scripts call "note:" functors that append to
 * the application's journal, which Noted counts. The application points to the model without
 * owning it, so the model has to outlive it.
 */
#pragma once
// The TV-guide menu tests' own skin on the real menu stack: a default
// application over a recording renderer whose object factory is the
// application's (so scenes make "ZEMOTVGuideCtrl"), whose menu factory knows
// "HaldenTVGuideMenu", whose services answer the channel model, whose
// functors "note:<text>" write the journal and whose items include those the
// test puts in `items`. The skin holds "TVGuide.xml"
// (a menu with a grid named "TvGuideControl", the grid's templates with
// "TimeElement" and "DateElement", recording tile scripts and the menu's
// configurations) and "Plain.xml" (a menu without a grid). The EPG, the wall
// clock and the tick come from EpgWindowFixture.
//
//     OpenGuide("((channel_id:ch7):(start_time:0))");
//     EXPECT_EQ(Grid()->GetTopRow(), 2);

#include "Core/Functor.h"
#include "Core/TextView.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/Resolution.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuStack.h"
#include "EpgWindowFixture.h"
#include "FIO/VFS.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/TVGuide/HaldenTVGuideMenu.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h"
#include "ORB_ZEMO/ZEMOVariantSerializator.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mirel {

// Each override answers the names or types the tests need and hands the rest to the default
// application, so framework lookups keep working.
class GuideApplication final : public tm::DefaultApplication {
public:
    GuideApplication(const tm::shared_ptr<tm::Renderer>& renderer, const tm::shared_ptr<tm::ITimerManager>& timers,
                     const tm::Resolution& resolution)
        : tm::DefaultApplication(renderer, 1280, 720, timers, resolution) {}

    // The caller gets an untyped pointer, so what is returned must be exactly the pointer type
    // that was compared. It is null until SetUp assigns the model.
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<orb::ZEMOModel*>()) return model;
        return tm::DefaultApplication::GetService(type);
    }
    // The application's menu factory row for the guide.
    tm::shared_ptr<tm::Menu> CreateMenu(const tm::TDesC8& name,
                                        const tm::shared_ptr<tm::SceneDataProvider>& data) override {
        // The head selects the menu and the tail goes to it whole:
        // "HaldenTVGuideMenu:TVGuide.xml::key" leaves "TVGuide.xml::key". The data argument is not
        // passed to the guide.
        const tm::SplitResult parts = tm::Split(name, ':');
        if (parts.head == tm::TDesC8("HaldenTVGuideMenu")) return zemo::HaldenTVGuideMenu::Create(parts.tail);
        return tm::DefaultApplication::CreateMenu(name, data);
    }
    // The application's named items the test puts in `items`, then the framework's.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override {
        // A name present in the map wins even when its pointer is null, which lets a test hide a
        // framework item.
        const auto it = items.find(std::string(name.Ptr(), size_t(name.Length())));
        return it != items.end() ? it->second : tm::DefaultApplication::GetItem(name);
    }
    // Looking a functor up writes nothing; calling it does, once per call. "note:tile:OnFocusOn"
    // appends "tile:OnFocusOn".
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        const tm::SplitResult parts = tm::Split(name, ':');
        if (parts.head != tm::TDesC8("note")) return tm::DefaultApplication::GetFunctor(name);
        const std::string entry(parts.tail.Ptr(), size_t(parts.tail.Length()));
        // The functor keeps its own copy of the text but only a pointer to the journal, so it must
        // not be called after the application is gone.
        std::vector<std::string>* journal = &this->journal;
        return tm::MakeStaticFunctor([journal, entry] { journal->push_back(entry); });
    }
    using tm::DefaultApplication::GetFunctor;
    using tm::DefaultApplication::GetItem;

    // Not owned; the fixture's shared pointer keeps it alive.
    orb::ZEMOModel* model = nullptr;
    // Entries stand in call order and pile up over a test, so a test that counts a second step
    // must clear it or compare with the earlier count.
    std::vector<std::string> journal;
    std::map<std::string, tm::shared_ptr<tm::SceneDataProvider>> items;
};

// The grid's templates: 1280 px of programme area at 8 px a minute, six
// 50 px rows, labels and a tile whose "ScriptFrame" notes its focus events.
constexpr const char* kGuideTemplates = R"(
      <Items>
        <Group Name="Root">
          <Layout Name="Casts" Box="0 100 1280 700"/>
          <Transform Name="Timeline"><Layout Box="0 0 4 600"/></Transform>
          <Layout Name="TimePort" Box="0 60 1280 100"/>
          <Transform Name="FocusLine"/>
          <Frame Name="DayPort" Box="0 0 400 60"/>
        </Group>
        <Layout Name="Row"><Layout Name="Casts"/><Group Name="ChannelIcon"/></Layout>
        <Group Name="ChannelIcon"/>
        <Transform Name="Cast+LoadingCast+EmptyCast">
          <Layout>
            <Frame Name="ScriptFrame">
              <Scripts>
                <Script Name="OnFocusOn"><Call Functor="note:tile:OnFocusOn"/></Script>
                <Script Name="OnFocusOff"><Call Functor="note:tile:OnFocusOff"/></Script>
                <Script Name="OnPressDown"><Call Functor="note:tile:OnPressDown"/></Script>
                <Script Name="OnInfo"><Call Functor="?'note:tile:OnInfo:' + FindStringId('Reminder') "/></Script>
              </Scripts>
            </Frame>
            <Layout Name="Screen"/>
          </Layout>
        </Transform>
        <Layout Name="TimeElement" Box="0 0 60 40"/>
        <Layout Name="DateElement" Box="0 0 100 60"/>
      </Items>
      <Variables>
        <Variable Name="RowCount" Value="int:6"/>
        <Variable Name="PixelInSeconds" Value="real:8"/>
        <Variable Name="MinCastTime" Value="real:300"/>
        <Variable Name="CastSizeY" Value="real:50"/>
        <Variable Name="EmptyCastDuration" Value="int:1800"/>
        <Variable Name="TimeOffset" Value="int:120"/>
      </Variables>)";

// Shared by both skin files, so the same events leave the same entries with and without a grid.
constexpr const char* kGuideScripts = R"(
    <Scripts>
      <Script Name="OnNonEmptyChannels"><Call Functor="note:OnNonEmptyChannels"/></Script>
      <Script Name="OnEmptyChannels"><Call Functor="note:OnEmptyChannels"/></Script>
      <Script Name="DisableFindChannelLabel"><Call Functor="note:DisableFindChannelLabel"/></Script>
    </Scripts>)";

class TVGuideMenuFixture : public EpgWindowFixture {
protected:
    void SetUp() override {
        EpgWindowFixture::SetUp();
        CreateService({"ch1", "ch2", "ch7"}, kWeek, 6);
        // Only the 24 hours from kDay0 are primed, though the model's period below is longer.
        for (const char* id : {"ch1", "ch2", "ch7"}) Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, id), id);
        model = tm::shared_ptr<orb::ZEMOModel>(new orb::ZEMOModel());
        model->SetEpgService(service);
        // The period runs from one day before kDay0 to six days after it, seven days in all.
        model->EpgPeriodStart = tm::UtcTime(kDay0 - 86400);
        model->EpgPeriodEnd = tm::UtcTime(kDay0 + 6 * 86400);
        // "ch7" has number 7 but index 2, so a test can tell a row index from a channel number.
        model->Channels = MakeChannels({"ch1", "ch2", "ch7"});

        // The Generator's Target and the group's DeclRef carry the same number and must be changed
        // together. The first literal is made a std::string because two character pointers cannot
        // be added.
        folder.Write("TVGuide.xml", std::string(R"(<Scene><Menu>
  <Group Name="Target" DeclRef="1"/>
  <ZEMOTVGuideCtrl Name="TvGuideControl">
    <Generator ClassName="Generator" Target="1">)") + kGuideTemplates + R"(
    </Generator>
  </ZEMOTVGuideCtrl>)" + kGuideScripts + R"(
</Menu></Scene>)");
        folder.Write("Plain.xml", std::string("<Scene><Menu><Group Name=\"Nothing\"/>") + kGuideScripts +
                                      "</Menu></Scene>");
        files->AddFilter(folder.Filter(), 0, "skin");
        tm::Resolution resolution;
        // Matches the size the application passes to its base and the 1280 px width of the
        // templates.
        resolution.LogicalSize = {1280, 720};
        resolution.Id = "1280x720";
        app = tm::shared_ptr<GuideApplication>(new GuideApplication(renderer, timers, resolution));
        // Set before Initialize, so a service lookup made from there on finds the model.
        app->model = model.get();
        // The data source is held weakly, so the serializer does not keep alive the application it
        // is handed to.
        const tm::shared_ptr<zemo::ZEMOVariantSerializator> values(new zemo::ZEMOVariantSerializator(
            tm::weak_ptr<tm::DataSource>(static_cast<tm::DataSource*>(app.get())), app.get()));
        // A separate step after construction, since the factory and the serializer both need the
        // application's pointer first.
        app->Initialize(tm::make_shared<zemo::ObjectsFactory>(app.get()), nullptr, nullptr, nullptr, stack, files,
                        values);
    }
    // Releases the application before the model it points to, and leaves the base fixture's part
    // for last.
    void TearDown() override {
        app.reset();
        stack.reset();
        model.reset();
        EpgWindowFixture::TearDown();
    }

    static std::vector<tm::shared_ptr<orb::Channel>> MakeChannels(const std::vector<const char*>& ids) {
        std::vector<tm::shared_ptr<orb::Channel>> channels;
        for (const char* id : ids) {
            tm::shared_ptr<orb::Channel> channel(new orb::Channel(nullptr));
            channel->Id = channel->EPGId = tm::CStringA(id);
            // Skips the two letters: "ch7" gives 7. An id must have at least two characters, and
            // one without digits after them gives 0.
            channel->Number = std::atoi(id + 2);
            channels.push_back(channel);
        }
        return channels;
    }

    // Runs the guide through the application's menu factory on the stack.
    tm::shared_ptr<zemo::HaldenTVGuideMenu> OpenGuide(const std::string& key, const char* scene = "TVGuide.xml") {
        // With the default scene and key "k" the name is "HaldenTVGuideMenu:TVGuide.xml::k"; the
        // field between the two colons stays empty.
        app->ConstructAndRunMenu(tm::TDesC8(("HaldenTVGuideMenu:" + std::string(scene) + "::" + key).c_str()),
                                 nullptr);
        return Guide();
    }
    tm::shared_ptr<zemo::HaldenTVGuideMenu> Guide() const {
        // Looked up anew on each call, so it follows the stack; null when the top menu is of
        // another type.
        return tm::dynamic_pointer_cast<zemo::HaldenTVGuideMenu>(stack->GetTopMenu());
    }
    tm::shared_ptr<zemo::ZEMOTVGuideCtrl> Grid() const { return Guide() ? Guide()->GetGrid() : nullptr; }
    // Empty when there is no guide, no grid or no current channel.
    std::string CurrentChannel() const {
        tm::CStringA id;
        if (Grid() && Grid()->GetCurrentChannel()) Grid()->GetCurrentChannel()->GetStringId("Id", id);
        return std::string(id.Ptr(), size_t(id.Length()));
    }
    // Frames of the grid: its animations and relayouts.
    void Frames(int count, float step = 0.05f) {
        for (int i = 0; i < count; ++i) {
            // Numbers start at 1 and go on rising across calls. Twenty frames at the default step
            // add up to 1.0; neither the wall clock nor the timers are moved here.
            tm::PredrawParams frame{step, ++m_Frame};
            if (Grid()) Grid()->Update(frame);
        }
    }
    // Compares whole entries without the "note:" prefix, so "OnFocusOn" does not match
    // "tile:OnFocusOn".
    size_t Noted(const std::string& entry) const {
        return size_t(std::count(app->journal.begin(), app->journal.end(), entry));
    }

    ScratchFolder folder;
    tm::shared_ptr<tm::FileSystem> files{new tm::FileSystem};
    tm::shared_ptr<RecordingRenderer> renderer{new RecordingRenderer};
    tm::shared_ptr<tm::MenuStack> stack{new tm::MenuStack};
    tm::shared_ptr<orb::ZEMOModel> model;
    // Null until SetUp and again after TearDown. Declared after the objects it uses, so it would
    // also be destroyed before them.
    tm::shared_ptr<GuideApplication> app;

private:
    int32_t m_Frame = 0;
};

}  // namespace mirel
