/*
 * Checks how the service loads HaldenSettings.xml when it is created and writes it back in
 * SaveSettings, by comparing the stored file, the settings in memory, the log and the terminal
 * output. The usual path is to plant or save a file through the kit, create a service on the same
 * folder, and look at what it took over and what it left on disk. Stored secrets also depend on a
 * key file, so two tests act on the key folder between saves, and the order of those steps decides
 * which key is in use. The last test needs no service and checks the settings record alone.
 */
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Serialization/DataProtection.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace mirel {
namespace {

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The attribute's value in the stored file; "<absent>" when the file has none.
std::string Attribute(const std::string& file, const std::string& name) {
    // The leading space makes the name match as a whole: looking for ClientId must not hit the
    // tail of IptvClientId, where the character before it is a "v" and not a space.
    const std::string key = " " + name + "=\"";
    const size_t start = file.find(key);
    if (start == std::string::npos) return "<absent>";
    const size_t begin = start + key.size();
    // The value ends at the next quote, so the text comes back as stored, with any XML escapes
    // still in it.
    return file.substr(begin, file.find('"', begin) - begin);
}

// Tells an encrypted value from plain text by its form alone. The minimum length matters: without
// it an empty value would pass, since it holds no character outside the hex digits. A plain
// "acc-123" fails twice, with 7 characters and a dash.
bool IsLongHex(const std::string& text) {
    return text.size() >= 40 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

class HaldenSettingsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one begins with its own kit.
    // Within a test, several calls of kit.Create() share the settings folder, which is how a later
    // service reads what an earlier one saved.
    HaldenServiceKit kit;
};

TEST_F(HaldenSettingsTest, FirstStartWritesTheDefaults) {
    // Without this check a file left in the folder would be loaded, and the test would no longer
    // show a first start.
    ASSERT_FALSE(kit.settings.Exists("HaldenSettings.xml"));
    tm::shared_ptr<orb::HaldenService> service = kit.Create();
    // The server comes from a default record while the ids below are spelled out. A changed
    // default id therefore fails here, but a changed server only has to keep the form checked at
    // the end.
    const std::string server = Str(orb::HaldenSettings().ConnectionServer);
    EXPECT_EQ(kit.SettingsFile(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Settings ConnectionServer=\"" + server +
                  "\" ClientId=\"7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93\""
                  " ClientSecret=\"a4c7e1f0-9b3d-4e62-a7f1-5c08d9b2e364\""
                  " IptvClientId=\"0e9f2a7c-b41d-4c38-8e5a-f73b61d0c2a8\""
                  " IptvClientSecret=\"c3b60a8e-d7f2-4b19-b4c6-2e91a7f05d3b\" Locale=\"en\"/>\n");
    // A save goes through a temporary file that then replaces the target, so none may be left over
    // after a save that worked.
    EXPECT_FALSE(kit.settings.Exists("HaldenSettings.xml.tmp"));
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // test for the prefix.
    EXPECT_EQ(server.rfind("https://", 0), 0u);
    EXPECT_NE(server.back(), '/');
}

TEST_F(HaldenSettingsTest, FileWithOnlyTheServerKeepsEveryOtherDefault) {
    // The file has to be in place before Create(), because the service reads it while it is being
    // built.
    kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
    tm::shared_ptr<orb::HaldenService> service = kit.Create();
    // Comparing with a default record instead of literals keeps this test about the merging of
    // file and defaults, whatever the default ids are.
    const orb::HaldenSettings defaults;
    const orb::HaldenSettings& s = service->GetSettings();
    EXPECT_EQ(Str(s.ConnectionServer), "https://api.test");
    EXPECT_EQ(Str(service->GetConnectionServer()), "https://api.test");
    EXPECT_EQ(s.ClientId, defaults.ClientId);
    EXPECT_EQ(s.ClientSecret, defaults.ClientSecret);
    EXPECT_EQ(s.IptvClientId, defaults.IptvClientId);
    EXPECT_EQ(s.IptvClientSecret, defaults.IptvClientSecret);
    EXPECT_EQ(Str(s.Locale), "en");
    EXPECT_TRUE(s.MulticastAuthServer.IsEmpty() && s.Username.IsEmpty() && s.Pwd.IsEmpty() && s.AccessToken.IsEmpty() &&
                s.RefreshToken.IsEmpty() && s.CurrentUser.IsEmpty() && s.RegionUid.IsEmpty() && s.ClientConfig.empty());
    // The multicast state is never stored, so it is still "not known" (-1) until a network answer
    // sets it.
    EXPECT_EQ(service->GetMulticastState(), -1);
}

TEST_F(HaldenSettingsTest, SecretsRoundTripEncryptedAndRunTimeMembersStayOut) {
    {
        // The inner block ends this service before the next one is created, so the values checked
        // further down can have come only from the file.
        tm::shared_ptr<orb::HaldenService> service = kit.Create();
        orb::HaldenSettings& s = service->GetSettings();
        // This has to come before the tokens are set: a change of the value, here from -1 to 0,
        // empties both tokens, and there would be nothing left to store.
        s.SetMulticastSupported(0);
        s.Username = "anna";
        // The space and the markup characters have to survive encryption, the XML file and
        // decryption unchanged.
        s.Pwd = "pass w0rd&<>";
        s.AccessToken = "acc-123";
        s.RefreshToken = "ref-456";
        s.RegionUid = "r1";
        s.ClientConfig = {"stb", "player"};
        // This member, the client address and the signed-in mark belong to the running program.
        // They get values here so that their absence from the file means something.
        s.PreviousAccessToken = "old-acc";
        s.ClientAddress = "10.0.0.7";
        s.LoggedIn = 1;
        LogCapture log;
        service->SaveSettings();
        // The password is searched for without its markup characters, so that a copy escaped for
        // XML, such as "pass w0rd&amp;", would be found as well.
        for (const char* secret : {"pass w0rd", "acc-123", "ref-456"}) EXPECT_FALSE(log.ContainsText(secret));
    }
    const std::string file = kit.SettingsFile();
    for (const char* secret : {"pass w0rd", "acc-123", "ref-456", "old-acc", "10.0.0.7"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    // Absence of the plain text alone would also hold if the secrets had been dropped. The hex
    // check shows that something was stored in their place.
    for (const char* name : {"Pwd", "AccessToken", "RefreshToken"})
        EXPECT_TRUE(IsLongHex(Attribute(file, name))) << name;
    EXPECT_EQ(Attribute(file, "Username"), "anna");
    for (const char* name : {"PreviousAccessToken", "ClientAddress", "LoggedIn", "MulticastSupported"})
        EXPECT_EQ(Attribute(file, name), "<absent>") << name;
    // The string-array form after the attributes.
    EXPECT_NE(file.find("<ClientConfig>stb</ClientConfig>\n    <ClientConfig>player</ClientConfig>"), std::string::npos)
        << file;

    // The second service starts from the file alone. Stored members return with their values,
    // while run-time members are back at their defaults: LoggedIn goes from 1 to 0 and the
    // multicast state from 0 to -1.
    tm::shared_ptr<orb::HaldenService> again = kit.Create();
    const orb::HaldenSettings& s = again->GetSettings();
    EXPECT_EQ(Str(s.Pwd), "pass w0rd&<>");
    EXPECT_EQ(Str(s.AccessToken), "acc-123");
    EXPECT_EQ(Str(s.RefreshToken), "ref-456");
    EXPECT_EQ(Str(s.RegionUid), "r1");
    ASSERT_EQ(s.ClientConfig.size(), 2u);
    EXPECT_EQ(Str(s.ClientConfig[1]), "player");
    EXPECT_TRUE(s.PreviousAccessToken.IsEmpty() && s.ClientAddress.IsEmpty());
    EXPECT_EQ(s.LoggedIn, 0);
    EXPECT_EQ(s.GetMulticastSupported(), -1);
}

TEST_F(HaldenSettingsTest, EmptyAccessTokenIsNotWritten) {
    tm::shared_ptr<orb::HaldenService> service = kit.Create();
    service->GetSettings().AccessToken = "a";
    service->SaveSettings();
    // The attribute must be seen in the file first. Otherwise the final check would also pass if
    // the token were never written at all.
    ASSERT_NE(Attribute(kit.SettingsFile(), "AccessToken"), "<absent>");
    service->SetAccessToken("");  // sign-out
    service->SaveSettings();
    EXPECT_EQ(Attribute(kit.SettingsFile(), "AccessToken"), "<absent>");
}

// A file that does not parse, or is no settings document, is set aside and
// said on the terminal (no assertion text in the log); the defaults serve and
// are written in its place.
TEST_F(HaldenSettingsTest, AFileOfAnotherShapeIsSetAsideAndSaid) {
    // Each case gives the planted content and the reason expected in the message, which is the
    // same on the terminal and in the log.
    struct Case {
        const char* name;
        const char* content;
        const char* reason;
        const char* parser;  // the parser's own words, in the log only; null: none
    };
    // The first content breaks off where an attribute value should stand, so the parser itself
    // fails. The second is well-formed and fails only on its top element, so there are no parser
    // words to expect.
    const Case cases[] = {
        {"malformed", R"(<Settings ConnectionServer="https://x" ClientId=>)", "it is not well-formed XML at line 1",
         "XmlParsing error: XML_ERROR_PARSING_ATTRIBUTE at line 1"},
        {"another top element", R"(<config><a Username="anna"/></config>)", "its top element is config, not Settings",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a kit of its own, because the files set aside by one case would change
        // the names used in the next.
        HaldenServiceKit own;
        own.settings.Write("HaldenSettings.xml", c.content);
        // The first set-aside name is already taken, so the earlier file has to move on to .bad.1
        // and must not be overwritten. Both files are read back below.
        own.settings.Write("HaldenSettings.xml.bad", "set aside earlier");
        LogCapture log;
        ::testing::internal::CaptureStderr();
        tm::shared_ptr<orb::HaldenService> service = own.Create();
        // This also ends the capture. GoogleTest allows one stderr capture at a time, so each has
        // to be closed before the next case opens another.
        const std::string terminal = ::testing::internal::GetCapturedStderr();
        const std::string said = own.settings.Path("HaldenSettings.xml") + " cannot be read (" + c.reason +
                                 "); set aside as HaldenSettings.xml.bad: sign-in is asked again";
        // The leading ": " leaves room for whatever prefix the terminal line carries, and the line
        // break shows that nothing follows the message.
        EXPECT_NE(terminal.find(": " + said + "\n"), std::string::npos) << terminal;
        EXPECT_EQ(terminal.find("XML_ERROR"), std::string::npos) << terminal;
        EXPECT_TRUE(log.Contains("W: " + said)) << log.Text();
        if (c.parser)
            EXPECT_TRUE(log.Contains("I: " + own.settings.Path("HaldenSettings.xml") + ": " + c.parser)) << log.Text();
        EXPECT_FALSE(log.ContainsText("Assert")) << log.Text();
        EXPECT_EQ(service->GetSettings().ConnectionServer, orb::HaldenSettings().ConnectionServer);
        // The viewer's file is moved with its content untouched, so whatever it held can still be
        // looked up by hand.
        EXPECT_EQ(own.settings.Read("HaldenSettings.xml.bad"), c.content);
        EXPECT_EQ(own.settings.Read("HaldenSettings.xml.bad.1"), "set aside earlier");
        // The constructor's save wrote a fresh file.
        EXPECT_EQ(Attribute(own.SettingsFile(), "ClientId"), "7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93");
    }
}

// A file that may hold the viewer's sign-in but cannot be read, or not moved
// aside, stays as it is: the service runs on the defaults (sign-in is asked)
// and never saves over it.
TEST_F(HaldenSettingsTest, AFileThatCannotBeReadOrSetAsideIsKeptAndNeverSavedOver) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* said;  // after the file's path
        // Puts the unreadable object in place of the settings file. The lambdas below capture
        // nothing, which is what lets them convert to a plain function pointer.
        void (*plant)(const ScratchFolder& folder);
    };
    // Opening a pipe that has no writer blocks, so the kind of file has to be known before any
    // read. In the third case the file could be read but is not XML, and it is the move aside that
    // fails. The "@" there marks the folder's path, known only at run time.
    const Case cases[] = {
        {"a pipe",
         " cannot be read (it is not a plain file); it is kept as it is and not written: sign-in is asked this run",
         [](const ScratchFolder& folder) { ::mkfifo(folder.Path("HaldenSettings.xml").c_str(), 0600); }},
        {"a folder", " cannot be read (it is a folder); it is kept as it is and not written: sign-in is asked this run",
         [](const ScratchFolder& folder) { fs::create_directories(folder.Path("HaldenSettings.xml/inside")); }},
        {"not XML, and every set-aside name taken, the oldest a folder with files",
         " cannot be read (it is not well-formed XML at line 1) nor moved to HaldenSettings.xml.bad "
         "(@/HaldenSettings.xml.bad.2 cannot be removed: Directory not empty); it is kept as it is and not written: "
         "sign-in is asked this run",
         [](const ScratchFolder& folder) {
             folder.Write("HaldenSettings.xml", "<Settings Username=");
             folder.Write("HaldenSettings.xml.bad", "earlier");
             folder.Write("HaldenSettings.xml.bad.1", "earlier still");
             // Making room in the row of set-aside names means removing the oldest one. A folder
             // with something in it cannot be removed, so the settings file has nowhere to go.
             fs::create_directories(folder.Path("HaldenSettings.xml.bad.2/inside"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HaldenServiceKit own;
        c.plant(own.settings);
        // The type is read without opening the object, which would block on the pipe, and is
        // compared with the type found after the attempted save.
        const auto before = fs::symlink_status(own.settings.Path("HaldenSettings.xml")).type();
        LogCapture log;
        ::testing::internal::CaptureStderr();
        tm::shared_ptr<orb::HaldenService> service = own.Create();
        const std::string terminal = ::testing::internal::GetCapturedStderr();
        std::string said = c.said;
        // Only the third message holds the mark; the other two are used as they are.
        if (const size_t at = said.find('@'); at != std::string::npos) said.replace(at, 1, own.settings.Root());
        EXPECT_NE(terminal.find(own.settings.Path("HaldenSettings.xml") + said + "\n"), std::string::npos) << terminal;
        EXPECT_TRUE(log.ContainsText(own.settings.Path("HaldenSettings.xml") + said)) << log.Text();
        EXPECT_EQ(service->GetSettings().ConnectionServer, orb::HaldenSettings().ConnectionServer);
        EXPECT_TRUE(service->GetSettings().Username.IsEmpty());
        // There must be something new to store, so that the untouched file below is due to the
        // refusal to save and not to unchanged settings.
        service->GetSettings().Username = "someone";
        service->SaveSettings();
        EXPECT_TRUE(log.Contains("W: HaldenService::SaveSettings: HaldenSettings.xml could not be read and is kept; "
                                 "not saved"));
        EXPECT_EQ(fs::symlink_status(own.settings.Path("HaldenSettings.xml")).type(), before);
        // The content is read back only for the regular file, which is the third case. The pipe
        // and the folder are covered by the type check above.
        if (before == fs::file_type::regular) EXPECT_EQ(own.SettingsFile(), "<Settings Username=");
    }
}

// A key file found empty is set aside and a new key made: the secrets stored
// with the old key are absent (sign-in is asked, no ciphertext goes out as a
// password), and the next sign-in's are stored and read again.
TEST_F(HaldenSettingsTest, SecretsOfALostKeyAreAbsentAndTheNextSignInIsKept) {
    {
        // This service stores three secrets under the first key and is gone before that key is
        // damaged.
        tm::shared_ptr<orb::HaldenService> service = kit.Create();
        service->GetSettings().Username = "anna";
        service->GetSettings().Pwd = "old password";
        service->GetSettings().AccessToken = "acc";
        service->GetSettings().RefreshToken = "ref";
        service->SaveSettings();
    }
    // The unnamed stream opens the key file with truncation and closes it at the end of the
    // statement, which leaves the file in place with no bytes.
    std::ofstream(tm::GetDataProtectionKeyPath().CStr(), std::ios::trunc);  // the key's bytes are lost
    // It is the same folder as before. Setting it again has the next service start from the
    // emptied key file instead of a key loaded earlier.
    tm::SetDataProtectionFolder(tm::TDesC8(kit.keys.Root().c_str()));
    LogCapture log;
    ::testing::internal::CaptureStderr();
    {
        tm::shared_ptr<orb::HaldenService> service = kit.Create();
        const orb::HaldenSettings& s = service->GetSettings();
        // The user name is stored in plain text, so it outlives the key; only the three protected
        // values are lost.
        EXPECT_EQ(Str(s.Username), "anna");
        EXPECT_TRUE(s.Pwd.IsEmpty() && s.AccessToken.IsEmpty() && s.RefreshToken.IsEmpty());
        for (const char* name : {"Pwd", "AccessToken", "RefreshToken"})
            EXPECT_TRUE(log.Contains(std::string("W: Protected value cannot be decrypted, treated as absent: ") + name));
        service->GetSettings().Pwd = "new password";
        service->SaveSettings();
    }
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(" is empty: set aside as "), std::string::npos);
    // This is the wording of a save that failed for want of a key. Its absence shows that the new
    // password was stored under the new key.
    EXPECT_FALSE(log.ContainsText("HaldenSettings.xml was not changed")) << log.Text();
    // Once more the key has to come from the folder, which shows that the new key was itself
    // written to disk and fits the stored password.
    tm::SetDataProtectionFolder(tm::TDesC8(kit.keys.Root().c_str()));
    EXPECT_EQ(Str(kit.Create()->GetSettings().Pwd), "new password");
}

TEST_F(HaldenSettingsTest, FailedSaveLogsAndKeepsThePreviousFile) {
    tm::shared_ptr<orb::HaldenService> service = kit.Create();
    service->GetSettings().Username = "first";
    service->SaveSettings();
    const std::string before = kit.SettingsFile();
    // From here on memory and file differ, so a save that went through in spite of the failure
    // would show up in the comparison with the earlier content.
    service->GetSettings().Username = "second";
    {
        // No key can be made: the protected password cannot be stored.
        kit.keys.Write("blocker", "a file");
        // The folder lies below "blocker", which is a plain file, so it cannot be created and no
        // key can be stored in it.
        tm::SetDataProtectionFolder(tm::TDesC8(kit.keys.Path("blocker/Mirel").c_str()));
        // A secret has to be present for the save to need the key.
        service->GetSettings().Pwd = "pw";
        LogCapture log;
        service->SaveSettings();
        EXPECT_TRUE(log.Contains("E: HaldenService::SaveSettings: TMCHECKM: Data protection has no key; "
                                 "HaldenSettings.xml was not changed"))
            << log.Text();
        EXPECT_FALSE(log.ContainsText("pw\""));
        EXPECT_EQ(kit.SettingsFile(), before);
        // The key folder and the empty password are restored so that the second failure below
        // comes from the file alone.
        tm::SetDataProtectionFolder(tm::TDesC8(kit.keys.Root().c_str()));
        service->GetSettings().Pwd.Empty();
    }
    {
        // The temporary file is written but cannot replace the target (a folder now).
        std::filesystem::remove(kit.settings.Path("HaldenSettings.xml"));
        // Writing a file below that name turns HaldenSettings.xml into a folder with content, and
        // a file cannot be renamed over such a folder.
        kit.settings.Write("HaldenSettings.xml/keep", "x");
        LogCapture log;
        service->SaveSettings();
        EXPECT_TRUE(log.Contains("E: HaldenService::SaveSettings: cannot write HaldenSettings.xml; "
                                 "the previous file is kept"))
            << log.Text();
        EXPECT_EQ(kit.settings.Read("HaldenSettings.xml/keep"), "x");
        // The one entry left is the folder itself, so the temporary file was removed after the
        // failed replacement.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(kit.settings.Root()), {}), 1);
    }
}

TEST(HaldenSettingsRecordTest, MulticastSwitchesClientAndDropsTokensOnChange) {
    orb::HaldenSettings s;
    const struct {
        int32_t value;
        bool multicast;
    } rows[] = {{-1, false}, {0, false}, {1, true}, {2, true}};
    // The getters are compared by address and not by text. This shows which member was chosen even
    // if both held the same id.
    for (const auto& row : rows) {
        s.SetMulticastSupported(row.value);
        EXPECT_EQ(s.IsMulticastNetwork(), row.multicast) << row.value;
        EXPECT_EQ(&s.GetClientId(), row.multicast ? &s.IptvClientId : &s.ClientId) << row.value;
        EXPECT_EQ(&s.GetClientSecret(), row.multicast ? &s.IptvClientSecret : &s.ClientSecret) << row.value;
    }
    s.AccessToken = "a";
    s.RefreshToken = "r";
    // The loop above left the value at 2, so setting 2 again is no change and the tokens stay. The
    // step from 2 to 0 below is a change and empties both.
    s.SetMulticastSupported(2);  // unchanged
    EXPECT_EQ(Str(s.AccessToken), "a");
    s.SetMulticastSupported(0);
    EXPECT_TRUE(s.AccessToken.IsEmpty() && s.RefreshToken.IsEmpty());
}

}  // namespace
}  // namespace mirel
