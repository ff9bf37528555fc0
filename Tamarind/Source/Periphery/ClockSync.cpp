/*
 * Sets the system clock from the Date header of an HTTP response. FireSyncTimeRequest queues a
 * request with the network manager and returns a handle to it; success and failure both end in
 * Complete, which reads the header, sets the clock if the time is usable and then runs the
 * caller's completion.
 */
#include "Periphery/ClockSync.h"

#include "Core/Logger.h"
#include "Core/Time.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/Url.h"

#include <utility>

namespace mirel::tm {

namespace {

// Reads the server's clock from whatever answer arrives.
class SyncTimeRequest : public NetworkRequest {
public:
    SyncTimeRequest(NetworkManager* manager, const CStringA& url, shared_ptr<NetworkOptions> options,
                    Functor completion)
        : NetworkRequest(manager, url, std::move(options), 0), m_Completion(std::move(completion)) {}

    void Finished() override { Complete(); }
    void FinishedWithError(const ErrorReason&) override { Complete(); }
    void Cancel() override {
        // Dropped before the base class cancels, so a Complete that still runs afterwards finds no
        // completion to call.
        m_Completion.reset();
        NetworkRequest::Cancel();
    }

private:
    // Main thread.
    void Complete() {
        const CStringA date = GetHeader("Date");
        TMLOG(LogInfo, "SyncTimeRequest Date Header: ", date);
        // Text after the seconds, such as the zone name, is not read.
        const int64_t time = StringToUnixTime(date, "%a, %d %b %Y %H:%M:%S");
        TMLOG(LogInfo, "SyncTimeRequest time: ", time);
        // Zero or a negative time leaves the clock alone. The completion runs all the same, so it
        // is no sign that the clock was set.
        if (time <= 0) {
            TMLOG(LogError, "SyncTimeRequest: Invalid time");
        } else {
            TMLOG(LogInfo, "SyncTimeRequest: SetSystemTime: ", "now = ", UnixTimeNow(), ", set time ", time);
            SetSystemClock(time);
            TMLOG(LogInfo, "SyncTimeRequest: before SetSystemTime : now = ", UnixTimeNow());
        }
        // A copy: the completion may release the last handle, which drops the stored one.
        const Functor completion = m_Completion;
        if (completion) completion();
    }

    Functor m_Completion;
};

}  // namespace

shared_ptr<RequestHandleImpl<NetworkRequest>> FireSyncTimeRequest(NetworkManager* manager, const CStringA& url,
                                                                  shared_ptr<NetworkOptions> options,
                                                                  Functor completion) {
    TMLOG(LogInfo, "FireSyncTimeRequest ", tm_private::MaskUrlSecrets(url));
    // Without a manager the completion is never called; the null handle is the caller's only sign.
    if (!manager) return nullptr;
    shared_ptr<NetworkRequest> request(new SyncTimeRequest(manager, url, std::move(options), std::move(completion)));
    manager->AddRequest(request);
    return make_shared<RequestHandleImpl<NetworkRequest>>(request);
}

}  // namespace mirel::tm
