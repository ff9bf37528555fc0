/*
 * Exercises the audio and browser services through what can be seen from outside: log lines,
 * values handed to a recording player, and files written by small shell scripts. The audio tests
 * install an application object that offers the player, because the service finds it through the
 * application's service provider. The browser tests start real child processes, so they wait with
 * a time limit, and results reach the caller only when the current dispatch queue is processed.
 * Log captures are created just before the calls they are meant to observe, which keeps earlier
 * lines out of the counts.
 */
#include "Core/DispatchQueue.h"
#include "Core/Functor.h"
#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"
#include "Video/AudioService.h"
#include "Video/BrowserService.h"
#include "Video/DummyMediaPlayer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace mirel {
namespace {

using tm::audio::AudioServiceWindows;

// The file an opener script writes, once it is there (the opener runs detached).
std::string ReadOnceWritten(const std::string& path) {
    // The limit keeps a script that never runs from hanging the test. In that case the file cannot
    // be opened and the result is an empty string, which fails the caller's comparison.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A player that notes the volumes it is given.
class VolumePlayer : public tm::DummyMediaPlayer {
public:
    VolumePlayer() : DummyMediaPlayer(nullptr, "volume") {}
    // Keeps every call in order, so tests can check how often the player was told as well as the
    // last value.
    void SetVolume(float volume) override { volumes.push_back(volume); }
    std::vector<float> volumes;
};

// The running application: offers the player as the service tm::IMediaPlayer.
class PlayerApplication : public tm::IServiceProvider {
public:
    // Registers itself for the whole process and withdraws in the destructor. Tests declare it
    // before the audio service, so it is destroyed after the service.
    PlayerApplication() { tm::SetApplicationServiceProvider(this); }
    ~PlayerApplication() override { tm::ClearApplicationServiceProvider(); }
    void* GetService(const tm::TypeDesc* type) override {
        // The cast to the interface comes before the conversion to void*, because the receiver can
        // only turn the pointer back into the exact type it was made from. Other types get null.
        return type == tm::TypeOf<tm::IMediaPlayer*>() ? static_cast<tm::IMediaPlayer*>(player.get()) : nullptr;
    }
    tm::shared_ptr<VolumePlayer> player{new VolumePlayer()};
};

TEST(AudioService, SetVolumeStoresTheLevelOnBothChannelsAndTellsThePlayer) {
    PlayerApplication app;
    LogCapture log;
    AudioServiceWindows audio;
    EXPECT_TRUE(audio.ApplyVolume());
    // A new service starts at full level: 20 steps, with all 16 bits set for each of the two
    // channels.
    EXPECT_EQ(audio.GetWaveOutVolume(), 0xFFFFFFFFu);
    EXPECT_EQ(audio.GetVolume(), 20);

    audio.SetVolume(10);
    // Level 10 of 20 is 10 * 65535 / 20 = 32767.5, rounded up to 32768 or 0x8000. The same value
    // goes into the upper and lower half of the wave-out volume, and the player receives 10 / 20 =
    // 0.5.
    EXPECT_EQ(audio.GetStoredVolume(), 32768);
    EXPECT_EQ(audio.GetWaveOutVolume(), 0x80008000u);
    EXPECT_EQ(audio.GetVolume(), 10);
    // Exactly one entry, so ApplyVolume above told the player nothing.
    EXPECT_EQ(app.player->volumes, (std::vector<float>{0.5f}));
    EXPECT_TRUE(log.Contains("I: AudioService::SetVolume :10"));

    // Out of range levels are clamped, never wrapped.
    struct Row {
        int32_t level;
        int32_t expected;
        uint32_t waveOut;
    };
    // 25 is cut to 20 and -3 is raised to 0. Level 1 gives 65535 / 20 = 3276.75, rounded to 3277
    // or 0x0CCD, and must still be read back as 1 after the rounding.
    for (const Row& row : {Row{25, 20, 0xFFFFFFFFu}, Row{-3, 0, 0u}, Row{1, 1, 0x0CCD0CCDu}}) {
        audio.SetVolume(row.level);
        EXPECT_EQ(audio.GetVolume(), row.expected) << row.level;
        EXPECT_EQ(audio.GetWaveOutVolume(), row.waveOut) << row.level;
    }

    EXPECT_EQ(audio.GetMaxVolume(), 20);
    EXPECT_EQ(audio.GetMinVolume(), 0);
    EXPECT_TRUE(log.Contains("I: AudioService::GetMaxVolume :20"));
    EXPECT_TRUE(log.Contains("I: AudioService::GetMinVolume :0"));
}

TEST(AudioService, MuteIsSilentUntilMuteOff) {
    PlayerApplication app;
    AudioServiceWindows audio;
    audio.SetVolume(10);
    // Forgets the 0.5 from SetVolume, so that only calls caused by muting are counted below.
    app.player->volumes.clear();

    LogCapture log;
    audio.MuteOff();  // not muted: only the line
    EXPECT_TRUE(app.player->volumes.empty());
    EXPECT_EQ(audio.GetWaveOutVolume(), 0x80008000u);

    // Muting twice logs twice but silences the player only once, and a single MuteOff is enough
    // afterwards: mutes are not counted.
    audio.MuteOn();
    audio.MuteOn();
    EXPECT_EQ(log.Count("I: AudioService::MuteOn"), 2u);
    EXPECT_EQ(app.player->volumes, (std::vector<float>{0.0f}));
    EXPECT_EQ(audio.GetWaveOutVolume(), 0u);
    // Muting leaves the stored level alone, which is what MuteOff later goes back to.
    EXPECT_EQ(audio.GetVolume(), 10);
    EXPECT_TRUE(audio.IsMute());
    EXPECT_TRUE(log.Contains("I: AudioService::IsMute : 1"));

    // While muted a new level is only stored.
    audio.SetVolume(4);
    EXPECT_EQ(audio.GetWaveOutVolume(), 0u);
    EXPECT_EQ(app.player->volumes.size(), 1u);

    // Applies the level set during the mute, not the one before it: 4 / 20 = 0.2 for the player
    // and 4 * 65535 / 20 = 13107, or 0x3333, for each channel.
    audio.MuteOff();
    EXPECT_EQ(log.Count("I: AudioService::MuteOff"), 2u);
    EXPECT_FALSE(audio.IsMute());
    EXPECT_EQ(audio.GetVolume(), 4);
    EXPECT_EQ(app.player->volumes.back(), 0.2f);
    EXPECT_EQ(audio.GetWaveOutVolume(), 0x33333333u);
}

TEST(AudioService, WorksWithoutARunningApplication) {
    // No PlayerApplication exists here, so no player can be found; the level must still be kept
    // through a mute.
    AudioServiceWindows audio;
    audio.SetVolume(5);
    audio.MuteOn();
    audio.MuteOff();
    EXPECT_EQ(audio.GetVolume(), 5);
}

TEST(BrowserServiceFake, LogsWithoutTheUrlAndCallsBackAtOnce) {
    LogCapture log;
    tm::shared_ptr<tm::browser::BrowserServiceFake> browser(
        new tm::browser::BrowserServiceFake(nullptr, "TestBrowserSource.xml"));
    browser->OpenBrowser("https://pay.example/?token=secret");
    browser->HideWebView();
    // The whole log is compared: the word "url" stands in place of the address, so neither the
    // address nor its token appears in any line.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"I: BrowserServiceFake::OpenBrowser: url",
                                                     "I: BrowserServiceFake::OpenBrowser: HideWebView"}));
    EXPECT_TRUE(browser->GetSources().empty());

    struct Counter {
        void Hit() { ++hits; }
        int hits = 0;
    } counter;
    // The queue is not processed before the check, so the functor must have run inside
    // RunCallback.
    browser->RunCallback(nullptr, tm::MakeMemberFunctor(&counter, &Counter::Hit));
    EXPECT_EQ(counter.hits, 1);
}

TEST(BrowserServiceFake, OpenWebViewHandsOnlyWebUrlsToTheOpenerAsOneArgument) {
    ScratchFolder folder;
    const std::string seen = folder.Path("seen.txt");
    const std::string opener = folder.Path("opener.sh");
    {
        // The inner block closes the file before it is started; a script still open for writing
        // can be refused by the system.
        std::ofstream script(opener);
        // The script records its argument count and its first argument. It writes to a temporary
        // name and then renames it, so once the final name exists the content is complete.
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << seen << ".tmp' && mv '" << seen << ".tmp' '"
               << seen << "'\n";
    }
    chmod(opener.c_str(), 0755);

    LogCapture log;
    tm::browser::BrowserServiceFake browser(nullptr, "TestBrowserSource.xml");
    browser.SetOpener(opener.c_str());
    browser.OpenWebView("file:///etc/passwd");
    browser.OpenWebView("");
    // Neither call may have reached the opener; the log still shows the request, together with one
    // warning for each of the two.
    EXPECT_FALSE(std::filesystem::exists(seen));
    EXPECT_TRUE(log.Contains("I: BrowserServiceFake::OpenBrowser: OpenWebView "));
    EXPECT_EQ(log.Count("W: BrowserServiceFake::OpenWebView: not an http or https URL, not opened"), 2u);

    // A shell would split this address at the blank and the semicolon and run the touch command.
    // Arriving as one unchanged argument, and with no file x created, shows that no shell
    // interprets it.
    const std::string url = "https://pay.example/a b;$(touch " + folder.Path("x") + ")?q=1";
    browser.OpenWebView(url.c_str());
    EXPECT_EQ(ReadOnceWritten(seen), "1|" + url);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("x")));
}

TEST(BrowserServiceFake, WithoutAnOpenerWebUrlsAreOnlyLogged) {
    ScratchFolder folder;
    const std::string seen = folder.Path("seen.txt");
    const std::string opener = folder.Path("opener.sh");
    {
        std::ofstream script(opener);
        // Written whole and then moved in place: the test reads once the file exists.
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << seen << ".tmp' && mv '" << seen << ".tmp' '" << seen
               << "'\n";
    }
    chmod(opener.c_str(), 0755);

    LogCapture log;
    tm::browser::BrowserServiceFake browser(nullptr, "TestBrowserSource.xml");
    browser.SetOpener("");
    browser.OpenWebView("https://pay.example/first");
    EXPECT_TRUE(log.Contains("I: BrowserServiceFake::OpenBrowser: OpenWebView https://pay.example/first"));
    // Having no opener is a normal state, so it must not cause a warning.
    EXPECT_FALSE(log.ContainsText("W: "));

    // The opener again: only the later page reaches it.
    browser.SetOpener(opener.c_str());
    browser.OpenWebView("https://pay.example/second");
    EXPECT_EQ(ReadOnceWritten(seen), "https://pay.example/second\n");
}

// Runs the queue until the start was told; then a while longer, to see it told once.
void AwaitWord(const int& opened, const int& failed) {
    // The counters are references because the functors change them while Process runs on this
    // thread. If no word comes before the limit, both stay 0 and the caller's checks fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (opened + failed == 0 && std::chrono::steady_clock::now() < deadline) {
        tm::DispatchQueue::GetCurrent()->Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Gives a wrongly repeated word time to be queued; the last Process would then deliver it and
    // the caller would see a count of 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tm::DispatchQueue::GetCurrent()->Process();
}

TEST(BrowserServiceFake, AStartIsToldOnceAsHandedOnOrAsFailedWithAWarning) {
    ScratchFolder folder;
    const auto script = [&folder](const char* name, const char* body) {
        const std::string path = folder.Path(name);
        // The temporary stream is closed at the end of this statement, before the file is made
        // executable and used.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    };
    // exec replaces the shell with sleep, so the started process itself is the one that keeps
    // running past the window.
    const std::string staying = script("staying.sh", "exec sleep 2");
    // The shell sends the signal to itself; TERM is number 15, which the warning must name.
    const std::string killed = script("killed.sh", "kill -TERM $$");
    // A start counts as opened if the opener exits with 0 or is still running when the window
    // ends. It counts as failed if it cannot be started, exits with another code, dies from a
    // signal, or the address is refused.
    const struct {
        std::string opener;
        const char* url;
        bool opened;
        std::string warning;  // the one level-2 line, or none
    } cases[] = {
        {"", "https://pay.example/", true, ""},  // only logged
        {"true", "https://pay.example/", true, ""},
        {staying, "https://pay.example/", true, ""},  // still running after the window
        {"/nonexistent/opener", "https://pay.example/", false,
         "W: BrowserServiceFake::OpenWebView: cannot start /nonexistent/opener: No such file or directory"},
        {"false", "https://pay.example/", false, "W: BrowserServiceFake::OpenWebView: false ended with exit code 1"},
        {killed, "https://pay.example/", false,
         "W: BrowserServiceFake::OpenWebView: " + killed + " ended by signal 15"},
        {"true", "ftp://pay.example/", false,
         "W: BrowserServiceFake::OpenWebView: not an http or https URL, not opened"},
    };
    for (const auto& row : cases) {
        tm::browser::BrowserServiceFake browser(nullptr, "TestBrowserSource.xml");
        browser.SetOpener(row.opener.c_str(), 300);
        int opened = 0;
        int failed = 0;
        // Created anew for each row, so warnings from earlier rows are not counted again.
        LogCapture log;
        browser.StartWebView(row.url, tm::MakeStaticFunctor([&opened] { ++opened; }),
                             tm::MakeStaticFunctor([&failed] { ++failed; }));
        // Even an address refused at once, or an opener that cannot be started, is reported later
        // and not from inside StartWebView. Callers can rely on their functors not running during
        // the call.
        EXPECT_EQ(opened + failed, 0) << row.opener;  // told from the queue only
        AwaitWord(opened, failed);
        EXPECT_EQ(opened, row.opened ? 1 : 0) << row.opener;
        EXPECT_EQ(failed, row.opened ? 0 : 1) << row.opener;
        std::vector<std::string> warnings;
        for (const std::string& line : log.Lines())
            if (line.rfind("W: ", 0) == 0) warnings.push_back(line);
        // Compares the full list, so a missing, repeated or additional warning fails, not just a
        // wrong text.
        EXPECT_EQ(warnings, row.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.warning})
            << row.opener;
    }
}

TEST(BrowserServiceFake, AServiceGoneBeforeTheWordTellsNobody) {
    int told = 0;
    {
        tm::browser::BrowserServiceFake browser(nullptr, "TestBrowserSource.xml");
        browser.SetOpener("false");
        // One functor serves both outcomes, so a word of either kind would be counted.
        const tm::Functor count = tm::MakeStaticFunctor([&told] { ++told; });
        browser.StartWebView("https://pay.example/", count, count);
    }
    // By now the service is destroyed. The pause lets the short-lived opener end, and processing
    // the queue would deliver any word still waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tm::DispatchQueue::GetCurrent()->Process();
    EXPECT_EQ(told, 0);
}

TEST(BrowserServiceFake, LoggedUrlsHideTheirSecrets) {
    LogCapture log;
    tm::browser::BrowserServiceFake browser(nullptr, "TestBrowserSource.xml");
    // This opener cannot be started, so no page opens, yet the request is still logged and can be
    // checked.
    browser.SetOpener("/nonexistent/opener");
    browser.OpenWebView("https://pay.example/?access_token=abc123&x=1");
    bool found = false;
    for (const std::string& line : log.Lines())
        if (line.rfind("I: BrowserServiceFake::OpenBrowser: OpenWebView https://pay.example/", 0) == 0) {
            found = true;
            EXPECT_EQ(line.find("abc123"), std::string::npos) << line;
        }
    // Without this the test would pass if the line were never logged, because the check for the
    // token value sits inside the loop.
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace mirel
