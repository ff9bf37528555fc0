#pragma once
// tm::Functor: a counted callable without argument. Built from an object and a
// member function (up to four bound arguments), from a weakly held object and a
// member function (at most one), or from a free callable (at most one). Functors
// are made, called and released on the main thread.
//
//     tm::Functor f = tm::MakeMemberFunctor(this, &Menu::Open, name);
//     tm::Functor g = tm::MakeWeakMemberFunctor(tm::weak_ptr<List>(list), &List::MoveUp);
//     if (f) f();

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace mirel::tm {

class FunctorImpl : public Referenced {
public:
    virtual void Call() = 0;
    virtual bool IsValid() const { return true; }
};

class Functor {
public:
    Functor() noexcept = default;
    Functor(std::nullptr_t) noexcept {}
    // Takes a reference on the implementation.
    explicit Functor(FunctorImpl* impl) : m_Impl(impl) {}
    Functor(shared_ptr<FunctorImpl> impl) noexcept : m_Impl(std::move(impl)) {}

    // Calls the implementation; a null functor does nothing.
    void operator()() const {
        if (m_Impl) m_Impl->Call();
    }
    // False for a null functor, else what the implementation says (a weak
    // member functor whose object is gone is not valid).
    bool IsValid() const { return m_Impl && m_Impl->IsValid(); }
    explicit operator bool() const noexcept { return bool(m_Impl); }

    FunctorImpl* get() const noexcept { return m_Impl.get(); }
    const shared_ptr<FunctorImpl>& GetImpl() const noexcept { return m_Impl; }
    void reset() { m_Impl.reset(); }

    friend bool operator==(const Functor& a, const Functor& b) noexcept { return a.m_Impl.get() == b.m_Impl.get(); }
    friend bool operator==(const Functor& a, std::nullptr_t) noexcept { return !a.m_Impl; }

private:
    shared_ptr<FunctorImpl> m_Impl;
};
// Functor members are copied into variants by the member walkers.
TM_TYPE_NAME("class tm::Functor", Functor)

namespace tm_private {

// Object holders of the member kinds: a plain pointer (not counted: the owner
// keeps the object alive), a tm::weak_ptr, or a tm::shared_ptr (held strongly).
// Lock gives what the call goes through: for the counted holders the object is
// counted for the duration of the call (the call may release the functor and
// with it the holder's count), or null when the object is gone.
template <class T>
T* LockHolder(T* object) noexcept {
    return object;
}
template <class T>
shared_ptr<T> LockHolder(const weak_ptr<T>& object) {
    return object.lock();
}
template <class T>
shared_ptr<T> LockHolder(const shared_ptr<T>& object) noexcept {
    return object;
}

template <class H, class M>
class PrivateMemberFunctor : public FunctorImpl {
public:
    PrivateMemberFunctor(H object, M method) : m_Object(std::move(object)), m_Method(method) {}
    void Call() override {
        auto&& target = LockHolder(m_Object);
        if (target) ((*target).*m_Method)();
    }

private:
    H m_Object;
    M m_Method;
};

template <class H, class M, class A1>
class PrivateMemberFunctorAndArg : public FunctorImpl {
public:
    PrivateMemberFunctorAndArg(H object, M method, A1 a1)
        : m_Object(std::move(object)), m_Method(method), m_A1(std::move(a1)) {}
    void Call() override {
        auto&& target = LockHolder(m_Object);
        if (target) ((*target).*m_Method)(m_A1);
    }

private:
    H m_Object;
    M m_Method;
    A1 m_A1;
};

// Over a weak holder the call is skipped once the object is gone.
template <class H, class M, class A1, class A2>
class PrivateMemberFunctorAndArg2 : public FunctorImpl {
public:
    PrivateMemberFunctorAndArg2(H object, M method, A1 a1, A2 a2)
        : m_Object(std::move(object)), m_Method(method), m_A1(std::move(a1)), m_A2(std::move(a2)) {}
    void Call() override {
        auto&& target = LockHolder(m_Object);
        if (target) ((*target).*m_Method)(m_A1, m_A2);
    }

private:
    H m_Object;
    M m_Method;
    A1 m_A1;
    A2 m_A2;
};

template <class H, class M, class A1, class A2, class A3>
class PrivateMemberFunctorAndArg3 : public FunctorImpl {
public:
    PrivateMemberFunctorAndArg3(H object, M method, A1 a1, A2 a2, A3 a3)
        : m_Object(std::move(object)),
          m_Method(method),
          m_A1(std::move(a1)),
          m_A2(std::move(a2)),
          m_A3(std::move(a3)) {}
    void Call() override {
        auto&& target = LockHolder(m_Object);
        if (target) ((*target).*m_Method)(m_A1, m_A2, m_A3);
    }

private:
    H m_Object;
    M m_Method;
    A1 m_A1;
    A2 m_A2;
    A3 m_A3;
};

template <class H, class M, class A1, class A2, class A3, class A4>
class PrivateMemberFunctorAndArg4 : public FunctorImpl {
public:
    PrivateMemberFunctorAndArg4(H object, M method, A1 a1, A2 a2, A3 a3, A4 a4)
        : m_Object(std::move(object)),
          m_Method(method),
          m_A1(std::move(a1)),
          m_A2(std::move(a2)),
          m_A3(std::move(a3)),
          m_A4(std::move(a4)) {}
    void Call() override {
        auto&& target = LockHolder(m_Object);
        if (target) ((*target).*m_Method)(m_A1, m_A2, m_A3, m_A4);
    }

private:
    H m_Object;
    M m_Method;
    A1 m_A1;
    A2 m_A2;
    A3 m_A3;
    A4 m_A4;
};

// Does nothing, and is not valid, once the object is gone; while it calls, the
// object is counted, so the call may release the last outside reference.
template <class T, class M>
class PrivateMemberWeakFunctor : public FunctorImpl {
public:
    PrivateMemberWeakFunctor(weak_ptr<T> object, M method) : m_Object(std::move(object)), m_Method(method) {}
    void Call() override {
        if (shared_ptr<T> target = m_Object.lock()) (target.get()->*m_Method)();
    }
    bool IsValid() const override { return !m_Object.expired(); }

private:
    weak_ptr<T> m_Object;
    M m_Method;
};

template <class T, class M, class A1>
class PrivateMemberWeakFunctorArg : public FunctorImpl {
public:
    PrivateMemberWeakFunctorArg(weak_ptr<T> object, M method, A1 a1)
        : m_Object(std::move(object)), m_Method(method), m_A1(std::move(a1)) {}
    void Call() override {
        if (shared_ptr<T> target = m_Object.lock()) (target.get()->*m_Method)(m_A1);
    }
    bool IsValid() const override { return !m_Object.expired(); }

private:
    weak_ptr<T> m_Object;
    M m_Method;
    A1 m_A1;
};

// A function pointer, lambda or callable object.
template <class F>
class PrivateStaticFunctor : public FunctorImpl {
public:
    explicit PrivateStaticFunctor(F callable) : m_Callable(std::move(callable)) {}
    void Call() override { m_Callable(); }

private:
    F m_Callable;
};

template <class F, class A1>
class PrivateStaticFunctorAndArg : public FunctorImpl {
public:
    PrivateStaticFunctorAndArg(F callable, A1 a1) : m_Callable(std::move(callable)), m_A1(std::move(a1)) {}
    void Call() override { m_Callable(m_A1); }

private:
    F m_Callable;
    A1 m_A1;
};

// Fires its inner functor on the first call only. The inner functor is taken
// out before it is called, so the call may drop the last reference to this one.
class OneTimeFunctor : public FunctorImpl {
public:
    explicit OneTimeFunctor(Functor inner) : m_Inner(std::move(inner)) {}
    void Call() override;

private:
    Functor m_Inner;
};

// Calls the first, then the second; a null member is left out.
class PairFunctor : public FunctorImpl {
public:
    PairFunctor(Functor first, Functor second) : m_First(std::move(first)), m_Second(std::move(second)) {}
    void Call() override;

private:
    Functor m_First;
    Functor m_Second;
};

template <class T>
using StoredArg = std::decay_t<T>;

}  // namespace tm_private

// Object and member function with up to four bound arguments. The object is a
// plain pointer, a tm::weak_ptr (the call is skipped once it is gone) or a
// tm::shared_ptr (held strongly). Bound arguments are stored by value.
template <class H, class M, class... A>
Functor MakeMemberFunctor(H object, M method, A&&... args) {
    using namespace tm_private;
    static_assert(std::is_member_function_pointer_v<M>, "a member function is needed");
    static_assert(sizeof...(A) <= 4, "at most four bound arguments");
    if constexpr (sizeof...(A) == 0)
        return Functor(new PrivateMemberFunctor<H, M>(std::move(object), method));
    else if constexpr (sizeof...(A) == 1)
        return Functor(new PrivateMemberFunctorAndArg<H, M, StoredArg<A>...>(std::move(object), method,
                                                                              std::forward<A>(args)...));
    else if constexpr (sizeof...(A) == 2)
        return Functor(new PrivateMemberFunctorAndArg2<H, M, StoredArg<A>...>(std::move(object), method,
                                                                               std::forward<A>(args)...));
    else if constexpr (sizeof...(A) == 3)
        return Functor(new PrivateMemberFunctorAndArg3<H, M, StoredArg<A>...>(std::move(object), method,
                                                                               std::forward<A>(args)...));
    else
        return Functor(new PrivateMemberFunctorAndArg4<H, M, StoredArg<A>...>(std::move(object), method,
                                                                               std::forward<A>(args)...));
}

// Weakly held object and member function with at most one bound argument: does
// nothing, and is not valid, once the object is gone.
template <class T, class M, class... A>
Functor MakeWeakMemberFunctor(const weak_ptr<T>& object, M method, A&&... args) {
    using namespace tm_private;
    static_assert(std::is_member_function_pointer_v<M>, "a member function is needed");
    static_assert(sizeof...(A) <= 1, "at most one bound argument");
    if constexpr (sizeof...(A) == 0)
        return Functor(new PrivateMemberWeakFunctor<T, M>(object, method));
    else
        return Functor(new PrivateMemberWeakFunctorArg<T, M, StoredArg<A>...>(object, method, std::forward<A>(args)...));
}
template <class T, class M, class... A>
Functor MakeWeakMemberFunctor(T* object, M method, A&&... args) {
    return MakeWeakMemberFunctor(weak_ptr<T>(object), method, std::forward<A>(args)...);
}
template <class T, class M, class... A>
Functor MakeWeakMemberFunctor(const shared_ptr<T>& object, M method, A&&... args) {
    return MakeWeakMemberFunctor(weak_ptr<T>(object), method, std::forward<A>(args)...);
}

// A free callable (function pointer, lambda, callable object) with at most one bound argument.
template <class F, class... A>
Functor MakeStaticFunctor(F&& callable, A&&... args) {
    using namespace tm_private;
    static_assert(sizeof...(A) <= 1, "at most one bound argument");
    if constexpr (sizeof...(A) == 0)
        return Functor(new PrivateStaticFunctor<StoredArg<F>>(std::forward<F>(callable)));
    else
        return Functor(new PrivateStaticFunctorAndArg<StoredArg<F>, StoredArg<A>...>(std::forward<F>(callable),
                                                                                      std::forward<A>(args)...));
}

// Fires `inner` once; later calls do nothing. A null inner gives a functor that does nothing.
Functor MakeOneTimeFunctor(Functor inner);
// Calls `first`, then `second`, each when not null.
Functor MakePairFunctor(Functor first, Functor second);
// The one process-wide functor that does nothing; every call hands out the same object.
Functor DoNothingFunctor();

}  // namespace mirel::tm
