/*
 * Turns literal JSON answers into profiles and avatar lists and compares the results field by
 * field. One test fills the fields of a profile, the next walks a table of missing, empty and
 * malformed values, and the last filters an avatar list. The fixture moves the local time zone
 * away from UTC, so a birth date converted in local time would show as a wrong second count. Where
 * log lines are checked, the LogCapture is created before the conversion that writes them.
 */
#include "Protocols/Halden/ProfileConversion.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <vector>

namespace mirel {
namespace {

// Copies by pointer and length, so no terminating zero is relied on, and gtest can compare and
// print the result.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

class ProfileConversionTest : public ::testing::Test {
protected:
    // Dates are read as UTC whatever the local zone.
    void SetUp() override {
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
    }
    // The zone belongs to the whole process, so it is removed after each test. Changing the
    // variable alone is not enough: tzset makes the C library read TZ again.
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
};

TEST_F(ProfileConversionTest, ReadsEveryField) {
    LogCapture log;
    // "Kids" is in the list of known skins passed as second argument, so the skin name survives.
    // The creation time is text with a leading blank and a minus sign, and both must be accepted.
    const auto profile = orb::CreateProfile(JsonAnswer(R"({
        "id": "p1", "name": "Zoë", "username": "zoe", "tracking_id": "t-9", "kids": true,
        "allowed_content": "kids", "gender": "f", "birthdate": "2015-03-09",
        "avatar": {"id": "av3", "image": {"url_template": "https://img/{w}x{h}/av3.png"}},
        "metadata": {"skin_name": "Kids", "creation_time": " -1700000000"}})"),
                                            {"Adult", "Kids"});
    EXPECT_TRUE(log.Contains("I: HaldenService::GetProfileFromDataProvider"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(Str(profile->Id), "p1");
    // The name holds a non-ASCII letter, so it is compared as a tm::CString decoded from UTF-8
    // instead of going through Str.
    EXPECT_EQ(profile->Name, tm::CString::FromUtf8("Zoë"));
    EXPECT_EQ(Str(profile->Username), "zoe");
    EXPECT_EQ(Str(profile->TrackingId), "t-9");
    EXPECT_EQ(profile->Kids, 1);
    EXPECT_EQ(Str(profile->AllowedContent), "kids");
    EXPECT_EQ(Str(profile->Gender), "f");
    EXPECT_EQ(Str(profile->AvatarId), "av3");
    EXPECT_EQ(Str(profile->AvatarUrlTemplate), "https://img/{w}x{h}/av3.png");
    EXPECT_EQ(Str(profile->SkinName), "Kids");
    EXPECT_EQ(profile->CreationTime, -1700000000);
    // Midnight UTC on 2015-03-09. Midnight in New York would be 1425873600, four hours later,
    // since daylight time had begun the day before.
    EXPECT_EQ(profile->Birthdate.seconds, 1425859200);
    EXPECT_EQ(profile->BirthDay, 9);
    // Months count from 0, so March is 2, while the day counts from 1 and the year is written in
    // full.
    EXPECT_EQ(profile->BirthMonth, 2);
    EXPECT_EQ(profile->BirthYear, 2015);
}

TEST_F(ProfileConversionTest, MissingAndEdgeValues) {
    const std::vector<tm::CStringA> known = {"Adult", "Kids"};
    // The JSON and the skins are the input; the columns from skin onwards are expected values. A
    // -1 in the time or birth columns means the answer supplied no value. "Adult" is expected even
    // with an empty skin list, so that fallback does not depend on the list.
    const struct {
        const char* name;
        const char* json;
        std::vector<tm::CStringA> skins;
        const char* skin;
        int64_t creationTime;
        const char* avatarId;
        int birthDay, birthMonth, birthYear;
    } rows[] = {
        {"unknown skin", R"({"id":"1","metadata":{"skin_name":"Old"}})", known, "Adult", -1, "", -1, -1, -1},
        {"no metadata, known skins", R"({"id":"1"})", known, "Adult", -1, "", -1, -1, -1},
        {"no metadata, no skins", R"({"id":"1"})", {}, "Adult", -1, "", -1, -1, -1},
        {"empty skin list keeps the name", R"({"id":"1","metadata":{"skin_name":"Old"}})", {}, "Old", -1, "", -1,
         -1, -1},
        {"empty skin name", R"({"id":"1","metadata":{"skin_name":""}})", {}, "Adult", -1, "", -1, -1, -1},
        {"empty creation time keeps the constructor's", R"({"id":"1","metadata":{"creation_time":""}})", {},
         "Adult", -1, "", -1, -1, -1},
        {"creation time as text", R"({"id":"1","metadata":{"creation_time":"+1700500000"}})", {}, "Adult",
         1700500000, "", -1, -1, -1},
        {"avatar without image", R"({"id":"1","avatar":{"id":"av1"}})", {}, "Adult", -1, "av1", -1, -1, -1},
        {"unparsable birth date", R"({"id":"1","birthdate":"soon"})", {}, "Adult", -1, "", 1, 0, 1970},
        {"empty birth date", R"({"id":"1","birthdate":""})", {}, "Adult", -1, "", -1, -1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        const auto profile = orb::CreateProfile(JsonAnswer(row.json), row.skins);
        ASSERT_TRUE(profile);
        EXPECT_EQ(Str(profile->SkinName), row.skin);
        EXPECT_EQ(profile->CreationTime, row.creationTime);
        EXPECT_EQ(Str(profile->AvatarId), row.avatarId);
        EXPECT_EQ(Str(profile->AvatarUrlTemplate), "");
        EXPECT_EQ(profile->BirthDay, row.birthDay);
        EXPECT_EQ(profile->BirthMonth, row.birthMonth);
        EXPECT_EQ(profile->BirthYear, row.birthYear);
        // Only the unparsable date gives 1970: it falls back to second 0, which is day 1, month 0,
        // whereas an empty date leaves all three parts at -1. The year therefore picks out the row
        // that must log an error.
        if (row.birthYear == 1970) {
            EXPECT_TRUE(log.Contains("E: Cannot parse time. Value is: soon")) << log.Text();
        }
    }

    // A profile needs a non-empty id: a missing id, an empty one, an array as root and a null
    // answer all give no profile.
    for (const char* json : {R"({"name":"x"})", R"({"id":"","name":"x"})", "[]"})
        EXPECT_FALSE(orb::CreateProfile(JsonAnswer(json), known)) << json;
    EXPECT_FALSE(orb::CreateProfile(nullptr, known));
}

// Four of the six items lack an id or a template, or have an empty one, and are dropped without
// failing the rest. a1 and a6 remain, in the order of the answer.
TEST_F(ProfileConversionTest, AvatarsNeedIdAndTemplate) {
    const auto avatars = orb::CreateAvatars(JsonAnswer(R"({"data":[
        {"id":"a1","image":{"url_template":"t1"}},
        {"id":"a2"},
        {"image":{"url_template":"t3"}},
        {"id":"","image":{"url_template":"t4"}},
        {"id":"a5","image":{"url_template":""}},
        {"id":"a6","image":{"url_template":"t6"}}]})"));
    ASSERT_EQ(avatars.size(), 2u);
    EXPECT_EQ(Str(avatars[0].first), "a1");
    EXPECT_EQ(Str(avatars[0].second), "t1");
    EXPECT_EQ(Str(avatars[1].first), "a6");
    EXPECT_EQ(Str(avatars[1].second), "t6");
    // Without a "data" list, or without any answer, the result is an empty list.
    EXPECT_TRUE(orb::CreateAvatars(JsonAnswer(R"({"meta":{}})")).empty());
    EXPECT_TRUE(orb::CreateAvatars(nullptr).empty());
}

}  // namespace
}  // namespace mirel
