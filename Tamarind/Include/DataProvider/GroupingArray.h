#pragma once
// tm::data_provider::GroupingArray: an element array whose items fall into
// runs (groups), the first item of each run wrapped in a FirstGroupElement
// that answers its item's type text with ".First" appended. Removing an item
// passes the mark on to the next item of its run, so a list shown with
// headers per group stays right after deletions:
//
//     tm::shared_ptr<tm::data_provider::GroupingArray> days = tm::data_provider::GroupingArray::Create();
//     days->m_Elements.push_back(tm::data_provider::GroupingArray::MakeFirstGroupElement(monday9am));  // "Cast.First"
//     days->m_Elements.push_back(monday8pm);  // "Cast"
//     days->RemoveByIndex(0);  // monday8pm now reads "Cast.First"
//
// Besides the element array's functors it offers "RemoveByIndex:<index>".
// Always held by tm::shared_ptr (Create): its functors reach it weakly. Main
// thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ProxyProviders.h"

#include <cstdint>

namespace mirel::tm::data_provider {

class GroupingArray : public ElementsArray {
public:
    // The first item of a group: answers everything from the item, its type
    // text as the item's followed by ".First".
    class FirstGroupElement : public ProxyProviderWithType<shared_ptr<SceneDataProvider>> {
    public:
        explicit FirstGroupElement(shared_ptr<SceneDataProvider> item);
        ~FirstGroupElement() override;

        TDesC8 GetClassName() const override { return "FirstGroupElement"; }
        const TypeDesc* GetType() const override;
        using ProxyProviderWithType::GetType;
    };

    GroupingArray() = default;
    ~GroupingArray() override;

    static shared_ptr<GroupingArray> Create();

    // Removes the item at index; when it was the first of its group and the
    // item now at that index is not marked, that item takes the mark. False
    // for an index outside the list.
    virtual bool RemoveByIndex(int32_t index);

    static shared_ptr<SceneDataProvider> MakeFirstGroupElement(shared_ptr<SceneDataProvider> item);
    // Whether the item's type text ends with ".First".
    static bool IsFirstOfGroup(SceneDataProvider& item);

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    using ElementsArray::GetType;

    // "RemoveByIndex:<n>" (n read by ParseInt), "Sort:<path>", "Filter:<path>"; else null.
    Functor GetFunctor(const TDesC8& name) override;
};
TM_TYPE_NAME("class tm::data_provider::GroupingArray", GroupingArray)
TM_TYPE_NAME("class tm::data_provider::GroupingArray::FirstGroupElement", GroupingArray::FirstGroupElement)

}  // namespace mirel::tm::data_provider
