// The TV-guide menu on the real menu stack with its own test skin: the
// channel tiles of an application source, the programme of the selected
// channel over the real programme windows, the time line, the cast pane, the
// keys, the spore and the transition effects between two guides.

#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlStrategy.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Templates/Generator.h"
#include "ORB_ZEMO/TVGuide/TVGuideMenu.h"
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"
#include "ORB_ZEMO/TVGuide/ZEMOTimeLineCtrl.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"
#include "ZEMO/ORB_ZEMO/TVGuideMenuKit.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <tuple>
#include <vector>

namespace mirel {
namespace {

void SetZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// A list of four tiles in a row on a 4 x 1 grid, keeping its selection while
// the focus is elsewhere; `items` are its item templates, `extra` further
// generator children.
std::string ListXml(const std::string& name, const std::string& target, const std::string& items,
                    const std::string& extra = std::string()) {
    return "<Group Name=\"" + name + "Target\" DeclRef=\"" + target + "\"/><ListCtrl Name=\"" + name +
           "List\" Scroll=\"right\" HideSelection=\"0\"><Generator Target=\"" + target + R"("><Items>
        <Group Name="Layer">
          <Layout Name="Tile0" Box="0 0 100 50"/><Layout Name="Tile1" Box="100 0 200 50"/>
          <Layout Name="Tile2" Box="200 0 300 50"/><Layout Name="Tile3" Box="300 0 400 50"/>
        </Group>
        <Group Name="Empty"/><Group Name="Loading"/><Group Name="PlugItem"/>)" +
           items + R"(</Items>
      <DataSources><ListCtrlGridProvider Name="Layer" Columns="4" Rows="1" Width="400" Height="50"/></DataSources>)" +
           extra + "</Generator></ListCtrl>";
}

// The channel tiles (with a row template and the animations the transitions
// ask for), the programme tiles, a focus layer, the time line and the channel
// generator; the scripts write the journal.
const std::string kMenu = "<Scene><Menu>" +
    ListXml("Channels", "1", R"(<Frame Name="Tile" Control="button"/><Group Name="TVGuideRow"/>)", R"(<Animations>
        <Animation Name="FadeDown"><Track Member="Enabled"><Key Time="0" Value="1"/><Key Time="0.5" Value="0"/></Track></Animation>
        <Animation Name="Hide"><Track Member="Enabled"><Key Time="0" Value="0"/><Key Time="0.5" Value="1"/></Track></Animation>
      </Animations>)") +
    ListXml("Casts", "2", R"(<Frame Name="PrevCastTile+NowCast+NextCastTile+EmptyCastTile" Control="button"/>)") + R"(
  <Group Name="FocusLayer"/>
  <Layout Name="TimeLineTarget" DeclRef="3" Box="0 0 1000 100"/>
  <ZEMOTimeLineCtrl Name="TimeLine">
    <Generator ClassName="Generator" Target="3"><Items><Group Name="Layer">
      <Layout Name="Content" Box="100 40 500 60"/><Transform Name="Now"><Layout Box="96 40 104 60"/></Transform>
    </Group></Items></Generator>
  </ZEMOTimeLineCtrl>
  <Group Name="ChannelTarget" DeclRef="4"/>
  <Generator Name="ChannelContent" Target="4"><Items><Group Name="Content"/></Items></Generator>
  <Scripts>
    <Script Name="ChannelsPane"><Call Functor="note:ChannelsPane"/></Script>
    <Script Name="ShowCastPane"><Call Functor="note:ShowCastPane"/></Script>
    <Script Name="HideCastPane"><Call Functor="note:HideCastPane"/></Script>
  </Scripts>
</Menu></Scene>)";

class TVGuideMenuTest : public TVGuideMenuFixture {
protected:
    void SetUp() override {
        TVGuideMenuFixture::SetUp();
        // ch9 is known to the model and the EPG but has no tile.
        CreateService({"ch1", "ch2", "ch7", "ch9"}, kWeek, 6);
        model->SetEpgService(service);
        model->Channels = MakeChannels({"ch1", "ch2", "ch7", "ch9"});
        // The casts list counts casts from the one on air: hour-long casts for
        // two days (its next page is asked for with the first).
        for (const char* id : {"ch1", "ch2", "ch7", "ch9"})
            Prime(kDay0, kDay0 + 48 * kHour, Hours(0, 48, id), id);
        folder.Write("TVGuideMenu.xml", kMenu);
        app->items["ChannelTiles"] = Tiles({"ch1", "ch2", "ch7"});
    }

    // Tiles of type "Tile" whose "Video" names the channel ("-" a tile without one).
    static tm::shared_ptr<tm::SceneDataProvider> Tiles(const std::vector<std::string>& ids) {
        tm::shared_ptr<tm::data_provider::ElementsArray> tiles = tm::data_provider::ElementsArray::Create();
        for (const std::string& id : ids) {
            auto tile = tm::make_shared<tm::data_provider::AbsoluteDataProvider>(tm::TDesC8("Tile"));
            const std::string video = id == "-" ? "Radio:" + id : "Channel:" + id;
            tile->m_Values[tm::CStringA("Video")] = tm::variant(tm::CStringA(video.c_str()));
            tiles->m_Elements.push_back(tile);
        }
        return tiles;
    }

    tm::shared_ptr<zemo::TVGuideMenu> Open(const char* channel) {
        const tm::shared_ptr<zemo::TVGuideMenuSpore> spore(new zemo::TVGuideMenuSpore("ChannelTiles", channel));
        app->RunMenu(spore->Create(), nullptr);
        return Menu();
    }
    tm::shared_ptr<zemo::TVGuideMenu> Menu() const {
        return tm::dynamic_pointer_cast<zemo::TVGuideMenu>(stack->GetTopMenu());
    }
    static std::string Shown(const zemo::TVGuideMenu& menu) {
        return menu.GetChannel() ? tm::Str(menu.GetChannel()->Id) : std::string();
    }
    static std::string Programme(const zemo::TVGuideMenu& menu) {
        return menu.GetProgramme() ? tm::Str(menu.GetProgramme()->GetChannelId()) : std::string();
    }
    static std::pair<int32_t, int32_t> Range(const zemo::TVGuideMenu& menu) {
        return {menu.GetTimeLine()->GetFirst(), menu.GetTimeLine()->GetLast()};
    }
    static constexpr std::pair<int32_t, int32_t> kNoRange{0x7FFFFFFF, 0x7FFFFFFF};
};

// ---- Opening ----

TEST_F(TVGuideMenuTest, TheSporesChannelSelectsItsTileOrStartsOnTheFirst) {
    struct Row {
        const char* id;
        const char* shown;
        int32_t selected;
        const char* warning;  // empty: none
    } rows[] = {
        {"ch7", "ch7", 2, ""},
        {"ch9", "ch9", 0, ""},  // known, but no tile shows it
        {"nope", "ch1", 0, "W: Channel not found: nope"},
        {"", "ch1", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        LogCapture log;
        app->journal.clear();
        const auto menu = Open(row.id);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->GetTypeName(), tm::TDesC8("TVGuideMenu"));
        EXPECT_EQ(Shown(*menu), row.shown);
        EXPECT_EQ(Programme(*menu), row.shown);
        EXPECT_EQ(menu->GetChannelsList()->m_Selection, row.selected);
        EXPECT_EQ(menu->GetCastsList()->m_Content, tm::shared_ptr<tm::SceneDataProvider>(menu->GetProgramme()));
        EXPECT_EQ(log.ContainsText("W: Channel not found:"), *row.warning != 0);
        if (*row.warning) {
            EXPECT_TRUE(log.Contains(row.warning));
        }
        // The tile's channel in "ChannelContent", the pane's script, the programme on the time line.
        EXPECT_EQ(app->journal, std::vector<std::string>{"ChannelsPane"});
        EXPECT_EQ(menu->GetTimeLine()->GetProgramme(), menu->GetProgramme());
        const auto target = tm::dynamic_pointer_cast<tm::Group>(
            tm::FindElementByName(tm::shared_ptr<tm::BaseSGElement>(menu->GetMenuInfo()), "ChannelTarget"));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->m_Children.size(), 1u);
        EXPECT_EQ(menu->GetItem("$VideoSource"), app->items["ChannelTiles"]);
    }
}

TEST_F(TVGuideMenuTest, ReloadNeedsBothListsTheTileSourceAndItsIterator) {
    const std::string& full = kMenu;
    auto without = [&](const char* name) {
        std::string scene = full;
        const std::string needle = std::string("Name=\"") + name + "\"";
        scene.replace(scene.find(needle), needle.size(), "Name=\"Other\"");
        return scene;
    };
    app->items["NoIterator"] = tm::make_shared<tm::data_provider::AbsoluteDataProvider>(tm::TDesC8("Tiles"));
    struct Row {
        std::string scene;
        const char* source;
        bool loads;
    } rows[] = {
        {full, "ChannelTiles", true},
        {without("ChannelsList"), "ChannelTiles", false},
        {without("CastsList"), "ChannelTiles", false},
        {full, "Missing", false},
        {full, "NoIterator", false},
        {without("TimeLine"), "ChannelTiles", true},  // the time line is optional
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        folder.Write("TVGuideMenu.xml", row.scene);
        const tm::shared_ptr<zemo::TVGuideMenuSpore> spore(new zemo::TVGuideMenuSpore(row.source, "ch2"));
        const auto menu = tm::dynamic_pointer_cast<zemo::TVGuideMenu>(spore->Create());
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->Reload(app->GetLoadContext()), row.loads);
    }
    // Without the channel model nothing loads either.
    folder.Write("TVGuideMenu.xml", full);
    app->model = nullptr;
    EXPECT_FALSE(tm::shared_ptr<tm::Menu>(new zemo::TVGuideMenu("ChannelTiles", nullptr))->Reload(app->GetLoadContext()));
}

// ---- Channels and programme ----

TEST_F(TVGuideMenuTest, MovingAlongTheTilesShowsEachChannelsProgramme) {
    LogCapture log;
    const auto menu = Open("ch1");
    ASSERT_TRUE(menu);
    // The casts list's grid shows its first page: the time line gets its range.
    EXPECT_EQ(Range(*menu), std::make_pair(0, 3));
    // The list starts at the cast on air, then the coming ones.
    ASSERT_TRUE(menu->GetCastsList()->m_DataStrategy);
    for (int32_t index = 0; index < 3; ++index) {
        const tm::shared_ptr<tm::SceneDataProvider> cast = menu->GetCastsList()->m_DataStrategy->GetItem(index);
        ASSERT_TRUE(cast) << index;
        EXPECT_EQ(cast->GetType(), tm::TDesC8(index == 0 ? "NowCast" : "NextCastTile")) << index;
    }
    const tm::shared_ptr<zemo::TVProgrammDataProvider> first = menu->GetProgramme();
    app->journal.clear();
    stack->OnKeyPress(tm::KeyRight);
    EXPECT_EQ(Shown(*menu), "ch2");
    EXPECT_EQ(Programme(*menu), "ch2");
    EXPECT_NE(menu->GetProgramme(), first);
    EXPECT_EQ(menu->GetTimeLine()->GetProgramme(), menu->GetProgramme());
    EXPECT_EQ(menu->GetCastsList()->m_Content, tm::shared_ptr<tm::SceneDataProvider>(menu->GetProgramme()));
    EXPECT_EQ(app->journal, std::vector<std::string>{"ChannelsPane"});
    stack->OnKeyPress(tm::KeyRight);
    EXPECT_EQ(Shown(*menu), "ch7");
}

// The programme list holds the casts of its first answer (the one on air and
// five more) and its count stays open; each page it turns to asks for the
// casts of the next, and its pages grow with them, so the viewer walks on
// past the first answer (the keys move by the tiles' laid-out boxes).
TEST_F(TVGuideMenuTest, TheProgrammeWalksOnPastItsFirstAnswer) {
    std::string scene = kMenu;
    const std::string target = "<Group Name=\"CastsTarget\" DeclRef=\"2\"/>";
    const std::string list = "<ListCtrl Name=\"CastsList\"";
    scene.replace(scene.find(target), target.size(),
                  "<Layout Name=\"CastsArea\" DeclRef=\"9\" Box=\"0 0 1000 100\">" + target + "</Layout>");
    scene.replace(scene.find(list), list.size(), list + " Relayout=\"9\"");
    folder.Write("TVGuideMenu.xml", scene);
    const auto menu = Open("ch1");
    ASSERT_TRUE(menu);
    tm::ListCtrl& casts = *menu->GetCastsList();
    menu->GetFunctor("SelectCastsLine")();
    ASSERT_TRUE(casts.IsFocusInList());
    const auto CastAt = [&casts](int32_t index) {
        const auto tile = tm::dynamic_pointer_cast<orb::CastTileInfo>(casts.m_DataStrategy->GetItem(index));
        return tile && tile->GetCast() ? tm::Str(tile->GetCast()->Id) : std::string("none");
    };
    ASSERT_EQ(casts.m_DataStrategy->GetCount(), -1);
    ASSERT_EQ(CastAt(0), "h12");
    for (int32_t index = 1; index < 12; ++index) {
        stack->OnKeyPress(tm::KeyRight);
        ASSERT_EQ(casts.m_Selection, index);
        EXPECT_EQ(CastAt(index), "h" + std::to_string(12 + index));
    }
    EXPECT_TRUE(casts.IsFocusInList());
}

// Walking the tiles, the focus stays on them whenever a channel's programme
// arrives: the casts list takes it only when the viewer moves it there.
TEST_F(TVGuideMenuTest, TheFocusStaysOnTheTilesWhenAProgrammeArrivesLate) {
    const std::vector<const char*> ids{"ch1", "ch2", "ch3", "ch4", "ch5", "ch6"};
    CreateService(ids, kWeek, 6);
    model->SetEpgService(service);
    model->Channels = MakeChannels(ids);
    // The others' programme is known up to 14:00 (as the grid fetched it):
    // those before 12:30 are there at once, the coming ones arrive late.
    Prime(kDay0, kDay0 + 48 * kHour, Hours(0, 48, "ch1"), "ch1");
    for (size_t i = 1; i < ids.size(); ++i) Prime(kDay0, kDay0 + 14 * kHour, Hours(0, 14, ids[i]), ids[i]);
    app->items["ChannelTiles"] = Tiles({"ch1", "ch2", "ch3", "ch4", "ch5", "ch6"});
    LogCapture log;
    const auto menu = Open("ch1");
    ASSERT_TRUE(menu);
    tm::ListCtrl& channels = *menu->GetChannelsList();
    tm::ListCtrl& casts = *menu->GetCastsList();
    ASSERT_TRUE(channels.IsFocusInList());
    for (int32_t tile = 1; tile < 6; ++tile) {
        SCOPED_TRACE(tile);
        stack->OnKeyPress(tm::KeyRight);
        ASSERT_EQ(channels.m_Selection, tile);
        ASSERT_TRUE(channels.IsFocusInList());
        ASSERT_EQ(EpgWindowFixture::Open(), 1u);
        // The answer comes after the move.
        Serve(Hours(0, 48, ids[size_t(tile)]));
        EXPECT_TRUE(channels.IsFocusInList());
        EXPECT_FALSE(casts.IsFocusInList());
        ASSERT_TRUE(casts.m_DataStrategy && casts.m_DataStrategy->HasItems());
    }
    // Moved to the programme (the skin's Down) and back (Up); Left walks on from there.
    menu->GetFunctor("SelectCastsLine")();
    EXPECT_TRUE(casts.IsFocusInList());
    menu->GetFunctor("SelectChannelsLine")();
    EXPECT_TRUE(channels.IsFocusInList());
    stack->OnKeyPress(tm::KeyLeft);
    EXPECT_EQ(channels.m_Selection, 4);
    EXPECT_EQ(Shown(*menu), "ch5");

    // Opened on a channel whose coming programmes arrive late, it keeps the
    // focus on its tile too, and Left and Right change the channel.
    stack->CloseTop();
    CreateService(ids, kWeek, 6);  // without the programmes fetched so far
    model->SetEpgService(service);
    Prime(kDay0, kDay0 + 14 * kHour, Hours(0, 14, "ch3"), "ch3");
    SkipOpen();
    const auto again = Open("ch3");
    ASSERT_TRUE(again);
    ASSERT_EQ(EpgWindowFixture::Open(), 1u);
    Serve(Hours(0, 48, "ch3"));
    EXPECT_TRUE(again->GetChannelsList()->IsFocusInList());
    stack->OnKeyPress(tm::KeyRight);
    EXPECT_EQ(Shown(*again), "ch4");
}

// The channel list loaded again (every two hours) drops the EPG service's
// cache: the programme's window empties, though no request failed. The casts
// list, which has a scene for a programme that could not be loaded, does not
// show it: the window asks again and the programme comes back from the cache
// with the viewer's programme selected and focused.
TEST_F(TVGuideMenuTest, AReloadedChannelListShowsTheProgrammeAgainInPlace) {
    const auto menu = Open("ch1");
    ASSERT_TRUE(menu);
    tm::ListCtrl& casts = *menu->GetCastsList();
    const auto failed = tm::make_shared<tm::Group>();
    failed->m_Name = "Failed";
    casts.m_Generator->m_Items.push_back(failed);
    menu->GetFunctor("SelectCastsLine")();
    stack->OnKeyPress(tm::KeyRight);
    ASSERT_TRUE(casts.IsFocusInList());
    ASSERT_EQ(casts.m_Selection, 1);
    const auto CastAt = [&casts](int32_t index) {
        const auto tile = tm::dynamic_pointer_cast<orb::CastTileInfo>(casts.m_DataStrategy->GetItem(index));
        return tile && tile->GetCast() ? tm::Str(tile->GetCast()->Id) : std::string("none");
    };
    ASSERT_EQ(CastAt(1), "h13");

    LogCapture log;
    service->UpdateChannels(model->Channels);
    EXPECT_EQ(EpgWindowFixture::Open(), 0u);  // the cache still holds it
    const auto Scenes = [&casts] {
        std::vector<std::string> names;
        if (const auto* target = dynamic_cast<tm::Group*>(casts.m_Generator->m_Target.lock().get()))
            for (const auto& child : target->m_Children) names.push_back(tm::Str(child->m_Name));
        return names;
    };
    const std::vector<std::string> scenes = Scenes();
    EXPECT_EQ(std::count(scenes.begin(), scenes.end(), "Failed"), 0);
    ASSERT_TRUE(casts.m_FillStrategy);
    EXPECT_EQ(casts.m_Selection, 1);
    EXPECT_EQ(CastAt(1), "h13");
    EXPECT_TRUE(casts.IsFocusInList());

    // Dropped while the next channel's programme is still on its way (the
    // service knows nothing yet): asked again, the list reads as loading
    // until the answer comes.
    CreateService({"ch1", "ch2", "ch7", "ch9"}, kWeek, 6);
    model->SetEpgService(service);
    menu->GetFunctor("SelectChannelsLine")();
    stack->OnKeyPress(tm::KeyRight);
    ASSERT_EQ(Programme(*menu), "ch2");
    ASSERT_EQ(Scenes(), std::vector<std::string>{"Loading"});
    SkipOpen();
    service->UpdateChannels(model->Channels);
    EXPECT_EQ(Scenes(), std::vector<std::string>{"Loading"});
    ASSERT_GT(EpgWindowFixture::Open(), 0u);
    Serve(Hours(0, 24, "ch2"));
    ASSERT_TRUE(casts.m_FillStrategy);
    EXPECT_EQ(CastAt(0), "h12");
}

TEST_F(TVGuideMenuTest, ATileWithoutAChannelEmptiesTheCastsList) {
    app->items["ChannelTiles"] = Tiles({"ch1", "-"});
    LogCapture log;
    const auto menu = Open("ch1");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->GetCastsList()->m_FillStrategy);
    stack->OnKeyPress(tm::KeyRight);
    // The channel and its programme stay; the list shows an empty array, and
    // its change handler gives the time line no range.
    EXPECT_EQ(Shown(*menu), "ch1");
    auto* empty = dynamic_cast<tm::data_provider::ElementsArray*>(menu->GetCastsList()->m_Content.get());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->m_Elements.empty());
    EXPECT_FALSE(menu->GetCastsList()->m_FillStrategy);
    EXPECT_EQ(Range(*menu), kNoRange);
}

// The channels list's tiles answer their own names first, then those of the
// channel their "Video" names, so a tile's template can show its number.
TEST_F(TVGuideMenuTest, TilesAnswerTheirChannelsNamesBehindTheirOwn) {
    app->items["ChannelTiles"] = Tiles({"ch7", "-"});
    LogCapture log;
    const auto menu = Open("ch7");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->GetChannelsList()->m_DataStrategy);
    const tm::shared_ptr<tm::SceneDataProvider> known = menu->GetChannelsList()->m_DataStrategy->GetItem(0);
    const tm::shared_ptr<tm::SceneDataProvider> unknown = menu->GetChannelsList()->m_DataStrategy->GetItem(1);
    ASSERT_TRUE(known);
    ASSERT_TRUE(unknown);
    tm::CString number;
    ASSERT_TRUE(known->GetString("Number", number));
    EXPECT_EQ(number, tm::CString::FromAscii("7"));
    tm::CStringA video;
    ASSERT_TRUE(known->GetStringId("Video", video));
    EXPECT_EQ(tm::Str(video), "Channel:ch7");
    EXPECT_EQ(known->GetType(), tm::TDesC8("Tile"));  // the tile's template
    EXPECT_FALSE(unknown->GetString("Number", number));
    ASSERT_TRUE(unknown->GetStringId("Video", video));
    EXPECT_EQ(tm::Str(video), "Radio:-");
    // The source itself is handed on unchanged.
    EXPECT_EQ(menu->GetItem("$VideoSource"), app->items["ChannelTiles"]);
}

TEST_F(TVGuideMenuTest, WithoutAnEpgServiceTheCastsListGetsNoProgramme) {
    model->SetEpgService(nullptr);
    LogCapture log;
    const auto menu = Open("ch2");
    ASSERT_TRUE(menu);
    EXPECT_EQ(Shown(*menu), "ch2");
    EXPECT_FALSE(menu->GetProgramme());
    EXPECT_FALSE(menu->GetCastsList()->m_Content);
    EXPECT_FALSE(menu->GetTimeLine()->GetProgramme());
    EXPECT_EQ(Range(*menu), kNoRange);  // never set
}

// ---- Cast pane ----

TEST_F(TVGuideMenuTest, TheCastPaneOpensOnTheSelectedCastAndClosesWhenTheFocusLeaves) {
    LogCapture log;
    const auto menu = Open("ch2");
    ASSERT_TRUE(menu);
    tm::Functor open = menu->GetFunctor("OpenCastInfo:any");
    ASSERT_TRUE(open);
    app->journal.clear();
    open();  // no cast selected yet
    EXPECT_TRUE(app->journal.empty());
    EXPECT_FALSE(menu->GetItem("Cast"));

    // Focusing the casts list records its selected cast; the pane opens on it.
    menu->GetFunctor("SelectCastsLine")();
    const tm::shared_ptr<tm::SceneDataProvider> cast = menu->GetItem("Cast");
    ASSERT_TRUE(cast);
    EXPECT_EQ(cast, menu->GetCastsList()->m_DataStrategy->GetItem(0));
    EXPECT_TRUE(app->journal.empty());
    open();
    EXPECT_TRUE(menu->IsCastPaneShown());
    open();
    EXPECT_FALSE(menu->IsCastPaneShown());
    open();
    EXPECT_EQ(app->journal, (std::vector<std::string>{"ShowCastPane", "HideCastPane", "ShowCastPane"}));

    // A move inside the casts list shows the pane again for the new selection.
    app->journal.clear();
    stack->OnKeyPress(tm::KeyRight);
    EXPECT_EQ(menu->GetCastsList()->m_Selection, 1);
    EXPECT_EQ(menu->GetItem("Cast"), menu->GetCastsList()->m_DataStrategy->GetItem(1));
    EXPECT_EQ(app->journal, (std::vector<std::string>{"HideCastPane", "ShowCastPane"}));
    EXPECT_TRUE(menu->IsCastPaneShown());

    // The focus back on the channels hides it.
    app->journal.clear();
    menu->GetFunctor("SelectChannelsLine")();
    EXPECT_EQ(Shown(*menu), "ch2");
    EXPECT_FALSE(menu->IsCastPaneShown());
    EXPECT_EQ(app->journal, std::vector<std::string>{"HideCastPane"});
}

// Left open, the programme follows the clock: when the programme on air (its
// first row) ends, the list starts again at the one on air then, the viewer's
// programme still selected and focused (the first row, once the selected one
// ended), or the focus left on the tiles; at local midnight in a zone where no
// programme ends then, the rows are made again for their day words.
TEST_F(TVGuideMenuTest, TheProgrammeFollowsTheClockWithoutAKey) {
    const auto menu = Open("ch1");
    ASSERT_TRUE(menu);
    tm::ListCtrl& casts = *menu->GetCastsList();
    const auto castAt = [&casts](int32_t index) {
        const auto tile = tm::dynamic_pointer_cast<orb::CastTileInfo>(casts.m_DataStrategy->GetItem(index));
        return tile && tile->GetCast() ? tm::Str(tile->GetCast()->Id) + ":" + tm::Str(tile->GetType())
                                       : std::string("none");
    };
    ASSERT_EQ(castAt(0), "h12:NowCast");
    menu->GetFunctor("SelectCastsLine")();
    stack->OnKeyPress(tm::KeyRight);
    stack->OnKeyPress(tm::KeyRight);
    ASSERT_EQ(casts.m_Selection, 2);  // 14:00

    // Nothing before the end of 12:00 (12:30 now).
    Advance(1790, 1790000);
    EXPECT_EQ(castAt(0), "h12:NowCast");
    const tm::shared_ptr<zemo::TVProgrammDataProvider> before = menu->GetProgramme();
    Advance(15, 15000);  // 13:00:05
    EXPECT_NE(menu->GetProgramme(), before);
    EXPECT_EQ(castAt(0), "h13:NowCast");
    EXPECT_EQ(casts.m_Selection, 1);
    EXPECT_EQ(castAt(1), "h14:NextCastTile");
    EXPECT_TRUE(casts.IsFocusInList());
    EXPECT_EQ(menu->GetTimeLine()->GetProgramme(), menu->GetProgramme());

    // The selected programme itself ends: the first row, the focus on the tiles kept.
    menu->GetFunctor("SelectChannelsLine")();
    Advance(2 * 3600, 2 * 3600000);  // 15:00:05
    EXPECT_EQ(castAt(0), "h15:NowCast");
    EXPECT_EQ(casts.m_Selection, 0);
    EXPECT_TRUE(menu->GetChannelsList()->IsFocusInList());

    // 05:30 east of UTC local midnight falls at 18:30 UTC, inside 18:00.
    SetZone("IST-5:30");
    Advance(3 * 3600, 3 * 3600000);  // 18:00:05
    const tm::shared_ptr<zemo::TVProgrammDataProvider> evening = menu->GetProgramme();
    ASSERT_EQ(castAt(0), "h18:NowCast");
    Advance(1800, 1800000);  // 00:00:05 local
    EXPECT_NE(menu->GetProgramme(), evening);
    EXPECT_EQ(castAt(0), "h18:NowCast");
    SetZone("UTC");
}

// ---- Keys and spore ----

TEST_F(TVGuideMenuTest, VolumeKeysAreSwallowedAndInfoReleasedCloses) {
    LogCapture log;
    const auto menu = Open("ch2");
    ASSERT_TRUE(menu);
    for (tm::EKeyCode key : {tm::KeyVolumeUp, tm::KeyVolumeDown, tm::KeyMute}) {
        EXPECT_EQ(menu->OnKeyDown(key), tm::EventHandled);
        EXPECT_EQ(menu->OnKeyUp(key), tm::EventHandled);
    }
    EXPECT_EQ(menu->OnKeyDown(tm::KeyInfo), menu->tm::Menu::OnKeyDown(tm::KeyInfo));
    EXPECT_EQ(stack->GetTopMenu(), tm::shared_ptr<tm::Menu>(menu));
    EXPECT_EQ(menu->OnKeyUp(tm::KeyInfo), tm::EventHandled);
    EXPECT_FALSE(stack->GetTopMenu());
}

TEST_F(TVGuideMenuTest, TheSporeReopensOnTheShownChannel) {
    LogCapture log;
    const auto menu = Open("ch1");
    stack->OnKeyPress(tm::KeyRight);
    ASSERT_EQ(Shown(*menu), "ch2");
    const auto spore = tm::dynamic_pointer_cast<zemo::TVGuideMenuSpore>(menu->GetSpore());
    ASSERT_TRUE(spore);
    EXPECT_EQ(tm::Str(spore->m_VideoTilesSource), "ChannelTiles");
    EXPECT_EQ(tm::Str(spore->m_CurrentChannelId), "ch2");

    // Another screen over it, then back: the stack makes the guide anew from its spore.
    app->ConstructAndPushMenu("Plain.xml", nullptr);
    ASSERT_FALSE(Menu());
    stack->CloseTop();
    ASSERT_TRUE(Menu());
    EXPECT_NE(Menu(), menu);
    EXPECT_EQ(Shown(*Menu()), "ch2");
    EXPECT_EQ(Menu()->GetChannelsList()->m_Selection, 1);
}

// ---- Transitions ----

// The fades of one side of an effect: for each element the group shows, the
// key times and values of the "Enabled" track that animates it, sorted.
struct FadeKeys {
    float t0, v0, t1, v1;
    friend bool operator<(const FadeKeys& a, const FadeKeys& b) {
        return std::tie(a.t0, a.v0, a.t1, a.v1) < std::tie(b.t0, b.v0, b.t1, b.v1);
    }
    friend bool operator==(const FadeKeys&, const FadeKeys&) = default;
    friend std::ostream& operator<<(std::ostream& out, const FadeKeys& f) {
        return out << "(" << f.t0 << " " << f.v0 << " -> " << f.t1 << " " << f.v1 << ")";
    }
};
std::vector<FadeKeys> Fades(tm::Group& side) {
    auto* animator = dynamic_cast<tm::Animator*>(side.m_Children.at(0).get());
    std::vector<FadeKeys> fades;
    for (const auto& variable : animator->m_Variables) {
        const tm::shared_ptr<tm::BaseSGElement> target = variable->m_Target.lock();
        if (std::find(side.m_Children.begin(), side.m_Children.end(), target) == side.m_Children.end()) continue;
        auto* track = dynamic_cast<tm::AnimaTrack<float>*>(variable->m_Tracks.at(0).get());
        const auto& keys = track->m_Keys->m_Keys;
        fades.push_back({keys.front().Time, keys.front().Value, keys.back().Time, keys.back().Value});
    }
    std::sort(fades.begin(), fades.end());
    return fades;
}

// Whether the element is in the tree under root.
bool Holds(const tm::shared_ptr<tm::BaseSGElement>& root, const tm::BaseSGElement* element) {
    if (root.get() == element) return true;
    auto* group = dynamic_cast<tm::Group*>(root.get());
    if (!group) return false;
    for (const auto& child : group->m_Children)
        if (child && Holds(child, element)) return true;
    return false;
}

// Runs the animators of both sides for one frame.
void Play(tm::TransitionEffect& effect, float dt, int32_t& frameId) {
    tm::PredrawParams frame{dt, ++frameId};
    for (const auto& side : dynamic_cast<tm::Group&>(*effect.GetScene()).m_Children)
        for (const auto& child : dynamic_cast<tm::Group&>(*side).m_Children)
            if (auto* animator = dynamic_cast<tm::Animator*>(child.get())) animator->Update(frame);
}

TEST_F(TVGuideMenuTest, TransitionsCrossFadeTwoGuidesAndPlayBackwardsOnClose) {
    LogCapture log;
    const auto first = Open("ch1");
    const tm::shared_ptr<tm::TransitionEffectFactory> factory(new zemo::TVGuideTransitionEffectFactory());
    const tm::shared_ptr<zemo::TVGuideMenuSpore> spore(new zemo::TVGuideMenuSpore("ChannelTiles", "ch7"));
    app->PushMenu(spore->Create(), factory);
    const auto second = Menu();
    ASSERT_TRUE(second && second != first);
    const auto effect = tm::dynamic_pointer_cast<zemo::TVGuideTransitionEffect>(app->GetRunningEffect());
    ASSERT_TRUE(effect);
    auto& scene = dynamic_cast<tm::Group&>(*effect->GetScene());
    EXPECT_EQ(tm::Str(scene.m_Name), "TVGuideTransitionEffect");
    EXPECT_EQ(effect->GetControl()->TimeEnd, 0.5f);
    ASSERT_EQ(scene.m_Children.size(), 2u);
    auto& leaving = dynamic_cast<tm::Group&>(*scene.m_Children[0]);
    auto& coming = dynamic_cast<tm::Group&>(*scene.m_Children[1]);

    // Background and casts over 0-0.6 and 0.4-1.0 of the half second, the
    // focus layer over 0-0.5 and 0.5-1.0; the channels' row goes as a
    // "FadeDown" row and comes as the "Hide" page, not faded itself.
    EXPECT_EQ(Fades(leaving), (std::vector<FadeKeys>{{0.0f, 1.0f, 0.25f, 0.0f}, {0.0f, 1.0f, 0.3f, 0.0f},
                                                     {0.0f, 1.0f, 0.3f, 0.0f}}));
    EXPECT_EQ(Fades(coming), (std::vector<FadeKeys>{{0.2f, 0.0f, 0.5f, 1.0f}, {0.2f, 0.0f, 0.5f, 1.0f},
                                                    {0.25f, 0.0f, 0.5f, 1.0f}}));
    // [animator, background, channels row, casts, focus layer] on each side.
    EXPECT_EQ(leaving.m_Children.size(), 5u);
    EXPECT_EQ(coming.m_Children.size(), 5u);
    const auto castsOf = [](const tm::shared_ptr<zemo::TVGuideMenu>& menu) {
        return tm::FindElementByName(tm::shared_ptr<tm::BaseSGElement>(menu->GetMenuInfo()), "CastsTarget").get();
    };
    EXPECT_TRUE(Holds(scene.m_Children[0], castsOf(first)));
    EXPECT_TRUE(Holds(scene.m_Children[1], castsOf(second)));
    const auto channelsOf = [](const tm::shared_ptr<zemo::TVGuideMenu>& menu) {
        return tm::FindElementByName(tm::shared_ptr<tm::BaseSGElement>(menu->GetMenuInfo()), "ChannelsTarget").get();
    };
    EXPECT_FALSE(Holds(scene.m_Children[0], channelsOf(first)));  // the row stands in for it
    EXPECT_FALSE(Holds(scene.m_Children[1], channelsOf(second)));

    int32_t frameId = 0;
    Play(*effect, 0.25f, frameId);
    EXPECT_FALSE(effect->IsFinished());
    Play(*effect, 0.25f, frameId);
    EXPECT_TRUE(effect->IsFinished());
    app->Tick();
    EXPECT_FALSE(app->GetRunningEffect());

    // Closing plays the forward effect of the swapped guides backwards.
    stack->CloseTop();
    const auto restored = Menu();
    ASSERT_TRUE(restored);
    EXPECT_EQ(Shown(*restored), "ch1");
    const auto back = tm::dynamic_pointer_cast<zemo::BackTVGuideTransitionEffect>(app->GetRunningEffect());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetControl()->Time, 0.5f);
    EXPECT_EQ(back->GetControl()->PlayRate, -1.0f);
    auto& backScene = dynamic_cast<tm::Group&>(*back->GetScene());
    EXPECT_TRUE(Holds(backScene.m_Children[0], castsOf(restored)));
    EXPECT_TRUE(Holds(backScene.m_Children[1], castsOf(second)));
    EXPECT_EQ(Fades(dynamic_cast<tm::Group&>(*backScene.m_Children[0])), Fades(leaving));
    Play(*back, 0.5f, frameId);
    EXPECT_FALSE(back->IsFinished());  // at 0, not below
    Play(*back, 0.02f, frameId);
    EXPECT_TRUE(back->IsFinished());
}

// ---- Time line ----

// The time line spans the casts list's page, the first cast's start to the
// last one's end, and its "Now" stands at the present time along "Content".
TEST_F(TVGuideMenuTest, TheTimeLineMarksThePresentAlongTheShownProgramme) {
    LogCapture log;
    const auto menu = Open("ch1");
    ASSERT_TRUE(menu && menu->GetTimeLine());
    zemo::ZEMOTimeLineCtrl& line = *menu->GetTimeLine();
    // The page's four hour-long casts from the one on air: 12:00 to 16:00.
    EXPECT_EQ(line.GetSpanBegin(), tm::UtcTime(kDay0 + 12 * kHour));
    EXPECT_EQ(line.GetSpanEnd(), tm::UtcTime(kDay0 + 16 * kHour));
    auto* now = dynamic_cast<tm::Transform*>(line.GetNowMarker().get());
    ASSERT_TRUE(now);
    struct Row {
        int64_t time;
        float enabled;
        float x;  // along the 400 px of "Content"
    } rows[] = {
        {s_Now, 1.0f, 50.0f},                    // 12:30: an eighth of the way
        {kDay0 + 12 * kHour, 1.0f, 0.0f},        // the left end
        {kDay0 + 15 * kHour + 59 * 60, 1.0f, 398.0f},  // in whole pixels
        {kDay0 + 16 * kHour, 0.0f, 398.0f},      // past the page: hidden where it was
        {kDay0 + 11 * kHour, 0.0f, 398.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.time);
        line.PlaceNowMarker(tm::UtcTime(row.time));
        EXPECT_EQ(now->m_Enabled, row.enabled);
        EXPECT_FLOAT_EQ(now->m_Local.m[12], row.x);
    }
    // Each frame places it for the clock's time.
    tm::PredrawParams frame;
    line.Update(frame);
    EXPECT_EQ(now->m_Enabled, 1.0f);
    EXPECT_FLOAT_EQ(now->m_Local.m[12], 50.0f);
    // No casts shown: no span, no marker.
    line.SetSpan(tm::UtcTime(0), tm::UtcTime(0));
    line.Update(frame);
    EXPECT_EQ(now->m_Enabled, 0.0f);
    // Another channel's page: the span follows the list.
    stack->OnKeyPress(tm::KeyRight);
    ASSERT_EQ(Shown(*menu), "ch2");
    EXPECT_EQ(line.GetSpanBegin(), tm::UtcTime(kDay0 + 12 * kHour));
    line.Update(frame);
    EXPECT_EQ(now->m_Enabled, 1.0f);
}

TEST_F(TVGuideMenuTest, TheTimeLineAddsItsLayerOnceItsContentIsFound) {
    LogCapture log;
    const auto menu = Open("ch2");
    ASSERT_TRUE(menu && menu->GetTimeLine());
    const auto target = tm::dynamic_pointer_cast<tm::Group>(
        tm::FindElementByName(tm::shared_ptr<tm::BaseSGElement>(menu->GetMenuInfo()), "TimeLineTarget"));
    ASSERT_TRUE(target);
    ASSERT_EQ(target->m_Children.size(), 1u);
    const tm::shared_ptr<tm::BaseSGElement> content = menu->GetTimeLine()->GetContent();
    ASSERT_TRUE(content);
    EXPECT_EQ(tm::Str(content->m_Name), "Content");
    EXPECT_TRUE(Holds(target->m_Children[0], content.get()));
    menu->GetTimeLine()->Start(app.get());  // found: nothing more
    EXPECT_EQ(target->m_Children.size(), 1u);

    // A layer without "Content" is added again at every start, as specified.
    folder.Write("TimeLineOnly.xml", R"(<Scene><Menu><Group Name="T" DeclRef="9"/>
      <ZEMOTimeLineCtrl Name="TimeLine"><Generator ClassName="Generator" Target="9"><Items><Group Name="Layer"/></Items>
      </Generator></ZEMOTimeLineCtrl></Menu></Scene>)");
    app->ConstructAndRunMenu("TimeLineOnly.xml", nullptr);
    const tm::shared_ptr<tm::BaseSGElement> root(stack->GetTopMenu()->GetMenuInfo());
    const auto bare = tm::dynamic_pointer_cast<zemo::ZEMOTimeLineCtrl>(tm::FindElementByName(root, "TimeLine"));
    const auto bareTarget = tm::dynamic_pointer_cast<tm::Group>(tm::FindElementByName(root, "T"));
    ASSERT_TRUE(bare && bareTarget);
    EXPECT_EQ(bareTarget->m_Children.size(), 1u);
    bare->Start(app.get());
    bare->Start(app.get());
    EXPECT_EQ(bareTarget->m_Children.size(), 3u);
    EXPECT_FALSE(bare->GetContent());
    // A clone has a generator of its own.
    tm::CloneController controller;
    const auto clone = tm::dynamic_pointer_cast<zemo::ZEMOTimeLineCtrl>(bare->Clone(controller));
    ASSERT_TRUE(clone && clone->GetGenerator());
    EXPECT_NE(clone->GetGenerator(), bare->GetGenerator());
}

}  // namespace
}  // namespace mirel
