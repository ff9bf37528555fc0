/*
 * Checks how a JSON event becomes a Cast with its EPGProgram, and how these objects then present
 * themselves. Event parses text into a provider for CreateEPGCast, which returns a filled cast,
 * returns null with a warning for bad times, or throws when a required key is absent. FilledCast
 * feeds the later tests, which ask each object for names through the data-source getters, record
 * what Serialize visits, write XML, and compare copies. The last test works on raw memory through
 * the type records.
 */
#include "Core/Exception.h"
#include "Core/Variant.h"
#include "DataProvider/JsonProvider.h"
#include "Protocols/Model/Cast.h"
#include "Serialization/Json.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ScreenScale.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// The environment is registered while globals are initialised, before the tests run. The framework
// takes ownership of the object, so nothing here may delete it.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using orb::Cast;
using orb::CastMember;
using orb::CertificationRating;
using orb::EPGProgram;
using tm::data_provider::JsonProvider;

// Gives failed comparisons a readable standard string. Copying by length also keeps the UTF-8
// bytes as they are.
std::string A(const tm::CStringA& s) { return std::string(s.Ptr(), size_t(s.Length())); }
// The wide text is held in 16-bit units, hence the u"" literals it is compared with.
std::u16string W(const tm::CString& s) { return std::u16string(s.Ptr(), size_t(s.Length())); }

// EXPECT is used because the ASSERT macros can return only from a function with no result. A parse
// failure is therefore reported, but the function carries on to build the provider.
tm::shared_ptr<JsonProvider> Event(const std::string& text) {
    tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
    EXPECT_TRUE(parser->Parse(tm::TDesC8(text.c_str(), int32_t(text.size()))));
    // Only the root is handed on, and the local parser pointer ends here, so the provider has to
    // work from the root alone.
    return tm::make_shared<JsonProvider>(parser->GetRoot());
}

// The error text CreateEPGCast throws, or "" when it does not.
std::string ThrownBy(const std::string& text) {
    // Only tm::Exception is turned into text. A null cast also ends in "", so this helper can't
    // tell a rejected event from an accepted one.
    try {
        orb::CreateEPGCast(Event(text));
    } catch (const tm::Exception& e) {
        return e.Message();
    }
    return "";
}

// The times carry zone offsets; a local zone other than UTC must not matter.
class CastTest : public ::testing::Test {
protected:
    // In a TZ string the sign is reversed: -5:45 means 5 hours 45 minutes ahead of UTC. If the end
    // "21:30Z" were taken as local time it would come out as 15:45 UTC and fail the comparison.
    // The tzset call makes the C library reread the variable.
    void SetUp() override {
        ::setenv("TZ", "NPT-5:45", 1);
        ::tzset();
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }

    // Built and destroyed with every test. The factors differ, so the url shows which was used:
    // the 101-wide image stays 101 only at 1.0, not at 1.5.
    ScreenScale m_Screen{1.5f, 1.0f};
};

// Besides the ordinary values it holds the edge cases checked below: a start with a zone offset
// against an end in UTC, an image of zero width, a genre without a name and a cast member without
// a person.
constexpr const char* kFullEvent = R"({
  "id": "ev1", "start_at": "2024-03-10T20:00:00+02:00", "end_at": "2024-03-10T21:30:00Z",
  "name": "Вечер", "subtitle": "Выпуск 3", "program_id": "p7", "channel_id": "ch1", "competition_id": "c9",
  "season_number": 2, "episode_number": 5,
  "channel": {"catchup_availability": {"period": {"value": 259200, "unit": "seconds"}}},
  "images": [{"url_template": "https://img/{width}x{height}{crop}", "original_width": 101, "original_height": 50},
             {"url_template": "https://img/b/{width}", "original_width": 0, "original_height": 10}],
  "description": "Новости дня", "program_type": {"name": "Series"},
  "production_countries": ["RU", "FR"],
  "genres": [{"name": "News"}, {"id": 3}],
  "certification_ratings": [{"system": "mpaa", "tag": "PG-13", "may_be_inappropriate": true}],
  "cast_members": [
    {"id": "m1", "character_name": "Hero", "role": "actor",
     "person": {"id": "p1", "full_name": "Ann Bell", "imdb_id": "nm1", "kinopoisk_id": "k1"}},
    {"id": "m2", "role": "director"}]
})";

TEST_F(CastTest, FullEventFillsTheCastAndItsProgram) {
    const tm::shared_ptr<Cast> cast = orb::CreateEPGCast(Event(kFullEvent));
    ASSERT_TRUE(cast);
    EXPECT_EQ(A(cast->Id), "ev1");
    // 20:00 at +02:00 is 18:00 UTC, so the offset is subtracted. The end is 12600 seconds later,
    // three and a half hours, although the clock times in the text are only one and a half hours
    // apart.
    EXPECT_EQ(cast->BeginTime.seconds, 1710093600);  // 18:00 UTC
    EXPECT_EQ(cast->EndTime.seconds, 1710106200);  // 21:30 UTC
    EXPECT_EQ(W(cast->Title), u"Вечер");
    EXPECT_EQ(W(cast->Subtitle), u"Выпуск 3");
    EXPECT_EQ(A(cast->ProgramId), "p7");
    EXPECT_EQ(A(cast->ChannelId), "ch1");
    EXPECT_EQ(A(cast->CompetitionId), "c9");
    EXPECT_EQ(cast->SeasonNum, 2);
    EXPECT_EQ(cast->EpisodeNum, 5);
    // The value lies three objects deep under "channel" and is stored as it stands: 259200
    // seconds, or three days.
    EXPECT_EQ(cast->CatchupPeriod, 259200);

    ASSERT_TRUE(cast->EPGProgram);
    const EPGProgram& program = *cast->EPGProgram;
    // ASSERT stops the test here, before the indexing below could go past the end of a short list.
    ASSERT_EQ(program.Previews.size(), 2u);
    // The original size is never cropped: both sides take the smaller factor (1.0).
    EXPECT_EQ(A(program.Previews[0].SizedUrl), "https://img/{width}x{height}{crop}");
    // The size is filled in from the image's own 101 and 50, and the crop placeholder is replaced
    // by nothing. SizedUrl above keeps its placeholders.
    EXPECT_EQ(A(program.Previews[0].OriginalUrl), "https://img/101x50");
    EXPECT_EQ(A(program.Previews[1].SizedUrl), "https://img/b/{width}");
    // With a width of 0 no original url is built, yet the preview stays in the list with its
    // template, so the indexes still match the source images.
    EXPECT_EQ(A(program.Previews[1].OriginalUrl), "");
    EXPECT_EQ(W(program.Description), u"Новости дня");
    EXPECT_EQ(W(program.ProgramType), u"Series");
    ASSERT_EQ(program.ProductionCountries.size(), 2u);
    EXPECT_EQ(W(program.ProductionCountries[1]), u"FR");
    ASSERT_EQ(program.Genres.size(), 2u);  // the one without "name" is an empty entry
    EXPECT_EQ(W(program.Genres[0]), u"News");
    EXPECT_EQ(W(program.Genres[1]), u"");
    ASSERT_EQ(program.CertificationRatings.size(), 1u);
    EXPECT_EQ(A(program.CertificationRatings[0]->System), "mpaa");
    EXPECT_EQ(W(program.CertificationRatings[0]->Tag), u"PG-13");
    // The JSON boolean is held as an integer, so true becomes 1. That is why the field is asked
    // for through GetInt further down.
    EXPECT_EQ(program.CertificationRatings[0]->MayBeInappropriate, 1);
    ASSERT_EQ(program.CastMembers.size(), 2u);
    const CastMember& actor = *program.CastMembers[0];
    EXPECT_EQ(A(actor.Id), "m1");
    EXPECT_EQ(W(actor.CharacterName), u"Hero");
    EXPECT_EQ(A(actor.Role), "actor");
    EXPECT_EQ(A(actor.PersonId), "p1");
    EXPECT_EQ(W(actor.PersonFullName), u"Ann Bell");
    EXPECT_EQ(A(actor.PersonIMDBId), "nm1");
    EXPECT_EQ(A(actor.PersonKinopoiskId), "k1");
    // Without "person": still added, with empty person fields.
    const CastMember& director = *program.CastMembers[1];
    EXPECT_EQ(A(director.Role), "director");
    EXPECT_EQ(A(director.PersonId), "");
    EXPECT_EQ(W(director.PersonFullName), u"");
    // Not read from the event.
    EXPECT_EQ(A(program.Id), "");
    EXPECT_EQ(program.ProductionYear, 0);
}

TEST_F(CastTest, SmallestEventStillHasAProgram) {
    const tm::shared_ptr<Cast> cast =
        orb::CreateEPGCast(Event(R"({"id": "e", "start_at": "2024-01-01T00:00:00Z", "end_at": "2024-01-01T00:00:01Z"})"));
    ASSERT_TRUE(cast);  // one second long is enough
    EXPECT_EQ(W(cast->Title), u"");
    EXPECT_EQ(cast->CatchupPeriod, 0);
    // The program is created even when the event has none of its data, so callers of a successful
    // result find an empty object and not a null pointer.
    ASSERT_TRUE(cast->EPGProgram);
    EXPECT_TRUE(cast->EPGProgram->Previews.empty());
    EXPECT_TRUE(cast->EPGProgram->Genres.empty());
    EXPECT_TRUE(cast->EPGProgram->CastMembers.empty());
}

// A missing step anywhere on the path from channel to value gives 0, never an exception, in
// contrast to the required keys tested further down.
TEST_F(CastTest, CatchupPeriodOnlyFromTheChannelPath) {
    const struct {
        const char* channel;
        int32_t expected;
    } rows[] = {
        {"", 0},
        {R"(, "channel": {"id": "ch1"})", 0},
        {R"(, "channel": {"catchup_availability": {"period": {}}})", 0},
        {R"(, "catchup_availability": {"period": {"value": 5}})", 0},  // not inside "channel"
        {R"(, "channel": {"catchup_availability": {"period": {"value": 86400}}})", 86400},
    };
    for (const auto& row : rows) {
        // The opening text lacks its closing brace so that a row can be spliced in. Each non-empty
        // row starts with a comma for the same reason, and the empty row still leaves valid JSON.
        const std::string text =
            std::string(R"({"id": "e", "start_at": "2024-01-01T00:00:00Z", "end_at": "2024-01-01T01:00:00Z")") +
            row.channel + "}";
        const tm::shared_ptr<Cast> cast = orb::CreateEPGCast(Event(text));
        ASSERT_TRUE(cast) << text;
        EXPECT_EQ(cast->CatchupPeriod, row.expected) << text;
    }
}

TEST_F(CastTest, EventThatDoesNotEndAfterItBeginsIsRejected) {
    LogCapture log;
    // Equal times are already refused: the end must be strictly later than the beginning.
    EXPECT_FALSE(
        orb::CreateEPGCast(Event(R"({"id": "e", "start_at": "2024-01-01T00:00:00Z", "end_at": "2024-01-01T00:00:00Z"})")));
    // An empty end_at is present, so it does not throw. It reads as time 0, which lies before the
    // start 1704067210 and makes the event wrong.
    EXPECT_FALSE(orb::CreateEPGCast(Event(R"({"id": "e", "start_at": "2024-01-01T00:00:10Z", "end_at": ""})")));
    // A rejected event gives a null cast and one warning with both times in seconds, so a caller
    // can drop it and go on.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: Wrong cast: begin_time=1704067200 end_time=1704067200",
                                                     "W: Wrong cast: begin_time=1704067210 end_time=0"}));
}

TEST_F(CastTest, RequiredKeysThrowTheGettersText) {
    // Valid times shared by the image rows, so that the image is the only thing wrong with those
    // events.
    const std::string times = R"("start_at": "2024-01-01T00:00:00Z", "end_at": "2024-01-01T01:00:00Z")";
    const struct {
        std::string event;
        const char* error;
    } rows[] = {
        {R"({"start_at": "2024-01-01T00:00:00Z", "end_at": "2024-01-01T01:00:00Z"})",
         "TMCHECKM: CStringA value not found: id"},
        {R"({"id": "e", "end_at": "2024-01-01T01:00:00Z"})", "TMCHECKM: CStringA value not found: start_at"},
        {R"({"id": "e", "start_at": "2024-01-01T00:00:00Z"})", "TMCHECKM: CStringA value not found: end_at"},
        {R"({"id": "e", )" + times + R"(, "images": [{"original_width": 1, "original_height": 1}]})",
         "TMCHECKM: CStringA value not found: url_template"},
        {R"({"id": "e", )" + times + R"(, "images": [{"url_template": "u", "original_width": 1}]})",
         "TMCHECKM: Int value not found: original_height"},
        {R"({"id": "e", )" + times + R"(, "images": [{"url_template": "u", "original_height": 1}]})",
         "TMCHECKM: Int value not found: original_width"},
        // An element that is no object has none of the keys.
        {R"({"id": "e", )" + times + R"(, "images": [7]})", "TMCHECKM: CStringA value not found: url_template"},
    };
    // An event that throws nothing yields "", which matches no row, so a key that became optional
    // would fail here too.
    for (const auto& row : rows) EXPECT_EQ(ThrownBy(row.event), row.error) << row.event;
}

// ---- Data-source faces ----

enum class Getter { StringId, String, Int, Real };

// Whether `source` answers `name` through the getter.
bool Answers(tm::DataSource& source, Getter getter, const char* name) {
    // These only receive the results and are thrown away; the returned bool is the whole answer.
    tm::CStringA narrow;
    tm::CString wide;
    int32_t number = 0;
    float real = 0;
    switch (getter) {
        case Getter::StringId:
            return source.GetStringId(name, narrow);
        case Getter::String:
            return source.GetString(name, wide);
        case Getter::Int:
            return source.GetInt(name, number);
        case Getter::Real:
            return source.GetReal(name, real);
    }
    // Reached only for a value outside the enumeration, since each named getter returns above.
    return false;
}

struct FaceRow {
    Getter getter;
    std::vector<const char*> names;  // answered; every other name of the list below is not
};

// Every member and path name a face could be asked for.
const std::vector<const char*> kAllNames = {
    "Id", "BeginTime", "EndTime", "Title", "Subtitle", "ProgramId", "SeasonNum", "EpisodeNum", "CatchupPeriod",
    "ChannelId", "CompetitionId", "EPGProgram", "EPGProgram:Id", "EPGProgram:ProductionYear", "Role",
    "CharacterName", "PersonId", "PersonFullName", "PersonIMDBId", "PersonKinopoiskId", "PersonImages", "System",
    "Tag", "MayBeInappropriate", "CastMembers", "CastMembers,0:Role", "ProgramType", "Description", "Genres",
    "Previews", "Previews,0:SizedUrl", "ProductionYear", "Synopsis", "Name", "id", "title"};

// Tries every known name against each row's getter and requires a yes exactly for the listed ones,
// so an extra answer fails as surely as a missing one. A getter without a row is not tried at all,
// which is why callers pass rows with empty lists.
void ExpectFace(tm::DataSource& source, const std::vector<FaceRow>& rows) {
    for (const FaceRow& row : rows) {
        for (const char* name : kAllNames) {
            bool listed = false;
            // Compares the text, because two equal literals need not share one address.
            for (const char* answered : row.names) listed = listed || std::string(answered) == name;
            EXPECT_EQ(Answers(source, row.getter, name), listed) << name << " getter " << int(row.getter);
        }
    }
}

// Objects with every field set, so that an answer is not hidden by an empty value.
tm::shared_ptr<Cast> FilledCast() {
    // The pointer is const but the cast behind it is not, so the fields can still be set below.
    const tm::shared_ptr<Cast> cast = orb::CreateEPGCast(Event(kFullEvent));
    // "Name" is among the names asked for and no row lists it, so setting this shows that it is
    // not exposed as "Name".
    cast->m_Name = "row";
    cast->EPGProgram->Id = "prog";
    // The event fills neither this nor the program's Id, so both are set by hand to give the
    // getters a real value.
    cast->EPGProgram->ProductionYear = 1999;
    cast->EPGProgram->Synopsis = u"Short";
    cast->EPGProgram->CastMembers[0]->PersonImages.push_back("https://p");
    return cast;
}

TEST_F(CastTest, CastFaceAnswersOnlyItsTable) {
    const tm::shared_ptr<Cast> cast = FilledCast();
    // Path names such as "EPGProgram:Id" are tried too and are in no row: the cast must not reach
    // into its program, although that program exists and has an Id.
    ExpectFace(*cast, {{Getter::StringId, {"Id", "ProgramId", "ChannelId", "CompetitionId"}},
                       {Getter::String, {"Title", "Subtitle"}},
                       {Getter::Int, {"SeasonNum", "EpisodeNum", "CatchupPeriod"}},
                       {Getter::Real, {}}});
    EXPECT_EQ(cast->GetType(), tm::TDesC8());
    // The nested program is not offered as an item either, even though the field is set.
    EXPECT_FALSE(cast->GetItem("EPGProgram"));
    tm::variant value;
    // The times are plain members with no data-source name, so the generic getter refuses them as
    // well.
    EXPECT_FALSE(cast->GetValue("BeginTime", value));

    tm::CString title;
    // The rows above check only whether a name is answered; these reads check that the answer is
    // the right field's value.
    EXPECT_TRUE(cast->GetString("Title", title));
    EXPECT_EQ(W(title), u"Вечер");
    int32_t season = 0;
    EXPECT_TRUE(cast->GetInt("SeasonNum", season));
    EXPECT_EQ(season, 2);
}

TEST_F(CastTest, ProgramAndItsPartsAnswerOnlyTheirTables) {
    const tm::shared_ptr<Cast> cast = FilledCast();
    EPGProgram& program = *cast->EPGProgram;
    // Lists such as Genres and CastMembers, and paths into them, are refused by all four getters;
    // only single values are answered.
    ExpectFace(program, {{Getter::StringId, {"Id"}},
                         {Getter::String, {"ProgramType", "Description", "Synopsis"}},
                         {Getter::Int, {"ProductionYear"}},
                         {Getter::Real, {}}});
    EXPECT_EQ(program.GetType(), tm::TDesC8());

    CastMember& actor = *program.CastMembers[0];
    // Role is both an answered name and the source of the member's type, so changing the field
    // changes what GetType returns.
    ExpectFace(actor, {{Getter::StringId, {"Role", "Id", "PersonId", "PersonIMDBId", "PersonKinopoiskId"}},
                       {Getter::String, {"CharacterName", "PersonFullName"}},
                       {Getter::Int, {}},
                       {Getter::Real, {}}});
    EXPECT_EQ(actor.GetType(), tm::TDesC8("actor"));  // the member's type is its role

    CertificationRating& rating = *program.CertificationRatings[0];
    ExpectFace(rating, {{Getter::StringId, {"System"}},
                        {Getter::String, {"Tag"}},
                        {Getter::Int, {"MayBeInappropriate"}},
                        {Getter::Real, {}}});
    EXPECT_EQ(rating.GetType(), tm::TDesC8());
}

// ---- Serialization ----

// Records what a Serialize names, one level deep.
class MemberRecorder final : public tm::SerializatorForBasicTypes<MemberRecorder> {
public:
    using tm::SerializatorForBasicTypes<MemberRecorder>::Process;
    // Overloads declared here would hide the inherited ones of the same name, which is why the
    // using-declaration above brings those back.
    void Process(const Member<tm::IStringMappedObject>& m) override { Add("record", m.name, m.className, m.flags); }
    void Process(const Member<tm::Functor>& m) override { Add("functor", m.name, m.className, m.flags); }
    template <class V>
    void ProcessValue(const Member<V>& m, V&) {
        // The kind is chosen from the static type of the member. A type not named here is recorded
        // as "other" and so fails the expected lists instead of being passed over.
        const char* kind = std::is_same_v<V, tm::CStringA> ? "narrow"
                           : std::is_same_v<V, tm::CString> ? "wide"
                           : std::is_same_v<V, int32_t>     ? "int"
                           : std::is_same_v<V, tm::UtcTime> ? "time"
                                                            : "other";
        Add(kind, m.name, m.className, m.flags);
    }
    // Notes the group without calling its Serialize, and that keeps the record one level deep. The
    // two functions below stop in the same way.
    void ProcessGroup(const Member<>& m, tm::ISerializable&) override { Add("group", m.name, m.className, m.flags); }
    void ProcessSharedGroup(const Member<>& m, ObjectHolder& holder) override {
        // A null pointer is still visited and recorded, so the list has the same length with or
        // without the object.
        Add(holder.object ? "object" : "no object", m.name, m.className, m.flags);
    }
    void ProcessArray(const Member<>& m, tm::IContainerIO& items) override {
        // An item's type comes from the container's type record, so an empty list is described as
        // fully as a filled one.
        Add(std::string("list of ") + items.GetItemType()->name, m.name, m.className, m.flags);
    }

    std::vector<std::string> entries;

private:
    // Builds "kind name [class] flags", leaving out the brackets when there is no class name. The
    // program member, for example, becomes "object EPGProgram [EPGProgram] 8", and a title becomes
    // "wide Title 1".
    void Add(const std::string& kind, const tm::TDesC8& name, const tm::TDesC8& className, uint32_t flags) {
        std::string entry = kind + " " + std::string(name.Ptr(), size_t(name.Length()));
        if (!className.IsEmpty()) entry += " [" + std::string(className.Ptr(), size_t(className.Length())) + "]";
        entries.push_back(entry + " " + std::to_string(flags));
    }
};

std::vector<std::string> Recorded(tm::ISerializable& object) {
    // A new recorder for each object keeps the entries of one from running into the next.
    MemberRecorder recorder;
    object.Serialize(recorder);
    return recorder.entries;
}

TEST_F(CastTest, SerializedMembersInTheirOrderWithTheirFlags) {
    const tm::shared_ptr<Cast> cast = FilledCast();
    // Whole lists are compared, so adding, removing, renaming, moving or reflagging a member
    // fails. In these records single values carry 1, objects and lists of objects with a class
    // name carry 8, and the other lists carry 0.
    EXPECT_EQ(Recorded(*cast), (std::vector<std::string>{
                                   "narrow Id 1", "time BeginTime 1", "time EndTime 1", "narrow ProgramId 1",
                                   "int SeasonNum 1", "int EpisodeNum 1", "int CatchupPeriod 1", "narrow ChannelId 1",
                                   "narrow CompetitionId 1", "wide Title 1", "wide Subtitle 1",
                                   "object EPGProgram [EPGProgram] 8"}));
    EXPECT_EQ(Recorded(*cast->EPGProgram),
              (std::vector<std::string>{"list of class orb::CastMember CastMembers [CastMember] 8", "wide ProgramType 1",
                                        "list of class orb::CertificationRating CertificationRatings [CertificationRating] 8",
                                        "wide Description 1", "list of class tm::CString Genres 0", "narrow Id 1",
                                        "list of struct orb::EPGProgram::Preview Previews [Preview] 0",
                                        "list of class tm::CString ProductionCountries 0", "int ProductionYear 1",
                                        "wide Synopsis 1"}));
    EXPECT_EQ(Recorded(*cast->EPGProgram->CastMembers[0]),
              (std::vector<std::string>{"narrow Role 1", "narrow Id 1", "wide CharacterName 1", "narrow PersonId 1",
                                        "wide PersonFullName 1", "narrow PersonIMDBId 1", "narrow PersonKinopoiskId 1",
                                        "list of class tm::CStringA PersonImages 0"}));
    EXPECT_EQ(Recorded(*cast->EPGProgram->CertificationRatings[0]),
              (std::vector<std::string>{"narrow System 1", "wide Tag 1", "int MayBeInappropriate 1"}));
    // Recorded needs an ISerializable, so the preview is passed through this adapter. The adapter
    // is a named variable because a temporary could not bind to the non-const reference.
    tm::ISerializator::Serializable<EPGProgram::Preview> preview(cast->EPGProgram->Previews[0]);
    EXPECT_EQ(Recorded(preview), (std::vector<std::string>{"narrow OriginalUrl 1", "narrow SizedUrl 1"}));
}

TEST_F(CastTest, CastWithoutProgramNamesAnEmptyObject) {
    Cast cast("e1");
    cast.BeginTime = tm::UtcTime(100);
    cast.EndTime = tm::UtcTime(200);
    // The program is the last member the cast serializes, so back() picks it out. The class name
    // is absent here because there is no object to name.
    EXPECT_EQ(Recorded(cast).back(), "no object EPGProgram 8");
    const std::string xml = tm::WriteXml(cast, "Cast");
    EXPECT_NE(xml.find(R"(Id="e1" BeginTime=)"), std::string::npos) << xml;
    // The recorder sees the null member, but the XML writer leaves it out altogether.
    EXPECT_EQ(xml.find("EPGProgram"), std::string::npos) << xml;

    // With a programme the object is written under its class name.
    cast.EPGProgram = tm::make_shared<EPGProgram>();
    cast.EPGProgram->Id = "p1";
    // One member is enough to show that list items are written as elements named after their
    // class.
    cast.EPGProgram->CastMembers.push_back(tm::make_shared<CastMember>());
    cast.EPGProgram->CastMembers[0]->Role = "actor";
    const std::string withProgram = tm::WriteXml(cast, "Cast");
    EXPECT_NE(withProgram.find(R"(<EPGProgram ClassName="EPGProgram")"), std::string::npos) << withProgram;
    EXPECT_NE(withProgram.find(R"(<CastMember Role="actor")"), std::string::npos) << withProgram;
}

TEST_F(CastTest, CopySharesTheProgram) {
    const tm::shared_ptr<Cast> cast = FilledCast();
    // Copying duplicates the cast's own fields but only the pointer to the program, so a change
    // made to the program through one cast is seen through the other.
    const Cast copy(*cast);
    EXPECT_EQ(A(copy.Id), "ev1");
    EXPECT_EQ(copy.EndTime, cast->EndTime);
    EXPECT_EQ(W(copy.Title), W(cast->Title));
    EXPECT_EQ(copy.EPGProgram.get(), cast->EPGProgram.get());
    // A cast made from an id alone starts with times of 0 and no program; the code that builds it
    // must fill these in.
    const Cast fresh("only-id");
    EXPECT_EQ(fresh.BeginTime.seconds, 0);
    EXPECT_EQ(fresh.EndTime.seconds, 0);
    EXPECT_FALSE(fresh.EPGProgram);
}

// The literal must match the recorded name in full, including whether it says class or struct. The
// three function pointers must be set, since they are what makes it possible to create, copy and
// destroy a value knowing only its record.
template <class T>
void ExpectValueType(const char* name) {
    const tm::TypeDesc* type = tm::TypeOf<T>();
    EXPECT_STREQ(type->name, name);
    EXPECT_NE(type->construct, nullptr) << name;
    EXPECT_NE(type->destroy, nullptr) << name;
    EXPECT_NE(type->copy_constructor, nullptr) << name;
}

TEST_F(CastTest, VariantTypeRecords) {
    ExpectValueType<Cast>("class orb::Cast");
    ExpectValueType<CastMember>("class orb::CastMember");
    ExpectValueType<CertificationRating>("class orb::CertificationRating");
    ExpectValueType<EPGProgram>("class orb::EPGProgram");
    ExpectValueType<EPGProgram::Preview>("struct orb::EPGProgram::Preview");
    ExpectValueType<tm::shared_ptr<CastMember>>("class tm::shared_ptr<class orb::CastMember>");
    ExpectValueType<tm::shared_ptr<CertificationRating>>("class tm::shared_ptr<class orb::CertificationRating>");
    ExpectValueType<tm::shared_ptr<EPGProgram>>("class tm::shared_ptr<class orb::EPGProgram>");

    // A value made through the record starts at the defaults (times 0, not
    // the present moment); its copy shares the programme.
    alignas(16) unsigned char storage[sizeof(Cast)];
    // Raw, aligned bytes hold no Cast until a constructor runs on them, so construct and
    // copy_constructor must come before any access through the references below.
    alignas(16) unsigned char copied[sizeof(Cast)];
    const tm::TypeDesc* type = tm::TypeOf<Cast>();
    type->construct(storage);
    Cast& made = *reinterpret_cast<Cast*>(storage);
    EXPECT_EQ(made.BeginTime.seconds, 0);
    EXPECT_EQ(made.EndTime.seconds, 0);
    made.EPGProgram = tm::make_shared<EPGProgram>();
    // The destination comes first and the source second; swapped, it would read from bytes that
    // hold no object.
    type->copy_constructor(copied, storage);
    Cast& copy = *reinterpret_cast<Cast*>(copied);
    EXPECT_EQ(copy.EPGProgram.get(), made.EPGProgram.get());
    // Nothing destroys these objects automatically, so each needs exactly one destroy. Both share
    // one program, and the second call lets go of its last owner. The bytes themselves are on the
    // stack and are not freed.
    type->destroy(copied);
    type->destroy(storage);
}

}  // namespace
}  // namespace mirel
