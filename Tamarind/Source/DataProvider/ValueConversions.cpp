/*
 * Converts the value held in a variant to a number, a truth value, text or a raw pointer. Each
 * converter compares the held type's record with the few types it treats specially, reads the
 * stored bytes as exactly that type, and leaves other types to the variant's own conversions. The
 * two smart-pointer types are recognised by registered name, and the record found is kept in
 * file-level atomics shared by all callers. The converters also build on one another: IsTrue and
 * VariantToRealParsed fall back on VariantToInt64, and VariantToUInt64 ends in IntegerToUInt64.
 */
#include "DataProvider/ValueConversions.h"

#include "Core/Localizer.h"
#include "Core/Referenced.h"
#include "Core/Types.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace mirel::tm::tm_private {

namespace {

// Recognises a type by its registered name and remembers its record once seen.
bool IsNamedType(const TypeDesc* type, std::atomic<const TypeDesc*>& known, const char* name) {
    if (!type) return false;
    // Relaxed order is enough because the loaded pointer is only compared, never followed. Once a
    // record is stored, the test is a single pointer comparison and the name is no longer looked
    // at.
    const TypeDesc* seen = known.load(std::memory_order_relaxed);
    if (seen) return type == seen;
    if (std::strcmp(type->name, name) != 0) return false;
    known.store(type, std::memory_order_relaxed);
    return true;
}

std::atomic<const TypeDesc*> s_ProviderPointer{nullptr};
std::atomic<const TypeDesc*> s_IteratorPointer{nullptr};

}  // namespace

bool IsProviderPointer(const TypeDesc* type) {
    return IsNamedType(type, s_ProviderPointer, "class tm::shared_ptr<class tm::SceneDataProvider>");
}

bool IsIteratorPointer(const TypeDesc* type) {
    return IsNamedType(type, s_IteratorPointer, "class tm::shared_ptr<class tm::SceneDataIterator>");
}

// A counted pointer is one pointer; reading it needs no complete class.
SceneDataProvider* HeldProvider(const variant& value) {
    // Null means either another held type or an empty pointer. The result is borrowed: it adds no
    // reference, so it must not outlive the owners of the object.
    if (!IsProviderPointer(value.GetType())) return nullptr;
    return static_cast<const shared_ptr<SceneDataProvider>*>(value.GetValuePtr())->get();
}

SceneDataIterator* HeldIterator(const variant& value) {
    if (!IsIteratorPointer(value.GetType())) return nullptr;
    return static_cast<const shared_ptr<SceneDataIterator>*>(value.GetValuePtr())->get();
}

int64_t TruncateToInt64(float value) {
    // Converting NaN to an integer is undefined in C++, and NaN would slip past both range tests
    // below because its comparisons are false.
    if (std::isnan(value)) return 0;
    // As a float this literal is exactly 2^63, the first value int64_t cannot hold, so equality
    // must clamp too.
    if (value >= 9.2233720e18f) return INT64_MAX;
    if (value <= -9.2233720e18f) return INT64_MIN;
    return int64_t(value);
}

// A negative example: -1.5 truncates to -1 and comes out as UINT64_MAX.
uint64_t TruncateToUInt64(float value) {
    if (std::isnan(value)) return 0;
    // The literal rounds to 2^64 as a float, one past UINT64_MAX, hence the inclusive test.
    if (value >= 1.8446744e19f) return UINT64_MAX;
    // Negative values keep the bits of their signed truncation.
    if (value < 0.0f) return uint64_t(TruncateToInt64(value));
    return uint64_t(value);
}

bool IsTrue(const variant& value) {
    const TypeDesc* type = value.GetType();
    if (!type) return false;
    if (type == TypeOf<bool>()) return *static_cast<const bool*>(value.GetValuePtr());
    // Floats are tested by magnitude, not by truncation: 0.5 is true, while 1e-8 and NaN are
    // false.
    if (type == TypeOf<float>()) return std::fabs(*static_cast<const float*>(value.GetValuePtr())) > 1.1920929e-7f;
    if (type == TypeOf<CStringA>()) return ParseInt64(*static_cast<const CStringA*>(value.GetValuePtr())) != 0;
    if (IsProviderPointer(type)) return HeldProvider(value) != nullptr;
    return VariantToInt64(value) != 0;
}

int32_t VariantToInt(const variant& value) {
    const TypeDesc* type = value.GetType();
    // All three types are read through one signed 32-bit view, so an unsigned 4294967295 comes out
    // as -1.
    if (type == TypeOf<Color>() || type == TypeOf<unsigned int>() || type == TypeOf<int>())
        return *static_cast<const int32_t*>(value.GetValuePtr());
    if (type == TypeOf<unsigned short>()) return *static_cast<const uint16_t*>(value.GetValuePtr());
    return value.ToShort();
}

int64_t VariantToInt64(const variant& value) {
    const TypeDesc* type = value.GetType();
    if (type == TypeOf<float>()) return TruncateToInt64(*static_cast<const float*>(value.GetValuePtr()));
    // Values above INT64_MAX wrap to negative numbers with the same bits.
    if (type == TypeOf<unsigned long long>())
        return int64_t(*static_cast<const unsigned long long*>(value.GetValuePtr()));
    if (type == TypeOf<CStringA>()) return ParseInt64(*static_cast<const CStringA*>(value.GetValuePtr()));
    return value.ToInt64();
}

uint64_t VariantToUInt64(const variant& value) {
    const TypeDesc* type = value.GetType();
    if (type == TypeOf<float>()) return TruncateToUInt64(*static_cast<const float*>(value.GetValuePtr()));
    if (type == TypeOf<long long>()) return uint64_t(*static_cast<const long long*>(value.GetValuePtr()));
    if (type == TypeOf<CStringA>()) return ParseUInt64(*static_cast<const CStringA*>(value.GetValuePtr()));
    return IntegerToUInt64(value);
}

uint64_t IntegerToUInt64(const variant& value) {
    const TypeDesc* type = value.GetType();
    if (type == TypeOf<unsigned long long>()) return *static_cast<const unsigned long long*>(value.GetValuePtr());
    // The sign is extended to 64 bits first, so -1 becomes UINT64_MAX and not 4294967295.
    if (type == TypeOf<int>()) return uint64_t(int64_t(*static_cast<const int*>(value.GetValuePtr())));
    return value.ToUInt();
}

float VariantToReal(const variant& value) {
    const TypeDesc* type = value.GetType();
    if (type == TypeOf<float>()) return *static_cast<const float*>(value.GetValuePtr());
    if (type == TypeOf<unsigned long long>())
        return float(double(*static_cast<const unsigned long long*>(value.GetValuePtr())));
    // A float keeps 24 significant bits, so large integers are rounded: 16777217 gives 16777216.
    return float(double(value.ToInt64()));
}

// Unlike VariantToReal, this parses 8-bit text as a float, so a fraction written in the text is
// kept.
float VariantToRealParsed(const variant& value) {
    const TypeDesc* type = value.GetType();
    if (type == TypeOf<float>()) return *static_cast<const float*>(value.GetValuePtr());
    if (type == TypeOf<unsigned long long>())
        return float(double(*static_cast<const unsigned long long*>(value.GetValuePtr())));
    if (type == TypeOf<CStringA>()) return ParseFloat(*static_cast<const CStringA*>(value.GetValuePtr()));
    return float(double(VariantToInt64(value)));
}

CString VariantToCString(const variant& value) {
    const TypeDesc* type = value.GetType();
    // Wide text is taken as final. Only 8-bit text goes through Translate; other types are turned
    // into text without translation.
    if (type == TypeOf<CString>()) return *static_cast<const CString*>(value.GetValuePtr());
    if (type == TypeOf<CStringA>())
        return Translate(CString::FromUtf8(*static_cast<const CStringA*>(value.GetValuePtr())));
    return CString::FromUtf8(value.ToCStringA());
}

}  // namespace mirel::tm::tm_private
