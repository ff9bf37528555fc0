/*
 * Keeps an array in which the first element of a group is wrapped in a proxy whose type name ends
 * in a suffix. That suffix is the mark IsFirstOfGroup tests, so removing a marked element must
 * pass the mark on to its successor. Removal can be called directly or through a functor resolved
 * from a name such as "RemoveByIndex:3".
 */
#include "DataProvider/GroupingArray.h"

#include "Core/TextView.h"

#include <utility>

namespace mirel::tm::data_provider {

namespace {

const TDesC8 kFirstSuffix(".First");

CStringA MarkedType(SceneDataProvider* item) {
    return (item ? item->GetType() : TDesC8()) + kFirstSuffix;
}

}  // namespace

// The item is copied into the base, not moved, because the second argument reads it too and the
// evaluation order of arguments is unspecified.
GroupingArray::FirstGroupElement::FirstGroupElement(shared_ptr<SceneDataProvider> item)
    : ProxyProviderWithType(item, MarkedType(item.get())) {}

GroupingArray::FirstGroupElement::~FirstGroupElement() = default;

const TypeDesc* GroupingArray::FirstGroupElement::GetType() const { return TypeOf<FirstGroupElement>(); }

GroupingArray::~GroupingArray() = default;

shared_ptr<GroupingArray> GroupingArray::Create() { return make_shared<GroupingArray>(); }

bool GroupingArray::RemoveByIndex(int32_t index) {
    if (index < 0 || size_t(index) >= m_Elements.size()) return false;
    const bool wasFirst = m_Elements[size_t(index)] && IsFirstOfGroup(*m_Elements[size_t(index)]);
    m_Elements.erase(m_Elements.begin() + index);
    // After the erase, this index holds the successor. With types A.First, A, B.First, removing
    // index 0 turns the plain A into A.First. Removing index 0 again finds B.First already marked
    // and leaves it, so the suffix is not added twice.
    if (wasFirst && size_t(index) < m_Elements.size()) {
        shared_ptr<SceneDataProvider>& next = m_Elements[size_t(index)];
        if (next && !IsFirstOfGroup(*next)) next = MakeFirstGroupElement(next);
    }
    return true;
}

shared_ptr<SceneDataProvider> GroupingArray::MakeFirstGroupElement(shared_ptr<SceneDataProvider> item) {
    return make_shared<FirstGroupElement>(std::move(item));
}

bool GroupingArray::IsFirstOfGroup(SceneDataProvider& item) {
    return item.GetType().EndsWith(kFirstSuffix);
}

TDesC8 GroupingArray::GetClassName() const { return "GroupingArray"; }

const TypeDesc* GroupingArray::GetType() const { return TypeOf<GroupingArray>(); }

Functor GroupingArray::GetFunctor(const TDesC8& name) {
    const SplitResult parts = Split(name, ':');
    if (parts.head == TDesC8("RemoveByIndex")) {
        const int32_t index = ParseInt(parts.tail);
        // Called on the main thread by whoever resolved the functor; does nothing once the array is gone.
        return MakeStaticFunctor([self = weak_ptr<GroupingArray>(this), index] {
            if (const shared_ptr<GroupingArray> array = self.lock()) array->RemoveByIndex(index);
        });
    }
    if (parts.head == TDesC8("Sort") || parts.head == TDesC8("Filter")) return ElementsArray::GetFunctor(name);
    return nullptr;
}

}  // namespace mirel::tm::data_provider
