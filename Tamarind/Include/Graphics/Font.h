#pragma once
// The font and text-layout interfaces: tm::Font (a font file at one size),
// tm::IFontFactory (makes fonts), tm::ITextLayout (lays a text out in one
// font and draws it into an 8-bit coverage view), the text flags shared by
// fonts, layouts and labels, and tm::PixelView, the memory text is drawn into.
//
//     tm::shared_ptr<tm::Font> font = factory->Create("fonts/DejaVuSans.ttf", 20, 0);
//     tm::shared_ptr<tm::ITextLayout> layout = font->CreateLayout();
//     layout->SetText(text); layout->SetSize(300, 0); layout->DrawText(view, rect);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"

#include <cstdint>

namespace mirel::tm {

// Text flags (an unsigned 32-bit set), stored in fonts, layouts and labels.
struct TextFlags {
    enum : uint32_t {
        VCenter = 0x001,
        Bottom = 0x002,  // wins over VCenter
        Left = 0x004,
        HCenter = 0x008,
        Right = 0x010,  // wins over HCenter
        SingleLine = 0x020,
        Underline = 0x040,
        FadeOut = 0x080,
        Secure = 0x100,
        NoVerticalOffset = 0x200,
        ShowTail = 0x400,
    };
};

// Pixels that text is drawn into; the bytes are not owned. Text is drawn only
// into format 6 (A8: one coverage byte per pixel).
struct PixelView {
    uint8_t* Pixels = nullptr;
    int32_t Pitch = 0;  // bytes per row
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Format = 0;
};

// Integer rectangle: min is (left, top), max is (right, bottom).
using TextRect = TBox2D<int32_t>;

class ITextLayout : public Referenced {
public:
    ~ITextLayout() override;

    // A text whose buffer is the one set last is skipped (buffer identity).
    virtual void SetText(const CString& text) = 0;
    virtual void SetText(const CStringA& utf8) = 0;
    // Width and height limits in pixels; below 1 means no limit.
    virtual void SetSize(int32_t width, int32_t height) = 0;
    virtual void SetFlags(uint32_t flags) = 0;
    // Only affects drawing.
    virtual void SetRightToLeft(bool rightToLeft) = 0;
    virtual TVec2<int32_t> GetSize() = 0;
    virtual TextRect GetBounds() = 0;
    virtual void DrawText(const PixelView& view, const TextRect& rect) = 0;
    // Index -1 gives a caret at the start; an index past the end leaves `rect` as it was.
    virtual void GetClusterRect(int32_t index, TextRect& rect) = 0;
    virtual void GetCharRect(int32_t index, TextRect& rect) = 0;
    // The character offset at a point in layout coordinates.
    virtual int32_t HitTest(TVec2<float> point) = 0;
    virtual int32_t GetTopMargin() = 0;
    virtual int32_t GetBottomMargin() = 0;
};
TM_TYPE_NAME("class tm::ITextLayout", ITextLayout)

class Font : public Referenced {
public:
    Font(const CStringA& name, int32_t size, uint32_t flags) : m_Name(name), m_Size(size), m_Flags(flags) {}
    ~Font() override;

    // A new layout that starts with the font's flags.
    virtual shared_ptr<ITextLayout> CreateLayout() = 0;
    // Tenths of a pixel between letters.
    virtual void SetLetterSpacing(int32_t spacing) = 0;
    // Added by the renderer to a label's drawing position.
    virtual void SetOffset(TVec2<float> offset) = 0;
    virtual float GetDescent() = 0;
    virtual float GetAscent() = 0;
    virtual int32_t DrawText(const PixelView& view, const CString& text, const TextRect& rect, int32_t reserved1,
                             int32_t reserved2) = 0;
    virtual TVec2<int32_t> MeasureText(const CString& text) = 0;
    virtual CString GetTextBySize(const CString& text, int32_t width, int32_t reserved) = 0;

    CStringA m_Name;  // the font file name given to the factory
    int32_t m_Size = 0;
    uint32_t m_Flags = 0;  // initial flags of the font's layouts
    TVec2<float> m_Offset{0.0f, 0.0f};
};
TM_TYPE_NAME("class tm::Font", Font)

class IFontFactory : public Referenced {
public:
    ~IFontFactory() override;
    // Never null: a font that could not be loaded lays out with a default face.
    virtual shared_ptr<Font> Create(const CStringA& name, int32_t size, uint32_t flags) = 0;
};
TM_TYPE_NAME("class tm::IFontFactory", IFontFactory)

}  // namespace mirel::tm
