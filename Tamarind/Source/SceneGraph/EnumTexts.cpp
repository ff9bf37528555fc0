/*
 * Translates enum values to the texts used in saved data and back. Each enum has a table of value
 * and text rows, and the small function pairs pass their table to EnumToText or EnumFromText. The
 * pairs share one signature per direction, so serialization code can take them as function
 * pointers. Both lookups scan from the top and return the first matching row, so row order matters
 * where a value or text occurs twice.
 */
#include "SceneGraph/EnumTexts.h"

namespace mirel::tm {

namespace {

// The numbering differs from that of kDepthFuncs by more than an offset: "Equal" is 5 here and 514
// there, where "Never" is 512. The two tables cannot stand in for each other.
constexpr EnumTextRow kStencilFuncs[] = {{0, "Never"},   {1, "Less"},  {2, "Lequal"},   {3, "Greater"},
                                      {4, "Gequal"},  {5, "Equal"}, {6, "Notequal"}, {7, "Always"}};
constexpr EnumTextRow kDepthFuncs[] = {{512, "Never"},   {513, "Less"},     {514, "Equal"},  {515, "Lequal"},
                                    {516, "Greater"}, {517, "Notequal"}, {518, "Gequal"}, {519, "Always"}};
constexpr EnumTextRow kStencilOps[] = {{0, "Keep"}, {1, "Zero"}, {2, "Replace"},
                                    {3, "Incr"}, {4, "Decr"}, {5, "Invert"}};
// The lower-case spellings are read, never written.
constexpr EnumTextRow kCullFaces[] = {{1028, "Front"}, {1029, "Back"}, {1028, "front"}, {1029, "back"}};
constexpr EnumTextRow kCameraTypes[] = {{0, "Ortho"}, {1, "Perspective"}, {2, "UseMatrix"}};
constexpr EnumTextRow kLightTypes[] = {{0, "Point"}, {1, "Direct"}};
constexpr EnumTextRow kRichTextAligns[] = {{0, "left"}, {1, "center"}, {2, "right"}, {3, "width"}};
constexpr EnumTextRow kClipModes[] = {{0, "none"}, {1, "clip"}};
constexpr EnumTextRow kScrollDirections[] = {{0, "fixed"}, {1, "vertical"}, {2, "horizontal"}, {3, "both"}};
constexpr EnumTextRow kScrollTypes[] = {{0, "inertial"}, {1, "spring"}};
// The values run down the columns: three times the column (left, center, right) plus the row (top,
// center, bottom). "right_top" is 3 * 2 + 0 = 6 and "center_bottom" is 3 * 1 + 2 = 5.
constexpr EnumTextRow kCentricAligns[] = {{0, "left_top"},      {1, "left_center"},   {2, "left_bottom"},
                                          {3, "center_top"},    {4, "center_center"}, {5, "center_bottom"},
                                          {6, "right_top"},     {7, "right_center"},  {8, "right_bottom"}};
// The same texts with "left_" and "right_" exchanged.
constexpr EnumTextRow kCentricAlignsMirrored[] = {{6, "left_top"},   {7, "left_center"},   {8, "left_bottom"},
                                                  {3, "center_top"}, {4, "center_center"}, {5, "center_bottom"},
                                                  {0, "right_top"},  {1, "right_center"},  {2, "right_bottom"}};

}  // namespace

// The first row with the value decides the text. For 1028 in kCullFaces that is "Front", so the
// capitalized rows have to stay ahead of the lower-case ones.
TDesC8 EnumToText(std::span<const EnumTextRow> table, int32_t value, TDesC8 other) {
    for (const EnumTextRow& entry : table)
        if (entry.value == value) return entry.text;
    return other;
}

// An unknown text gives the fallback and no error, so a caller cannot tell it from a text that
// really has that value.
int32_t EnumFromText(std::span<const EnumTextRow> table, const TDesC8& text, int32_t other) {
    for (const EnumTextRow& entry : table)
        if (entry.text == text) return entry.value;
    return other;
}

TDesC8 StencilFuncToText(int32_t value) { return EnumToText(kStencilFuncs, value); }
int32_t StencilFuncFromText(const TDesC8& text) { return EnumFromText(kStencilFuncs, text); }

TDesC8 DepthFuncToText(int32_t value) { return EnumToText(kDepthFuncs, value); }
// The fallback is 512, "Never", a value that is in the table; 0 is not.
int32_t DepthFuncFromText(const TDesC8& text) { return EnumFromText(kDepthFuncs, text, 512); }

TDesC8 StencilOpToText(int32_t value) { return EnumToText(kStencilOps, value); }
int32_t StencilOpFromText(const TDesC8& text) { return EnumFromText(kStencilOps, text); }

TDesC8 CullFaceToText(int32_t value) { return EnumToText(kCullFaces, value); }
// Unknown texts are read as 1028, "Front".
int32_t CullFaceFromText(const TDesC8& text) { return EnumFromText(kCullFaces, text, 1028); }

TDesC8 CameraTypeToText(int32_t value) { return EnumToText(kCameraTypes, value); }
int32_t CameraTypeFromText(const TDesC8& text) { return EnumFromText(kCameraTypes, text); }

TDesC8 LightTypeToText(int32_t value) { return EnumToText(kLightTypes, value); }
int32_t LightTypeFromText(const TDesC8& text) { return EnumFromText(kLightTypes, text); }

// A value outside the table gives an empty text.
TDesC8 RichTextAlignToText(int32_t value) { return EnumToText(kRichTextAligns, value, TDesC8()); }
int32_t RichTextAlignFromText(const TDesC8& text) { return EnumFromText(kRichTextAligns, text); }

TDesC8 ClipModeToText(int32_t value) { return EnumToText(kClipModes, value); }
int32_t ClipModeFromText(const TDesC8& text) { return EnumFromText(kClipModes, text); }

TDesC8 ScrollDirectionToText(int32_t value) { return EnumToText(kScrollDirections, value); }
int32_t ScrollDirectionFromText(const TDesC8& text) { return EnumFromText(kScrollDirections, text); }

TDesC8 ScrollTypeToText(int32_t value) { return EnumToText(kScrollTypes, value); }
int32_t ScrollTypeFromText(const TDesC8& text) { return EnumFromText(kScrollTypes, text); }

TDesC8 CentricAlignToText(int32_t value) { return EnumToText(kCentricAligns, value, TDesC8()); }
// Unknown texts are read as 4, "center_center", which is the same in both alignment tables.
int32_t CentricAlignFromText(const TDesC8& text) { return EnumFromText(kCentricAligns, text, 4); }
// Reads "left_top" as 6 where the plain reader gives 0. Writing has no mirrored form, so that 6 is
// written as "right_top".
int32_t CentricAlignFromTextMirrored(const TDesC8& text) { return EnumFromText(kCentricAlignsMirrored, text, 4); }

// Centric alignment is the one reader here with a mirrored partner. For other readers the result
// is null, and the caller has to test for it before calling.
EnumReader MirroredEnumReader(EnumReader reader) {
    return reader == &CentricAlignFromText ? &CentricAlignFromTextMirrored : nullptr;
}

}  // namespace mirel::tm
