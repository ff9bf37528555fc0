/*
 * Checks callables that take arguments at the call and may also carry bound ones: member functions
 * on a plain pointer or a weak holder, lambdas, and a wrapped functor that takes no argument.
 * Receiver's methods return or log values that show where each argument landed, so a lost argument
 * changes the result. The weak cases call once while the object lives, drop its only strong
 * reference, then call again and expect a default value.
 */
#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

class Receiver : public tm::WeakReferenced {
public:
    void Take(tm::CStringA text) { log.push_back(std::string("take ") + text.Ptr()); }
    int Twice(int x) { return 2 * x; }
    int Add(int x, int b) { return x + b; }
    int Sum(const int& x, int b1, int b2) const { return x + b1 + b2; }
    // Puts the bound tag in front of the text given at the call: "x" with the bound "t" gives
    // "t:x", and swapping the two would give "x:t".
    tm::CStringA Tag(tm::CStringA text, tm::CStringA tag) { return tm::CStringA(tag + ":" + text); }

    std::vector<std::string> log;
};

TEST(Function, MemberKindsPassTheArgumentAndTheBoundOnes) {
    Receiver receiver;
    const tm::Function<void, tm::CStringA> take = tm::MakeMemberFunction<void, tm::CStringA>(&receiver, &Receiver::Take);
    const tm::Function<int, int> twice = tm::MakeMemberFunction<int, int>(&receiver, &Receiver::Twice);
    const tm::Function<int, int> add = tm::MakeMemberFunction<int, int>(&receiver, &Receiver::Add, 100);
    // Bound arguments follow the one given at the call, so sum(3) runs Sum(3, 10, 20) = 33. The
    // pointer is cast to const to cover binding a const method on a const object.
    const tm::Function<int, const int&> sum =
        tm::MakeMemberFunction<int, const int&>(static_cast<const Receiver*>(&receiver), &Receiver::Sum, 10, 20);
    take(tm::CStringA("a"));
    EXPECT_EQ(twice(21), 42);
    EXPECT_EQ(add(1), 101);
    EXPECT_EQ(sum(3), 33);
    EXPECT_EQ(receiver.log, (std::vector<std::string>{"take a"}));
}

TEST(Function, WeakKindsDoNothingOnceTheObjectIsGone) {
    tm::shared_ptr<Receiver> receiver(new Receiver);
    const auto twice = tm::MakeWeakMemberFunction<int, int>(receiver, &Receiver::Twice);
    const auto tag = tm::MakeWeakMemberFunction<tm::CStringA, tm::CStringA>(receiver.get(), &Receiver::Tag,
                                                                             tm::CStringA("t"));
    // The plain member kind with two bound arguments over a weak holder skips too.
    const auto add = tm::MakeMemberFunction<int, int>(tm::weak_ptr<Receiver>(receiver), &Receiver::Add, 5);
    EXPECT_EQ(twice(4), 8);
    EXPECT_EQ(tag(tm::CStringA("x")), "t:x");
    EXPECT_EQ(add(1), 6);
    // Three callables refer to the receiver here, yet its count is 1: none of them owns it, so the
    // reset below destroys it.
    EXPECT_EQ(receiver->GetRefCount(), 1);

    receiver.reset();
    // A skipped call still has to return something: 0 for int and an empty string for CStringA.
    EXPECT_EQ(twice(4), 0);
    EXPECT_TRUE(tag(tm::CStringA("x")).IsEmpty());
    EXPECT_EQ(add(1), 0);
}

TEST(Function, ThreeArgumentMemberKindOverAWeakHolderSkipsWhenGone) {
    tm::shared_ptr<Receiver> receiver(new Receiver);
    const auto sum = tm::MakeMemberFunction<int, const int&>(tm::weak_ptr<Receiver>(receiver), &Receiver::Sum, 1, 2);
    EXPECT_EQ(sum(3), 6);
    receiver.reset();
    EXPECT_EQ(sum(3), 0);
}

TEST(Function, StaticKindAndFunctionOverFunctor) {
    int total = 0;
    const auto add = tm::MakeStaticFunction<void, int>([&total](int x) { total += x; });
    add(5);
    add(6);
    EXPECT_EQ(total, 11);

    const auto length = tm::MakeStaticFunction<int, const tm::CStringA&>([](const tm::CStringA& s) { return s.Length(); });
    EXPECT_EQ(length(tm::CStringA("four")), 4);

    int calls = 0;
    // The wrapped functor takes no argument, so the string given to the call is dropped and only
    // the counter shows that it ran.
    const auto over = tm::MakeFunctionOverFunctor<void, tm::CStringA>(tm::MakeStaticFunctor([&calls] { ++calls; }));
    over(tm::CStringA("ignored"));
    EXPECT_EQ(calls, 1);
}

TEST(Function, NullFunctionDoesNothing) {
    const tm::Function<int, int> none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(none(3), 0);
    const tm::Function<void, tm::CStringA> nothing = nullptr;
    nothing(tm::CStringA("x"));
}

}  // namespace
}  // namespace mirel
