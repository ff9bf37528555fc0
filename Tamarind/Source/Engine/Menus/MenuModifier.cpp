/*
 * Extends a menu record with contents for components and with overviews, the previews one menu
 * offers to its neighbours. Serialize passes both lists and then the base record's members through
 * the serializator. ResolveContents fills in missing providers from the data source, so it has an
 * effect only once that source is set. FindOverview gives the overview code the entry for one
 * side.
 */
#include "Engine/Menus/MenuModifier.h"

#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

MenuModifier::ComponentContent::ComponentContent() = default;
MenuModifier::ComponentContent::ComponentContent(const ComponentContent& other) = default;
MenuModifier::ComponentContent& MenuModifier::ComponentContent::operator=(const ComponentContent& other) = default;
MenuModifier::ComponentContent::~ComponentContent() = default;

const TypeDesc* MenuModifier::ComponentContent::GetType() const { return TypeOf<MenuModifier::ComponentContent>(); }

void MenuModifier::ComponentContent::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("DataType", m_DataType, MemberFlags::Attribute));
    serializator.Process(MakeMember("DataSourceId", m_DataSourceId, MemberFlags::Attribute));
    serializator.Process(MakeMember("PreviewContent", m_PreviewContent, MemberFlags::Attribute));
    serializator.Process(MakeMember("Width", m_Width, MemberFlags::Attribute));
    // The provider goes under a tag that names its class instead of a fixed member name. Without a
    // provider there is no object to ask, so the class name passed is empty.
    ISerializator::SerializeObject(serializator, MakeMember("", m_Provider, MemberFlags::ItemClassFromTag,
                                                            m_Provider ? m_Provider->GetClassName() : TDesC8()));
}

MenuModifier::MenuModifier() = default;
MenuModifier::MenuModifier(const MenuModifier& other) = default;
MenuModifier::~MenuModifier() = default;

TDesC8 MenuModifier::GetClassName() const { return "MenuModifier"; }

const TypeDesc* MenuModifier::GetType() const { return TypeOf<MenuModifier>(); }

void MenuModifier::Serialize(ISerializator& serializator) {
    ISerializator::StdContainer<std::vector<ComponentContent>> contents(m_Contents);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "ComponentContent"), contents);
    ISerializator::StdContainer<std::vector<Overview>> overviews(m_Overviews);
    serializator.ProcessArray(MakeDescriptor("Overviews", 0, "Overview"), overviews);
    MenuInfo::Serialize(serializator);
}

// Starts from the same member-wise copy as Copy, then lets CloneInto work on it with the
// controller. Without that step a clone would be no different from a copy.
shared_ptr<BaseSGElement> MenuModifier::Clone(CloneController& controller) {
    shared_ptr<MenuModifier> copy(new MenuModifier(*this));
    CloneInto(*copy, controller);
    return copy;
}

shared_ptr<BaseSGElement> MenuModifier::Copy() { return shared_ptr<BaseSGElement>(new MenuModifier(*this)); }

void MenuModifier::ResolveContents() {
    for (ComponentContent& content : m_Contents) {
        // Providers already present are kept, so the method can be called again: it then asks only
        // for those the source did not give before.
        if (content.m_Provider) continue;
        if (DataSource* source = m_DataSource.get()) content.m_Provider = source->GetItem(content.m_DataSourceId);
    }
}

// The first entry of the type wins. The caller's overview is written only on a match, and only in
// these four fields; on false it is left as it was.
bool MenuModifier::FindOverview(int32_t type, Overview& overview) const {
    for (const Overview& candidate : m_Overviews) {
        if (candidate.m_Type != type) continue;
        overview.m_Type = candidate.m_Type;
        overview.m_SourceScene = candidate.m_SourceScene;
        overview.m_SourceMenu = candidate.m_SourceMenu;
        overview.m_SourceComponents = candidate.m_SourceComponents;
        return true;
    }
    return false;
}

}  // namespace mirel::tm
