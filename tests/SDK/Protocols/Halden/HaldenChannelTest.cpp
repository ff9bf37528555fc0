/*
 * Converts channel objects of the back end into channels and checks what their data source
 * answers, from required keys and image addresses to ratings, locks, catch-up days and blackouts.
 * The helpers build JSON text from key and value pairs, and Convert hands it to
 * HaldenChannel::Create with the fixture's service and favourites. Wall clock, time zone and
 * application are process-wide, so they are in place before a conversion and taken out after the
 * test. The blackout tests apply an answer to a list of converted channels, and the last test goes
 * the whole way with a demo list.
 */
#include "Core/Exception.h"
#include "Core/Time.h"
#include "Core/UtcTime.h"
#include "Core/Variant.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ValueProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Protocols/Halden/HaldenChannel.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Serialization/TextForms.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"
#include "TestSupport/StandInBackEnd.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <utility>
#include <vector>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;
using Members = std::vector<std::pair<std::string, std::string>>;

std::string Str(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }
std::string Utf8(const tm::CString& text) { return Str(tm::CStringA::FromWide(text)); }
std::string Dec(int64_t value) { return std::to_string(value); }

// 2027-01-15 09:00 UTC, 14:45 in the tests' zone (UTC+5:45, no daylight saving).
constexpr int64_t kNow = 1'800'000'000 + 3600;
constexpr int64_t kDay = 86400;
// A plain function, as SetWallClock takes its address. With the clock standing still, differences
// from now can be written as exact numbers.
int64_t FixedNow() { return kNow; }

// Sets a zone other than UTC for the test's life.
class ScopedZone {
public:
    // In a POSIX TZ string the sign counts westward, so NPT-5:45 lies 5 hours 45 minutes east of
    // UTC. tzset makes the C library take up the changed variable. With this offset local and UTC
    // midnight are far apart, so code that mixes them up shows.
    ScopedZone() {
        ::setenv("TZ", "NPT-5:45", 1);
        ::tzset();
    }
    // Removes the variable and does not restore an earlier value, so later tests run without TZ.
    ~ScopedZone() {
        ::unsetenv("TZ");
        ::tzset();
    }
};

// Every required key of a channel object.
Members BaseChannel() {
    // The values are raw JSON text: strings bring their own quotes and numbers stand bare, since
    // Object copies them as they are.
    return {{"id", R"("c7")"},
            {"slug", R"("seven")"},
            {"name", R"("Seven")"},
            {"description", R"("<p>News &amp; weather</p>")"},
            {"distribution", R"("free")"},
            {"position", "7"},
            {"free", "1"}};
}

// Works on its own copy, so the caller's list stays as it was and calls can be nested. An existing
// key gets the new value in its old place; a new one goes to the end.
Members With(Members members, const std::string& key, const std::string& value) {
    for (auto& member : members)
        if (member.first == key) {
            member.second = value;
            return members;
        }
    members.emplace_back(key, value);
    return members;
}

Members Without(Members members, const std::string& key) {
    std::erase_if(members, [&](const auto& member) { return member.first == key; });
    return members;
}

// The opening brace comes with the first member, so the list must not be empty. The members id and
// position become {"id":"c7","position":7}.
std::string Object(const Members& members) {
    std::string text;
    for (const auto& [key, value] : members) text += (text.empty() ? "{\"" : ",\"") + key + "\":" + value;
    return text + "}";
}

// An image object as the back end sends it.
std::string Image(const std::string& type, const std::string& urlTemplate, int width = 320, int height = 180) {
    return R"({"type":")" + type + R"(","url_template":")" + urlTemplate + R"(","original_width":)" +
           std::to_string(width) + R"(,"original_height":)" + std::to_string(height) + "}";
}

// Null when the channel has no favourite. The pointer does not own it, so something must keep the
// channel alive during the use; a converted temporary lasts to the end of its full expression,
// which is enough for a chained call.
orb::HaldenFavorite* FavoriteOf(const tm::shared_ptr<orb::HaldenChannel>& channel) {
    return dynamic_cast<orb::HaldenFavorite*>(channel->GetChannel()->Favorite.get());
}

class HaldenChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        tm::SetWallClock(&FixedNow);
        // Set before the service is created; logo addresses are filled with 72 for both sides.
        kit.dependencies.iconSize = 72;
        service = kit.Create();
        favorites = tm::make_shared<orb::HaldenFavorites>(service, "channels");
        kit.application->Offer<orb::ZEMOModel>(&model);
        // The conversion finds the stored rating system, and UpdateLocks the channel model,
        // through this process-wide provider.
        tm::SetApplicationServiceProvider(kit.application.get());
    }
    void TearDown() override {
        // The provider is a raw pointer to an object that kit owns, so it is cleared while kit is
        // still alive.
        tm::ClearApplicationServiceProvider();
        tm::SetWallClock(nullptr);
    }

    tm::shared_ptr<orb::HaldenChannel> Convert(const Members& members, tm::DataSource* access = nullptr,
                                               bool withFavorites = true) {
        // The 3 stands where the demo list test passes the number of items in the answer. Without
        // withFavorites the channel gets no favourite, and then there is nothing to lock either.
        return orb::HaldenChannel::Create(3, service, JsonAnswer(Object(members).c_str()), access,
                                          withFavorites ? favorites : nullptr);
    }

    // The exception text of a conversion; empty when it converts.
    std::string Failure(const Members& members) {
        try {
            Convert(members);
        } catch (const tm::Exception& error) {
            return error.Message();
        }
        return "";
    }

    // zone comes first, so it is set before the other members are built and unset after they are
    // gone.
    ScopedZone zone;
    HaldenServiceKit kit;
    orb::ZEMOModel model;
    tm::shared_ptr<orb::HaldenService> service;
    tm::shared_ptr<orb::HaldenFavorites> favorites;
};

// ---- Conversion ----

TEST_F(HaldenChannelTest, EachMissingRequiredKeyThrowsItsText) {
    // This preview lacks its width. The rows either take a required key away or add an optional
    // object with a key left out: the object may be absent, but once present it needs that key.
    // The message names the type that was read, such as CString for name and CStringA for slug.
    // The last row is complete and proves that the empty text can occur.
    const std::string preview = R"({"type":"preview","url_template":"p","original_height":1})";
    const struct {
        Members members;
        const char* message;
    } cases[] = {
        {Without(BaseChannel(), "id"), "TMCHECKM: CStringA value not found: id"},
        {Without(BaseChannel(), "slug"), "TMCHECKM: CStringA value not found: slug"},
        {Without(BaseChannel(), "name"), "TMCHECKM: CString value not found: name"},
        {Without(BaseChannel(), "description"), "TMCHECKM: CStringA value not found: description"},
        {Without(BaseChannel(), "distribution"), "TMCHECKM: CStringA value not found: distribution"},
        {Without(BaseChannel(), "position"), "TMCHECKM: Int value not found: position"},
        {Without(BaseChannel(), "free"), "TMCHECKM: Int value not found: free"},
        {With(BaseChannel(), "language", R"({"name":"English"})"), "TMCHECKM: CStringA value not found: iso2"},
        {With(BaseChannel(), "images", "[" + preview + "]"), "TMCHECKM: Int value not found: original_width"},
        {With(BaseChannel(), "live_preview", R"({"original_width":1,"original_height":1})"),
         "TMCHECKM: CStringA value not found: url_template"},
        {With(BaseChannel(), "certification_ratings", R"({"system.MPAA":{"may_be_inappropriate":1}})"),
         "TMCHECKM: CString value not found: tag"},
        {With(BaseChannel(), "catchup_availability", R"({"period":{"value":7,"unit":"days"}})"),
         "TMCHECKM: Int value not found: available"},
        {BaseChannel(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Failure(c.members), c.message) << Object(c.members);
}

TEST_F(HaldenChannelTest, FillsTheChannelFromTheObject) {
    const Members members = With(With(With(BaseChannel(), "description", R"("Über Straße – 日本")"), "language",
                                      R"({"name":"Español","iso2":"es"})"),
                                 "catchup_availability", R"({"available":1,"period":{"value":7,"unit":"days"}})");
    const tm::shared_ptr<orb::HaldenChannel> wrapper = Convert(members);
    const orb::Channel& channel = *wrapper->GetChannel();
    EXPECT_EQ(Str(channel.Id), "c7");
    EXPECT_EQ(Str(channel.EPGId), "c7");  // no "epg_id"
    EXPECT_EQ(Str(channel.Slug), "seven");
    EXPECT_EQ(Utf8(channel.ChannelName), "Seven");
    EXPECT_EQ(Utf8(channel.Description), "Über Straße – 日本");
    EXPECT_EQ(Str(channel.Distribution), "free");
    EXPECT_EQ(Utf8(channel.Language), "Español");
    EXPECT_EQ(Str(channel.LanguageId), "es");
    EXPECT_EQ(channel.Number, 7);
    EXPECT_EQ(channel.Free, 1);
    // 7 days are 604,800 seconds, kept twice: in the wrapper as a UtcTime and in the channel as a
    // bare number.
    EXPECT_EQ(wrapper->GetCatchupPeriod(), tm::UtcTime(7 * kDay));
    EXPECT_EQ(channel.CatchupPeriod, 7 * kDay);  // what the EPG caches take
    ASSERT_TRUE(FavoriteOf(wrapper));
    // The conversion registers the favourite under the channel's id, so a lookup gives the same
    // object.
    EXPECT_EQ(favorites->FindFavorite("c7").get(), FavoriteOf(wrapper));

    // "epg_id" wins over "id" when it is present; above, c7 served for both.
    EXPECT_EQ(Str(Convert(With(BaseChannel(), "epg_id", R"("epg-7")"))->GetChannel()->EPGId), "epg-7");
    const tm::shared_ptr<orb::HaldenChannel> plain = Convert(BaseChannel(), nullptr, false);
    EXPECT_FALSE(plain->GetChannel()->Favorite);
    EXPECT_EQ(plain->GetCatchupPeriod(), tm::UtcTime(0));
    EXPECT_EQ(plain->GetChannel()->CatchupPeriod, 0);
    // With "available" 0 there is no catch-up, and then "period" may be left out.
    EXPECT_EQ(Convert(With(BaseChannel(), "catchup_availability", R"({"available":0})"))->GetCatchupPeriod(),
              tm::UtcTime(0));
}

TEST_F(HaldenChannelTest, LogosBecomeIconsAndPreviewsComeBeforeTheLivePreview) {
    // Two logos with a template, one with an empty template, one without, a poster and a preview.
    // The unusable logos and the poster raise no error and leave no image behind.
    const std::string images =
        "[" + Image("logo", "http://l/a/{width}x{height}") + "," + Image("logo", "http://l/b/{width}x{height}{crop}") +
        "," + R"({"type":"logo","url_template":""},{"type":"logo"},)" + Image("poster", "http://x/{width}") + "," +
        Image("preview", "http://p/{width}x{height}") + "]";
    const tm::shared_ptr<orb::HaldenChannel> wrapper =
        Convert(With(With(BaseChannel(), "images", images), "live_preview",
                     R"({"url_template":"http://live/{width}x{height}","original_width":640,"original_height":360})"));
    const orb::Channel& channel = *wrapper->GetChannel();
    ASSERT_EQ(channel.IconImages.size(), 2u);
    // Icons carry the configured size: the first logo's address is filled with 72 by 72 and
    // answers BigIcon, while the second logo leaves its template. Previews carry their original
    // width and are filled with their own measurements, 320 by 180 and 640 by 360.
    EXPECT_EQ(channel.IconImages[0].size, 72);
    EXPECT_EQ(Str(channel.IconImages[0].url), "http://l/a/72x72");
    EXPECT_EQ(channel.IconImages[1].size, 72);
    EXPECT_EQ(Str(channel.IconTemplate), "http://l/b/{width}x{height}{crop}");
    ASSERT_EQ(channel.PreviewImages.size(), 2u);
    EXPECT_EQ(channel.PreviewImages[0].size, 320);
    EXPECT_EQ(Str(channel.PreviewImages[0].url), "http://p/320x180");
    EXPECT_EQ(channel.PreviewImages[1].size, 640);
    EXPECT_EQ(Str(channel.PreviewImages[1].url), "http://live/640x360");
    EXPECT_EQ(Str(channel.LivePreviewTemplate), "http://live/{width}x{height}");

    // Through the wrapper: the channel's answers.
    EXPECT_EQ(Str(wrapper->GetStringId("BigIcon")), Str(channel.IconImages[0].url));
    EXPECT_EQ(Str(wrapper->GetStringId("Preview")), "http://p/320x180");
    EXPECT_EQ(Str(wrapper->GetStringId("Icon:100:50:0")), Str(tm::CStringA(channel.IconFunction({"", 100, 50, 0}))));
    EXPECT_FALSE(Str(wrapper->GetStringId("Icon:100:50:1")).empty());
    EXPECT_EQ(Str(wrapper->GetStringId("Icon:100:50:1:gray")), "");  // the gray template is never filled
    // The preview function fills the live template with the size asked for, not with the original
    // 640 by 360.
    EXPECT_EQ(Str(channel.PreviewFunction({"gray", 64, 36, 0})), "http://live/64x36");

    // The functions hold the channel weakly and need the application.
    const orb::Channel::UrlFunction icon = channel.IconFunction;
    // The wrapper still holds the channel here, so the empty answer comes from the absent
    // application. The provider is cleared before the application is destroyed, so it does not
    // point at a deleted object in between.
    tm::ClearApplicationServiceProvider();
    kit.application.reset();
    EXPECT_EQ(Str(icon({"", 100, 50, 0})), "");
}

TEST_F(HaldenChannelTest, TheLivePreviewObjectFollowsTheMulticastIndicator) {
    const Members members = With(
        With(BaseChannel(), "live_preview", R"({"url_template":"http://live","original_width":1,"original_height":1})"),
        "iptv_live_preview", R"({"url_template":"http://iptv","original_width":1,"original_height":1})");
    // The multicast address needs two things: an indicator other than 0, where 1 and 2 act alike,
    // and "iptv_supported" in the channel's live_stream. An absent live_stream counts as
    // unsupported.
    const struct {
        int32_t multicast;
        const char* liveStream;
        const char* expected;
    } cases[] = {
        {0, R"({"iptv_supported":1})", "http://live"},
        {1, R"({"iptv_supported":1})", "http://iptv"},
        {2, R"({"iptv_supported":1})", "http://iptv"},
        {1, R"({"iptv_supported":0})", "http://live"},
        {1, nullptr, "http://live"},
    };
    for (const auto& c : cases) {
        // Set before Convert, because the address is chosen during the conversion.
        service->GetSettings().SetMulticastSupported(c.multicast);
        const Members item = c.liveStream ? With(members, "live_stream", c.liveStream) : members;
        EXPECT_EQ(Str(Convert(item)->GetChannel()->LivePreviewTemplate), c.expected)
            << c.multicast << " " << (c.liveStream ? c.liveStream : "-");
    }
}

TEST_F(HaldenChannelTest, PreviewAddressesLoseOrRebaseTheirRequestTime) {
    // The time in the address is compared with now. Close to it, as at +300 or -600 seconds, the
    // parameter goes together with the separator before it and everything after it. Further off,
    // the time is replaced by its difference from now, such as -3600 or 601, and what followed is
    // cut off as well. A text that is no number counts as 0, which gives minus the whole clock
    // value. The size is still filled in, here with 320.
    const struct {
        std::string urlTemplate;
        std::string expected;
    } cases[] = {
        {"http://p/live?stream_req_time=" + Dec(kNow + 300) + "&sig=a", "http://p/live"},
        {"http://p/live?w={width}&stream_req_time=" + Dec(kNow + 300) + "&sig=a", "http://p/live?w=320"},
        {"http://p/live?stream_req_time=" + Dec(kNow - 600), "http://p/live"},
        {"http://p/live?a=1&stream_req_time=" + Dec(kNow - 3600) + "&sig=a&b=2",
         "http://p/live?a=1&stream_req_time=-3600"},
        {"http://p/live?stream_req_time=" + Dec(kNow + 601), "http://p/live?stream_req_time=601"},
        // Milliseconds: the first ten digits are the seconds.
        {"http://p/live?x=1&stream_req_time=" + Dec((kNow + 300) * 1000), "http://p/live?x=1"},
        {"http://p/live?stream_req_time=abc", "http://p/live?stream_req_time=-" + Dec(kNow)},
        {"http://p/live?w={width}", "http://p/live?w=320"},
        // At the very start nothing comes before the parameter.
        {"stream_req_time=" + Dec(kNow) + "&x=1", ""},
    };
    for (const auto& c : cases) {
        const tm::shared_ptr<tm::data_provider::JsonProvider> image =
            JsonAnswer(Image("preview", c.urlTemplate).c_str());
        const orb::Channel::SizedImage entry = orb::HaldenChannel::PreviewImage(*image);
        EXPECT_EQ(entry.size, 320);
        EXPECT_EQ(Str(entry.url), c.expected) << c.urlTemplate;
    }
}

TEST_F(HaldenChannelTest, RatingOfTheStoredSystem) {
    // With nothing stored the MPAA entry is used, the system named at the end of the key below.
    // The stored string is read at each conversion, so changing it between two conversions is
    // enough.
    const std::string ratings =
        R"({"system.MPAA":{"tag":"R","may_be_inappropriate":1},"system.TV":{"tag":"TV-Y","may_be_inappropriate":0}})";
    const tm::shared_ptr<orb::Channel> byDefault =
        Convert(With(BaseChannel(), "certification_ratings", ratings))->GetChannel();
    EXPECT_EQ(byDefault->MayBeInappropriate, 1);
    EXPECT_EQ(Utf8(byDefault->CertRatingTag), "R");

    kit.application->source->strings["$StoredStringId:CertificationRatingSystem:MPAA"] = "TV";
    const tm::shared_ptr<orb::Channel> stored =
        Convert(With(BaseChannel(), "certification_ratings", ratings))->GetChannel();
    EXPECT_EQ(stored->MayBeInappropriate, 0);
    EXPECT_EQ(Utf8(stored->CertRatingTag), "TV-Y");

    // A stored system for which the channel has no rating gives 0 and an empty tag; it does not
    // fall back to MPAA.
    kit.application->source->strings["$StoredStringId:CertificationRatingSystem:MPAA"] = "BBFC";
    const tm::shared_ptr<orb::Channel> missing =
        Convert(With(BaseChannel(), "certification_ratings", ratings))->GetChannel();
    EXPECT_EQ(missing->MayBeInappropriate, 0);
    EXPECT_EQ(Utf8(missing->CertRatingTag), "");
}

TEST_F(HaldenChannelTest, OnlyPaidChannelsAskTheAccessSource) {
    const tm::shared_ptr<FakeApplication::Source> access = tm::make_shared<FakeApplication::Source>();
    // c7 is the free channel of the last check: the source would lock it if it were asked.
    access->ints = {{"p1", 1}, {"c7", 1}};
    const Members paid = With(BaseChannel(), "distribution", R"("paid")");
    EXPECT_TRUE(FavoriteOf(Convert(With(paid, "id", R"("p1")"), access.get()))->IsLocked());
    EXPECT_FALSE(FavoriteOf(Convert(With(paid, "id", R"("p9")"), access.get()))->IsLocked());  // unknown id
    EXPECT_FALSE(FavoriteOf(Convert(With(paid, "id", R"("p1")")))->IsLocked());                // no access source
    EXPECT_FALSE(FavoriteOf(Convert(BaseChannel(), access.get()))->IsLocked());                // free
}

TEST_F(HaldenChannelTest, UpdateLocksSetsEveryPaidChannelWithAFavourite) {
    const tm::shared_ptr<FakeApplication::Source> before = tm::make_shared<FakeApplication::Source>();
    before->ints = {{"p1", 1}};
    const Members paid = With(BaseChannel(), "distribution", R"("paid")");
    const auto p1 = Convert(With(paid, "id", R"("p1")"), before.get());
    const auto p2 = Convert(With(paid, "id", R"("p2")"), before.get());
    const auto free = Convert(BaseChannel());
    const auto noFavorite = Convert(With(paid, "id", R"("p3")"), nullptr, false);
    // Locked by hand, to show later that UpdateLocks leaves a free channel alone: the second
    // source has 0 for c7, which would unlock it.
    FavoriteOf(free)->GetFunctor("SetLock:1")();
    // p3 is paid but has no favourite to lock, so it has to be passed over.
    model.Channels = {p1->GetChannel(), p2->GetChannel(), free->GetChannel(), noFavorite->GetChannel()};

    // Without an access source the locks stay as they are, so p1 keeps the one from its
    // conversion.
    orb::HaldenChannel::UpdateLocks(nullptr);
    EXPECT_TRUE(FavoriteOf(p1)->IsLocked());
    EXPECT_FALSE(FavoriteOf(p2)->IsLocked());

    const tm::shared_ptr<FakeApplication::Source> after = tm::make_shared<FakeApplication::Source>();
    // p1 is left out, so its lock becomes 0, while the 3 for p2 locks just as a 1 does.
    after->ints = {{"p2", 3}, {"c7", 0}};
    orb::HaldenChannel::UpdateLocks(after.get());
    EXPECT_FALSE(FavoriteOf(p1)->IsLocked());  // no answer: 0
    EXPECT_TRUE(FavoriteOf(p2)->IsLocked());
    EXPECT_TRUE(FavoriteOf(free)->IsLocked());  // left alone

    tm::ClearApplicationServiceProvider();
    LogCapture log;
    // This source has no answer for p2 and would unlock it; the lock that stays proves that
    // nothing was touched.
    orb::HaldenChannel::UpdateLocks(before.get());
    EXPECT_TRUE(log.Contains("W: HaldenChannel::UpdateLocks: the application has no channel model; no lock changes"));
    EXPECT_TRUE(FavoriteOf(p2)->IsLocked());
}

// ---- The channel's data source ----

TEST_F(HaldenChannelTest, AnswersFromTheChannelThenTheObject) {
    const tm::shared_ptr<orb::HaldenChannel> wrapper = Convert(
        With(With(BaseChannel(), "catchup_availability", R"({"available":1,"period":{"value":2,"unit":"days"}})"),
             "language", R"({"name":"English","iso2":"en"})"));
    EXPECT_EQ(wrapper->GetType(), tm::TDesC8("Channel"));
    EXPECT_EQ(wrapper->GetClassName(), tm::TDesC8("HaldenChannel"));
    // Names such as Channel and favorite are answered by the wrapper, while language, slug or
    // position come from the wrapped object. A capital letter alone tells Description, as it came,
    // from description, made plain.
    EXPECT_EQ(wrapper->GetItem("Channel").get(), wrapper->GetChannel().get());
    EXPECT_EQ(wrapper->GetItem("favorite").get(), FavoriteOf(wrapper));
    ASSERT_TRUE(wrapper->GetItem("language"));
    EXPECT_EQ(Str(wrapper->GetItem("language")->GetStringId("iso2")), "en");

    // "description" from the object made plain; "Description" from the channel as it came.
    EXPECT_EQ(wrapper->GetString("description"), tm::HtmlToText(tm::CString(u"<p>News &amp; weather</p>")));
    EXPECT_NE(Utf8(wrapper->GetString("description")), "<p>News &amp; weather</p>");
    EXPECT_EQ(Utf8(wrapper->GetString("Description")), "<p>News &amp; weather</p>");
    EXPECT_EQ(Utf8(wrapper->GetString("name")), "Seven");
    EXPECT_EQ(Utf8(wrapper->GetString("ChannelName")), "Seven");

    EXPECT_EQ(Str(wrapper->GetStringId("Id")), "c7");
    EXPECT_EQ(Str(wrapper->GetStringId("slug")), "seven");
    EXPECT_EQ(wrapper->GetInt("Number"), 7);
    EXPECT_EQ(wrapper->GetInt("position"), 7);
    EXPECT_TRUE(wrapper->GetFunctor("favorite:AddToFavorites"));
    EXPECT_TRUE(wrapper->GetEvent(""));
    EXPECT_EQ(tm::variant_cast<tm::UtcTime>(wrapper->GetValue("CatchupAvailabilityPeriod")), tm::UtcTime(2 * kDay));
    tm::variant missing;
    // GetValue does not offer the whole number Number, which GetInt answers.
    EXPECT_FALSE(wrapper->GetValue("Number", missing));
}

TEST_F(HaldenChannelTest, FavoritesFirstSortsFavouritesAhead) {
    // A favourite gives -1 divided by its number, cut toward zero, so 1 gives -1 while 5 and -3
    // give 0; number 0 gives INT32_MIN. A channel without a favourite object answers its number,
    // here 7.
    const struct {
        int32_t number;
        bool favorite;
        int32_t expected;
    } cases[] = {{5, false, 5}, {1, true, -1}, {5, true, 0}, {-3, true, 0}, {0, false, 0}, {0, true, INT32_MIN}};
    for (const auto& c : cases) {
        const auto wrapper = Convert(With(BaseChannel(), "position", std::to_string(c.number)));
        FavoriteOf(wrapper)->SetFavoriteState(c.favorite);
        EXPECT_EQ(wrapper->GetInt("FavoritesFirst"), c.expected) << c.number << " " << c.favorite;
    }
    EXPECT_EQ(Convert(BaseChannel(), nullptr, false)->GetInt("FavoritesFirst"), 7);
}

// The "Value" seconds of a days list.
std::vector<int64_t> Days(const Provider& list) {
    std::vector<int64_t> days;
    // A null list, or one of another type, ends in an empty vector, which the callers' size checks
    // then report.
    const auto* array = dynamic_cast<tm::data_provider::ElementsArray*>(list.get());
    if (!array) return days;
    for (const Provider& day : array->m_Elements) days.push_back(std::stoll(Str(day->GetStringId("Value"))));
    return days;
}

TEST_F(HaldenChannelTest, CatchupDaysRunFromTheWindowsFirstDayToTheLaterOfNowAndT) {
    const auto wrapper =
        Convert(With(BaseChannel(), "catchup_availability", R"({"available":1,"period":{"value":7,"unit":"days"}})"));
    // Local time is 14:45, so the last local midnight lies 14 hours 45 minutes back.
    const int64_t midnightToday = kNow - (14 * 3600 + 45 * 60);
    // The days are steps of 86,400 seconds that keep the asked time of day. They start at the
    // window's first day, or at the asked time if that is earlier, and end at now or at the asked
    // time if that is later. With a window of 7 days, asking for now gives 7 + 1 = 8 entries, two
    // days ahead gives 10, ten days back gives 10 + 1 = 11, and three days back lies inside the
    // window and gives 8.
    const struct {
        int64_t asked;
        size_t count;
        int64_t first;
        int64_t last;
    } cases[] = {
        {kNow, 8, kNow - 7 * kDay, kNow},
        {kNow + 2 * kDay, 10, kNow - 7 * kDay, kNow + 2 * kDay},
        {kNow - 10 * kDay, 11, kNow - 10 * kDay, kNow},
        {kNow - 3 * kDay, 8, kNow - 7 * kDay, kNow},
    };
    for (const auto& c : cases) {
        const std::vector<int64_t> days = Days(wrapper->GetItem(("CatchupAvailabilityDays:" + Dec(c.asked)).c_str()));
        ASSERT_EQ(days.size(), c.count) << c.asked;
        EXPECT_EQ(days.front(), c.first);
        EXPECT_EQ(days.back(), c.last);
        for (size_t i = 1; i < days.size(); ++i) EXPECT_EQ(days[i] - days[i - 1], kDay);
    }
    const std::vector<int64_t> week = Days(wrapper->GetItem(("CatchupAvailabilityDays:" + Dec(kNow)).c_str()));
    // The first entry falls on the local day on which the window opens, at or after its midnight;
    // one step further back would lie before it.
    EXPECT_GE(week.front(), midnightToday - 7 * kDay);
    EXPECT_LT(week.front() - kDay, midnightToday - 7 * kDay);

    // back() is copied into entry before the temporary list goes, so the entry stays alive. Its
    // Value can be read as a 64-bit number as well as the text that Days takes.
    const Provider entry = dynamic_cast<tm::data_provider::ElementsArray&>(
                               *wrapper->GetItem(("CatchupAvailabilityDays:" + Dec(kNow)).c_str()))
                               .m_Elements.back();
    EXPECT_TRUE(dynamic_cast<tm::data_provider::ValueProvider*>(entry.get()));
    EXPECT_EQ(tm::variant_cast<int64_t>(entry->GetValue("Value")), kNow);

    // No time, no answer; the object is not asked either.
    EXPECT_FALSE(wrapper->GetItem("CatchupAvailabilityDays:today"));
    EXPECT_FALSE(wrapper->GetItem("CatchupAvailabilityDays:"));
    EXPECT_FALSE(wrapper->GetItem("CatchupAvailabilityDays"));
}

TEST_F(HaldenChannelTest, AFarFutureTimeGivesAtMost366Days) {
    const auto wrapper = Convert(BaseChannel());
    LogCapture log;
    // 1,000,000,000 seconds are about 11,574 days. The list keeps the asked day and the 365 before
    // it, so what is cut is the end near now. The extreme times further down are the largest
    // signed and unsigned 64-bit numbers and one wider than both.
    const int64_t asked = kNow + 1'000'000'000;
    const std::vector<int64_t> days = Days(wrapper->GetItem(("CatchupAvailabilityDays:" + Dec(asked)).c_str()));
    ASSERT_EQ(days.size(), 366u);
    EXPECT_EQ(days.back(), asked);
    EXPECT_EQ(days.front(), asked - 365 * kDay);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: HaldenChannel: CatchupAvailabilityDays:" + Dec(asked) +
                                                    " spans more than 366 days; the list keeps the latest 366"});
    // Times at the ends of the number range stay bounded too.
    for (const char* extreme :
         {"CatchupAvailabilityDays:9223372036854775807", "CatchupAvailabilityDays:18446744073709551615",
          "CatchupAvailabilityDays:99999999999999999999999"})
        EXPECT_EQ(Days(wrapper->GetItem(extreme)).size(), 366u) << extreme;
}

// ---- Blackouts ----

std::string BlackoutEntry(const std::string& channel, const char* start, const char* end, bool live, bool catchup) {
    // The two availability flags are JSON booleans, which the conversion reads as 0 and 1. The
    // times are copied as they are and may be dates without a time of day.
    return R"({"object":"blackout","channel":{"id":")" + channel + R"("},"start_at":")" + start + R"(","end_at":")" +
           end + R"(","live_available":)" + (live ? "true" : "false") + R"(,"catchup_available":)" +
           (catchup ? "true" : "false") + "}";
}

class BlackoutsTest : public HaldenChannelTest {
protected:
    void SetUp() override {
        // Convert needs the service and the favourites of the base fixture, so that runs first.
        // The id dup comes twice to show which of two equal ids takes a blackout. wrappers and
        // list hold the same objects, so Counts sees what ApplyBlackouts did to the list.
        HaldenChannelTest::SetUp();
        for (const char* id : {"a", "dup", "dup", "b"}) {
            const auto wrapper = Convert(With(BaseChannel(), "id", std::string("\"") + id + "\""));
            wrappers.push_back(wrapper);
            list->m_Elements.push_back(wrapper);
        }
    }

    void Apply(const std::vector<std::string>& entries) {
        std::string data;
        for (const std::string& entry : entries) data += (data.empty() ? "" : ",") + entry;
        orb::HaldenChannel::ApplyBlackouts(list, JsonAnswer((R"({"data":[)" + data + "]}").c_str()));
    }

    std::vector<size_t> Counts() const {
        std::vector<size_t> counts;
        for (const auto& wrapper : wrappers) counts.push_back(wrapper->GetBlackouts().size());
        return counts;
    }

    tm::shared_ptr<tm::data_provider::ElementsArray> list = tm::data_provider::ElementsArray::Create();
    std::vector<tm::shared_ptr<orb::HaldenChannel>> wrappers;
};

// 2027-01-15 10:00 to 11:00 and 12:00 to 13:00 UTC.
constexpr int64_t kTen = 1'800'007'200;
constexpr int64_t kEleven = kTen + 3600;
constexpr int64_t kTwelve = kTen + 7200;
constexpr int64_t kThirteen = kTen + 10800;

TEST_F(BlackoutsTest, LiveAndCatchupTestsCountOnlyOverlappingBarredPeriods) {
    Apply({BlackoutEntry("a", "2027-01-15T10:00:00Z", "2027-01-15T11:00:00Z", false, true),
           BlackoutEntry("a", "2027-01-15T12:00:00Z", "2027-01-15T13:00:00Z", true, false)});
    const auto& a = wrappers[0];
    ASSERT_EQ(a->GetBlackouts().size(), 2u);
    const orb::Blackout& first = *a->GetBlackouts()[0];
    EXPECT_EQ(Str(first.ChannelId), "a");
    EXPECT_EQ(first.Start, tm::UtcTime(kTen));
    EXPECT_EQ(first.End, tm::UtcTime(kEleven));
    EXPECT_EQ(first.LiveAvailable, 0);
    EXPECT_EQ(first.CatchupAvailable, 1);

    // Both ranges include their start and leave out their end, so touching ends do not overlap: up
    // to 10:00 gives 0, one second more gives 1. From 11:00 to 13:00 the second blackout does
    // overlap, but it allows live viewing, so the answer is 0.
    const struct {
        const char* kind;
        int64_t from;
        int64_t to;
        int32_t expected;
    } cases[] = {
        {"IsLiveBlackout", kNow, kTen, 0},  // ends where the blackout starts
        {"IsLiveBlackout", kNow, kTen + 1, 1},
        {"IsLiveBlackout", kEleven, kThirteen, 0},  // starts where it ends; the second allows live
        {"IsLiveBlackout", kEleven - 1, kEleven, 1},
        {"IsCatchupBlackout", kTen, kEleven, 0},  // catch-up allowed
        {"IsCatchupBlackout", kTwelve + 100, kTwelve + 200, 1},
        {"IsCatchupBlackout", kThirteen, kThirteen + 10, 0},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.kind) + ":" + Dec(c.from) + ":" + Dec(c.to);
        EXPECT_EQ(a->GetInt(name.c_str()), c.expected) << name;
    }
    // Absent or unreadable times count as no blackout and not as an error.
    for (const char* name : {"IsCatchupBlackout", "IsCatchupBlackout:", "IsLiveBlackout:x:y"})
        EXPECT_EQ(a->GetInt(name), 0) << name;
    EXPECT_EQ(wrappers[3]->GetInt(("IsLiveBlackout:" + Dec(kNow) + ":" + Dec(kThirteen)).c_str()), 0);
}

TEST_F(BlackoutsTest, EachAnswerReplacesTheBlackoutsOfEveryChannel) {
    // Entries for an unknown channel, or with no channel at all, are passed over. The fourth entry
    // also lacks end_at and still does not throw: the other keys are required only once the
    // channel is found.
    Apply({BlackoutEntry("a", "2027-01-15T10:00:00Z", "2027-01-15T11:00:00Z", false, false),
           BlackoutEntry("unknown", "2027-01-15T10:00:00Z", "2027-01-15T11:00:00Z", false, false),
           BlackoutEntry("dup", "2027-01-15", "2027-01-16", false, false),
           R"({"object":"blackout","start_at":"2027-01-15"})",
           BlackoutEntry("b", "2027-01-15T12:00:00Z", "2027-01-15T13:00:00Z", false, false)});
    EXPECT_EQ(Counts(), (std::vector<size_t>{1, 1, 0, 1}));  // the second "dup" gets nothing
    // A date without a time is midnight UTC: now minus 9 hours is the start of the 15th, and one
    // day more is the 16th.
    EXPECT_EQ(wrappers[1]->GetBlackouts()[0]->End, tm::UtcTime(kNow - 9 * 3600 + kDay));

    Apply({BlackoutEntry("b", "2027-01-15T10:00:00Z", "2027-01-15T11:00:00Z", false, false)});
    // a and the first dup lose their blackouts although the answer does not name them. An answer
    // without "data" empties the channels just the same.
    EXPECT_EQ(Counts(), (std::vector<size_t>{0, 0, 0, 1}));
    orb::HaldenChannel::ApplyBlackouts(list, JsonAnswer("{}"));
    EXPECT_EQ(Counts(), (std::vector<size_t>{0, 0, 0, 0}));
}

TEST_F(BlackoutsTest, AMissingKeyOfAKnownChannelThrowsAndKeepsWhatCameBefore) {
    const struct {
        const char* key;
        const char* message;
    } cases[] = {{"start_at", "TMCHECKM: CStringA value not found: start_at"},
                 {"end_at", "TMCHECKM: CStringA value not found: end_at"},
                 {"live_available", "TMCHECKM: Int value not found: live_available"},
                 {"catchup_available", "TMCHECKM: Int value not found: catchup_available"}};
    for (const auto& c : cases) {
        std::string broken = BlackoutEntry("b", "2027-01-15", "2027-01-16", false, false);
        // at is the opening quote, and the replaced length is the key plus its two quotes.
        // Renaming the key keeps the text valid JSON and takes away just this one.
        const size_t at = broken.find(std::string("\"") + c.key + "\"");
        broken.replace(at, 1 + std::string(c.key).size() + 1, "\"other\"");
        try {
            Apply({BlackoutEntry("a", "2027-01-15", "2027-01-16", false, false), broken,
                   BlackoutEntry("b", "2027-01-15", "2027-01-16", false, false)});
            ADD_FAILURE() << "no exception for " << c.key;
        } catch (const tm::Exception& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
        // The entry for a came before the broken one and stays; the good entry for b after it is
        // not reached. The count of a is 1 in each round because an answer replaces the old
        // blackouts and does not add to them.
        EXPECT_EQ(Counts(), (std::vector<size_t>{1, 0, 0, 0})) << c.key;
    }
}

// ---- The stand-in back end's demo list ----

TEST(HaldenChannelStandInTest, TheDemoChannelListConvertsAndTakesItsBlackouts) {
    // Runs without the fixture, so this test neither stops the clock nor sets an application
    // provider.
    ScopedZone zone;
    StandInBackEnd backEnd;
    backEnd.kit.dependencies.iconSize = 72;
    ASSERT_TRUE(backEnd.Start());
    const tm::shared_ptr<orb::HaldenService>& service = backEnd.service;

    // Declared before its handle, so it is destroyed after it; the request's callbacks come from
    // this object.
    RequestOutcome page;
    const auto pageHandle = service->RequestChannels("relevance", 0, page.Success(), page.Failure());
    ASSERT_TRUE(backEnd.Wait(page));
    ASSERT_EQ(page.successes, 1) << page.ErrorText();
    const tm::shared_ptr<tm::SceneDataIterator> data = page.answer->GetItemsIterator("data");
    ASSERT_TRUE(data);
    const int32_t count = data->Size();
    const tm::shared_ptr<orb::HaldenFavorites> favorites = tm::make_shared<orb::HaldenFavorites>(service, "channels");
    const tm::shared_ptr<tm::data_provider::ElementsArray> channels = tm::data_provider::ElementsArray::Create();
    int paid = 0, adult = 0;
    for (; data->IsValid(); data->Next()) {
        tm::shared_ptr<orb::HaldenChannel> wrapper;
        ASSERT_NO_THROW(wrapper = orb::HaldenChannel::Create(count, service, data->GetItem(""), nullptr, favorites));
        const orb::Channel& channel = *wrapper->GetChannel();
        EXPECT_FALSE(Str(wrapper->GetStringId("BigIcon")).empty()) << Str(channel.Id);
        EXPECT_FALSE(Str(wrapper->GetStringId("Preview")).empty()) << Str(channel.Id);
        EXPECT_EQ(channel.PreviewImages.size(), 2u);
        EXPECT_FALSE(channel.CertRatingTag.IsEmpty());
        EXPECT_EQ(wrapper->GetCatchupPeriod().seconds, 7 * 86400) << Str(channel.Id);
        EXPECT_EQ(channel.CatchupPeriod, 7 * 86400) << Str(channel.Id);
        // The comparison adds 1 for a paid channel, and MayBeInappropriate is itself 0 or 1 in the
        // ratings above, so both sums are counts of channels.
        paid += channel.Distribution == "paid";
        adult += channel.MayBeInappropriate;
        channels->m_Elements.push_back(wrapper);
    }
    EXPECT_EQ(channels->m_Elements.size(), 12u);
    EXPECT_EQ(paid, 1);
    EXPECT_EQ(adult, 1);

    RequestOutcome blackouts;
    const auto blackoutsHandle = service->RequestBlackouts(0, blackouts.Success(), blackouts.Failure());
    ASSERT_TRUE(backEnd.Wait(blackouts));
    ASSERT_EQ(blackouts.successes, 1) << blackouts.ErrorText();
    ASSERT_NO_THROW(orb::HaldenChannel::ApplyBlackouts(channels, blackouts.answer));
    std::vector<std::string> barred;
    for (const Provider& element : channels->m_Elements) {
        // The cast holds because the loop above put only HaldenChannel objects into this list.
        const auto& wrapper = static_cast<orb::HaldenChannel&>(*element);
        if (!wrapper.GetBlackouts().empty()) barred.push_back(Str(wrapper.GetChannel()->Id));
    }
    EXPECT_EQ(barred, (std::vector<std::string>{"102", "104", "105"}));
}

}  // namespace
}  // namespace mirel
