/*
 * Turns a label's text, flags, rectangle and font into a text layout, and serializes, copies and
 * clones the label. The layout is cached: GetLayout compares the current inputs with those noted
 * at the last build and calls RebuildLayout when one differs. Both take the text from GetText,
 * which may pull it from another label and may mask it.
 */
#include "Graphics/Label.h"

#include "SceneGraph/CloneController.h"
#include "SceneGraph/SGVisitor.h"

#include <string>

namespace mirel::tm {

LabelRenderContext::~LabelRenderContext() = default;

// ---- LabelParams ----

LabelParams::~LabelParams() = default;

// When the source is a label, its raw text overwrites m_Text and stays there even after the source
// is gone.
CString LabelParams::GetText() {
    if (BaseSGElement* source = m_TextSource.get())
        if (auto* label = dynamic_cast<Label*>(source)) m_Text = label->m_Text;
    if (!(m_Flags & TextFlags::Secure)) return m_Text;

    const int32_t length = m_Text.Length();
    // Empty text has no last character, so this guard keeps the `length - 1` accesses below in
    // range.
    const bool showLast = m_ShowLastCharacter != 0 && length > 0;
    // The mask is made anew (a new buffer, so layouts see the change) whenever
    // what it shows would differ; never written in place.
    bool remask = m_MaskedText.Length() != length || m_MaskedSymbol != m_SecureSymbol ||
                  m_MaskedShowLast != m_ShowLastCharacter;
    // With equal lengths, only a changed last character can alter the mask: "abc" to "abd" makes a
    // new one, "abc" to "xbc" does not. The length test above comes first, so the index is valid
    // here.
    if (!remask && showLast) remask = m_MaskedText[length - 1] != m_Text[length - 1];
    if (remask) {
        // With '*' as the symbol, "abc" becomes "***", or "**c" when the last character is shown.
        std::u16string masked(static_cast<size_t>(length), static_cast<char16_t>(m_SecureSymbol));
        if (showLast) masked.back() = m_Text[length - 1];
        m_MaskedText = CString(masked.data(), length);
        m_MaskedSymbol = m_SecureSymbol;
        m_MaskedShowLast = m_ShowLastCharacter;
    }
    return m_MaskedText;
}

shared_ptr<ITextLayout> LabelParams::GetLayout() {
    if (!m_Layout || m_Font != m_BuiltFont) {
        RebuildLayout();
    } else {
        const CString text = GetText();
        // Texts are compared by buffer, not by content, so GetText must return the same buffer
        // while nothing changes. Widths are compared as whole numbers: going from 100.2 to 100.7
        // does not rebuild.
        if (text.Ptr() != m_BuiltText.Ptr() || m_Flags != m_BuiltFlags ||
            int32_t(m_Rect.max.x - m_Rect.min.x) != m_BuiltWidth || !m_BuiltStateValid)
            RebuildLayout();
    }
    return m_Layout;
}

void LabelParams::RebuildLayout() {
    // Without a font the former layout, or null, stays in place and is what GetLayout returns.
    if (!m_Font) return;
    m_Layout = m_Font->CreateLayout();
    m_BuiltText = GetText();
    m_BuiltFont = m_Font;
    // Noted before the switch to right alignment below, which is how the next GetLayout sees a
    // difference.
    m_BuiltFlags = m_Flags;
    m_RightToLeftText = 0;
    // One character from the Arabic block anywhere is enough to make the whole text right to left.
    for (int32_t i = 0; i < m_BuiltText.Length(); ++i)
        if (m_BuiltText[i] >= 0x0600 && m_BuiltText[i] <= 0x06FF) {
            m_RightToLeftText = 1;
            break;
        }
    m_BuiltWidth = int32_t(m_Rect.max.x - m_Rect.min.x);
    m_Layout->SetText(m_BuiltText);
    m_BuiltStateValid = 1;
    // The second build finds Right set and Left cleared, so the flags stay as they are and the
    // rebuilding stops.
    if (m_RightToLeftText || m_RendererRightToLeft) {
        // The flags field itself changes: the next GetLayout builds once more.
        if ((m_Flags & TextFlags::Left) || !(m_Flags & (TextFlags::HCenter | TextFlags::Right)))
            m_Flags = (m_Flags & ~uint32_t(TextFlags::Left)) | TextFlags::Right;
    }
    m_Layout->SetFlags(m_Flags);
    m_Layout->SetRightToLeft(m_RightToLeftText != 0);
}

// ---- Label ----

Label::~Label() = default;

TDesC8 Label::GetClassName() const { return TDesC8("Label", 5); }

const TypeDesc* Label::GetType() const { return TypeOf<Label>(); }

void Label::Serialize(ISerializator& serializator) {
    constexpr uint32_t kAttribute = MemberFlags::Attribute;
    constexpr uint32_t kMaterialFlags = MemberFlags::Attribute | MemberFlags::ItemClassFromTag;
    BaseSGElement::Serialize(serializator);
    serializator.Process(MakeMember("Text", m_Text, kAttribute));
    serializator.Process(MakeMember("Flags", m_Flags, kAttribute));
    serializator.Process(MakeMember("Rect", m_Rect, kAttribute));
    serializator.Process(MakeMember("CursorPosition", m_CursorPosition, kAttribute));
    serializator.Process(MakeMember("SelectedCount", m_SelectedCount, kAttribute));
    TStringMappedObjectRef<Material> material(m_Material);
    serializator.Process(MakeMember("Material", material, kMaterialFlags));
    TStringMappedObjectRef<Material> cursorMaterial(m_CursorMaterial);
    serializator.Process(MakeMember("CursorMaterial", cursorMaterial, kMaterialFlags));
    TStringMappedObjectRef<Font> font(m_Font);
    serializator.Process(MakeMember("Font", font, kAttribute));
    serializator.Process(MakeMember("IsAnimateText", m_AnimateText, kAttribute));
    serializator.Process(MakeMember("TextOffset", m_TextOffset, kAttribute));
    // Reading or writing the keys makes the label build these again.
    m_RenderContext.reset();
    m_Layout.reset();
    ISerializator::SerializeWeakRef(serializator, MakeMember("TextSource", m_TextSource, kAttribute));
    serializator.Process(MakeMember("SecureSymbolCode", m_SecureSymbol, kAttribute));
}

void Label::Accept(SGVisitor& visitor) { visitor.VisitLabel(*this); }

shared_ptr<BaseSGElement> Label::Copy() { return shared_ptr<BaseSGElement>(new Label(*this)); }

// Unlike Copy, replaces the materials with clones made through the same controller, and hands a
// live text source to it for remapping.
shared_ptr<BaseSGElement> Label::Clone(CloneController& controller) {
    shared_ptr<Label> copy(new Label(*this));
    if (copy->m_TextSource.get()) controller.RemapWeakRef(copy->m_TextSource);
    if (m_CursorMaterial) copy->m_CursorMaterial = m_CursorMaterial->Clone(controller);
    if (m_Material) copy->m_Material = m_Material->Clone(controller);
    return copy;
}

}  // namespace mirel::tm
