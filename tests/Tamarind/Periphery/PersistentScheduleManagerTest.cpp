// The persistent schedule over a scratch folder. "Now" is the injected wall
// clock; nothing waits for real time.

#include "Core/Time.h"
#include "Periphery/PersistentScheduleManager.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <utility>
#include <vector>

namespace mirel {
namespace {

using tm::CStringA;
using tm::PersistentScheduleManager;
using tm::UtcTime;

// Entry times in the tests are offsets from this moment in whole seconds, so kStart + 10 shows up
// in the file as 1700000010.
constexpr int64_t kStart = 1700000000;
// A global, because the clock is handed over as a plain function pointer and so cannot carry
// state. The fixture's constructor resets it, so a test that moves the clock leaves nothing behind
// for the next one.
int64_t g_Now = kStart;
int64_t TestNow() { return g_Now; }

const char* const kFile = "Schedule.xml";
// Compared byte for byte, so the self-closing root and the final newline are part of the expected
// format.
const char* const kEmptyFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Items/>\n";

// Gives each test its own folder and a clock it moves by hand. A test builds a schedule with Make,
// registers recording listeners with Listen, adds entries and calls FireCallbacks itself. It then
// checks `fired`, the captured log and the text of the file on disk.
class PersistentScheduleManagerTest : public ::testing::Test {
protected:
    PersistentScheduleManagerTest() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The start time is set before the clock is installed, so no reader can see a value left
        // over from an earlier test.
        g_Now = kStart;
        tm::SetWallClock(&TestNow);
    }
    // Takes TestNow out again, so g_Now does not steer code that runs after the test.
    ~PersistentScheduleManagerTest() override { tm::SetWallClock(nullptr); }

    // Construction alone loads the file or creates it. A second call in one test, after the first
    // object is gone, therefore stands for a restart of the program over the same folder.
    tm::shared_ptr<PersistentScheduleManager> Make() {
        return tm::make_shared<PersistentScheduleManager>(folder.Filter(), kFile);
    }
    // A listener that records "<name>:<argument>" in `fired`.
    void Listen(PersistentScheduleManager& schedule, const std::string& name) {
        // The callback holds a bare `this`. That works because the schedules are locals of the
        // test body and are gone before the fixture and its `fired` are destroyed.
        schedule.RegisterListener([this, name](CStringA argument) { fired.push_back(name + ":" + argument.CStr()); },
                                  name.c_str());
    }

    ScratchFolder folder;
    LogCapture log;
    std::vector<std::string> fired;
};

TEST_F(PersistentScheduleManagerTest, MissingFileIsWrittenEmpty) {
    auto schedule = Make();
    // No entry was added, so the constructor itself must have written the file. A first start
    // without a file is normal and logs nothing.
    EXPECT_EQ(folder.Read(kFile), kEmptyFile);
    EXPECT_EQ(log.Size(), 0u) << log.Text();
}

TEST_F(PersistentScheduleManagerTest, FileHoldsEveryEntryInTimeOrderAndReadsBack) {
    {
        auto schedule = Make();
        // The entries are added in the order +20, +10, +30, so the sorted file shows that time
        // decides the order, not insertion. The argument contains markup characters to exercise
        // escaping.
        schedule->Schedule("reminder", UtcTime(kStart + 20), tm::ScheduleDontFireIfMissed, "programme <2> & co");
        schedule->Schedule("alarm", UtcTime(kStart + 10), tm::ScheduleFireOnce, "");
        // 7 matches none of the behaviours that have a text. The entry is still accepted and is
        // written as "Unknown".
        schedule->Schedule("other", UtcTime(kStart + 30), 7, "x");
        // Each change reaches the file at once.
        EXPECT_EQ(folder.Read(kFile),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<Items ArraySize=\"3\">\n"
                  "    <Item>\n"
                  "        <Time>1700000010</Time>\n"
                  "        <Behavior>fire_once</Behavior>\n"
                  "        <Listener>alarm</Listener>\n"
                  "        <Argument></Argument>\n"
                  "    </Item>\n"
                  "    <Item>\n"
                  "        <Time>1700000020</Time>\n"
                  "        <Behavior>dont_fire_if_missed</Behavior>\n"
                  "        <Listener>reminder</Listener>\n"
                  "        <Argument>programme &lt;2&gt; &amp; co</Argument>\n"
                  "    </Item>\n"
                  "    <Item>\n"
                  "        <Time>1700000030</Time>\n"
                  "        <Behavior>Unknown</Behavior>\n"
                  "        <Listener>other</Listener>\n"
                  "        <Argument>x</Argument>\n"
                  "    </Item>\n"
                  "</Items>\n");
    }
    const std::string written = folder.Read(kFile);
    auto schedule = Make();
    EXPECT_EQ(schedule->GetEntryCount(), 3u);
    // The object is destroyed before the file is read, so a rewrite is covered whether it happens
    // while loading or at the end.
    schedule.reset();
    // "Unknown" reads as fire_once; the rest comes back as written.
    std::string expected = written;
    // 7 is the length of "Unknown". If the word were absent, find would return npos and replace
    // would throw, so the test cannot pass by accident.
    expected.replace(expected.find("Unknown"), 7, "fire_once");
    EXPECT_EQ(folder.Read(kFile), expected);
}

TEST_F(PersistentScheduleManagerTest, BehaviourTextsRead) {
    // Hand-written input without line breaks. The second item has an unknown behaviour text and no
    // Argument element, and the third shares second 6 with it.
    folder.Write(kFile,
                 "<Items><Item><Time>5</Time><Behavior>dont_fire_if_missed</Behavior><Listener>a</Listener>"
                 "<Argument>1</Argument></Item>"
                 "<Item><Time>6</Time><Behavior>sometimes</Behavior><Listener>a</Listener></Item>"
                 "<Item><Time>6</Time><Behavior>fire_once</Behavior><Listener>b</Listener></Item></Items>");
    // Loading and destroying at once is enough to get the file back in the schedule's own format,
    // which shows how each text was understood.
    Make().reset();
    const std::string file = folder.Read(kFile);
    // The search text spans the line break and indentation, which ties the behaviour to its own
    // entry and not just to some place in the file.
    EXPECT_NE(file.find("<Time>5</Time>\n        <Behavior>dont_fire_if_missed</Behavior>"), std::string::npos) << file;
    EXPECT_NE(file.find("<Time>6</Time>\n        <Behavior>fire_once</Behavior>\n        <Listener>a</Listener>"),
              std::string::npos)
        << file;
    EXPECT_EQ(file.find("<Listener>b</Listener>"), std::string::npos) << "a second entry for one second is dropped";
}

TEST_F(PersistentScheduleManagerTest, DueEntriesFireOnePerCallInTimeOrder) {
    auto schedule = Make();
    Listen(*schedule, "a");
    Listen(*schedule, "b");
    // Two entries are overdue, by 5 and 60 seconds, one is due exactly now and one a second from
    // now. They are added out of order, so firing in insertion order would give "second" first.
    schedule->Schedule("b", UtcTime(kStart - 5), 0, "second");
    schedule->Schedule("a", UtcTime(kStart - 60), 0, "first");
    schedule->Schedule("a", UtcTime(kStart), 1, "third");
    schedule->Schedule("a", UtcTime(kStart + 1), 0, "later");
    // `fired` is emptied after each call, so comparing with a one-element list proves that a call
    // fires exactly one entry even while others are due.
    for (const char* expected : {"a:first", "b:second", "a:third"}) {
        schedule->FireCallbacks();
        EXPECT_EQ(fired, std::vector<std::string>{expected});
        fired.clear();
    }
    // The entry at kStart + 1 is still in the future here, so the call fires nothing. An entry is
    // due once its time is equal to or earlier than now, as "third" showed.
    schedule->FireCallbacks();
    EXPECT_TRUE(fired.empty());
    g_Now = kStart + 1;
    schedule->FireCallbacks();
    EXPECT_EQ(fired, std::vector<std::string>{"a:later"});
    // Fired entries left the file as well.
    EXPECT_EQ(folder.Read(kFile), kEmptyFile);
}

TEST_F(PersistentScheduleManagerTest, EntryOfAnUnregisteredListenerIsDroppedWithAWarning) {
    auto schedule = Make();
    schedule->Schedule("x", UtcTime(kStart), 0, "lost");
    schedule->FireCallbacks();
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"W: PersistentScheduleManager::FireCallbacks: listener \"x\" not registered"});
    // Registering afterwards does not bring the entry back, because the first FireCallbacks had
    // already removed it. Listeners must therefore be registered before the first firing call.
    Listen(*schedule, "x");
    schedule->FireCallbacks();
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(schedule->GetEntryCount(), 0u);
}

TEST_F(PersistentScheduleManagerTest, SecondEntryForTheSameSecondIsIgnoredEvenForAnotherListener) {
    auto schedule = Make();
    Listen(*schedule, "a");
    Listen(*schedule, "b");
    schedule->Schedule("a", UtcTime(kStart), 0, "kept");
    // The time alone identifies an entry. The first one for a second wins, whatever listener or
    // argument the later ones carry.
    schedule->Schedule("b", UtcTime(kStart), 0, "ignored");
    schedule->Schedule("a", UtcTime(kStart), 0, "ignored too");
    schedule->FireCallbacks();
    // One call fires at most one entry, so a second call is needed to show that no duplicate was
    // waiting behind the first.
    schedule->FireCallbacks();
    EXPECT_EQ(fired, std::vector<std::string>{"a:kept"});
}

TEST_F(PersistentScheduleManagerTest, FirstRegistrationOfANameStays) {
    auto schedule = Make();
    Listen(*schedule, "a");
    // The later registration is ignored, not swapped in. Otherwise `fired` would hold
    // "replacement" instead of "a:1".
    schedule->RegisterListener([this](CStringA) { fired.push_back("replacement"); }, "a");
    schedule->Schedule("a", UtcTime(kStart), 0, "1");
    schedule->FireCallbacks();
    EXPECT_EQ(fired, std::vector<std::string>{"a:1"});
}

TEST_F(PersistentScheduleManagerTest, UnscheduleWritesOnlyWhenItRemoves) {
    auto schedule = Make();
    schedule->Schedule("a", UtcTime(kStart + 100), 0, "1");
    schedule->Schedule("b", UtcTime(kStart + 200), 0, "2");
    const std::string marker = "not written since";

    // Overwriting the file does not affect the entries in memory. Any later save replaces the
    // marker, so its presence shows that nothing was written.
    folder.Write(kFile, marker);
    // Name and time must both match for a removal. These two calls each get one of them wrong, so
    // both entries stay.
    schedule->Unschedule("b", UtcTime(kStart + 100));  // the time of a's entry
    schedule->Unschedule("a", UtcTime(kStart + 101));
    EXPECT_EQ(folder.Read(kFile), marker);
    EXPECT_EQ(schedule->GetEntryCount(), 2u);

    schedule->Unschedule("a", UtcTime(kStart + 100));
    EXPECT_EQ(schedule->GetEntryCount(), 1u);
    EXPECT_NE(folder.Read(kFile).find("<Listener>b</Listener>"), std::string::npos);
    EXPECT_EQ(folder.Read(kFile).find("<Listener>a</Listener>"), std::string::npos);

    folder.Write(kFile, marker);
    // Unlike Unschedule, UnscheduleAll saves even when no entry carries the name, so the marker
    // disappears.
    schedule->UnscheduleAll("nobody");
    EXPECT_NE(folder.Read(kFile), marker);
    schedule->UnscheduleAll("b");
    EXPECT_EQ(folder.Read(kFile), kEmptyFile);
}

TEST_F(PersistentScheduleManagerTest, ThrowingCallbackBlocksNoLaterEntry) {
    auto schedule = Make();
    schedule->RegisterListener([](CStringA) { throw std::runtime_error("callback failed"); }, "bad");
    // An empty callback can be registered. It fails only when its entry fires, with
    // std::bad_function_call.
    schedule->RegisterListener(tm::IScheduleManager::Callback(), "empty");
    Listen(*schedule, "good");
    schedule->Schedule("bad", UtcTime(kStart - 3), 0, "");
    schedule->Schedule("empty", UtcTime(kStart - 2), 0, "");
    schedule->Schedule("good", UtcTime(kStart - 1), 0, "fired");
    // The exception reaches the caller, yet the entry is already gone by then. The next call moves
    // on to "empty" and the third to "good", so one failing listener cannot hold up the queue.
    EXPECT_THROW(schedule->FireCallbacks(), std::runtime_error);
    EXPECT_THROW(schedule->FireCallbacks(), std::bad_function_call);
    schedule->FireCallbacks();
    EXPECT_EQ(fired, std::vector<std::string>{"good:fired"});
    EXPECT_EQ(folder.Read(kFile), kEmptyFile);
}

TEST_F(PersistentScheduleManagerTest, EntriesOfAnEarlierRunFireAfterLoading) {
    {
        auto schedule = Make();
        schedule->Schedule("reminder", UtcTime(kStart + 3600), tm::ScheduleDontFireIfMissed, "news");
    }
    // The clock is now 3600 seconds past the entry's time. The entry fires all the same, although
    // it was stored with ScheduleDontFireIfMissed.
    g_Now = kStart + 7200;
    auto schedule = Make();
    // The file stores only listener names, so a new run has to register its callbacks again before
    // firing.
    Listen(*schedule, "reminder");
    schedule->FireCallbacks();
    EXPECT_EQ(fired, std::vector<std::string>{"reminder:news"});
}

TEST_F(PersistentScheduleManagerTest, DamagedFileIsKeptAsideAndReplacedByAnEmptySchedule) {
    struct Case {
        const char* name;
        const char* content;
        // The reason as it appears between the parentheses of the warning.
        const char* failure;
    };
    // In one folder: each damaged file set aside keeps the ones before it.
    std::string earlier;
    for (const Case& c : {Case{"unclosed", "<Items><Item><Time>5</Time>",
                               "it is not well-formed XML at line 1; XmlParsing error: XML_ERROR_PARSING at line 1"},
                          Case{"empty", "", "it is empty; XmlParsing error: XML_ERROR_EMPTY_DOCUMENT at line 0"},
                          Case{"other root", "<Settings><Item><Time>5</Time></Item></Settings>",
                               "its top element is Settings, not Items"}}) {
        SCOPED_TRACE(c.name);
        log.Clear();
        folder.Write(kFile, c.content);
        auto schedule = Make();
        EXPECT_EQ(schedule->GetEntryCount(), 0u);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: PersistentScheduleManager::Load: failed to read schedule "
                                                        "file (" +
                                                        std::string(c.failure) + "); set aside as " + kFile +
                                                        ".bad, the schedule starts empty"});
        EXPECT_EQ(folder.Read(std::string(kFile) + ".bad"), c.content);
        // The newest damaged file takes the name .bad and the one before it moves to .bad.1. In
        // the second round .bad.1 holds the unclosed text from the first; in the first round there
        // is nothing to move.
        EXPECT_EQ(folder.Read(std::string(kFile) + ".bad.1"), earlier);
        EXPECT_EQ(folder.Read(kFile), kEmptyFile);
        earlier = c.content;
    }
}

TEST_F(PersistentScheduleManagerTest, UnwritableFileIsReportedAndTheScheduleGoesOn) {
    // A folder in the file's place can be neither read nor replaced.
    std::filesystem::create_directory(folder.Path(kFile));
    auto schedule = Make();
    const std::string warning =
        "W: PersistentScheduleManager::Save: failed to save schedule to " + folder.Path(kFile);
    // Only the failed save is reported at start; the unreadable path adds no warning of its own
    // from loading.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{warning});
    Listen(*schedule, "a");
    schedule->Schedule("a", UtcTime(kStart), 0, "still fires");
    schedule->FireCallbacks();
    // Firing works from the entries in memory, so a failed save costs persistence but not the
    // callback.
    EXPECT_EQ(fired, std::vector<std::string>{"a:still fires"});
    EXPECT_EQ(log.Count(warning), 3u);  // at start, after Schedule, after firing
}

}  // namespace
}  // namespace mirel
