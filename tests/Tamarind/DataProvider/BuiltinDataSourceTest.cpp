// The data-source built-ins for items, iterators, functors, functions,
// events, dates and filtered list copies, called by name from expressions.
#include "Core/Referenced.h"
#include "Core/Time.h"
#include "Core/UtcTime.h"
#include "DataProvider/BuiltinFunctions.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SameVariant.h"
#include "TestSupport/ValueProvider.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <time.h>

namespace mirel {
namespace {

using tm::variant;
using tm::data_provider::ElementsArray;
using Provider = tm::shared_ptr<tm::SceneDataProvider>;
using Iterator = tm::shared_ptr<tm::SceneDataIterator>;

// An element whose data-source type name is given.
class Typed : public ValueProvider {
public:
    // Only the type pointer is kept, not a copy of the text, so it must outlive the element; the
    // string literals used in these tests do. The id goes into the value table, where Ids reads it
    // back through GetStringId.
    Typed(const char* type, const char* id) : m_Type(type) { values["Id"] = tm::CStringA(id); }
    // Declaring this overload hides the base class's other GetType overloads, which the
    // using-declaration after it brings back.
    tm::TDesC8 GetType() override { return m_Type; }
    using ValueProvider::GetType;

private:
    const char* m_Type;
};

// Publishes "Loaded"; the subscriptions it hands out are tracked.
class Publisher : public ValueProvider {
public:
    // A name other than "Loaded" gives null, which is what makes IsEvent('Source:Closed') false.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override {
        // Each request creates a new subscription that the holder counts, so merely asking whether
        // the event exists leaves a trace until that subscription is released.
        return name == tm::TDesC8("Loaded") ? events.CreateTrackedFuture() : nullptr;
    }
    // Public so that a test can read how many subscriptions are still alive.
    tm::EventsHolder events;
};

// Lists its elements with an empty position in the middle.
class Holey : public ValueProvider {
public:
    class HoleIterator final : public tm::SceneDataIterator {
    public:
        explicit HoleIterator(tm::ProviderVector items) : m_Items(std::move(items)) {}
        // Looks at the position only, not at the element. At index 1 the iterator is valid
        // although GetItem returns null there, so a caller has to check both.
        bool IsValid() override { return m_Index < m_Items.size(); }
        // May step past the end; IsValid and GetItem compare the index with the size before the
        // vector is read.
        void Next() override { ++m_Index; }
        // Counts the empty position too: 3 for the list built below, although only two elements
        // exist.
        int32_t Size() override { return int32_t(m_Items.size()); }
        // Ignores the requested name. Null means either an empty position or the end of the list,
        // and only IsValid tells the two apart.
        Provider GetItem(const tm::TDesC8&) override { return IsValid() ? m_Items[m_Index] : nullptr; }
        tm::TDesC8 GetClassName() const override { return "HoleIterator"; }
        const tm::TypeDesc* GetType() const override { return nullptr; }
        using tm::DataSource::GetType;

    private:
        tm::ProviderVector m_Items;
        size_t m_Index = 0;
    };

    // Any name gets the same three positions, so the last part of 'Holes:All' is arbitrary. Every
    // call returns a new iterator that starts at the first position.
    Iterator GetItemsIterator(const tm::TDesC8&) override {
        return tm::make_shared<HoleIterator>(
            tm::ProviderVector{tm::make_shared<Typed>("Channel", "x"), nullptr, tm::make_shared<Typed>("Ad", "y")});
    }
};

struct Entry {
    const char* name;
    tm::DataSourceFunction function;
};

// The names are what the expressions call; SetUp registers each row, so a test for a further
// built-in needs its row here first.
const Entry kFunctions[] = {
    {"GetItem", &tm::tm_private::DGetItem},
    {"FindItem", &tm::tm_private::DFindItem},
    {"FindDate", &tm::tm_private::DFindDate},
    {"IsItem", &tm::tm_private::DIsItem},
    {"IsFunctor", &tm::tm_private::DIsFunctor},
    {"IsFunction", &tm::tm_private::DIsFunction},
    {"IsEvent", &tm::tm_private::DIsEvent},
    {"GetItemsIterator", &tm::tm_private::DGetItemsIterator},
    {"FindItemsIterator", &tm::tm_private::DFindItemsIterator},
    {"FindAndDeleteItem", &tm::tm_private::DFindAndDeleteItem},
};

// Joins the ids of a list with single spaces, which lets one string comparison check both content
// and order. An empty list gives an empty string.
std::string Ids(const Provider& provider) {
    // A null provider also ends up as "not a list", because dynamic_cast of a null pointer yields
    // null.
    auto* array = dynamic_cast<ElementsArray*>(provider.get());
    if (!array) return "not a list";
    std::string ids;
    // The elements are dereferenced without a null check, so the list must have no empty
    // positions. The 'Holes:All' row relies on the filtered copy having dropped them.
    for (const Provider& element : array->m_Elements) {
        tm::CStringA id;
        element->GetStringId("Id", id);
        if (!ids.empty()) ids += ' ';
        ids.append(id.Ptr(), size_t(id.Length()));
    }
    return ids;
}

class BuiltinDataSourceTest : public ::testing::Test {
protected:
    // Runs before each test with new objects, so subscriptions or list changes made by one test
    // cannot reach the next.
    void SetUp() override {
        service = tm::make_shared<tm::CalculatorService>();
        for (const Entry& e : kFunctions) service->RegisterDataSourceFunction(e.name, e.function);
        root = tm::make_shared<ValueProvider>();
        child = tm::make_shared<ValueProvider>();
        inner = tm::make_shared<ValueProvider>();
        list = ElementsArray::Create();
        // "Advert" begins with "Ad" on purpose: removing 'Ad' must drop b and keep d, which proves
        // that the whole type name is compared.
        list->m_Elements = {tm::make_shared<Typed>("Channel", "a"), tm::make_shared<Typed>("Ad", "b"),
                            tm::make_shared<Typed>("Channel", "c"), tm::make_shared<Typed>("Advert", "d")};
        publisher = tm::make_shared<Publisher>();
        // Sits one level below the root, so only a lookup that walks the path can reach it.
        child->children["Inner"] = inner;
        child->values["Date"] = tm::CStringA("2024-03-05");
        // A value that exists but is empty; FindDate must treat it differently from a missing one.
        child->values["Blank"] = tm::CStringA("");
        root->children["Child"] = child;
        root->children["List"] = list;
        root->children["Source"] = publisher;
        root->children["Holes"] = tm::make_shared<Holey>();
    }

    // The expression gets the root as a weak pointer, so the fixture's own member is what keeps
    // the source alive during the call.
    variant Eval(const std::string& text) {
        return tm::Calculate(service, tm::weak_ptr<tm::DataSource>(root.get()),
                             tm::TDesC8(text.data(), int32_t(text.size())));
    }

    tm::shared_ptr<tm::CalculatorService> service;
    // Child and inner are kept as members because the tests expect these very objects back, not
    // equal copies.
    tm::shared_ptr<ValueProvider> root, child, inner;
    tm::shared_ptr<ElementsArray> list;
    tm::shared_ptr<Publisher> publisher;
};

// GetItem takes its argument as one name and so finds nothing for 'Child:Inner', while FindItem
// and the existence tests split it at the colon and walk down. The list supplies the functor and
// function names: Sort and MoveElement exist, Reverse and Move do not.
TEST_F(BuiltinDataSourceTest, ItemsAndExistence) {
    // A miss is a variant that holds a null Provider, not an empty variant; an empty one is what a
    // wrong argument count gives.
    const Provider none;
    const struct {
        std::string text;
        variant expected;
    } cases[] = {
        {"GetItem('Child')", Provider(child)},
        {"GetItem('Child:Inner')", none},
        {"GetItem('Missing')", none},
        {"FindItem('Child:Inner')", Provider(inner)},
        {"FindItem('Child:Missing')", none},
        {"IsItem('Child:Inner')", true},
        {"IsItem('Missing')", false},
        {"IsFunctor('List:Sort:Id')", true},
        {"IsFunctor('List:Reverse:Id')", false},
        {"IsFunction('List:MoveElement')", true},
        {"IsFunction('List:Move')", false},
        {"IsEvent('Source:Loaded')", true},
        {"IsEvent('Source:Closed')", false},
        {"IsEvent('Missing')", false},
        {"GetItemsIterator('List:Items')", Iterator()},
        {"FindItemsIterator('Missing:Items')", Iterator()},
        {"FindAndDeleteItem('Missing', 'Ad')", none},
        {"FindAndDeleteItem('Child:Date', 'Ad')", none},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_TRUE(SameVariant(Eval(c.text), c.expected)) << c.text;
        // A missing item is an ordinary answer, so nothing may be logged for it.
        EXPECT_EQ(log.Size(), 0u) << c.text << "\n" << log.Text();
    }
    // The subscription IsEvent made ended at once.
    EXPECT_EQ(publisher->events.GetCount(), 0);
}

TEST_F(BuiltinDataSourceTest, IteratorsAndFilteredCopies) {
    const variant found = Eval("FindItemsIterator('List:Items')");
    // Fatal on purpose: the cast that follows is only meaningful when the variant holds an
    // Iterator.
    ASSERT_EQ(found.GetType(), tm::TypeOf<Iterator>());
    const Iterator& it = tm::variant_cast<Iterator>(found);
    ASSERT_TRUE(it);
    EXPECT_EQ(it->Size(), 4);

    // Each row names the type to remove and the ids that remain. 'Channel' removes a and c; 'Adv'
    // matches no type in full and removes nothing. In the list with a hole, 'Ad' removes y and the
    // empty position is skipped, which leaves x.
    const struct {
        const char* text;
        const char* ids;
    } copies[] = {
        {"FindAndDeleteItem('List:Items', 'Ad')", "a c d"},
        {"FindAndDeleteItem('List:Items', 'Channel')", "b d"},
        {"FindAndDeleteItem('List:Items', 'Nothing')", "a b c d"},
        {"FindAndDeleteItem('List:Items', 'Adv')", "a b c d"},
        {"FindAndDeleteItem('Holes:All', 'Ad')", "x"},
    };
    for (const auto& c : copies) {
        const variant result = Eval(c.text);
        ASSERT_EQ(result.GetType(), tm::TypeOf<Provider>()) << c.text;
        const Provider& copy = tm::variant_cast<Provider>(result);
        // A new list is returned even when no element was removed, so a caller may change the
        // result freely.
        EXPECT_NE(copy.get(), list.get()) << c.text;
        EXPECT_EQ(Ids(copy), c.ids) << c.text;
    }
    // After all the filtering the source list still has its four elements in their order.
    EXPECT_EQ(Ids(list), "a b c d");
}

TEST_F(BuiltinDataSourceTest, FindDate) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The time zone is set before any date is parsed or formatted, so the text gives the same day
    // on every machine.
    const tm::UtcTime day(tm::StringToUnixTime("2024-03-05", "%Y-%m-%d"));
    EXPECT_TRUE(SameVariant(Eval("FindDate('Child:Date', 'DIGIT_NO_YEAR')"), tm::CString(u"05.03")));
    // The expected text comes from the formatter itself, so this row checks that the parsed day
    // and the format name reach it; the row above pins a literal, day before month.
    EXPECT_TRUE(SameVariant(Eval("FindDate('Child:Date', 'DIGIT')"), tm::UtcTime::FormatDateByName(day, "DIGIT")));
    // A blank date gives an empty wide string without a format being applied.
    EXPECT_TRUE(SameVariant(Eval("FindDate('Child:Blank', 'DIGIT')"), tm::CString()));

    LogCapture log;
    // A missing date, unlike a blank one, is a failed check: the result is an empty variant and
    // the condition is logged.
    EXPECT_TRUE(Eval("FindDate('Child:Missing', 'DIGIT')").IsEmpty());
    EXPECT_TRUE(log.ContainsText("E: Assert: TMCHECKM: data_source->FindValue( string, date ); File: "
                                 "Tamarind\\Source\\DataProvider\\Calculator:"))
        << log.Text();
    // Checked separately from the start of the message, so the text between the file name and the
    // function is left open.
    EXPECT_TRUE(log.ContainsText("; Function: tm::tm_private::DFindDate"));
}

TEST_F(BuiltinDataSourceTest, ArgumentCounts) {
    const struct {
        const char* text;
        const char* condition;
        const char* function;
    } failures[] = {
        {"GetItem()", "number_of_arguments == 1", "DGetItem"},
        {"FindItem('a', 'b')", "number_of_arguments == 1", "DFindItem"},
        {"IsItem()", "number_of_arguments == 1", "DIsItem"},
        {"IsFunctor()", "number_of_arguments == 1", "DIsFunctor"},
        {"IsFunction()", "number_of_arguments == 1", "DIsFunction"},
        {"IsEvent()", "number_of_arguments == 1", "DIsEvent"},
        {"GetItemsIterator()", "number_of_arguments == 1", "DGetItemsIterator"},
        {"FindItemsIterator()", "number_of_arguments == 1", "DFindItemsIterator"},
        {"FindDate('Child:Date')", "number_of_arguments == 2", "DFindDate"},
        {"FindAndDeleteItem('List:Items')", "number_of_arguments == 2", "DFindAndDeleteItem"},
    };
    for (const auto& f : failures) {
        LogCapture log;
        // A wrong count gives an empty variant for every built-in, even for the Is functions,
        // which otherwise answer with a bool.
        EXPECT_TRUE(Eval(f.text).IsEmpty()) << f.text;
        // The condition appears in the log as it is written in the check, so rewording it in the
        // built-in breaks this test.
        EXPECT_TRUE(log.ContainsText(std::string("E: Assert: TMCHECKM: ") + f.condition +
                                     "; File: Tamarind\\Source\\DataProvider\\Calculator:"))
            << f.text << "\n"
            << log.Text();
        EXPECT_TRUE(log.ContainsText(std::string("; Function: tm::tm_private::") + f.function)) << f.text;
    }
}

}  // namespace
}  // namespace mirel
