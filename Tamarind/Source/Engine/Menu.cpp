// The menu and the menu spores.

#include "Engine/Menu.h"

#include "Engine/Component.h"
#include "Engine/MenuSpore.h"
#include "SceneGraph/BaseSGElement.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

// ---- Menu spores ----

MenuSpore::~MenuSpore() = default;

ComponentsMenuSpore::~ComponentsMenuSpore() = default;

// The selection is stored as attributes of the spore itself, the component states as an array of
// entries named "Component".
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

// The list holds one null element rather than none, so a caller has to test the element and not
// just the size.
std::vector<shared_ptr<BaseSGElement>> Menu::GetContent() { return {shared_ptr<BaseSGElement>()}; }

// Replaces a spore that is still pending; passing null drops it.
void Menu::SetSpore(shared_ptr<ComponentsMenuSpore> spore) { m_PendingSpore = std::move(spore); }

}  // namespace mirel::tm
