/*
 * Turns one JSON guide event into a Cast with its EPGProgram, ratings and cast members, and lets
 * these objects be serialized and queried by name. CreateEPGCast drives the conversion: it checks
 * the times, copies the flat fields and has ReadProgram fill the nested lists through
 * ForEachElement. The JSON keys matter only during that conversion; afterwards the Get methods
 * look names up in static tables that use the C++ member names, as Serialize does. A name outside
 * the table gives false and leaves the caller's value alone.
 */
#include "Protocols/Model/Cast.h"

#include "Core/Logger.h"
#include "Core/Time.h"
#include "DataProvider/JsonProvider.h"
#include "Protocols/Model/ImageUrl.h"
#include "Serialization/Serializator.h"
#include "Serialization/StdContainers.h"

#include <cstddef>

namespace mirel::orb {

namespace {

using tm::data_provider::JsonProvider;

constexpr uint32_t kAttribute = tm::MemberFlags::Attribute;
// Goes with the members held through shared_ptr; Previews are stored by value and pass 0 instead.
constexpr uint32_t kItemClassFromTag = tm::MemberFlags::ItemClassFromTag;

// One entry of a data-source table: a name and the member that answers it.
template <class C, class V>
struct Named {
    tm::TDesC8 name;
    // A pointer to member rather than an address, so one static table serves all objects of the
    // class.
    V C::*member;
};

// Answers `name` from the table, compared exactly.
template <class C, class V, size_t N>
bool AnswerFrom(const Named<C, V> (&table)[N], C& object, const tm::TDesC8& name, V& value) {
    // A linear search in which the first match wins. On a miss `value` is not written, so a caller
    // may preset a default before asking.
    for (const Named<C, V>& entry : table) {
        if (entry.name == name) {
            value = object.*(entry.member);
            return true;
        }
    }
    return false;
}

// Calls read(item) for each element of the array member `name`, after
// reserve(count). An element that is no object reads as one without keys.
template <class Reserve, class Read>
void ForEachElement(tm::DataSource& source, const tm::TDesC8& name, Reserve&& reserve, Read&& read) {
    const tm::shared_ptr<tm::SceneDataIterator> items = source.GetItemsIterator(name);
    // With no iterator neither callback runs, so the target vector stays as it was.
    if (!items) return;
    // Size() is checked for being positive before the cast: -1 turned into size_t would ask
    // reserve for an enormous count.
    reserve(size_t(items->Size() > 0 ? items->Size() : 0));
    // Created on the first element that needs it and then shared by the later ones, so a list made
    // up of objects costs no extra provider.
    tm::shared_ptr<tm::SceneDataProvider> none;
    for (; items->IsValid(); items->Next()) {
        tm::shared_ptr<tm::SceneDataProvider> item = items->GetItem(tm::TDesC8());
        if (!item) {
            if (!none) none = tm::make_shared<JsonProvider>();
            item = none;
        }
        // The placeholder goes through read() as well, so a null element still yields an entry and
        // the output keeps the positions of the source array.
        read(*item);
    }
}

// Appends one Preview per image. Nothing is cleared first, so the program is expected to be
// freshly made, as it is in CreateEPGCast.
void ReadPreviews(tm::DataSource& event, EPGProgram& program) {
    ForEachElement(
        event, "images", [&](size_t count) { program.Previews.reserve(count); },
        [&](tm::SceneDataProvider& image) {
            EPGProgram::Preview preview;
            // SizedUrl keeps the template itself, to be formatted later for a wanted size. It has
            // to be read before OriginalUrl, which is built from it.
            preview.SizedUrl = image.GetStringId("url_template");
            const int32_t height = image.GetInt("original_height");
            const int32_t width = image.GetInt("original_width");
            // Fills the template with the image's own dimensions, so OriginalUrl is the full-size
            // address while SizedUrl stays unformatted.
            preview.OriginalUrl = FormatImageUrl(width, height, false, preview.SizedUrl);
            program.Previews.push_back(std::move(preview));
        });
}

// Reads the role data from the element itself and the person data from its nested "person" object.
// The nested keys gain a Person prefix in the model: "id" under "person" becomes PersonId, while
// the outer "id" becomes Id.
void ReadCastMember(tm::SceneDataProvider& element, CastMember& member) {
    element.GetStringId("id", member.Id);
    element.GetString("character_name", member.CharacterName);
    element.GetStringId("role", member.Role);
    const tm::shared_ptr<tm::SceneDataProvider> person = element.GetItem("person");
    // Without a person the fields read so far stand, and the caller still adds the member with its
    // role and character name.
    if (!person) return;
    person->GetStringId("id", member.PersonId);
    person->GetString("full_name", member.PersonFullName);
    person->GetStringId("imdb_id", member.PersonIMDBId);
    person->GetStringId("kinopoisk_id", member.PersonKinopoiskId);
}

// Fills the program's lists and texts from the same event object that describes the broadcast. The
// lambdas capture `program` by reference, which holds because ForEachElement calls them before it
// returns.
void ReadProgram(tm::DataSource& event, EPGProgram& program) {
    ReadPreviews(event, program);
    event.GetString("description", program.Description);
    event.FindString("program_type:name", program.ProgramType);
    ForEachElement(
        event, "production_countries", [&](size_t count) { program.ProductionCountries.reserve(count); },
        [&](tm::SceneDataProvider& country) {
            tm::CString name;
            // A country is read under the empty name, whereas a genre is read under "name". The
            // result of the read is not checked, so each element adds one string.
            country.GetString(tm::TDesC8(), name);
            program.ProductionCountries.push_back(std::move(name));
        });
    ForEachElement(
        event, "genres", [&](size_t count) { program.Genres.reserve(count); },
        [&](tm::SceneDataProvider& genre) {
            tm::CString name;
            genre.GetString("name", name);
            program.Genres.push_back(std::move(name));
        });
    ForEachElement(
        event, "certification_ratings", [&](size_t count) { program.CertificationRatings.reserve(count); },
        [&](tm::SceneDataProvider& element) {
            // A new object for each element, so a key absent here cannot inherit the value of the
            // preceding rating. The vector shares ownership, which lets a tile hand out a single
            // rating.
            auto rating = tm::make_shared<CertificationRating>();
            element.GetStringId("system", rating->System);
            element.GetString("tag", rating->Tag);
            element.GetInt("may_be_inappropriate", rating->MayBeInappropriate);
            program.CertificationRatings.push_back(std::move(rating));
        });
    ForEachElement(
        event, "cast_members", [&](size_t count) { program.CastMembers.reserve(count); },
        [&](tm::SceneDataProvider& element) {
            // Filled completely before it is moved into the vector; after the move `member` is
            // empty.
            auto member = tm::make_shared<CastMember>();
            ReadCastMember(element, *member);
            program.CastMembers.push_back(std::move(member));
        });
}

}  // namespace

// ---- CastMember ----

const tm::TypeDesc* CastMember::GetType() const { return tm::TypeOf<CastMember>(); }

// The plain fields go out as attributes and only PersonImages as an array. The strings here are
// the serialized names, so renaming one changes the stored form.
void CastMember::Serialize(tm::ISerializator& s) {
    using tm::MakeMember;
    s.Process(MakeMember("Role", Role, kAttribute));
    s.Process(MakeMember("Id", Id, kAttribute));
    s.Process(MakeMember("CharacterName", CharacterName, kAttribute));
    s.Process(MakeMember("PersonId", PersonId, kAttribute));
    s.Process(MakeMember("PersonFullName", PersonFullName, kAttribute));
    s.Process(MakeMember("PersonIMDBId", PersonIMDBId, kAttribute));
    s.Process(MakeMember("PersonKinopoiskId", PersonKinopoiskId, kAttribute));
    tm::ISerializator::StdContainer<std::vector<tm::CStringA>> images(PersonImages);
    s.ProcessArray(tm::MakeDescriptor("PersonImages"), images);
}

// Holds the narrow strings only. The wide ones are answered by GetString, so asking here for
// "PersonFullName" gives false.
bool CastMember::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    static constexpr Named<CastMember, tm::CStringA> kTable[] = {
        {"Role", &CastMember::Role},
        {"Id", &CastMember::Id},
        {"PersonId", &CastMember::PersonId},
        {"PersonIMDBId", &CastMember::PersonIMDBId},
        {"PersonKinopoiskId", &CastMember::PersonKinopoiskId}};
    return AnswerFrom(kTable, *this, name, value);
}

// CastTileInfo calls this with the last part of a "CastMembers:role:field" query, so these names
// are also the fields such a query can show.
bool CastMember::GetString(const tm::TDesC8& name, tm::CString& value) {
    static constexpr Named<CastMember, tm::CString> kTable[] = {
        {"CharacterName", &CastMember::CharacterName}, {"PersonFullName", &CastMember::PersonFullName}};
    return AnswerFrom(kTable, *this, name, value);
}

// A cast member has no integer field, so each name is refused and the output is left untouched.
bool CastMember::GetInt(const tm::TDesC8&, int32_t&) { return false; }

// ---- CertificationRating ----

const tm::TypeDesc* CertificationRating::GetType() const { return tm::TypeOf<CertificationRating>(); }

void CertificationRating::Serialize(tm::ISerializator& s) {
    using tm::MakeMember;
    s.Process(MakeMember("System", System, kAttribute));
    s.Process(MakeMember("Tag", Tag, kAttribute));
    s.Process(MakeMember("MayBeInappropriate", MayBeInappropriate, kAttribute));
}

bool CertificationRating::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    static constexpr Named<CertificationRating, tm::CStringA> kTable[] = {{"System", &CertificationRating::System}};
    return AnswerFrom(kTable, *this, name, value);
}

// A tile query "CertificationRating:Tag" arrives here as "Tag", its prefix already removed.
bool CertificationRating::GetString(const tm::TDesC8& name, tm::CString& value) {
    static constexpr Named<CertificationRating, tm::CString> kTable[] = {{"Tag", &CertificationRating::Tag}};
    return AnswerFrom(kTable, *this, name, value);
}

// The flag is stored as int32_t, not bool, so that it fits the integer table and can be read as a
// number.
bool CertificationRating::GetInt(const tm::TDesC8& name, int32_t& value) {
    static constexpr Named<CertificationRating, int32_t> kTable[] = {
        {"MayBeInappropriate", &CertificationRating::MayBeInappropriate}};
    return AnswerFrom(kTable, *this, name, value);
}

// ---- EPGProgram ----

void EPGProgram::Preview::Serialize(tm::ISerializator& s) {
    s.Process(tm::MakeMember("OriginalUrl", OriginalUrl, kAttribute));
    s.Process(tm::MakeMember("SizedUrl", SizedUrl, kAttribute));
}

const tm::TypeDesc* EPGProgram::GetType() const { return tm::TypeOf<EPGProgram>(); }

void EPGProgram::Serialize(tm::ISerializator& s) {
    using tm::ISerializator;
    using tm::MakeDescriptor;
    using tm::MakeMember;
    ISerializator::StdContainer<std::vector<tm::shared_ptr<CastMember>>> members(CastMembers);
    // The items are shared pointers, so the descriptor carries both the item name "CastMember" and
    // the flag that takes the class from the tag.
    s.ProcessArray(MakeDescriptor("CastMembers", kItemClassFromTag, "CastMember"), members);
    s.Process(MakeMember("ProgramType", ProgramType, kAttribute));
    ISerializator::StdContainer<std::vector<tm::shared_ptr<CertificationRating>>> ratings(CertificationRatings);
    s.ProcessArray(MakeDescriptor("CertificationRatings", kItemClassFromTag, "CertificationRating"), ratings);
    s.Process(MakeMember("Description", Description, kAttribute));
    ISerializator::StdContainer<std::vector<tm::CString>> genres(Genres);
    s.ProcessArray(MakeDescriptor("Genres"), genres);
    s.Process(MakeMember("Id", Id, kAttribute));
    ISerializator::StdContainer<std::vector<Preview>> previews(Previews);
    // Preview is a plain value type of known class, so the flags are 0 and only the item name is
    // given.
    s.ProcessArray(MakeDescriptor("Previews", 0, "Preview"), previews);
    ISerializator::StdContainer<std::vector<tm::CString>> countries(ProductionCountries);
    s.ProcessArray(MakeDescriptor("ProductionCountries"), countries);
    s.Process(MakeMember("ProductionYear", ProductionYear, kAttribute));
    s.Process(MakeMember("Synopsis", Synopsis, kAttribute));
}

bool EPGProgram::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    static constexpr Named<EPGProgram, tm::CStringA> kTable[] = {{"Id", &EPGProgram::Id}};
    return AnswerFrom(kTable, *this, name, value);
}

// The lists are not in this table: "Genres" and "ProductionCountries" give false here, and
// CastTileInfo joins them into text itself.
bool EPGProgram::GetString(const tm::TDesC8& name, tm::CString& value) {
    static constexpr Named<EPGProgram, tm::CString> kTable[] = {{"ProgramType", &EPGProgram::ProgramType},
                                                                {"Description", &EPGProgram::Description},
                                                                {"Synopsis", &EPGProgram::Synopsis}};
    return AnswerFrom(kTable, *this, name, value);
}

bool EPGProgram::GetInt(const tm::TDesC8& name, int32_t& value) {
    static constexpr Named<EPGProgram, int32_t> kTable[] = {{"ProductionYear", &EPGProgram::ProductionYear}};
    return AnswerFrom(kTable, *this, name, value);
}

// ---- Cast ----

const tm::TypeDesc* Cast::GetType() const { return tm::TypeOf<Cast>(); }

void Cast::Serialize(tm::ISerializator& s) {
    using tm::MakeMember;
    s.Process(MakeMember("Id", Id, kAttribute));
    s.Process(MakeMember("BeginTime", BeginTime, kAttribute));
    s.Process(MakeMember("EndTime", EndTime, kAttribute));
    s.Process(MakeMember("ProgramId", ProgramId, kAttribute));
    s.Process(MakeMember("SeasonNum", SeasonNum, kAttribute));
    s.Process(MakeMember("EpisodeNum", EpisodeNum, kAttribute));
    s.Process(MakeMember("CatchupPeriod", CatchupPeriod, kAttribute));
    s.Process(MakeMember("ChannelId", ChannelId, kAttribute));
    s.Process(MakeMember("CompetitionId", CompetitionId, kAttribute));
    s.Process(MakeMember("Title", Title, kAttribute));
    s.Process(MakeMember("Subtitle", Subtitle, kAttribute));
    // The class name comes from the object actually held. A null program must not be dereferenced,
    // so it gives an empty name. EPGProgram means the member here, not the type.
    const tm::TDesC8 programClass = EPGProgram ? EPGProgram->GetClassName() : tm::TDesC8();
    tm::ISerializator::SerializeObject(s, MakeMember("EPGProgram", EPGProgram, kItemClassFromTag, programClass));
}

// CastTileInfo passes on the names it does not answer itself, so this table and the two below also
// define what a tile can be asked for.
bool Cast::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    static constexpr Named<Cast, tm::CStringA> kTable[] = {{"Id", &Cast::Id},
                                                           {"ProgramId", &Cast::ProgramId},
                                                           {"ChannelId", &Cast::ChannelId},
                                                           {"CompetitionId", &Cast::CompetitionId}};
    return AnswerFrom(kTable, *this, name, value);
}

bool Cast::GetString(const tm::TDesC8& name, tm::CString& value) {
    static constexpr Named<Cast, tm::CString> kTable[] = {{"Title", &Cast::Title}, {"Subtitle", &Cast::Subtitle}};
    return AnswerFrom(kTable, *this, name, value);
}

bool Cast::GetInt(const tm::TDesC8& name, int32_t& value) {
    static constexpr Named<Cast, int32_t> kTable[] = {
        {"SeasonNum", &Cast::SeasonNum}, {"EpisodeNum", &Cast::EpisodeNum}, {"CatchupPeriod", &Cast::CatchupPeriod}};
    return AnswerFrom(kTable, *this, name, value);
}

// ---- Conversion ----

tm::shared_ptr<Cast> CreateEPGCast(const tm::shared_ptr<JsonProvider>& event) {
    // Null is the result for a missing event and for one with unusable times, so callers must
    // check the pointer before using the cast.
    if (!event) return nullptr;
    JsonProvider& source = *event;
    // The id is not checked here, but CastTileInfo treats a cast with an empty Id as an empty
    // tile.
    auto cast = tm::make_shared<Cast>(source.GetStringId("id"));
    cast->BeginTime = tm::UtcTime(tm::ParseIsoDateTime(source.GetStringId("start_at")));
    cast->EndTime = tm::UtcTime(tm::ParseIsoDateTime(source.GetStringId("end_at")));
    // Written as a negated less-than so that equal times are refused as well as reversed ones: 100
    // to 100 fails, 100 to 101 passes. It comes before the other reads, so a refused event costs
    // no further work.
    if (!(cast->BeginTime < cast->EndTime)) {
        TMLOG(tm::LogWarning, "Wrong cast: begin_time=", cast->BeginTime.seconds, " end_time=", cast->EndTime.seconds);
        return nullptr;
    }
    // The results of these reads are ignored: a missing optional key does not reject the event,
    // unlike a wrong time.
    source.GetString("name", cast->Title);
    source.GetString("subtitle", cast->Subtitle);
    source.GetStringId("program_id", cast->ProgramId);
    source.GetStringId("channel_id", cast->ChannelId);
    source.GetStringId("competition_id", cast->CompetitionId);
    source.GetInt("season_number", cast->SeasonNum);
    source.GetInt("episode_number", cast->EpisodeNum);
    // The catch-up period belongs to the channel object, so an event without a channel leaves
    // CatchupPeriod as constructed.
    if (const tm::shared_ptr<tm::SceneDataProvider> channel = source.GetItem("channel"))
        channel->FindInt("catchup_availability:period:value", cast->CatchupPeriod);

    // A cast made here has a program even if the event has no program data; its lists are then
    // just empty.
    cast->EPGProgram = tm::make_shared<EPGProgram>();
    ReadProgram(source, *cast->EPGProgram);
    return cast;
}

}  // namespace mirel::orb
