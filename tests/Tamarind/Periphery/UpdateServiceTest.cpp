// The update service against the loopback server, downloading into a scratch
// folder. The wall clock and the tick move together, one second a step; the
// test thread plays the main loop.

#include "Core/ServiceProvider.h"
#include "Core/Time.h"
#include "FIO/VFS.h"
#include "Periphery/DeviceInfo.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/UpdateService.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/VirtualTime.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

using tm::CStringA;
using tm::shared_ptr;
using tm::update::Component;
using tm::update::ComponentState;

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }
// Error texts are wide strings; converting them to UTF-8 lets the tests compare them with plain
// literals.
std::string Utf8(const tm::CString& text) { return Str(CStringA::FromWide(text)); }

// Time for the service stands still unless a test moves it. Step it together with time.Advance,
// and before it, so that timers firing in that step already read the new second.
int64_t g_Wall = 0;
int64_t WallNow() { return g_Wall; }
// Stands in for the system clock's setter in the clock-jump test, so that setting the clock
// changes what WallNow returns.
void SetWall(int64_t unixSeconds) { g_Wall = unixSeconds; }

std::vector<tm::NetworkAdapter> OneAdapter() { return {{"eth0", false, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}}; }

// Writes lower-case hex with the high half of each byte first, so 0xAF becomes "af". The tests use
// the result as the package signature the server announces.
std::string Sha256Hex(const std::string& data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string hex;
    for (unsigned char b : digest) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 0xf];
    }
    return hex;
}

// Within a run of 26 bytes the step of 7 visits each letter once, and i / 26 shifts every new run
// by one: byte 0 is 'a', byte 1 'h' and byte 26 'b'. A piece lost or put at a wrong offset
// therefore shows up in the comparison. The content is the same on each call, so separate tests
// can rebuild it.
std::string Package() {
    std::string bytes(5000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

// The free bytes the service is told its download location has.
int64_t g_FreeSpace = 0;
// Ignores which folder is asked about; a test sets g_FreeSpace to make the disk look full or
// empty.
int64_t FreeSpace(tm::FSFilter&) { return g_FreeSpace; }

// Answers the timer service and the HTTP manager, as the application does.
struct Services final : tm::IServiceProvider {
    void* GetService(const tm::TypeDesc* type) override {
        // The cast to the interface has to happen before the pointer turns into void*. The
        // receiver can only turn it back into that interface type, and a base class may lie at
        // another address than the whole object.
        if (type == tm::TypeOf<tm::ITimerManager*>()) return static_cast<tm::ITimerManager*>(timers);
        if (type == tm::TypeOf<tm::NetworkManager*>()) return static_cast<tm::NetworkManager*>(manager);
        return nullptr;
    }
    // Borrowed from the fixture, which fills in both pointers before it creates the service and
    // keeps both objects alive longer than the service.
    tm::CyclicTimerManager* timers = nullptr;
    tm::CurlManager* manager = nullptr;
};

// Runs the service with a real folder, a loopback server and hand-moved clocks. The component's
// callbacks append their names to events, so a test compares the whole course of an update, in
// order, with one list. Progress values are kept in lists of their own, because their number
// depends on how the data arrives.
class UpdateServiceTest : public ::testing::Test {
protected:
    UpdateServiceTest() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        g_Wall = 1700000000;
        tm::SetWallClock(&WallNow);
        tm::SetAdapterListerOverride(&OneAdapter);
        manager = shared_ptr<tm::CurlManager>(new tm::CurlManager());
        // Both pointers are set before the service is made, as the service is given this provider
        // in its constructor.
        services.timers = time.timers.get();
        services.manager = manager.get();
        service = tm::make_shared<tm::update::UpdateService>(&services);
        service->SetFreeSpaceProbe(&FreeSpace);
        // 2^40 bytes, far more than the 5000 of the package, so that free space matters only in
        // the test that lowers it.
        g_FreeSpace = int64_t(1) << 40;
        server.PutFile("pkg.zip", package);
    }
    // Opens the gate first, so that an answer still held back by the server can finish. Then
    // everything goes in the reverse order of its creation: the registration, the service that
    // issued it, and the manager that carried the transfers. The queue is cleared after them so
    // that nothing left in it reaches the next test.
    ~UpdateServiceTest() override {
        server.GetGate().OpenAll();
        registration.reset();
        service.reset();
        manager.reset();
        tm::DispatchQueue::GetCurrent()->Clear();
        tm::SetAdapterListerOverride(nullptr);
        tm::SetWallClock(nullptr);
    }

    // Keeps the pointer and not a copy of the text, so the name must be a string literal or
    // something else that outlives the component.
    tm::Functor Record(const char* name) {
        return tm::MakeStaticFunctor([this, name] { events.push_back(name); });
    }
    // Adds to both lists in one call, so the n-th entry of errors belongs to the n-th failure
    // named in events.
    tm::Function<void, tm::ErrorReason> RecordError(const char* name) {
        return tm::MakeStaticFunction<void, tm::ErrorReason>([this, name](tm::ErrorReason e) {
            events.push_back(name);
            errors.push_back(e);
        });
    }

    // A component of application "A", version 1.0.132, whose "app" packages go into the folder.
    shared_ptr<Component> MakeComponent() {
        shared_ptr<Component> c = tm::make_shared<Component>();
        c->options = options.GetOptionsForGet();
        c->applicationName = "A";
        c->serverAddress = CStringA(server.Url("/").c_str());
        c->version = {1, 0, 132};
        // One attempt, so that a failed check is reported at once and does not wait for retry
        // timers.
        c->checkAttempts = 1;
        // "app" is the one type with a location; a package of any other type has nowhere to go,
        // which the "skin" test relies on.
        c->downloadLocations["app"] = location;
        c->onCheckStarted = Record("check-started");
        c->onCheckFailed = RecordError("check-failed");
        c->onNoUpdate = Record("no-update");
        c->onUpdateAvailable = Record("update-available");
        c->onDownloadStarted = Record("download-started");
        c->onDownloadProgress = tm::MakeStaticFunction<void, tm::DownloadProgress>(
            [this](tm::DownloadProgress p) { downloadProgress.push_back(p.received); });
        c->onDownloadFailed = RecordError("download-failed");
        c->onDownloaded = Record("downloaded");
        c->onVerificationStarted = Record("verification-started");
        c->onVerificationProgress =
            tm::MakeStaticFunction<void, float>([this](float f) { verificationProgress.push_back(f); });
        c->onVerificationFailed = RecordError("verification-failed");
        c->onVerified = Record("verified");
        return c;
    }
    // The returned handle is the registration itself: dropping it takes the component out of the
    // service. Tests that register several components in a row reset it between them.
    void Register(const shared_ptr<Component>& c) {
        registration = service->AddComponent(c);
        ASSERT_TRUE(registration);
    }
    // Usable only while the registration is held; after registration.reset() it would dereference
    // null.
    ComponentState& State() { return *registration->GetRequest(); }

    // Moves the wall clock and the tick together, one second a step, settling the network after each.
    void Pass(int seconds) {
        // The wall clock moves first, so that a timer fired by the tick sees the new second.
        // Settling after each step lets a check, its download and the verification finish within
        // the second in which they began.
        for (int s = 0; s < seconds; ++s) {
            ++g_Wall;
            time.Advance(1000);
            ASSERT_TRUE(Settle());
        }
    }
    // Drains the network first and then the tasks waiting in the current dispatch queue. It
    // returns false if the network does not come to rest.
    bool Settle() {
        if (!PumpUntilIdle(*manager, time.timers.get())) return false;
        tm::DispatchQueue::GetCurrent()->Process();
        return true;
    }
    bool PumpUntilEvent(const char* name) {
        // Searches the whole list, so an event left from an earlier round ends the wait at once.
        // Clear events before waiting for the same name again.
        return PumpUntil(*manager, [&] { return std::count(events.begin(), events.end(), name) > 0; },
                         time.timers.get());
    }
    size_t FileRequests() {
        size_t n = 0;
        // rfind with position 0 tests for the prefix alone, and the comparison adds 0 or 1.
        // Requests that only probe the size are counted too, so a download with a probe makes two.
        for (const SeenRequest& seen : server.Seen()) n += seen.path.rfind("/files/", 0) == 0;
        return n;
    }
    // A file in the service's own folder, as an earlier run left it.
    void WriteOwn(const std::string& name, const std::string& content) {
        ::mkdir(folder.Path("A-updates").c_str(), 0700);
        folder.Write("A-updates/" + name, content);
    }
    // The files of the service's own folder, and those beside it.
    std::vector<std::string> Files() { return List("A-updates/*"); }
    std::vector<std::string> RootFiles() { return List("*"); }
    // Folders are listed as well as files, which is why "A-updates" itself appears among the root
    // files.
    std::vector<std::string> List(const char* pattern) {
        std::vector<CStringA> names;
        location->ListFiles(pattern, names);
        std::vector<std::string> files;
        for (const CStringA& name : names) files.push_back(Str(name));
        return files;
    }
    using Events = std::vector<std::string>;

    // Members are initialised in the order they are declared: the package exists before the
    // constructor serves it, and the scratch folder before location is taken from it. Keep that
    // order when adding members.
    const std::string package = Package();
    LoopbackServer server;
    VirtualTime time;
    ScratchFolder folder;
    shared_ptr<tm::FSFilter> location = folder.Filter();
    tm::HttpOptions options;
    shared_ptr<tm::CurlManager> manager;
    Services services;
    shared_ptr<tm::update::UpdateService> service;
    shared_ptr<tm::RequestHandleImpl<ComponentState>> registration;

    Events events;
    std::vector<tm::ErrorReason> errors;
    std::vector<int32_t> downloadProgress;
    std::vector<float> verificationProgress;
};

TEST_F(UpdateServiceTest, ChecksOneSecondAfterRegistrationThenEveryIntervalAndASecond) {
    Register(MakeComponent());
    time.Advance(999);
    EXPECT_TRUE(events.empty());
    std::vector<int> checkedAt;
    for (int second = 1; second <= 190; ++second) {
        const size_t before = events.size();
        ++g_Wall;
        // 999 ms have already passed, so the first round adds the one missing millisecond and the
        // later ones a full second each.
        time.Advance(second == 1 ? 1 : 1000);
        // Read before settling, since the check starts inside the timer callback. The first event
        // of the step shows whether this second began a check.
        if (events.size() > before && events[before] == "check-started") checkedAt.push_back(second);
        ASSERT_TRUE(Settle());
    }
    // The checks are 61 seconds apart, counted from the first: 1, 62, 123, 184. The next would
    // fall on 245, beyond the 190 seconds played.
    EXPECT_EQ(checkedAt, (std::vector<int>{1, 62, 123, 184}));
    EXPECT_EQ(events, (Events{"check-started", "no-update", "check-started", "no-update", "check-started",
                              "no-update", "check-started", "no-update"}));
    const std::vector<SeenRequest> checks = server.SeenUpdateChecks();
    ASSERT_EQ(checks.size(), 4u);
    // The adapter's bytes go out with the low hex digit first: 0x1A becomes "a1" and 0x2B becomes
    // "b2". The component's server address ends in a slash, yet the path starts with a single one.
    EXPECT_EQ(checks[0].target, "/v1/updates?app=A&mac_addr=00a1b2c3d4e5&from_version=1.0.132");
    ASSERT_TRUE(State().component->updates);
    EXPECT_TRUE(State().component->updates->m_Updates.empty());
    EXPECT_EQ(State().phase, ComponentState::PhaseIdle);
}

// The clock set from a server (a TLS failure's clock synchronisation) moves
// the next check with it: still one interval after the last, on the new clock.
TEST_F(UpdateServiceTest, SettingTheClockMovesTheNextCheckByTheJump) {
    tm::SetSystemClockOverride(&SetWall);
    // Lifts the override when the test ends in any way, including an ASSERT that returns early;
    // the fixture's destructor does not reset this one.
    struct Restore {
        ~Restore() { tm::SetSystemClockOverride(nullptr); }
    } restore;
    for (const int64_t jump : {int64_t(-86400), int64_t(86400)}) {
        SCOPED_TRACE(jump);
        events.clear();
        Register(MakeComponent());
        ++g_Wall;
        time.Advance(1000);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(events, (Events{"check-started", "no-update"}));
        // Jumps a day back or forward right after the check in second 1. If the schedule stayed on
        // the old clock, the jump back would put the next check off by a day and the jump forward
        // would make it due at once.
        tm::SetSystemClock(g_Wall + jump);
        std::vector<int> checkedAt;
        for (int second = 2; second <= 70; ++second) {
            const size_t before = events.size();
            ++g_Wall;
            time.Advance(1000);
            if (events.size() > before && events[before] == "check-started") checkedAt.push_back(second);
            ASSERT_TRUE(Settle());
        }
        // The same second as without a jump: 1 + 61 = 62. Counting begins at 2 because the first
        // second was played before the jump.
        EXPECT_EQ(checkedAt, (std::vector<int>{62}));
        registration.reset();
    }
}

// The HTTP status arrives as the error code, and the phase returns to idle. A failure does not
// shorten the wait: the second check comes in second 62, as it would after a success.
TEST_F(UpdateServiceTest, CheckFailureIsReportedAndTheNextTickTriesAgain) {
    server.SetUpdateAnswer(404, "");
    Register(MakeComponent());
    Pass(1);
    EXPECT_EQ(events, (Events{"check-started", "check-failed"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 404);
    EXPECT_EQ(State().phase, ComponentState::PhaseIdle);
    Pass(61);
    EXPECT_EQ(events, (Events{"check-started", "check-failed", "check-started", "check-failed"}));
}

TEST_F(UpdateServiceTest, DownloadsUnderTheAddressNameRenamesAndVerifies) {
    // Older packages of its own go; the same names beside its folder are not the service's.
    for (const char* old : {"A_1.9.zip", "A_old.zip.download", "A_notes.txt", "B_other.zip"}) {
        // The same four names are put inside the service's folder and beside it, so the two
        // listings below show where the cleaning up stops.
        WriteOwn(old, "old");
        folder.Write(old, "old");
    }
    // The name comes from the address's last segment without its query; the transfer halts after 100 bytes.
    server.SetUpdates({{"2.0.1", "app", Sha256Hex(package), server.PackageUrl("pkg.zip?hold=100"), ""}});
    const shared_ptr<Component> c = MakeComponent();
    Register(c);
    ++g_Wall;
    time.Advance(1000);
    // The server has reached its hold point, so the transfer is halted midway and the partial file
    // and the downloading phase can be examined without a race.
    ASSERT_TRUE(PumpUntil(*manager, [&] { return server.GetGate().Arrived() >= 1; }, time.timers.get()));

    EXPECT_EQ(events, (Events{"check-started", "update-available", "download-started"}));
    EXPECT_EQ(State().phase, ComponentState::PhaseDownloading);
    // "pkg.zip?hold=100" loses its query and gets the application's name in front. While the
    // transfer runs, the file on disk carries ".download" as well, so a partial file cannot be
    // mistaken for a complete package.
    EXPECT_EQ(Str(c->currentUpdate->m_Name), "A_pkg.zip");
    EXPECT_EQ(Str(c->currentUpdate->m_LocalPath), "A-updates/A_pkg.zip.download");
    EXPECT_EQ(c->downloadLocation, location);
    // A_1.9.zip and A_old.zip.download are gone. A_notes.txt stays although it has the
    // application's prefix, and B_other.zip stays although it is a package, so a file needs both
    // the prefix and a package ending to be removed.
    EXPECT_EQ(Files(), (std::vector<std::string>{"A_notes.txt", "A_pkg.zip.download", "B_other.zip"}));
    EXPECT_EQ(RootFiles(),
              (std::vector<std::string>{"A-updates", "A_1.9.zip", "A_notes.txt", "A_old.zip.download", "B_other.zip"}));

    server.GetGate().OpenAll();
    ASSERT_TRUE(PumpUntilEvent("verified"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(events, (Events{"check-started", "update-available", "download-started", "downloaded",
                              "verification-started", "verified"}));
    EXPECT_EQ(Files(), (std::vector<std::string>{"A_notes.txt", "A_pkg.zip", "B_other.zip"}));
    EXPECT_EQ(folder.Read("A-updates/A_pkg.zip"), package);
    EXPECT_EQ(Str(c->currentUpdate->m_LocalPath), "A-updates/A_pkg.zip");
    struct stat own {};
    ASSERT_EQ(::stat(folder.Path("A-updates").c_str(), &own), 0);
    // The mask leaves just the permission bits: the folder is open to its owner and to nobody
    // else.
    EXPECT_EQ(own.st_mode & 0777, 0700u);
    ASSERT_FALSE(downloadProgress.empty());
    EXPECT_EQ(downloadProgress.back(), 5000);
    ASSERT_FALSE(verificationProgress.empty());
    EXPECT_EQ(verificationProgress.back(), 1.0f);
    // Success leaves the phase at verifying, whereas a failure sets it back to idle, from where
    // the next check starts.
    EXPECT_EQ(State().phase, ComponentState::PhaseVerifying);

    // Verified: the timer runs on, but this component is not checked again.
    const size_t checks = server.SeenUpdateChecks().size();
    // 200 seconds would hold three more checks at 61 seconds each, so an unchanged count shows
    // that they stopped.
    Pass(200);
    EXPECT_EQ(server.SeenUpdateChecks().size(), checks);
    EXPECT_EQ(events.size(), 6u);
}

// An address ending in a slash has no last segment to take a name from. The name is then built
// from the application, the offered version and the version of the component, here 2.0.1 and
// 1.0.132.
TEST_F(UpdateServiceTest, PackageWithoutAFileNameIsNamedAfterTheVersions) {
    server.PutFile("dir/", package);
    server.SetUpdates({{"2.0.1", "app", Sha256Hex(package), server.PackageUrl("dir/"), ""}});
    const shared_ptr<Component> c = MakeComponent();
    c->resume = 0;
    Register(c);
    ++g_Wall;
    time.Advance(1000);
    ASSERT_TRUE(PumpUntilEvent("verified"));
    EXPECT_EQ(Str(c->currentUpdate->m_Name), "A_update-to-2.0.1-from-1.0.132.zip");
    EXPECT_EQ(folder.Read("A-updates/A_update-to-2.0.1-from-1.0.132.zip"), package);
}

// The file already on disk is checked against the signature and no request is made, not even for
// the size. "download-started" is left out, but "downloaded" is still reported, so a listener
// waiting for it is served in both cases.
TEST_F(UpdateServiceTest, CompletePackageOnDiskIsVerifiedWithoutTransfer) {
    WriteOwn("A_pkg.zip", package);
    server.SetUpdates({{"2.0.1", "app", Sha256Hex(package), server.PackageUrl("pkg.zip"), ""}});
    Register(MakeComponent());
    Pass(1);
    EXPECT_EQ(events, (Events{"check-started", "update-available", "downloaded", "verification-started", "verified"}));
    EXPECT_EQ(FileRequests(), 0u);
    EXPECT_EQ(Str(State().component->currentUpdate->m_LocalPath), "A-updates/A_pkg.zip");
}

// The server names a file of the viewer's, and its package fails verification:
// the service downloads into its own folder and deletes only its own copy.
TEST_F(UpdateServiceTest, FilesBesideItsFolderAreNeitherTakenNorDeleted) {
    for (const char* name : {"victim.doc", "A_1.9.zip", "A_pkg.zip.download"}) folder.Write(name, "mine");
    // The signature belongs to other content, so the download succeeds and the verification fails.
    // That brings the service to the point where it deletes a file, which must be its own.
    server.SetUpdates({{"2.0.1", "app", Sha256Hex("something else"), server.PackageUrl("pkg.zip"), "victim.doc"}});
    Register(MakeComponent());
    Pass(1);
    EXPECT_EQ(events, (Events{"check-started", "update-available", "download-started", "downloaded",
                              "verification-started", "verification-failed"}));
    EXPECT_EQ(FileRequests(), 2u);  // the size probe and the package
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(RootFiles(), (std::vector<std::string>{"A-updates", "A_1.9.zip", "A_pkg.zip.download", "victim.doc"}));
    for (const char* name : {"victim.doc", "A_1.9.zip", "A_pkg.zip.download"}) EXPECT_EQ(folder.Read(name), "mine");
}

// The service's folder must be a folder of this user that only it may write,
// and a name in it a plain file or free: nothing planted there is written
// through, taken as a package or deleted.
TEST_F(UpdateServiceTest, APlantedFolderOrLinkIsRefused) {
    const std::string folderMessage = "the download folder is not the client's own";
    const std::string nameMessage = "the package's name in the download folder is taken by no plain file";
    ScratchFolder elsewhere;
    const std::string own = folder.Path("A-updates");
    // The link points to a file in a second scratch folder, so anything written or deleted through
    // it would show up there as a changed or lost "mine".
    const auto link = [&](const std::string& at) {
        std::filesystem::create_symlink(elsewhere.Path("victim"), folder.Path(at));
    };
    // A failed ASSERT here leaves only the lambda; the row then goes on and fails in its later
    // checks.
    const auto ownFolder = [&] { ASSERT_EQ(::mkdir(own.c_str(), 0700), 0); };
    struct Row {
        const char* name;
        std::function<void()> plant;
        std::string message;
    } rows[] = {
        {"a link for the folder", [&] { std::filesystem::create_directory_symlink(elsewhere.Root(), own); },
         folderMessage},
        {"a file for the folder", [&] { folder.Write("A-updates", "mine"); }, folderMessage},
        {"a folder others may write", [&] { ownFolder(); ::chmod(own.c_str(), 0777); }, folderMessage},
        // Only root gives a folder away.
        {"another user's folder", [&] { ownFolder(); ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0); },
         folderMessage},
        {"a link for the package", [&] { ownFolder(); link("A-updates/A_pkg.zip"); }, nameMessage},
        {"a link for the partial file", [&] { ownFolder(); link("A-updates/A_pkg.zip.download"); }, nameMessage},
        {"a pipe for the package", [&] { ownFolder(); ASSERT_EQ(::mkfifo((own + "/A_pkg.zip").c_str(), 0600), 0); },
         nameMessage},
    };
    server.SetUpdates({{"2.0.1", "app", Sha256Hex(package), server.PackageUrl("pkg.zip"), ""}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Changing a file's owner needs root, so this row is skipped for an ordinary user.
        if (std::string(row.name) == "another user's folder" && ::geteuid() != 0) continue;
        elsewhere.Write("victim", "mine");
        // Clears what the previous row planted. For a symbolic link remove_all deletes the link
        // and not what it points to, so the second folder survives the row that links to it.
        std::filesystem::remove_all(own);
        row.plant();
        events.clear();
        errors.clear();
        LogCapture log;
        Register(MakeComponent());
        Pass(1);
        // The refusal comes before "download-started": the folder and both names in it are
        // examined before the server is asked for the package.
        EXPECT_EQ(events, (Events{"check-started", "update-available", "download-failed"}));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(Utf8(errors[0].errorMessage), row.message);
        EXPECT_TRUE(log.ContainsText("E: UpdateService: refused ")) << log.Text();
        EXPECT_EQ(elsewhere.Read("victim"), "mine");
        EXPECT_EQ(FileRequests(), 0u);
        registration.reset();
    }
}

TEST_F(UpdateServiceTest, DownloadedPackageReplacesAStaleOneAndAFailedRenameIsReported) {
    WriteOwn("A_pkg.zip", "stale");
    server.SetUpdates({{"2.0.1", "app", Sha256Hex(package), server.PackageUrl("pkg.zip"), ""}});
    const shared_ptr<Component> c = MakeComponent();
    c->resume = 0;  // no reuse of what is on disk, no size probe
    Register(c);
    Pass(1);
    EXPECT_EQ(events, (Events{"check-started", "update-available", "download-started", "downloaded",
                              "verification-started", "verified"}));
    EXPECT_EQ(folder.Read("A-updates/A_pkg.zip"), package);
    // A single request: with resume off the package is fetched at once and in full, and the stale
    // file does not count as a finished download.
    EXPECT_EQ(FileRequests(), 1u);

    LogCapture log;
    events.clear();
    // Ends the first registration, so that the events recorded from here on come from the second
    // component alone.
    registration.reset();
    ScratchFolder other;
    shared_ptr<tm::FSFilter> noReplace(new NoReplaceFilter(tm::TDesC8((other.Root() + "/").c_str())));
    const shared_ptr<Component> d = MakeComponent();
    d->resume = 0;
    d->downloadLocations["app"] = noReplace;
    Register(d);
    Pass(1);
    // The transfer itself completed, but "downloaded" is missing: it is reported only after the
    // file has its final name, so a listener never hears of a package that could not be renamed.
    EXPECT_EQ(events, (Events{"check-started", "update-available", "download-started", "download-failed"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(Utf8(errors[0].errorMessage), "the downloaded package cannot be renamed");
    EXPECT_TRUE(log.Contains("E: UpdateService: cannot rename A-updates/A_pkg.zip.download to A-updates/A_pkg.zip"));
    EXPECT_EQ(State().phase, ComponentState::PhaseIdle);
}

TEST_F(UpdateServiceTest, PackageThatFailsVerificationIsDeletedAndTheNextCheckTriesAgain) {
    server.SetUpdates({{"2.0.1", "app", Sha256Hex("something else"), server.PackageUrl("pkg.zip"), ""}});
    Register(MakeComponent());
    Pass(1);
    EXPECT_EQ(events, (Events{"check-started", "update-available", "download-started", "downloaded",
                              "verification-started", "verification-failed"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(Utf8(errors[0].error), "Verification error");
    EXPECT_EQ(Utf8(errors[0].errorMessage), "the package does not match its signature");
    // The file has to go before the next check. A complete package found on disk is taken without
    // a transfer, so a bad one left there would be verified again and again and never replaced.
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(State().phase, ComponentState::PhaseIdle);
    Pass(61);
    EXPECT_EQ(std::count(events.begin(), events.end(), "check-started"), 2);
}

// An offered package whose type has no location is treated like no offer at all: no current update
// is set, nothing is requested, and the checks go on at their usual interval.
TEST_F(UpdateServiceTest, UpdateOfATypeWithoutLocationIsLoggedAsNoUpdate) {
    LogCapture log;
    server.SetUpdates({{"2.0.1", "skin", Sha256Hex(package), server.PackageUrl("pkg.zip"), ""}});
    Register(MakeComponent());
    Pass(1);
    EXPECT_EQ(events, (Events{"check-started", "no-update"}));
    EXPECT_TRUE(log.Contains("E: No update download location was set!"));
    EXPECT_FALSE(State().component->downloadLocation);
    EXPECT_FALSE(State().component->currentUpdate);
    Pass(61);
    EXPECT_EQ(events, (Events{"check-started", "no-update", "check-started", "no-update"}));
    EXPECT_EQ(FileRequests(), 0u);
}

TEST_F(UpdateServiceTest, AddressesAndNamesFromTheServerAreRefusedUnlessPlain) {
    const std::string scheme = "the package address is not an http or https address";
    const std::string plain = "the package name is not a plain file name";
    // Each row must be refused before anything is fetched. "..%2F..%2Fevil.zip" shows that escapes
    // are decoded before the name is judged. The zero-byte name is given with its length of 9, as
    // it would otherwise end after "evil". "2.0.1/../../evil" parses as version 2.0.1, since text
    // after the third number is ignored, but the generated name takes in the full text.
    struct Row {
        std::string version, uri, name, message;
    } rows[] = {
        {"2.0.1", "ftp://127.0.0.1/pkg.zip", "", scheme},
        {"2.0.1", "file:///etc/passwd", "passwd", scheme},
        {"2.0.1", server.PackageUrl("pkg.zip"), "../evil.zip", plain},
        {"2.0.1", server.PackageUrl("pkg.zip"), "sub/evil.zip", plain},
        {"2.0.1", server.PackageUrl("pkg.zip"), "sub\\evil.zip", plain},
        {"2.0.1", server.PackageUrl("pkg.zip"), "evil\nname.zip", plain},
        {"2.0.1", server.PackageUrl("pkg.zip"), std::string("evil\0.zip", 9), plain},
        {"2.0.1", server.PackageUrl("..%2F..%2Fevil.zip"), "", plain},
        {"2.0.1/../../evil", server.PackageUrl("dir/"), "", plain},  // the generated name holds the version text
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri + " " + row.name);
        events.clear();
        errors.clear();
        server.SetUpdates({{row.version, "app", Sha256Hex(package), row.uri, row.name}});
        Register(MakeComponent());
        Pass(1);
        EXPECT_EQ(events, (Events{"check-started", "update-available", "download-failed"}));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(Utf8(errors[0].errorMessage), row.message);
        EXPECT_EQ(State().phase, ComponentState::PhaseIdle);
        registration.reset();
    }
    // The count runs over all rows, and the empty root shows that even the service's own folder is
    // not created for a refused package.
    EXPECT_EQ(FileRequests(), 0u);
    EXPECT_TRUE(RootFiles().empty());
}

TEST_F(UpdateServiceTest, ReleasingTheRegistrationDuringACheckSilencesIt) {
    server.SetUpdates({{"2.0.1", "app", Sha256Hex(package), server.PackageUrl("pkg.zip"), ""}});
    Register(MakeComponent());
    // Time moves without settling, so the check has been started but its answer is not yet in when
    // the registration is dropped.
    ++g_Wall;
    time.Advance(1000);
    EXPECT_EQ(events, (Events{"check-started"}));
    registration.reset();
    EXPECT_TRUE(service->GetStates().empty());
    Pass(130);
    EXPECT_EQ(events, (Events{"check-started"}));
    // Whether the request reached the server before the release depends on timing, so none or one
    // is accepted. The 130 seconds hold two further check times, and neither may add another.
    EXPECT_LE(server.SeenUpdateChecks().size(), 1u);
    EXPECT_EQ(FileRequests(), 0u);
}

TEST_F(UpdateServiceTest, WithoutAutoDownloadTheDownloadWaitsForDownloadUpdate) {
    server.SetUpdates({{"2.0.1", "app", Sha256Hex(package), server.PackageUrl("pkg.zip"), ""}});
    const shared_ptr<Component> c = MakeComponent();
    c->autoDownload = 0;
    Register(c);
    Pass(1);
    EXPECT_EQ(events, (Events{"check-started", "update-available"}));
    // Set by hand to show that an explicit DownloadUpdate clears it. The call uses the update
    // found by the earlier check, so no new check is needed.
    State().hold = true;
    service->DownloadUpdate(c);
    EXPECT_FALSE(State().hold);
    ASSERT_TRUE(PumpUntilEvent("verified"));
    EXPECT_EQ(folder.Read("A-updates/A_pkg.zip"), package);
}

// A size named in the answer decides even where the component would allow more: 4999 is refused
// under a maximum of 1048576. Without one the component's maximum applies. Both bounds are
// inclusive, as the 5000-byte package passes a limit of 5000.
TEST_F(UpdateServiceTest, DownloadIsBoundByTheAnswersSizeElseTheComponentsMaximum) {
    const struct {
        int64_t named;    // the answer's "size"; 0: none
        int64_t maximum;  // the component's
        bool verified;    // else refused by the probed total, before the body is asked for
    } rows[] = {
        {5000, int64_t(1) << 20, true},
        {4999, int64_t(1) << 20, false},
        {0, 5000, true},
        {0, 4999, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.named) + " / " + std::to_string(row.maximum));
        events.clear();
        errors.clear();
        // The package of an earlier row would otherwise be found complete and verified without a
        // transfer, and the limit would not be tested.
        location->Delete("A-updates/A_pkg.zip");
        server.SetUpdates({{"2.0.1", "app", Sha256Hex(package), server.PackageUrl("pkg.zip"), "", 0, row.named}});
        const shared_ptr<Component> c = MakeComponent();
        c->maxDownloadSize = row.maximum;
        Register(c);
        const size_t before = FileRequests();
        ++g_Wall;
        time.Advance(1000);
        ASSERT_TRUE(PumpUntil(*manager, [&] { return !events.empty() && (events.back() == "verified" ||
                                                                        events.back() == "download-failed"); },
                              time.timers.get()));
        ASSERT_TRUE(Settle());
        if (row.verified) {
            EXPECT_EQ(events.back(), "verified");
            EXPECT_EQ(folder.Read("A-updates/A_pkg.zip"), package);
        } else {
            EXPECT_EQ(events.back(), "download-failed");
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].code, -63);
            EXPECT_EQ(FileRequests() - before, 1u);  // the size probe alone
            EXPECT_EQ(Files(), std::vector<std::string>{});
            EXPECT_EQ(State().phase, ComponentState::PhaseIdle);
        }
    }
}

// Only the missing part is counted: 5000 - 1000 = 4000 bytes. 3999 free bytes are refused and
// exactly 4000 are enough.
TEST_F(UpdateServiceTest, DownloadNeedsRoomOnTheDiskBeforeItStarts) {
    // 5000 bytes named, 1000 of them on disk already: 4000 must be free.
    WriteOwn("A_pkg.zip.download", package.substr(0, 1000));
    server.SetUpdates({{"2.0.1", "app", Sha256Hex(package), server.PackageUrl("pkg.zip"), "", 0, 5000}});
    g_FreeSpace = 3999;
    const shared_ptr<Component> c = MakeComponent();
    LogCapture log;
    Register(c);
    ++g_Wall;
    time.Advance(1000);
    ASSERT_TRUE(PumpUntilEvent("download-failed"));
    EXPECT_EQ(events, (Events{"check-started", "update-available", "download-failed"}));
    EXPECT_EQ(Str(CStringA::FromWide(errors.at(0).errorMessage)), "not enough free disk space for the package");
    EXPECT_TRUE(log.Contains("E: UpdateService: not enough free disk space for the package: 4000 bytes needed, 3999 free"));
    EXPECT_EQ(FileRequests(), 0u);
    // The refusal keeps the partial file, so the 1000 bytes are still there for the next try.
    EXPECT_EQ(folder.Read("A-updates/A_pkg.zip.download"), package.substr(0, 1000));
    EXPECT_EQ(State().phase, ComponentState::PhaseIdle);

    g_FreeSpace = 4000;
    // Downloads again without a new check: the update found before stays with the component after
    // the refusal.
    service->DownloadUpdate(c);
    ASSERT_TRUE(PumpUntilEvent("verified"));
    EXPECT_EQ(folder.Read("A-updates/A_pkg.zip"), package);

    // The disk's own count: a real folder has a figure, a filter without a folder none.
    EXPECT_GE(tm::update::FreeDiskSpace(*location), 0);
}

// Digits count in either case, so the upper-case signature passes. The malformed ones are 63
// digits, 65 digits, and 64 characters starting with "g"; they get a message of their own, apart
// from a well-formed signature that does not match.
TEST(Sha256UpdateVerifier, SignatureMustBeThePackagesSha256In64HexDigits) {
    ScratchFolder folder;
    const std::string package = Package();
    folder.Write("A_pkg.zip", package);
    const std::string good = Sha256Hex(package);
    std::string upper = good;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    struct Row {
        std::string signature, path, failure;
    } rows[] = {
        {good, "A_pkg.zip", ""},
        {upper, "A_pkg.zip", ""},
        {Sha256Hex(package + "x"), "A_pkg.zip", "the package does not match its signature"},
        {"", "A_pkg.zip", "the package has no signature"},
        {good.substr(1), "A_pkg.zip", "the signature is not 64 hexadecimal digits"},
        {good + "0", "A_pkg.zip", "the signature is not 64 hexadecimal digits"},
        {std::string("g").append(good.substr(1)), "A_pkg.zip", "the signature is not 64 hexadecimal digits"},
        {good, "missing.zip", "the package cannot be read"},
    };
    // One verifier serves all rows, so a failed verification must not influence the one after it.
    tm::update::Sha256UpdateVerifier verifier;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.signature + " " + row.path);
        LogCapture log;
        shared_ptr<tm::update::UpdateInfo> update(new tm::update::UpdateInfo());
        update->m_Signature = row.signature.c_str();
        update->m_LocalPath = row.path.c_str();
        int successes = 0;
        std::vector<std::string> failures;
        // The callbacks capture locals of this loop by reference and the results are read right
        // after the call, so Verify has to report before it returns. The progress callback may be
        // null. Exactly one of the other two is called, once.
        verifier.Verify(update, folder.Filter(), tm::MakeStaticFunctor([&] { ++successes; }), nullptr,
                        tm::MakeStaticFunction<void, tm::ErrorReason>(
                            [&](tm::ErrorReason e) { failures.push_back(Utf8(e.errorMessage)); }));
        if (row.failure.empty()) {
            EXPECT_EQ(successes, 1);
            EXPECT_TRUE(failures.empty());
        } else {
            EXPECT_EQ(successes, 0);
            EXPECT_EQ(failures, std::vector<std::string>{row.failure});
            EXPECT_TRUE(log.Contains("E: Sha256UpdateVerifier: " + row.failure + ": " + row.path));
        }
    }
    EXPECT_EQ(folder.Read("A_pkg.zip"), package);  // the verifier never deletes
}

}  // namespace
}  // namespace mirel
