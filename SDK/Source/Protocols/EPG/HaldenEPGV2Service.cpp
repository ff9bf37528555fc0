/*
 * Asks HaldenService for the programmes of a day or for a single event and turns the JSON answer
 * into Casts for a listener. The two day methods share SendDayRequest and differ in where the
 * conversion runs: in the completion itself, or on the worker with the result posted back to the
 * queue that was current at construction. Completions can outlive the service, so each holds
 * m_Alive, which the destructor clears, and checks it before calling the listener. Conversion
 * failures are logged and give an empty list, not a call to the error function.
 */
#include "Protocols/EPG/HaldenEPGV2Service.h"

#include "Core/DispatchQueue.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Time.h"
#include "Core/Worker.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/TransferLimits.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/Url.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Model/Cast.h"
#include "Serialization/Json.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace mirel::orb {

using tm::data_provider::JsonProvider;

namespace {

constexpr const char* kDayPath = "v2/epg/program_events.json";

// One day answer on its way through the worker. Everything counted in it is
// taken and released on the main thread: the worker only reads the answer
// and fills `casts`, and the delivery moves all of it out.
struct AsyncDay {
    tm::shared_ptr<JsonProvider> answer;
    tm::UtcTime day{0};
    IEpgV2AsyncProvider::CastsFunction listener;
    IEpgV2AsyncProvider::CastList casts;
};

void LogConversionFailure(const char* what) {
    TMLOG(tm::LogError, "HaldenEPGV2Service: answer not converted: ", what);
}

// The required narrow text `name` of the event as a local midnight. A string
// member is read in place; anything else goes through the provider's
// throwing getter, which names the missing value.
tm::UtcTime LocalDayOf(JsonProvider& event, const char* name) {
    const tm::shared_ptr<json::Node> node = event.GetJson() ? event.GetJson()->GetNode() : nullptr;
    const json::Value* member = node ? node->Find(name) : nullptr;
    const int64_t seconds = member && member->kind == json::Value::String
                                ? tm::ParseIsoDateTime(member->GetText())
                                : tm::ParseIsoDateTime(event.GetStringId(name));
    // A time of 21:30 becomes 00:00 of the same local day, so events are compared by day and not
    // by hour.
    return tm::UtcTime::StartOfDayLocal(tm::UtcTime(seconds));
}

void AppendCast(const tm::shared_ptr<JsonProvider>& event, IEpgV2AsyncProvider::CastList& casts) {
    // An event that gives no Cast is skipped with a warning; an exception passes through to the
    // caller, which decides how much is lost.
    if (tm::shared_ptr<Cast> cast = CreateEPGCast(event))
        casts.push_back(std::move(cast));
    else
        TMLOG(tm::LogWarning, "Cast empty");
}

}  // namespace

tm::CStringA FormatPivotDate(tm::UtcTime time) { return tm::FormatDate(time); }

// Must run on the main thread, as the queue that is current here receives the asynchronous
// deliveries. A service of another type leaves m_Service empty, and the requests then return null.
HaldenEPGV2Service::HaldenEPGV2Service(const tm::shared_ptr<ITVService>& service,
                                       tm::shared_ptr<tm::NetworkManager> networkManager,
                                       const tm::shared_ptr<tm::HttpOptions>& httpOptions, const tm::CStringA& server)
    : m_Service(dynamic_cast<HaldenService*>(service.get())),
      m_DispatchQueue(tm::DispatchQueue::GetCurrent()),
      m_NetworkManager(std::move(networkManager)),
      m_Server(server),
      m_Alive(std::make_shared<std::atomic<bool>>(true)) {
    // Without an application provider or a worker, m_Worker stays empty and asynchronous answers
    // are converted on the spot.
    if (HaldenService* halden = m_Service.get())
        if (tm::IServiceProvider* provider = halden->GetApplicationProvider().get())
            m_Worker = tm::weak_ptr<tm::Worker>(tm::FindService<tm::Worker>(provider));
    const tm::shared_ptr<tm::NetworkOptions> get =
        httpOptions ? httpOptions->GetOptionsForGet() : tm::HttpOptions().GetOptionsForGet();
    // Cloned before the timeouts go in, so that the options obtained from httpOptions keep their
    // own values.
    m_Options = get ? get->Clone() : tm::make_shared<tm::NetworkOptions>();
    m_Options->Set(tm::OptConnectTimeout, kConnectTimeoutMs);
    m_Options->Set(tm::OptTotalTimeout, kTotalTimeoutMs);
    m_Options->Set(tm::OptRequestKind, long(tm::RequestKind::BackEnd));
}

// Pending completions share ownership of the flag, so it outlives the service and tells them not
// to call the listener. The release here pairs with their acquire.
HaldenEPGV2Service::~HaldenEPGV2Service() { m_Alive->store(false, std::memory_order_release); }

// A worker that is stopping counts as none, so that no new job, with a listener waiting for it, is
// handed to it.
bool HaldenEPGV2Service::HasWorker() const {
    const tm::Worker* worker = m_Worker.get();
    return worker && !worker->IsStopRequested();
}

// The conversion runs inside the completion and holds up its thread for as long as it takes.
tm::shared_ptr<tm::Referenced> HaldenEPGV2Service::GetProgramEvents(const tm::CStringA& channelId, tm::UtcTime day,
                                                                    const tm::CStringA& pivotDate,
                                                                    const CastsFunction& listener,
                                                                    const ErrorFunction& error) {
    return SendDayRequest(channelId, day, pivotDate, listener, error, false);
}

// Sends the same request, but moves the conversion to the worker when one is running.
tm::shared_ptr<tm::Referenced> HaldenEPGV2Service::GetProgramEventsAsync(const tm::CStringA& channelId,
                                                                         tm::UtcTime day,
                                                                         const tm::CStringA& pivotDate,
                                                                         const CastsFunction& listener,
                                                                         const ErrorFunction& error) {
    return SendDayRequest(channelId, day, pivotDate, listener, error, true);
}

tm::shared_ptr<tm::Referenced> HaldenEPGV2Service::SendDayRequest(const tm::CStringA& channelId, tm::UtcTime day,
                                                                  const tm::CStringA& pivotDate,
                                                                  const CastsFunction& listener,
                                                                  const ErrorFunction& error, bool async) {
    HaldenService* service = m_Service.get();
    // Null is the only sign of this case: neither the listener nor `error` is called.
    if (!service) return nullptr;
    tm::RequestArguments arguments;
    arguments[tm::CStringA("channel_id")] = {channelId};
    arguments[tm::CStringA("region_uid")] = {service->GetSettings().RegionUid};
    arguments[tm::CStringA("pivot_date")] = {pivotDate};
    // Any moment of the day will do as `day`: it is cut to local midnight, the value the events'
    // days are compared with.
    const tm::UtcTime start = tm::UtcTime::StartOfDayLocal(day);
    JsonAnswerFunction completion;
    if (async) {
        // The service is on the main thread with its completions: alive means `this` is valid.
        completion = tm::MakeStaticFunction<void, tm::shared_ptr<JsonProvider>>(
            [this, alive = m_Alive, start, listener](tm::shared_ptr<JsonProvider> answer) {
                if (alive->load(std::memory_order_acquire)) OnProgramEventsAsync(answer, start, listener);
            });
    } else {
        // The conversion is static, so this form captures no `this`. The listener is copied
        // because the caller's reference can be gone when the answer comes.
        completion = tm::MakeStaticFunction<void, tm::shared_ptr<JsonProvider>>(
            [alive = m_Alive, start, listener](tm::shared_ptr<JsonProvider> answer) {
                if (!listener || !alive->load(std::memory_order_acquire)) return;
                listener(ConvertResponceSafe(answer, start));
            });
    }
    return service->SetCommonRequestArgumentsWithToken(kDayPath, arguments, m_Options, completion, error, !async, "");
}

void HaldenEPGV2Service::OnProgramEventsAsync(const tm::shared_ptr<JsonProvider>& answer, tm::UtcTime day,
                                              const CastsFunction& listener) {
    if (!listener) return;
    // Without a running worker the answer is converted here, on the main thread, and the listener
    // is called before this method returns.
    if (!HasWorker()) {
        listener(ConvertResponceSafe(answer, day));
        return;
    }
    // Shared by the worker's job and the delivery, which do not use it at the same time: the
    // delivery is posted only after the casts are filled.
    const std::shared_ptr<AsyncDay> job = std::make_shared<AsyncDay>(AsyncDay{answer, day, listener, {}});
    // The queue is captured by value, so the job can still post its delivery when the service is
    // gone.
    m_Worker.get()->Push([job, queue = m_DispatchQueue, alive = m_Alive](tm::Condition&) {
        // Worker thread.
        if (alive->load(std::memory_order_acquire)) job->casts = ConvertResponceSafe(job->answer, job->day);
        // The delivery releases the job's counted parts on the main thread, also when the service went.
        queue->PostSafe([job, alive] {
            // Main thread.
            const tm::shared_ptr<JsonProvider> answer = std::move(job->answer);
            // Moved into locals, which end with this block on the main thread. The worker's
            // closure may be the last to release the job, but these members are empty by then.
            const CastsFunction listener = std::move(job->listener);
            const CastList casts = std::move(job->casts);
            if (alive->load(std::memory_order_acquire)) listener(casts);
        });
    });
}

tm::shared_ptr<tm::Referenced> HaldenEPGV2Service::GetProgramEvent(const tm::CStringA& eventId,
                                                                   const CastsFunction& listener,
                                                                   const ErrorFunction& error) {
    HaldenService* service = m_Service.get();
    if (!service) return nullptr;
    tm::RequestArguments arguments;
    // The event is named by the path alone, so `arguments` stays empty.
    const tm::CStringA path = tm::CStringA("v2/epg/program_events/") + eventId + ".json";
    JsonAnswerFunction completion = tm::MakeStaticFunction<void, tm::shared_ptr<JsonProvider>>(
        [alive = m_Alive, listener](tm::shared_ptr<JsonProvider> answer) {
            if (!listener || !alive->load(std::memory_order_acquire)) return;
            listener(ConvertSingleBroadcast(answer));
        });
    return service->SetCommonRequestArgumentsWithToken(path, arguments, m_Options, completion, error, false, "");
}

// Keeps the events that touch the local day. Expects `data` in order of start time, as the first
// event that starts on a later day ends the loop. An event from 23:00 the evening before to 01:00
// is kept, because its end falls on the day; one that ended the day before is passed over.
IEpgV2AsyncProvider::CastList HaldenEPGV2Service::ConvertResponce(const tm::shared_ptr<JsonProvider>& answer,
                                                                  tm::UtcTime day) {
    CastList casts;
    if (!answer || !answer->GetJson()) return casts;
    const tm::shared_ptr<json::Value> data = answer->GetJson()->Get("data");
    const json::Value::Items* items = data ? data->GetItems() : nullptr;
    if (!items) return casts;
    // Bounded, so that a very long answer does not reserve room for entries the loop would drop.
    casts.reserve(std::min(items->size(), kMaxCastsPerDay));
    const tm::UtcTime start = tm::UtcTime::StartOfDayLocal(day);
    // Counts the day's events, also those rejected: each costs a conversion and may log.
    size_t events = 0;
    for (const tm::shared_ptr<json::Value>& item : *items) {
        const tm::shared_ptr<JsonProvider> event(new JsonProvider(item));
        // Both times are required: a missing one throws, and the whole answer is lost, not only
        // this event.
        if (LocalDayOf(*event, "end_at") < start) continue;
        if (LocalDayOf(*event, "start_at") > start) break;
        // The comparison uses the count before this event, so kMaxCastsPerDay events are let
        // through and the next one ends the loop.
        if (events++ == kMaxCastsPerDay) {
            TMLOG(tm::LogWarning, "HaldenEPGV2Service: a day answer holds more than ", kMaxCastsPerDay,
                  " programmes; the rest are dropped");
            break;
        }
        AppendCast(event, casts);
    }
    return casts;
}

IEpgV2AsyncProvider::CastList HaldenEPGV2Service::ConvertResponceSafe(const tm::shared_ptr<JsonProvider>& answer,
                                                                      tm::UtcTime day) {
    // Casts converted before an exception are lost with it. Catching it here lets the listener be
    // called all the same, so an empty list can mean an empty day or an answer that could not be
    // converted.
    try {
        return ConvertResponce(answer, day);
    } catch (const tm::Exception& failure) {
        LogConversionFailure(failure.Message().c_str());
    } catch (const std::exception& failure) {
        LogConversionFailure(failure.what());
    }
    return {};
}

// The list holds one Cast at most. It is empty when the answer has no `data` object, when the
// event gives no Cast or when the conversion throws.
IEpgV2AsyncProvider::CastList HaldenEPGV2Service::ConvertSingleBroadcast(const tm::shared_ptr<JsonProvider>& answer) {
    CastList casts;
    const tm::shared_ptr<json::Value> data = answer && answer->GetJson() ? answer->GetJson()->Get("data") : nullptr;
    if (!data || data->kind != json::Value::Object) return casts;
    try {
        AppendCast(tm::shared_ptr<JsonProvider>(new JsonProvider(data)), casts);
    } catch (const tm::Exception& failure) {
        LogConversionFailure(failure.Message().c_str());
        casts.clear();
    } catch (const std::exception& failure) {
        LogConversionFailure(failure.what());
        casts.clear();
    }
    return casts;
}

}  // namespace mirel::orb
