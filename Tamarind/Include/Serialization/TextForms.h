#pragma once
// The text form of every basic member kind: what the XML writer writes and
// what the XML and JSON readers parse back. Parsers are lenient: they skip
// leading white space, read as far as the text matches and report how many
// characters they consumed; composite values read their components one after
// another, missing components become 0 and extra text is ignored.

#include "Core/String.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

// Value to text.
CStringA ValueToText(int32_t value);
CStringA ValueToText(uint32_t value);
CStringA ValueToText(int64_t value);
CStringA ValueToText(uint64_t value);
CStringA ValueToText(UtcTime value);
CStringA ValueToText(float value);
CStringA ValueToText(const TVec2<float>& value);
CStringA ValueToText(const TVec3<float>& value);
CStringA ValueToText(const TVec4<float>& value);
CStringA ValueToText(const TQuat<float>& value);
CStringA ValueToText(const TVec2<int32_t>& value);
CStringA ValueToText(const TVec3<int32_t>& value);
CStringA ValueToText(const TVec4<int32_t>& value);
CStringA ValueToText(const TBox2D<float>& value);
CStringA ValueToText(const TBox3D<float>& value);
CStringA ValueToText(const TBox2D<int32_t>& value);
CStringA ValueToText(const TBox3D<int32_t>& value);
// The second vector's three components, then the first's.
CStringA ValueToText(const TScale<float>& value);
CStringA ValueToText(const TMatrix4<float>& value);
// Lower-case hexadecimal of the packed value, no leading zeros: ff0000ff is opaque red.
CStringA ValueToText(Color value);
// Two hexadecimal digits per byte, low nibble first.
CStringA ValueToText(const std::vector<uint8_t>& value);
// Decimal numbers separated by one blank.
CStringA ValueToText(const std::vector<uint16_t>& value);
CStringA ValueToText(const CStringA& value);
CStringA ValueToText(const CString& value);

// Text to value: stores the parsed value and returns the characters consumed.
int32_t TextToValue(const TDesC8& text, int32_t& value);
int32_t TextToValue(const TDesC8& text, uint32_t& value);
int32_t TextToValue(const TDesC8& text, int64_t& value);
int32_t TextToValue(const TDesC8& text, uint64_t& value);
// Stored only when at least one character was consumed.
int32_t TextToValue(const TDesC8& text, UtcTime& value);
int32_t TextToValue(const TDesC8& text, float& value);
int32_t TextToValue(const TDesC8& text, TVec2<float>& value);
int32_t TextToValue(const TDesC8& text, TVec3<float>& value);
int32_t TextToValue(const TDesC8& text, TVec4<float>& value);
int32_t TextToValue(const TDesC8& text, TQuat<float>& value);
int32_t TextToValue(const TDesC8& text, TVec2<int32_t>& value);
int32_t TextToValue(const TDesC8& text, TVec3<int32_t>& value);
int32_t TextToValue(const TDesC8& text, TVec4<int32_t>& value);
int32_t TextToValue(const TDesC8& text, TBox2D<float>& value);
int32_t TextToValue(const TDesC8& text, TBox3D<float>& value);
int32_t TextToValue(const TDesC8& text, TBox2D<int32_t>& value);
int32_t TextToValue(const TDesC8& text, TBox3D<int32_t>& value);
// The first three numbers go into the second vector, the next three into the first.
int32_t TextToValue(const TDesC8& text, TScale<float>& value);
int32_t TextToValue(const TDesC8& text, TMatrix4<float>& value);
// Hexadecimal; a text of at most 6 characters is opaque.
int32_t TextToValue(const TDesC8& text, Color& value);
// ParseByteVector; returns the text's length.
int32_t TextToValue(const TDesC8& text, std::vector<uint8_t>& value);
// ParseUShortVector.
int32_t TextToValue(const TDesC8& text, std::vector<uint16_t>& value);
int32_t TextToValue(const TDesC8& text, CStringA& value);
// UTF-8 to UTF-16.
int32_t TextToValue(const TDesC8& text, CString& value);

// The composite readers by the names the material code uses: every
// component is written, 0 where no number could be read.
int32_t ParseFloat3(const TDesC8& text, TVec3<float>& value);
int32_t ParseFloat4(const TDesC8& text, TVec4<float>& value);
int32_t ParseFloat4(const TDesC8& text, TQuat<float>& value);  // x, y, z, w
int32_t ParseMatrix4(const TDesC8& text, TMatrix4<float>& value);

// Bytes to hexadecimal text, low nibble first: 0xAB is "ba".
CStringA EncodeHex(const TDesC8& bytes);
// Hexadecimal text (low nibble first) to bytes, replacing `bytes`; an odd last
// character is ignored and a character that is no digit counts as 0.
void DecodeHex(const TDesC8& text, std::vector<uint8_t>& bytes);

// "float:" and a list of floats appends each float's 4 bytes (IEEE single,
// least significant byte first) to `bytes`; any other text is DecodeHex.
void ParseByteVector(const TDesC8& text, std::vector<uint8_t>& bytes);
// Appends decimal numbers, each truncated to 16 bits, until the text ends or
// no number can be read.
void ParseUShortVector(const TDesC8& text, std::vector<uint16_t>& values);

// Back-end HTML snippets to plain text: paragraph, heading, list and strong
// tags and a few entities replaced in a fixed order. "<b>" markup is kept for
// the rich-text renderer.
CString HtmlToText(const CString& html);

}  // namespace mirel::tm
