// Switch and fail-safe providers.

#include "Core/Variant.h"
#include "DataProvider/StockProviders.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm::data_provider {

namespace {

using ConditionItem = SwitchDataProvider::ConditionItem;
using CaseVector = std::vector<shared_ptr<ConditionItem>>;

// The switch's cases: every item element is one ConditionItem, whatever its name.
class CaseContainer final : public IContainerIO {
public:
    explicit CaseContainer(CaseVector& cases) noexcept : m_Cases(&cases) {}

    void Next() override { ++m_Index; }
    bool WriteCurrent(ISerializator& serializator, const ISerializator::Member<>& item) override {
        if (m_Index >= m_Cases->size()) return false;
        Serialize(serializator, item, (*m_Cases)[m_Index]);
        return true;
    }
    int32_t Size() const override { return int32_t(m_Cases->size()); }
    void Reserve(int32_t count) override { tm_private::ReserveItems(count, *m_Cases); }
    void AddObject(const shared_ptr<Referenced>& object) override {
        if (auto* item = dynamic_cast<ConditionItem*>(object.get())) m_Cases->push_back(shared_ptr<ConditionItem>(item));
    }
    void ReadAppend(ISerializator& serializator, const ISerializator::Member<>& item) override {
        shared_ptr<ConditionItem> entry;
        Serialize(serializator, item, entry);
        if (entry) m_Cases->push_back(std::move(entry));
    }
    void ReadPrepend(ISerializator& serializator, const ISerializator::Member<>& item) override {
        shared_ptr<ConditionItem> entry;
        Serialize(serializator, item, entry);
        if (entry) m_Cases->insert(m_Cases->begin(), std::move(entry));
    }
    const TypeDesc* GetItemType() const override { return TypeOf<ConditionItem>(); }

private:
    static void Serialize(ISerializator& serializator, const ISerializator::Member<>& item,
                          shared_ptr<ConditionItem>& entry) {
        ISerializator::SerializeObject(serializator, MakeMember(item.name, entry),
                                       &ISerializator::CreateInstance<ConditionItem>);
    }

    CaseVector* m_Cases;
    size_t m_Index = 0;
};

}  // namespace

// ---- SwitchDataProvider ----

const TypeDesc* ConditionItem::GetType() const { return TypeOf<ConditionItem>(); }

void ConditionItem::Serialize(ISerializator& serializator) {
    ISerializator::SerializeObject(serializator, MakeMember("", m_Provider, MemberFlags::ItemClassFromTag));
    serializator.Process(MakeMember("Value", m_Value, MemberFlags::Attribute));
}

const TypeDesc* SwitchDataProvider::GetType() const { return TypeOf<SwitchDataProvider>(); }

void SwitchDataProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Value", m_Value, MemberFlags::Attribute));
    CaseContainer cases(m_Cases);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Case"), cases);
}

SceneDataProvider* SwitchDataProvider::Selected() const {
    for (const shared_ptr<ConditionItem>& item : m_Cases)
        if (item && item->m_Value == m_Value) return item->m_Provider.get();
    return nullptr;
}

TDesC8 SwitchDataProvider::GetType() {
    SceneDataProvider* selected = Selected();
    return selected ? selected->GetType() : TDesC8();
}

shared_ptr<SceneDataProvider> SwitchDataProvider::GetItem(const TDesC8& name) {
    SceneDataProvider* selected = Selected();
    return selected ? selected->GetItem(name) : nullptr;
}

Functor SwitchDataProvider::GetFunctor(const TDesC8& name) {
    SceneDataProvider* selected = Selected();
    return selected ? selected->GetFunctor(name) : nullptr;
}

ProviderFunction SwitchDataProvider::GetFunction(const TDesC8& name) {
    SceneDataProvider* selected = Selected();
    return selected ? selected->GetFunction(name) : nullptr;
}

shared_ptr<Future> SwitchDataProvider::GetEvent(const TDesC8& name) {
    SceneDataProvider* selected = Selected();
    return selected ? selected->GetEvent(name) : nullptr;
}

shared_ptr<SceneDataIterator> SwitchDataProvider::GetItemsIterator(const TDesC8& name) {
    SceneDataProvider* selected = Selected();
    return selected ? selected->GetItemsIterator(name) : nullptr;
}

shared_ptr<Referenced> SwitchDataProvider::GetObject(const TDesC8& name, IServiceProvider* services,
                                                     const TypeDesc* type) {
    SceneDataProvider* selected = Selected();
    return selected ? selected->GetObject(name, services, type) : nullptr;
}

namespace {

// A typed getter of the selected provider; false without one.
template <class V>
bool AskSelected(SceneDataProvider* selected, bool (DataSource::*get)(const TDesC8&, V&), const TDesC8& name,
                 V& value) {
    return selected && (static_cast<DataSource*>(selected)->*get)(name, value);
}

}  // namespace

bool SwitchDataProvider::GetStringId(const TDesC8& name, CStringA& value) {
    return AskSelected(Selected(), &DataSource::GetStringId, name, value);
}
bool SwitchDataProvider::GetString(const TDesC8& name, CString& value) {
    return AskSelected(Selected(), &DataSource::GetString, name, value);
}
bool SwitchDataProvider::GetInt(const TDesC8& name, int32_t& value) {
    return AskSelected(Selected(), &DataSource::GetInt, name, value);
}
bool SwitchDataProvider::GetReal(const TDesC8& name, float& value) {
    return AskSelected(Selected(), &DataSource::GetReal, name, value);
}
bool SwitchDataProvider::GetVec2(const TDesC8& name, TVec2<float>& value) {
    return AskSelected(Selected(), &DataSource::GetVec2, name, value);
}
bool SwitchDataProvider::GetVec3(const TDesC8& name, TVec3<float>& value) {
    return AskSelected(Selected(), &DataSource::GetVec3, name, value);
}
bool SwitchDataProvider::GetVec4(const TDesC8& name, TVec4<float>& value) {
    return AskSelected(Selected(), &DataSource::GetVec4, name, value);
}
bool SwitchDataProvider::GetRect(const TDesC8& name, TBox2D<int32_t>& value) {
    return AskSelected(Selected(), &DataSource::GetRect, name, value);
}
bool SwitchDataProvider::GetMatrix(const TDesC8& name, TMatrix4<float>& value) {
    return AskSelected(Selected(), &DataSource::GetMatrix, name, value);
}
bool SwitchDataProvider::GetColor(const TDesC8& name, Color& value) {
    return AskSelected(Selected(), &DataSource::GetColor, name, value);
}
bool SwitchDataProvider::GetValue(const TDesC8& name, variant& value) {
    return AskSelected(Selected(), &DataSource::GetValue, name, value);
}

// ---- FailSafeDataProvider ----

const TypeDesc* FailSafeDataProvider::GetType() const { return TypeOf<FailSafeDataProvider>(); }

void FailSafeDataProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    ISerializator::StdObjectsContainer<std::vector<shared_ptr<SceneDataProvider>>> providers(m_Providers);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), providers);
    serializator.Process(MakeMember("ReturnEmptyIterator", m_ReturnEmptyIterator, MemberFlags::Attribute));
}

shared_ptr<Future> FailSafeDataProvider::GetEvent(const TDesC8& name) {
    for (const shared_ptr<SceneDataProvider>& provider : m_Providers)
        if (provider) return provider->GetEvent(name);
    return nullptr;
}

shared_ptr<SceneDataIterator> FailSafeDataProvider::GetItemsIterator(const TDesC8& name) {
    for (const shared_ptr<SceneDataProvider>& provider : m_Providers) {
        if (!provider) continue;
        shared_ptr<SceneDataIterator> iterator = provider->GetItemsIterator(name);
        if (m_ReturnEmptyIterator != 0) return iterator;
        if (iterator && iterator->Size() != 0) return iterator;
    }
    return nullptr;
}

}  // namespace mirel::tm::data_provider
