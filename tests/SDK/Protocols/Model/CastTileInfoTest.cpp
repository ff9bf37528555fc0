// Cast tiles: kinds by time and their timer, the tile's texts in the current
// language, the rating system from the application's variables, loading
// tiles and the reminder event.
#include "Core/Localizer.h"
#include "Core/Time.h"
#include "Core/Variant.h"
#include "DataProvider/Future.h"
#include "Engine/App/GuiApplication.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/CastTileInfo.h"
#include "Protocols/Model/CastsFutureData.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/VirtualTime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <vector>

namespace mirel {
namespace {

// 2026-03-10 12:00 local (UTC+5:45).
const int64_t kNoon = tm::ParseIsoDateTime("2026-03-10T12:00:00+05:45");
// Wall times here are whole seconds, while timers run in milliseconds; a day is 86,400,000 ms.
constexpr int64_t kDaySeconds = 86400;

// The narrow copy dies on return, so its bytes are copied into the string, by length rather than
// up to a terminator.
std::string Utf8(const tm::CString& text) {
    const tm::CStringA narrow = tm::CStringA::FromWide(text);
    return std::string(narrow.Ptr(), size_t(narrow.Length()));
}
std::string Utf8(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The application's data source as the tiles see it: the real application
// variables for the stored texts, and the reminder events by name.
class TileSource final : public tm::SceneDataProvider {
public:
    tm::TDesC8 GetClassName() const override { return "TileSource"; }
    // Answers with the base interface's type, not its own. An override hides the base's other
    // overloads of the same name, hence the using declaration below it.
    const tm::TypeDesc* GetType() const override { return tm::TypeOf<tm::SceneDataProvider>(); }
    using tm::DataSource::GetType;

    // Forwards to the live variables, so a value a test stores later is seen by the next lookup.
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        return variables->GetStringId(name, value);
    }
    // Records each requested name and hands out a future from one shared holder. The name does not
    // select the holder, so a single Fire on it stands for whichever reminder was asked for.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override {
        events.push_back(Utf8(tm::CStringA(name)));
        return reminders.CreateFuture();
    }
    using tm::DataSource::GetStringId;

    tm::shared_ptr<zemo::ApplicationVariables> variables{new zemo::ApplicationVariables()};
    tm::EventsHolder reminders;
    std::vector<std::string> events;
};

class TileApplication final : public tm::IServiceProvider {
public:
    // The keys are pointer types. Each result is cast to that exact interface before it becomes
    // void*, because the receiver can only cast it back to the same type; a bare derived pointer
    // could have another address. Other services are answered with null.
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::DataSource*>()) return static_cast<tm::DataSource*>(source.get());
        if (type == tm::TypeOf<tm::ITimerManager*>()) return static_cast<tm::ITimerManager*>(timers);
        return nullptr;
    }
    tm::shared_ptr<TileSource> source;
    tm::ITimerManager* timers = nullptr;
};

class CastTileInfoTest : public ::testing::Test {
protected:
    // Static, so that the clock lambda in SetUp can read it without a capture.
    static inline int64_t s_Now = 0;

    // POSIX zone strings count westward, so "NPT-5:45" means UTC+5:45, the zone of kNoon. The
    // expected clock texts and day words depend on it, and tzset makes the new value take effect.
    void SetUp() override {
        ::setenv("TZ", "NPT-5:45", 1);
        ::tzset();
        s_Now = kNoon;
        tm::SetWallClock([] { return s_Now; });
        // Tiles get the virtual timers, so their timeouts run only when a test advances the time.
        app.timers = time.timers.get();
        tm::SetApplicationServiceProvider(&app);
        // A new source for each test drops the stored variables and recorded event names of the
        // one before. It must be in place before the first tile is made.
        app.source = tm::make_shared<TileSource>();
        const tm::shared_ptr<tm::COrbLocalizer> loc(new tm::COrbLocalizer());
        // One "key|translation" pair per line. "TODAY" and "Today" are separate keys: the
        // mini-guide day texts expect the capitals, "Date" the mixed case.
        loc->Load("ON NOW|В ЭФИРЕ\nSeason|Сезон\nEpisode|Серия\nTODAY|СЕГОДНЯ\nTOMORROW|ЗАВТРА\nYESTERDAY|ВЧЕРА\n"
                  "Today|Сегодня\nTomorrow|Завтра\n");
        tm::SetActiveLocalizer(loc);
    }
    // The provider registered globally is a member of this fixture, so it has to be withdrawn
    // before the fixture is destroyed. The clock, localizer and zone are process-wide too and
    // would leak into later tests.
    void TearDown() override {
        tm::SetActiveLocalizer(nullptr);
        tm::ClearApplicationServiceProvider();
        tm::SetWallClock(nullptr);
        ::unsetenv("TZ");
        ::tzset();
    }

    // Moves the wall clock and the tick together.
    void Pass(int64_t seconds) {
        // The clock moves first, so a timer that fires during Advance already reads the new time;
        // in the other order a tile would judge its kind by the old second.
        s_Now += seconds;
        // The milliseconds must fit 32 bits, so one call can cover at most 4,294,967 seconds, a
        // little under 50 days. The longest step used is one day.
        time.Advance(uint32_t(seconds * 1000));
    }

    // Times are UTC seconds. The programme starts out empty for tests to fill, and the fixed
    // channel and title reappear in the expected reminder id and log line.
    static tm::shared_ptr<orb::Cast> MakeCast(int64_t begin, int64_t end, const char* id = "ev1") {
        auto cast = tm::make_shared<orb::Cast>(tm::CStringA(id));
        cast->BeginTime = tm::UtcTime(begin);
        cast->EndTime = tm::UtcTime(end);
        cast->ChannelId = "ch1";
        cast->Title = tm::CString::FromUtf8("Вечер");
        cast->EPGProgram = tm::make_shared<orb::EPGProgram>();
        return cast;
    }
    static tm::shared_ptr<orb::CastTileInfo> Tile(tm::shared_ptr<orb::Cast> cast, int32_t mark = 0) {
        return tm::shared_ptr<orb::CastTileInfo>(new orb::CastTileInfo(std::move(cast), mark));
    }
    static std::string Type(orb::CastTileInfo& tile) {
        const tm::TDesC8 type = tile.GetType();
        return std::string(type.Ptr(), size_t(type.Length()));
    }
    // Also checks that the getter reports success, so an expected empty text means "answered with
    // nothing", not "name unknown".
    static std::string Text(orb::CastTileInfo& tile, const char* name) {
        tm::CString value;
        EXPECT_TRUE(tile.GetString(name, value)) << name;
        return Utf8(value);
    }
    static std::string Id(orb::CastTileInfo& tile, const char* name) {
        tm::CStringA value;
        EXPECT_TRUE(tile.GetStringId(name, value)) << name;
        return Utf8(value);
    }
    // The callback keeps a reference to the counter, so the counter has to outlive the future;
    // callers declare it first. The argument is ignored, which lets events be fired with null.
    static int Counter(const tm::shared_ptr<tm::Future>& future, int& count) {
        future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            [&count](tm::shared_ptr<tm::SceneDataProvider>) { ++count; }));
        return count;
    }

    // Declared before the application, which holds a raw pointer to these timers, and therefore
    // destroyed after it.
    VirtualTime time;
    TileApplication app;
};

// Both ends of a cast count as on now: at 12:00:00 a cast ending at 12:00:00 is still "NowCast",
// one that ended at 11:59:59 is past. Marks 1 and 3 add ".playing"; a null cast and an empty id
// both give the empty, invalid tile.
TEST_F(CastTileInfoTest, KindsAndTypes) {
    const struct {
        const char* name;
        tm::shared_ptr<orb::Cast> cast;
        int32_t mark;
        const char* type;
        int valid;
    } rows[] = {
        {"ended a second ago", MakeCast(kNoon - 3600, kNoon - 1), 0, "PrevCastTile", 1},
        {"ends now", MakeCast(kNoon - 3600, kNoon), 0, "NowCast", 1},
        {"begins now, marked", MakeCast(kNoon, kNoon + 60), 3, "NowCast.playing", 1},
        {"future", MakeCast(kNoon + 1, kNoon + 60), 1, "NextCastTile.playing", 1},
        {"no cast", nullptr, 0, "EmptyCastTile", 0},
        {"empty id", MakeCast(kNoon - 60, kNoon + 60, ""), 0, "EmptyCastTile", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tile = Tile(row.cast, row.mark);
        EXPECT_EQ(Type(*tile), row.type);
        // Starts at a value neither kind of tile gives, so a getter that succeeds without writing
        // is caught.
        int32_t valid = -1;
        EXPECT_TRUE(tile->GetInt("Valid", valid));
        EXPECT_EQ(valid, row.valid);
        // The texture follows mark 1 alone: mark 3 also gets ".playing" in its type but keeps the
        // pause picture.
        EXPECT_EQ(Id(*tile, "Texture"), row.mark == 1 ? "file://TVGuide/play2.png" : "file://TVGuide/pause2.png");
    }
}

TEST_F(CastTileInfoTest, KindFollowsTheClock) {
    // Next, then on now at its beginning, then past once its end has passed.
    const auto tile = Tile(MakeCast(kNoon + 60, kNoon + 180), 3);
    int changed = 0;
    const auto future = tile->GetEvent("CurrentChanged");
    ASSERT_TRUE(future);
    Counter(future, changed);
    // 12:00:59, one second before the beginning; the next step lands exactly on it.
    Pass(59);
    EXPECT_EQ(Type(*tile), "NextCastTile.playing");
    Pass(1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Type(*tile), "NowCast.playing");
    Pass(120);  // exactly at EndTime: still on now, no event
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Type(*tile), "NowCast.playing");
    // 12:03:01, the first second after the end, is where the tile turns past and the second event
    // comes.
    Pass(1);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(Type(*tile), "PrevCastTile.playing");
    // A past tile has no further kind to reach, so an hour more brings no event.
    Pass(3600);
    EXPECT_EQ(changed, 2);
}

TEST_F(CastTileInfoTest, FarKindTimerIsClampedToADay) {
    // 60 days in milliseconds does not fit 32 bits: the timer runs a day and re-arms.
    const auto tile = Tile(MakeCast(kNoon + 60 * kDaySeconds, kNoon + 60 * kDaySeconds + 600));
    int changed = 0;
    const auto future = tile->GetEvent("CurrentChanged");
    Counter(future, changed);
    Pass(kDaySeconds - 1);
    EXPECT_EQ(changed, 0);
    Pass(1);
    // The event also comes when the clamped timer merely re-arms, with the kind unchanged.
    // Listeners must not take it as proof of a new kind.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Type(*tile), "NextCastTile");
    Pass(kDaySeconds);
    EXPECT_EQ(changed, 2);
}

TEST_F(CastTileInfoTest, Texts) {
    const auto running = Tile(MakeCast(kNoon - 600, kNoon + 600));
    // For a running cast the text "BeginTime" is the on-now label; the clock time is still
    // available under "NoFormatBeginTime".
    EXPECT_EQ(Text(*running, "BeginTime"), "В ЭФИРЕ");
    EXPECT_EQ(Text(*running, "NoFormatBeginTime"), "11:50");
    EXPECT_EQ(Text(*running, "EndTime"), "12:10");
    EXPECT_EQ(Text(*running, "MiniEpgDisplayedDay"), "СЕГОДНЯ");

    // 12:00 plus nine hours and a minute, still the same local day, so the time stands without a
    // date.
    const auto later = Tile(MakeCast(kNoon + 3600 * 9 + 60, kNoon + 3600 * 10));
    EXPECT_EQ(Text(*later, "BeginTime"), "21:01");

    const int64_t tomorrowBegin = kNoon + kDaySeconds + 1800;
    // 89 seconds are 1.48 minutes; the "Duration" of 1 shows that a started minute is not rounded
    // up.
    const auto tomorrow = Tile(MakeCast(tomorrowBegin, tomorrowBegin + 89));
    const std::string date = Utf8(tm::UtcTime::FormatLocal(tm::UtcTime(tomorrowBegin), 4));
    // An empty date would let the comparisons below agree on texts with no date in them.
    ASSERT_FALSE(date.empty());
    EXPECT_EQ(Text(*tomorrow, "BeginTime"), date + " 12:30");
    EXPECT_EQ(Text(*tomorrow, "MiniEpgDisplayedDay"), "ЗАВТРА, " + date);
    // Counted from today's running cast, the next day is the date the other cast has as its own.
    EXPECT_EQ(Text(*running, "MiniEpgDisplayedNextDay"), "ЗАВТРА, " + date);
    EXPECT_EQ(Text(*tomorrow, "Duration"), "1");
    // The day words of "Date" are translated.
    EXPECT_EQ(Text(*tomorrow, "Date"), "Завтра");
    EXPECT_EQ(Text(*running, "Date"), "Сегодня");
    const int64_t yesterday = kNoon - kDaySeconds;
    EXPECT_EQ(Text(*Tile(MakeCast(yesterday, yesterday + 60)), "MiniEpgDisplayedDay"),
              "ВЧЕРА, " + Utf8(tm::UtcTime::FormatLocal(tm::UtcTime(yesterday), 4)));
    // Three days away there is no day word, just the date.
    const int64_t later3 = kNoon + 3 * kDaySeconds;
    EXPECT_EQ(Text(*Tile(MakeCast(later3, later3 + 60)), "MiniEpgDisplayedDay"),
              Utf8(tm::UtcTime::FormatLocal(tm::UtcTime(later3), 4)));

    const struct {
        int32_t season, episode;
        const char* text;
    } episodes[] = {{2, 0, "Сезон 2"}, {0, 3, "Серия 3"}, {2, 3, "Сезон 2, Серия 3"}, {0, 0, ""}};
    // Zero means the number is not set: its part and the comma are left out, and with both zero
    // the text is empty but still answered.
    for (const auto& row : episodes) {
        auto cast = MakeCast(kNoon, kNoon + 60);
        cast->SeasonNum = row.season;
        cast->EpisodeNum = row.episode;
        EXPECT_EQ(Text(*Tile(cast), "SeasonEpisode"), row.text);
    }

    // Channel, begin, end and title joined by colons, here "ch1:1773122700:1773123900:Вечер".
    EXPECT_EQ(Id(*running, "Reminder"), "ch1:" + std::to_string(kNoon - 600) + ":" + std::to_string(kNoon + 600) + ":Вечер");
    EXPECT_EQ(Id(*running, "BeginTimeStr"), std::to_string(kNoon - 600));
    EXPECT_EQ(Id(*running, "Type"), "NowCast");
    EXPECT_EQ(Id(*running, "ChannelId"), "ch1");  // the cast's own answer
    int32_t begin = 0;
    // One name has different answers by getter: GetString gives display text, GetInt the UTC
    // seconds, GetValue a typed time.
    EXPECT_TRUE(running->GetInt("BeginTime", begin));
    EXPECT_EQ(begin, int32_t(kNoon - 600));
    tm::variant end;
    ASSERT_TRUE(running->GetValue("EndTime", end));
    EXPECT_EQ(tm::variant_cast<tm::UtcTime>(end).seconds, kNoon + 600);
}

TEST_F(CastTileInfoTest, ProgrammeDetails) {
    auto cast = MakeCast(kNoon, kNoon + 60);
    orb::EPGProgram& program = *cast->EPGProgram;
    program.Genres = {tm::CString::FromUtf8("Drama"), tm::CString::FromUtf8("Crime")};
    program.Previews.push_back({"https://img/1.jpg", "https://img/1/{width}x{height}"});
    program.Previews.push_back({"https://img/2.jpg", "https://img/2/{width}x{height}"});
    for (const char* role : {"actor", "director", "actor"}) {
        auto member = tm::make_shared<orb::CastMember>();
        member->Role = role;
        // The name is chosen before the member is added, so the first actor sees an empty list and
        // becomes A1, the later one A2. With the director between them, the role filter has to
        // skip an entry and keep the order.
        member->PersonFullName =
            tm::CString::FromUtf8(std::string(role) == "director" ? "D" : program.CastMembers.empty() ? "A1" : "A2");
        program.CastMembers.push_back(member);
    }
    for (const char* system : {"RARS", "MPAA"}) {
        auto rating = tm::make_shared<orb::CertificationRating>();
        rating->System = system;
        rating->Tag = tm::CString::FromUtf8((std::string(system) + "-tag").c_str());
        program.CertificationRatings.push_back(rating);
    }

    const auto tile = Tile(cast);
    EXPECT_EQ(Text(*tile, "Genres"), "Drama, Crime");
    EXPECT_EQ(Text(*tile, "ProductionCountries"), "");
    EXPECT_EQ(Text(*tile, "CastMembers:actor:PersonFullName"), "A1, A2");
    // MPAA was added second, so the default comes from the stored system and not from the first
    // rating in the list.
    EXPECT_EQ(Text(*tile, "CertificationRating:Tag"), "MPAA-tag");  // the stored system's default
    EXPECT_EQ(Id(*tile, "OriginalIcon"), "https://img/1.jpg");
    EXPECT_EQ(Id(*tile, "TemplateIcon"), "https://img/1/{width}x{height}");
    const auto previews = tile->GetItem("Previews");
    ASSERT_TRUE(previews);
    // Asking again must return the same object, not a new wrapper.
    EXPECT_EQ(previews, tile->GetItem("Previews"));
    const auto shots = previews->GetItemsIterator("");
    // Positions count from zero, so this is the second preview; its "Sized" address comes back
    // with the placeholders unfilled.
    ASSERT_TRUE(shots && shots->Seek(1));
    tm::CStringA sized;
    EXPECT_TRUE(shots->GetItem("")->GetStringId("Sized", sized));
    EXPECT_EQ(Utf8(sized), "https://img/2/{width}x{height}");
    EXPECT_TRUE(tile->GetItem("CastMembers:director"));
    EXPECT_EQ(tile->GetItem("CertificationRatings:RARS"), program.CertificationRatings[0]);
    const auto members = tile->GetItemsIterator("CastMembers");
    ASSERT_TRUE(members);
    EXPECT_EQ(members->Size(), 3);
    EXPECT_EQ(tile->GetItem("EPGProgram"), cast->EPGProgram);
    float progress = -1;
    EXPECT_TRUE(tile->GetItem("TimeValue")->GetReal("Time", progress));
    EXPECT_EQ(progress, 0.0f);
    Pass(15);
    // 15 of the cast's 60 seconds have passed, hence 0.25.
    EXPECT_TRUE(tile->GetItem("TimeValue")->GetReal("Time", progress));
    EXPECT_FLOAT_EQ(progress, 0.25f);

    // The system stored in the application's variables chooses the rating.
    app.source->variables->StoreStringId("CertificationRatingSystem:RARS");
    EXPECT_EQ(Text(*Tile(cast), "CertificationRating:Tag"), "RARS-tag");

    // Capturing must begin before the failing lookup, whose warning carries the cast's title.
    LogCapture log;
    const auto bare = Tile(MakeCast(kNoon, kNoon + 60));
    tm::CStringA icon;
    EXPECT_FALSE(bare->GetStringId("OriginalIcon", icon));
    EXPECT_TRUE(log.Contains("W: The cast has no previews: Вечер")) << log.Text();
}

// Without a cast, cast-based names fail instead of giving defaults, while "HasFuture" and
// "TimeValue" are still answered.
TEST_F(CastTileInfoTest, NoCastAnswersOnlyItsOwnNames) {
    const auto tile = Tile(nullptr);
    tm::CStringA id;
    tm::CString text;
    int32_t number = 0;
    tm::variant value;
    EXPECT_FALSE(tile->GetStringId("Reminder", id));
    EXPECT_FALSE(tile->GetString("BeginTime", text));
    EXPECT_FALSE(tile->GetInt("BeginTime", number));
    EXPECT_FALSE(tile->GetValue("BeginTime", value));
    EXPECT_FALSE(tile->GetItem("Previews"));
    EXPECT_FALSE(tile->GetEvent("CurrentChanged"));
    EXPECT_TRUE(tile->GetInt("HasFuture", number));
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(tile->GetItem("TimeValue"));
}

TEST_F(CastTileInfoTest, LoadingTile) {
    const struct {
        const char* name;
        std::vector<tm::shared_ptr<orb::Cast>> answer;
        const char* type;
    } rows[] = {
        {"nothing found", {}, "EmptyCastTile"},
        {"the one on now wins", {MakeCast(kNoon - 7200, kNoon - 3600, "a"), MakeCast(kNoon - 60, kNoon + 60, "b")}, "NowCast"},
        {"else the first", {MakeCast(kNoon + 60, kNoon + 120, "c"), MakeCast(kNoon + 120, kNoon + 180, "d")}, "NextCastTile"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        orb::CastsFutureData::CastsFunction answer;
        auto future = tm::make_shared<orb::CastsFutureData>(
            nullptr, [&answer](const orb::CastsFutureData::CastsFunction& success, const tm::Functor&) {
                // Keeps the success callback, which shows below that the load was started; the
                // answer itself is delivered by calling OnCasts directly. The variable is captured
                // by reference and so is declared before the future.
                answer = success;
                return tm::shared_ptr<tm::Referenced>(new tm::Referenced());
            });
        const tm::shared_ptr<orb::CastTileInfo> tile(new orb::CastTileInfo(future));
        // Until the answer arrives the tile shows as empty, and "HasFuture" tells it apart from
        // one with nothing to wait for.
        EXPECT_EQ(Type(*tile), "EmptyCastTile");
        int32_t has = 0;
        EXPECT_TRUE(tile->GetInt("HasFuture", has));
        EXPECT_EQ(has, 1);
        int loaded = 0;
        const auto subscription = tile->GetEvent("");
        ASSERT_TRUE(subscription);
        Counter(subscription, loaded);
        ASSERT_TRUE(answer);
        future->OnCasts(row.answer);
        // The event comes once for an empty answer too, so a listener learns that loading has
        // ended.
        EXPECT_EQ(loaded, 1);
        EXPECT_EQ(Type(*tile), row.type);
    }

    // A future without a starter gives its first cast at once.
    auto ready = tm::make_shared<orb::CastsFutureData>(MakeCast(kNoon - 60, kNoon + 60), nullptr);
    const tm::shared_ptr<orb::CastTileInfo> tile(new orb::CastTileInfo(ready));
    EXPECT_EQ(Type(*tile), "NowCast");
}

TEST_F(CastTileInfoTest, ReminderEventIsSubscribedOnce) {
    const auto tile = Tile(MakeCast(kNoon + 600, kNoon + 1200));
    int changed = 0;
    const auto current = tile->GetEvent("CurrentChanged");
    Counter(current, changed);
    const auto first = tile->GetEvent("");
    const auto second = tile->GetEvent("");
    ASSERT_TRUE(first && second);
    // Two unnamed requests lead to a single subscription at the source, named by the channel and
    // the begin time.
    EXPECT_EQ(app.source->events, std::vector<std::string>{"(OnUpdateReminder:ch1:" + std::to_string(kNoon + 600) + ")"});
    app.source->reminders.Fire(nullptr);
    // A reminder change is passed on as "CurrentChanged", and once only, although the unnamed
    // event was requested twice.
    EXPECT_EQ(changed, 1);

    // The guide's own tiles (mark 3) without a future have no unnamed event:
    // their "CurrentChanged" subscription subscribes the reminder.
    app.source->events.clear();
    const auto guideTile = Tile(MakeCast(kNoon + 1200, kNoon + 1800), 3);
    EXPECT_FALSE(guideTile->GetEvent(""));
    EXPECT_TRUE(app.source->events.empty());
    int guideChanged = 0;
    const auto guideCurrent = guideTile->GetEvent("CurrentChanged");
    Counter(guideCurrent, guideChanged);
    // A repeated request must not subscribe the reminder again; the list below still holds one
    // name.
    const auto again = guideTile->GetEvent("CurrentChanged");
    EXPECT_EQ(app.source->events,
              std::vector<std::string>{"(OnUpdateReminder:ch1:" + std::to_string(kNoon + 1200) + ")"});
    app.source->reminders.Fire(nullptr);
    EXPECT_EQ(guideChanged, 1);
}

}  // namespace
}  // namespace mirel
