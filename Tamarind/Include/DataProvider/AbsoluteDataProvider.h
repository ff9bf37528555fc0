#pragma once
// tm::data_provider::AbsoluteDataProvider: a small named-value store that
// answers the data-source interface from a map of key to tm::variant. Skin
// files declare it by class name with "Pair" items; scripts change it with
// the functors "SaveValue:key:text" and "RemoveValue:key". Besides texts and
// numbers a value may hold a provider, an iterator, a functor or a future,
// which the matching lookups hand out.
//
//     <AbsoluteDataProvider Name="vars" Type="Item">
//       <Pair Key="id" Value="int:42"/>
//     </AbsoluteDataProvider>
//
// A typed getter whose name is no key resolves "head:tail" through the child
// provider at head. Always held by tm::shared_ptr: its functors reach it
// weakly. Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "DataProvider/SceneDataProvider.h"

#include <map>

namespace mirel::tm::data_provider {

class AbsoluteDataProvider : public SceneDataProvider {
public:
    // Byte order of the keys; lookups take views without copying them.
    struct Less {
        using is_transparent = void;
        bool operator()(const TDesC8& a, const TDesC8& b) const noexcept { return a < b; }
    };
    using ValueMap = std::map<CStringA, variant, Less>;

    AbsoluteDataProvider() = default;
    explicit AbsoluteDataProvider(const TDesC8& type) : m_TypeName(type) {}
    // Shares the name and the type; the map's values share their blocks.
    AbsoluteDataProvider(const AbsoluteDataProvider& other) = default;
    ~AbsoluteDataProvider() override;

    // A new provider named `name` holding the entries of `text`: parts joined
    // by ':', each "(key:value)" or a bare key (empty value); a value may hold
    // further colons. Values are stored as text; a repeated key keeps its
    // first value. The path language's "Absolute" keyword builds it.
    static shared_ptr<SceneDataProvider> CreateFromText(const TDesC8& name, const TDesC8& text);

    TDesC8 GetClassName() const override { return "AbsoluteDataProvider"; }
    const TypeDesc* GetType() const override;
    // "Name", "Type", then one child element "Pair" (attributes "Key" and "Value") per entry.
    void Serialize(ISerializator& serializator) override;

    TDesC8 GetType() override { return m_TypeName; }
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    shared_ptr<Future> GetEvent(const TDesC8& name) override;
    // A stored functor; else "SaveValue:<argument>" or "RemoveValue:<argument>".
    Functor GetFunctor(const TDesC8& name) override;
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    bool GetString(const TDesC8& name, CString& value) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    bool GetReal(const TDesC8& name, float& value) override;
    // A stored value of another type answers zero.
    bool GetVec2(const TDesC8& name, TVec2<float>& value) override;
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override;
    bool GetRect(const TDesC8& name, TBox2D<int32_t>& value) override;
    bool GetMatrix(const TDesC8& name, TMatrix4<float>& value) override;
    bool GetColor(const TDesC8& name, Color& value) override;
    // The stored variant itself; no path fallback.
    bool GetValue(const TDesC8& name, variant& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;
    using DataSource::GetValue;

    // The targets of the "SaveValue" and "RemoveValue" functors, called on the main thread.
    // "key:text" stores the text under the key (the whole argument is the
    // key when it has no ':'); a text already stored is replaced in place
    // unless another variant shares its block.
    void SaveValue(const CStringA& argument);
    // Removes the entry of that key, when there is one.
    void RemoveValue(const CStringA& key);

    // The stored value of that key, or null.
    const variant* Find(const TDesC8& key) const;

    CStringA m_TypeName;
    ValueMap m_Values;
};
TM_TYPE_NAME("class tm::data_provider::AbsoluteDataProvider", AbsoluteDataProvider)

}  // namespace mirel::tm::data_provider
