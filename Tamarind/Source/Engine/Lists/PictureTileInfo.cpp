/*
 * Describes a picture tile as a set of named attributes and answers lookups of them by name.
 * Serialize ties the names to the fields, and the getters serve the same names split by kind of
 * value: identifiers, display text, an integer and a click handler. A name asked of the wrong
 * getter is refused, not converted, so "Text" fails in GetStringId. The getters that return false
 * leave the caller's value as it was.
 */
#include "Engine/Lists/PictureTileInfo.h"

namespace mirel::tm {

const TypeDesc* PictureTileInfo::GetType() const { return TypeOf<PictureTileInfo>(); }

void PictureTileInfo::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Type", m_Type, MemberFlags::Attribute));
    serializator.Process(MakeMember("Text", m_Text, MemberFlags::Attribute));
    serializator.Process(MakeMember("Preview", m_Preview, MemberFlags::Attribute));
    serializator.Process(MakeMember("Picture", m_Picture, MemberFlags::Attribute));
    serializator.Process(MakeMember("OnClick", m_OnClick, MemberFlags::Attribute));
    serializator.Process(MakeMember("EnablePlay", m_EnablePlay, MemberFlags::Attribute));
}

// An unknown name and a tile without a click handler may both give an empty functor.
Functor PictureTileInfo::GetFunctor(const TDesC8& name) {
    return name == TDesC8("OnClick") ? m_OnClick : Functor();
}

bool PictureTileInfo::GetStringId(const TDesC8& name, CStringA& value) {
    const CStringA* found = name == TDesC8("Name")      ? &m_Name
                            : name == TDesC8("Type")    ? &m_Type
                            : name == TDesC8("Preview") ? &m_Preview
                            : name == TDesC8("Picture") ? &m_Picture
                                                        : nullptr;
    if (!found) return false;
    value = *found;
    return true;
}

bool PictureTileInfo::GetString(const TDesC8& name, CString& value) {
    if (name != TDesC8("Text")) return false;
    value = m_Text;
    return true;
}

bool PictureTileInfo::GetInt(const TDesC8& name, int32_t& value) {
    if (name != TDesC8("EnablePlay")) return false;
    value = m_EnablePlay;
    return true;
}

}  // namespace mirel::tm
