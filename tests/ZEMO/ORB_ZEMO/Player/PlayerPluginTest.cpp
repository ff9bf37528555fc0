// The player plug-in: its children and names, channel switching over the
// current channel setting, the channel filter, the circular calculator
// functions and the playback state of a resource.

#include "Core/Exception.h"
#include "DataProvider/CalculatorService.h"
#include "ORB_ZEMO/Player/PlayerDataSource.h"
#include "ORB_ZEMO/Player/PlayerPlugin.h"
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"
#include "TestSupport/LogCapture.h"
#include "Video/MediaPlayer.h"
#include "ZEMO/ORB_ZEMO/PlayerPluginKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Strings = std::vector<std::string>;

// Each test gets its own plug-in from the kit. The log folder is declared first, so it outlives
// the kit and anything the plug-in does while it is destroyed.
class PlayerPluginTest : public ::testing::Test {
protected:
    PlayerPluginTest() { kit.Create(); }

    // The marker separates a name the plug-in refuses from one it answers with an empty text; some
    // tests below expect the one, some the other.
    std::string Text(const char* name) {
        tm::CStringA value;
        if (!kit.plugin->GetStringId(name, value)) return "<none>";
        return Str(value.Des());
    }
    // -99 marks a refused name. A getter that reports success without writing would show as -1.
    int32_t Int(const char* name) {
        int32_t value = -1;
        return kit.plugin->GetInt(name, value) ? value : -99;
    }

    ScopedLogFolder logFolder;
    PlayerPluginKit kit;
};

TEST_F(PlayerPluginTest, ChildrenAreMadeOnceAndAnswerTheirNames) {
    zemo::PlayerPlugin& plugin = *kit.plugin;
    EXPECT_EQ(Str(plugin.GetName()), "PlayerMenuPlugin");
    const auto channels = plugin.GetItem("ChannelDataSource");
    const auto stream = plugin.GetItem("PlayerStream");
    const auto player = plugin.GetItem("Player");
    const auto ads = plugin.GetItem("AdDataSource");
    ASSERT_TRUE(channels && stream && player && ads);
    // Compares pointers: a second request must return the same child, since the plug-in and its
    // callers share that child's state.
    EXPECT_EQ(plugin.GetItem("ChannelDataSource"), channels);
    EXPECT_EQ(plugin.GetItem("PlayerStream"), stream);
    EXPECT_EQ(plugin.GetItem("Player"), player);
    EXPECT_EQ(plugin.GetItem("AdDataSource"), ads);

    EXPECT_EQ(plugin.GetService(tm::TypeOf<zemo::PlayerStream*>()), stream.get());
    EXPECT_EQ(plugin.GetService(tm::TypeOf<zemo::PlayerDataSource*>()), player.get());
    // The stream information is a part of the stream object, so the service is an address inside
    // the child and lives no longer than it does.
    EXPECT_EQ(plugin.GetService(tm::TypeOf<tm::StreamInfo*>()), &kit.plugin->GetPlayerStream()->GetStreamInfo());
    // A type the plug-in does not offer gives null rather than an error.
    EXPECT_EQ(plugin.GetService(tm::TypeOf<tm::IMediaPlayer*>()), nullptr);

    // The stream asks with the application's screen size.
    kit.Serve("channels", "A", "http://tv/a");
    ASSERT_EQ(kit.streams.requests.size(), 1u);
    EXPECT_EQ(kit.streams.requests[0].screenWidth, 1280);
    EXPECT_EQ(kit.streams.requests[0].screenHeight, 720);

    const auto all = Channels({Channel("A")});
    kit.source->items["$Channels"] = all;
    // With no filter set, the collection is the source's own list object and not a copy.
    EXPECT_EQ(plugin.GetItem("$CollectionChannels"), all);
    // The part after the colon is passed on to the child named before it.
    EXPECT_TRUE(tm::dynamic_pointer_cast<tm::data_provider::ElementsArray>(plugin.GetItem("Player:AudioTracks")));
    // Without a channel id there is nothing to build a programme for, so the bare name finds
    // nothing.
    EXPECT_FALSE(plugin.GetItem("TVProgramm"));
    EXPECT_FALSE(plugin.GetItem("$Nothing"));
    EXPECT_FALSE(plugin.GetItem("Unknown"));
    EXPECT_FALSE(plugin.GetItem("Unknown:Name"));

    // Programme providers: a new one per request, for the named or the current channel.
    const auto programme = tm::dynamic_pointer_cast<zemo::TVProgrammDataProvider>(plugin.GetItem("TVProgramm:7"));
    ASSERT_TRUE(programme);
    EXPECT_EQ(Str(programme->GetChannelId().Des()), "7");
    // The first provider is still held here, so a new one cannot happen to reuse its address and
    // the comparison is sound.
    EXPECT_NE(plugin.GetItem("TVProgramm:7"), programme);
    const auto current = tm::dynamic_pointer_cast<zemo::TVProgrammDataProvider>(plugin.GetItem("CurrentTVProgramm"));
    ASSERT_TRUE(current);
    EXPECT_EQ(Str(current->GetChannelId().Des()), "A");

    const auto filtered =
        tm::dynamic_pointer_cast<zemo::TVProgrammFiltered>(plugin.GetItem("FilteredTVProgramm:(7:8):2024-05-01"));
    ASSERT_TRUE(filtered);
    // The inner colon separates the channels 7 and 8, while the parentheses keep it apart from the
    // colon before the date.
    EXPECT_EQ(filtered->GetChannels().size(), 2u);

    // Functor paths: "<child>:<functor>", parentheses stripped once.
    EXPECT_TRUE(plugin.GetFunctor("PlayerStream:Clear"));
    EXPECT_TRUE(plugin.GetFunctor("(PlayerStream):(StoreParam:name:x)"));
    EXPECT_TRUE(plugin.GetFunctor("$NextChannel"));
    EXPECT_TRUE(plugin.GetFunctor("AdDataSource:Start"));
    // Both halves of a path must be known: here the child exists but the functor does not, and in
    // the next line it is the other way round.
    EXPECT_FALSE(plugin.GetFunctor("PlayerStream:Nothing"));
    EXPECT_FALSE(plugin.GetFunctor("Nothing:Clear"));
    EXPECT_FALSE(plugin.GetFunctor("Nothing"));
}

TEST_F(PlayerPluginTest, RestartRequestClearsTheStream) {
    kit.Serve("channels", "A", "http://tv/a");
    const tm::shared_ptr<zemo::PlayerStream>& stream = kit.plugin->GetPlayerStream();
    ASSERT_TRUE(stream->IsFresh());
    // The report enters through the data source, yet the stream is what changes: the plug-in
    // connects the two, so a restart cannot go on using the old address.
    kit.plugin->GetPlayerDataSource()->OnPlayerInfo(tm::IMediaPlayerListener::RestartNeeded, 0);
    EXPECT_FALSE(stream->IsFresh());
    EXPECT_FALSE(stream->GetStream());
}

TEST_F(PlayerPluginTest, ChannelsStepOverLockedOnesCircularly) {
    // B is barred by its lock and D by the 1 in its third argument, which leaves A and C to step
    // between.
    kit.source->items["$Channels"] = Channels({Channel("A"), Channel("B", "Lock"), Channel("C"), Channel("D", "", 1)});
    kit.settings->CurrentChannelId = "A";
    kit.CountChannelChanges();
    struct Step {
        const char* functor;
        const char* expected;
    };
    // Next goes from A over B to C, then from C over D and round to A. Previous goes from A back
    // over D to C, then over B to A.
    for (const Step& step : {Step{"$NextChannel", "C"}, Step{"$NextChannel", "A"}, Step{"$PrevChannel", "C"},
                             Step{"$PrevChannel", "A"}}) {
        kit.Call(step.functor);
        EXPECT_EQ(kit.Current(), step.expected) << step.functor;
    }
    // Every step lands on another channel, so each of the four fires one event.
    EXPECT_EQ(kit.changes, 4);
    // A favourite of another type does not lock.
    kit.source->items["$Channels"] = Channels({Channel("A"), Channel("B", "Favorite")});
    kit.Call("$NextChannel");
    EXPECT_EQ(kit.Current(), "B");
}

TEST_F(PlayerPluginTest, AnAbsentCurrentChannelStartsFromTheFirstSelectable) {
    kit.source->items["$Channels"] = Channels({Channel("L", "Lock"), Channel("A"), Channel("B"), Channel("C")});
    kit.settings->CurrentChannelId = "gone";
    kit.CountChannelChanges();
    // The unknown id is first replaced by A, since L is locked, and the step then goes from A to
    // B.
    kit.Call("$NextChannel");
    EXPECT_EQ(kit.Current(), "B");
    EXPECT_EQ(kit.changes, 1);  // A was taken silently, B with the event
    // Taking A and stepping to B are each saved, although only the second is announced.
    EXPECT_EQ(kit.saves, 2);

    kit.settings->CurrentChannelId = "gone";
    // Again A is taken first; one step back from it passes the locked L and wraps round to C.
    kit.Call("$PrevChannel");
    EXPECT_EQ(kit.Current(), "C");
}

// L and M cannot be selected, so a step in either direction comes back to A. Arriving at the
// current channel counts as no change, with neither an event nor a save.
TEST_F(PlayerPluginTest, ALoneSelectableChannelChangesNothing) {
    kit.source->items["$Channels"] = Channels({Channel("L", "Lock"), Channel("A"), Channel("M", "", 1)});
    kit.settings->CurrentChannelId = "A";
    kit.CountChannelChanges();
    kit.Call("$NextChannel");
    kit.Call("$PrevChannel");
    kit.Call("$SetCurrentChannel:A");
    EXPECT_EQ(kit.Current(), "A");
    EXPECT_EQ(kit.changes, 0);
    EXPECT_EQ(kit.saves, 0);

    // An empty list steps nowhere.
    kit.source->items["$Channels"] = Channels({});
    // A is no longer in the list but is kept, because an empty list has no channel to put in its
    // place.
    kit.Call("$NextChannel");
    EXPECT_EQ(kit.Current(), "A");
    EXPECT_EQ(kit.changes, 0);
}

TEST_F(PlayerPluginTest, AnEmptyCurrentChannelIsFilledAndSavedWithoutEvent) {
    kit.source->items["$Channels"] = Channels({Channel("L", "Lock"), Channel("A"), Channel("B")});
    kit.CountChannelChanges();
    // This read has a side effect: an empty setting is replaced by the first selectable channel,
    // A, and stored before the answer is given.
    EXPECT_EQ(Text("$CurrentChannelId"), "A");
    EXPECT_EQ(kit.changes, 0);
    EXPECT_EQ(kit.saves, 1);
    // Looks into the settings file itself, so a save that was counted but not written would be
    // noticed.
    EXPECT_NE(kit.settingsFolder.Read("Settings.xml").find("CurrentChannelId=\"A\""), std::string::npos)
        << kit.settingsFolder.Read("Settings.xml");
    EXPECT_EQ(Int("$IsChannelExists:B"), 1);
    EXPECT_EQ(Int("$IsChannelExists:Z"), 0);
    tm::CStringA id;
    ASSERT_TRUE(kit.plugin->GetItem("$CurrentChannel"));
    kit.plugin->GetItem("$CurrentChannel")->GetStringId("id", id);
    EXPECT_EQ(Str(id.Des()), "A");

    // Setting another id notifies; the same id again does nothing.
    kit.Call("$SetCurrentChannel:B");
    kit.Call("$SetCurrentChannel:B");
    EXPECT_EQ(kit.changes, 1);
    // One save for filling in A and one for the change to B; the repeated B adds none.
    EXPECT_EQ(kit.saves, 2);
    // No channel at all: nothing to take.
    kit.source->items["$Channels"] = Channels({Channel("L", "Lock")});
    // The only channel is locked and so cannot serve as a default; the id stays empty.
    kit.settings->CurrentChannelId = "";
    EXPECT_EQ(Text("$CurrentChannelId"), "");
}

TEST_F(PlayerPluginTest, TheFilterFollowsItsProvider) {
    kit.source->items["$Channels"] = Channels({Channel("A"), Channel("B", "Lock"), Channel("C")});
    const tm::shared_ptr<EventfulList> favourites = tm::make_shared<EventfulList>();
    // Holds an unknown id, a locked channel and a repeated one, to show how each of them passes
    // through the filter.
    favourites->m_Elements = {Channel("C"), Channel("x"), Channel("B"), Channel("C")};
    kit.source->items["$Favourites"] = favourites;
    const tm::shared_ptr<zemo::ChannelDataSource>& channels = kit.plugin->GetChannelDataSource();
    int fired = 0;
    // Subscribes to the filter object itself. One subscription is enough for the whole test
    // because the object stays the same when its provider changes.
    const tm::shared_ptr<tm::Future> heard =
        tm::SubscribeEvent(channels->GetFilter().get(),
                           tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                               [&fired](tm::shared_ptr<tm::SceneDataProvider>) { ++fired; }),
                           "");

    kit.Call("$SetChannelsProviderId:$Favourites");
    // No key was given after the provider's name, so the default is used.
    EXPECT_EQ(Str(channels->GetIdKey().Des()), ":id");
    EXPECT_EQ(kit.plugin->GetItem("$CollectionChannels"), channels->GetFilter());
    EXPECT_TRUE(Ids(channels->GetFilter()).empty());  // until the provider answers
    favourites->Ready();
    // The order is the provider's, not that of "$Channels". The unknown x is dropped, while the
    // locked B and the second C are kept; locks matter only when stepping.
    EXPECT_EQ(Ids(kit.plugin->GetItem("$CollectionChannels")), (Strings{"C", "B", "C"}));
    EXPECT_EQ(fired, 1);
    // The filter is built once: a later event of the provider is not heard.
    favourites->Ready();
    EXPECT_EQ(fired, 1);
    // Stepping goes through the filter.
    kit.settings->CurrentChannelId = "C";
    kit.Call("$NextChannel");
    // In C, B, C the step passes over the locked B and meets C again, so the id stays the same. In
    // the full list it would have gone to A.
    EXPECT_EQ(kit.Current(), "C");

    // A path that finds nothing keeps the filter.
    kit.Call("$SetChannelsProviderId:$Missing:name");
    EXPECT_EQ(Ids(channels->GetFilter()), (Strings{"C", "B", "C"}));

    // Items naming no known channel: an empty collection, while the current list is "$Channels".
    const tm::shared_ptr<EventfulList> strangers = tm::make_shared<EventfulList>();
    strangers->m_Elements = {Channel("x"), Channel("y")};
    kit.source->items["$Strangers"] = strangers;
    kit.Call("$SetChannelsProviderId:$Strangers");
    strangers->Ready();
    // A filter that comes out empty is still announced, as the provider did answer.
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(kit.plugin->GetItem("$CollectionChannels"), channels->GetFilter());
    EXPECT_TRUE(Ids(channels->GetFilter()).empty());
    // Lookups and stepping fall back to the full list when the filter is empty, although the
    // collection shown stays empty.
    EXPECT_EQ(channels->GetCurrentList(), kit.source->items["$Channels"]);
    EXPECT_EQ(Int("$IsChannelExists:A"), 1);

    // "Failed" empties the filter and tells.
    kit.Call("$SetChannelsProviderId:$Favourites");
    favourites->Ready();
    EXPECT_EQ(Ids(channels->GetFilter()).size(), 3u);
    // Setting the same provider again subscribes anew, so the failure that follows is heard even
    // though the earlier answer was final.
    kit.Call("$SetChannelsProviderId:$Favourites");
    favourites->Fail();
    EXPECT_TRUE(Ids(channels->GetFilter()).empty());
    // Two events so far, one more for the rebuilt filter and one for the failure.
    EXPECT_EQ(fired, 4);

    // Removing is silent; an empty text removes too.
    kit.Call("$SetChannelsProviderId:$Favourites");
    favourites->Ready();
    kit.Call("$RemoveChannelsFilter");
    // Only the rebuilding before the removal added an event: 4 + 1 = 5.
    EXPECT_EQ(fired, 5);
    EXPECT_TRUE(Ids(channels->GetFilter()).empty());
    EXPECT_EQ(kit.plugin->GetItem("$CollectionChannels"), kit.source->items["$Channels"]);
    EXPECT_EQ(Str(channels->GetIdKey().Des()), "");
    kit.Call("$SetChannelsProviderId:$Favourites");
    // Comes before the provider has answered, so it must also drop a filter that is still waiting.
    kit.Call("$SetChannelsProviderId:");
    EXPECT_EQ(kit.plugin->GetItem("$CollectionChannels"), kit.source->items["$Channels"]);
}

TEST_F(PlayerPluginTest, AFilterOverAListWithoutEventsIsBuiltAtOnce) {
    // A list without events answers at once.
    kit.source->items["$Channels"] = Channels({Channel("A"), Channel("B")});
    const tm::shared_ptr<tm::data_provider::ElementsArray> named = Channels({});
    const tm::shared_ptr<ChannelItem> entry = tm::make_shared<ChannelItem>("B", "", -1);
    named->m_Elements = {entry};
    kit.source->items["$Named"] = named;
    // The first colon ends the provider's name; the rest, ":id", is the key, with its own colon
    // kept.
    kit.Call("$SetChannelsProviderId:$Named::id");
    EXPECT_EQ(Str(kit.plugin->GetChannelDataSource()->GetIdKey().Des()), ":id");
    // No Ready call is needed here: the list cannot announce itself, so waiting for an event would
    // leave the filter empty for good.
    EXPECT_EQ(Ids(kit.plugin->GetChannelDataSource()->GetFilter()), Strings{"B"});
}

TEST_F(PlayerPluginTest, CircularFunctionsWalkTheList) {
    // The functions are found by their exact registered names, including the spelling of the
    // second one.
    const tm::ValueFunction next = kit.calculator->FindValueFunction("CircularNextResourceObject");
    const tm::ValueFunction previous = kit.calculator->FindValueFunction("CircularPreviouseResourceObject");
    ASSERT_TRUE(next && previous);
    const tm::shared_ptr<tm::SceneDataProvider> list = Channels({Channel("A"), Channel("B", "Lock"), Channel("C")});
    const auto call = [](tm::ValueFunction function, std::vector<tm::variant> arguments) -> std::string {
        tm::variant result;
        function(result, arguments.data(), int(arguments.size()));
        // Covers two cases with one marker: a result that holds no provider at all, and one that
        // holds an empty pointer.
        tm::shared_ptr<tm::SceneDataProvider>* item = nullptr;
        if (!result.GetPtr(item) || !*item) return "<null>";
        tm::CStringA id;
        (*item)->GetStringId("id", id);
        return Str(id.Des());
    };
    const tm::variant listValue(list);
    // The step from A passes the locked B and gives C; from C it wraps round to A.
    EXPECT_EQ(call(next, {listValue, tm::variant(tm::CStringA("A"))}), "C");
    EXPECT_EQ(call(next, {listValue, tm::variant(tm::CStringA("C"))}), "A");
    // An id that is not in the list gives the first selectable item going forward and, below, the
    // last one going back.
    EXPECT_EQ(call(next, {listValue, tm::variant(tm::CStringA("?"))}), "A");
    EXPECT_EQ(call(previous, {listValue, tm::variant(tm::CStringA("A"))}), "C");
    EXPECT_EQ(call(previous, {listValue, tm::variant(tm::CStringA("C"))}), "A");
    EXPECT_EQ(call(previous, {listValue, tm::variant(tm::CStringA("?"))}), "C");
    // A first argument that is no list gives an empty result; only a wrong number of arguments
    // throws.
    EXPECT_EQ(call(next, {tm::variant(int32_t(5)), tm::variant(tm::CStringA("A"))}), "<null>");
    // Converted to the base pointer first, so the variant holds the same type as listValue and the
    // null comes from the empty list.
    EXPECT_EQ(call(next, {tm::variant(tm::shared_ptr<tm::SceneDataProvider>(Channels({}))), tm::variant()}), "<null>");

    for (const tm::ValueFunction function : {next, previous}) {
        // One below and one above the required two. The vector is sized to match, so the function
        // is never told of more arguments than there are.
        for (const int count : {1, 3}) {
            std::vector<tm::variant> arguments(size_t(count), listValue);
            tm::variant result;
            try {
                function(result, arguments.data(), count);
                // Reached only if the call returned normally. The failure is recorded without
                // leaving the test, so the remaining combinations still run.
                ADD_FAILURE() << "no exception with " << count << " arguments";
            } catch (const tm::Exception& error) {
                EXPECT_EQ(error.Message(), "TMCHECKM: number_of_arguments == 2");
            }
        }
    }
}

TEST_F(PlayerPluginTest, PlayerStateFollowsThePlayerOfTheFreshStream) {
    kit.source->items["$Channels"] = Channels({Channel("A"), Channel("B")});
    kit.settings->CurrentChannelId = "A";
    EXPECT_EQ(Text("PlayerState:channels:A"), "stop");  // no stream yet
    kit.Serve("channels", "A", "http://tv/a");
    const tm::shared_ptr<zemo::PlayerDataSource>& player = kit.plugin->GetPlayerDataSource();

    struct Expect {
        const char* state;
        const char* playing;
        int32_t isPlay;
    };
    // Reads three answers about the same moment: the state of one named resource, the playing text
    // of the current channel and its flag. The label tells which step failed.
    const auto check = [this](const Expect& expect, const char* when) {
        EXPECT_EQ(Text("PlayerState:channels:A"), expect.state) << when;
        EXPECT_EQ(Text("$CurrentChannelPlayingState"), expect.playing) << when;
        EXPECT_EQ(Int("IsPlayCurrentChannel"), expect.isPlay) << when;
    };
    player->PlayStreamByUrl("http://tv/a", "", 0, false);
    // While loading the two texts differ: the resource still counts as stopped, but the channel
    // already reads as loading.
    check({"stop", "Loading", 0}, "loading");
    player->OnPlayerPrepared(0);
    check({"play", "Playing", 1}, "playing");
    // Playing is tied to both parts of the name: another channel, or the same id in another
    // collection, counts as stopped.
    EXPECT_EQ(Text("PlayerState:channels:B"), "stop");
    EXPECT_EQ(Text("PlayerState:radio_stations:A"), "stop");
    player->SeekCurrent(5000);
    ASSERT_EQ(player->GetState(), zemo::PlayerDataSource::Seeking);
    // During a seek the answers are the same as while loading, although the stream has not been
    // left.
    check({"stop", "Loading", 0}, "seeking");
    player->OnPlayerSeekCompletion();
    player->Pause();
    // Only the resource state tells a pause apart; the other two answers are the same as during
    // loading.
    check({"pause", "Loading", 0}, "paused");
    player->Resume();
    check({"play", "Playing", 1}, "resumed");

    // The player plays another address than the stream's.
    player->PlayStreamByUrl("http://tv/other", "", 0, false);
    player->OnPlayerPrepared(0);
    // The player is in Playing here too, so the state alone is not enough: its address must match
    // the one the stream holds.
    check({"stop", "Loading", 0}, "other address");
    // A stale stream counts as stopped.
    player->PlayStreamByUrl("http://tv/a", "", 0, false);
    player->OnPlayerPrepared(0);
    // Moves the clock 10801 seconds, one past three hours. The player goes on playing the right
    // address; only the age of the stream has changed.
    KitWallClock::now += 3 * 3600 + 1;
    check({"stop", "Loading", 0}, "stale stream");
    // Without a collection and a channel the name is refused, rather than answered with "stop".
    EXPECT_EQ(Text("PlayerState"), "<none>");
}

}  // namespace
}  // namespace mirel
