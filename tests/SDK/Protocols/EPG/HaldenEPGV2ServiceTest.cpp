// The EPG V2 service: request forms, the day conversion, and one listener
// call per request on every route (main thread, worker, failures).
#include "Core/DispatchQueue.h"
#include "Core/Time.h"
#include "Core/Worker.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/TransferLimits.h"
#include "Protocols/EPG/HaldenEPGV2Service.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Model/Cast.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace mirel {
namespace {

using CastList = orb::IEpgV2AsyncProvider::CastList;

// Local times are UTC+5:45 here. The day asked for is 2026-03-10 (local).
constexpr const char* kTz = "NPT-5:45";
// The written offset fixes this moment at 06:15 UTC, whatever TZ is when the constant is
// initialised, which happens before SetUp sets the zone. The local day around it runs from
// 2026-03-09T18:15Z to 2026-03-10T18:15Z.
const tm::UtcTime kDay(tm::ParseIsoDateTime("2026-03-10T12:00:00+05:45"));

// Builds one event object from local times by appending the +05:45 offset. A null start or end
// leaves that key out altogether, which is how the tests make an element that throws once its time
// is read. The id also serves as the name.
std::string Event(const char* id, const char* start, const char* end) {
    std::string out = R"({"id": ")" + std::string(id) + '"';
    if (start) out += R"(, "start_at": ")" + std::string(start) + "+05:45\"";
    if (end) out += R"(, "end_at": ")" + std::string(end) + "+05:45\"";
    return out + ", \"name\": \"" + id + "\"}";
}

// Around the day: one event that ended before it (no "start_at": never read),
// one ending at its first moment, one from the evening before, the day's own,
// a rejected one, one into the next day, the next day's first (which ends the
// walk) and an element that would throw if it were read.
std::string DayAnswer() {
    // The order matters: the walk stops at "next", so the last element, which has no "id", must
    // stay behind it. Moving it forward would turn the whole answer into a conversion error.
    const std::string events[] = {
        Event("gone", nullptr, "2026-03-09T23:59:59"),
        Event("edge", "2026-03-09T22:00:00", "2026-03-10T00:00:00"),
        Event("e1", "2026-03-09T23:00:00", "2026-03-10T01:00:00"),
        Event("e2", "2026-03-10T01:00:00", "2026-03-10T23:30:00"),
        Event("flat", "2026-03-10T05:00:00", "2026-03-10T05:00:00"),
        Event("e3", "2026-03-10T23:30:00", "2026-03-11T00:30:00"),
        Event("next", "2026-03-11T00:30:00", "2026-03-11T02:00:00"),
        R"({"start_at": "2026-03-11T02:00:00Z", "end_at": "2026-03-11T03:00:00Z"})",
    };
    std::string out = R"({"data": [)";
    // The text ends in '[' just before the first element, so that one gets no comma in front.
    for (const std::string& event : events) out += (out.back() == '[' ? "" : ",") + event;
    return out + "]}";
}
// "edge" is kept because it ends exactly at local midnight and that bound is inclusive. "flat"
// lies inside the day but has no length, so it is rejected.
const std::vector<std::string> kDayIds = {"edge", "e1", "e2", "e3"};
// An in-day element without "start_at".
const std::string kBrokenAnswer = R"({"data": [)" + Event("x", nullptr, "2026-03-10T03:00:00") + "]}";
// The line logged when a request's answer cannot be converted. ConvertResponce itself throws; the
// request routes turn the exception into this line and an empty list.
constexpr const char* kBrokenLine = "E: HaldenEPGV2Service: answer not converted: TMCHECKM: CStringA value not found: start_at";

std::vector<std::string> Ids(const CastList& casts) {
    std::vector<std::string> ids;
    for (const auto& cast : casts) ids.emplace_back(cast->Id.Ptr(), size_t(cast->Id.Length()));
    return ids;
}

// Drives the service against a recording network: a test calls Make, issues a request, then plays
// the answer with kit.network->Answer. Results arrive through Listener, which fills calls and got,
// or through outcome for failures. Without OfferWorker the answer is converted during Answer; with
// it, the conversion runs on the worker thread and the delivery waits until the test turns the
// main dispatch queue.
class HaldenEPGV2ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", kTz, 1);
        ::tzset();
        kit.dependencies.timeZoneSource = nullptr;
        service = kit.Create();
        // Both values reappear as request arguments, access_token=tok and region_uid=r9, which
        // RequestForms looks for.
        service->GetSettings().AccessToken = "tok";
        service->GetSettings().RegionUid = "r9";
    }
    void TearDown() override {
        // The service goes first, so that its outstanding work is dropped before the queue is
        // turned. Processing the queue here keeps leftover tasks, whose captures belong to this
        // test, from running in a later one.
        epg.reset();
        if (worker) worker->Stop();
        tm::DispatchQueue::GetCurrent()->Process();
        ::unsetenv("TZ");
        ::tzset();
    }

    // The application offers a running worker (before Make).
    void OfferWorker() {
        worker = tm::Worker::Create();
        worker->Start();
        // The application gets a raw pointer; the fixture's member is what keeps the worker alive
        // for the test.
        kit.application->Offer<tm::Worker>(worker.get());
    }
    // May be called repeatedly: the new service replaces the previous one, which is destroyed
    // unless something else still holds it.
    void Make() {
        epg = tm::shared_ptr<orb::HaldenEPGV2Service>(
            new orb::HaldenEPGV2Service(service, kit.network, kit.httpOptions, "epg.example"));
    }
    orb::IEpgV2AsyncProvider::CastsFunction Listener() {
        // Captures the fixture, so it must not be called after the test ends. Each call overwrites
        // got, including with an empty list, and calls needs no lock because deliveries run on the
        // main thread.
        return tm::MakeStaticFunction<void, const CastList&>([this](const CastList& casts) {
            ++calls;
            got = casts;
        });
    }
    // Main-loop turns until the listener was called (the worker runs on its own thread).
    bool WaitForListener() {
        // The deadline turns a lost delivery into a test failure rather than a hang, and the
        // steady clock ignores changes of the system time. The loop has to process the queue
        // itself, since nothing else on this thread would run the delivery.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (calls == 0 && std::chrono::steady_clock::now() < deadline) {
            tm::DispatchQueue::GetCurrent()->Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return calls > 0;
    }
    // Needs at least one recorded request, as back() on an empty list is undefined.
    std::string Url() const { return kit.network->sent.back().url; }

    // Declared first and therefore destroyed last, after the service, worker and EPG objects that
    // were built from it.
    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
    tm::shared_ptr<tm::Worker> worker;
    tm::shared_ptr<orb::HaldenEPGV2Service> epg;
    // Accumulates over a whole test, unlike calls, which the table tests reset for each row.
    RequestOutcome outcome;
    int calls = 0;
    CastList got;
};

// Compares the three request kinds. Only GetProgramEvents carries the access token; since
// arguments are sorted by name, the token comes first there, channel_id leads in the asynchronous
// form, and client_id leads for a single event.
TEST_F(HaldenEPGV2ServiceTest, RequestForms) {
    Make();
    const auto day = epg->GetProgramEvents("ch1", kDay, "2026-03-10", Listener(), outcome.Failure());
    ASSERT_TRUE(day);
    // The arguments go in name order: the common ones between them.
    EXPECT_EQ(Url().find("https://api.operator.example/v2/epg/program_events.json?access_token=tok&channel_id=ch1&"), 0u)
        << Url();
    EXPECT_NE(Url().find("&pivot_date=2026-03-10&region_uid=r9&timezone="), std::string::npos) << Url();
    const auto async = epg->GetProgramEventsAsync("ch1", kDay, "2026-03-10", Listener(), outcome.Failure());
    EXPECT_EQ(Url().find("access_token"), std::string::npos) << Url();
    EXPECT_NE(Url().find("/v2/epg/program_events.json?channel_id=ch1&"), std::string::npos) << Url();
    const auto single = epg->GetProgramEvent("ev7", Listener(), outcome.Failure());
    EXPECT_EQ(Url().find("https://api.operator.example/v2/epg/program_events/ev7.json?client_id="), 0u) << Url();
    EXPECT_EQ(Url().find("access_token"), std::string::npos);

    // No answer is played, so this looks purely at what was handed to the network. The 30000
    // connect time-out is the service's own value and must not leak into the shared GET options,
    // which still hold 7000 afterwards.
    for (const RecordingNetworkManager::Sent& sent : kit.network->sent) {
        const tm::shared_ptr<tm::NetworkOptions>& options = sent.request->GetOptions();
        ASSERT_TRUE(options);
        EXPECT_EQ(*options->FindLong(tm::OptConnectTimeout), 30000);
        EXPECT_EQ(*options->FindLong(tm::OptTotalTimeout), 100000);
        EXPECT_EQ(tm::GetRequestKind(*options), tm::RequestKind::BackEnd);  // the back end's slots and limits
        EXPECT_EQ(sent.method, "GET");
    }
    // The shared GET set keeps its own time-outs.
    EXPECT_EQ(*kit.httpOptions->GetOptionsForGet()->FindLong(tm::OptConnectTimeout), 7000);
}

TEST_F(HaldenEPGV2ServiceTest, PivotDateIsTheUtcDate) {
    // 23:59:59 UTC is already 05:44:59 of the next local day.
    EXPECT_EQ(orb::FormatPivotDate(tm::UtcTime(tm::ParseIsoDateTime("2026-03-10T23:59:59Z"))), "2026-03-10");
    // One second after the line above the UTC date changes, although the local date had already
    // changed at 18:15 UTC.
    EXPECT_EQ(orb::FormatPivotDate(tm::UtcTime(tm::ParseIsoDateTime("2026-03-11T00:00:00Z"))), "2026-03-11");
    // Month and day keep their leading zeros.
    EXPECT_EQ(orb::FormatPivotDate(tm::UtcTime(tm::ParseIsoDateTime("2026-01-05T00:00:00Z"))), "2026-01-05");
}

// Calls the static conversion directly, with no service, network or worker, so exceptions reach
// the test. The events are expected in time order, because the first one starting after the day
// ends the walk.
TEST_F(HaldenEPGV2ServiceTest, ConvertResponceTakesTheEventsTouchingTheLocalDay) {
    LogCapture log;
    const CastList casts = orb::HaldenEPGV2Service::ConvertResponce(JsonAnswer(DayAnswer().c_str()), kDay);
    EXPECT_EQ(Ids(casts), kDayIds);
    EXPECT_TRUE(log.Contains("W: Cast empty")) << log.Text();
    // A single warning shows that "flat" was the one event rejected; those outside the day are
    // skipped without a warning.
    EXPECT_EQ(log.Count("W: Cast empty"), 1u);

    // A missing, empty or wrongly typed "data" and text that is not JSON all count as a day
    // without programmes, not as an error.
    const struct {
        const char* answer;
    } empty[] = {{"{}"}, {R"({"data": []})"}, {R"({"data": "x"})"}, {R"({"data": {"id": "a"}})"}, {"not json"}};
    for (const auto& row : empty) {
        SCOPED_TRACE(row.answer);
        EXPECT_TRUE(orb::HaldenEPGV2Service::ConvertResponce(JsonAnswer(row.answer), kDay).empty());
    }
    // An element inside the day with a missing key is different: it discards the whole answer by
    // throwing, and the request routes have to catch that.
    EXPECT_THROW(orb::HaldenEPGV2Service::ConvertResponce(JsonAnswer(kBrokenAnswer.c_str()), kDay), tm::Exception);
}

// Events of 30 s from the day's local midnight; `flat` ones end as they begin.
std::string ShortEvents(size_t count, bool flat) {
    std::string out = R"({"data": [)";
    for (size_t i = 0; i < count; ++i) {
        char start[32], end[32];
        // For i = 121, at is 3630 and to is 3660, giving 01:00:30 to 01:01:00. A day has room for
        // 2880 such events; the largest row uses 2500, the last starting at 20:49:30, so the cap
        // ends the walk and not the end of the day.
        const long at = long(i) * 30, to = flat ? at : at + 30;
        std::snprintf(start, sizeof start, "2026-03-10T%02ld:%02ld:%02ld", at / 3600, at / 60 % 60, at % 60);
        std::snprintf(end, sizeof end, "2026-03-10T%02ld:%02ld:%02ld", to / 3600, to / 60 % 60, to % 60);
        out += (i ? "," : "") + Event(("c" + std::to_string(i)).c_str(), start, end);
    }
    return out + "]}";
}

// The day's events count towards the cap also when they are rejected.
TEST_F(HaldenEPGV2ServiceTest, ADayKeepsAtMostTheCapOfProgrammes) {
    constexpr size_t cap = orb::HaldenEPGV2Service::kMaxCastsPerDay;
    const std::string warning =
        "W: HaldenEPGV2Service: a day answer holds more than 2000 programmes; the rest are dropped";
    // Exactly the cap gives no warning, and one more gives one. In the flat row 2500 events
    // produce 2000 rejections and no casts, so the cap limits how many events are looked at, not
    // just how many are kept.
    const struct {
        size_t events;
        bool flat;
        size_t kept, rejected, warnings;
    } rows[] = {
        {cap, false, cap, 0, 0},
        {cap + 1, false, cap, 0, 1},
        {cap + 500, true, 0, cap, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.events);
        LogCapture log;
        const CastList casts =
            orb::HaldenEPGV2Service::ConvertResponce(JsonAnswer(ShortEvents(row.events, row.flat).c_str()), kDay);
        ASSERT_EQ(casts.size(), row.kept);
        // The ids count up from c0, so a last id of c1999 proves that the earliest programmes are
        // kept and the tail is dropped. The guard avoids back() on the empty list of the flat row.
        if (row.kept) EXPECT_EQ(Ids(casts).back(), "c" + std::to_string(row.kept - 1));
        EXPECT_EQ(log.Count("W: Cast empty"), row.rejected);
        EXPECT_EQ(log.Count(warning), row.warnings);
    }
}

TEST_F(HaldenEPGV2ServiceTest, SingleEvent) {
    Make();
    // The rows are a usable event, an answer without "data", an event without length and one
    // without "id". A null line means the row makes no claim about the log.
    const struct {
        const char* answer;
        std::vector<std::string> ids;
        const char* line;
    } rows[] = {
        {R"({"data": {"id": "ev7", "start_at": "2026-03-10T01:00:00Z", "end_at": "2026-03-10T02:00:00Z"}})", {"ev7"}, nullptr},
        {R"({"meta": {}})", {}, nullptr},
        {R"({"data": {"id": "ev7", "start_at": "2026-03-10T01:00:00Z", "end_at": "2026-03-10T01:00:00Z"}})", {}, "W: Cast empty"},
        {R"({"data": {"start_at": "2026-03-10T01:00:00Z", "end_at": "2026-03-10T02:00:00Z"}})", {},
         "E: HaldenEPGV2Service: answer not converted: TMCHECKM: CStringA value not found: id"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        LogCapture log;
        // Only the counter is reset. The listener must replace got even when there is no event,
        // otherwise "ev7" from the first row would still be there in the second.
        calls = 0;
        const auto handle = epg->GetProgramEvent("ev7", Listener(), outcome.Failure());
        kit.network->Answer(200, row.answer);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(Ids(got), row.ids);
        if (row.line) {
            EXPECT_TRUE(log.Contains(row.line)) << log.Text();
        }
    }
    // A status 200 with unusable content is still a completed transfer, so it ends in the listener
    // with an empty list and not in the error function.
    EXPECT_EQ(outcome.Calls(), 0);
}

// Each route ends in exactly one call: the listener with the casts (or an
// empty list for an answer that cannot be converted), or the error function.
TEST_F(HaldenEPGV2ServiceTest, EveryDayRequestEndsInOneCall) {
    enum Route { Sync, AsyncNoWorker, AsyncWorker };
    const struct {
        const char* name;
        Route route;
        bool broken;
    } rows[] = {
        {"main thread", Sync, false},
        {"main thread, broken answer", Sync, true},
        {"no worker: converted on the main thread", AsyncNoWorker, false},
        {"no worker, broken answer", AsyncNoWorker, true},
        {"worker", AsyncWorker, false},
        {"worker, broken answer", AsyncWorker, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The worker stays offered once it has been, so the rows without a worker must come before
        // those with one. The HasWorker check below fails if that order is broken.
        if (row.route == AsyncWorker && !worker) OfferWorker();
        Make();
        LogCapture log;
        calls = 0;
        // Casts left from an earlier row equal kDayIds and could hide a delivery that brought
        // nothing.
        got.clear();
        const auto handle = row.route == Sync
                                ? epg->GetProgramEvents("ch1", kDay, "2026-03-10", Listener(), outcome.Failure())
                                : epg->GetProgramEventsAsync("ch1", kDay, "2026-03-10", Listener(), outcome.Failure());
        EXPECT_EQ(epg->HasWorker(), row.route == AsyncWorker);
        kit.network->Answer(200, row.broken ? kBrokenAnswer : DayAnswer());
        if (row.route == AsyncWorker) {
            EXPECT_EQ(calls, 0);  // delivered through the main dispatch queue
            ASSERT_TRUE(WaitForListener());
        }
        // One more turn of the queue after the first delivery would bring out a second one, so the
        // count below checks for exactly one call and not merely at least one.
        tm::DispatchQueue::GetCurrent()->Process();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(Ids(got), row.broken ? std::vector<std::string>{} : kDayIds);
        EXPECT_EQ(log.Contains(kBrokenLine), row.broken) << log.Text();
        EXPECT_FALSE(log.ContainsText("job failed"));
    }
    EXPECT_EQ(outcome.Calls(), 0);

    // A transfer failure calls the error function alone.
    for (const bool async : {false, true}) {
        // The service is still the one from the last row, so the asynchronous pass runs with a
        // worker present. The 404 bypasses conversion on both routes, giving one failure each and
        // the total of 2 below.
        calls = 0;
        const auto handle = async ? epg->GetProgramEventsAsync("ch1", kDay, "d", Listener(), outcome.Failure())
                                  : epg->GetProgramEvents("ch1", kDay, "d", Listener(), outcome.Failure());
        kit.network->Answer(404, R"({"error": "not_found"})");
        tm::DispatchQueue::GetCurrent()->Process();
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(outcome.failures, 2);
    EXPECT_EQ(outcome.error.code, 404);
}

// Destroying the service drops its own queued job and delivery only: the
// shared worker keeps running and other tasks on the main queue still run.
TEST_F(HaldenEPGV2ServiceTest, DestructionDropsOnlyItsOwnWork) {
    OfferWorker();
    Make();
    std::promise<void> release;
    // A shared future can be copied, so the job holds its own handle on the gate instead of a
    // reference to a local.
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> started;
    worker->Push([gate, &started](tm::Condition&) {
        started.set_value();
        gate.wait();
    });
    // Waiting until the blocking job runs makes sure it has left the queue, so the count of 1
    // further down is the conversion alone.
    started.get_future().wait();
    bool otherRan = false;
    tm::DispatchQueue::GetCurrent()->PostSafe([&otherRan] { otherRan = true; });

    const auto handle = epg->GetProgramEventsAsync("ch1", kDay, "2026-03-10", Listener(), outcome.Failure());
    kit.network->Answer(200, DayAnswer());
    EXPECT_EQ(worker->GetQueuedCount(), 1u);  // the conversion waits behind the gate
    // The service must be destroyed before the gate opens; released first, the worker could
    // convert the answer while the service still exists, and the test would no longer cover a job
    // that is still queued.
    epg.reset();
    release.set_value();

    std::promise<void> after;
    // This job is queued behind the conversion's place, so once it has run, the worker has passed
    // that point and any delivery would already be on the main queue. That makes the zero count
    // below meaningful.
    worker->Push([&after](tm::Condition&) { after.set_value(); });
    ASSERT_EQ(after.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(worker->IsStopRequested());
    tm::DispatchQueue::GetCurrent()->Process();
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(calls, 0);
}

// A job already converted and waiting on the main queue is dropped too.
TEST_F(HaldenEPGV2ServiceTest, DestructionDropsAQueuedDelivery) {
    OfferWorker();
    Make();
    const auto handle = epg->GetProgramEventsAsync("ch1", kDay, "2026-03-10", Listener(), outcome.Failure());
    kit.network->Answer(200, DayAnswer());
    std::promise<void> done;
    // With no gate, the worker converts at once. This marker runs after the conversion, so when it
    // is done the delivery is already waiting on the main queue, which is deliberately not turned
    // until the service is gone.
    worker->Push([&done](tm::Condition&) { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    epg.reset();
    tm::DispatchQueue::GetCurrent()->Process();
    EXPECT_EQ(calls, 0);
}

// A null listener is allowed: the request goes out, the answer is accepted, and even one that
// cannot be converted does not reach the error function. No worker is offered, so everything has
// happened by the time Answer returns.
TEST_F(HaldenEPGV2ServiceTest, EmptyListenerStillSendsAndCallsNothing) {
    Make();
    const auto handle = epg->GetProgramEventsAsync("ch1", kDay, "2026-03-10", nullptr, outcome.Failure());
    EXPECT_EQ(kit.network->sent.size(), 1u);
    EXPECT_TRUE(kit.network->Answer(200, kBrokenAnswer));
    EXPECT_EQ(outcome.Calls(), 0);
}

// With a null back-end service each request returns an empty handle, so callers have to test the
// handle. The constructor still prepares the options with the service's own time-out.
TEST_F(HaldenEPGV2ServiceTest, WithoutBackEndServiceNothingIsSent) {
    epg = tm::shared_ptr<orb::HaldenEPGV2Service>(
        new orb::HaldenEPGV2Service(nullptr, kit.network, kit.httpOptions, ""));
    EXPECT_FALSE(epg->GetProgramEvents("ch1", kDay, "d", Listener(), outcome.Failure()));
    EXPECT_FALSE(epg->GetProgramEvent("e", Listener(), outcome.Failure()));
    EXPECT_TRUE(kit.network->sent.empty());
    EXPECT_FALSE(epg->HasWorker());
    EXPECT_EQ(*epg->GetOptions()->FindLong(tm::OptConnectTimeout), 30000);
}

}  // namespace
}  // namespace mirel
