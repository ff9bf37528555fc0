#pragma once
// tm::Label: a run of text in one font, laid out by the font's text layout
// and drawn by the renderer as one textured quad. It can mask its text
// (Secure), mirror another label's text (TextSource) and keeps its layout
// until font, text buffer, flags or whole-pixel width change.
//
//     <Label Name="title" Text="Hello" Font="title.font" Material="text.mat" Rect="0 0 300 40"/>
//
//     tm::shared_ptr<tm::ITextLayout> layout = label->GetLayout();  // null without a font
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "SceneGraph/BaseSGElement.h"

#include <cstdint>

namespace mirel::tm {

// The per-label drawing state the renderer's label drawing keeps.
class LabelRenderContext : public Referenced {
public:
    ~LabelRenderContext() override;
};

class LabelParams {
public:
    // U+25CF, black circle.
    static constexpr int32_t kDefaultSecureSymbol = 9679;

    LabelParams() = default;
    LabelParams(const LabelParams&) = default;
    virtual ~LabelParams();

    // The text to lay out: the text source's text when it is a live label,
    // masked with the secure symbol under Secure.
    virtual CString GetText();
    // The layout, rebuilt when needed; null while the label never had a font.
    shared_ptr<ITextLayout> GetLayout();

    CString m_Text;
    TBox2D<float> m_Rect;  // min (left, top), max (right, bottom)
    shared_ptr<Material> m_Material;
    shared_ptr<Material> m_CursorMaterial;
    shared_ptr<Font> m_Font;
    int32_t m_CursorPosition = 0;
    int32_t m_SelectedCount = 0;
    int32_t m_CursorShown = 0;
    int32_t m_AnimateText = 0;
    shared_ptr<LabelRenderContext> m_RenderContext;
    uint32_t m_Flags = 0;
    int32_t m_TextOffset = 1;
    int32_t m_ScrollPause = 50;
    shared_ptr<ITextLayout> m_Layout;
    CString m_BuiltText;
    uint32_t m_BuiltFlags = 0;
    shared_ptr<Font> m_BuiltFont;
    int32_t m_BuiltWidth = 0;
    int32_t m_RightToLeftText = 0;
    int32_t m_RendererRightToLeft = 0;
    int32_t m_BuiltStateValid = 0;
    weak_ptr<BaseSGElement> m_TextSource;
    CString m_MaskedText;
    int32_t m_ShowLastCharacter = 0;
    int32_t m_SecureSymbol = kDefaultSecureSymbol;

protected:
    void RebuildLayout();

private:
    // What the masked text was made with: a change of either masks again.
    int32_t m_MaskedSymbol = kDefaultSecureSymbol;
    int32_t m_MaskedShowLast = 0;
};

class Label : public BaseSGElement, public LabelParams {
public:
    Label() = default;
    // Shares text, font, materials, drawing state and layout.
    Label(const Label&) = default;
    ~Label() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base part; "Text", "Flags", "Rect", "CursorPosition", "SelectedCount",
    // "Material", "CursorMaterial", "Font", "IsAnimateText", "TextOffset",
    // "TextSource", "SecureSymbolCode", all attributes. Drops the drawing
    // state and the layout.
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    // A copy whose text source is remapped to the clone of its target and
    // whose materials are cloned through the controller.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;
};
TM_TYPE_NAME("class tm::Label", Label)

}  // namespace mirel::tm
