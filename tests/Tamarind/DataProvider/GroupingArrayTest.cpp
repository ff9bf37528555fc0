// The grouping list: first-of-group marks through the type text, the mark
// passed on when items are removed, and its functors.
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/GroupingArray.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::data_provider::AbsoluteDataProvider;
using tm::data_provider::GroupingArray;
using Provider = tm::shared_ptr<tm::SceneDataProvider>;

// Builds a provider of type "Cast" whose one value is its id. The type text matters because the
// first-of-group mark is added to it.
Provider Item(const char* id) {
    tm::shared_ptr<AbsoluteDataProvider> item(new AbsoluteDataProvider("Cast"));
    item->m_Values.emplace(tm::CStringA("Id"), tm::variant(tm::CStringA(id)));
    return item;
}

// Builds a list from "A*" (first of a group) and "B" (plain) entries.
tm::shared_ptr<GroupingArray> List(const std::vector<std::string>& entries) {
    tm::shared_ptr<GroupingArray> list = GroupingArray::Create();
    for (const std::string& entry : entries) {
        Provider item = Item(entry.substr(0, 1).c_str());
        // The length of the entry alone decides about the mark: "A*" has two characters and is
        // wrapped, "B" has one and goes in as it is. Ids are therefore limited to one character.
        list->m_Elements.push_back(entry.size() > 1 ? GroupingArray::MakeFirstGroupElement(item) : item);
    }
    return list;
}

// The list back in the same notation.
std::vector<std::string> Entries(GroupingArray& list) {
    std::vector<std::string> out;
    for (const Provider& item : list.m_Elements) {
        // Works for marked and plain entries alike, since a marked element passes the lookup on to
        // the item it wraps.
        const tm::CStringA id = item->GetStringId("Id");
        std::string text(id.Ptr(), size_t(id.Length()));
        if (GroupingArray::IsFirstOfGroup(*item)) text += "*";
        out.push_back(text);
    }
    return out;
}

TEST(GroupingArrayTest, AFirstElementAnswersFromItsItemWithTheMarkedType) {
    const Provider first = GroupingArray::MakeFirstGroupElement(Item("a"));
    // The mark is a suffix on the type of the wrapped item: "Cast" becomes "Cast.First".
    EXPECT_EQ(first->GetType(), tm::TDesC8("Cast.First"));
    EXPECT_EQ(first->GetStringId("Id"), "a");
    EXPECT_TRUE(GroupingArray::IsFirstOfGroup(*first));
    EXPECT_FALSE(GroupingArray::IsFirstOfGroup(*Item("b")));
    EXPECT_EQ(GroupingArray::Create()->GetClassName(), tm::TDesC8("GroupingArray"));
}

TEST(GroupingArrayTest, RemoveByIndexPassesTheMarkOn) {
    // One removal: the list before, the index, the expected return value and the list after, in
    // the notation of List.
    struct Case {
        const char* what;
        std::vector<std::string> before;
        int32_t index;
        bool removed;
        std::vector<std::string> after;
    };
    // The mark moves just when the removed element had it and its successor does not. Removing
    // index 0 of a*, b, c, d* turns b into b*. With a*, b* the successor already starts its own
    // group and is left alone, and at the end of the list there is no successor to mark.
    const Case cases[] = {
        {"first of a group of three", {"a*", "b", "c", "d*"}, 0, true, {"b*", "c", "d*"}},
        {"only item of its group", {"a*", "b*", "c"}, 0, true, {"b*", "c"}},
        {"middle of a group", {"a*", "b", "c"}, 1, true, {"a*", "c"}},
        {"last item of the list", {"a*", "b*"}, 1, true, {"a*"}},
        {"index past the end", {"a*", "b"}, 2, false, {"a*", "b"}},
        {"negative index", {"a*", "b"}, -1, false, {"a*", "b"}},
    };
    for (const Case& c : cases) {
        const tm::shared_ptr<GroupingArray> list = List(c.before);
        // An index outside the list, below 0 or equal to the size, returns false and leaves the
        // elements and marks unchanged.
        EXPECT_EQ(list->RemoveByIndex(c.index), c.removed) << c.what;
        EXPECT_EQ(Entries(*list), c.after) << c.what;
    }
}

TEST(GroupingArrayTest, FunctorsRemoveSortAndFilterAndHoldTheListWeakly) {
    tm::shared_ptr<GroupingArray> list = List({"a*", "b", "c"});
    // The text after the colon is the argument, fixed when the functor is made: this one removes
    // whatever stands at index 1 when it is called, here b.
    tm::Functor remove = list->GetFunctor("RemoveByIndex:1");
    ASSERT_TRUE(remove);
    remove();
    EXPECT_EQ(Entries(*list), (std::vector<std::string>{"a*", "c"}));

    EXPECT_TRUE(list->GetFunctor("Sort:Id"));
    EXPECT_TRUE(list->GetFunctor("Filter:Id"));
    // An unknown command name gives an empty functor, so callers should test the result before
    // calling it.
    EXPECT_FALSE(list->GetFunctor("Reverse:1"));

    // Drops the last strong reference. `remove` does not own the list, so the list ends here
    // although the functor still exists.
    list = nullptr;
    remove();  // the list is gone: nothing happens
}

}  // namespace
}  // namespace mirel
