#pragma once
// The text forms of the scene graph's enumerations, one writer (value to
// text; a value outside the table is "Unknown") and one reader (exact,
// case-sensitive text to value; a text outside the table reads as 0) per
// table, as the serializers take them:
//
//     serializator.Process(tm::MakeEnumMember("ScrollType", m_ScrollType,
//                                             &tm::ScrollTypeToText, &tm::ScrollTypeFromText));

#include "Core/String.h"

#include <cstdint>
#include <span>

namespace mirel::tm {

// One row of a name table; the tables of other areas use the same lookups.
struct EnumTextRow {
    int32_t value;
    TDesC8 text;
};

// The text of the first row with the value, else `other`.
TDesC8 EnumToText(std::span<const EnumTextRow> table, int32_t value, TDesC8 other = TDesC8("Unknown", 7));
// The value of the first row with exactly that text, else `other`.
int32_t EnumFromText(std::span<const EnumTextRow> table, const TDesC8& text, int32_t other = 0);

// Stencil compare function (its own codes): 0 "Never", 1 "Less", 2 "Lequal",
// 3 "Greater", 4 "Gequal", 5 "Equal", 6 "Notequal", 7 "Always".
TDesC8 StencilFuncToText(int32_t value);
int32_t StencilFuncFromText(const TDesC8& text);

// Depth compare function (the GL constants): 512 "Never", 513 "Less",
// 514 "Equal", 515 "Lequal", 516 "Greater", 517 "Notequal", 518 "Gequal",
// 519 "Always"; another text reads as 512.
TDesC8 DepthFuncToText(int32_t value);
int32_t DepthFuncFromText(const TDesC8& text);

// Stencil operation: 0 "Keep", 1 "Zero", 2 "Replace", 3 "Incr", 4 "Decr", 5 "Invert".
TDesC8 StencilOpToText(int32_t value);
int32_t StencilOpFromText(const TDesC8& text);

// Cull face (the GL constants): 1028 "Front", 1029 "Back"; "front" and
// "back" read too, and any other text reads as 1028.
TDesC8 CullFaceToText(int32_t value);
int32_t CullFaceFromText(const TDesC8& text);

// Camera projection type: 0 "Ortho", 1 "Perspective", 2 "UseMatrix".
TDesC8 CameraTypeToText(int32_t value);
int32_t CameraTypeFromText(const TDesC8& text);

// Light type: 0 "Point", 1 "Direct".
TDesC8 LightTypeToText(int32_t value);
int32_t LightTypeFromText(const TDesC8& text);

// Rich-text alignment: 0 "left", 1 "center", 2 "right", 3 "width" (both
// edges); another value is written as the empty text.
TDesC8 RichTextAlignToText(int32_t value);
int32_t RichTextAlignFromText(const TDesC8& text);

// Frame clip mode: 0 "none", 1 "clip".
TDesC8 ClipModeToText(int32_t value);
int32_t ClipModeFromText(const TDesC8& text);

// Frame scroll direction: 0 "fixed", 1 "vertical", 2 "horizontal", 3 "both".
TDesC8 ScrollDirectionToText(int32_t value);
int32_t ScrollDirectionFromText(const TDesC8& text);

// Frame scroll type: 0 "inertial", 1 "spring".
TDesC8 ScrollTypeToText(int32_t value);
int32_t ScrollTypeFromText(const TDesC8& text);

// Centric transform anchor: 0 "left_top", 1 "left_center", 2 "left_bottom",
// 3 "center_top", 4 "center_center", 5 "center_bottom", 6 "right_top",
// 7 "right_center", 8 "right_bottom"; another value is written as the empty
// text, another text reads as 4. The mirrored reader swaps "left_" and
// "right_" (right-to-left skins).
TDesC8 CentricAlignToText(int32_t value);
int32_t CentricAlignFromText(const TDesC8& text);
int32_t CentricAlignFromTextMirrored(const TDesC8& text);

// The reader of the same table with left and right exchanged, for readers
// that run right-to-left; null for a table without one.
using EnumReader = int32_t (*)(const TDesC8& text);
EnumReader MirroredEnumReader(EnumReader reader);

}  // namespace mirel::tm
