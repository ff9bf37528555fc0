#pragma once
// A parsed JSON value seen through the data-source interface, so that skins
// and expressions read a back-end answer by name without converting it first:
// object members are named values and child providers, arrays are iterators.
//
//     tm::shared_ptr<tm::data_provider::JsonProvider> channel(new tm::data_provider::JsonProvider(parser->GetRoot()));
//     channel->GetType();                     // "TvChannel" for "object": "tv_channel"
//     channel->FindStringId("name", name);    // a string member
//     channel->FindInt("number", number);     // an integer, true (1), false or null (0)
//     channel->FindItemsIterator("images");   // an array member
//     images->GetItemsIterator("type.logo");  // the items whose "type" is "logo"
//
// Providers and iterators are made afresh on every lookup and share the JSON
// values, which they never change; an iterator holds its array, so its
// positions stay valid. Main thread only (the JSON counts are not atomic).

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"
#include "Serialization/Json.h"

#include <cstdint>

namespace mirel::tm::data_provider {

// Named lookups of an object value. The empty name is the own value; any other
// name is the first member of the own object with exactly that key.
class JsonProvider : public SceneDataProvider {
public:
    JsonProvider() = default;
    explicit JsonProvider(shared_ptr<json::Value> value);
    ~JsonProvider() override;

    const shared_ptr<json::Value>& GetJson() const noexcept { return m_Value; }

    // ISerializable: "JsonProvider"; Serialize names "Name" only.
    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;

    // The own object's member "object" in camel case (tv_channel: TvChannel),
    // else "JsonProvider"; computed once.
    TDesC8 GetType() override;
    // "SelfJsonProvider": this provider. A member that is an object or a string:
    // a provider over it; an array: an iterator over its items; else null.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    // The empty name: an iterator over the own value when it is an array.
    // Otherwise an iterator over the member of that name when it is an array.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    // A string member's text; null gives the empty text.
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    bool GetString(const TDesC8& name, CString& value) override;
    // An integer (truncated to 32 bits), true (1), false and null (0); a real answers false.
    bool GetInt(const TDesC8& name, int32_t& value) override;
    // A real or an integer, as float.
    bool GetReal(const TDesC8& name, float& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;

private:
    // The own value for the empty name, else the own object's member; null when none.
    json::Value* FindMember(const TDesC8& name) const;

    CStringA m_Type;  // the cached type name, empty until first asked
    shared_ptr<json::Value> m_Value;
};
TM_TYPE_NAME("class tm::data_provider::JsonProvider", JsonProvider)

// Walks all items of an array value.
//
//   "" or "First"   a provider over the current item
//   "Second"        moves on one item, then a provider over the item there
//   "key.text"      the first object item whose member key has that text
//   functor "SetNext" moves on one item
class JsonProviderIterator : public SceneDataIterator {
public:
    using Position = json::Value::Items::const_iterator;

    JsonProviderIterator();
    // Over the items of `array` (none when it is not an array), at the first.
    explicit JsonProviderIterator(shared_ptr<json::Value> array);
    ~JsonProviderIterator() override;

    bool IsValid() override { return m_Current != m_End; }
    void Next() override {
        if (m_Current != m_End) ++m_Current;
    }
    // An index outside the items leaves the iterator at the end and answers false.
    bool Seek(int32_t index) override;
    int32_t Size() override { return m_Count; }

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    // "" and "First": the current string item's text. Another name: true with
    // the name itself when some item's text equals it. Both only while the
    // current item is a string.
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    using DataSource::GetStringId;
    Functor GetFunctor(const TDesC8& name) override;
    // A name "key.text": an iterator over the matching items only; any other
    // name: a new iterator over all items, at the first.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;

private:
    shared_ptr<json::Value> m_Array;  // holds the items the positions point into
    Position m_Begin;
    Position m_End;
    Position m_Current;
    int32_t m_Count = 0;
};
TM_TYPE_NAME("class tm::data_provider::JsonProviderIterator", JsonProviderIterator)

// Walks the items of an array value that are objects whose member at the
// filter key has the filter text (the filter is "key.text").
class JsonProviderFilteredIterator : public SceneDataIterator {
public:
    using Position = json::Value::Items::const_iterator;

    JsonProviderFilteredIterator();
    JsonProviderFilteredIterator(shared_ptr<json::Value> array, const TDesC8& filter);
    ~JsonProviderFilteredIterator() override;

    bool IsValid() override { return m_Current != m_End; }
    // To the next matching item, or to the end.
    void Next() override;
    // Back to the first match, then Next `index` times while valid; always true.
    bool Seek(int32_t index) override;
    // The number of matching items.
    int32_t Size() override { return m_Count; }

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    // Any name: a provider over the current item; at the end over the first
    // match; null when nothing matches.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    // Any name: this iterator.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;

private:
    bool Matches(const json::Value& item) const;

    shared_ptr<json::Value> m_Array;  // holds the items the positions point into
    Position m_Start;                 // the first match
    Position m_End;
    Position m_Current;
    int32_t m_Count = 0;
    CStringA m_Key;
    CStringA m_Text;
};
TM_TYPE_NAME("class tm::data_provider::JsonProviderFilteredIterator", JsonProviderFilteredIterator)

}  // namespace mirel::tm::data_provider
