#pragma once
// Loose readings of expression values: truth, integers, reals and wide text,
// whatever type a literal, a data source or a function stored. None throws;
// an unknown type reads as 0, false, 0.0 or its narrow text.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"

#include <cstdint>

namespace mirel::tm {

class SceneDataProvider;
class SceneDataIterator;

namespace tm_private {

// bool as is; float beyond +-2^-23; a provider pointer when not null; narrow
// text by its leading integer; anything else by VariantToInt64.
bool IsTrue(const variant& value);

// Colour, unsigned int and int as their 32-bit word; unsigned short
// zero-extended; anything else variant::ToShort sign-extended (floats give 0).
int32_t VariantToInt(const variant& value);
// float truncated toward zero; unsigned 64-bit by its bits; narrow text parsed;
// anything else variant::ToInt64.
int64_t VariantToInt64(const variant& value);
// float truncated toward zero; signed 64-bit by its bits; narrow text parsed;
// anything else IntegerToUInt64.
uint64_t VariantToUInt64(const variant& value);
// unsigned 64-bit as is; int sign-extended; anything else variant::ToUInt.
uint64_t IntegerToUInt64(const variant& value);
// float as is; unsigned 64-bit converted; anything else variant::ToInt64
// converted. Text is not parsed: it gives 0.0.
float VariantToReal(const variant& value);
// As VariantToReal, but narrow text is parsed and other integers go through
// VariantToInt64.
float VariantToRealParsed(const variant& value);
// Wide text shared; narrow text decoded from UTF-8 and translated; anything
// else its narrow text decoded, untranslated.
CString VariantToCString(const variant& value);

// Float to integer, truncated toward zero; NaN gives 0 and values beyond the
// range give its nearest end.
int64_t TruncateToInt64(float value);
uint64_t TruncateToUInt64(float value);

// The type records of counted provider and iterator pointers, as variants hold
// them. They are recognised by their registered names, so this level needs
// only the forward declarations of the provider classes.
bool IsProviderPointer(const TypeDesc* type);
bool IsIteratorPointer(const TypeDesc* type);
// The provider (iterator) a variant holds, or null when it holds another type.
SceneDataProvider* HeldProvider(const variant& value);
SceneDataIterator* HeldIterator(const variant& value);

// The T a variant holds, or null when it holds another type (or nothing).
template <class T>
const T* HeldValue(const variant& value) {
    return value.GetType() == TypeOf<T>() ? static_cast<const T*>(value.GetValuePtr()) : nullptr;
}

}  // namespace tm_private
}  // namespace mirel::tm
