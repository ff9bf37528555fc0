/*
 * Checks functors, callables without arguments that bind everything they need when they are made.
 * Target writes each call to a log owned by the test and can raise a flag in its destructor, so a
 * test can compare what ran with when the object died. The cases differ in who owns the target: a
 * plain pointer, a weak holder that skips the call once the object is gone, or a strong holder
 * that keeps it alive. The later tests combine functors: fire once, call two in order, do nothing,
 * or hold null.
 */
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::Functor;

// Records its calls; weak-referenceable and counted.
class Target : public tm::WeakReferenced {
public:
    // Both pointers are borrowed: the log and the flag must outlive the target, because the
    // destructor still writes the flag.
    explicit Target(std::vector<std::string>* log, bool* destroyed = nullptr) : m_Log(log), m_Destroyed(destroyed) {}
    ~Target() override {
        if (m_Destroyed) *m_Destroyed = true;
    }

    void Zero() { m_Log->push_back("zero"); }
    void One(int a) { m_Log->push_back("one " + std::to_string(a)); }
    void Two(int a, const tm::CStringA& b) { m_Log->push_back("two " + std::to_string(a) + " " + b.Ptr()); }
    void Three(int a, bool b, const tm::CStringA& c) {
        m_Log->push_back("three " + std::to_string(a) + " " + (b ? "1" : "0") + " " + c.Ptr());
    }
    void Four(int a, int b, int c, int d) {
        m_Log->push_back("four " + std::to_string(a + b + c + d));
    }
    void Const() const { m_Log->push_back("const"); }

    // Drops the last outside reference, then looks at itself.
    void ReleaseOwner(tm::shared_ptr<Target>* owner) {
        // The lines after the reset read members, which works only while the running call holds a
        // reference of its own. The flag, which lives outside the object, tells whether the
        // destructor has already run.
        owner->reset();
        m_Log->push_back(m_Destroyed && *m_Destroyed ? "dead inside" : "alive inside");
    }
    // Drops the last reference to the functor that is calling it.
    void ReleaseCaller(Functor* caller) {
        // Here the functor owns the target, so dropping the functor would take the target with it
        // unless the call in progress keeps the target counted.
        caller->reset();
        m_Log->push_back(m_Destroyed && *m_Destroyed ? "dead inside" : "alive inside");
    }

private:
    std::vector<std::string>* m_Log;
    bool* m_Destroyed;
};

TEST(Functor, MemberKindsBindUpToFourArguments) {
    std::vector<std::string> log;
    Target target(&log);
    const Functor functors[] = {
        tm::MakeMemberFunctor(&target, &Target::Zero),
        tm::MakeMemberFunctor(&target, &Target::One, 1),
        tm::MakeMemberFunctor(&target, &Target::Two, 2, tm::CStringA("b")),
        tm::MakeMemberFunctor(&target, &Target::Three, 3, true, tm::CStringA("c")),
        tm::MakeMemberFunctor(&target, &Target::Four, 1, 2, 3, 4),
        tm::MakeMemberFunctor(static_cast<const Target*>(&target), &Target::Const),
    };
    for (const Functor& f : functors) {
        EXPECT_TRUE(f.IsValid());
        // The array element holds the only reference to the functor's object, so making one leaves
        // no extra count behind.
        EXPECT_EQ(f.get()->GetRefCount(), 1);
        f();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"zero", "one 1", "two 2 b", "three 3 1 c", "four 10", "const"}));
}

TEST(Functor, BoundArgumentsAreHeldByValueAndReleasedWithTheFunctor) {
    std::vector<std::string> log;
    Target target(&log);
    tm::shared_ptr<Target> bound(new Target(&log));
    tm::CStringA text("bound text");
    {
        Functor f = tm::MakeMemberFunctor(&target, &Target::Two, 7, text);
        // The lambda gets the bound pointer as its argument, and the copy kept in the functor
        // raises the count of bound from 1 to 2.
        Functor g = tm::MakeStaticFunctor([](const tm::shared_ptr<Target>& t) { t->Zero(); }, bound);
        // Assigned after binding and before the call: the log must still show "bound text", which
        // proves that f kept its own value.
        text = "changed";
        EXPECT_EQ(bound->GetRefCount(), 2);
        f();
        g();
    }
    // Leaving the block destroyed both functors, and the bound reference went with them.
    EXPECT_EQ(bound->GetRefCount(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"two 7 bound text", "zero"}));
}

TEST(Functor, WeakMemberKindsDoNothingOnceTheObjectIsGone) {
    std::vector<std::string> log;
    tm::shared_ptr<Target> target(new Target(&log));
    const Functor zero = tm::MakeWeakMemberFunctor(target, &Target::Zero);
    // A raw pointer is enough to make a weak functor here, because Target derives from
    // WeakReferenced.
    const Functor one = tm::MakeWeakMemberFunctor(target.get(), &Target::One, 5);
    // The plain member kinds over a weak holder skip the call the same way.
    const Functor two = tm::MakeMemberFunctor(tm::weak_ptr<Target>(target), &Target::Two, 1, tm::CStringA("x"));
    EXPECT_TRUE(zero.IsValid());
    EXPECT_TRUE(one.IsValid());
    zero();
    one();
    two();
    // Still 1 after three functors were made and called: neither holding the target weakly nor
    // calling it leaves a strong reference behind.
    EXPECT_EQ(target->GetRefCount(), 1);

    target.reset();
    // The functor itself is not null; IsValid turns false because the object behind it is gone.
    // The calls below must then add nothing to the log.
    EXPECT_FALSE(zero.IsValid());
    EXPECT_FALSE(one.IsValid());
    zero();
    one();
    two();
    EXPECT_EQ(log, (std::vector<std::string>{"zero", "one 5", "two 1 x"}));
}

TEST(Functor, WeakCallKeepsTheObjectAliveUntilItReturns) {
    std::vector<std::string> log;
    bool destroyed = false;
    tm::shared_ptr<Target> owner(new Target(&log, &destroyed));
    // What is bound is the address of owner, not a copy of the pointer, so owner stays the only
    // strong reference and ReleaseOwner can really drop the last one.
    const Functor f = tm::MakeWeakMemberFunctor(owner, &Target::ReleaseOwner, &owner);
    f();
    // The object outlived the method body but not the call: the log says "alive inside", and the
    // flag is set as soon as f() has returned.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(log, (std::vector<std::string>{"alive inside"}));
    EXPECT_FALSE(f.IsValid());
    f();
    EXPECT_EQ(log.size(), 1u);
}

TEST(Functor, StrongHolderKeepsTheObject) {
    std::vector<std::string> log;
    bool destroyed = false;
    Functor f;
    {
        tm::shared_ptr<Target> target(new Target(&log, &destroyed));
        // The local pointer ends with this block, so from here on the functor's strong reference
        // alone keeps the target alive.
        f = tm::MakeMemberFunctor(target, &Target::One, 3);
    }
    EXPECT_FALSE(destroyed);
    f();
    f.reset();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(log, (std::vector<std::string>{"one 3"}));
}

TEST(Functor, StrongHolderCountsTheObjectDuringTheCall) {
    std::vector<std::string> log;
    bool destroyed = false;
    // Only the address of slot is used while slot is still being initialized. The temporary
    // shared_ptr is gone after this statement, which leaves the functor as the target's only
    // owner.
    Functor slot = tm::MakeMemberFunctor(tm::shared_ptr<Target>(new Target(&log, &destroyed)), &Target::ReleaseCaller,
                                         &slot);
    slot();
    EXPECT_EQ(log, (std::vector<std::string>{"alive inside"}));
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(slot);
}

// A plain function has no captures, so its calls are counted in a global.
int g_FreeCalls = 0;
void FreeFunction() { ++g_FreeCalls; }

TEST(Functor, StaticKinds) {
    int sum = 0;
    const Functor lambda = tm::MakeStaticFunctor([&sum] { sum += 1; });
    const Functor withArg = tm::MakeStaticFunctor([&sum](int a) { sum += a; }, 10);
    const Functor pointer = tm::MakeStaticFunctor(&FreeFunction);
    lambda();
    withArg();
    pointer();
    // The lambda without arguments adds 1 and the one with the bound 10 adds 10, which makes 11.
    EXPECT_EQ(sum, 11);
    EXPECT_EQ(g_FreeCalls, 1);
    EXPECT_TRUE(pointer.IsValid());
}

TEST(Functor, OneTimeFunctorFiresOnce) {
    int calls = 0;
    const Functor once = tm::MakeOneTimeFunctor(tm::MakeStaticFunctor([&calls] { ++calls; }));
    once();
    once();
    EXPECT_EQ(calls, 1);
    // Having fired does not make the functor invalid; IsValid cannot tell whether the one call was
    // used up.
    EXPECT_TRUE(once.IsValid());

    // A null inner functor gives a one-time functor that does nothing.
    tm::MakeOneTimeFunctor(Functor())();
}

TEST(Functor, OneTimeCallMayDropTheLastReferenceToItself) {
    Functor holder;
    int calls = 0;
    // The lambda captures holder by reference and resets it while holder's own call is running.
    // The counter goes up first, so the count does not depend on what the reset destroys.
    holder = tm::MakeOneTimeFunctor(tm::MakeStaticFunctor([&holder, &calls] {
        ++calls;
        holder.reset();
    }));
    holder();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(holder);
}

TEST(Functor, PairFunctorCallsFirstThenSecond) {
    std::string order;
    const Functor a = tm::MakeStaticFunctor([&order] { order += "a"; });
    const Functor b = tm::MakeStaticFunctor([&order] { order += "b"; });
    // The four calls append "ab", "b", "a" and "aba", which join to "abbaaba". A null on either
    // side is skipped and the other side still runs.
    tm::MakePairFunctor(a, b)();
    tm::MakePairFunctor(Functor(), b)();
    tm::MakePairFunctor(a, nullptr)();
    // Chained as the script commands chain them.
    tm::MakePairFunctor(tm::MakePairFunctor(a, b), a)();
    EXPECT_EQ(order, "abbaaba");
}

TEST(Functor, DoNothingIsOneSharedObject) {
    const Functor first = tm::DoNothingFunctor();
    // The count is compared with its own earlier value, not with a fixed number, because the
    // shared object may have other holders.
    const int count = first.get()->GetRefCount();
    const Functor second = tm::DoNothingFunctor();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.get()->GetRefCount(), count + 1);
    EXPECT_TRUE(first.IsValid());
    first();
}

TEST(Functor, NullFunctor) {
    const Functor none;
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none, nullptr);
    none();  // does nothing
}

}  // namespace
}  // namespace mirel
