/*
 * Checks a worker that runs queued jobs one after another on a single thread of its own. Jobs may
 * be pushed before Start or while the thread is stopped, and they wait in the queue until it runs.
 * Stop, or the release of the last reference, sets the flag that a running job can poll, joins the
 * thread and destroys jobs still queued without running them. The helpers make this observable:
 * they record order and threads, hold a job open until it is told to stop, or count runs and
 * destructions. Tests synchronise through promises with a time limit instead of fixed sleeps.
 */
#include "Core/Worker.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThreadLimit.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

// A generous bound so a broken worker fails the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(20);

// Records which jobs ran, in order, and on which thread.
struct Journal {
    // Guards both vectors, which the worker thread appends to while the test may be reading.
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;

    // The job keeps a pointer to this journal, so the journal must outlive the worker's use of it.
    // The tests declare it before the worker for that reason.
    tm::Worker::Job Record(int id) {
        return [this, id](tm::Condition&) {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(id);
            threads.push_back(std::this_thread::get_id());
        };
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<int> Order() {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
};

// A job that reports when it starts and keeps running until the stop flag is set.
struct BlockingJob {
    // A promise can be set only once, so a BlockingJob is good for a single run of a single job.
    std::promise<void> started;
    std::atomic<bool> finished{false};

    tm::Worker::Job Make() {
        return [this](tm::Condition& condition) {
            started.set_value();
            while (!condition.IsStopped()) std::this_thread::yield();
            finished = true;
        };
    }
};

// Counts how many of the jobs that captured it were destroyed and how many ran.
struct Tally {
    std::atomic<int> destroyed{0};
    std::atomic<int> ran{0};
};
struct TallyToken {
    explicit TallyToken(Tally* t) : tally(t) {}
    // Without copies, each token adds exactly one to destroyed.
    TallyToken(const TallyToken&) = delete;
    ~TallyToken() { ++tally->destroyed; }
    Tally* tally;
};
tm::Worker::Job CountedJob(Tally& tally) {
    // The job may be copied on its way through the queue. Its copies share this token, so
    // destruction is counted once, when the last of them goes.
    auto token = std::make_shared<TallyToken>(&tally);
    return [token](tm::Condition&) { ++token->tally->ran; };
}

// A failed ASSERT leaves only this function. The calling test is marked as failed but carries on
// with its next line.
void WaitFor(std::future<void>& future) {
    ASSERT_EQ(future.wait_for(kPatience), std::future_status::ready);
}

TEST(WorkerTest, CreatedStoppedWithoutThread) {
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    EXPECT_EQ(worker->GetRefCount(), 1);
    EXPECT_TRUE(worker->IsStopRequested());
    EXPECT_FALSE(worker->IsJoinable());
    EXPECT_STREQ(tm::TypeOf<tm::Worker*>()->name, "class tm::Worker *");
}

TEST(WorkerTest, JobsPushedBeforeStartRunInOrderOnOneThread) {
    Journal journal;
    std::promise<void> done;
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    for (int i = 0; i < 5; ++i) worker->Push(journal.Record(i));
    EXPECT_EQ(worker->GetQueuedCount(), 5u);
    EXPECT_TRUE(journal.Order().empty());

    worker->Start();
    EXPECT_FALSE(worker->IsStopRequested());
    worker->Start();  // a second Start keeps the same thread
    worker->Push(journal.Record(5));
    // Since jobs run in order, this last one marks the end: once its promise is set, jobs 0 to 5
    // have finished. That is also why journal.threads can be read below without the lock.
    worker->Push([&done](tm::Condition&) { done.set_value(); });
    std::future<void> finished = done.get_future();
    WaitFor(finished);

    EXPECT_EQ(journal.Order(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (const std::thread::id& id : journal.threads) {
        EXPECT_EQ(id, journal.threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
    worker->Stop();
    EXPECT_FALSE(worker->IsJoinable());
}

TEST(WorkerTest, StopOnIdleWorkerEndsThread) {
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    worker->Start();
    std::promise<void> ran;
    worker->Push([&ran](tm::Condition&) { ran.set_value(); });
    std::future<void> idle = ran.get_future();
    WaitFor(idle);  // the thread now waits on an empty queue

    // Stop has to wake a thread that sleeps on the empty queue; otherwise the join would not
    // return.
    worker->Stop();
    EXPECT_FALSE(worker->IsJoinable());
    EXPECT_TRUE(worker->IsStopRequested());
}

TEST(WorkerTest, StopLetsRunningJobFinishAndDestroysQueuedOnes) {
    BlockingJob blocking;
    Tally tally;
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    worker->Start();
    worker->Push(blocking.Make());
    std::future<void> started = blocking.started.get_future();
    // The job must be running before Stop is called. Were it still queued, it could be destroyed
    // unrun and finished would stay false.
    WaitFor(started);
    for (int i = 0; i < 3; ++i) worker->Push(CountedJob(tally));
    EXPECT_EQ(tally.destroyed, 0);

    // The running job sees the stop flag and ends by itself, and Stop returns only after that. The
    // three jobs behind it are destroyed without a call, hence ran 0 and destroyed 3.
    worker->Stop();
    EXPECT_TRUE(blocking.finished);
    EXPECT_EQ(tally.ran, 0);
    EXPECT_EQ(tally.destroyed, 3);
    EXPECT_EQ(worker->GetQueuedCount(), 0u);
}

// A job is pending while it waits and while it runs, until it has returned
// and its captures are gone: what it handed on is there once the count reads 0.
TEST(WorkerTest, PendingCountHoldsEachJobUntilItIsGone) {
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    std::promise<void> open;
    std::promise<void> started;
    // This job waits on the gate and ignores the stop flag, so the gate must be opened before
    // Stop, or the join would wait for good. share() gives a copyable future, which keeps the
    // lambda copyable.
    worker->Push([&started, gate = open.get_future().share()](tm::Condition&) {
        started.set_value();
        gate.wait();
    });
    Tally tally;
    worker->Push(CountedJob(tally));
    EXPECT_EQ(worker->GetPendingCount(), 2u);
    worker->Start();
    std::future<void> running = started.get_future();
    WaitFor(running);
    // The running job has left the queue but is still pending: 1 queued plus 1 running makes 2.
    EXPECT_EQ(worker->GetQueuedCount(), 1u);
    EXPECT_EQ(worker->GetPendingCount(), 2u);

    open.set_value();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Nothing signals that the count has reached 0, so it is polled, with a deadline to keep a
    // broken count from hanging the test.
    while (worker->GetPendingCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(worker->GetPendingCount(), 0u);
    EXPECT_EQ(tally.ran, 1);
    EXPECT_EQ(tally.destroyed, 1);
    worker->Stop();
}

TEST(WorkerTest, RestartAfterStopRunsNewJobs) {
    Journal journal;
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    worker->Start();
    worker->Stop();
    worker->Push(journal.Record(1));  // waits: no thread runs
    EXPECT_EQ(worker->GetQueuedCount(), 1u);

    std::promise<void> done;
    worker->Push([&done](tm::Condition&) { done.set_value(); });
    // The earlier Stop left the stop flag set. Start has to clear it and make a new thread, which
    // then takes the jobs that were waiting.
    worker->Start();
    std::future<void> finished = done.get_future();
    WaitFor(finished);
    EXPECT_EQ(journal.Order(), std::vector<int>{1});
}

TEST(WorkerTest, ReleasingLastReferenceStopsAndJoins) {
    BlockingJob blocking;
    Tally tally;
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    worker->Start();
    worker->Push(blocking.Make());
    std::future<void> started = blocking.started.get_future();
    WaitFor(started);
    worker->Push(CountedJob(tally));

    // The weak pointer does not keep the worker alive, so the reset below really drops the last
    // reference and expired() can confirm it.
    tm::weak_ptr<tm::Worker> weak(worker);
    worker.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(blocking.finished);  // joined before the release returned
    EXPECT_EQ(tally.ran, 0);
    EXPECT_EQ(tally.destroyed, 1);
}

TEST(WorkerTest, ThrowingJobIsLoggedAndNextJobRuns) {
    LogCapture log;
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    worker->Start();
    worker->Push([](tm::Condition&) { throw std::runtime_error("disk full"); });
    // An int carries no message, so this failure is logged without a reason. It must not end the
    // thread either, or the job that sets the promise would never run.
    worker->Push([](tm::Condition&) { throw 42; });
    std::promise<void> done;
    worker->Push([&done](tm::Condition&) { done.set_value(); });
    std::future<void> finished = done.get_future();
    WaitFor(finished);
    worker->Stop();

    EXPECT_TRUE(log.Contains("E: Worker::Run: job failed: disk full"));
    EXPECT_TRUE(log.Contains("E: Worker::Run: job failed"));
}

TEST(WorkerTest, EmptyJobIsIgnored) {
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    // A default-constructed job has nothing to call, so Push drops it instead of queuing it.
    worker->Push(tm::Worker::Job());
    EXPECT_EQ(worker->GetQueuedCount(), 0u);
}

// A thread that cannot be made: in a child process that, as an unprivileged
// user, may own no further process or thread. Exits 0 when Start failed as it should.
[[noreturn]] void StartWithoutThreadsAllowed() {
    // The exit code tells the parent what went wrong: 2 when the limit could not be set, 3 for an
    // unexpected error or worker state, 4 when Start did not throw. _exit ends the child without
    // running exit handlers or static destructors.
    if (!ForbidNewThreads()) ::_exit(2);
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    try {
        worker->Start();
    } catch (const std::system_error& e) {
        const bool expected = e.code() == std::errc::resource_unavailable_try_again;
        ::_exit(expected && worker->IsStopRequested() && !worker->IsJoinable() ? 0 : 3);
    }
    ::_exit(4);
}

TEST(WorkerDeathTest, StartFailureThrowsResourceUnavailable) {
    if (!CanForbidNewThreads()) GTEST_SKIP() << "this environment cannot forbid new threads";
    // In this style the child starts the test program afresh up to the death test, instead of
    // continuing from a plain fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWithoutThreadsAllowed(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirel
