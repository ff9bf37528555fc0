/*
 * Implements the scene element for formatted text, whose layout is made by a service found at run
 * time. CreateLayout builds the layout once and hands it the style, while SetText stores the text
 * and passes it on if a layout exists. The two may be called in either order, since CreateLayout
 * delivers a text that was set earlier.
 */
#include "Graphics/RichText.h"

#include "Core/Logger.h"
#include "SceneGraph/EnumTexts.h"
#include "SceneGraph/SGVisitor.h"

namespace mirel::tm {

RichTextProvider::~RichTextProvider() = default;

RichTextLayout::~RichTextLayout() = default;

shared_ptr<RichTextLayout> RichTextProvider::CreateLayout() { return nullptr; }

RichText::~RichText() = default;

TDesC8 RichText::GetClassName() const { return TDesC8("RichText", 8); }

const TypeDesc* RichText::GetType() const { return TypeOf<RichText>(); }

void RichText::Serialize(ISerializator& serializator) {
    constexpr uint32_t kAttribute = MemberFlags::Attribute;
    constexpr uint32_t kMaterialFlags = MemberFlags::Attribute | MemberFlags::ItemClassFromTag;
    BaseSGElement::Serialize(serializator);
    serializator.Process(MakeMember("Rect", m_Rect, kAttribute));
    // The materials and fonts go through reference wrappers built around the fields, each needed
    // only for the call that follows it.
    TStringMappedObjectRef<Material> linkMaterial(m_LinkMaterial);
    serializator.Process(MakeMember("LinkMaterial", linkMaterial, kMaterialFlags));
    TStringMappedObjectRef<Material> activeLinkMaterial(m_ActiveLinkMaterial);
    serializator.Process(MakeMember("ActiveLinkMaterial", activeLinkMaterial, kMaterialFlags));
    serializator.Process(MakeMember("Color", m_Color, kAttribute));
    TStringMappedObjectRef<Font> font(m_Font);
    serializator.Process(MakeMember("Font", font, kAttribute));
    TStringMappedObjectRef<Font> linkFont(m_LinkFont);
    serializator.Process(MakeMember("LinkFont", linkFont, kAttribute));
    serializator.Process(MakeMember("Text", m_Text, kAttribute));
    serializator.Process(MakeEnumMember("Align", m_Align, &RichTextAlignToText, &RichTextAlignFromText, kAttribute));
    // A clip value of zero carries the NotWritten flag.
    serializator.Process(MakeMember("Clip", m_Clip, kAttribute | (m_Clip == 0 ? MemberFlags::NotWritten : 0u)));
}

void RichText::Accept(SGVisitor& visitor) { visitor.VisitRichText(*this); }

shared_ptr<BaseSGElement> RichText::Copy() { return shared_ptr<BaseSGElement>(new RichText(*this)); }

void RichText::CreateLayout(IServiceProvider* provider) {
    // An existing layout is kept, so repeated calls are harmless. After a failure below m_Layout
    // is still null, and a later call tries again.
    if (m_Layout) return;
    auto* service = FindService<RichTextProvider>(provider);
    if (!service) {
        TMLOG(LogError, "RichText::CreateLayout: no rich-text service for ", m_Name);
        return;
    }
    if (!m_Font) {
        TMLOG(LogError, "RichText::CreateLayout: no font for ", m_Name);
        return;
    }
    m_Layout = service->CreateLayout();
    if (!m_Layout) {
        TMLOG(LogError, "RichText::CreateLayout: no rich-text layout available for ", m_Name);
        return;
    }
    // The style is passed here alone, so a font or colour changed afterwards does not reach the
    // layout through this method.
    m_Layout->SetStyle(m_Font, m_LinkFont, m_Color, m_LinkMaterial, m_ActiveLinkMaterial, m_Align, m_Clip);
    // A text set before the layout existed.
    if (m_LastBuffer) m_Layout->SetText(m_Text);
}

void RichText::SetText(const CString& text) {
    const char16_t* buffer = text.CStr();
    // Compares the address of the buffer and not the characters, which makes setting the same
    // string on each frame cheap. Equal text in a different buffer is set again.
    if (buffer == m_LastBuffer) return;
    m_LastText = text;
    m_LastBuffer = buffer;
    m_Text = text;
    if (m_Layout) m_Layout->SetText(text);
}

}  // namespace mirel::tm
