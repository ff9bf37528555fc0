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
// tm::MenuStackArray is a stored menu stack: the spores of the open menus
// (oldest first) and the transition-effect factories between them; the menu
// stack describes itself as one and the settings keep it across runs.
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Controls/Component.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm {

class Menu;
class MenuModifier;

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

// The spore of ordinary menus: the menu's source, skin and initial-data
// texts and its stored configurations after the components' part. A modifier
// handed to the menu in memory (no skin name) is kept as an object and makes
// the spore temporary; it is never written:
//
//     <DefaultMenuSpore SelectedComponent="" SelectedItem="0" m_TemporaryMenu="0"
//                       Skin="Movies.xml" Modifier="MoviesSkin.xml" Initial="((Id:7))">
//       <Configurations><Configuration Key="sort"><Value Name="SortByName"/></Configuration></Configurations>
//     </DefaultMenuSpore>
class DefaultMenuSpore : public ComponentsMenuSpore {
public:
    // One stored configuration: the script it applies.
    struct TStoredConfiguration {
        CStringA m_Name;

        // "Name" (an attribute).
        void Serialize(ISerializator& serializator);
        friend bool operator==(const TStoredConfiguration&, const TStoredConfiguration&) = default;
    };
    struct KeyLess {
        bool operator()(const CStringA& a, const CStringA& b) const noexcept { return TDesC8::Compare(a, b) < 0; }
    };
    using Configurations = std::map<CStringA, TStoredConfiguration, KeyLess>;

    DefaultMenuSpore();
    // From a menu's source, skin and initial-data texts, modifier and stored
    // configurations. The modifier object is kept only when the skin name is
    // empty, and then (when there is one) the spore is temporary. The
    // components' part starts empty.
    explicit DefaultMenuSpore(const Menu& menu);
    // Copies everything; the modifier object is shared.
    DefaultMenuSpore(const DefaultMenuSpore& other);
    ~DefaultMenuSpore() override;

    TDesC8 GetClassName() const override { return "DefaultMenuSpore"; }
    const TypeDesc* GetType() const override;
    // The components' part, then "m_TemporaryMenu", "Skin", "Modifier",
    // "Initial" (attributes) and "Configurations" in key order; a key read
    // twice keeps its later value.
    void Serialize(ISerializator& serializator) override;

    bool IsPersistent() override { return m_TemporaryMenu == 0; }
    // A new menu from the three texts with the stored configurations, this
    // spore pending and the modifier object (when kept) as its modifier.
    shared_ptr<Menu> Create() override;

    CStringA m_Source;
    CStringA m_Skin;
    CStringA m_Initial;
    shared_ptr<MenuModifier> m_Modifier;  // not serialized
    int32_t m_TemporaryMenu = 0;
    Configurations m_Configurations;
};
TM_TYPE_NAME("class tm::DefaultMenuSpore", DefaultMenuSpore)
TM_TYPE_NAME("struct tm::DefaultMenuSpore::TStoredConfiguration", DefaultMenuSpore::TStoredConfiguration)

// Written as "Version" and "SkinId" (attributes, always written) and the
// elements "MenuStack" and "TransitionEffects", each holding one element per
// object named by its class:
//
//     <MenuStack2 Version="3" SkinId="ZEMO15">
//       <MenuStack ArraySize="2"><DefaultMenuSpore .../><DefaultMenuSpore .../></MenuStack>
//       <TransitionEffects ArraySize="1"><FadeEffect .../></TransitionEffects>
//     </MenuStack2>
class MenuStackArray : public Referenced, public ISerializable {
public:
    ~MenuStackArray() override;

    TDesC8 GetClassName() const override { return "MenuStackArray"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    std::vector<shared_ptr<MenuSpore>> MenuStack;  // oldest first; the last is the current screen
    std::vector<shared_ptr<TransitionEffectFactory>> TransitionEffects;  // one between each two spores
    int32_t Version = -1;
    CStringA SkinId;
};
TM_TYPE_NAME("class tm::MenuStackArray", MenuStackArray)

}  // namespace mirel::tm
