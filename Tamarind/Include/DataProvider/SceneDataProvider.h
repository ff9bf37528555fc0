#pragma once
// The provider bases: tm::SceneDataProvider (counted, serializable, a data
// source), tm::SceneDataIterator (a provider that walks a list) with the stock
// tm::StdSceneDataIterator, tm::SceneDataWindow (a counted window over a long,
// paged list), tm::SerializableToDataSource (typed getters answered from an
// object's serialized members) and the two empty providers.
//
//     class Counter : public tm::SerializableToDataSource<Counter> {
//     public:
//         Counter* GetSerializedObject() override { return this; }
//         tm::TDesC8 GetClassName() const override { return "Counter"; }
//         const tm::TypeDesc* GetType() const override;  // tm::TypeOf<Counter>()
//         void Serialize(tm::ISerializator& s) override;  // "Name", "Number"
//         using tm::DataSource::GetType;
//         tm::CStringA m_Name;
//         int32_t m_Number = 0;
//     };
//     TM_TYPE_NAME("class Counter", Counter)
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/Future.h"
#include "Serialization/MemberFinder.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace mirel::tm {

// The unit of data the skin binds to by name. Every provider class gives its
// own class name and type record; Serialize names "Name" (an attribute) unless
// a class names more.
class SceneDataProvider : public Referenced, public ISerializable, public DataSource {
public:
    SceneDataProvider() = default;
    // A copy gets a fresh count and weak self-holder and copies the name.
    SceneDataProvider(const SceneDataProvider&) = default;
    ~SceneDataProvider() override;

    // Both faces name a GetType: the serializable type record (const) and the
    // data source's type name. A class that overrides one names the other with
    // a using-declaration, so that it stays visible.
    using DataSource::GetType;
    using ISerializable::GetType;

    // The member list shared by nearly every provider: "Name".
    void Serialize(ISerializator& serializator) override;

    CStringA m_Name;  // the provider name; empty by default
};
TM_TYPE_NAME("class tm::SceneDataProvider", SceneDataProvider)

// A provider that walks a list. Its data-source answers concern the current
// element: GetItem with the empty name gives it.
class SceneDataIterator : public SceneDataProvider {
public:
    SceneDataIterator() = default;
    SceneDataIterator(const SceneDataIterator&) = default;
    ~SceneDataIterator() override;

    // The iterator stands on an element.
    virtual bool IsValid() = 0;
    virtual void Next() = 0;
    // Moves to the element of that index; false when it cannot.
    virtual bool Seek(int32_t index);
    virtual int32_t Size() = 0;
};
TM_TYPE_NAME("class tm::SceneDataIterator", SceneDataIterator)

using ProviderVector = std::vector<shared_ptr<SceneDataProvider>>;

// The stock iterator over a range of a vector of providers, or of a vector
// of providers of one derived class (a document's nodes of one kind). It does
// not own the vector: the vector's owner must outlive it. Seek checks the
// index: an index outside the elements leaves the iterator at the end (not
// valid) and answers false.
class StdSceneDataIterator final : public SceneDataIterator {
public:
    using Position = ProviderVector::const_iterator;

    StdSceneDataIterator() = default;
    StdSceneDataIterator(Position begin, Position end)
        : m_Count(int32_t(end - begin)), m_Items(end != begin ? &*begin : nullptr) {}
    explicit StdSceneDataIterator(const ProviderVector& items) : StdSceneDataIterator(items.begin(), items.end()) {}
    template <class T>
        requires(std::is_base_of_v<SceneDataProvider, T> && !std::is_same_v<T, SceneDataProvider>)
    explicit StdSceneDataIterator(const std::vector<shared_ptr<T>>& items)
        : m_Count(int32_t(items.size())), m_Items(items.data()), m_ElementAt(&ElementAt<T>) {}

    bool IsValid() override { return m_Current < m_Count; }
    void Next() override {
        if (m_Current < m_Count) ++m_Current;
    }
    bool Seek(int32_t index) override;
    int32_t Size() override { return m_Count; }

    // The current element, whatever the name; null at the end.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;

    TDesC8 GetClassName() const override { return "StdSceneDataIterator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

private:
    // The element at an index of the captured range, as a provider.
    template <class T>
    static shared_ptr<SceneDataProvider> ElementAt(const void* items, int32_t index) {
        return static_cast<const shared_ptr<T>*>(items)[index];
    }

    int32_t m_Count = 0;
    int32_t m_Current = 0;
    const void* m_Items = nullptr;  // the first element of the range
    shared_ptr<SceneDataProvider> (*m_ElementAt)(const void*, int32_t) = &ElementAt<SceneDataProvider>;
};
TM_TYPE_NAME("class tm::StdSceneDataIterator", StdSceneDataIterator)

// Keeps a sliding window of a long list loaded and tells its user when the
// loaded range changes. Callbacks are replaced, never added.
class SceneDataWindow : public Referenced {
public:
    // First and last loaded index before the change, then after it (inclusive).
    struct Changes {
        int32_t oldFirst = 0;
        int32_t oldLast = -1;
        int32_t newFirst = 0;
        int32_t newLast = -1;
    };
    using ChangedCallback = Function<void, Changes>;

    // The preload chunk that SetWindow's -1 stands for.
    static constexpr int32_t kDefaultChunk = 20;

    SceneDataWindow() = default;
    ~SceneDataWindow() override;

    // An iterator over the elements loaded now.
    virtual shared_ptr<SceneDataIterator> CreateIterator() = 0;
    // Indexes of the first and last loaded element.
    virtual std::pair<int32_t, int32_t> GetLoadedRange() = 0;
    // Elements in the whole list; -1 while the length is open (and for lists that are not paged).
    virtual int32_t GetTotalSize();
    // The loaded range covers the end of the list.
    virtual bool IsComplete();
    // A load request is pending.
    virtual bool IsLoading() = 0;
    // Drops the pending request.
    virtual void CancelLoading() = 0;
    // Called on the main thread after each change of the loaded range.
    virtual void SetChangedCallback(ChangedCallback callback);
    // Kept for the window's own use; a window calls it on the main thread.
    virtual void SetSecondCallback(Functor callback);
    // The preload chunk (-1: kDefaultChunk), the distance from the loaded range
    // at which the next chunk is requested, and a third value for the window's own use.
    virtual void SetWindow(int32_t chunk, int32_t distance, int32_t third);
    // Makes sure the element at index is loaded or being loaded: 0 or 1, or 2
    // when the loaded range now reaches the end of the list.
    virtual int32_t RequestOffset(int32_t index) = 0;
    // Loads the chunk after (before) the loaded range; 2 when there is nothing more there.
    virtual int32_t LoadNext() = 0;
    virtual int32_t LoadPrevious() = 0;
    // Removes the element at index from the list; false for lists that are not paged.
    virtual bool RemoveByIndex(int32_t index);

protected:
    // Calls the changed callback, when there is one.
    void NotifyChanged(const Changes& changes);

    ChangedCallback m_ChangedCallback;
    Functor m_SecondCallback;
    int32_t m_Chunk = 10;
    int32_t m_Distance = 10;
    int32_t m_Third = -1;
};

// Typed getters answered from the serialized members of an object of type T
// (usually the provider itself): each getter walks T's Serialize with the
// member finder of its value type and answers the member of that name.
// Members of other types, and other names, answer false; GetFunctor answers null.
template <class T>
class BaseSerializableToDataSource : public SceneDataProvider {
public:
    // The object whose members answer; a provider that is its own T returns this.
    virtual T* GetSerializedObject() = 0;

protected:
    template <class V>
    bool FindSerializedMember(const TDesC8& name, V& value) {
        T* object = GetSerializedObject();
        if (!object) return false;
        MemberFinder<V> finder(name);
        object->Serialize(finder);
        if (!finder.m_Member) return false;
        value = *finder.m_Member;
        return true;
    }
};

template <class T>
class SerializableToDataSource : public BaseSerializableToDataSource<T> {
public:
    bool GetStringId(const TDesC8& name, CStringA& value) override { return this->FindSerializedMember(name, value); }
    bool GetString(const TDesC8& name, CString& value) override { return this->FindSerializedMember(name, value); }
    bool GetInt(const TDesC8& name, int32_t& value) override { return this->FindSerializedMember(name, value); }
    bool GetReal(const TDesC8& name, float& value) override { return this->FindSerializedMember(name, value); }
    bool GetVec2(const TDesC8& name, TVec2<float>& value) override { return this->FindSerializedMember(name, value); }
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override { return this->FindSerializedMember(name, value); }
    bool GetVec4(const TDesC8& name, TVec4<float>& value) override { return this->FindSerializedMember(name, value); }
    bool GetRect(const TDesC8& name, TBox2D<int32_t>& value) override {
        return this->FindSerializedMember(name, value);
    }
    bool GetMatrix(const TDesC8& name, TMatrix4<float>& value) override {
        return this->FindSerializedMember(name, value);
    }
    bool GetColor(const TDesC8& name, Color& value) override { return this->FindSerializedMember(name, value); }
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;
    using DataSource::GetVec4;
};

// A provider that answers only the base answers; skin files create it by
// class name ("EmptyProvider").
class EmptyProvider final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "EmptyProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
};
TM_TYPE_NAME("class tm::EmptyProvider", EmptyProvider)

namespace data_provider {

// One shared provider of type "Empty" that answers nothing else; made on first
// use and alive until the program ends.
shared_ptr<SceneDataProvider> GetEmptyDataProvider();

}  // namespace data_provider

}  // namespace mirel::tm
