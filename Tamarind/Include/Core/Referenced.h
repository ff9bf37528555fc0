#pragma once
// Intrusive reference counting: counted bases, strong and weak pointers,
// and the counted mutex.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <type_traits>
#include <utility>

namespace mirel::tm {

// Base of counted objects that stay on the main thread: plain count.
class Referenced {
public:
    Referenced() = default;
    // A copy is a new object: it starts uncounted.
    Referenced(const Referenced&) : count(0) {}
    Referenced& operator=(const Referenced&) { return *this; }
    virtual ~Referenced() = default;

    void AddRef() const { ++count; }
    // Destroys at the release that brings the count to 0. Releasing an
    // object that was never taken makes the count -1 and destroys nothing.
    void Release() const {
        if (--count == 0) delete this;
    }
    int GetRefCount() const { return count; }

private:
    mutable int count = 0;
};

// Base of counted objects shared between threads: atomic count.
class StdReferenced {
public:
    StdReferenced() = default;
    StdReferenced(const StdReferenced&) : count(0) {}
    StdReferenced& operator=(const StdReferenced&) { return *this; }
    virtual ~StdReferenced() = default;

    void AddRef() const { count.fetch_add(1, std::memory_order_relaxed); }
    void Release() const {
        if (count.fetch_sub(1, std::memory_order_acq_rel) - 1 == 0) delete this;
    }
    int GetRefCount() const { return count.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<int> count{0};
};

// Intrusive strong pointer: one pointer, one count of its target.
template <class T>
class shared_ptr {
public:
    using element_type = T;

    shared_ptr() noexcept = default;
    shared_ptr(std::nullptr_t) noexcept {}
    shared_ptr(T* p) : m_Ptr(p) {
        if (m_Ptr) m_Ptr->AddRef();
    }
    shared_ptr(const shared_ptr& other) : m_Ptr(other.m_Ptr) {
        if (m_Ptr) m_Ptr->AddRef();
    }
    shared_ptr(shared_ptr&& other) noexcept : m_Ptr(other.m_Ptr) { other.m_Ptr = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    shared_ptr(const shared_ptr<U>& other) : m_Ptr(other.get()) {
        if (m_Ptr) m_Ptr->AddRef();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    shared_ptr(shared_ptr<U>&& other) noexcept : m_Ptr(other.detach()) {}
    ~shared_ptr() {
        if (m_Ptr) m_Ptr->Release();
    }

    // The new reference is taken before the old one goes: self-assignment is safe.
    shared_ptr& operator=(const shared_ptr& other) {
        reset(other.m_Ptr);
        return *this;
    }
    shared_ptr& operator=(shared_ptr&& other) noexcept {
        if (this != &other) {
            T* old = m_Ptr;
            m_Ptr = other.m_Ptr;
            other.m_Ptr = nullptr;
            if (old) old->Release();
        }
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    shared_ptr& operator=(const shared_ptr<U>& other) {
        reset(other.get());
        return *this;
    }
    shared_ptr& operator=(T* p) {
        reset(p);
        return *this;
    }
    shared_ptr& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    void reset() {
        T* old = m_Ptr;
        m_Ptr = nullptr;
        if (old) old->Release();
    }
    void reset(T* p) {
        if (p) p->AddRef();
        T* old = m_Ptr;
        m_Ptr = p;
        if (old) old->Release();
    }
    // Gives up ownership without releasing.
    T* detach() noexcept {
        T* p = m_Ptr;
        m_Ptr = nullptr;
        return p;
    }
    void swap(shared_ptr& other) noexcept { std::swap(m_Ptr, other.m_Ptr); }

    T* get() const noexcept { return m_Ptr; }
    T* operator->() const noexcept { return m_Ptr; }
    T& operator*() const noexcept { return *m_Ptr; }
    explicit operator bool() const noexcept { return m_Ptr != nullptr; }

private:
    T* m_Ptr = nullptr;
};

template <class T, class U>
bool operator==(const shared_ptr<T>& a, const shared_ptr<U>& b) {
    return a.get() == b.get();
}
template <class T>
bool operator==(const shared_ptr<T>& a, std::nullptr_t) {
    return a.get() == nullptr;
}
template <class T, class U>
bool operator<(const shared_ptr<T>& a, const shared_ptr<U>& b) {
    return a.get() < b.get();
}

template <class T, class U>
shared_ptr<T> static_pointer_cast(const shared_ptr<U>& p) {
    return shared_ptr<T>(static_cast<T*>(p.get()));
}
template <class T, class U>
shared_ptr<T> dynamic_pointer_cast(const shared_ptr<U>& p) {
    return shared_ptr<T>(dynamic_cast<T*>(p.get()));
}

// One more strong pointer to an object that another pointer already counts
// (typically `this`); the same as shared_ptr<T>(p), named so that taking a
// further reference reads apart from adopting a new object.
template <class T>
shared_ptr<T> share(T* alreadyCounted) {
    return shared_ptr<T>(alreadyCounted);
}

template <class T, class... Args>
shared_ptr<T> make_shared(Args&&... args) {
    return shared_ptr<T>(new T(std::forward<Args>(args)...));
}

namespace tm_private {

// The per-object weak record: alive while `target` is non-null.
class weak_ptr_data : public Referenced {
public:
    explicit weak_ptr_data(const void* t) : target(t) {}
    const void* target;
};

}  // namespace tm_private

// Member of every class that can be referenced weakly; the class exposes it
// through GetWeakSelfHolder(). Copies of the object get their own holder.
class WeakSelfHolder {
public:
    WeakSelfHolder() = default;
    WeakSelfHolder(const WeakSelfHolder&) {}
    WeakSelfHolder& operator=(const WeakSelfHolder&) { return *this; }
    ~WeakSelfHolder() {
        if (m_Data) {
            m_Data->target = nullptr;
            m_Data->Release();
        }
    }
    // The record, made on first use with the holder's own count.
    tm_private::weak_ptr_data* Get(const void* object) const {
        if (!m_Data) {
            m_Data = new tm_private::weak_ptr_data(object);
            m_Data->AddRef();
        }
        return m_Data;
    }
    tm_private::weak_ptr_data* Peek() const { return m_Data; }

private:
    mutable tm_private::weak_ptr_data* m_Data = nullptr;
};

// Convenience base for main-thread counted objects that can be referenced weakly.
class WeakReferenced : public Referenced {
public:
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    mutable WeakSelfHolder m_WeakSelf;
};

// Weak pointer through the object's weak record. Besides the record it keeps
// the typed address, so conversions between bases stay exact.
template <class T>
class weak_ptr {
public:
    weak_ptr() noexcept = default;
    weak_ptr(std::nullptr_t) noexcept {}
    weak_ptr(T* p) {
        if (p) {
            m_Data = p->GetWeakSelfHolder().Get(p);
            m_Data->AddRef();
            m_Ptr = p;
        }
    }
    // A weak pointer to one face of an object that keeps that face's holder
    // apart from its own (a behaviour's service-provider face).
    weak_ptr(T* p, const WeakSelfHolder& holder) {
        if (p) {
            m_Data = holder.Get(p);
            m_Data->AddRef();
            m_Ptr = p;
        }
    }
    weak_ptr(const shared_ptr<T>& p) : weak_ptr(p.get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    weak_ptr(const shared_ptr<U>& p) : weak_ptr(static_cast<T*>(p.get())) {}
    weak_ptr(const weak_ptr& other) : m_Data(other.m_Data), m_Ptr(other.m_Ptr) {
        if (m_Data) m_Data->AddRef();
    }
    weak_ptr(weak_ptr&& other) noexcept : m_Data(other.m_Data), m_Ptr(other.m_Ptr) {
        other.m_Data = nullptr;
        other.m_Ptr = nullptr;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    weak_ptr(const weak_ptr<U>& other) : m_Data(other.record()), m_Ptr(other.raw()) {
        if (m_Data) m_Data->AddRef();
    }
    ~weak_ptr() {
        if (m_Data) m_Data->Release();
    }

    weak_ptr& operator=(const weak_ptr& other) {
        if (other.m_Data) other.m_Data->AddRef();
        tm_private::weak_ptr_data* old = m_Data;
        m_Data = other.m_Data;
        m_Ptr = other.m_Ptr;
        if (old) old->Release();
        return *this;
    }
    weak_ptr& operator=(weak_ptr&& other) noexcept {
        if (this != &other) {
            tm_private::weak_ptr_data* old = m_Data;
            m_Data = other.m_Data;
            m_Ptr = other.m_Ptr;
            other.m_Data = nullptr;
            other.m_Ptr = nullptr;
            if (old) old->Release();
        }
        return *this;
    }

    void reset() { *this = weak_ptr(); }

    // A strong pointer to the target, or null once it died.
    shared_ptr<T> lock() const {
        if (m_Data && m_Data->target) return shared_ptr<T>(m_Ptr);
        return shared_ptr<T>();
    }
    bool expired() const { return !m_Data || !m_Data->target; }

    // The raw address while the target lives, else null; never counts.
    T* get() const { return expired() ? nullptr : m_Ptr; }

    tm_private::weak_ptr_data* record() const { return m_Data; }
    T* raw() const { return m_Ptr; }

    bool operator==(const weak_ptr& other) const { return get() == other.get(); }

private:
    tm_private::weak_ptr_data* m_Data = nullptr;
    T* m_Ptr = nullptr;
};

// A counted standard mutex.
class PlatformMutex : public Referenced {
public:
    void Lock() { m_Mutex.lock(); }
    void Unlock() { m_Mutex.unlock(); }
    std::mutex& Native() { return m_Mutex; }

    class Guard {
    public:
        explicit Guard(PlatformMutex& m) : m_Mutex(m) { m_Mutex.Lock(); }
        ~Guard() { m_Mutex.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        PlatformMutex& m_Mutex;
    };

private:
    std::mutex m_Mutex;
};

}  // namespace mirel::tm
