#pragma once
// tm::Function<R, A>: a counted callable that takes one argument of type A and
// returns R. Built from an object and a member function (up to two further bound
// arguments), from a weakly held object and a member function (at most one),
// from a free callable, or over a tm::Functor. Made, called and released on the
// main thread.
//
//     tm::Function<void, tm::ErrorReason> onError =
//         tm::MakeMemberFunction<void, tm::ErrorReason>(this, &Loader::OnError);
//     if (onError) onError(reason);

#include "Core/Functor.h"
#include "Core/Referenced.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace mirel::tm {

template <class R, class A>
class FunctionImpl : public Referenced {
public:
    virtual R Call(A x) = 0;
};

template <class R, class A>
class Function {
public:
    using Impl = FunctionImpl<R, A>;

    Function() noexcept = default;
    Function(std::nullptr_t) noexcept {}
    // Takes a reference on the implementation.
    explicit Function(Impl* impl) : m_Impl(impl) {}
    Function(shared_ptr<Impl> impl) noexcept : m_Impl(std::move(impl)) {}

    // Calls the implementation; a null function does nothing and returns R().
    R operator()(A x) const {
        if (m_Impl) return m_Impl->Call(std::forward<A>(x));
        if constexpr (!std::is_void_v<R>) return R();
    }
    explicit operator bool() const noexcept { return bool(m_Impl); }

    Impl* get() const noexcept { return m_Impl.get(); }
    const shared_ptr<Impl>& GetImpl() const noexcept { return m_Impl; }
    void reset() { m_Impl.reset(); }

    friend bool operator==(const Function& a, const Function& b) noexcept { return a.m_Impl.get() == b.m_Impl.get(); }
    friend bool operator==(const Function& a, std::nullptr_t) noexcept { return !a.m_Impl; }

private:
    shared_ptr<Impl> m_Impl;
};

namespace tm_private {

// What a skipped call returns.
template <class R>
R SkippedResult() {
    if constexpr (!std::is_void_v<R>) return R();
}

template <class R, class A, class H, class M>
class PrivateMemberFunction : public FunctionImpl<R, A> {
public:
    PrivateMemberFunction(H object, M method) : m_Object(std::move(object)), m_Method(method) {}
    R Call(A x) override {
        auto&& target = LockHolder(m_Object);
        if (!target) return SkippedResult<R>();
        return ((*target).*m_Method)(std::forward<A>(x));
    }

private:
    H m_Object;
    M m_Method;
};

template <class R, class A, class H, class M, class B1>
class PrivateMemberFunction2 : public FunctionImpl<R, A> {
public:
    PrivateMemberFunction2(H object, M method, B1 b1)
        : m_Object(std::move(object)), m_Method(method), m_B1(std::move(b1)) {}
    R Call(A x) override {
        auto&& target = LockHolder(m_Object);
        if (!target) return SkippedResult<R>();
        return ((*target).*m_Method)(std::forward<A>(x), m_B1);
    }

private:
    H m_Object;
    M m_Method;
    B1 m_B1;
};

// Over a weak holder the call is skipped once the object is gone.
template <class R, class A, class H, class M, class B1, class B2>
class PrivateMemberFunction3 : public FunctionImpl<R, A> {
public:
    PrivateMemberFunction3(H object, M method, B1 b1, B2 b2)
        : m_Object(std::move(object)), m_Method(method), m_B1(std::move(b1)), m_B2(std::move(b2)) {}
    R Call(A x) override {
        auto&& target = LockHolder(m_Object);
        if (!target) return SkippedResult<R>();
        return ((*target).*m_Method)(std::forward<A>(x), m_B1, m_B2);
    }

private:
    H m_Object;
    M m_Method;
    B1 m_B1;
    B2 m_B2;
};

// Does nothing (returns R()) once the object is gone; while it calls, the object
// is counted, so the call may release the last outside reference.
template <class R, class A, class T, class M>
class PrivateWeakMemberFunction : public FunctionImpl<R, A> {
public:
    PrivateWeakMemberFunction(weak_ptr<T> object, M method) : m_Object(std::move(object)), m_Method(method) {}
    R Call(A x) override {
        shared_ptr<T> target = m_Object.lock();
        if (!target) return SkippedResult<R>();
        return (target.get()->*m_Method)(std::forward<A>(x));
    }

private:
    weak_ptr<T> m_Object;
    M m_Method;
};

template <class R, class A, class T, class M, class B1>
class PrivateWeakMemberFunction2 : public FunctionImpl<R, A> {
public:
    PrivateWeakMemberFunction2(weak_ptr<T> object, M method, B1 b1)
        : m_Object(std::move(object)), m_Method(method), m_B1(std::move(b1)) {}
    R Call(A x) override {
        shared_ptr<T> target = m_Object.lock();
        if (!target) return SkippedResult<R>();
        return (target.get()->*m_Method)(std::forward<A>(x), m_B1);
    }

private:
    weak_ptr<T> m_Object;
    M m_Method;
    B1 m_B1;
};

template <class R, class A, class F>
class PrivateStaticFunction : public FunctionImpl<R, A> {
public:
    explicit PrivateStaticFunction(F callable) : m_Callable(std::move(callable)) {}
    R Call(A x) override { return m_Callable(std::forward<A>(x)); }

private:
    F m_Callable;
};

// Calls the functor and ignores the argument.
template <class R, class A>
class PrivateFunctionOverFunctor : public FunctionImpl<R, A> {
public:
    explicit PrivateFunctionOverFunctor(Functor functor) : m_Functor(std::move(functor)) {}
    R Call(A) override {
        m_Functor();
        return SkippedResult<R>();
    }

private:
    Functor m_Functor;
};

}  // namespace tm_private

// Object and member function, called with the argument and up to two bound
// arguments. The object is a plain pointer, a tm::weak_ptr (the call is skipped
// once it is gone) or a tm::shared_ptr (held strongly).
template <class R, class A, class H, class M, class... B>
Function<R, A> MakeMemberFunction(H object, M method, B&&... bound) {
    using namespace tm_private;
    static_assert(std::is_member_function_pointer_v<M>, "a member function is needed");
    static_assert(sizeof...(B) <= 2, "at most two bound arguments");
    if constexpr (sizeof...(B) == 0)
        return Function<R, A>(new PrivateMemberFunction<R, A, H, M>(std::move(object), method));
    else if constexpr (sizeof...(B) == 1)
        return Function<R, A>(new PrivateMemberFunction2<R, A, H, M, StoredArg<B>...>(std::move(object), method,
                                                                                       std::forward<B>(bound)...));
    else
        return Function<R, A>(new PrivateMemberFunction3<R, A, H, M, StoredArg<B>...>(std::move(object), method,
                                                                                       std::forward<B>(bound)...));
}

// Weakly held object and member function with at most one bound argument: does
// nothing (returns R()) once the object is gone.
template <class R, class A, class T, class M, class... B>
Function<R, A> MakeWeakMemberFunction(const weak_ptr<T>& object, M method, B&&... bound) {
    using namespace tm_private;
    static_assert(std::is_member_function_pointer_v<M>, "a member function is needed");
    static_assert(sizeof...(B) <= 1, "at most one bound argument");
    if constexpr (sizeof...(B) == 0)
        return Function<R, A>(new PrivateWeakMemberFunction<R, A, T, M>(object, method));
    else
        return Function<R, A>(
            new PrivateWeakMemberFunction2<R, A, T, M, StoredArg<B>...>(object, method, std::forward<B>(bound)...));
}
template <class R, class A, class T, class M, class... B>
Function<R, A> MakeWeakMemberFunction(T* object, M method, B&&... bound) {
    return MakeWeakMemberFunction<R, A>(weak_ptr<T>(object), method, std::forward<B>(bound)...);
}
template <class R, class A, class T, class M, class... B>
Function<R, A> MakeWeakMemberFunction(const shared_ptr<T>& object, M method, B&&... bound) {
    return MakeWeakMemberFunction<R, A>(weak_ptr<T>(object), method, std::forward<B>(bound)...);
}

// A free callable (function pointer, lambda, callable object) taking the argument.
template <class R, class A, class F>
Function<R, A> MakeStaticFunction(F&& callable) {
    return Function<R, A>(new tm_private::PrivateStaticFunction<R, A, tm_private::StoredArg<F>>(std::forward<F>(callable)));
}

// Calls the functor and ignores the argument.
template <class R, class A>
Function<R, A> MakeFunctionOverFunctor(Functor functor) {
    return Function<R, A>(new tm_private::PrivateFunctionOverFunctor<R, A>(std::move(functor)));
}

}  // namespace mirel::tm
