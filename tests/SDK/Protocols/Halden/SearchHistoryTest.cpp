/*
 * Drives a HaldenSearchHistory through its named lookups: a functor found by name adds a text, and
 * an iterator reads the list back through each row's "Text" value. The fixture owns one fresh
 * history per test, so expected lists start from empty. The tests pin down the order, duplicates,
 * the limit of twenty, and what open iterators and bound functors keep once the history changes or
 * is gone.
 */
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Halden/HaldenSearchHistory.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

std::string Narrow(const tm::CString& text) {
    const tm::CStringA utf8 = tm::CStringA::FromWide(text);
    return std::string(utf8.Ptr(), size_t(utf8.Length()));
}

// The texts an iterator walks, each read as the row binds it ("Text").
std::vector<std::string> Walk(const tm::shared_ptr<tm::SceneDataIterator>& rows) {
    std::vector<std::string> texts;
    // A null iterator counts as an empty list.
    for (; rows && rows->IsValid(); rows->Next()) {
        tm::CString text;
        EXPECT_TRUE(rows->GetItem(tm::TDesC8())->GetString("Text", text));
        texts.push_back(Narrow(text));
    }
    return texts;
}

class SearchHistoryTest : public ::testing::Test {
protected:
    void Add(const char* name) {
        const tm::Functor add = history->GetFunctor(name);
        ASSERT_TRUE(add) << name;
        add();
    }
    std::vector<std::string> Texts() { return Walk(history->GetItemsIterator("any")); }

    tm::shared_ptr<orb::HaldenSearchHistory> history = tm::make_shared<orb::HaldenSearchHistory>();
};

TEST_F(SearchHistoryTest, TextsMoveToTheFrontOnceEachAndExactly) {
    EXPECT_TRUE(Texts().empty());
    Add("AddToHistory:A");
    Add("AddToHistory:B");
    // "A" is already listed, so it moves up instead of appearing twice: B, A becomes A, B.
    Add("AddToHistory:A");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"A", "B"}));

    // Case counts; a text keeps its own colons and brackets; no text is the empty text.
    Add("AddToHistory:a");
    Add("AddToHistory:x:(y:z)");
    // This name and the next one, with a bare colon, both add the empty text, so together they
    // leave a single "" at the front.
    Add("AddToHistory");
    Add("AddToHistory:");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"", "x:(y:z)", "a", "A", "B"}));

    for (const char* name : {"AddToHistoryX:a", "addToHistory:a", "Add", "", "(AddToHistory:a)"})
        EXPECT_FALSE(history->GetFunctor(name)) << name;
    EXPECT_FALSE(history->GetItem("AddToHistory"));
}

TEST_F(SearchHistoryTest, KeepsTheNewestTwentyAndOpenIteratorsKeepTheirList) {
    for (int i = 1; i <= 25; ++i) Add(("AddToHistory:t" + std::to_string(i)).c_str());
    std::vector<std::string> newest;
    // Twenty-five additions push out t1 to t5, which leaves t25 down to t6.
    for (int i = 25; i >= 6; --i) newest.push_back(std::string("t").append(std::to_string(i)));
    EXPECT_EQ(Texts(), newest);

    const tm::shared_ptr<tm::SceneDataIterator> before = history->GetItemsIterator("");
    Add("AddToHistory:t10");
    Add("AddToHistory:new");
    // By now t10 has moved up and "new" has pushed t6 out, yet the iterator opened earlier still
    // walks the old twenty.
    EXPECT_EQ(Walk(before), newest);
    EXPECT_EQ(Texts().front(), "new");
    EXPECT_EQ(Texts().size(), 20u);
}

TEST_F(SearchHistoryTest, FunctorBindsACopyAndOutlivingTheHistoryDoesNothing) {
    tm::CStringA name("AddToHistory:caf\xC3\xA9");
    const tm::Functor add = history->GetFunctor(name);
    // Changing the name before the call shows that the functor holds its own text.
    name = "AddToHistory:other";
    add();
    const tm::shared_ptr<tm::SceneDataProvider> query = history->GetItemsIterator("")->GetItem("");
    EXPECT_EQ(std::string(query->GetType().Ptr(), size_t(query->GetType().Length())), "History");
    tm::CString text;
    ASSERT_TRUE(query->GetString("Text", text));
    EXPECT_EQ(text, tm::CString(u"caf\u00e9"));
    EXPECT_FALSE(query->GetString("text", text));

    history = nullptr;
    add();  // the history is gone: nothing happens
}

}  // namespace
}  // namespace mirel
