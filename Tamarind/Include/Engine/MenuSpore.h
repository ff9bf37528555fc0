#pragma once
// Menu spores: the recipe that re-creates a menu. tm::MenuSpore is the
// interface; tm::ComponentsMenuSpore keeps the saved state of a menu's
// components (the selected component and item, and each component's saved
// parameters) and serializes it before the members of a derived spore:
//
//     <DefaultMenuSpore SelectedComponent="list" SelectedItem="3">
//       <Component Name="list"><Focused>4</Focused></Component>
//     </DefaultMenuSpore>
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Component.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {

class Menu;

class MenuSpore : public Referenced, public ISerializable {
public:
    ~MenuSpore() override;

    // False for a spore that must not outlive the running program.
    virtual bool IsPersistent() = 0;
    // A new menu, not yet loaded, that restores its state from this spore.
    virtual shared_ptr<Menu> Create() = 0;
};
TM_TYPE_NAME("class tm::MenuSpore", MenuSpore)

// The components' part of a spore. Class name, type and Serialize are the
// derived spore's; its Serialize calls SerializeComponents first.
class ComponentsMenuSpore : public MenuSpore {
public:
    ComponentsMenuSpore() = default;
    // Copies the selection and every component with its parameters.
    ComponentsMenuSpore(const ComponentsMenuSpore&) = default;
    ~ComponentsMenuSpore() override;

    bool IsPersistent() override { return true; }

    // "SelectedComponent" and "SelectedItem" (attributes), then one element
    // "Component" per component.
    void SerializeComponents(ISerializator& serializator);

    CStringA m_SelectedComponent;
    uint32_t m_SelectedItem = 0;
    std::vector<Component::ComponentInfo> m_Components;
};
TM_TYPE_NAME("class tm::ComponentsMenuSpore", ComponentsMenuSpore)

}  // namespace mirel::tm
