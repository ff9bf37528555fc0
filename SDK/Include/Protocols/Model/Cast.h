#pragma once
// The programme guide's objects: orb::Cast, one programme event on one
// channel, and its description orb::EPGProgram with cast members,
// certification ratings and preview images. The EPG service builds them from
// the back end's event JSON (CreateEPGCast), the programme caches keep them,
// and the screens read them by name through their data-source faces.
//
//     tm::shared_ptr<orb::Cast> cast = orb::CreateEPGCast(event);  // null: rejected
//     tm::CString title;
//     cast->GetString("Title", title);
//
// Main thread, except while the EPG service converts an answer on its worker;
// a finished object is handed over whole and stays on the main thread.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <vector>

namespace mirel::tm::data_provider {
class JsonProvider;
}

namespace mirel::orb {

// One credit of a programme. Its data-source type is its Role.
class CastMember : public tm::SerializableToDataSource<CastMember> {
public:
    CastMember* GetSerializedObject() override { return this; }
    tm::TDesC8 GetClassName() const override { return "CastMember"; }
    const tm::TypeDesc* GetType() const override;
    // "Role", "Id", "CharacterName", "PersonId", "PersonFullName",
    // "PersonIMDBId", "PersonKinopoiskId" (attributes), "PersonImages".
    void Serialize(tm::ISerializator& serializator) override;

    tm::TDesC8 GetType() override { return Role; }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::SerializableToDataSource<CastMember>::GetStringId;
    using tm::SerializableToDataSource<CastMember>::GetString;
    using tm::SerializableToDataSource<CastMember>::GetInt;

    tm::CStringA Id;
    tm::CString CharacterName;
    tm::CStringA Role;  // the kind of credit, as the back end names it
    tm::CStringA PersonId;
    tm::CString PersonFullName;
    tm::CStringA PersonIMDBId;
    tm::CStringA PersonKinopoiskId;
    std::vector<tm::CStringA> PersonImages;
};
TM_TYPE_NAME("class orb::CastMember", CastMember)

class CertificationRating : public tm::SerializableToDataSource<CertificationRating> {
public:
    CertificationRating* GetSerializedObject() override { return this; }
    tm::TDesC8 GetClassName() const override { return "CertificationRating"; }
    const tm::TypeDesc* GetType() const override;
    // "System", "Tag", "MayBeInappropriate", all attributes.
    void Serialize(tm::ISerializator& serializator) override;

    using tm::DataSource::GetType;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::SerializableToDataSource<CertificationRating>::GetStringId;
    using tm::SerializableToDataSource<CertificationRating>::GetString;
    using tm::SerializableToDataSource<CertificationRating>::GetInt;

    tm::CStringA System;  // the rating system
    tm::CString Tag;      // the rating within that system
    int32_t MayBeInappropriate = 0;
};
TM_TYPE_NAME("class orb::CertificationRating", CertificationRating)

// The description of the programme behind an event.
class EPGProgram : public tm::SerializableToDataSource<EPGProgram> {
public:
    // A picture of the programme: its address at the original size, and the
    // address template with "{width}", "{height}" and "{crop}" still in it.
    struct Preview {
        tm::CStringA OriginalUrl;
        tm::CStringA SizedUrl;
        // "OriginalUrl", "SizedUrl", attributes.
        void Serialize(tm::ISerializator& serializator);
    };

    EPGProgram* GetSerializedObject() override { return this; }
    tm::TDesC8 GetClassName() const override { return "EPGProgram"; }
    const tm::TypeDesc* GetType() const override;
    // "CastMembers", "ProgramType", "CertificationRatings", "Description",
    // "Genres", "Id", "Previews", "ProductionCountries", "ProductionYear",
    // "Synopsis".
    void Serialize(tm::ISerializator& serializator) override;

    using tm::DataSource::GetType;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::SerializableToDataSource<EPGProgram>::GetStringId;
    using tm::SerializableToDataSource<EPGProgram>::GetString;
    using tm::SerializableToDataSource<EPGProgram>::GetInt;

    std::vector<tm::shared_ptr<CastMember>> CastMembers;
    tm::CString ProgramType;
    std::vector<tm::shared_ptr<CertificationRating>> CertificationRatings;
    tm::CString Description;
    std::vector<tm::CString> Genres;
    tm::CStringA Id;
    std::vector<Preview> Previews;
    std::vector<tm::CString> ProductionCountries;
    int32_t ProductionYear = 0;
    tm::CString Synopsis;
};
TM_TYPE_NAME("class orb::EPGProgram", EPGProgram)
TM_TYPE_NAME("struct orb::EPGProgram::Preview", EPGProgram::Preview)

// One programme event. A copy shares the EPGProgram object.
class Cast : public tm::SerializableToDataSource<Cast> {
public:
    Cast() = default;
    explicit Cast(const tm::CStringA& id) : Id(id) {}

    Cast* GetSerializedObject() override { return this; }
    tm::TDesC8 GetClassName() const override { return "Cast"; }
    const tm::TypeDesc* GetType() const override;
    // "Id", "BeginTime", "EndTime", "ProgramId", "SeasonNum", "EpisodeNum",
    // "CatchupPeriod", "ChannelId", "CompetitionId", "Title", "Subtitle"
    // (attributes), then the shared "EPGProgram" under its own class name.
    void Serialize(tm::ISerializator& serializator) override;

    // The texts and numbers by exact name; the times, the programme and its
    // lists are not reachable by name.
    using tm::DataSource::GetType;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::SerializableToDataSource<Cast>::GetStringId;
    using tm::SerializableToDataSource<Cast>::GetString;
    using tm::SerializableToDataSource<Cast>::GetInt;

    tm::CStringA Id;  // the event's identifier in the back end
    tm::UtcTime BeginTime{0};
    tm::UtcTime EndTime{0};
    tm::CString Title;
    tm::CString Subtitle;
    tm::CStringA ProgramId;
    int32_t SeasonNum = 0;
    int32_t EpisodeNum = 0;
    int32_t CatchupPeriod = 0;  // seconds, as the event's channel gives it
    tm::CStringA ChannelId;
    tm::CStringA CompetitionId;
    tm::shared_ptr<orb::EPGProgram> EPGProgram;
};
TM_TYPE_NAME("class orb::Cast", Cast)

// One event object of the back end's answer as a Cast with its EPGProgram.
// "id", "start_at" and "end_at" are required, and so are "url_template",
// "original_height" and "original_width" of each image: a missing one throws
// "TMCHECKM: CStringA value not found: <name>" (or "Int value not found: ").
// An event that does not end after it begins logs "Wrong cast: begin_time=<b>
// end_time=<e>" at level 2 and gives null.
tm::shared_ptr<Cast> CreateEPGCast(const tm::shared_ptr<tm::data_provider::JsonProvider>& event);

}  // namespace mirel::orb
