/*
 * Exercises ChannelsNumberFinder, which joins pressed digits into a number, looks for the channel
 * with that number after each digit, and ends the entry two seconds after the last one. FinderTest
 * builds a finder over seven channels on virtual time, so a timeout comes when a test runs the
 * clock and not by itself. The subscribed events and the timeout action all append to one string,
 * which lets a test compare what happened and in what order. Tests clear that string between
 * steps, as it is shared by all finders a test makes.
 */
#include "DataProvider/Future.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ChannelsNumberFinder.h"
#include "TestSupport/VirtualTime.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using orb::Channel;
using orb::ChannelsNumberFinder;

std::string Text(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

tm::shared_ptr<Channel> MakeChannel(const char* id, int32_t number) {
    auto channel = tm::make_shared<Channel>(tm::weak_ptr<orb::ITVService>());
    channel->Id = id;
    channel->Number = number;
    return channel;
}

// A finder over a small channel list on virtual time, with every event recorded.
class FinderTest : public ::testing::Test {
protected:
    FinderTest() {
        // Tests refer to these by position, so keep the order. Number 7 occurs twice to show which
        // of two equals is found, and -1 marks the channel without a number.
        channels = {MakeChannel("seven", 7),    MakeChannel("seventy", 70), MakeChannel("one", 1),
                    MakeChannel("nonum", -1),    MakeChannel("twelve", 12),  MakeChannel("seven-b", 7),
                    MakeChannel("hundred", 100)};
        finder = Make(time.timers, tm::MakeStaticFunctor([this] { events += "action;"; }));
    }

    // Makes a finder over the shared list and subscribes to its three events. Timers and action
    // may each be null.
    tm::shared_ptr<ChannelsNumberFinder> Make(tm::shared_ptr<tm::ITimerManager> timers, tm::Functor action) {
        auto made = tm::make_shared<ChannelsNumberFinder>(channels, std::move(timers), std::move(action));
        // OnTimeout must stay last: a later test reaches its subscription with
        // subscriptions.back().
        for (const char* name : {"OnChannelFinded", "OnChannelNotFinded", "OnTimeout"}) {
            tm::shared_ptr<tm::Future> future = made->GetEvent(name);
            EXPECT_TRUE(future) << name;
            const std::string label = name;
            // A raw pointer, used just to compare addresses. A shared pointer in the callback
            // would keep the finder alive, and the tests that release it would no longer do so.
            ChannelsNumberFinder* expected = made.get();
            future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                [this, label, expected](tm::shared_ptr<tm::SceneDataProvider> argument) {
                    // Marked when the argument is not the finder subscribed to.
                    events += label + (argument.get() == expected ? ";" : "(other);");
                }));
            subscriptions.push_back(future);
        }
        return made;
    }

    void Press(const char* functor) {
        tm::Functor press = finder->GetFunctor(functor);
        // A failed ASSERT leaves this helper alone: the empty functor is not called, but the
        // calling test goes on.
        ASSERT_TRUE(press) << functor;
        press();
    }

    std::string CurrentChannel() {
        tm::shared_ptr<tm::SceneDataProvider> item = finder->GetItem("CurrentChannel");
        // The downcast holds because the finder's items come from the list above, which contains
        // nothing but Channel objects.
        return item ? Text(static_cast<Channel*>(item.get())->Id) : std::string("none");
    }

    std::string CurrentNumber() {
        // Prefilled to show that the finder writes the answer; with no entry under way it still
        // answers, with empty text.
        tm::CStringA number = "unanswered";
        EXPECT_TRUE(finder->GetStringId("CurrentNumber", number));
        return Text(number);
    }

    VirtualTime time;
    ChannelsNumberFinder::ChannelList channels;
    std::vector<tm::shared_ptr<tm::Future>> subscriptions;
    tm::shared_ptr<ChannelsNumberFinder> finder;
    std::string events;
};

TEST_F(FinderTest, DigitsAreAppendedAndLookedUpExactly) {
    struct Row {
        std::vector<const char*> presses;
        const char* number;
        const char* channel;
        const char* events;
    };
    // The argument is read as an integer and its decimal form is appended, so x or a missing
    // argument adds 0 and " +12" adds 12. The gathered text must equal the channel's number as
    // text: "07" does not find channel 7. Pressing 1, 0, 0 gives "1" (found), "10" (not found) and
    // "100" (found).
    const Row rows[] = {
        {{"FindNext:7"}, "7", "seven", "OnChannelFinded;"},
        {{"FindNext:0", "FindNext:7"}, "07", "none", "OnChannelNotFinded;OnChannelNotFinded;"},
        {{"FindNext:7", "FindNext:0"}, "70", "seventy", "OnChannelFinded;OnChannelFinded;"},
        {{"FindNext:1", "FindNext:0", "FindNext:0"}, "100", "hundred",
         "OnChannelFinded;OnChannelNotFinded;OnChannelFinded;"},
        {{"FindNext:-1"}, "-1", "nonum", "OnChannelFinded;"},  // the channel without number
        {{"FindNext:x"}, "0", "none", "OnChannelNotFinded;"},
        {{"FindNext"}, "0", "none", "OnChannelNotFinded;"},
        {{"FindNext: +12"}, "12", "twelve", "OnChannelFinded;"},
        {{"FindNext:1", "FindNext:2", "FindNext:3", "FindNext:4", "FindNext:5", "FindNext:6", "FindNext:7",
          "FindNext:8", "FindNext:9", "FindNext:0", "FindNext:1"},
         "12345678901", "none", nullptr},  // no digit limit
    };
    for (const Row& row : rows) {
        // One finder serves all rows, so digits of the row before would otherwise stay in front of
        // the new ones.
        Press("Reset");
        events.clear();
        for (const char* press : row.presses) Press(press);
        EXPECT_EQ(CurrentNumber(), row.number);
        EXPECT_EQ(CurrentChannel(), row.channel) << row.number;
        // The long row gives no event text; the count below still checks it.
        if (row.events) {
            EXPECT_EQ(events, row.events) << row.number;
        }
        // Each digit told exactly one of the two events.
        size_t told = 0;
        // "OnChannel" begins both event names, so this counts found and not found together.
        for (size_t at = events.find("OnChannel"); at != std::string::npos; at = events.find("OnChannel", at + 1))
            ++told;
        EXPECT_EQ(told, row.presses.size()) << row.number;
    }
}

TEST_F(FinderTest, ChannelWithoutNumberIsFoundByMinusOne) {
    EXPECT_EQ(finder->FindNext(-1), channels[3]);
    EXPECT_EQ(CurrentChannel(), "nonum");
    // Needed before the next entry: without it the 7 would be added to "-1" and give "-17".
    finder->Reset();
    EXPECT_EQ(finder->FindNext(7), channels[0]);  // equal numbers: the first in list order
    // No reset came before this one, so the number looked up is "71", which no channel has.
    EXPECT_EQ(finder->FindNext(1), nullptr);
}

TEST_F(FinderTest, TimeoutComesTwoSecondsAfterTheLastDigitAndEndsTheEntry) {
    Press("FindNext:7");  // found
    // The first timeout would be due at 2000 ms. The press at 1500 moves it to 3500, so the run to
    // 3490 below still finds "70", and the last 10 ms bring the timeout.
    time.Run(1500);
    Press("FindNext:0");  // restarts the two seconds
    EXPECT_EQ(events, "OnChannelFinded;OnChannelFinded;");
    time.Run(1990);
    EXPECT_EQ(CurrentNumber(), "70");
    time.Run(10);
    // The action runs before the OnTimeout event.
    EXPECT_EQ(events, "OnChannelFinded;OnChannelFinded;action;OnTimeout;");
    EXPECT_EQ(CurrentNumber(), "");
    EXPECT_EQ(CurrentChannel(), "none");
    EXPECT_FALSE(finder->GetItem("CurrentChannel"));
    time.Run(10000);  // once only
    EXPECT_EQ(events, "OnChannelFinded;OnChannelFinded;action;OnTimeout;");

    // A new entry after the timeout.
    Press("FindNext:1");
    // Finding channel 1 shows that the entry began afresh; with the old digits it would have been
    // "701".
    EXPECT_EQ(CurrentChannel(), "one");
}

TEST_F(FinderTest, ResetFiresNothingAndStopsTheTimeout) {
    Press("FindNext:1");
    events.clear();
    Press("Reset");
    EXPECT_EQ(CurrentNumber(), "");
    EXPECT_FALSE(finder->GetItem("CurrentChannel"));
    // Well past two seconds, so a timer left running by Reset would have shown itself.
    time.Run(5000);
    EXPECT_EQ(events, "");
}

TEST_F(FinderTest, FinderWithoutTimerServiceHasNoTimeout) {
    // With no timer service the number stays until it is reset, however long the clock runs.
    finder = Make(nullptr, nullptr);
    Press("FindNext:1");
    time.Run(10000);
    EXPECT_EQ(CurrentNumber(), "1");
    EXPECT_EQ(events, "OnChannelFinded;");

    // Without timeout action the event still comes.
    finder = Make(time.timers, nullptr);
    // The string still holds the event of the finder just replaced.
    events.clear();
    Press("FindNext:1");
    time.Run(2000);
    EXPECT_EQ(events, "OnChannelFinded;OnTimeout;");
}

TEST_F(FinderTest, NamesItDoesNotKnowAreNotAnswered) {
    // Reset takes no argument, and a name with one added is refused rather than cut down to Reset.
    EXPECT_FALSE(finder->GetFunctor("Reset:1"));
    EXPECT_FALSE(finder->GetFunctor("FindNex:1"));
    EXPECT_FALSE(finder->GetFunctor(""));
    EXPECT_FALSE(finder->GetItem("currentChannel"));
    EXPECT_FALSE(finder->GetEvent("OnChannelFound"));
    EXPECT_FALSE(finder->GetEvent(""));
    tm::CStringA text;
    EXPECT_FALSE(finder->GetStringId("Number", text));
    int32_t number = 0;
    // The number is kept as text and is not offered as an integer.
    EXPECT_FALSE(finder->GetInt("CurrentNumber", number));
    finder->m_Name = "finder";
    EXPECT_TRUE(finder->GetStringId("Name", text));
    EXPECT_EQ(Text(text), "finder");
    EXPECT_EQ(finder->GetClassName(), tm::TDesC8("ChannelsNumberFinder"));
    EXPECT_TRUE(static_cast<tm::DataSource&>(*finder).GetType().IsEmpty());
}

TEST_F(FinderTest, ReleasedFinderIsNotReachedByItsFunctorsOrTimer) {
    // Held across the release below: the functor must neither keep the finder alive nor touch it
    // once it is gone.
    tm::Functor press = finder->GetFunctor("FindNext:7");
    press();
    finder.reset();
    press();              // does nothing
    time.Run(5000);       // the timer went with the finder
    EXPECT_EQ(events, "OnChannelFinded;");

    // A subscriber releasing the finder while the timeout runs.
    finder = Make(time.timers, nullptr);
    // Replaces the recording callback of the new finder's OnTimeout with one that drops the last
    // reference while that finder is still inside its timeout.
    subscriptions.back()->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [this](tm::shared_ptr<tm::SceneDataProvider>) { finder.reset(); }));
    finder->FindNext(1);
    time.Run(2000);
    EXPECT_FALSE(finder);
}

TEST_F(FinderTest, RegisteredConstructionsCopyTheEntryButNotTheTimeout) {
    const tm::TypeDesc* type = tm::TypeOf<ChannelsNumberFinder>();
    ASSERT_TRUE(type->construct && type->copy_constructor);

    // The registered construct function builds in memory supplied by the caller, so the buffer
    // needs the type's size and alignment. A byte array runs no destructor of the type, which is
    // why destroy is called by hand.
    alignas(ChannelsNumberFinder) unsigned char blank[sizeof(ChannelsNumberFinder)];
    type->construct(blank);
    auto* made = reinterpret_cast<ChannelsNumberFinder*>(blank);
    EXPECT_TRUE(made->GetEvent("OnTimeout"));
    // A finder made this way has no channels and no entry, so there is nothing to find.
    EXPECT_FALSE(made->FindCurrent());
    type->destroy(blank);

    Press("FindNext:7");
    auto copy = tm::make_shared<ChannelsNumberFinder>(*finder);
    EXPECT_EQ(Text(copy->GetCurrentNumber()), "7");
    events.clear();
    // The copy took over "7", so this digit makes "70". Its own two seconds start here, as the
    // running timeout of the original was not copied.
    EXPECT_EQ(copy->FindNext(0), channels[1]);  // the same channels and table
    EXPECT_EQ(CurrentNumber(), "7");            // the original keeps its own number
    // The copied events reach the original's subscribers, with the copy as argument.
    EXPECT_EQ(events, "OnChannelFinded(other);");
    events.clear();
    // No virtual time passed between the two presses, so both timeouts fall due in this run.
    time.Run(2000);
    // Each timeout runs the shared action once (the timer manager picks the order).
    EXPECT_TRUE(events == "action;OnTimeout;action;OnTimeout(other);" ||
                events == "action;OnTimeout(other);action;OnTimeout;")
        << events;
    EXPECT_TRUE(copy->GetCurrentNumber().IsEmpty());
}

}  // namespace
}  // namespace mirel
