#pragma once
// tm::data_provider::ElementsArray: the general-purpose list provider, an
// ordered list of providers that the skin walks, sorts, filters, searches and
// rearranges by name:
//
//   "First", "clone", "Size"          the first element, a copy, the count
//   "Sort:(Number)"                   a copy sorted by the int at the path
//   "SelfSort:Number"                 the array itself, sorted
//   "Filter:IsHd"                     a copy without the elements whose int is 0 or missing
//   "Id.ch-7"                         the first element whose string id "Id" is "ch-7"
//   functors "Sort:path", "Filter:path"; function "MoveElement" (From, To)
//
// Skin files declare it by the class name "ElementsArray" with the element
// providers as child elements. Always held by tm::shared_ptr (Create): its
// functors and functions reach it weakly. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>

namespace mirel::tm::data_provider {

class ElementsArray : public SceneDataProvider {
public:
    ElementsArray() = default;
    // Fresh count and weak record; the name shared; the element providers
    // shared, not copied.
    ElementsArray(const ElementsArray& other) = default;
    ~ElementsArray() override;

    // A new empty array.
    static shared_ptr<ElementsArray> Create();

    // Appends every non-null item from where the iterator stands to its end,
    // while the array holds fewer than kMaxElements (a line is logged when it
    // stops there): skin numbers can make a padded list billions long.
    void AddFromIterator(shared_ptr<SceneDataIterator> iterator);
    static constexpr int32_t kMaxElements = 65536;

    // Removes the element at index (later ones move up); true when one was
    // removed, false for an index outside the elements.
    virtual bool RemoveElement(int32_t index);

    // Stable sort by the int that FindInt gives for the path on each element
    // (0 when it finds none).
    void Sort(const TDesC8& path);
    // Keeps, in order, the elements on which FindInt of the path finds an int other than 0.
    void Filter(const TDesC8& path);
    // Moves the element at the argument's "From" to "To", shifting those
    // between; nothing changes when they are equal or either is outside the
    // elements. A missing "From" or "To" throws. Always answers null.
    shared_ptr<SceneDataProvider> MoveElement(shared_ptr<SceneDataProvider> arguments);

    // ISerializable: "Name", then the elements, each a child element named by its class.
    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;
    using DataSource::GetType;

    // DataSource.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    Functor GetFunctor(const TDesC8& name) override;
    ProviderFunction GetFunction(const TDesC8& name) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    using DataSource::GetInt;
    // An iterator over the elements from the first; it holds the array.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;

    // The elements, in order. Code that fills the array directly adds no null entries.
    ProviderVector m_Elements;
};
TM_TYPE_NAME("class tm::data_provider::ElementsArray", ElementsArray)

}  // namespace mirel::tm::data_provider
