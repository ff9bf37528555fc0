#pragma once
// zemo::NetworkSettingsPlugin ("NetworkSettingsPlugin", names "NetworkSettings:..."):
// the settings menu's network speed test. Each lookup of "NetworkTest" makes a
// new zemo::NetworkTestProvider over the read-only setting "SpeedTestFiles";
// "Start" downloads the files one after the other, and when all are done (or
// three attempts failed, or 30 s passed) "NetworkTestFinished" fires and
// "NetworkQuality" reads "No", "Low", "Middle" or "High":
//
//     <Call Functor="NetworkSettings:NetworkTest:Start"/>
//     <Event Name="NetworkSettings:NetworkTest:NetworkTestFinished"/>
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/Plugin.h"
#include "Periphery/NetworkRequest.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class CyclicTimer;
class Future;
class IPermanentServiceProvider;
}  // namespace mirel::tm

namespace mirel::zemo {

struct SpeedTestFile;

// One speed-test download: the body is dropped (delivery mode 2), only the
// transfer time counts. Reports to the HTTP manager's success listener, and
// to its error listener for unverifiable certificates (-60).
class NetworkTestRequest final : public tm::NetworkRequest {
public:
    using Success = tm::Function<void, tm::shared_ptr<tm::NetworkRequest>>;
    using Failure = tm::Function<void, tm::ErrorReason>;

    // Logs "NetworkTestRequest: " and the address (level 3).
    NetworkTestRequest(tm::NetworkManager* owner, const tm::CStringA& url, tm::shared_ptr<tm::NetworkOptions> options,
                       Success success, Failure failure);

    void Finished() override;
    void FinishedWithError(const tm::ErrorReason& error) override;
    // Drops both functions, then withdraws the request.
    void Cancel() override;

private:
    Success m_Success;
    Failure m_Failure;
};

// One speed test over a copy of the configured files.
//
//   "Start"                 functor: starts a run; refused (logged) while one runs
//   "NetworkTestFinished"   event, fired with the provider when a run ends
//   "NetworkQuality"        "" until a run finished, then the quality word
class NetworkTestProvider : public tm::SceneDataProvider {
public:
    static constexpr int32_t kAttempts = 3;
    static constexpr uint32_t kTimeoutMs = 30000;
    static constexpr uint32_t kRetryPauseMs = 600;
    // A run ends within this whatever its servers do: a download's time-out
    // is at most what is left of it, and no retry starts that could not end
    // in it.
    static constexpr uint32_t kRunDeadlineMs = 30000;

    NetworkTestProvider();
    // `services` answers the HTTP and timer managers; the files are copied.
    NetworkTestProvider(const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                        const std::vector<SpeedTestFile>& files);
    // A copy tests the same files, idle, with a fresh event and budget.
    NetworkTestProvider(const NetworkTestProvider& other);
    NetworkTestProvider& operator=(const NetworkTestProvider&) = delete;
    ~NetworkTestProvider() override;

    tm::TDesC8 GetClassName() const override { return "NetworkTestProvider"; }
    const tm::TypeDesc* GetType() const override;
    using tm::SceneDataProvider::GetType;

    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // Every lookup answers the one finish event: a new subscriber replaces the last.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetStringId;

    void Start();
    // Size ÷ time × 1024 (0 without time).
    double GetSpeed() const;
    // "" before a run finished; then "No", "Low", "Middle" or "High".
    tm::CStringA GetQuality() const;

    bool IsRunning() const noexcept { return m_Request || m_Timer; }
    bool IsFinished() const noexcept { return m_Finished; }
    int32_t GetAttemptsLeft() const noexcept { return m_AttemptsLeft; }
    double GetTotalTime() const noexcept { return m_TotalTime; }
    int32_t GetTotalSize() const noexcept { return m_TotalSize; }

private:
    void Download(int32_t index);
    // Main thread, from the request of file `index`.
    void OnSuccessful(tm::shared_ptr<tm::NetworkRequest> request, int32_t index);
    void OnFailed(tm::ErrorReason error);
    void OnTimeout();
    void Finish();
    // Milliseconds left of the run's deadline.
    uint32_t TimeLeft() const;
    tm::shared_ptr<tm::CyclicTimer> StartTimer(const tm::Functor& expiry, uint32_t periodMs);

    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    std::vector<SpeedTestFile> m_Files;
    tm::shared_ptr<tm::Future> m_FinishEvent;
    tm::shared_ptr<tm::RequestHandleImpl<NetworkTestRequest>> m_Request;
    tm::shared_ptr<tm::CyclicTimer> m_Timer;  // the download's time-out or the retry pause
    double m_TotalTime = 0;  // seconds
    int32_t m_TotalSize = 0;
    bool m_Finished = false;
    int32_t m_AttemptsLeft = kAttempts;
    uint32_t m_RunStart = 0;  // the tick the run started at
};
TM_TYPE_NAME("class zemo::NetworkTestProvider", NetworkTestProvider)

class NetworkSettingsPlugin final : public tm::ITmPlugin {
public:
    // `application` answers the settings and the permanent service provider,
    // and outlives the plug-in.
    explicit NetworkSettingsPlugin(tm::IServiceProvider* application);
    ~NetworkSettingsPlugin() override;

    tm::TDesC8 GetName() override { return "NetworkSettingsPlugin"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
    // "NetworkTest": a new test over the current "SpeedTestFiles".
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    using tm::DataSource::GetItem;

private:
    tm::IServiceProvider* m_Application;
};
TM_TYPE_NAME("class zemo::NetworkSettingsPlugin", NetworkSettingsPlugin)

}  // namespace mirel::zemo
