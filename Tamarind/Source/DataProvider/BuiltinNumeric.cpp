// Numbers, vectors, quaternions, scales, matrices, layout boxes and random
// values for expressions.

#include "BuiltinSupport.h"
#include "Core/Math.h"
#include "Core/Random.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "DataProvider/BuiltinFunctions.h"
#include "DataProvider/ValueConversions.h"
#include "SceneGraph/Volume.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <sys/random.h>

namespace mirel::tm::tm_private {

namespace {

using Vec2 = TVec2<float>;
using Vec3 = TVec3<float>;
using Vec4 = TVec4<float>;
using Quat = TQuat<float>;
using Matrix = TMatrix4<float>;

// Short form of the plain conversion. The vector constructors below use VariantToRealParsed
// instead, so the two aren't interchangeable.
float Real(const variant& value) { return VariantToReal(value); }

// Converts through 64 bits and clamps, because casting a float beyond the int32_t range directly
// is undefined behaviour. 3e9 becomes 2147483647 and -2.7 becomes -2.
int32_t TruncateToInt32(float value) {
    const int64_t wide = TruncateToInt64(value);
    if (wide > INT32_MAX) return INT32_MAX;
    if (wide < INT32_MIN) return INT32_MIN;
    return int32_t(wide);
}

// Quotient and remainder truncated toward zero. A zero divisor gives 0 and the
// most negative value by -1 wraps, instead of a processor fault.
int32_t Quotient(int32_t a, int32_t b) {
    if (b == 0) return 0;
    // The division is done in 64 bits, where -2147483648 / -1 is a representable 2147483648; the
    // casts then fold it back to -2147483648.
    return int32_t(uint32_t(int64_t(a) / int64_t(b)));
}
template <class I>
I Remainder(I a, I b) {
    // Every remainder by -1 is 0, so returning early changes no result, but it avoids the overflow
    // of the most negative value % -1. Otherwise the sign follows the dividend: -7 and 3 give -1.
    if (b == 0 || b == I(-1)) return 0;
    return a % b;
}

// Matrices here are used with row vectors, so the translation sits in the fourth row, elements 12
// to 14. MatGetOrigin reads the same three elements back.
Matrix Translation(float x, float y, float z) {
    Matrix m = Matrix::Identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Writes the diagonal alone; the other twelve elements keep what a default-constructed Matrix
// holds, unlike Translation, which starts from the identity.
Matrix ScaleMatrix(float x, float y, float z) {
    Matrix m;
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    m.m[15] = 1.0f;
    return m;
}

// The digits of |value| with the point placed `decimals` digits from the end,
// zero-padded so that at least one digit stands before it; for no decimals the
// point ends the text.
CStringA PlacePoint(int32_t value, int32_t decimals) {
    const bool negative = value < 0;
    // Negated in 64 bits, since the magnitude of -2147483648 doesn't fit an int32_t.
    CStringA digits = CStringA::FromUInt64(negative ? uint64_t(-int64_t(value)) : uint64_t(value));
    CStringA text;
    if (negative) text.Append('-');
    if (decimals <= 0) {
        text.Append(digits);
        text.Append('.');
        return text;
    }
    for (int32_t pad = decimals + 1 - digits.Length(); pad > 0; --pad) text.Append('0');
    const int32_t whole = digits.Length() > decimals ? digits.Length() - decimals : 0;
    text.Append(digits.Des().Left(whole));
    text.Append('.');
    text.Append(digits.Des().Mid(whole));
    return text;
}

// The lower-case hexadecimal digits of random nibbles from the system's source.
CString RandomHexDigits(int32_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    CStringA text;
    text.Reserve(length);
    unsigned char buffer[128];
    while (text.Length() < length) {
        // One random byte yields two digits, so the count is rounded up: 5 missing digits ask for
        // 3 bytes.
        const int32_t wanted = (length - text.Length() + 1) / 2;
        // Limited to the buffer, which covers 256 digits; longer texts take further rounds of the
        // outer loop.
        const size_t chunk = size_t(wanted < int32_t(sizeof(buffer)) ? wanted : int32_t(sizeof(buffer)));
        // With flags 0 the call waits until the system's random pool is ready. It may return fewer
        // bytes than asked for, so the code below goes by `got`, and the outer loop requests the
        // rest.
        const ssize_t got = ::getrandom(buffer, chunk, 0);
        if (got < 0) {
            // A signal interrupted the call before it delivered bytes; the text is unchanged, so
            // the loop simply asks again.
            if (errno == EINTR) continue;
            ThrowBuiltin(__LINE__, "tm::tm_private::VRandPassword", "getrandom");
        }
        for (ssize_t i = 0; i < got && text.Length() < length; ++i) {
            // The low half of the byte comes first: 0x3a gives "a3". Both halves are used, and 16
            // digits match a half byte exactly, so no digit is favoured.
            text.Append(kDigits[buffer[i] & 15u]);
            // Tested again between the two digits, because an odd length ends in the middle of a
            // byte.
            if (text.Length() < length) text.Append(kDigits[buffer[i] >> 4]);
        }
    }
    return CString::FromAscii(text);
}

// A password holds at most this many digits, so that a wild length cannot
// exhaust memory.
constexpr int32_t kMaxPasswordLength = 4096;

constexpr int32_t kMaxDecimals = 64;

// The length must stay in step with the modulo 20 in VRandSeed. All entries lie between 0 and 1,
// and changing one changes what existing expressions get for that seed.
constexpr float kRandSeedTable[20] = {
    0.258097857f, 0.871020734f, 0.527656853f, 0.261184633f, 0.401909351f, 0.901205897f, 0.345755279f,
    0.728261471f, 0.448049039f, 0.648574471f, 0.405273974f, 0.23783201f,  0.598878622f, 0.616052389f,
    0.812663794f, 0.63549298f,  0.0349864215f, 0.118180059f, 0.51790148f, 0.645568371f};

}  // namespace

// ---- Numbers ----

variant& VMin(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VMin", number_of_arguments == 2);
    const float a = Real(arguments[0]);
    const float b = Real(arguments[1]);
    // Equal values, and comparisons with NaN, fall through to the second argument. The result is a
    // float even for two integers.
    result = a < b ? a : b;
    return result;
}

variant& VMax(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VMax", number_of_arguments == 2);
    const float a = Real(arguments[0]);
    const float b = Real(arguments[1]);
    result = a > b ? a : b;
    return result;
}

// The type of the first argument picks the arithmetic, and the second is converted to suit it:
// float remainder, a time reduced by whole seconds, or 32-bit integers.
variant& VModulo(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VModulo", number_of_arguments == 2);
    const variant& a = arguments[0];
    const variant& b = arguments[1];
    if (const float* x = HeldValue<float>(a)) {
        // Keeps the sign of the first value, and a zero divisor gives NaN; the integer branches
        // give 0 instead.
        result = std::fmod(*x, Real(b));
    } else if (const UtcTime* time = HeldValue<UtcTime>(a)) {
        // The result is still a time: 90000 seconds modulo 86400 leaves a UtcTime of 3600 seconds.
        // The 64-bit remainder keeps large second counts whole.
        result = UtcTime(Remainder<int64_t>(time->seconds, VariantToInt64(b)));
    } else {
        result = Remainder<int32_t>(a.ToInt(), b.ToInt());
    }
    return result;
}

variant& VDivision(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VDivision", number_of_arguments == 2);
    const variant& a = arguments[0];
    const variant& b = arguments[1];
    if (HeldValue<float>(a))
        result = Quotient(TruncateToInt32(Real(a)), TruncateToInt32(Real(b)));
    else
        result = Quotient(a.ToInt(), b.ToInt());
    return result;
}

variant& VSign(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VSign", number_of_arguments == 1);
    const float x = Real(arguments[0]);
    // The result is a float. NaN fails both comparisons and gives 0.
    result = x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
    return result;
}

variant& VRound(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VRound", number_of_arguments == 1);
    const float x = Real(arguments[0]);
    // Shifting by half away from zero and then cutting the fraction rounds halves outward: 2.5
    // gives 3 and -2.5 gives -3.
    float rounded = std::trunc(x > 0.0f ? x + 0.5f : x - 0.5f);
    // -0.3 becomes -0.8 and truncates to -0.0, which compares equal to 0.0f and is replaced by the
    // positive zero.
    if (rounded == 0.0f) rounded = 0.0f;  // no negative zero
    result = rounded;
    return result;
}

variant& VDegToRad(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VDegToRad", number_of_arguments == 1);
    // Multiplied in double and narrowed once at the end, so the factor pi / 180 isn't rounded to
    // float beforehand.
    result = float(double(Real(arguments[0])) * 0.017453292519943295);
    return result;
}

variant& VRadToDeg(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VRadToDeg", number_of_arguments == 1);
    result = float(double(Real(arguments[0])) * 57.29577951308232);
    return result;
}

// x rounded half away from zero to n decimals, as text: 3.14159 and 2 give 3.14.
variant& VStringIdRoundBy(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VStringIdRoundBy", number_of_arguments == 2);
    const float x = Real(arguments[0]);
    // More decimals than a float can carry only add zeros; the cap keeps the text small.
    const int32_t decimals = std::min(arguments[1].ToInt(), kMaxDecimals);
    // For 3.14159 and 2 decimals this is about 314.159; adding 0.5 and truncating gives the
    // integer 314, which PlacePoint turns into 3.14.
    const float scaled = float(double(x) * std::pow(10.0, double(decimals)));
    const int32_t rounded = TruncateToInt32(scaled > 0.0f ? scaled + 0.5f : scaled - 0.5f);
    result = PlacePoint(rounded, decimals);
    return result;
}

// The type of the first argument chooses the blend, and the second is cast to the same type. A
// type without a branch of its own, Vec4 included, falls to the plain number case at the end.
variant& VLerp(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VLerp", number_of_arguments == 3);
    const variant& a = arguments[0];
    const variant& b = arguments[1];
    const float t = Real(arguments[2]);
    const TypeDesc* type = a.GetType();
    if (type == TypeOf<Vec2>()) {
        const Vec2 from = variant_cast<Vec2>(a);
        const Vec2 to = variant_cast<Vec2>(b);
        // The factor isn't clamped here, nor for Vec3 or numbers, so values outside 0 to 1
        // extrapolate: 10 and 20 with 1.5 give 25 in the number branch.
        result = Vec2((to.x - from.x) * t + from.x, (to.y - from.y) * t + from.y);
    } else if (type == TypeOf<Vec3>()) {
        const Vec3 from = variant_cast<Vec3>(a);
        const Vec3 to = variant_cast<Vec3>(b);
        result = Vec3((to.x - from.x) * t + from.x, (to.y - from.y) * t + from.y, (to.z - from.z) * t + from.z);
    } else if (type == TypeOf<Quat>()) {
        const Quat from = variant_cast<Quat>(a);
        const Quat to = variant_cast<Quat>(b);
        // Rotations go through Slerp instead of a blend by component. Note its argument order: the
        // factor stands between the two rotations.
        result = Slerp(from, t, to);
    } else if (type == TypeOf<Color>()) {
        const Color from = variant_cast<Color>(a);
        const Color to = variant_cast<Color>(b);
        result = Color::Lerp(from, to, t);
    } else {
        const float from = Real(a);
        result = (Real(b) - from) * t + from;
    }
    return result;
}

variant& VDot(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VDot", number_of_arguments == 2);
    const variant& a = arguments[0];
    const variant& b = arguments[1];
    // Like VLerp, goes by the type of the first argument, but there is no fallback: anything other
    // than Vec2 or Vec3, even two plain numbers, throws.
    if (a.GetType() == TypeOf<Vec2>()) {
        const Vec2 u = variant_cast<Vec2>(a);
        const Vec2 v = variant_cast<Vec2>(b);
        result = u.x * v.x + u.y * v.y;
    } else if (a.GetType() == TypeOf<Vec3>()) {
        result = Dot(variant_cast<Vec3>(a), variant_cast<Vec3>(b));
    } else {
        ThrowBuiltin(__LINE__, "tm::tm_private::VDot", "unknown type");
    }
    return result;
}

// ---- Vectors, rotations and scales ----

variant& VVec2(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VVec2", number_of_arguments == 2);
    // The components go through VariantToRealParsed, as in VVec3 and VVec4, not through the Real
    // helper of the arithmetic functions.
    result = Vec2(VariantToRealParsed(arguments[0]), VariantToRealParsed(arguments[1]));
    return result;
}

variant& VVec3(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VVec3", number_of_arguments == 3);
    result = Vec3(VariantToRealParsed(arguments[0]), VariantToRealParsed(arguments[1]),
                  VariantToRealParsed(arguments[2]));
    return result;
}

variant& VVec4(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VVec4", number_of_arguments == 4);
    result = Vec4(VariantToRealParsed(arguments[0]), VariantToRealParsed(arguments[1]),
                  VariantToRealParsed(arguments[2]), VariantToRealParsed(arguments[3]));
    return result;
}

// Four components; or an axis and an angle; or the rotation taking one unit
// direction to another (half-vector construction, identity for opposite ones).
variant& VQuat(variant& result, const variant* arguments, int number_of_arguments) {
    // The argument count is examined before any conversion. The four numbers are taken in the
    // order x, y, z, w; the identity below, with its 1 in last place, shows the same layout.
    if (number_of_arguments == 4) {
        result = Quat(Real(arguments[0]), Real(arguments[1]), Real(arguments[2]), Real(arguments[3]));
        return result;
    }
    if (number_of_arguments != 2) ThrowBuiltin(__LINE__, "tm::tm_private::VQuat", "Quat: unknown number of arguments");
    const Vec3 a = variant_cast<Vec3>(arguments[0]);
    // Both two-argument forms start with a Vec3; the type of the second argument decides between a
    // target direction and an angle.
    if (const Vec3* b = HeldValue<Vec3>(arguments[1])) {
        const Vec3 h = a + *b;
        // Exactly opposite directions sum to zero, and normalising that would divide by zero.
        if (h.x == 0.0f && h.y == 0.0f && h.z == 0.0f) {
            result = Quat(0.0f, 0.0f, 0.0f, 1.0f);
        } else {
            const Vec3 n = h * (1.0f / std::sqrt(Dot(h, h)));
            // The angle from the first direction to the half vector is half the full turn, so
            // cross and dot product give sine and cosine of the half angle directly. From (1,0,0)
            // to (0,1,0), n is (0.707, 0.707, 0) and the result (0, 0, 0.707, 0.707), a quarter
            // turn about z. Both inputs must have unit length for a unit result.
            const Vec3 axis = Cross(a, n);
            result = Quat(axis.x, axis.y, axis.z, Dot(a, n));
        }
        return result;
    }
    // The angle is in radians, as sin and cos take it. The axis isn't normalised, so the caller
    // has to pass one of unit length to get a unit quaternion.
    const float half = Real(arguments[1]) / 2.0f;
    const float s = std::sin(half);
    result = Quat(a.x * s, a.y * s, a.z * s, std::cos(half));
    return result;
}

variant& VScale(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VScale", number_of_arguments >= 0 && number_of_arguments <= 3);
    TScale<float> scale;
    // One or two arguments must be vectors, three must be numbers; with none, the
    // default-constructed scale is returned as it is.
    switch (number_of_arguments) {
        case 1:
            scale.scale = variant_cast<Vec3>(arguments[0]);
            break;
        case 2:
            scale.scale = variant_cast<Vec3>(arguments[0]);
            scale.second = variant_cast<Vec3>(arguments[1]);
            break;
        case 3:
            scale.scale = Vec3(Real(arguments[0]), Real(arguments[1]), Real(arguments[2]));
            break;
        default:
            break;
    }
    result = scale;
    return result;
}

// ---- Matrices and boxes ----

variant& VMatTranslate(variant& result, const variant* arguments, int number_of_arguments) {
    // The translation, rotation and scale builders answer an unsupported argument count with an
    // empty result, where most other functions of this group throw. Here a single argument that
    // isn't a Vec3 is also answered that way.
    if (number_of_arguments == 1) {
        if (const Vec3* v = HeldValue<Vec3>(arguments[0]))
            result = Translation(v->x, v->y, v->z);
        else
            result.Clear();
    } else if (number_of_arguments >= 2) {
        // Two numbers move in the plane with z = 0; arguments after the third are ignored.
        result = Translation(Real(arguments[0]), Real(arguments[1]),
                             number_of_arguments >= 3 ? Real(arguments[2]) : 0.0f);
    } else {
        result.Clear();
    }
    return result;
}

// Rotation in the plane of axes i and j (row vectors): (i,i) = (j,j) = cos,
// (i,j) = sin, (j,i) = -sin, the third axis and w unchanged; one argument only.
static variant& PlaneRotation(variant& result, const variant* arguments, int number_of_arguments, int i, int j) {
    if (number_of_arguments != 1) {
        result.Clear();
        return result;
    }
    const float angle = Real(arguments[0]);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix m;
    // The whole diagonal is set to 1 first, so the axis that is neither i nor j keeps its 1 when
    // the next lines overwrite the other two.
    m.m[0] = m.m[5] = m.m[10] = 1.0f;
    m.m[15] = 1.0f;
    m.m[i * 4 + i] = c;
    m.m[j * 4 + j] = c;
    // For i = 0 and j = 1 this fills element 1 with the sine and element 4 with its negative, so
    // the row vector (1,0,0) turns into (cos, sin, 0).
    m.m[i * 4 + j] = s;
    m.m[j * 4 + i] = -s;
    result = m;
    return result;
}

variant& VMatRotateX(variant& result, const variant* arguments, int number_of_arguments) {
    return PlaneRotation(result, arguments, number_of_arguments, 1, 2);
}

variant& VMatRotateY(variant& result, const variant* arguments, int number_of_arguments) {
    // The pair is 2, 0 and not 0, 2: the order decides where the negative sine goes. Swapped, the
    // rotation would run the other way and no longer agree with VMatRotateAxis about (0,1,0).
    return PlaneRotation(result, arguments, number_of_arguments, 2, 0);
}

variant& VMatRotateZ(variant& result, const variant* arguments, int number_of_arguments) {
    return PlaneRotation(result, arguments, number_of_arguments, 0, 1);
}

// Rotation about the axis as given (not normalised).
variant& VMatRotateAxis(variant& result, const variant* arguments, int number_of_arguments) {
    if (number_of_arguments != 2) {
        result.Clear();
        return result;
    }
    // The first argument has to be a Vec3, the second is the angle in radians.
    const Vec3 axis = variant_cast<Vec3>(arguments[0]);
    const float angle = Real(arguments[1]);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The usual axis-angle formula, laid out for row vectors. For the axis (0,0,1) it reduces to
    // cos in elements 0 and 5, sin in 1, -sin in 4 and t + c = 1 in 10, the same matrix as
    // VMatRotateZ. With an axis that isn't of unit length the matrix is no longer a pure rotation.
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    Matrix m;
    m.m[0] = x * x * t + c;
    m.m[1] = x * y * t + z * s;
    m.m[2] = x * z * t - y * s;
    m.m[4] = x * y * t - z * s;
    m.m[5] = y * y * t + c;
    m.m[6] = y * z * t + x * s;
    m.m[8] = x * z * t + y * s;
    m.m[9] = y * z * t - x * s;
    m.m[10] = z * z * t + c;
    m.m[15] = 1.0f;
    result = m;
    return result;
}

variant& VMatScale(variant& result, const variant* arguments, int number_of_arguments) {
    // One vector scales by component, one number scales evenly, and three numbers set the axes one
    // by one. Two arguments fall to the empty result, unlike VMatTranslate, which accepts two.
    if (number_of_arguments == 1) {
        if (const Vec3* v = HeldValue<Vec3>(arguments[0])) {
            result = ScaleMatrix(v->x, v->y, v->z);
        } else {
            const float s = Real(arguments[0]);
            result = ScaleMatrix(s, s, s);
        }
    } else if (number_of_arguments == 3) {
        result = ScaleMatrix(Real(arguments[0]), Real(arguments[1]), Real(arguments[2]));
    } else {
        result.Clear();
    }
    return result;
}

variant& MatGetOrigin(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::MatGetOrigin", number_of_arguments == 1);
    // Requires a matrix; for one built by VMatTranslate from 5, 6, 7 this returns the vector (5,
    // 6, 7).
    const Matrix& m = variant_cast<Matrix>(arguments[0]);
    result = Vec3(m.m[12], m.m[13], m.m[14]);
    return result;
}

// A layout box of plain values (unit 0): from one or two 2- or 3-component
// vectors (minimum, then maximum corner), or a width and a height.
variant& BoxPx(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::BoxPx", number_of_arguments == 1 || number_of_arguments == 2);
    const variant& a = arguments[0];
    // A single argument stands in for both: one vector makes the minimum and maximum corners the
    // same point, and the single number 50 gives a maximum corner of 50 by 50.
    const variant& b = number_of_arguments == 2 ? arguments[1] : arguments[0];
    VolumeBox box;
    if (const Vec2* min = HeldValue<Vec2>(a)) {
        box.MinX.Value = min->x;
        box.MinY.Value = min->y;
        // If the second argument is a vector of another size, or no vector at all, the maximum
        // corner keeps the defaults of VolumeBox; nothing is thrown.
        if (const Vec2* max = HeldValue<Vec2>(b)) {
            box.MaxX.Value = max->x;
            box.MaxY.Value = max->y;
        }
    } else if (const Vec3* min3 = HeldValue<Vec3>(a)) {
        box.MinX.Value = min3->x;
        box.MinY.Value = min3->y;
        box.MinZ.Value = min3->z;
        if (const Vec3* max3 = HeldValue<Vec3>(b)) {
            box.MaxX.Value = max3->x;
            box.MaxY.Value = max3->y;
            box.MaxZ.Value = max3->z;
        }
    } else {
        // Width and height are written to the maximum corner, and the minimum corner stays at the
        // box's default.
        box.MaxX.Value = Real(a);
        box.MaxY.Value = Real(b);
    }
    result = box;
    return result;
}

// ---- Random values ----

variant& VRand(variant& result, const variant* arguments, int number_of_arguments) {
    if (number_of_arguments < 0 || number_of_arguments > 2)
        ThrowBuiltin(__LINE__, "tm::tm_private::VRand", "unknown number of arguments");
    // Drawn once per valid call, whatever the argument count, so each such call advances the
    // random state by one word. The count is checked before, so a rejected call leaves the state
    // alone.
    const float u = RandomWordToUnit(NextRandomWord(GetRandomState()));
    if (number_of_arguments == 0) {
        result = u;
    } else if (number_of_arguments == 1) {
        result = Real(arguments[0]) * u;
    } else {
        const float from = Real(arguments[0]);
        // With u = 0.25 the bounds 10 and 20 give 12.5. The bounds needn't be in order, since the
        // difference may be negative.
        result = from + u * (Real(arguments[1]) - from);
    }
    return result;
}

// Entry n modulo 20 of a fixed table; draws nothing.
variant& VRandSeed(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VRandSeed", number_of_arguments == 1);
    // The unsigned casts make negative seeds wrap instead of producing a negative index: -1
    // becomes 4294967295, and modulo 20 that is entry 15. Fractions are cut, so 25.9 picks entry
    // 5.
    const uint32_t n = uint32_t(uint64_t(TruncateToInt64(Real(arguments[0]))));
    result = kRandSeedTable[n % 20u];
    return result;
}

// ceil(n) random lower-case hexadecimal digits as wide text; nothing for n <= 0.
variant& VRandPassword(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VRandPassword", number_of_arguments == 1);
    const float n = Real(arguments[0]);
    // Written as a negated comparison so that NaN also lands here and gives empty text.
    if (!(n > 0.0f)) {
        result = CString();
        return result;
    }
    // Checked while still a float, so infinity and huge lengths are refused before the conversion
    // to int32_t, which couldn't represent them.
    if (!(n <= float(kMaxPasswordLength)))
        ThrowBuiltin(__LINE__, "tm::tm_private::VRandPassword", "RandPassword: length above 4096");
    // 2.3 gives 3 digits. Rounding up can't exceed the limit, because the limit is itself a whole
    // number.
    result = RandomHexDigits(int32_t(std::ceil(n)));
    return result;
}

}  // namespace mirel::tm::tm_private
