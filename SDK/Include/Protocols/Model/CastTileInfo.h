#pragma once
// The data providers behind one programme tile of the TV guide:
// orb::CastTileInfo wraps a cast (or a casts future that will deliver one)
// and answers the tile scene's names — its kind ("PrevCastTile", "NowCast",
// "NextCastTile", "EmptyCastTile"), formatted times, pictures, programme
// details, a progress value and the events that tell the scene to refresh.
// orb::TimeDataProvider answers the progress of a time span and
// orb::TVShotProvider the two addresses of one preview picture.
//
//     tm::shared_ptr<orb::CastTileInfo> tile(new orb::CastTileInfo(cast, 3));
//     tile->GetType();                         // "NowCast.playing"
//     tile->GetString("BeginTime", text);      // "ON NOW", translated
//
// The kind follows the wall clock through a timer of the running
// application's timer manager. Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Model/CastsFutureData.h"

#include <cstdint>

namespace mirel::tm::data_provider {
class ElementsArray;
}

namespace mirel::orb {

class Cast;
class CertificationRating;

// The progress of a time span: "Time" is the part of [begin, end] that has passed.
class TimeDataProvider : public tm::SceneDataProvider {
public:
    TimeDataProvider() = default;
    TimeDataProvider(tm::UtcTime begin, tm::UtcTime end) : m_Begin(begin), m_End(end) {}

    tm::TDesC8 GetClassName() const override { return "TimeDataProvider"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;

    // "Time": (now − begin) / (end − begin) while begin ≤ now ≤ end (and
    // end after begin), else 0. Other names are not answered.
    bool GetReal(const tm::TDesC8& name, float& value) override;
    using tm::DataSource::GetReal;

private:
    tm::UtcTime m_Begin{0};
    tm::UtcTime m_End{0};
};
TM_TYPE_NAME("class orb::TimeDataProvider", TimeDataProvider)

// One preview picture: "Original" (full size) and "Sized" (the address template).
class TVShotProvider : public tm::SceneDataProvider {
public:
    TVShotProvider(const tm::CStringA& original, const tm::CStringA& sized) : m_Original(original), m_Sized(sized) {}

    tm::TDesC8 GetClassName() const override { return "TVShotProvider"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;

    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetStringId;

private:
    tm::CStringA m_Original;
    tm::CStringA m_Sized;
};
TM_TYPE_NAME("class orb::TVShotProvider", TVShotProvider)

class CastTileInfo : public tm::SceneDataProvider {
public:
    // The kinds; their names are the tile's type names.
    enum class Kind : int32_t { kEmpty = 0, kPrev = 2, kNow = 3, kNext = 4 };
    using enum Kind;
    // The longest kind timer: a later change is reached by re-arming.
    static constexpr int64_t kMaxKindTimerMs = 86400000;

    // A tile of a known cast; `playMark` 0 is no mark (the guide passes 3).
    CastTileInfo(tm::shared_ptr<Cast> cast, int32_t playMark);
    // A loading tile: a future with a starter is started and answers later
    // (the loaded event); without one its first cast is taken at once.
    explicit CastTileInfo(tm::shared_ptr<CastsFutureData> future);
    ~CastTileInfo() override;

    tm::TDesC8 GetClassName() const override { return "CastTileInfo"; }
    const tm::TypeDesc* GetType() const override;
    // The kind name, with ".playing" when the play mark is not 0.
    tm::TDesC8 GetType() override;

    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    bool GetValue(const tm::TDesC8& name, tm::variant& value) override;
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;
    // "CurrentChanged" (the kind, or the cast's reminder, changed) and the
    // unnamed loaded event; either subscribes the tile to its reminder's
    // updates, "(OnUpdateReminder:<channel id>:<begin>)", once.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

    Kind GetKind() const noexcept { return m_Kind; }
    const tm::shared_ptr<Cast>& GetCast() const noexcept { return m_Cast; }
    // The kind of `cast` at `now` (seconds).
    static Kind ComputeKind(const Cast* cast, tm::UtcTime now);
    // The day label of `time`: "TODAY", "TOMORROW, <date>", "YESTERDAY, <date>" (translated) or the date.
    static tm::CString DayLabel(tm::UtcTime time, tm::UtcTime now);
    // The state setter: the kind, its name and the kind timer for the next change.
    void SetState(Kind kind) { SetKind(kind); }
    // Fires "CurrentChanged" with the tile.
    void NotifyCurrentChanged() { FireCurrentChanged(); }

private:
    // Rating, progress and kind of the cast now held.
    void Prepare();
    void SetKind(Kind kind);
    // Main thread, from the kind timer.
    void OnKindTimer();
    // Main thread, the future's answer.
    void OnLoaded(const CastsFutureData::CastList& casts);
    void FireCurrentChanged();
    void SubscribeReminder();
    bool HasStarter() const;

    tm::CStringA m_KindName;
    tm::CStringA m_TypeText;
    tm::shared_ptr<Cast> m_Cast;
    tm::shared_ptr<CastsFutureData> m_Future;
    Kind m_Kind = kEmpty;
    int32_t m_PlayMark = 0;
    tm::shared_ptr<TimeDataProvider> m_Progress;
    tm::EventsHolder m_CurrentChanged;
    tm::EventsHolder m_Loaded;
    tm::shared_ptr<tm::Future> m_Reminder;
    tm::shared_ptr<tm::CyclicTimer> m_KindTimer;
    tm::shared_ptr<tm::data_provider::ElementsArray> m_Previews;
    tm::shared_ptr<CertificationRating> m_Rating;
};
TM_TYPE_NAME("class orb::CastTileInfo", CastTileInfo)

}  // namespace mirel::orb
