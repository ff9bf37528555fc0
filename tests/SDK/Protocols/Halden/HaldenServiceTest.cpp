/*
 * Checks the Halden service through its public interface, with a test kit standing in for the
 * application, network, timers, skin folder and settings storage. The tests create a service from
 * a kit, act on it, then compare its getters, its settings record, the captured log or the stored
 * settings file with expected values. Construction itself logs and saves, so a test that counts
 * log lines or compares the file takes its starting point after creation, unless construction is
 * its subject. Tests driven by a table of rows with stored state build a kit for each row, which
 * keeps rows independent.
 */
#include "Core/Exception.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/TransferLimits.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"
#include "Serialization/Json.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"
#include "TestSupport/ScriptedEpgProvider.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::data_provider::JsonProvider;

// Copies by pointer and length, so the result does not depend on a terminating zero. The
// std::string form lets a failed expectation print readable text.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

std::vector<std::string> Texts(const std::vector<tm::CStringA>& list) {
    std::vector<std::string> texts;
    for (const tm::CStringA& text : list) texts.push_back(Str(text));
    return texts;
}

class HaldenServiceTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so settings, skins and services made
    // through this kit do not carry over from one test to the next.
    HaldenServiceKit kit;
};

TEST_F(HaldenServiceTest, ConstructionKeepsTheRecordAndLogsItsSteps) {
    // Must exist before Create, because the lines under test are written during construction. The
    // whole vector is compared, so an extra, missing or reordered line fails.
    LogCapture log;
    tm::shared_ptr<orb::HaldenService> service = kit.Create();
    // The kit's skin has no template files: the template step logs both before the settings are saved.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"I: HaldenService",
                                                     "W: AbsoluteWebService cannot be loaded: halden_requests_product.xml",
                                                     "W: AbsoluteWebService cannot be loaded: halden_requests.xml",
                                                     "I: HaldenService::SaveSettings"}));
    EXPECT_EQ(Str(service->GetName()), "TVService");
    EXPECT_EQ(service->GetNetworkManager().get(), kit.network.get());
    EXPECT_EQ(service->GetTimerManager().get(), kit.time.timers.get());
    EXPECT_EQ(service->GetContentFilter(), kit.dependencies.contentFilter);
    EXPECT_EQ(service->GetApplicationProvider().get(), kit.application.get());
    EXPECT_EQ(service->GetIconSize(), 128);
    EXPECT_EQ(Str(service->GetDefaultVideoProtocol()), "hls");
    EXPECT_EQ(Str(service->GetDefaultDrm()), "verimatrix");
    EXPECT_EQ(Str(service->GetApplicationVersion()), "1.4.2");
    // Private clones of the verb sets: changing one leaves the application's untouched.
    const struct {
        tm::shared_ptr<tm::NetworkOptions> own;
        tm::shared_ptr<tm::NetworkOptions> shared;
        int verb;
    } sets[] = {{service->GetOptionsForGet(), kit.httpOptions->GetOptionsForGet(), tm::OptGet},
                {service->GetOptionsForPost(), kit.httpOptions->GetOptionsForPost(), tm::OptPost},
                {service->GetOptionsForPut(), kit.httpOptions->GetOptionsForPut(), tm::OptPut},
                {service->GetOptionsForDelete(), kit.httpOptions->GetOptionsForDelete(), tm::OptDelete},
                {service->GetOptionsForPatch(), kit.httpOptions->GetOptionsForPatch(), tm::OptPatch}};
    for (const auto& set : sets) {
        // ASSERT rather than EXPECT: the lines below dereference the pointer, so a null set has to
        // end the test here.
        ASSERT_TRUE(set.own);
        // Compares pointers, not contents: the service must hold a separate object, or a change to
        // its options would reach the application's.
        EXPECT_NE(set.own, set.shared) << set.verb;
        EXPECT_TRUE(set.own->FindLong(set.verb)) << set.verb;
        // A copy of the shared set that names the back end's kind.
        EXPECT_EQ(set.own->GetEntries().size(), set.shared->GetEntries().size() + 1) << set.verb;
        EXPECT_EQ(tm::GetRequestKind(*set.own), tm::RequestKind::BackEnd) << set.verb;
    }
}

TEST_F(HaldenServiceTest, ServicesByKey) {
    tm::shared_ptr<orb::HaldenService> service = kit.Create();
    tm::IServiceProvider& provider = *service;
    // The cast selects the interface's own subobject, whose address can differ from that of the
    // whole service under multiple inheritance.
    EXPECT_EQ(provider.GetService(tm::TypeOf<orb::ITVService*>()), static_cast<orb::ITVService*>(service.get()));
    EXPECT_EQ(provider.GetService(tm::TypeOf<orb::IStreamService*>()), static_cast<orb::IStreamService*>(service.get()));
    EXPECT_EQ(provider.GetService(tm::TypeOf<orb::Profiles*>()), service->GetProfiles().get());
    // Null until a provider is set; the same key answers with that provider at the end of the
    // test.
    EXPECT_EQ(provider.GetService(tm::TypeOf<orb::IEpgV2AsyncProvider*>()), nullptr);
    EXPECT_EQ(provider.GetService(tm::TypeOf<orb::IWebService*>()), nullptr);
    // Lookup goes by supported key, not by what the object happens to be: its own class and
    // DataSource, a type it converts to, both give null.
    EXPECT_EQ(provider.GetService(tm::TypeOf<orb::HaldenService*>()), nullptr);
    EXPECT_EQ(provider.GetService(tm::TypeOf<tm::DataSource*>()), nullptr);

    tm::shared_ptr<orb::IEpgV2AsyncProvider> epg(new ScriptedEpgProvider());
    service->SetEpgProvider(epg);
    EXPECT_EQ(provider.GetService(tm::TypeOf<orb::IEpgV2AsyncProvider*>()), epg.get());
}

TEST_F(HaldenServiceTest, ChannelListAndLookupById) {
    tm::shared_ptr<orb::HaldenService> service = kit.Create();
    EXPECT_FALSE(service->IsChannelListLoaded());
    // A lookup before any list is set gives null instead of failing.
    EXPECT_EQ(service->FindChannelById("7"), nullptr);

    tm::shared_ptr<tm::data_provider::ElementsArray> list = tm::data_provider::ElementsArray::Create();
    // The order matters. "70" stands ahead of "7" to catch prefix matching, the element without an
    // id must be skipped over, and the two "7" entries differ only in n, to show which duplicate
    // is found.
    const tm::shared_ptr<JsonProvider> channels[] = {JsonAnswer(R"({"id":"70"})"), JsonAnswer(R"({"name":"no id"})"),
                                                     JsonAnswer(R"({"id":"7","n":1})"),
                                                     JsonAnswer(R"({"id":"7","n":2})")};
    for (const auto& channel : channels) list->m_Elements.push_back(channel);
    service->SetChannelList(list);
    EXPECT_TRUE(service->IsChannelListLoaded());
    // The first of two equal ids wins, so index 2 is expected and not index 3.
    EXPECT_EQ(service->FindChannelById("7"), channels[2]);
    EXPECT_EQ(service->FindChannelById("70"), channels[0]);
    EXPECT_EQ(service->FindChannelById("0"), nullptr);
    // An empty id must not match the element that has no id.
    EXPECT_EQ(service->FindChannelById(""), nullptr);

    // The lookup follows the list as it changes after it was indexed.
    const tm::shared_ptr<JsonProvider> added = JsonAnswer(R"({"id":"8"})");
    list->m_Elements.push_back(added);
    EXPECT_EQ(service->FindChannelById("8"), added);
    // The count stays at five here, so a lookup that only watched the list's size would still find
    // "70".
    list->m_Elements[0] = JsonAnswer(R"({"id":"71"})");  // replaced in place
    EXPECT_EQ(service->FindChannelById("70"), nullptr);
    EXPECT_EQ(service->FindChannelById("71"), list->m_Elements[0]);
    // Index 2 holds the entry with n 1. Once it is gone, the duplicate with n 2 moves into its
    // place and becomes the answer for "7".
    list->m_Elements.erase(list->m_Elements.begin() + 2);  // the first "7"
    EXPECT_EQ(service->FindChannelById("7"), channels[3]);

    // A new list replaces the old one entirely, so "8" is no longer found.
    service->SetChannelList(tm::data_provider::ElementsArray::Create());
    EXPECT_EQ(service->FindChannelById("8"), nullptr);
    EXPECT_TRUE(service->IsChannelListLoaded());  // loaded, if empty
}

TEST_F(HaldenServiceTest, SkinListFromTheSkinFolder) {
    const struct {
        const char* file;  // null: no file
        // Only Skin elements under a Skins root count, and an empty one still yields an empty
        // name. Truncated XML yields no names at all, not even the complete "Adult" before the
        // break.
        std::vector<std::string> skins;
    } rows[] = {
        {nullptr, {}},
        {"<Skins><Skin>Adult</Skin><Skin>Kids</Skin><Other>x</Other><Skin></Skin></Skins>", {"Adult", "Kids", ""}},
        {"<Skins/>", {}},
        {"<Themes><Skin>Adult</Skin></Themes>", {}},
        {"<Skins><Skin>Adult</Skin><Skin>Kids", {}},
    };
    for (const auto& row : rows) {
        // A kit for each row keeps one row's skin file from being seen by the next.
        HaldenServiceKit local;
        if (row.file) local.skins.Write("skins_list.xml", row.file);
        tm::shared_ptr<orb::HaldenService> service = local.Create();
        EXPECT_EQ(Texts(service->GetSkins()), row.skins) << (row.file ? row.file : "(none)");
    }
}

TEST_F(HaldenServiceTest, StoreTokens) {
    const struct {
        const char* answer;  // null: no answer
        const char* access;
        const char* refresh;
        // Starting from A1 and R1, a string replaces the token, an explicit null clears it, and a
        // missing key or a value of another type keeps it. Any answer is followed by a save, even
        // "{}", but a null answer is not.
        bool saved;
    } rows[] = {
        {R"({"access_token":"A2","refresh_token":"R2","expires_in":3600})", "A2", "R2", true},
        {R"({"access_token":null,"refresh_token":"R2"})", "", "R2", true},
        {R"({"access_token":"A2"})", "A2", "R1", true},
        {R"({"access_token":5,"refresh_token":["x"]})", "A1", "R1", true},
        {"{}", "A1", "R1", true},
        {nullptr, "A1", "R1", false},
    };
    for (const auto& row : rows) {
        HaldenServiceKit local;
        tm::shared_ptr<orb::HaldenService> service = local.Create();
        service->SetAccessToken("A1");
        service->SetRefreshToken("R1");
        // Started after Create, whose own SaveSettings line would otherwise be counted.
        LogCapture log;
        service->StoreTokens(row.answer ? JsonAnswer(row.answer) : nullptr);
        const orb::HaldenSettings& s = service->GetSettings();
        EXPECT_EQ(Str(s.AccessToken), row.access) << (row.answer ? row.answer : "(null)");
        EXPECT_EQ(Str(s.RefreshToken), row.refresh) << (row.answer ? row.answer : "(null)");
        EXPECT_EQ(log.Count("I: HaldenService::SaveSettings"), row.saved ? 1u : 0u);
        // Without a save the stored record never received A1 and R1, so there is nothing to
        // reload.
        if (!row.saved) continue;
        // A second service from the same kit starts from the stored settings, which shows that the
        // tokens were written out and not just changed in memory.
        tm::shared_ptr<orb::HaldenService> reloaded = local.Create();
        EXPECT_EQ(Str(reloaded->GetSettings().AccessToken), row.access);
        EXPECT_EQ(Str(reloaded->GetSettings().RefreshToken), row.refresh);
    }
}

TEST_F(HaldenServiceTest, StoreDeviceToken) {
    tm::shared_ptr<orb::HaldenService> service = kit.Create();
    service->StoreDeviceToken(JsonAnswer(R"({"data":{"device_token":"dev-1","id":3}})"));
    EXPECT_EQ(Str(service->GetDeviceToken()), "dev-1");

    // The token is read only from inside "data": one answer lacks it there, one has it at the top
    // level, and one is empty. All three fail with the same message.
    for (const char* answer : {R"({"data":{"id":3}})", R"({"device_token":"top-level"})", "{}"}) {
        try {
            service->StoreDeviceToken(JsonAnswer(answer));
            // Reached only if nothing was thrown; it records the failure and lets the remaining
            // answers run.
            ADD_FAILURE() << "no exception: " << answer;
        } catch (const tm::Exception& e) {
            EXPECT_EQ(e.Message(), "TMCHECKM: CStringA value not found: device_token") << answer;
        }
        // A failed store leaves the earlier token in place.
        EXPECT_EQ(Str(service->GetDeviceToken()), "dev-1") << answer;
    }
    // Unlike StoreTokens, which ignores a null answer, this method throws.
    EXPECT_THROW(service->StoreDeviceToken(nullptr), tm::Exception);
}

TEST_F(HaldenServiceTest, SettersReplaceOneTextWithoutSaving) {
    tm::shared_ptr<orb::HaldenService> service = kit.Create();
    // Read after Create, because construction writes the settings.
    const std::string stored = kit.SettingsFile();
    service->SetUsername("user");
    service->SetPassword("pw");
    service->SetAccessToken("acc");
    service->SetRefreshToken("ref");
    service->SetMulticastAuthServer("https://auth");
    service->SetConnectionServer("https://api2");
    const orb::HaldenSettings& s = service->GetSettings();
    // The four values differ, so a setter that wrote to the wrong field would change the joined
    // text.
    EXPECT_EQ(Str(s.Username) + Str(s.Pwd) + Str(s.AccessToken) + Str(s.RefreshToken), "userpwaccref");
    EXPECT_EQ(Str(s.MulticastAuthServer), "https://auth");
    EXPECT_EQ(Str(service->GetConnectionServer()), "https://api2");
    EXPECT_EQ(kit.SettingsFile(), stored);
}

TEST_F(HaldenServiceTest, UpdateCurrentUserWithoutACurrentProfileChangesNothing) {
    tm::shared_ptr<orb::HaldenService> service = kit.Create();
    service->GetSettings().CurrentUser = "p1";
    LogCapture log;
    service->UpdateCurrentUser();
    EXPECT_EQ(Str(service->GetSettings().CurrentUser), "p1");
    // No log lines also means no SaveSettings line, so nothing was saved.
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(HaldenServiceTest, WeakPointersSeeTheServiceGo) {
    tm::shared_ptr<orb::HaldenService> service = kit.Create();
    const tm::weak_ptr<orb::HaldenService> asService(service);
    const tm::weak_ptr<orb::ITVService> asPlugin(service);
    const tm::weak_ptr<orb::IStreamService> asStream(service);
    const tm::weak_ptr<tm::DataSource> asSource(service);
    // The weak pointer must keep the address adjusted for the interface, not the one of the whole
    // object.
    EXPECT_EQ(asStream.get(), static_cast<orb::IStreamService*>(service.get()));
    EXPECT_EQ(asService.get(), service.get());
    // Drops the last owner. All four weak pointers expire together, whichever base they were typed
    // for, which also shows that neither the kit nor the service itself keeps a strong reference.
    service.reset();
    EXPECT_TRUE(asService.expired() && asPlugin.expired() && asStream.expired() && asSource.expired());
}

}  // namespace
}  // namespace mirel
