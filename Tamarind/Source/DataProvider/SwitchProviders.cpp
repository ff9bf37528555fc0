// Switch and fail-safe providers.

#include "DataProvider/StockProviders.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm::data_provider {

namespace {

using ConditionItem = SwitchDataProvider::ConditionItem;
using CaseVector = std::vector<shared_ptr<ConditionItem>>;

// The switch's cases: every item element is one ConditionItem, whatever its name.
class CaseContainer final : public IContainerIO {
public:
    // The vector is borrowed, not copied, so it must outlive the container. Reads change the
    // caller's list directly.
    explicit CaseContainer(CaseVector& cases) noexcept : m_Cases(&cases) {}

    void Next() override { ++m_Index; }
    // Writes the current case without moving on; Next does that. False tells the caller that the
    // cases are used up.
    bool WriteCurrent(ISerializator& serializator, const ISerializator::Member<>& item) override {
        if (m_Index >= m_Cases->size()) return false;
        Serialize(serializator, item, (*m_Cases)[m_Index]);
        return true;
    }
    int32_t Size() const override { return int32_t(m_Cases->size()); }
    void Reserve(int32_t count) override { tm_private::ReserveItems(count, *m_Cases); }
    void AddObject(const shared_ptr<Referenced>& object) override {
        // A null object or one of another class is dropped without a report.
        if (auto* item = dynamic_cast<ConditionItem*>(object.get())) m_Cases->push_back(share(item));
    }
    void ReadAppend(ISerializator& serializator, const ISerializator::Member<>& item) override {
        shared_ptr<ConditionItem> entry;
        Serialize(serializator, item, entry);
        // An element that yields no object is left out, so reading adds no null entries.
        if (entry) m_Cases->push_back(std::move(entry));
    }
    void ReadPrepend(ISerializator& serializator, const ISerializator::Member<>& item) override {
        shared_ptr<ConditionItem> entry;
        Serialize(serializator, item, entry);
        // Each new case goes to the front, so A, B and C read in that order are stored as C, B, A.
        // The order matters because Selected takes the first match.
        if (entry) m_Cases->insert(m_Cases->begin(), std::move(entry));
    }
    const TypeDesc* GetItemType() const override { return TypeOf<ConditionItem>(); }
    bool GetCurrentObject(shared_ptr<Referenced>& object) override {
        return tm_private::CountedItem(*m_Cases, m_Index, object);
    }

private:
    // Serves both directions: when writing, the entry is the stored case, and when reading it is
    // an empty pointer to be filled. The fixed factory makes the new object a ConditionItem.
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

// The provider is a nested object, and m_Value is the text or number the switch compares with its
// own m_Value.
void ConditionItem::Serialize(ISerializator& serializator) {
    ISerializator::SerializeObject(serializator, MakeMember("", m_Provider, MemberFlags::ItemClassFromTag));
    serializator.Process(MakeMember("Value", m_Value, MemberFlags::Attribute));
}

const TypeDesc* SwitchDataProvider::GetType() const { return TypeOf<SwitchDataProvider>(); }

void SwitchDataProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Value", m_Value, MemberFlags::Attribute));
    // The adapter is needed only during this call and works straight on m_Cases.
    CaseContainer cases(m_Cases);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Case"), cases);
}

// The first case whose value equals the switch's value wins, so a later duplicate is never
// reached. A matching case without a provider gives null and does not pass the search on. The
// choice is made afresh on each call, so a new m_Value takes effect at once. The returned pointer
// stays owned by its case.
SceneDataProvider* SwitchDataProvider::Selected() const {
    for (const shared_ptr<ConditionItem>& item : m_Cases)
        if (item && item->m_Value == m_Value) return item->m_Provider.get();
    return nullptr;
}

shared_ptr<SceneDataWindow> SwitchDataProvider::CreateDataWindow(const TDesC8&) { return nullptr; }

// ---- FailSafeDataProvider ----

const TypeDesc* FailSafeDataProvider::GetType() const { return TypeOf<FailSafeDataProvider>(); }

// The order in which the providers are read is their order of preference in the two methods below.
void FailSafeDataProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    ISerializator::StdObjectsContainer<std::vector<shared_ptr<SceneDataProvider>>> providers(m_Providers);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), providers);
    serializator.Process(MakeMember("ReturnEmptyIterator", m_ReturnEmptyIterator, MemberFlags::Attribute));
}

// Only the first non-null provider is asked, and its answer goes back even when that is null.
shared_ptr<Future> FailSafeDataProvider::GetEvent(const TDesC8& name) {
    for (const shared_ptr<SceneDataProvider>& provider : m_Providers)
        if (provider) return provider->GetEvent(name);
    return nullptr;
}

// Tries the providers in order until one has items. With a null entry, an empty list and a list of
// 3, the result is the iterator over the 3. A size of -1 also counts as having items, since only 0
// is passed over.
shared_ptr<SceneDataIterator> FailSafeDataProvider::GetItemsIterator(const TDesC8& name) {
    for (const shared_ptr<SceneDataProvider>& provider : m_Providers) {
        if (!provider) continue;
        shared_ptr<SceneDataIterator> iterator = provider->GetItemsIterator(name);
        // With the flag set, the first non-null provider decides alone: its iterator is returned
        // even if it is empty or null, and later providers are not asked.
        if (m_ReturnEmptyIterator != 0) return iterator;
        if (iterator && iterator->Size() != 0) return iterator;
    }
    return nullptr;
}

}  // namespace mirel::tm::data_provider
