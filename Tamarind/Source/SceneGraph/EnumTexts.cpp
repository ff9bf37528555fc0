#include "SceneGraph/EnumTexts.h"

#include <span>

namespace mirel::tm {

namespace {

struct EnumText {
    int32_t value;
    TDesC8 text;
};

constexpr TDesC8 kUnknown("Unknown", 7);

TDesC8 ToText(std::span<const EnumText> table, int32_t value, TDesC8 other = kUnknown) {
    for (const EnumText& entry : table)
        if (entry.value == value) return entry.text;
    return other;
}

int32_t FromText(std::span<const EnumText> table, const TDesC8& text, int32_t other = 0) {
    for (const EnumText& entry : table)
        if (entry.text == text) return entry.value;
    return other;
}

constexpr EnumText kStencilFuncs[] = {{0, "Never"},   {1, "Less"},  {2, "Lequal"},   {3, "Greater"},
                                      {4, "Gequal"},  {5, "Equal"}, {6, "Notequal"}, {7, "Always"}};
constexpr EnumText kDepthFuncs[] = {{512, "Never"},   {513, "Less"},     {514, "Equal"},  {515, "Lequal"},
                                    {516, "Greater"}, {517, "Notequal"}, {518, "Gequal"}, {519, "Always"}};
constexpr EnumText kStencilOps[] = {{0, "Keep"}, {1, "Zero"}, {2, "Replace"},
                                    {3, "Incr"}, {4, "Decr"}, {5, "Invert"}};
// The lower-case spellings are read, never written.
constexpr EnumText kCullFaces[] = {{1028, "Front"}, {1029, "Back"}, {1028, "front"}, {1029, "back"}};
constexpr EnumText kCameraTypes[] = {{0, "Ortho"}, {1, "Perspective"}, {2, "UseMatrix"}};
constexpr EnumText kLightTypes[] = {{0, "Point"}, {1, "Direct"}};
constexpr EnumText kRichTextAligns[] = {{0, "left"}, {1, "center"}, {2, "right"}, {3, "width"}};
constexpr EnumText kClipModes[] = {{0, "none"}, {1, "clip"}};
constexpr EnumText kScrollDirections[] = {{0, "fixed"}, {1, "vertical"}, {2, "horizontal"}, {3, "both"}};
constexpr EnumText kScrollTypes[] = {{0, "inertial"}, {1, "spring"}};

}  // namespace

TDesC8 StencilFuncToText(int32_t value) { return ToText(kStencilFuncs, value); }
int32_t StencilFuncFromText(const TDesC8& text) { return FromText(kStencilFuncs, text); }

TDesC8 DepthFuncToText(int32_t value) { return ToText(kDepthFuncs, value); }
int32_t DepthFuncFromText(const TDesC8& text) { return FromText(kDepthFuncs, text, 512); }

TDesC8 StencilOpToText(int32_t value) { return ToText(kStencilOps, value); }
int32_t StencilOpFromText(const TDesC8& text) { return FromText(kStencilOps, text); }

TDesC8 CullFaceToText(int32_t value) { return ToText(kCullFaces, value); }
int32_t CullFaceFromText(const TDesC8& text) { return FromText(kCullFaces, text, 1028); }

TDesC8 CameraTypeToText(int32_t value) { return ToText(kCameraTypes, value); }
int32_t CameraTypeFromText(const TDesC8& text) { return FromText(kCameraTypes, text); }

TDesC8 LightTypeToText(int32_t value) { return ToText(kLightTypes, value); }
int32_t LightTypeFromText(const TDesC8& text) { return FromText(kLightTypes, text); }

TDesC8 RichTextAlignToText(int32_t value) { return ToText(kRichTextAligns, value, TDesC8()); }
int32_t RichTextAlignFromText(const TDesC8& text) { return FromText(kRichTextAligns, text); }

TDesC8 ClipModeToText(int32_t value) { return ToText(kClipModes, value); }
int32_t ClipModeFromText(const TDesC8& text) { return FromText(kClipModes, text); }

TDesC8 ScrollDirectionToText(int32_t value) { return ToText(kScrollDirections, value); }
int32_t ScrollDirectionFromText(const TDesC8& text) { return FromText(kScrollDirections, text); }

TDesC8 ScrollTypeToText(int32_t value) { return ToText(kScrollTypes, value); }
int32_t ScrollTypeFromText(const TDesC8& text) { return FromText(kScrollTypes, text); }

}  // namespace mirel::tm
