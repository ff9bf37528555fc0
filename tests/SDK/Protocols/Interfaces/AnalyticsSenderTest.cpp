/*
 * Checks how a sender turns a requested functor name into a tagged event. GetFunctor reads the
 * event and its parameters out of the name, and calling the functor hands them to TagEvent, which
 * RecordingSender overrides to store them as standard strings. A table of names fixes the parsing
 * rules, and a last test calls one functor repeatedly.
 */
#include "Protocols/Interfaces/AnalyticsSender.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Parameters = std::map<std::string, std::string>;

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Records every tagged event.
class RecordingSender : public orb::IAnalyticsSender {
public:
    struct Tag {
        std::string event;
        Parameters parameters;
    };
    void TagEvent(const tm::CStringA& event, const TagParameters& parameters) const override {
        Tag tag{Str(event), {}};
        // A later duplicate would overwrite an earlier one here, so the expected a=1 from
        // "a=1:b=2:a=3" shows that the first value had already won before TagEvent was called.
        for (const auto& [key, value] : parameters) tag.parameters[Str(key)] = Str(value);
        tags.push_back(tag);
    }
    // Mutable because TagEvent is const yet has to record.
    mutable std::vector<Tag> tags;
};

TEST(AnalyticsSenderTest, NamesItselfAndIsAskedWithEveryName) {
    orb::IAnalyticsSender sender;
    EXPECT_EQ(Str(sender.GetName()), "AnalyticsSender");
    EXPECT_TRUE(sender.GetDataSourceName().IsEmpty());
    EXPECT_EQ(sender.GetService(tm::TypeOf<int>()), nullptr);
}

TEST(AnalyticsSenderTest, TagEventNamesAreReadIntoEventAndParameters) {
    struct Row {
        const char* name;
        bool answered;
        const char* event;
        Parameters parameters;
    };
    // A key runs to the next "=", colons included, and a value runs to the next ":". So "x:a=1" is
    // key "x:a" with value "1", "b=x=y" gives b the value "x=y", and a tail without "=" becomes a
    // key with an empty value.
    const Row rows[] = {
        {"AnalyticsTagEvent:play:a=1:b=2:a=3", true, "play", {{"a", "1"}, {"b", "2"}}},
        {"AnalyticsTagEvent:play", true, "play", {}},
        {"AnalyticsTagEvent:play:flag", true, "play", {{"flag", ""}}},
        {"AnalyticsTagEvent:play:x:a=1", true, "play", {{"x:a", "1"}}},
        {"AnalyticsTagEvent:play:a=1:2", true, "play", {{"a", "1"}, {"2", ""}}},
        {"AnalyticsTagEvent:play:a=:b=x=y", true, "play", {{"a", ""}, {"b", "x=y"}}},
        {"AnalyticsTagEvent:", true, "", {}},
        {"AnalyticsTagEvent", true, "", {}},
        {"(AnalyticsTagEvent:play)", false, "", {}},
        {"analyticstagevent:play", false, "", {}},
        {"AnalyticsTagEventX:play", false, "", {}},
        {"", false, "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new sender for each row keeps the count of tags at exactly one.
        RecordingSender sender;
        const tm::Functor functor = sender.GetFunctor(row.name);
        ASSERT_EQ(bool(functor), row.answered);
        // Unanswered names gave an empty functor, so there is nothing to call.
        if (!row.answered) continue;
        functor();
        ASSERT_EQ(sender.tags.size(), 1u);
        EXPECT_EQ(sender.tags[0].event, row.event);
        EXPECT_EQ(sender.tags[0].parameters, row.parameters);
    }
}

TEST(AnalyticsSenderTest, TheFunctorTagsOnEveryCall) {
    RecordingSender sender;
    const tm::Functor functor = sender.GetFunctor("AnalyticsTagEvent:zap:channel=7");
    functor();
    // The parsed event and parameters must survive the first call unchanged.
    functor();
    functor();
    ASSERT_EQ(sender.tags.size(), 3u);
    for (const RecordingSender::Tag& tag : sender.tags) {
        EXPECT_EQ(tag.event, "zap");
        EXPECT_EQ(tag.parameters, (Parameters{{"channel", "7"}}));
    }
}

}  // namespace
}  // namespace mirel
