#pragma once
// The playback-metrics interface. The player stream and the player data source
// find it through the application's service provider under
// tm::TypeOf<orb::IMetricsService*>() and keep a weak pointer; the metrics
// plug-in implements it. Main thread only.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm {
struct ErrorReason;
}  // namespace mirel::tm

namespace mirel::orb {

class Stream;

class IMetricsService {
public:
    // The playback states SetState reports.
    enum State : int32_t { StateLoading = 1, StatePlaying = 2, StateBuffering = 3, StatePaused = 4 };

    virtual ~IMetricsService() = default;

    virtual void OnStreamCleared() = 0;
    virtual void OnStreamRequested() = 0;
    // The back end's answer to the stream request.
    virtual void Configure(const tm::shared_ptr<Stream>& stream) = 0;
    virtual void OnStreamError(const tm::ErrorReason& reason) = 0;
    virtual void Stop() = 0;
    virtual void Start() = 0;
    virtual void SetState(int32_t state) = 0;

    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    mutable tm::WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class orb::IMetricsService", IMetricsService)

}  // namespace mirel::orb
