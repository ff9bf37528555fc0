#pragma once
// The stock providers that skin files declare by class name:
// - Counter, CharGenerator, ScrollBarData: lists without data behind them,
//   walked by CounterIterator and CharIterator, whose "index" items are
//   IndexProviders (Index, Size and a grey "gradient" by position);
// - RangeDataProvider (Length items of a source from First) and
//   RangeDivisibleByProvider (a source padded with empty items for grids);
// - JoinerDataProvider: several providers as one list, and one event that
//   fires once every joined provider has answered;
// - SwitchDataProvider (the provider of the case whose value equals its own)
//   and FailSafeDataProvider (the first list that has items);
// - tm::PairProvider and tm::TripleProvider: two or three providers under names.
//
//     <RangeDataProvider First="3" Length="4"><Counter Number="10"/></RangeDataProvider>
//
// tm::RegisterStockProviders (Engine/App/StockProviderClasses.h) enters the class
// names into the create-by-class-name factory. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ForwardingDataSource.h"
#include "DataProvider/Future.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

namespace data_provider {

// ---- Index, counter, character and scroll-bar providers ----

// One position of a walk: "Index" and "Size" (and "Name") answered from the
// serialized members, and GetColor "gradient": a grey from black at the
// first position to white at the last.
class IndexProvider : public SerializableToDataSource<IndexProvider> {
public:
    IndexProvider() = default;
    IndexProvider(int32_t index, int32_t size) : m_Index(index), m_Size(size) {}

    IndexProvider* GetSerializedObject() override { return this; }
    TDesC8 GetClassName() const override { return "IndexProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    // "Name" and "Index" as attributes; "Size" left out when 0.
    void Serialize(ISerializator& serializator) override;

    bool GetColor(const TDesC8& name, Color& value) override;

    // The opaque grey of a position: level Index / (Size - 1) x 255 in red,
    // green and blue.
    static Color Gradient(int32_t index, int32_t size);

    int32_t m_Index = 0;
    int32_t m_Size = 0;
};
TM_TYPE_NAME("class tm::data_provider::IndexProvider", IndexProvider)

// Walks the numbers 0 to count - 1; "index" gives the IndexProvider of the
// current number, any other name the iterator itself.
class CounterIterator : public SceneDataIterator {
public:
    CounterIterator() = default;
    explicit CounterIterator(int32_t count) : m_Count(count) {}

    TDesC8 GetClassName() const override { return "CounterIterator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    // Valid while current < count, so a negative count walks nothing.
    bool IsValid() override { return m_Current < m_Count; }
    void Next() override { ++m_Current; }
    int32_t Size() override { return m_Count; }
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;

    int32_t m_Current = 0;
    int32_t m_Count = 0;
};
TM_TYPE_NAME("class tm::data_provider::CounterIterator", CounterIterator)

// A list of Number positions. Min and Step are stored and serialized only.
class Counter : public SceneDataProvider {
public:
    Counter() = default;
    explicit Counter(int32_t number) : m_Number(number) {}

    TDesC8 GetClassName() const override { return "Counter"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    void Serialize(ISerializator& serializator) override;

    // A new CounterIterator over Number, whatever the name.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;

    int32_t m_Number = 0;
    int32_t m_Min = 0;
    int32_t m_Step = 0;
};
TM_TYPE_NAME("class tm::data_provider::Counter", Counter)

// The characters of a text, one UTF-16 unit per position.
class CharGenerator : public SceneDataProvider {
public:
    CharGenerator() = default;
    explicit CharGenerator(const CString& text) : m_String(text) {}

    TDesC8 GetClassName() const override { return "CharGenerator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    void Serialize(ISerializator& serializator) override;

    // A new CharIterator over this generator, whatever the name.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;

    CString m_String;
};
TM_TYPE_NAME("class tm::data_provider::CharGenerator", CharGenerator)

// Walks a generator's text: GetString (any name) gives the current
// character, "index" its IndexProvider, any other item name the iterator.
// A copy shares the generator.
class CharIterator : public SceneDataIterator {
public:
    CharIterator() = default;
    explicit CharIterator(shared_ptr<CharGenerator> generator) : m_Generator(std::move(generator)) {}

    TDesC8 GetClassName() const override { return "CharIterator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    bool IsValid() override { return m_Current < Size(); }
    void Next() override { ++m_Current; }
    int32_t Size() override { return m_Generator ? m_Generator->m_String.Length() : 0; }
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    // One character; the empty text when the iterator is not valid.
    bool GetString(const TDesC8& name, CString& value) override;
    using DataSource::GetString;

    int32_t m_Current = 0;
    shared_ptr<CharGenerator> m_Generator;
};
TM_TYPE_NAME("class tm::data_provider::CharIterator", CharIterator)

// The numbers of a scroll bar: "Pos" and "Length" (int), "PosX" and "PosY"
// (real), and the iterator "LengthIterator" over Length positions.
class ScrollBarData : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "ScrollBarData"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    void Serialize(ISerializator& serializator) override;

    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    bool GetReal(const TDesC8& name, float& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;

    int32_t m_Length = 0;
    int32_t m_Pos = 0;
    float m_PosX = 0.0f;
    float m_PosY = 0.0f;
};
TM_TYPE_NAME("class tm::data_provider::ScrollBarData", ScrollBarData)

// ---- Range providers ----

// Walks count items of an inner iterator from its first index. Without an
// inner iterator it is never valid and has no items.
template <class Inner>
class RangeSceneDataIterator final : public SceneDataIterator {
public:
    RangeSceneDataIterator() = default;
    // Seeks the inner iterator to `first`.
    RangeSceneDataIterator(shared_ptr<Inner> inner, uint32_t first, uint32_t count);

    TDesC8 GetClassName() const override { return "RangeSceneDataIterator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    bool IsValid() override;
    void Next() override;
    // Moves to item n of the range (the steps taken become n); true when
    // the iterator stands on an item of the range.
    bool Seek(int32_t index) override;
    int32_t Size() override { return int32_t(m_Count); }
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;

    uint32_t m_Count = 0;
    uint32_t m_Steps = 0;
    uint32_t m_First = 0;
    shared_ptr<Inner> m_Inner;
};

template <NamedType T>
const char* TmTypeName(TypeTag<RangeSceneDataIterator<T>>*) {
    return tm_private::TemplateTypeName("class tm::data_provider::RangeSceneDataIterator", tm_private::TypeNameOf<T>());
}

extern template class RangeSceneDataIterator<SceneDataIterator>;

// Length items of the source's list from index First (to the end when
// Length is 0).
class RangeDataProvider : public SceneDataProvider {
public:
    RangeDataProvider() = default;
    RangeDataProvider(shared_ptr<SceneDataProvider> source, uint32_t first, uint32_t length)
        : m_Source(std::move(source)), m_First(first), m_Length(length) {}

    TDesC8 GetClassName() const override { return "RangeDataProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    // "Name", the source as the first child element, "First", "Length".
    void Serialize(ISerializator& serializator) override;

    // The source's event.
    shared_ptr<Future> GetEvent(const TDesC8& name) override;
    // A RangeSceneDataIterator over the source's iterator of that name; one
    // without items when there is none.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;

    shared_ptr<SceneDataProvider> m_Source;
    uint32_t m_First = 0;
    uint32_t m_Length = 0;
};
TM_TYPE_NAME("class tm::data_provider::RangeDataProvider", RangeDataProvider)

// Walks `total` positions: every (spacing + 1)-th position, from 0, holds
// the next item of the inner iterator while it has items; every other
// position holds the filler.
class FixLengthDataIterator final : public SceneDataIterator {
public:
    FixLengthDataIterator() = default;
    // total = length x (spacing + 1), capped to the largest int.
    FixLengthDataIterator(shared_ptr<SceneDataIterator> inner, shared_ptr<SceneDataProvider> filler, uint32_t length,
                          uint32_t spacing);

    TDesC8 GetClassName() const override { return "FixLengthDataIterator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    bool IsValid() override { return m_Position < m_Total; }
    void Next() override;
    bool Seek(int32_t index) override;
    int32_t Size() override { return int32_t(m_Total); }
    // An item's own answer at an item position, else the filler.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;

    shared_ptr<SceneDataIterator> m_Inner;
    shared_ptr<SceneDataProvider> m_Filler;
    uint32_t m_Position = 0;
    uint32_t m_Total = 0;
    uint32_t m_Spacing = 0;
    int32_t m_InnerCount = 0;

private:
    // The position holds an item of the inner iterator.
    bool IsItemSlot(uint32_t position) const;
};
TM_TYPE_NAME("class tm::data_provider::FixLengthDataIterator", FixLengthDataIterator)

// The source's list lengthened with empty items to a multiple of
// DivisibleBy, with SpaceElements empty items after every item.
class RangeDivisibleByProvider : public SceneDataProvider {
public:
    RangeDivisibleByProvider() = default;
    RangeDivisibleByProvider(shared_ptr<SceneDataProvider> source, uint32_t divisibleBy, uint32_t spaceElements)
        : m_Source(std::move(source)), m_DivisibleBy(divisibleBy), m_SpaceElements(spaceElements) {}

    TDesC8 GetClassName() const override { return "RangeDivisibleByProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    // "Name", the source as the first child element, "DivisibleBy", "SpaceElements".
    void Serialize(ISerializator& serializator) override;

    shared_ptr<Future> GetEvent(const TDesC8& name) override;
    // Null when DivisibleBy is 0 or the source has no iterator of that name.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;

    shared_ptr<SceneDataProvider> m_Source;
    uint32_t m_DivisibleBy = 1;
    uint32_t m_SpaceElements = 0;
};
TM_TYPE_NAME("class tm::data_provider::RangeDivisibleByProvider", RangeDivisibleByProvider)

}  // namespace data_provider

// The subscriptions of one request; releasing the handle ends them all.
class MultiRequestHandle : public Referenced {
public:
    std::vector<shared_ptr<Future>> m_Futures;
};
TM_TYPE_NAME("class tm::MultiRequestHandle", MultiRequestHandle)

namespace data_provider {

// ---- Joiner provider ----

// Several providers as one: lookups ask them in order, the iterator walks
// their lists one after another, and the unnamed event fires once every
// joined provider has answered the request that the first subscription
// starts. When the last subscriber leaves, the joiner drops its providers
// for good. Always held by tm::shared_ptr: its subscriptions reach it weakly.
class JoinerDataProvider : public MixRequestProvider<SceneDataProvider> {
public:
    class JoinerDataProviderIterator;

    JoinerDataProvider();
    explicit JoinerDataProvider(std::vector<shared_ptr<SceneDataProvider>> joined);
    JoinerDataProvider(const JoinerDataProvider& other);
    ~JoinerDataProvider() override;

    void StartRequest() override;
    void CancelRequest() override;

    TDesC8 GetClassName() const override { return "JoinerDataProvider"; }
    const TypeDesc* GetType() const override;
    using MixRequestProvider<SceneDataProvider>::GetType;
    // The joined providers only, each a child element named by its class.
    void Serialize(ISerializator& serializator) override;

    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    using DataSource::GetInt;
    // A new walk over the joined lists of that name; never null.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;

    std::vector<shared_ptr<SceneDataProvider>> m_Joined;
    int32_t m_Answered = 0;
    shared_ptr<MultiRequestHandle> m_Subscriptions;

private:
    // Called on the main thread by a joined provider's event (or at once by
    // StartRequest for a provider without one).
    void OnAnswer(shared_ptr<SceneDataProvider> provider);
};
TM_TYPE_NAME("class tm::data_provider::JoinerDataProvider", JoinerDataProvider)

// Walks the joined providers' lists of one name as a single list; lists
// that are empty, or whose length is still open (Size -1), are skipped.
class JoinerDataProvider::JoinerDataProviderIterator final : public SceneDataIterator {
public:
    JoinerDataProviderIterator() = default;
    JoinerDataProviderIterator(shared_ptr<JoinerDataProvider> joiner, const TDesC8& name);

    TDesC8 GetClassName() const override { return "JoinerDataProviderIterator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    bool IsValid() override { return !m_Ended; }
    void Next() override;
    // Back to the start, then n steps on; false when the walk ended on the way.
    bool Seek(int32_t index) override;
    // The sum of the joined lists' sizes.
    int32_t Size() override;
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;

    shared_ptr<JoinerDataProvider> m_Joiner;
    CStringA m_IteratorName;
    shared_ptr<SceneDataIterator> m_Part;
    size_t m_Position = 0;
    bool m_Ended = true;

private:
    // From m_Position on, the first joined list with items becomes the current part.
    void SkipEmptyParts();
};
TM_TYPE_NAME("class tm::data_provider::JoinerDataProvider::JoinerDataProviderIterator",
             JoinerDataProvider::JoinerDataProviderIterator)

// ---- Switch and fail-safe providers ----

// Passes every lookup but CreateDataWindow to the provider of the first case
// whose value equals its own Value; with no such case (or a case without a
// provider) it answers nothing. The case is chosen anew at every call.
class SwitchDataProvider : public ForwardingDataSource<SceneDataProvider> {
public:
    // One case: a provider (the case element's child element) and its "Value".
    class ConditionItem : public Referenced, public ISerializable {
    public:
        ConditionItem() = default;
        ConditionItem(shared_ptr<SceneDataProvider> provider, int32_t value)
            : m_Provider(std::move(provider)), m_Value(value) {}

        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override;
        void Serialize(ISerializator& serializator) override;

        shared_ptr<SceneDataProvider> m_Provider;
        int32_t m_Value = 1;
    };

    TDesC8 GetClassName() const override { return "SwitchDataProvider"; }
    const TypeDesc* GetType() const override;
    using ForwardingDataSource::GetType;
    // "Name", "Value", then one child element "Case" per case.
    void Serialize(ISerializator& serializator) override;

    // The provider of the selected case, or null.
    SceneDataProvider* Selected() const;

    // Windows are not passed on.
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name) override;

    std::vector<shared_ptr<ConditionItem>> m_Cases;
    int32_t m_Value = 1;

protected:
    Sources PickSources(TDesC8&) override { return {Selected()}; }
};
TM_TYPE_NAME("class tm::data_provider::SwitchDataProvider", SwitchDataProvider)
TM_TYPE_NAME("class tm::data_provider::SwitchDataProvider::ConditionItem", SwitchDataProvider::ConditionItem)

// The list of the first of several providers that has items (with
// ReturnEmptyIterator 0), or simply the first provider's list (the default,
// 1). Null providers are passed over.
class FailSafeDataProvider : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "FailSafeDataProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    // "Name", the providers as child elements named by their classes, "ReturnEmptyIterator".
    void Serialize(ISerializator& serializator) override;

    // The first provider's event.
    shared_ptr<Future> GetEvent(const TDesC8& name) override;
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;

    std::vector<shared_ptr<SceneDataProvider>> m_Providers;
    int32_t m_ReturnEmptyIterator = 1;
};
TM_TYPE_NAME("class tm::data_provider::FailSafeDataProvider", FailSafeDataProvider)

}  // namespace data_provider

// ---- Pair and triple providers ----

// Two providers under names of their own ("item" and "state", say). Its
// type is its own when set, else the first provider's, else the second's.
// A provider read from a file has empty item names.
class PairProvider : public SceneDataProvider {
public:
    PairProvider() = default;
    PairProvider(const TDesC8& firstName, const TDesC8& secondName, shared_ptr<SceneDataProvider> first,
                 shared_ptr<SceneDataProvider> second)
        : m_FirstName(firstName), m_First(std::move(first)), m_SecondName(secondName), m_Second(std::move(second)) {}

    TDesC8 GetClassName() const override { return "PairProvider"; }
    const TypeDesc* GetType() const override;
    // "Name", "Type", then the children "First" and "Second" with their "ClassName".
    void Serialize(ISerializator& serializator) override;

    TDesC8 GetType() override;
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;

    CStringA m_FirstName;
    shared_ptr<SceneDataProvider> m_First;
    CStringA m_SecondName;
    shared_ptr<SceneDataProvider> m_Second;
    CStringA m_TypeName;
};
TM_TYPE_NAME("class tm::PairProvider", PairProvider)

// The same with three providers.
class TripleProvider : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "TripleProvider"; }
    const TypeDesc* GetType() const override;
    // "Name", "Type", then the children "First", "Second" and "Third".
    void Serialize(ISerializator& serializator) override;

    TDesC8 GetType() override;
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;

    CStringA m_FirstName;
    shared_ptr<SceneDataProvider> m_First;
    CStringA m_SecondName;
    shared_ptr<SceneDataProvider> m_Second;
    CStringA m_ThirdName;
    shared_ptr<SceneDataProvider> m_Third;
    CStringA m_TypeName;
};
TM_TYPE_NAME("class tm::TripleProvider", TripleProvider)

namespace data_provider {
// The path language names them in this namespace too.
using tm::PairProvider;
using tm::TripleProvider;
}  // namespace data_provider

}  // namespace mirel::tm
