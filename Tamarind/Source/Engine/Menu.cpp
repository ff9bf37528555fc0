// The menu, its components' saved state and the menu spores.

#include "Engine/Menu.h"

#include "Core/Logger.h"
#include "Engine/Component.h"
#include "Engine/MenuSpore.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

// ---- Component ----

Component::~Component() { TMLOG(LogInfo, "~Component: ", m_Name); }

void Component::Parameter::Serialize(ISerializator& serializator) {
    ISerializator::Node node{&Name, &Value};
    serializator.Process(node);
}

void Component::ComponentInfo::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", Name, MemberFlags::Attribute));
    ISerializator::StdContainer<std::vector<Parameter>> parameters(Parameters);
    serializator.ProcessArray(MakeDescriptor(TDesC8()), parameters);
}

// ---- Menu spores ----

MenuSpore::~MenuSpore() = default;

ComponentsMenuSpore::~ComponentsMenuSpore() = default;

void ComponentsMenuSpore::SerializeComponents(ISerializator& serializator) {
    serializator.Process(MakeMember("SelectedComponent", m_SelectedComponent, MemberFlags::Attribute));
    serializator.Process(MakeMember("SelectedItem", m_SelectedItem, MemberFlags::Attribute));
    ISerializator::StdContainer<std::vector<Component::ComponentInfo>> components(m_Components);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Component"), components);
}

// ---- Menu ----

Menu::Menu() = default;

Menu::Menu(const TDesC8& name) : Component(name) {}

Menu::~Menu() = default;

void Menu::SetSpore(shared_ptr<ComponentsMenuSpore> spore) { m_PendingSpore = std::move(spore); }

}  // namespace mirel::tm
