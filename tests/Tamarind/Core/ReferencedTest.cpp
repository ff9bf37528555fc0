/*
 * Checks object lifetimes under reference counts kept inside the objects, and the weak pointers
 * built on them. The test types bump an outside counter when destroyed, so a test can still see
 * the result after the object's memory is gone. Weak pointers reach an object through a separate
 * record, which the object and its weak pointers hold together and which can outlive the object.
 * The later tests run counting and locking across several threads.
 */
#include "Core/Referenced.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace mirel {
namespace {

// The destructor reports through a pointer, so the int it points to must outlive the object.
struct Tracked : tm::WeakReferenced {
    explicit Tracked(int* destroyed) : destroyed(destroyed) {}
    ~Tracked() override { ++*destroyed; }
    // Drops the last strong reference from inside one of the object's own calls.
    void ReleaseHolder(tm::shared_ptr<Tracked>& holder) { holder.reset(); }
    int* destroyed;
};

// Gives the weak pointer tests a second type to convert to its base.
struct Derived : Tracked {
    using Tracked::Tracked;
};

TEST(Referenced, CountFollowsStrongPointers) {
    int destroyed = 0;
    Tracked* raw = new Tracked(&destroyed);
    // A new object starts at 0 and belongs to nobody until the first strong pointer takes it.
    EXPECT_EQ(raw->GetRefCount(), 0);
    {
        tm::shared_ptr<Tracked> a(raw);
        EXPECT_EQ(raw->GetRefCount(), 1);
        tm::shared_ptr<Tracked> b = a;
        EXPECT_EQ(raw->GetRefCount(), 2);
        // Both sides of the assignment are the same pointer. The count must stay 2: an extra
        // reference would leak the object, and a lost one would destroy it too early.
        tm::shared_ptr<Tracked>& alias = b;
        b = alias;  // self-assignment
        EXPECT_EQ(raw->GetRefCount(), 2);
        // Moving hands over b's reference instead of adding one, so a and c make up the 2.
        tm::shared_ptr<Tracked> c = std::move(b);
        EXPECT_EQ(raw->GetRefCount(), 2);
        EXPECT_FALSE(b);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(Referenced, ReleaseOfAnUntakenObjectDestroysNothing) {
    int destroyed = 0;
    Tracked object(&destroyed);
    // The count goes from 0 to -1 without a deletion, which matters here because the object lives
    // on the stack.
    object.Release();
    EXPECT_EQ(object.GetRefCount(), -1);
    EXPECT_EQ(destroyed, 0);
}

TEST(Referenced, LastReleaseFromInsideOwnCallDestroysAtOnce) {
    int destroyed = 0;
    tm::shared_ptr<Tracked> holder(new Tracked(&destroyed));
    // The object dies while its own member function is still running. That works because the
    // holder lies outside the object and the function touches no member after the reset.
    holder->ReleaseHolder(holder);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(holder);
}

TEST(WeakPtr, TwoWeakPointersShareOneRecord) {
    int destroyed = 0;
    tm::shared_ptr<Tracked> strong(new Tracked(&destroyed));
    tm::weak_ptr<Tracked> first(strong);
    // Built from the plain pointer, not from the first weak pointer, so the shared record can only
    // be found through the object itself.
    tm::weak_ptr<Tracked> second(strong.get());
    ASSERT_NE(first.record(), nullptr);
    EXPECT_EQ(first.record(), second.record());
    EXPECT_EQ(first.record()->GetRefCount(), 3);  // the holder's and two weak pointers'
    EXPECT_EQ(strong->GetRefCount(), 1);          // weak pointers never count the object
    EXPECT_EQ(first.lock(), strong);
}

TEST(WeakPtr, LocksToNullOnceTheObjectDied) {
    int destroyed = 0;
    tm::shared_ptr<Tracked> strong(new Tracked(&destroyed));
    tm::weak_ptr<Tracked> weak(strong);
    tm::weak_ptr<Tracked> copy;
    // Assignment must count the record too: it stands at 3 here, and the object's death takes away
    // one.
    copy = weak;
    strong.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
    EXPECT_EQ(weak.get(), nullptr);
    // Only the two weak pointers hold the record now; the sanitizer checks it is freed.
    EXPECT_EQ(weak.record()->GetRefCount(), 2);
}

TEST(WeakPtr, NullAndBaseConversions) {
    tm::weak_ptr<Tracked> empty(static_cast<Tracked*>(nullptr));
    EXPECT_TRUE(empty.expired());
    EXPECT_FALSE(empty.lock());

    int destroyed = 0;
    tm::shared_ptr<Derived> derived(new Derived(&destroyed));
    tm::weak_ptr<Tracked> base(derived);
    // The temporary weak pointer is gone after this line, but the record stays the same, as it
    // belongs to the object and not to the pointer's type.
    tm::weak_ptr<Tracked> fromWeak = tm::weak_ptr<Derived>(derived);
    EXPECT_EQ(base.lock().get(), derived.get());
    EXPECT_EQ(fromWeak.record(), base.record());
}

TEST(WeakPtr, CopyOfAnObjectGetsItsOwnRecord) {
    int destroyed = 0;
    Tracked original(&destroyed);
    tm::weak_ptr<Tracked> weak(&original);
    // Neither count nor record may be copied along. With a shared record, the death of one object
    // would expire weak pointers to the other.
    Tracked copy(original);
    EXPECT_EQ(copy.GetWeakSelfHolder().Peek(), nullptr);
    EXPECT_EQ(copy.GetRefCount(), 0);
}

// The counter is atomic because the last release, and so the destructor, may run on either thread.
struct Shared : tm::StdReferenced {
    explicit Shared(std::atomic<int>* destroyed) : destroyed(destroyed) {}
    ~Shared() override { destroyed->fetch_add(1); }
    std::atomic<int>* destroyed;
};

TEST(StdReferenced, ConcurrentReleaseDestroysExactlyOnce) {
    constexpr int kObjects = 2000;
    std::atomic<int> destroyed{0};
    std::vector<Shared*> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(new Shared(&destroyed));
        // Two references are taken by hand, one for each thread to release. Neither thread may
        // touch an object after its own release.
        objects.back()->AddRef();
        objects.back()->AddRef();
    }
    std::atomic<bool> go{false};
    auto releaseAll = [&] {
        // Both threads wait here for the flag, so that their releases overlap. Without it the
        // first could finish before the second has started.
        while (!go.load()) {
        }
        for (Shared* object : objects) object->Release();
    };
    std::thread a(releaseAll), b(releaseAll);
    go = true;
    a.join();
    b.join();
    // A double destruction would push the counter above 2000, and a missed one would leave it
    // below.
    EXPECT_EQ(destroyed.load(), kObjects);
}

TEST(StdReferenced, StrongPointersAcrossThreads) {
    std::atomic<int> destroyed{0};
    tm::shared_ptr<Shared> shared(new Shared(&destroyed));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread owns a captured copy, made before it starts, and takes and drops one more
        // reference 10000 times. After the joins those copies are gone, so only the outer pointer
        // counts.
        threads.emplace_back([copy = shared] {
            for (int i = 0; i < 10000; ++i) tm::shared_ptr<Shared> local = copy;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(shared->GetRefCount(), 1);
    shared.reset();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(PlatformMutex, GuardUnlocksOnLeavingScope) {
    tm::shared_ptr<tm::PlatformMutex> mutex(new tm::PlatformMutex);
    // The attempt runs on a thread of its own, since try_lock from the thread that holds a
    // std::mutex is undefined. A successful attempt unlocks again, so the probe leaves the mutex
    // as it found it.
    auto lockableElsewhere = [&] {
        bool locked = false;
        std::thread([&] {
            locked = mutex->Native().try_lock();
            if (locked) mutex->Unlock();
        }).join();
        return locked;
    };
    {
        tm::PlatformMutex::Guard guard(*mutex);
        EXPECT_FALSE(lockableElsewhere());
    }
    EXPECT_TRUE(lockableElsewhere());
}

}  // namespace
}  // namespace mirel
