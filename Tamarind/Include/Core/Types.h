#pragma once
// The shared value types: vectors, boxes, matrices, quaternions, scales and colours.

#include <cstdint>

namespace mirel::tm {

template <class T>
struct TVec2 {
    T x{}, y{};
    constexpr TVec2() = default;
    constexpr TVec2(T x_, T y_) : x(x_), y(y_) {}
    friend constexpr bool operator==(const TVec2& a, const TVec2& b) { return a.x == b.x && a.y == b.y; }
    friend constexpr bool operator!=(const TVec2& a, const TVec2& b) { return !(a == b); }
    friend constexpr TVec2 operator+(const TVec2& a, const TVec2& b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr TVec2 operator-(const TVec2& a, const TVec2& b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr TVec2 operator-(const TVec2& a) { return {-a.x, -a.y}; }
    friend constexpr TVec2 operator*(const TVec2& a, T s) { return {a.x * s, a.y * s}; }
};

template <class T>
struct TVec3 {
    T x{}, y{}, z{};
    constexpr TVec3() = default;
    constexpr TVec3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    friend constexpr bool operator==(const TVec3& a, const TVec3& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend constexpr bool operator!=(const TVec3& a, const TVec3& b) { return !(a == b); }
    friend constexpr TVec3 operator+(const TVec3& a, const TVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr TVec3 operator-(const TVec3& a, const TVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr TVec3 operator-(const TVec3& a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr TVec3 operator*(const TVec3& a, T s) { return {a.x * s, a.y * s, a.z * s}; }
};

template <class T>
constexpr T Dot(const TVec3<T>& a, const TVec3<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class T>
constexpr TVec3<T> Cross(const TVec3<T>& a, const TVec3<T>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <class T>
struct TVec4 {
    T x{}, y{}, z{}, w{};
    constexpr TVec4() = default;
    constexpr TVec4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    friend constexpr bool operator==(const TVec4& a, const TVec4& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
    friend constexpr bool operator!=(const TVec4& a, const TVec4& b) { return !(a == b); }
    friend constexpr TVec4 operator+(const TVec4& a, const TVec4& b) {
        return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    }
    friend constexpr TVec4 operator-(const TVec4& a, const TVec4& b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    }
    friend constexpr TVec4 operator-(const TVec4& a) { return {-a.x, -a.y, -a.z, -a.w}; }
    friend constexpr TVec4 operator*(const TVec4& a, T s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
};

// Rotation quaternion, stored x, y, z, w; the default is the identity.
template <class T>
struct TQuat {
    T x{0}, y{0}, z{0}, w{1};
    constexpr TQuat() = default;
    constexpr TQuat(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    friend constexpr bool operator==(const TQuat& a, const TQuat& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
    friend constexpr bool operator!=(const TQuat& a, const TQuat& b) { return !(a == b); }
};

// Axis-aligned boxes: minimum corner, then maximum corner.
template <class T>
struct TBox2D {
    TVec2<T> min, max;
    constexpr TBox2D() = default;
    constexpr TBox2D(TVec2<T> mn, TVec2<T> mx) : min(mn), max(mx) {}
    friend constexpr bool operator==(const TBox2D& a, const TBox2D& b) { return a.min == b.min && a.max == b.max; }
    friend constexpr bool operator!=(const TBox2D& a, const TBox2D& b) { return !(a == b); }
};

template <class T>
struct TBox3D {
    TVec3<T> min, max;
    constexpr TBox3D() = default;
    constexpr TBox3D(TVec3<T> mn, TVec3<T> mx) : min(mn), max(mx) {}
    friend constexpr bool operator==(const TBox3D& a, const TBox3D& b) { return a.min == b.min && a.max == b.max; }
    friend constexpr bool operator!=(const TBox3D& a, const TBox3D& b) { return !(a == b); }
};

// 4x4 matrix, row-major; points are row vectors multiplied on the left, so the
// translation sits in elements 12 to 14. The default is all zeros.
template <class T>
struct TMatrix4 {
    T m[16]{};
    static constexpr TMatrix4 Identity() {
        TMatrix4 r;
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = T(1);
        return r;
    }
    constexpr T& operator[](int i) { return m[i]; }
    constexpr const T& operator[](int i) const { return m[i]; }
    friend constexpr bool operator==(const TMatrix4& a, const TMatrix4& b) {
        for (int i = 0; i < 16; ++i)
            if (a.m[i] != b.m[i]) return false;
        return true;
    }
    friend constexpr bool operator!=(const TMatrix4& a, const TMatrix4& b) { return !(a == b); }
};

// A scale vector (default all ones) and a second vector (default all zeros)
// that supplies the symmetric off-diagonal terms of the composed matrix.
template <class T>
struct TScale {
    TVec3<T> scale{T(1), T(1), T(1)};
    TVec3<T> second{};
    friend constexpr bool operator==(const TScale& a, const TScale& b) {
        return a.scale == b.scale && a.second == b.second;
    }
    friend constexpr bool operator!=(const TScale& a, const TScale& b) { return !(a == b); }
};

// Colour packed in 32 bits: red in the lowest byte, then green, blue, alpha on top.
struct Color {
    uint32_t value = 0xFF000000u;  // opaque black

    constexpr Color() = default;
    constexpr explicit Color(uint32_t v) : value(v) {}
    static constexpr Color FromRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        return Color(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24);
    }
    constexpr uint8_t R() const { return uint8_t(value); }
    constexpr uint8_t G() const { return uint8_t(value >> 8); }
    constexpr uint8_t B() const { return uint8_t(value >> 16); }
    constexpr uint8_t A() const { return uint8_t(value >> 24); }

    // Each channel from + (to - from) * t in float, truncated toward zero, kept to 8 bits.
    static Color Lerp(Color from, Color to, float t);
    // Every channel (alpha included) times the factor, truncated toward zero, clamped to 0..255.
    void Scale(float factor);

    friend constexpr bool operator==(Color a, Color b) { return a.value == b.value; }
    friend constexpr bool operator!=(Color a, Color b) { return a.value != b.value; }
};

// Binary files and the variant's value blocks hold these by their memory form.
static_assert(sizeof(TVec2<float>) == 8 && sizeof(TVec3<float>) == 12 && sizeof(TVec4<float>) == 16);
static_assert(sizeof(TVec2<int>) == 8 && sizeof(TVec3<int>) == 12 && sizeof(TVec4<int>) == 16);
static_assert(sizeof(TQuat<float>) == 16 && sizeof(TScale<float>) == 24 && sizeof(TMatrix4<float>) == 64);
static_assert(sizeof(TBox2D<int>) == 16 && sizeof(TBox3D<float>) == 24 && sizeof(Color) == 4);

}  // namespace mirel::tm
