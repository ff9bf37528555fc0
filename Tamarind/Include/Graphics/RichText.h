#pragma once
// tm::RichText: a paragraph of wrapped text with inline images, drawn through
// a rich-text layout (tm::RichTextLayout) that the application's rich-text
// service (tm::RichTextProvider, asked under TypeOf<RichTextProvider*>()) makes.
//
//     <RichText Name="about" Font="body.font" Align="center" Rect="0 0 600 400" Text="..."/>
//
//     richText->CreateLayout(services);   // once, before the first drawing
//     richText->SetText(newText);          // hands the text to the layout
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "SceneGraph/BaseSGElement.h"

#include <cstdint>

namespace mirel::tm {

class Renderer;
class RichTextLayout;

// The rich-text service; the application offers one.
class RichTextProvider : public Referenced {
public:
    ~RichTextProvider() override;
    // A new layout; this library cannot reach the implementing one, so the
    // service makes it. The base makes none.
    virtual shared_ptr<RichTextLayout> CreateLayout();
};
TM_TYPE_NAME("class tm::RichTextProvider", RichTextProvider)

class RichTextLayout : public Referenced {
public:
    ~RichTextLayout() override;

    // Called once, right after the layout is made; `alignment` is read, not kept.
    virtual void SetStyle(const shared_ptr<Font>& font, const shared_ptr<Font>& linkFont, Color color,
                          const shared_ptr<Material>& linkMaterial, const shared_ptr<Material>& activeLinkMaterial,
                          int32_t& alignment, int32_t clip) = 0;
    virtual void SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void SetText(const CString& text) = 0;
    virtual TVec2<int32_t> GetSize() = 0;
    virtual void Draw(Renderer& renderer) = 0;
};
TM_TYPE_NAME("class tm::RichTextLayout", RichTextLayout)

class RichText : public BaseSGElement {
public:
    // Values of "Align".
    enum : int32_t { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2, kAlignWidth = 3 };

    RichText() = default;
    // Shares the layout.
    RichText(const RichText&) = default;
    ~RichText() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base part; "Rect", "LinkMaterial", "ActiveLinkMaterial", "Color",
    // "Font", "LinkFont", "Text", "Align" (as its text), "Clip" (left out when 0).
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    shared_ptr<BaseSGElement> Copy() override;

    // Makes the layout once, from the provider's rich-text service, and gives
    // it the style; a text already passed to SetText is handed over. Without
    // the service (or a font) it logs and makes none.
    void CreateLayout(IServiceProvider* provider);
    // Skips the buffer passed last; otherwise keeps the text and hands it to
    // the layout when there is one.
    void SetText(const CString& text);

    TBox2D<float> m_Rect;
    shared_ptr<Font> m_Font;
    shared_ptr<Font> m_LinkFont;
    Color m_Color = Color::FromRGBA(255, 0, 255, 255);
    shared_ptr<Material> m_LinkMaterial;
    shared_ptr<Material> m_ActiveLinkMaterial;
    CString m_Text;
    int32_t m_Align = kAlignLeft;
    int32_t m_Clip = 0;
    shared_ptr<RichTextLayout> m_Layout;

private:
    // The text last passed, held so its buffer cannot come back for another text.
    CString m_LastText;
    const char16_t* m_LastBuffer = nullptr;
};
TM_TYPE_NAME("class tm::RichText", RichText)

}  // namespace mirel::tm
