#pragma once
// The string representations shared by String.cpp, Format.cpp and Utf.cpp.
// Private to the Core area.

#include "Core/String.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>

namespace mirel::tm::tm_private {

// Narrow representation: the view (data, length), size = capacity + 1, the
// atomic count, then the text in the same allocation. The text is always
// followed by a zero byte, so CStr() never writes.
struct CStringAData : TDesC8 {
    int32_t size;
    std::atomic<int32_t> count;

    constexpr CStringAData(const char* text, int32_t sz, int32_t initialCount) noexcept
        : TDesC8(text, 0), size(sz), count(initialCount) {}

    char* Text() noexcept { return const_cast<char*>(m_Ptr); }
    int32_t Capacity() const noexcept { return size - 1; }
    void SetLength(int32_t length) noexcept {
        m_Length = length;
        Text()[length] = 0;
    }
    const TDesC8& View() const noexcept { return *this; }

    static CStringAData* Empty() noexcept;
    // A new representation with room for `capacity` bytes, count 1, length 0.
    // Capacity below 1 gives the shared empty representation.
    static CStringAData* Allocate(int32_t capacity);
    bool IsEmptyRep() const noexcept { return this == Empty(); }
    bool IsUnshared() const noexcept {
        return IsEmptyRep() || count.load(std::memory_order_acquire) == 1;
    }
    void AddRef() noexcept {
        if (!IsEmptyRep()) count.fetch_add(1, std::memory_order_relaxed);
    }
    void Release() noexcept;
};

// Wide representation: the atomic count, the view (data, length), size =
// capacity + 1, then the units. The units are always followed by a zero unit.
struct WideView : TDesCW {
    constexpr WideView(const char16_t* text) noexcept : TDesCW(text, 0) {}
    char16_t* Text() noexcept { return const_cast<char16_t*>(m_Ptr); }
    void SetLength(int32_t length) noexcept {
        m_Length = length;
        Text()[length] = 0;
    }
};

struct CStringWData {
    std::atomic<int32_t> count;
    WideView des;
    int32_t size;

    constexpr CStringWData(const char16_t* text, int32_t sz, int32_t initialCount) noexcept
        : count(initialCount), des(text), size(sz) {}

    char16_t* Text() noexcept { return des.Text(); }
    int32_t Capacity() const noexcept { return size - 1; }
    int32_t Length() const noexcept { return des.Length(); }
    void SetLength(int32_t length) noexcept { des.SetLength(length); }

    static CStringWData* Empty() noexcept;
    // A new representation with room for `capacity` units, count 1, length 0.
    // Capacity below 1 gives the shared empty representation, counted.
    static CStringWData* Allocate(int32_t capacity);
    bool IsUnshared() const noexcept { return count.load(std::memory_order_acquire) == 1; }
    void AddRef() noexcept { count.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;
};

// The longest text a representation holds.
constexpr int32_t kMaxLength = std::numeric_limits<int32_t>::max() - 1;

// Throws std::length_error when a text length leaves the 32-bit range.
int32_t CheckedLength(int64_t length);

// Capacity for an append that outgrows the buffer: room for half as much again.
inline int32_t GrownCapacity(int64_t needed) noexcept {
    return static_cast<int32_t>(std::min<int64_t>(needed + needed / 2, kMaxLength));
}

// Whether `p` points into the `size` units from `begin`.
template <class C>
bool PointsInto(const void* p, const C* begin, int32_t size) noexcept {
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto b = reinterpret_cast<uintptr_t>(begin);
    return a >= b && a < b + uintptr_t(size) * sizeof(C);
}

// UTF-8 <-> UTF-16. Invalid sequences and lone surrogates become U+FFFD.
// Each writes at most the measured count; `out` may be null to measure.
int32_t Utf8ToUtf16(const char* in, int32_t length, char16_t* out);
int32_t Utf16ToUtf8(const char16_t* in, int32_t length, char* out);

}  // namespace mirel::tm::tm_private
