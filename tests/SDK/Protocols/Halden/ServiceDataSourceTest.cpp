/*
 * Checks how HaldenService answers lookups by name for items, functors, texts, numbers and events.
 * The fixture builds a real service on a kit of test dependencies, after writing the request
 * templates and a settings file for it. FaceService opens the members so that doubles can take
 * their place; the doubles log what they are asked and which functors run. ShadowingProfiles
 * claims chosen names, which proves that profiles are consulted before the service's own answers.
 * Names carry arguments after colons, and brackets may group a part that has colons of its own.
 */
#include "Core/CyclicTimer.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/StockProviders.h"
#include "Protocols/Absolute/AbsoluteWebService.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ChannelsNumberFinder.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TemplateKit.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;

// The length is passed explicitly, so the text need not end in a null character.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }
// A null provider reads as "none", so absence can be compared like a class name.
std::string ClassOf(const Provider& p) { return p ? Str(p->GetClassName()) : std::string("none"); }
// The provider a counted pointer of any provider class holds, for comparisons.
template <class T>
const tm::SceneDataProvider* Of(const tm::shared_ptr<T>& p) {
    return p.get();
}

// The service with its catalogue members open, so that doubles go in.
class FaceService final : public orb::HaldenService {
public:
    using HaldenService::HaldenService;
    using HaldenService::m_CacheReloader;
    using HaldenService::m_ClientConfigs;
    using HaldenService::m_FavoriteChannels;
    using HaldenService::m_Profiles;
    using HaldenService::m_Requests;
    using HaldenService::m_SearchHistory;
};

// A named provider that records what it is asked and answers a functor or
// event for the names in `answers`.
class Double final : public tm::SceneDataProvider {
public:
    // The name is also the id that GetStringId reports and the prefix of the lines in `calls`.
    explicit Double(const char* name) { m_Name = name; }
    tm::TDesC8 GetClassName() const override { return "Double"; }
    const tm::TypeDesc* GetType() const override { return tm::TypeOf<tm::SceneDataProvider>(); }
    using tm::DataSource::GetType;

    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        // Logged before the check, so refused names show up in `asked` too.
        asked.push_back("functor:" + Str(name));
        if (!answers.count(Str(name))) return nullptr;
        const std::string called = Str(m_Name) + ":" + Str(name);
        // The functor holds a raw pointer to `calls`, so the double must outlive the functors it
        // hands out.
        std::vector<std::string>* log = &calls;
        return tm::MakeStaticFunctor([log, called] { log->push_back(called); });
    }
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override {
        asked.push_back("event:" + Str(name));
        return answers.count(Str(name)) ? m_Events.CreateFuture() : nullptr;
    }
    Provider GetItem(const tm::TDesC8& name) override {
        // Item lookups leave no trace in `asked`; a name missing from `items` gives null.
        const auto it = items.find(Str(name));
        return it == items.end() ? nullptr : it->second;
    }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        // Answering "id" lets a double named "6" stand in a channel list as channel 6. For other
        // names `value` stays as it was.
        if (name != "id") return false;
        value = m_Name;
        return true;
    }
    using tm::DataSource::GetStringId;

    // Empty by default, so a new double refuses every functor and event.
    std::set<std::string> answers;
    std::map<std::string, Provider> items;
    // Lookups in order, such as "event:CacheReloaded", whether or not they were answered.
    std::vector<std::string> asked;
    // Grows when a functor runs, not when it is looked up, such as "favorite:AddToFavorites".
    std::vector<std::string> calls;

private:
    tm::EventsHolder m_Events;
};

// Profiles that also answer the names of `shadowed` (items, functors, ints, texts).
class ShadowingProfiles final : public orb::Profiles {
public:
    Provider GetItem(const tm::TDesC8& name) override {
        // Unlike the overrides below, a name that is not shadowed gives null here, not the base
        // class's answer. Each call makes a new double, so tests compare its name and not its
        // address.
        return shadowed.count(Str(name)) ? tm::make_shared<Double>("profiles") : nullptr;
    }
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        // Names that are not shadowed keep the real behaviour of Profiles.
        if (!shadowed.count(Str(name))) return Profiles::GetFunctor(name);
        std::vector<std::string>* log = &calls;
        return tm::MakeStaticFunctor([log] { log->push_back("profiles"); });
    }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        if (!shadowed.count(Str(name))) return Profiles::GetStringId(name, value);
        value = "profiles";
        return true;
    }
    bool GetInt(const tm::TDesC8& name, int32_t& value) override {
        if (!shadowed.count(Str(name))) return Profiles::GetInt(name, value);
        // Differs from the 0 and 1 the tests expect of the service itself, so the number tells who
        // answered.
        value = 42;
        return true;
    }

    std::set<std::string> shadowed;
    std::vector<std::string> calls;
};

// One template per behaviour under test: a plain request, one with a LiveTime whose provider is
// kept between lookups, and one with the two parameters that the FAQ joiner fills in.
constexpr const char* kTemplates = R"(<Requests>
  <WebServiceRequest Name="UserSubscriptionsRequest" RequestId="v1/subscriptions.json" MessageType="get"/>
  <WebServiceRequest Name="Kept" RequestId="v1/kept.json" MessageType="get">
    <CacheParameters LiveTime="600"/>
  </WebServiceRequest>
  <WebServiceRequest Name="FAQRequest" RequestId="v1/faq.json" MessageType="get" ResponseType="questions">
    <Native><Parameter Name="platforms" Value=""/><Parameter Name="section" Value=""/></Native>
  </WebServiceRequest>
</Requests>)";

class ServiceDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Timers, templates and settings are put in place before the service is constructed, so
        // they are there whenever it first looks for them.
        kit.application->Offer<tm::ITimerManager>(kit.time.timers.get());
        kit.skins.Write("halden_requests.xml", kTemplates);
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = tm::shared_ptr<FaceService>(new FaceService(kit.dependencies));
        service->SetAccessToken("tok");
    }

    // A loaded channel list of doubles named by their ids.
    std::vector<tm::shared_ptr<Double>> LoadChannels(std::initializer_list<const char*> ids) {
        std::vector<tm::shared_ptr<Double>> channels;
        const tm::shared_ptr<tm::data_provider::ElementsArray> list = tm::data_provider::ElementsArray::Create();
        for (const char* id : ids) {
            channels.push_back(tm::make_shared<Double>(id));
            list->m_Elements.push_back(channels.back());
        }
        // The service's list and the returned vector share the same doubles in the same order, so
        // a test can compare addresses or give a channel children afterwards.
        service->SetChannelList(list);
        return channels;
    }

    // Declared before the service and so destroyed after it, because the service is built on the
    // kit's dependencies.
    HaldenServiceKit kit;
    tm::shared_ptr<FaceService> service;
};

TEST_F(ServiceDataSourceTest, ItemsComeFromProfilesThenTemplatesThenTheFixedNames) {
    // Members still empty answer none; "$Channels" is none before a load.
    for (const char* name : {"$Channels", "$Channel:5", "protocol:NoSuchProcess", "Nothing", "Nothing:x"})
        EXPECT_EQ(ClassOf(service->GetItem(name)), "none") << name;
    // The constructor makes the cache reloader.
    EXPECT_EQ(ClassOf(service->GetItem("$CacheReloader")), "HaldenCacheReloader");

    // Channels 5 and 6 now exist, while 7 stays unknown for the failing lookup below.
    const auto channels = LoadChannels({"5", "6"});
    const std::map<std::string, Provider> members = {{"$ClientConfigs", tm::make_shared<Double>("configs")},
                                                     {"$CacheReloader", tm::make_shared<Double>("reloader")},
                                                     {"$SearchHistory", tm::make_shared<Double>("history")},
                                                     {"$FavoriteChannels", tm::make_shared<Double>("favourites")}};
    service->m_ClientConfigs = members.at("$ClientConfigs");
    service->m_CacheReloader = members.at("$CacheReloader");
    service->m_SearchHistory = members.at("$SearchHistory");
    service->m_FavoriteChannels = members.at("$FavoriteChannels");
    // Compares addresses: the service must hand out the member itself, not a wrapper or a copy.
    for (const auto& [name, member] : members) EXPECT_EQ(service->GetItem(name.c_str()), member) << name;
    EXPECT_EQ(Of(service->GetItem("$Channels")), Of(service->GetChannelList()));
    EXPECT_EQ(Of(service->GetItem("$FavoriteMovies")), Of(service->GetFavoriteMovies()));
    EXPECT_EQ(Of(service->GetItem("$Channel:6")), Of(channels[1]));
    EXPECT_EQ(ClassOf(service->GetItem("$Channel:7")), "none");
    EXPECT_EQ(ClassOf(service->GetItem("UserSubscriptionsRequest")), "WebServiceRequestFutureProvider");
    EXPECT_EQ(ClassOf(service->GetItem("protocol:NetworkStatusProcess")), "NetworkStatusProcess");
    const Provider filters = service->GetItem("FilterProvider");
    EXPECT_EQ(ClassOf(filters), "FilterDataProvider");
    // A filter provider is made for each lookup. `filters` keeps the first one alive, so the
    // second cannot reuse its address and look equal by chance.
    EXPECT_NE(service->GetItem("FilterProvider"), filters);

    // Profiles answer first, whatever the name.
    const tm::shared_ptr<ShadowingProfiles> profiles = tm::make_shared<ShadowingProfiles>();
    // One name of each kind: a template, a fixed name and a name with an argument. "$Channel:6" is
    // left out, so it still reaches the loaded list.
    profiles->shadowed = {"UserSubscriptionsRequest", "$Channels", "$Channel:5"};
    service->m_Profiles = profiles;
    for (const char* name : {"UserSubscriptionsRequest", "$Channels", "$Channel:5"})
        EXPECT_EQ(Str(service->GetItem(name)->m_Name), "profiles") << name;
    EXPECT_EQ(Of(service->GetItem("$Channel:6")), Of(channels[1]));
}

TEST_F(ServiceDataSourceTest, EachNumberFinderIsNewAndOverTheModelsChannels) {
    // Created before the first lookup so that the warning is captured.
    LogCapture log;
    EXPECT_EQ(ClassOf(service->GetItem("$ChannelsNumberFinder")), "none");
    EXPECT_TRUE(log.Contains("W: HaldenService::GetItem: no channel model for $ChannelsNumberFinder"));

    orb::ZEMOModel model;
    tm::shared_ptr<orb::Channel> seven(new orb::Channel(nullptr));
    seven->Id = "c7";
    seven->Number = 7;
    model.Channels.push_back(seven);
    // The model is offered long after the service was built, yet the next lookup finds it, so the
    // service must look for it on request. The address of a local is passed, so the model has to
    // live through the lookups below.
    kit.application->Offer<orb::ZEMOModel>(&model);
    const Provider first = service->GetItem("$ChannelsNumberFinder");
    const Provider second = service->GetItem("$ChannelsNumberFinder");
    ASSERT_EQ(ClassOf(first), "ChannelsNumberFinder");
    EXPECT_NE(first, second);
    // Finding this very channel by its number 7 shows that the finder works on the offered model's
    // list.
    EXPECT_EQ(static_cast<orb::ChannelsNumberFinder*>(first.get())->FindNext(7), seven);
}

TEST_F(ServiceDataSourceTest, SettingsCommandsChangeTheSettingsAndOnlySavingWritesThem) {
    // Saving first gives a baseline file, so a later difference can only come from the commands
    // under test.
    service->SaveSettings();
    const std::string stored = kit.SettingsFile();
    const struct {
        const char* functor;
        // A pointer to the member each command should change, so one loop can check every row.
        tm::CStringA orb::HaldenSettings::*member;
        const char* value;
    } setters[] = {
        {"protocol:SetUserName:", &orb::HaldenSettings::Username, ""},
        {"protocol:SetConnectionServer:https://other.test", &orb::HaldenSettings::ConnectionServer,
         "https://other.test"},
        {"protocol:SetMulticastAuthServer:https://mc.test", &orb::HaldenSettings::MulticastAuthServer,
         "https://mc.test"},
        {"protocol:SetAccessToken:a1", &orb::HaldenSettings::AccessToken, "a1"},
        {"(protocol:SetRefreshToken:r1)", &orb::HaldenSettings::RefreshToken, "r1"},
    };
    // Gives the user name a value first, so that the empty argument of "protocol:SetUserName:"
    // visibly clears it.
    service->SetUsername("before");
    // The server addresses contain a colon and must arrive whole, so only the first two colons
    // separate parts. The last row has brackets around the entire command and works the same way.
    for (const auto& row : setters) {
        const tm::Functor functor = service->GetFunctor(row.functor);
        ASSERT_TRUE(functor) << row.functor;
        functor();
        EXPECT_EQ(Str(service->GetSettings().*row.member), row.value) << row.functor;
    }
    // The password waits for the next sign-in; the stored one stays.
    service->GetSettings().Pwd = "stored";
    // "p:w" checks that a password keeps its own colon.
    service->GetFunctor("protocol:SetUserPassword:p:w")();
    EXPECT_EQ(Str(service->GetSettings().Pwd), "stored");
    EXPECT_EQ(Str(service->TakeSignInPassword().value_or("<none>")), "p:w");
    // Taking the password also removes it, so a second take finds nothing.
    EXPECT_FALSE(service->TakeSignInPassword());
    // The file still equals the baseline: the setters and the password command changed values in
    // memory only.
    EXPECT_EQ(kit.SettingsFile(), stored);

    // Brackets around the plain name "SaveAuthParams" are refused, although the same brackets
    // around a "protocol:" command are accepted just below.
    for (const char* name : {"(SaveAuthParams)", "protocol:Unknown", "protocol", "Unknown:x"})
        EXPECT_FALSE(service->GetFunctor(name)) << name;
    const tm::Functor save = service->GetFunctor("(protocol:SaveSettings)");
    ASSERT_TRUE(save);
    save();
    EXPECT_NE(kit.SettingsFile(), stored);
    EXPECT_NE(kit.SettingsFile().find("https://other.test"), std::string::npos);

    // A change made after the last save is needed to show that "SaveAuthParams" writes the file by
    // itself.
    service->SetConnectionServer("https://third.test");
    service->GetFunctor("SaveAuthParams")();
    EXPECT_NE(kit.SettingsFile().find("https://third.test"), std::string::npos);
}

TEST_F(ServiceDataSourceTest, FunctorsAskProfilesAndHistoryFirstAndReachFavouritesAndTheCache) {
    const tm::shared_ptr<ShadowingProfiles> profiles = tm::make_shared<ShadowingProfiles>();
    // Both names used here are commands the service handles itself, as the settings test shows, so
    // the logs below prove that profiles and history were asked before it.
    profiles->shadowed = {"SaveAuthParams"};
    service->m_Profiles = profiles;
    const tm::shared_ptr<Double> history = tm::make_shared<Double>("history");
    history->answers = {"protocol:SaveSettings", "Clear"};
    service->m_SearchHistory = history;
    service->GetFunctor("SaveAuthParams")();
    service->GetFunctor("protocol:SaveSettings")();
    EXPECT_EQ(profiles->calls, std::vector<std::string>{"profiles"});
    EXPECT_EQ(history->calls, std::vector<std::string>{"history:protocol:SaveSettings"});

    // Favourites commands reach the loaded channel's "favorite" child.
    const auto channels = LoadChannels({"5"});
    const tm::shared_ptr<Double> favorite = tm::make_shared<Double>("favorite");
    favorite->answers = {"AddToFavorites", "RemoveFromFavorites", "FavoritesAction"};
    // The channel itself offers no functors; the service has to go through its "favorite" item to
    // find them.
    channels[0]->items["favorite"] = favorite;
    for (const char* command : {"AddToFavorites", "RemoveFromFavorites", "FavoritesAction"}) {
        const tm::Functor functor = service->GetFunctor((std::string(command) + ":5").c_str());
        ASSERT_TRUE(functor) << command;
        functor();
        // Channel 6 is not loaded, so the lookup itself fails instead of giving a functor that
        // does nothing.
        EXPECT_FALSE(service->GetFunctor((std::string(command) + ":6").c_str())) << command;
    }
    EXPECT_EQ(favorite->calls, (std::vector<std::string>{"favorite:AddToFavorites", "favorite:RemoveFromFavorites",
                                                         "favorite:FavoritesAction"}));

    // "ResetCache:<key>" forgets the kept provider of exactly that text.
    const Provider kept = service->GetItem("Kept:(x:1)");
    // The second lookup with the same text returns the same provider, which makes the change after
    // the reset meaningful.
    EXPECT_EQ(service->GetItem("Kept:(x:1)"), kept);
    const tm::Functor reset = service->GetFunctor("ResetCache:Kept:(x:1)");
    ASSERT_TRUE(reset);
    reset();
    // `kept` still owns the old provider, so a different address really means a new one.
    EXPECT_NE(service->GetItem("Kept:(x:1)"), kept);

    // "Logout" reads the templates again into a new registry.
    const tm::shared_ptr<orb::AbsoluteWebService> registry = service->GetRequestTemplates();
    service->GetFunctor("protocol:Logout")();
    EXPECT_NE(service->GetRequestTemplates(), registry);
    // The new registry must also be filled again, or this template name would no longer be found.
    EXPECT_EQ(ClassOf(service->GetItem("UserSubscriptionsRequest")), "WebServiceRequestFutureProvider");

    // With no registry there is nothing to reset, and the lookup gives an empty functor.
    service->m_Requests = nullptr;
    EXPECT_FALSE(service->GetFunctor("ResetCache:Kept:(x:1)"));
}

TEST_F(ServiceDataSourceTest, ProtocolValuesFollowTheMulticastFlag) {
    orb::HaldenSettings& settings = service->GetSettings();
    settings.ClientId = "plain-id";
    settings.ClientSecret = "plain-secret";
    settings.IptvClientId = "iptv-id";
    settings.IptvClientSecret = "iptv-secret";
    const struct {
        // Both -1 and 0 select the plain credentials, and "IsMulticastSupported" reports 0 for
        // both, so callers do not see the raw -1.
        int32_t multicast;
        const char* id;
        const char* secret;
        int32_t supported;
    } rows[] = {{-1, "plain-id", "plain-secret", 0},  // not yet known
                {0, "plain-id", "plain-secret", 0},
                {1, "iptv-id", "iptv-secret", 1}};
    // Covers every read in the loop. Both secret values contain the word "secret", so finding it
    // in the log would mean that one had leaked.
    LogCapture log;
    for (const auto& row : rows) {
        settings.SetMulticastSupported(row.multicast);
        tm::CStringA value;
        ASSERT_TRUE(service->GetStringId("protocol:ClientId", value));
        EXPECT_EQ(Str(value), row.id) << row.multicast;
        ASSERT_TRUE(service->GetStringId("protocol:ClientSecret", value));
        EXPECT_EQ(Str(value), row.secret) << row.multicast;
        EXPECT_EQ(service->GetInt("IsMulticastSupported"), row.supported) << row.multicast;
    }
    // The secret is readable but never logged.
    EXPECT_FALSE(log.ContainsText("secret"));

    settings.RegionUid = "r-1";
    settings.ClientAddress = "10.0.0.7";
    settings.Username = "ann";
    settings.LoggedIn = 1;
    // Some names differ from the fields behind them: "NetworkIP" reads ClientAddress.
    // "DeviceToken" is not set in this test and is still answered, with an empty text.
    const std::map<std::string, std::string> texts = {{"protocol:ConnectionServer", "https://api.test"},
                                                      {"protocol:RegionUid", "r-1"},
                                                      {"protocol:NetworkIP", "10.0.0.7"},
                                                      {"protocol:Username", "ann"},
                                                      {"protocol:DeviceToken", ""}};
    for (const auto& [name, expected] : texts) EXPECT_EQ(Str(service->GetStringId(name.c_str())), expected) << name;
    EXPECT_EQ(service->GetInt("IsLoggedIn"), 1);
    // A refused name must return false and leave the caller's variable alone, so "kept" here and 3
    // below have to survive. "protocol:Pwd" is refused although the settings do hold a Pwd field.
    tm::CStringA unchanged("kept");
    EXPECT_FALSE(service->GetStringId("protocol:Pwd", unchanged));
    EXPECT_FALSE(service->GetStringId("other:ClientId", unchanged));
    int32_t number = 3;
    EXPECT_FALSE(service->GetInt("Other", number));
    EXPECT_EQ(Str(unchanged), "kept");
    EXPECT_EQ(number, 3);

    const tm::shared_ptr<ShadowingProfiles> profiles = tm::make_shared<ShadowingProfiles>();
    // The service would answer both names itself, with "iptv-id" and 1 at this point, so the
    // values below can only come from the profiles.
    profiles->shadowed = {"protocol:ClientId", "IsLoggedIn"};
    service->m_Profiles = profiles;
    EXPECT_EQ(Str(service->GetStringId("protocol:ClientId")), "profiles");
    EXPECT_EQ(service->GetInt("IsLoggedIn"), 42);
}

TEST_F(ServiceDataSourceTest, EventsComeFromProfilesThenFromTheNamedChild) {
    // A real Profiles is enough here, because "ProfileReset" is an event it offers itself.
    service->m_Profiles = tm::make_shared<orb::Profiles>();
    EXPECT_TRUE(service->GetEvent("ProfileReset"));

    const tm::shared_ptr<Double> reloader = tm::make_shared<Double>("reloader");
    reloader->answers = {"CacheReloaded"};
    service->m_CacheReloader = reloader;
    EXPECT_TRUE(service->GetEvent("$CacheReloader:CacheReloaded"));
    // Each half may stand in brackets; the child still receives the bare event name.
    EXPECT_TRUE(service->GetEvent("($CacheReloader):(CacheReloaded)"));
    EXPECT_FALSE(service->GetEvent("$CacheReloader:Other"));
    // The second entry comes from the bracketed form. "Other" is listed as well, so the service
    // passes event names on and leaves the refusal to the child.
    EXPECT_EQ(reloader->asked,
              (std::vector<std::string>{"event:CacheReloaded", "event:CacheReloaded", "event:Other"}));
    // When no item has the name before the colon, there is no child to ask and the event is null.
    EXPECT_FALSE(service->GetEvent("$Missing:CacheReloaded"));
}

// The template arguments each request of a joiner was sent with, in order.
std::vector<std::string> Sections(RecordingNetworkManager& network) {
    std::vector<std::string> sent;
    for (const RecordingNetworkManager::Sent& request : network.sent) {
        const size_t platforms = request.url.find("platforms=");
        const size_t section = request.url.find("section=");
        // `skip` is the length of the key with its equals sign: 10 for "platforms=" and 8 for
        // "section=". A URL with "platforms=stb&section=a" gives "stb/a". If no '&' follows, the
        // count becomes very large and substr stops at the end of the URL. "-" marks a missing
        // key, as opposed to an empty value.
        auto value = [&](size_t at, size_t skip) {
            return at == std::string::npos ? std::string("-")
                                           : request.url.substr(at + skip, request.url.find('&', at) - at - skip);
        };
        sent.push_back(value(platforms, 10) + "/" + value(section, 8));
    }
    return sent;
}

TEST_F(ServiceDataSourceTest, FaqJoinsOneQuestionRequestPerSection) {
    // The first argument is the platform and each later one a section, whether or not they are
    // grouped in brackets. An empty platform is still sent as an empty value and changes the
    // response type to "general_questions". With no section the joiner exists but has nothing to
    // join, so that row's response type is not compared.
    const struct {
        const char* name;
        std::vector<std::string> sent;
        const char* responseType;
    } rows[] = {
        {"protocol:FAQ:stb:a:b", {"stb/a", "stb/b"}, "questions"},
        {"protocol:FAQ:(stb):(a:b)", {"stb/a", "stb/b"}, "questions"},
        {"protocol:FAQ::a:b", {"/a", "/b"}, "general_questions"},
        {"protocol:FAQ:stb:", {}, ""},
    };
    for (const auto& row : rows) {
        // The rows share one network, so requests of the row before must not be counted again.
        kit.network->sent.clear();
        const Provider joiner = service->GetItem(row.name);
        ASSERT_EQ(ClassOf(joiner), "JoinerDataProvider") << row.name;
        // The cast is valid only because the class name was asserted just before.
        const auto& joined = static_cast<tm::data_provider::JoinerDataProvider*>(joiner.get())->m_Joined;
        // Must stop the test on a mismatch, since the loop below would otherwise check the wrong
        // requests or none.
        ASSERT_EQ(joined.size(), row.sent.size()) << row.name;
        for (const Provider& request : joined)
            EXPECT_EQ(Str(static_cast<orb::WebServiceRequestProvider*>(request.get())->m_ResponseType),
                      row.responseType)
                << row.name;
        // Attached before the sent requests are compared; what it records is not examined here.
        EventRecorder events(joiner);
        EXPECT_EQ(Sections(*kit.network), row.sent) << row.name;
    }
}

}  // namespace
}  // namespace mirel
