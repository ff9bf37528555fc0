#pragma once
// orb::HaldenEPGV2Service: the back end's programme events as orb::Cast
// lists. It asks for the events of one channel around one day, or for one
// event by its id, through the back-end service's client, and converts the
// answers; day answers of GetProgramEventsAsync are converted on the
// application's worker thread when it runs one.
//
//     tm::shared_ptr<orb::HaldenEPGV2Service> epg(new orb::HaldenEPGV2Service(service, manager, httpOptions, ""));
//     service->SetEpgProvider(epg);
//     auto handle = epg->GetProgramEventsAsync("ch1", day, orb::FormatPivotDate(day), onCasts, onError);
//
// Requests start on the main thread and every listener is called there, once
// per request (an answer that cannot be converted gives an empty list).

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/UtcTime.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"

#include <atomic>
#include <memory>

namespace mirel::tm {
class DispatchQueue;
class HttpOptions;
class NetworkManager;
class NetworkOptions;
class Worker;
namespace data_provider {
class JsonProvider;
}  // namespace data_provider
}  // namespace mirel::tm

namespace mirel::orb {

class HaldenService;
class ITVService;

// The pivot date of a day request: the UTC date of `time` as "%d-%02d-%02d".
tm::CStringA FormatPivotDate(tm::UtcTime time);

class HaldenEPGV2Service : public IEpgV2AsyncProvider {
public:
    static constexpr long kConnectTimeoutMs = 30000;
    static constexpr long kTotalTimeoutMs = 100000;
    // The programmes kept of one day answer: more than one a minute over a
    // day of 25 hours; a real channel shows a few dozen.
    static constexpr size_t kMaxCastsPerDay = 2000;

    // Main thread. Keeps the back-end service weakly (when it is a
    // HaldenService), the current thread's dispatch queue and the
    // application's worker (asked through the service's application provider);
    // the request options are a copy of the shared GET options with the EPG
    // time-outs. The network manager and the server are only held: every
    // request goes to the back-end service's own server.
    HaldenEPGV2Service(const tm::shared_ptr<ITVService>& service, tm::shared_ptr<tm::NetworkManager> networkManager,
                       const tm::shared_ptr<tm::HttpOptions>& httpOptions, const tm::CStringA& server);
    // Drops this service's pending conversions and deliveries; the worker and
    // the dispatch queue are shared and stay as they are.
    ~HaldenEPGV2Service() override;

    // GET "v2/epg/program_events.json" with "channel_id", "region_uid" and
    // "pivot_date", with the access token; converted on the main thread.
    tm::shared_ptr<tm::Referenced> GetProgramEvents(const tm::CStringA& channelId, tm::UtcTime day,
                                                    const tm::CStringA& pivotDate, const CastsFunction& listener,
                                                    const ErrorFunction& error) override;
    // The same without the access token; converted on the worker, or on the
    // main thread when there is no running worker.
    tm::shared_ptr<tm::Referenced> GetProgramEventsAsync(const tm::CStringA& channelId, tm::UtcTime day,
                                                         const tm::CStringA& pivotDate, const CastsFunction& listener,
                                                         const ErrorFunction& error) override;
    // GET "v2/epg/program_events/<id>.json" without the access token: a list
    // of zero or one cast.
    tm::shared_ptr<tm::Referenced> GetProgramEvent(const tm::CStringA& eventId, const CastsFunction& listener,
                                                   const ErrorFunction& error) override;

    // The events of the answer's "data" that touch the local day of `day`, in
    // order, up to the first one that starts on a later day; of more than
    // kMaxCastsPerDay such events the rest are dropped with a warning. Throws when an
    // element lacks "end_at", or "start_at", "id" or an image key where it is read.
    static CastList ConvertResponce(const tm::shared_ptr<tm::data_provider::JsonProvider>& answer, tm::UtcTime day);
    // The same, catching a conversion failure: logged at level 1, and the list is empty.
    static CastList ConvertResponceSafe(const tm::shared_ptr<tm::data_provider::JsonProvider>& answer,
                                        tm::UtcTime day);
    // The single event of the answer's "data": zero or one cast; a failure is
    // caught and logged as above.
    static CastList ConvertSingleBroadcast(const tm::shared_ptr<tm::data_provider::JsonProvider>& answer);

    const tm::shared_ptr<tm::NetworkOptions>& GetOptions() const noexcept { return m_Options; }
    // Whether day answers of GetProgramEventsAsync go to a worker now.
    bool HasWorker() const;

private:
    // Shared with the jobs and deliveries in flight; cleared by the destructor.
    using AliveFlag = std::shared_ptr<std::atomic<bool>>;

    tm::shared_ptr<tm::Referenced> SendDayRequest(const tm::CStringA& channelId, tm::UtcTime day,
                                                  const tm::CStringA& pivotDate, const CastsFunction& listener,
                                                  const ErrorFunction& error, bool async);
    // Main thread: the day answer of GetProgramEventsAsync.
    void OnProgramEventsAsync(const tm::shared_ptr<tm::data_provider::JsonProvider>& answer, tm::UtcTime day,
                              const CastsFunction& listener);

    tm::weak_ptr<HaldenService> m_Service;
    tm::shared_ptr<tm::NetworkOptions> m_Options;
    tm::shared_ptr<tm::DispatchQueue> m_DispatchQueue;
    tm::weak_ptr<tm::Worker> m_Worker;
    tm::shared_ptr<tm::NetworkManager> m_NetworkManager;
    tm::CStringA m_Server;
    AliveFlag m_Alive;
};
TM_TYPE_NAME("class orb::HaldenEPGV2Service", HaldenEPGV2Service)

}  // namespace mirel::orb
