/*
 * Finds one member by name: the members arrive one after another, and the first whose name equals
 * m_Current is passed on through m_Context, after which m_Found turns later matches away.
 */
#include "Serialization/MemberSelector.h"

#include "Core/Logger.h"

namespace mirel::tm {

void tm_private::LogAnimaControlNotFound() { TMLOG(LogWarning, "AnimaControl not found"); }

VariantMemberFinder::~VariantMemberFinder() = default;

void VariantMemberFinder::Process(const Member<EnumValue>& member) {
    // Selected, but no value is stored.
    if (!m_Found && member.name == m_Current) m_Found = true;
}

void VariantMemberFinder::Process(const Member<Functor>& member) {
    if (m_Found || member.name != m_Current) return;
    m_Context->Set(*member.value);
    m_Found = true;
}

void VariantMemberFinder::Process(const Member<variant>& member) {
    if (m_Found || member.name != m_Current) return;
    *m_Context = *member.value;  // the member's own block, shared
    m_Found = true;
}

void VariantMemberFinder::ProcessObjectValue(IStringMappedObject&) {}

// Writes m_Context without looking at a name or at m_Found, and leaves m_Found unchanged.
void VariantMemberFinder::ProcessUniformValue(const variant& value) { *m_Context = value; }

}  // namespace mirel::tm
