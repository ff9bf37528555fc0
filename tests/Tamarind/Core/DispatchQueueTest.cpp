/*
 * Checks a task queue that hands out rising ids, runs tasks in posting order on the thread that
 * calls Process, and can drop tasks singly or all at once. Post and Cancel are called with the
 * queue's mutex held, PostSafe and CancelSafe without it. GetCurrent gives a thread its own queue,
 * and other threads may post to it through a pointer.
 */
#include "Core/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mirel {
namespace {

uint64_t PostLocked(tm::DispatchQueue& queue, std::function<void()> task) {
    tm::PlatformMutex::Guard guard(queue.GetMutex());
    return queue.Post(std::move(task));
}

bool CancelLocked(tm::DispatchQueue& queue, uint64_t id) {
    tm::PlatformMutex::Guard guard(queue.GetMutex());
    return queue.Cancel(id);
}

TEST(DispatchQueueTest, IdsCountUpAndACancelledLastIdIsReused) {
    tm::DispatchQueue queue;
    EXPECT_EQ(PostLocked(queue, [] {}), 1u);
    EXPECT_EQ(PostLocked(queue, [] {}), 2u);
    EXPECT_EQ(PostLocked(queue, [] {}), 3u);
    EXPECT_TRUE(CancelLocked(queue, 3));
    // Cancelling the newest task steps the counter back, so id 3 is given out again. A caller that
    // keeps a cancelled id could therefore cancel somebody else's task with it.
    EXPECT_EQ(PostLocked(queue, [] {}), 3u);

    // Cancelling an earlier task keeps the counter.
    EXPECT_TRUE(CancelLocked(queue, 2));
    // Cancel reports false when it finds no such task: 2 is already gone, 0 was not handed out,
    // and 99 has not been reached.
    EXPECT_FALSE(CancelLocked(queue, 2));
    EXPECT_FALSE(CancelLocked(queue, 0));
    EXPECT_FALSE(CancelLocked(queue, 99));
    EXPECT_EQ(queue.PostSafe([] {}), 4u);

    // A task that already ran keeps its id: cancelling it removes nothing.
    queue.Process();
    EXPECT_FALSE(queue.CancelSafe(4));
    EXPECT_EQ(queue.PostSafe([] {}), 5u);
}

TEST(DispatchQueueTest, ProcessRunsInOrderWithoutCancelledTasks) {
    tm::DispatchQueue queue;
    queue.Process();  // empty: returns at once
    std::string order;
    queue.PostSafe([&] { order += 'a'; });
    const uint64_t b = queue.PostSafe([&] { order += 'b'; });
    queue.PostSafe([&] {
        order += 'c';
        // Posted while processing: runs in this same call.
        queue.PostSafe([&] { order += 'd'; });
    });
    EXPECT_TRUE(queue.CancelSafe(b));
    queue.Process();
    EXPECT_EQ(order, "acd");
    queue.Process();
    // The text is unchanged because the first call took the tasks off the queue as it ran them.
    EXPECT_EQ(order, "acd");
}

TEST(DispatchQueueTest, ClearDropsTasksWithoutRunningThem) {
    tm::DispatchQueue queue;
    int runs = 0;
    auto counted = std::make_shared<int>(0);
    queue.PostSafe([&runs, counted] { ++runs; });
    // One owner is the local pointer, the other is the copy captured in the queued task. The drop
    // to 1 shows that Clear destroys the task and what it holds.
    EXPECT_EQ(counted.use_count(), 2);
    queue.Clear();
    EXPECT_EQ(counted.use_count(), 1);
    queue.Process();
    EXPECT_EQ(runs, 0);
}

TEST(DispatchQueueTest, AFailingTaskLeavesTheQueueUsable) {
    tm::DispatchQueue queue;
    int runs = 0;
    queue.PostSafe([] { throw std::runtime_error("task failed"); });
    queue.PostSafe([&] { ++runs; });
    EXPECT_THROW(queue.Process(), std::runtime_error);
    queue.PostSafe(std::function<void()>());
    // The throwing task was already removed, so this call first runs the counting task left behind
    // it and then throws on the empty function. The last Process finds nothing, which leaves runs
    // at 1.
    EXPECT_THROW(queue.Process(), std::bad_function_call);
    queue.Process();
    EXPECT_EQ(runs, 1);
}

TEST(DispatchQueueTest, OneQueuePerThread) {
    const tm::shared_ptr<tm::DispatchQueue> mine = tm::DispatchQueue::GetCurrent();
    ASSERT_TRUE(mine);
    EXPECT_EQ(tm::DispatchQueue::GetCurrent().get(), mine.get());

    tm::DispatchQueue* theirs = nullptr;
    std::thread([&] {
        // Kept for comparing addresses only: the queue may end with its thread, so the pointer
        // must not be followed after the join.
        theirs = tm::DispatchQueue::GetCurrent().get();
        EXPECT_EQ(tm::DispatchQueue::GetCurrent().get(), theirs);
    }).join();
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine.get());
}

TEST(DispatchQueueTest, OtherThreadsPostToTheOwnersQueue) {
    const tm::shared_ptr<tm::DispatchQueue> main = tm::DispatchQueue::GetCurrent();
    // The queue belongs to the thread and not to this test, so tasks left by earlier tests are
    // dropped first.
    main->Clear();
    std::atomic<int> ranOn{0};
    const std::thread::id mainId = std::this_thread::get_id();
    std::vector<uint64_t> ids;
    std::vector<std::thread> workers;
    std::mutex idsMutex;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // The task holds references to locals of the test, so it has to run before they go
                // out of scope; Process below sees to that.
                const uint64_t id = main->PostSafe([&] {
                    if (std::this_thread::get_id() == mainId) ++ranOn;
                });
                // PostSafe guards only the queue, so the shared vector needs a lock of its own.
                std::lock_guard<std::mutex> lock(idsMutex);
                ids.push_back(id);
            }
        });
    }
    for (std::thread& t : workers) t.join();
    main->Process();
    // 4 workers times 50 posts. A task run on a worker thread would not be counted.
    EXPECT_EQ(ranOn.load(), 200);
    std::sort(ids.begin(), ids.end());
    // std::unique finds only neighbouring duplicates, hence the sort. Getting the end back means
    // that no id was given out twice.
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace
}  // namespace mirel
