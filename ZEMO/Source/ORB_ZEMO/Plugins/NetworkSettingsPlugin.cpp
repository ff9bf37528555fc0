/*
 * Rates the network by downloading a list of files one after another and dividing their total size
 * by the total transfer time. The plug-in only creates providers; each provider runs its own test,
 * from Start through Download to OnSuccessful, which goes on to the next file. A failure or
 * time-out ends in OnFailed, which begins again at the first file while attempts and time remain.
 * Every run that ends passes through Finish, which notifies the listener, and the quality can be
 * read once m_Finished is set. One timer member serves in turn as download time-out, retry pause
 * and delayed end.
 */
#include "ORB_ZEMO/Plugins/NetworkSettingsPlugin.h"

#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "Core/Tick.h"
#include "DataProvider/Future.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMOLog.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TransferLimits.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace mirel::zemo {

namespace {

// The body is not kept: only the transfer time matters.
constexpr int kDropBody = 2;

}  // namespace

// ---- NetworkTestRequest ----

NetworkTestRequest::NetworkTestRequest(tm::NetworkManager* owner, const tm::CStringA& url,
                                       tm::shared_ptr<tm::NetworkOptions> options, Success success, Failure failure)
    : tm::NetworkRequest(owner, url, std::move(options), kDropBody),
      m_Success(std::move(success)),
      m_Failure(std::move(failure)) {
    ZEMO_LOG(tm::LogInfo, "zemo::NetworkTestRequest::NetworkTestRequest", "NetworkTestRequest: ", url);
}

// Both completions call copies: a callback that drops the request's handle
// cancels it, which drops the stored functions mid-call.
void NetworkTestRequest::Finished() {
    const Success success = m_Success;
    // The manager's listener is told before this request's own callback, which may already start
    // the next download or end the run.
    if (m_Owner && m_Owner->successListener)
        m_Owner->successListener(tm::NetworkSuccessfulDescription{tm::share<tm::NetworkRequest>(this)});
    if (success) success(tm::share<tm::NetworkRequest>(this));
}

void NetworkTestRequest::FinishedWithError(const tm::ErrorReason& error) {
    constexpr int32_t kUnverifiedCertificate = -60;
    const Failure failure = m_Failure;
    // Only this error is also reported to the owning manager; all others reach just the test's own
    // failure callback.
    if (error.code == kUnverifiedCertificate && m_Owner)
        m_Owner->OnRequestError(tm::share<tm::NetworkRequest>(this), error);
    if (failure) failure(tm::ErrorReason(error));
}

void NetworkTestRequest::Cancel() {
    // Both callbacks go before the base class cancels, so a completion that comes during or after
    // the cancel finds nothing to call.
    m_Success.reset();
    m_Failure.reset();
    tm::NetworkRequest::Cancel();
}

// ---- NetworkTestProvider ----

NetworkTestProvider::NetworkTestProvider() : m_FinishEvent(tm::make_shared<tm::Future>()) {}

NetworkTestProvider::NetworkTestProvider(const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                                         const std::vector<SpeedTestFile>& files)
    : m_Services(services), m_Files(files), m_FinishEvent(tm::make_shared<tm::Future>()) {}

// Takes over what to test, not the progress of a test: run totals, timer and request are not
// copied. The copy gets its own finish event, so its end does not call the listener of the
// original.
NetworkTestProvider::NetworkTestProvider(const NetworkTestProvider& other)
    : tm::SceneDataProvider(other),
      m_Services(other.m_Services),
      m_Files(other.m_Files),
      m_FinishEvent(tm::make_shared<tm::Future>()) {}

NetworkTestProvider::~NetworkTestProvider() = default;

const tm::TypeDesc* NetworkTestProvider::GetType() const { return tm::TypeOf<NetworkTestProvider>(); }

tm::Functor NetworkTestProvider::GetFunctor(const tm::TDesC8& name) {
    return name == tm::TDesC8("Start") ? tm::MakeWeakMemberFunctor(this, &NetworkTestProvider::Start) : nullptr;
}

tm::shared_ptr<tm::Future> NetworkTestProvider::GetEvent(const tm::TDesC8& name) {
    return name == tm::TDesC8("NetworkTestFinished") ? m_FinishEvent : nullptr;
}

bool NetworkTestProvider::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name != tm::TDesC8("NetworkQuality")) return false;
    value = GetQuality();
    return true;
}

void NetworkTestProvider::Start() {
    if (IsRunning()) {
        ZEMO_LOG(tm::LogError, "zemo::NetworkTestProvider::Start", "NetworkDiagnosis: test is already running");
        return;
    }
    m_TotalTime = 0;
    m_TotalSize = 0;
    m_Finished = false;
    // Set once per run and not renewed by retries, so the deadline covers all attempts and the
    // pauses between them.
    m_RunStart = tm::GetTickCount();
    if (m_Files.empty()) {
        ZEMO_LOG(tm::LogWarning, "zemo::NetworkTestProvider::Start", "NetworkDiagnosis: test file list is empty");
        // Ends on the next loop turn, with no quality.
        m_Timer = StartTimer(tm::MakeWeakMemberFunctor(this, &NetworkTestProvider::Finish), 0);
        return;
    }
    Download(0);
}

// A total size of 4 over a total time of 2 gives 2048. The test for 0 avoids a division by zero
// before the first download and after a failed attempt.
double NetworkTestProvider::GetSpeed() const { return m_TotalTime > 0 ? m_TotalSize / m_TotalTime * 1024 : 0; }

tm::CStringA NetworkTestProvider::GetQuality() const {
    if (!m_Finished) return tm::CStringA();
    const double speed = GetSpeed();
    // "No" is the result of a run whose last attempt failed, since OnFailed zeroes the totals
    // before it sets m_Finished. The limits are uneven: exactly 150 is still "Low", while exactly
    // 500 is already "High".
    if (m_TotalTime <= 0 || speed <= std::numeric_limits<double>::epsilon()) return "No";
    if (speed <= 150) return "Low";
    if (speed < 500) return "Middle";
    return "High";
}

void NetworkTestProvider::Download(int32_t index) {
    // A file gets its normal time-out or what remains of the run, whichever is shorter. At 0 no
    // request is made, and the failure path finds no time for a retry and ends the run.
    const uint32_t timeout = std::min(kTimeoutMs, TimeLeft());
    if (timeout == 0) {
        OnTimeout();
        return;
    }
    // Replaces the timer that was held until now, be it the previous file's time-out or the retry
    // pause that led here.
    m_Timer = StartTimer(tm::MakeWeakMemberFunctor(this, &NetworkTestProvider::OnTimeout), timeout);
    tm::shared_ptr<tm::NetworkOptions> options(new tm::NetworkOptions());
    options->Set(tm::OptTotalTimeout, long(timeout));
    options->Set(tm::OptVerbose, 1L);
    options->Set(tm::OptGet, 1L);
    // The body is counted, not kept: a download's limits, within the total time-out.
    options->Set(tm::OptRequestKind, long(tm::RequestKind::Download));
    // Without an HTTP manager only the time-out ends the attempt.
    tm::NetworkManager* network = tm::FindService<tm::NetworkManager>(m_Services.get());
    if (!network) return;
    // The file's index is bound into the success callback, as OnSuccessful needs it to find the
    // size to add and the file to fetch next.
    tm::shared_ptr<NetworkTestRequest> request(new NetworkTestRequest(
        network, m_Files[size_t(index)].Url, options,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::NetworkRequest>>(this, &NetworkTestProvider::OnSuccessful,
                                                                              index),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &NetworkTestProvider::OnFailed)));
    network->AddRequest(request);
    // From the second file on, this line runs inside the previous request's Finished and drops
    // that request's handle. That is the case for which Finished calls a copy of its callback.
    m_Request = tm::make_shared<tm::RequestHandleImpl<NetworkTestRequest>>(request);
}

void NetworkTestProvider::OnSuccessful(tm::shared_ptr<tm::NetworkRequest> request, int32_t index) {
    // A run that finished or was reset hears nothing more.
    if (!IsRunning() || !request || index < 0 || size_t(index) >= m_Files.size()) return;
    m_TotalTime += request->GetTotalTime();
    // The size comes from the configured list, not from the bytes received, so a wrong Size entry
    // there distorts the speed. Two files of 100 and 200 add up to 300.
    m_TotalSize += m_Files[size_t(index)].Size;
    if (size_t(index) + 1 < m_Files.size()) {
        Download(index + 1);
        return;
    }
    const char* function = "zemo::NetworkTestProvider::OnSuccessful";
    ZEMO_LOG(tm::LogInfo, function, "NetworkDiagnosis: all tests passed");
    ZEMO_LOG(tm::LogInfo, function, "NetworkDiagnosis: total size: ", m_TotalSize, " total time: ", m_TotalTime);
    ZEMO_LOG(tm::LogInfo, function, "NetworkDiagnosis: result speed ", GetSpeed());
    // Set before Finish, so a listener that asks for "NetworkQuality" from its callback gets a
    // rating instead of an empty text.
    m_Finished = true;
    Finish();
}

void NetworkTestProvider::OnFailed(tm::ErrorReason error) {
    ZEMO_LOG(tm::LogInfo, "zemo::NetworkTestProvider::OnFailed", "NetworkDiagnosis: Error - ",
             tm::CStringA::FromWide(error.error));
    // The failed download is withdrawn too: its late answer (the transfer's
    // own time-out after this one's) must not count a second time.
    m_Request = nullptr;
    m_Timer = nullptr;
    // Counts whole attempts, not files: one failed file discards the sums of those before it.
    // Starting from 3, the first two failures lead to a retry and the third ends the run.
    --m_AttemptsLeft;
    m_TotalTime = 0;
    m_TotalSize = 0;
    m_Finished = false;
    // A retry that could not end before the deadline is not started.
    if (m_AttemptsLeft < 1 || TimeLeft() <= kRetryPauseMs) {
        m_Finished = true;
        Finish();
        return;
    }
    // The retry starts at index 0 because the totals have been reset; resuming at the failed file
    // would leave the earlier ones out of the speed.
    m_Timer = StartTimer(tm::MakeWeakMemberFunctor(this, &NetworkTestProvider::Download, int32_t(0)), kRetryPauseMs);
}

// A time-out is handled as an ordinary failure, so it uses up an attempt and withdraws the request
// in the same way.
void NetworkTestProvider::OnTimeout() { OnFailed(tm::ErrorReason{tm::CString(u"timeout has expired"), tm::CString(), 0}); }

void NetworkTestProvider::Finish() {
    // The timer and request are released before the callback runs. Released after it, they could
    // be those of a new run that the listener has just started.
    m_Timer = nullptr;
    m_Request = nullptr;
    // The callback may drop the last reference to this provider.
    const auto self = tm::share<tm::SceneDataProvider>(this);
    if (const tm::ProviderFunction callback = m_FinishEvent->GetCallback()) callback(self);
}

uint32_t NetworkTestProvider::TimeLeft() const {
    // Unsigned subtraction gives the right span across a wrap of the tick counter: from 4294967000
    // to 1000 it is 1296. The comparison below it keeps an overdue run at 0 instead of letting the
    // remainder wrap to a huge value.
    const uint32_t spent = tm::GetTickCount() - m_RunStart;
    return spent >= kRunDeadlineMs ? 0 : kRunDeadlineMs - spent;
}

tm::shared_ptr<tm::CyclicTimer> NetworkTestProvider::StartTimer(const tm::Functor& expiry, uint32_t periodMs) {
    tm::ITimerManager* timers = tm::FindService<tm::ITimerManager>(m_Services.get());
    return timers ? timers->AddTimer(expiry, periodMs) : nullptr;
}

// ---- NetworkSettingsPlugin ----

NetworkSettingsPlugin::NetworkSettingsPlugin(tm::IServiceProvider* application) : m_Application(application) {
    m_DataSourceName = "NetworkSettings";
}

NetworkSettingsPlugin::~NetworkSettingsPlugin() = default;

// Each request for "NetworkTest" creates a new, independent provider. A caller has to keep the one
// it got, since starting it, listening to it and reading its quality must all happen on the same
// object.
tm::shared_ptr<tm::SceneDataProvider> NetworkSettingsPlugin::GetItem(const tm::TDesC8& name) {
    if (name != tm::TDesC8("NetworkTest") || !m_Application) return nullptr;
    const auto* settings = tm::FindService<const ZEMOSettings>(m_Application);
    auto* services = tm::FindService<tm::IPermanentServiceProvider>(m_Application);
    // Stands in when there are no settings or no file list; the provider is still created, and its
    // Start ends the test without a quality.
    static const std::vector<SpeedTestFile> kNoFiles;
    const std::vector<SpeedTestFile>& files =
        settings && settings->SpeedTestFiles ? settings->SpeedTestFiles->Files : kNoFiles;
    return tm::make_shared<NetworkTestProvider>(tm::share(services), files);
}

}  // namespace mirel::zemo
