#pragma once
// Container adapters for ProcessArray:
// - StdContainer<std::vector<T>>: plain records, each item a group;
// - StdContainer<std::vector<CStringA>> and <std::vector<CString>>: texts, each item an
//   element holding one text;
// - StdContainer<std::vector<shared_ptr<T>>>: shared objects, each item a shared group;
// - StdObjectsNoFactoryContainer<std::vector<shared_ptr<T>>>: shared objects, each item
//   made as a default T (no objects factory, no class name);
// - StdObjectsContainer<std::vector<shared_ptr<T>>>: polymorphic objects; each item's
//   element is named by its class, or with InlineItems it has no element of its own;
// - StdMap<std::map<CStringA, V>>: entries of "Key" and "Value" attributes; a key
//   read twice keeps the last value.

#include "Serialization/Serializator.h"

#include <algorithm>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace mirel::tm {

namespace tm_private {

// Counts come from documents: negative ones are ignored, large ones capped.
inline void ReserveItems(int32_t count, auto& container) {
    if (count > 0) container.reserve(size_t(std::min(count, IContainerIO::kMaxReserve)));
}

}  // namespace tm_private

template <class T>
class ISerializator::StdContainer<std::vector<T>> final : public IContainerIO {
public:
    explicit StdContainer(std::vector<T>& container) noexcept : m_Container(&container) {}

    void Next() override { ++m_Index; }
    bool WriteCurrent(ISerializator& serializator, const Member<>& item) override {
        if (m_Index >= m_Container->size()) return false;
        Serializable<T> record((*m_Container)[m_Index]);
        serializator.ProcessGroup(item, record);
        return true;
    }
    int32_t Size() const override { return int32_t(m_Container->size()); }
    void Reserve(int32_t count) override { tm_private::ReserveItems(count, *m_Container); }
    void AddObject(const shared_ptr<Referenced>&) override {}
    void ReadAppend(ISerializator& serializator, const Member<>& item) override {
        m_Container->emplace_back();
        Serializable<T> record(m_Container->back());
        serializator.ProcessGroup(item, record);
    }
    void ReadPrepend(ISerializator& serializator, const Member<>& item) override {
        m_Container->emplace(m_Container->begin());
        Serializable<T> record(m_Container->front());
        serializator.ProcessGroup(item, record);
    }
    const TypeDesc* GetItemType() const override { return TypeOf<T>(); }

private:
    std::vector<T>* m_Container;
    size_t m_Index = 0;
};

namespace tm_private {

// Texts (narrow or wide): an item is written as an element named by the item
// name holding the text, and read as the text of the item element.
template <class S>
class TextListIO : public IContainerIO {
public:
    explicit TextListIO(std::vector<S>& container) noexcept : m_Container(&container) {}

    void Next() override { ++m_Index; }
    bool WriteCurrent(ISerializator& serializator, const ISerializator::Member<>& item) override {
        if (m_Index >= m_Container->size()) return false;
        serializator.Process(MakeMember(item.name, (*m_Container)[m_Index], item.flags));
        return true;
    }
    int32_t Size() const override { return int32_t(m_Container->size()); }
    void Reserve(int32_t count) override { ReserveItems(count, *m_Container); }
    void AddObject(const shared_ptr<Referenced>&) override {}
    void ReadAppend(ISerializator& serializator, const ISerializator::Member<>& item) override {
        m_Container->emplace_back();
        serializator.Process(MakeMember(item.name, m_Container->back(), item.flags));
    }
    void ReadPrepend(ISerializator& serializator, const ISerializator::Member<>& item) override {
        m_Container->emplace(m_Container->begin());
        serializator.Process(MakeMember(item.name, m_Container->front(), item.flags));
    }
    const TypeDesc* GetItemType() const override { return TypeOf<S>(); }

private:
    std::vector<S>* m_Container;
    size_t m_Index = 0;
};

}  // namespace tm_private

template <>
class ISerializator::StdContainer<std::vector<CStringA>> final : public tm_private::TextListIO<CStringA> {
public:
    using TextListIO::TextListIO;
};

template <>
class ISerializator::StdContainer<std::vector<CString>> final : public tm_private::TextListIO<CString> {
public:
    using TextListIO::TextListIO;
};

namespace tm_private {

// Reading shared items: an item that could not be created is not kept as a
// null entry. `create` makes an item whose element names no class.
template <class T>
void ReadSharedItem(ISerializator& serializator, const ISerializator::Member<>& item,
                    std::vector<shared_ptr<T>>& container, bool front,
                    ISerializator::ObjectHolder::CreateFunction create = nullptr) {
    auto position = front ? container.begin() : container.end();
    position = container.emplace(position);
    const size_t index = size_t(position - container.begin());
    ISerializator::Member<shared_ptr<T>> member{item.name, item.className, item.flags, &container[index],
                                                nullptr, nullptr};
    ISerializator::SerializeObject(serializator, member, item.className.IsEmpty() ? create : nullptr);
    if (!container[index]) container.erase(container.begin() + ptrdiff_t(index));
}

// IContainerIO::GetCurrentObject of a list of shared items: the item at
// `index` (null past the end); false for an item class of another count.
template <class T>
bool CountedItem(const std::vector<shared_ptr<T>>& items, size_t index, shared_ptr<Referenced>& object) {
    if constexpr (std::is_convertible_v<T*, Referenced*>) {
        object = index < items.size() ? shared_ptr<Referenced>(items[index].get()) : nullptr;
        return true;
    } else {
        return false;
    }
}

// The creator of a plain container's items: T itself, when it can be made.
template <class T>
constexpr ISerializator::ObjectHolder::CreateFunction PlainItemCreator() {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        return &ISerializator::CreateInstance<T>;
    else
        return nullptr;
}

}  // namespace tm_private

template <class T>
class ISerializator::StdContainer<std::vector<shared_ptr<T>>> final : public IContainerIO {
public:
    explicit StdContainer(std::vector<shared_ptr<T>>& container) noexcept : m_Container(&container) {}

    void Next() override { ++m_Index; }
    bool WriteCurrent(ISerializator& serializator, const Member<>& item) override {
        if (m_Index >= m_Container->size()) return false;
        Member<shared_ptr<T>> member{item.name, item.className, item.flags, &(*m_Container)[m_Index],
                                     nullptr, nullptr};
        SerializeObject(serializator, member);
        return true;
    }
    int32_t Size() const override { return int32_t(m_Container->size()); }
    void Reserve(int32_t count) override { tm_private::ReserveItems(count, *m_Container); }
    void AddObject(const shared_ptr<Referenced>&) override {}
    // Every item is a T: one that its element does not name is made as a T.
    void ReadAppend(ISerializator& serializator, const Member<>& item) override {
        tm_private::ReadSharedItem(serializator, item, *m_Container, false, tm_private::PlainItemCreator<T>());
    }
    void ReadPrepend(ISerializator& serializator, const Member<>& item) override {
        tm_private::ReadSharedItem(serializator, item, *m_Container, true, tm_private::PlainItemCreator<T>());
    }
    const TypeDesc* GetItemType() const override { return TypeOf<T>(); }
    bool GetCurrentObject(shared_ptr<Referenced>& object) override {
        return tm_private::CountedItem(*m_Container, m_Index, object);
    }

private:
    std::vector<shared_ptr<T>>* m_Container;
    size_t m_Index = 0;
};

// Shared objects all of the element class T, each read into a new default T:
// the objects factory and class names play no part.
template <class T>
class ISerializator::StdObjectsNoFactoryContainer<std::vector<shared_ptr<T>>> final : public IContainerIO {
public:
    explicit StdObjectsNoFactoryContainer(std::vector<shared_ptr<T>>& container) noexcept
        : m_Container(&container) {}

    void Next() override { ++m_Index; }
    bool WriteCurrent(ISerializator& serializator, const Member<>& item) override {
        if (m_Index >= m_Container->size()) return false;
        Member<shared_ptr<T>> member{item.name, TDesC8(), item.flags, &(*m_Container)[m_Index], nullptr, nullptr};
        SerializeObject(serializator, member, &CreateInstance<T>);
        return true;
    }
    int32_t Size() const override { return int32_t(m_Container->size()); }
    void Reserve(int32_t count) override { tm_private::ReserveItems(count, *m_Container); }
    void AddObject(const shared_ptr<Referenced>&) override {}
    void ReadAppend(ISerializator& serializator, const Member<>& item) override {
        tm_private::ReadSharedItem(serializator, Unnamed(item), *m_Container, false, &CreateInstance<T>);
    }
    void ReadPrepend(ISerializator& serializator, const Member<>& item) override {
        tm_private::ReadSharedItem(serializator, Unnamed(item), *m_Container, true, &CreateInstance<T>);
    }
    const TypeDesc* GetItemType() const override { return TypeOf<T>(); }
    bool GetCurrentObject(shared_ptr<Referenced>& object) override {
        return tm_private::CountedItem(*m_Container, m_Index, object);
    }

private:
    // The item without a class name, so that the creator always makes it.
    static Member<> Unnamed(const Member<>& item) {
        Member<> plain = item;
        plain.className = TDesC8();
        return plain;
    }

    std::vector<shared_ptr<T>>* m_Container;
    size_t m_Index = 0;
};

template <class T>
class ISerializator::StdObjectsContainer<std::vector<shared_ptr<T>>> final : public IContainerIO {
public:
    explicit StdObjectsContainer(std::vector<shared_ptr<T>>& container) noexcept : m_Container(&container) {}

    void Next() override { ++m_Index; }
    bool WriteCurrent(ISerializator& serializator, const Member<>& item) override {
        if (m_Index >= m_Container->size()) return false;
        shared_ptr<T>& object = (*m_Container)[m_Index];
        auto* serializable = dynamic_cast<ISerializable*>(object.get());
        if (item.flags & MemberFlags::InlineItems) {
            if (serializable) serializable->Serialize(serializator);
            return true;
        }
        Member<shared_ptr<T>> member{serializable ? serializable->GetClassName() : TDesC8(), TDesC8(), 0, &object,
                                     nullptr, nullptr};
        SerializeObject(serializator, member);
        return true;
    }
    int32_t Size() const override { return int32_t(m_Container->size()); }
    void Reserve(int32_t count) override { tm_private::ReserveItems(count, *m_Container); }
    void AddObject(const shared_ptr<Referenced>& object) override {
        if (T* item = object ? dynamic_cast<T*>(object.get()) : nullptr) m_Container->push_back(share(item));
    }
    void ReadAppend(ISerializator& serializator, const Member<>& item) override {
        tm_private::ReadSharedItem(serializator, item, *m_Container, false);
    }
    void ReadPrepend(ISerializator& serializator, const Member<>& item) override {
        tm_private::ReadSharedItem(serializator, item, *m_Container, true);
    }
    const TypeDesc* GetItemType() const override { return TypeOf<T>(); }
    bool GetCurrentObject(shared_ptr<Referenced>& object) override {
        return tm_private::CountedItem(*m_Container, m_Index, object);
    }

private:
    std::vector<shared_ptr<T>>* m_Container;
    size_t m_Index = 0;
};

template <class V>
class ISerializator::StdMap<std::map<CStringA, V>> final : public IContainerIO {
public:
    explicit StdMap(std::map<CStringA, V>& container) : m_Container(&container), m_Current(container.begin()) {}

    void Next() override {
        if (m_Current != m_Container->end()) ++m_Current;
    }
    bool WriteCurrent(ISerializator& serializator, const Member<>& item) override {
        if (m_Current == m_Container->end()) return false;
        CStringA key = m_Current->first;
        NodeSerializable node(key, m_Current->second);
        serializator.ProcessGroup(MakeDescriptor(item.name), node);
        return true;
    }
    int32_t Size() const override { return int32_t(m_Container->size()); }
    void Reserve(int32_t) override {}
    void AddObject(const shared_ptr<Referenced>&) override {}
    // The entry is read from the current element; an existing key is replaced.
    void ReadAppend(ISerializator& serializator, const Member<>&) override {
        CStringA key;
        V value{};
        NodeSerializable node(key, value);
        serializator.ProcessGroup(MakeDescriptor(TDesC8()), node);
        m_Container->insert_or_assign(std::move(key), std::move(value));
    }
    void ReadPrepend(ISerializator& serializator, const Member<>& item) override { ReadAppend(serializator, item); }
    // Null for values without a type record of their own (tm::variant).
    const TypeDesc* GetItemType() const override {
        if constexpr (NamedType<V>)
            return TypeOf<V>();
        else
            return nullptr;
    }

private:
    // One entry: "Key" and "Value", both attributes.
    class NodeSerializable final : public ISerializable {
    public:
        NodeSerializable(CStringA& key, V& value) noexcept : m_Key(&key), m_Value(&value) {}
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override { return nullptr; }
        void Serialize(ISerializator& serializator) override {
            // The key is a copy (map keys are constant): never a member-path result.
            serializator.Process(MakeMember("Key", *m_Key, MemberFlags::Attribute | MemberFlags::Transient));
            serializator.Process(MakeMember("Value", *m_Value, MemberFlags::Attribute));
        }

    private:
        CStringA* m_Key;
        V* m_Value;
    };

    std::map<CStringA, V>* m_Container;
    typename std::map<CStringA, V>::iterator m_Current;
};

}  // namespace mirel::tm
