/*
 * Checks the comparators that CreateProviderComparator builds from a short text: a keyword, then
 * optionally a colon and arguments. List turns rows of Element into a provider whose items hold
 * just the members set in the row, and the tests hand two such providers to Compare and check its
 * yes-or-no answer. First comes the choice of comparator and the splitting of its arguments, then
 * the comparison of filled lists, then null providers, absent lists and null elements.
 */
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ProviderComparators.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using data_provider::AbsoluteDataProvider;
using data_provider::ElementsArray;

// One element of a list: the members it holds, by name.
struct Element {
    // Null leaves the member out of the item altogether, which is not the same as holding an empty
    // text.
    const char* id = nullptr;     // "Id", a narrow text
    int32_t number = -1;          // "Number", left out when -1
    float x = 0.0f;               // "X", always held
    const char16_t* wide = nullptr;  // "Wide", a wide text
};

// Each value is stored under its own C++ type: CStringA for Id, int32_t for Number, float for X
// and CString for Wide. The type words CStringA, Int, Real and CString in the definitions below
// have to fit these, so change both together.
shared_ptr<SceneDataProvider> List(const std::vector<Element>& elements) {
    shared_ptr<ElementsArray> list = ElementsArray::Create();
    for (const Element& e : elements) {
        shared_ptr<AbsoluteDataProvider> item(new AbsoluteDataProvider());
        if (e.id) item->m_Values.emplace("Id", variant(CStringA(e.id)));
        if (e.number != -1) item->m_Values.emplace("Number", variant(e.number));
        item->m_Values.emplace("X", variant(e.x));
        if (e.wide) item->m_Values.emplace("Wide", variant(CString(e.wide)));
        list->m_Elements.push_back(item);
    }
    return list;
}

TEST(CreateProviderComparatorTest, KeywordsChooseTheComparator) {
    auto id = dynamic_pointer_cast<IdComparator>(CreateProviderComparator("id:anything"));
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(id->m_Parameters.size(), 1u);
    // The text after "id:" has no effect: the single parameter is the Id member, read as narrow
    // text.
    EXPECT_EQ(id->m_Parameters[0], ParamsComparator::Parameter("CStringA", "Id"));
    EXPECT_NE(dynamic_pointer_cast<IdComparator>(CreateProviderComparator("id")), nullptr);

    auto size = dynamic_pointer_cast<SizeComparator>(CreateProviderComparator("size"));
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(size->m_Argument.IsEmpty());
    EXPECT_EQ(dynamic_pointer_cast<SizeComparator>(CreateProviderComparator("size:Items"))->m_Argument, "Items");

    auto params = dynamic_pointer_cast<ParamsComparator>(
        CreateProviderComparator("params:(CStringA:Id):(Int:Number):Real:(CString:a:b)"));
    ASSERT_NE(params, nullptr);
    // An IdComparator is also a ParamsComparator, so the cast above would accept one; this line
    // rules that out.
    EXPECT_EQ(dynamic_pointer_cast<IdComparator>(params), nullptr);
    EXPECT_EQ(params->m_Definition, "(CStringA:Id):(Int:Number):Real:(CString:a:b)");
    // Brackets shield the colons inside them, and within an argument only the first colon splits
    // type from name. So "(CString:a:b)" gives type CString and name "a:b", while the bare "Real"
    // gives a type with an empty name.
    EXPECT_EQ(params->m_Parameters, (std::vector<ParamsComparator::Parameter>{
                                        {"CStringA", "Id"}, {"Int", "Number"}, {"Real", ""}, {"CString", "a:b"}}));

    // The keyword must match exactly: another case, a longer word such as "sizes" or a shorter one
    // such as "param" gives null instead of a default comparator.
    for (const char* unknown : {"Size:", "ID", "", "sizes", "param:(Int:X)"})
        EXPECT_EQ(CreateProviderComparator(unknown), nullptr) << unknown;
}

TEST(ProviderComparatorTest, ComparesTheNamedListsElementByElement) {
    // NaN is not equal to itself, so two elements that both hold it under X must compare as
    // different.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* definition;
        std::vector<Element> first;
        std::vector<Element> second;
        bool same;
    };
    const std::vector<Element> three = {{"a", 1}, {"b", 2}, {"c", 3}};
    // "size" looks at the counts alone, so 3 against 3 is equal whatever the Ids are. "id" and
    // "params" need equal counts too: a, b, c against a, b, c, d is different although the first
    // three match. A member that is asked for but missing makes the elements different, even when
    // both sides lack it.
    for (const Case& c : {
             Case{"size", three, {{"x"}, {"y"}, {"z"}}, true},
             Case{"size", three, {{"a"}, {"b"}, {"c"}, {"d"}}, false},
             Case{"id", three, {{"a"}, {"b"}, {"c"}, {"d"}}, false},
             Case{"params:(Int:Number)", three, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}, false},
             Case{"size", {}, {}, true},
             Case{"id", {}, {}, true},
             Case{"id", three, {{"a", 7}, {"b", 8}, {"c", 9}}, true},
             Case{"id", three, {{"a"}, {"B"}, {"c"}}, false},
             Case{"id", {{"a"}}, {{"ab"}}, false},
             Case{"id", {{nullptr}}, {{nullptr}}, false},  // "Id" missing on both sides
             Case{"params:(Int:Number)", three, {{"x", 1}, {"y", 2}, {"z", 3}}, true},
             Case{"params:(Int:Number)", {{"a"}}, {{"a"}}, false},  // missing on both sides
             Case{"params:(Int:Number)", {{"a", 1}}, {{"a"}}, false},
             Case{"params:(CStringA:Id):(Int:Number)", three, {{"a", 1}, {"b", 2}, {"c", 4}}, false},
             Case{"params:(Real:X)", {{"a", 1, 0.5f}}, {{"b", 2, 0.5f}}, true},
             Case{"params:(Real:X)", {{"a", 1, 0.5f}}, {{"a", 1, 0.25f}}, false},
             Case{"params:(Real:X)", {{"a", 1, nan}}, {{"a", 1, nan}}, false},
             Case{"params:(CString:Wide)", {{"a", 1, 0, u"\u00e9t\u00e9"}}, {{"b", 2, 0, u"\u00e9t\u00e9"}}, true},
             Case{"params:(CString:Wide)", {{"a", 1, 0, u"ete"}}, {{"a", 1, 0, u"\u00e9t\u00e9"}}, false},
             Case{"params:(Bool:Id)", {{"a"}}, {{"b"}}, true},  // unknown type words are skipped
             Case{"params", {{"a"}}, {{nullptr}}, true},       // no parameters: all elements equal
         }) {
        shared_ptr<IProviderComparator> comparator = CreateProviderComparator(c.definition);
        ASSERT_NE(comparator, nullptr) << c.definition;
        // Both lists are built afresh for each row, so an equal answer has to come from the values
        // and not from shared pointers.
        EXPECT_EQ(comparator->Compare(List(c.first), List(c.second), "Items"), c.same)
            << c.definition << " " << c.first.size() << "/" << c.second.size();
    }
}

TEST(ProviderComparatorTest, MissingProvidersOrListsAreDifferent) {
    shared_ptr<SceneDataProvider> list = List({{"a"}});
    shared_ptr<SceneDataProvider> noList(new AbsoluteDataProvider());  // no iterator for any name
    for (const char* definition : {"size", "id", "params"}) {
        shared_ptr<IProviderComparator> comparator = CreateProviderComparator(definition);
        EXPECT_FALSE(comparator->Compare(nullptr, list, "Items")) << definition;
        EXPECT_FALSE(comparator->Compare(list, nullptr, "Items")) << definition;
        EXPECT_FALSE(comparator->Compare(nullptr, nullptr, "Items")) << definition;
        EXPECT_FALSE(comparator->Compare(noList, list, "Items")) << definition;
        EXPECT_FALSE(comparator->Compare(list, noList, "Items")) << definition;
        // Two absent lists are different, whereas two lists that exist and are empty are equal in
        // the table above.
        EXPECT_FALSE(comparator->Compare(noList, noList, "Items")) << definition;
        // The same list on both sides is equal for all three definitions, so the refusals above
        // come from the missing side and not from the list's content.
        EXPECT_TRUE(comparator->Compare(list, list, "Items")) << definition;
    }
}

// A list whose elements are all missing (an iterator that stands on nothing).
class Holes final : public SceneDataIterator {
public:
    using DataSource::GetType;
    explicit Holes(int32_t count) : m_Count(count) {}
    TDesC8 GetClassName() const override { return "Holes"; }
    const TypeDesc* GetType() const override { return nullptr; }
    // Validity depends on the position alone: with a count of 2 the iterator is valid at 0 and 1,
    // although GetItem returns null there.
    bool IsValid() override { return m_Current < m_Count; }
    void Next() override { ++m_Current; }
    int32_t Size() override { return m_Count; }
    shared_ptr<SceneDataProvider> GetItem(const TDesC8&) override { return nullptr; }
    // Each call starts a new iterator at position 0, so comparing one Holes object with itself
    // walks two independent iterators.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8&) override { return new Holes(m_Count); }

private:
    int32_t m_Current = 0;
    int32_t m_Count;
};

TEST(ProviderComparatorTest, MissingElementsAnswerNoMember) {
    shared_ptr<SceneDataProvider> holes(new Holes(2));
    // A null element cannot supply Id, so "id" finds a difference, while "params" without
    // parameters asks nothing of the elements and "size" just counts 2 against 2.
    EXPECT_FALSE(CreateProviderComparator("id")->Compare(holes, holes, ""));
    EXPECT_FALSE(CreateProviderComparator("id")->Compare(holes, List({{"a"}, {"b"}}), ""));
    EXPECT_TRUE(CreateProviderComparator("params")->Compare(holes, holes, ""));
    EXPECT_TRUE(CreateProviderComparator("size")->Compare(holes, List({{"a"}, {"b"}}), ""));
}

}  // namespace
}  // namespace mirel::tm
