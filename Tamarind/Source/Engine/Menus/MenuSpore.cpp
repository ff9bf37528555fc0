// The spore of ordinary menus.

#include "Engine/Menus/MenuSpore.h"

#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuModifier.h"

namespace mirel::tm {

namespace {

using Configurations = DefaultMenuSpore::Configurations;

// One "Configuration" element: the attribute "Key" and the child "Value".
class ConfigurationNode final : public ISerializable {
public:
    // Keeps pointers to the caller's key and value, so both must outlive the node. The methods
    // below use it only within one ProcessGroup call.
    ConfigurationNode(CStringA& key, DefaultMenuSpore::TStoredConfiguration& value) : m_Key(&key), m_Value(&value) {}
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& serializator) override {
        // The key is a copy (map keys are constant): never a member-path result.
        serializator.Process(MakeMember("Key", *m_Key, MemberFlags::Attribute | MemberFlags::Transient));
        ISerializator::Serializable<DefaultMenuSpore::TStoredConfiguration> value(*m_Value);
        serializator.ProcessGroup(MakeDescriptor("Value"), value);
    }

private:
    CStringA* m_Key;
    DefaultMenuSpore::TStoredConfiguration* m_Value;
};

// The configurations in key order; an entry read again replaces the earlier one.
class ConfigurationsIO final : public IContainerIO {
public:
    // The cursor serves writing alone. With an empty map it starts at the end, where WriteCurrent
    // returns false and Next does not move.
    explicit ConfigurationsIO(Configurations& map) : m_Map(&map), m_Current(map.begin()) {}

    void Next() override {
        if (m_Current != m_Map->end()) ++m_Current;
    }
    bool WriteCurrent(ISerializator& serializator, const ISerializator::Member<>& item) override {
        if (m_Current == m_Map->end()) return false;
        CStringA key = m_Current->first;
        // The key is a local copy, but the value is the map's own entry, passed by reference.
        ConfigurationNode node(key, m_Current->second);
        serializator.ProcessGroup(item, node);
        return true;
    }
    int32_t Size() const override { return int32_t(m_Map->size()); }
    void Reserve(int32_t) override {}
    void AddObject(const shared_ptr<Referenced>&) override {}
    // Key and value are read into locals first, because the entry's place in the map is not known
    // until its key has been read.
    void ReadAppend(ISerializator& serializator, const ISerializator::Member<>& item) override {
        CStringA key;
        DefaultMenuSpore::TStoredConfiguration value;
        ConfigurationNode node(key, value);
        serializator.ProcessGroup(item, node);
        m_Map->insert_or_assign(std::move(key), std::move(value));
    }
    // The map orders entries by key, so reading at the front or at the back comes to the same.
    void ReadPrepend(ISerializator& serializator, const ISerializator::Member<>& item) override {
        ReadAppend(serializator, item);
    }
    const TypeDesc* GetItemType() const override { return TypeOf<DefaultMenuSpore::TStoredConfiguration>(); }

private:
    Configurations* m_Map;
    Configurations::iterator m_Current;
};

}  // namespace

void DefaultMenuSpore::TStoredConfiguration::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
}

DefaultMenuSpore::DefaultMenuSpore() = default;

// Takes from the menu what Create needs to build it again: source, skin, initial data and the
// script name stored under each configuration key.
DefaultMenuSpore::DefaultMenuSpore(const Menu& menu)
    : m_Source(menu.GetSource()), m_Skin(menu.GetSkin()), m_Initial(menu.GetInitialDataText()) {
    // The modifier object is kept only when there is no skin to name it. The flag below records
    // that case: 1 with a modifier held, otherwise 0.
    if (m_Skin.IsEmpty()) m_Modifier = menu.GetMenuModifier();
    m_TemporaryMenu = m_Modifier ? 1 : 0;
    for (const auto& [key, script] : menu.GetStoredConfigurations()) m_Configurations[key].m_Name = script;
}

DefaultMenuSpore::DefaultMenuSpore(const DefaultMenuSpore& other) = default;

DefaultMenuSpore::~DefaultMenuSpore() = default;

const TypeDesc* DefaultMenuSpore::GetType() const { return TypeOf<DefaultMenuSpore>(); }

// Reading and writing share these lines. The modifier object itself is not among the members
// listed here, only the flag for it.
void DefaultMenuSpore::Serialize(ISerializator& serializator) {
    SerializeComponents(serializator);
    serializator.Process(MakeMember("m_TemporaryMenu", m_TemporaryMenu, MemberFlags::Attribute));
    // The attribute names do not match the members: "Skin" holds the source and "Modifier" holds
    // the skin. Changing a name would keep spores already written from being read back into the
    // right members.
    serializator.Process(MakeMember("Skin", m_Source, MemberFlags::Attribute));
    serializator.Process(MakeMember("Modifier", m_Skin, MemberFlags::Attribute));
    serializator.Process(MakeMember("Initial", m_Initial, MemberFlags::Attribute));
    ConfigurationsIO configurations(m_Configurations);
    serializator.ProcessArray(MakeDescriptor("Configurations", 0, "Configuration"), configurations);
}

// Builds a new menu on each call but does not load it; that is left to the caller's reload, as in
// MenuStack::ActivateMenu.
shared_ptr<Menu> DefaultMenuSpore::Create() {
    shared_ptr<Menu> menu(new Menu(m_Source, m_Skin, m_Initial));
    // The spore's configurations replace whatever the new menu starts with, instead of being
    // merged into it.
    menu->m_StoredConfigurations.clear();
    for (const auto& [key, value] : m_Configurations) menu->m_StoredConfigurations[key] = value.m_Name;
    // The menu gets this very spore, not a copy, so the component states in it are shared.
    menu->SetSpore(share<ComponentsMenuSpore>(this));
    // Without a held modifier, the one the menu may have from its constructor is left alone.
    if (m_Modifier) menu->m_Modifier = m_Modifier;
    return menu;
}

}  // namespace mirel::tm
