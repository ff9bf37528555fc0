/*
 * Checks that a provider of named events hands out a future just for names it has declared, and
 * that firing a name reaches the live subscribers of that name. The Subscribe helper ties a future
 * to a log of strings, so the tests compare the log after a firing instead of looking into the
 * provider. A subscription lasts as long as its future is held, which is why the tests keep the
 * returned futures in locals.
 */
#include "DataProvider/EventDataProvider.h"
#include "DataProvider/Future.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::data_provider::EventDataProvider;

// Subscribes to `name` and appends "<label>:<argument name>" to `log` on every firing.
tm::shared_ptr<tm::Future> Subscribe(tm::DataSource& source, const char* name, const char* label,
                                     std::vector<std::string>& log) {
    tm::shared_ptr<tm::Future> future = source.GetEvent(name);
    // An undeclared name yields a null future. It is passed back unchanged, so a caller can test
    // the result to learn whether the name was known.
    if (future)
        future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            [&log, label](tm::shared_ptr<tm::SceneDataProvider> argument) {
                // The callback holds `log` by reference and `label` as a bare pointer, so both
                // must outlive the future.
                log.push_back(std::string(label) + ":" + (argument ? argument->m_Name.CStr() : "null"));
            }));
    return future;
}

TEST(EventDataProviderTest, OnlyDeclaredNamesSubscribeAndFire) {
    // The repeated name is harmless: one later firing of "OnTimeout" logs "a" a single time.
    EventDataProvider events{"OnTimeout", "OnFound", "OnTimeout"};
    std::vector<std::string> log;
    EXPECT_FALSE(Subscribe(events, "OnMissing", "x", log));
    EXPECT_FALSE(Subscribe(events, "ontimeout", "x", log));
    EXPECT_FALSE(Subscribe(events, "", "x", log));
    EXPECT_TRUE(events.HasEvent("OnTimeout"));
    EXPECT_FALSE(events.HasEvent("OnMissing"));

    // No subscribers, or an undeclared name: nothing happens.
    events.FireEvent("OnTimeout", nullptr);
    events.FireEvent("OnMissing", nullptr);

    auto argument = tm::make_shared<tm::EmptyProvider>();
    argument->m_Name = "finder";
    const tm::shared_ptr<tm::Future> a = Subscribe(events, "OnTimeout", "a", log);
    const tm::shared_ptr<tm::Future> b = Subscribe(events, "OnFound", "b", log);
    events.FireEvent("OnTimeout", argument);
    events.FireEvent("OnFound", nullptr);
    events.FireEvent("OnMissing", argument);
    // The order follows the firings. The undeclared "OnMissing" adds no third entry even with a
    // real argument.
    EXPECT_EQ(log, (std::vector<std::string>{"a:finder", "b:null"}));

    // A dropped subscription is not called.
    log.clear();
    tm::shared_ptr<tm::Future> dropped = Subscribe(events, "OnFound", "c", log);
    dropped.reset();
    events.FireEvent("OnFound", argument);
    // `b` is still held, so the event itself keeps working and just the "c" entry is absent.
    EXPECT_EQ(log, (std::vector<std::string>{"b:finder"}));
}

TEST(EventDataProviderTest, AddedEventsAndCopies) {
    EventDataProvider events;
    std::vector<std::string> log;
    EXPECT_FALSE(Subscribe(events, "OnPlay", "x", log));
    events.AddEvent("OnPlay");
    const tm::shared_ptr<tm::Future> play = Subscribe(events, "OnPlay", "play", log);
    ASSERT_TRUE(play);
    events.AddEvent("OnPlay");  // declared already: the subscriber stays
    events.FireEvent("OnPlay", nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"play:null"});

    // A copy declares the same names and reaches the same subscribers.
    EventDataProvider copy(events);
    EXPECT_TRUE(copy.HasEvent("OnPlay"));
    copy.FireEvent("OnPlay", nullptr);
    // One entry came from firing the original and one from firing the copy, both through the
    // single future `play`.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(events.GetClassName(), tm::TDesC8("EventDataProvider"));
}

}  // namespace
}  // namespace mirel
