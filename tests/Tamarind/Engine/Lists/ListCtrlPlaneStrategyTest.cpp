// The plane and future data strategies, inside a list with the kit's
// recording fill strategy: counting, ranges, item lookups, moves and
// removals through the content, and the future's loading, ready and failed
// states.

#include "Core/Function.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlPlaneStrategy.h"
#include "Engine/Lists/ListCtrlStrategy.h"
#include "TestSupport/ListCtrlKit.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using data_provider::AbsoluteDataProvider;
using data_provider::ElementsArray;

// An item of type "item" with the string id "Id".
shared_ptr<SceneDataProvider> Item(const char* id) {
    auto item = make_shared<AbsoluteDataProvider>(TDesC8("item"));
    item->m_Values[CStringA("Id")] = variant(CStringA(id));
    return item;
}

// Gives "-" for a null item and for one without a string "Id", so a failed lookup shows up as a
// readable mismatch instead of a null access.
std::string IdOf(const shared_ptr<SceneDataProvider>& item) {
    CStringA id;
    if (!item || !item->GetStringId("Id", id)) return "-";
    const TDesC8 text = id;
    // The string is built from pointer and length, so it does not depend on a terminating zero.
    return std::string(text.Ptr(), size_t(text.Length()));
}

// An elements array that also fires an unnamed event and "Failed".
class EventfulArray final : public ElementsArray {
public:
    // The future for the empty name is what makes the list choose the future strategy for this
    // content. Any name other than the empty one and "Failed" gets null.
    shared_ptr<Future> GetEvent(const TDesC8& name) override {
        if (name.IsEmpty()) return ready.CreateFuture();
        if (name == TDesC8("Failed")) return failed.CreateFuture();
        return nullptr;
    }
    void Add(const char* id) { m_Elements.push_back(Item(id)); }

    // Tests fire these by hand. The provider passed to Fire is what the listeners of the futures
    // receive.
    EventsHolder ready;
    EventsHolder failed;
};

// An iterator whose size is what it is told.
class SizedIterator final : public SceneDataIterator {
public:
    // The size is kept as given, negative values included, so that the strategy has to cope with
    // them itself.
    explicit SizedIterator(int32_t size) : m_Size(size) {}
    // Never valid: there is a size to count by, but no element to read.
    bool IsValid() override { return false; }
    void Next() override {}
    int32_t Size() override { return m_Size; }
    TDesC8 GetClassName() const override { return "SizedIterator"; }
    const TypeDesc* GetType() const override { return nullptr; }
    using DataSource::GetType;

private:
    int32_t m_Size;
};

// A content without "MoveElement" and without the means to remove items; its
// items iterator is missing unless a size is given.
class BareContent final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "BareContent"; }
    const TypeDesc* GetType() const override { return nullptr; }
    using DataSource::GetType;
    // Both fields are read anew on each call, so a test can change them between two uses of the
    // same object. The requested name is ignored.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8&) override {
        return hasIterator ? make_shared<SizedIterator>(size) : nullptr;
    }
    bool hasIterator = false;
    int32_t size = 0;
};

shared_ptr<EventfulArray> Array(std::initializer_list<const char*> ids) {
    auto array = make_shared<EventfulArray>();
    for (const char* id : ids) array->Add(id);
    return array;
}

// An elements array without events: the plane strategy's content.
shared_ptr<ElementsArray> PlainArray(std::initializer_list<const char*> ids) {
    shared_ptr<ElementsArray> array = ElementsArray::Create();
    for (const char* id : ids) array->m_Elements.push_back(Item(id));
    return array;
}

// Loads and starts one list with the kit's scripts before each test. Tests then hand it a content
// and look at the data strategy it chose, the calls journalled by the fill strategy, the script
// calls and the elements shown.
class ListCtrlPlaneStrategyTest : public ListCtrlKit {
protected:
    ListCtrlPlaneStrategyTest() {
        Load(ListXml("list", 1, "", kListScripts));
        Start(List());
    }
    ListCtrl& List() { return *lists.at(0); }
    // The list's data strategy after SetContent.
    ListCtrlDataStrategy& Use(const shared_ptr<SceneDataProvider>& content) {
        // The returned reference points at the object the list holds. Another SetContent can
        // replace that object, so take the reference again after changing the content.
        List().SetContent(content, "", 0);
        return *List().m_DataStrategy;
    }
};

// ---- Choice ----

TEST_F(ListCtrlPlaneStrategyTest, TheListPicksTheFutureForAnUnnamedEventAndThePlaneOtherwise) {
    Use(PlainArray({"a"}));
    auto* plane = dynamic_cast<ListCtrlPlaneStratagy*>(List().m_DataStrategy.get());
    ASSERT_TRUE(plane);
    // The cast above would also succeed for a class derived from the plane, so this one is needed
    // to rule out the future.
    EXPECT_FALSE(dynamic_cast<ListCtrlFutureStratagy*>(plane));

    Use(Array({"a"}));
    EXPECT_TRUE(dynamic_cast<ListCtrlFutureStratagy*>(List().m_DataStrategy.get()));
}

// ---- Plane ----

TEST_F(ListCtrlPlaneStrategyTest, MissingAndNegativeSizesCountNoItems) {
    auto content = make_shared<BareContent>();
    // The 4 without an iterator must not be counted, and -3 must be treated like 0 and not reach
    // the range or the item lookups.
    for (const auto& [hasIterator, size] : {std::pair{false, 4}, std::pair{true, -3}, std::pair{true, 0}}) {
        SCOPED_TRACE(size);
        content->hasIterator = hasIterator;
        content->size = size;
        ListCtrlDataStrategy& plane = Use(content);
        EXPECT_EQ(plane.GetCount(), 0);
        EXPECT_FALSE(plane.HasItems());
        EXPECT_FALSE(plane.IsLoading());
        // The last index is inclusive, count - 1, so an empty content gives 0..-1.
        EXPECT_EQ(plane.GetRange(), (ListCtrlRange{0, -1}));
        EXPECT_FALSE(plane.IsAvailable({0, 0}));
        EXPECT_FALSE(plane.GetItem(0));
    }
}

TEST_F(ListCtrlPlaneStrategyTest, RangesAndItemsComeFromTheCount) {
    const shared_ptr<ElementsArray> content = PlainArray({"a", "b", "c"});
    ListCtrlDataStrategy& plane = Use(content);
    EXPECT_EQ(plane.GetCount(), 3);
    EXPECT_TRUE(plane.HasItems());
    EXPECT_EQ(plane.GetRange(), (ListCtrlRange{0, 2}));

    // One shared index with 0..2 is enough: -5..0 touches item 0 and 2..9 touches item 2, while
    // 3..3 starts just past the end and -5..-1 stops just before the start.
    const std::pair<ListCtrlRange, bool> ranges[] = {
        {{-5, 0}, true}, {{2, 9}, true}, {{0, 2}, true}, {{3, 3}, false}, {{-5, -1}, false}};
    for (const auto& [range, available] : ranges)
        EXPECT_EQ(plane.IsAvailable(range), available) << range.first << ".." << range.last;

    EXPECT_EQ(IdOf(plane.GetItem(0)), "a");
    EXPECT_EQ(IdOf(plane.GetItem(2)), "c");
    EXPECT_FALSE(plane.GetItem(-1));
    EXPECT_FALSE(plane.GetItem(3));
    // A fresh iterator stands on the first element, and the empty name asks it for that element.
    EXPECT_EQ(IdOf(plane.GetIterator()->GetItem("")), "a");
}

TEST_F(ListCtrlPlaneStrategyTest, IndexOfComparesTheItemsOwnItemByIdentity) {
    const shared_ptr<ElementsArray> content = PlainArray({"a", "b", "c"});
    ListCtrlDataStrategy& plane = Use(content);
    // An iterator standing on an element answers that element as its own item.
    const shared_ptr<SceneDataIterator> standing = content->GetItemsIterator("");
    // Puts the iterator on "c", the third element, hence the expected index 2.
    standing->Seek(2);
    int32_t index = -1;
    EXPECT_TRUE(plane.IndexOf(standing, index));
    EXPECT_EQ(index, 2);

    // Equal ids are not the same item.
    const shared_ptr<ElementsArray> twin = PlainArray({"c"});
    // Reset so that the last check can show that failed searches, the one for null included, leave
    // the output index untouched.
    index = -1;
    EXPECT_FALSE(plane.IndexOf(twin->GetItemsIterator(""), index));
    EXPECT_FALSE(plane.IndexOf(nullptr, index));
    EXPECT_EQ(index, -1);
}

TEST_F(ListCtrlPlaneStrategyTest, MoveElementCallsTheContentsFunctionWithFromAndTo) {
    const shared_ptr<ElementsArray> content = PlainArray({"a", "b", "c"});
    EXPECT_TRUE(Use(content).MoveElement(0, 2));
    std::string order;
    // Moving 0 to 2 takes "a" out and puts it in at index 2, which gives "bca". A swap of the two
    // would give "cba".
    for (const shared_ptr<SceneDataProvider>& element : content->m_Elements) order += IdOf(element);
    EXPECT_EQ(order, "bca");

    auto bare = make_shared<BareContent>();
    // With two items both indices are in range, so the refusal comes from the lack of
    // "MoveElement" and not from an empty content.
    bare->hasIterator = true;
    bare->size = 2;
    EXPECT_FALSE(Use(bare).MoveElement(0, 1));
}

TEST_F(ListCtrlPlaneStrategyTest, RemoveItemTakesTheItemOutOfAnArrayAndRefreshesItsNeighbours) {
    const shared_ptr<ElementsArray> content = PlainArray({"a", "b", "c", "d"});
    List().SetContent(content, "", 0);
    List().Rebuild(false);
    // Drops the journal entries of the first build, leaving only what the removal causes.
    journal.calls.clear();
    // The index follows the colon in the functor's name, so this removes "b".
    List().GetFunctor("RemoveItem:1")();
    EXPECT_EQ(List().m_DataStrategy->GetCount(), 3);
    ASSERT_EQ(content->m_Elements.size(), 3u);
    EXPECT_EQ(IdOf(content->m_Elements[1]), "c");
    // The refresh spans one index to each side of the removed one: 1 - 1 to 1 + 1.
    EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"Refresh 0-2"}));

    // An index outside the items, and a content that cannot remove: logged, nothing changes.
    LogCapture log;
    List().m_DataStrategy->RemoveItem(7);
    EXPECT_EQ(List().m_DataStrategy->GetCount(), 3);
    EXPECT_TRUE(log.Contains("W: ListCtrlPlaneStratagy::RemoveItem: no item at: 7"));

    auto bare = make_shared<BareContent>();
    // Index 0 has to be within the count, or the removal would stop at the "no item" warning
    // before finding that the content cannot remove.
    bare->hasIterator = true;
    bare->size = 2;
    Use(bare).RemoveItem(0);
    EXPECT_EQ(List().m_DataStrategy->GetCount(), 2);
    EXPECT_TRUE(log.Contains("W: ListCtrlPlaneStratagy::RemoveItem: the content cannot remove items: 0"));
    // Still just the refresh from the first removal: neither refused one reached the fill
    // strategy.
    EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"Refresh 0-2"}));
}

TEST_F(ListCtrlPlaneStrategyTest, ThePlaneIgnoresListeners) {
    bool called = false;
    ListCtrlDataStrategy& plane = Use(PlainArray({"a"}));
    plane.SetListener(MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
                          [&called](shared_ptr<SceneDataProvider>) { called = true; })
                          .GetImpl());
    plane.Detach();
    // Neither the request nor the detach calls the listener, and the items are still counted after
    // both.
    plane.Request({0, 0});
    EXPECT_FALSE(called);
    EXPECT_EQ(plane.GetCount(), 1);
}

// ---- Future ----

TEST_F(ListCtrlPlaneStrategyTest, TheFutureLoadsUntilReadyThenFollowsEveryReadyEvent) {
    const shared_ptr<EventfulArray> content = Array({});
    List().SetContent(content, "", 0);
    EXPECT_TRUE(List().m_DataStrategy->IsLoading());
    // A rebuild while the future is pending shows the loading element and runs no script.
    List().Rebuild(false);
    EXPECT_EQ(Shown(List()), (std::vector<std::string>{"Loading"}));
    EXPECT_TRUE(Called().empty());

    content->Add("a");
    content->Add("b");
    // The elements were added before firing because the strategy takes the count when the event
    // arrives. The list then rebuilds by itself, with no Rebuild call here.
    content->ready.Fire(content);
    EXPECT_FALSE(List().m_DataStrategy->IsLoading());
    EXPECT_EQ(List().m_DataStrategy->GetCount(), 2);
    EXPECT_EQ(Shown(List()), (std::vector<std::string>{"item", "item"}));
    EXPECT_EQ(Called(), (std::vector<std::string>{"changed"}));

    // Subscribed again: the content may refresh itself later.
    content->Add("c");
    content->ready.Fire(content);
    EXPECT_EQ(List().m_DataStrategy->GetCount(), 3);
    EXPECT_EQ(Shown(List()).size(), 3u);
    // One grid for each ready event; the rebuild during loading built none.
    EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"Build grid", "Build grid"}));
}

TEST_F(ListCtrlPlaneStrategyTest, AFailedEventEndsLoadingEmpty) {
    const shared_ptr<EventfulArray> content = Array({"a"});
    List().SetContent(content, "", 0);
    // The array still holds "a", yet after the failure the strategy counts 0 and the list shows
    // its empty element.
    content->failed.Fire(content);
    EXPECT_FALSE(List().m_DataStrategy->IsLoading());
    EXPECT_EQ(List().m_DataStrategy->GetCount(), 0);
    EXPECT_EQ(Shown(List()), (std::vector<std::string>{"Empty"}));
    // From Rebuild and from ApplyContent.
    EXPECT_EQ(Called(), (std::vector<std::string>{"empty", "empty", "changed"}));
}

TEST_F(ListCtrlPlaneStrategyTest, AListenerSetBeforeTheFirstReadyEventIsCalledOnce) {
    const shared_ptr<EventfulArray> content = Array({"a"});
    ListCtrlDataStrategy& future = Use(content);
    std::vector<std::string> heard;
    // Each listener records its own name and whether it was given a provider, so the result tells
    // which one ran and with what.
    const auto listen = [&heard](const char* name) {
        return MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
                   [&heard, name](shared_ptr<SceneDataProvider> provider) {
                       heard.push_back(name + std::string(provider ? ":provider" : ":null"));
                   })
            .GetImpl();
    };
    future.SetListener(listen("first"));
    future.SetListener(listen("second"));  // replaces the first
    future.SetListener(make_shared<AbsoluteDataProvider>());  // not a function: no listener
    future.SetListener(listen("third"));
    content->ready.Fire(content);
    // The listener is dropped after its first call, so this second event adds no entry.
    content->ready.Fire(content);
    EXPECT_EQ(heard, (std::vector<std::string>{"third:provider"}));
}

TEST_F(ListCtrlPlaneStrategyTest, RemoveItemWhilePendingOnlyAppliesTheContentAgain) {
    const shared_ptr<EventfulArray> content = Array({"a", "b", "c"});
    List().SetContent(content, "", 0);
    // Before the ready event the array must stay as it is, so all three elements remain.
    List().m_DataStrategy->RemoveItem(0);
    EXPECT_EQ(content->m_Elements.size(), 3u);
    EXPECT_EQ(Called(), (std::vector<std::string>{"changed"}));  // the content still has its items

    content->ready.Fire(content);
    // Both records are emptied so that the checks below see only the second removal.
    app.values->called.clear();
    journal.calls.clear();
    List().m_DataStrategy->RemoveItem(0);
    EXPECT_EQ(content->m_Elements.size(), 2u);
    EXPECT_EQ(List().m_DataStrategy->GetCount(), 2);
    // Removing index 0 refreshes 0 - 1 to 0 + 1, with the lower end not clamped to 0. Unlike the
    // plane, the future also builds the grid again afterwards.
    EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"Refresh -1-1", "Build grid"}));
    EXPECT_EQ(Called(), (std::vector<std::string>{"changed"}));
}

TEST_F(ListCtrlPlaneStrategyTest, OnceTheStrategyIsGoneItsFuturesCallNothing) {
    const shared_ptr<EventfulArray> content = Array({"a"});
    const shared_ptr<Future> ready = content->GetEvent("");
    const shared_ptr<Future> failed = content->GetEvent("Failed");
    // Created directly and not through SetContent, so the list does not take part and the reset
    // below lets go of the strategy.
    shared_ptr<ListCtrlDataStrategy> future = ListCtrlFutureStratagy::Create(List(), content, ready, failed);
    ASSERT_TRUE(future->IsLoading());
    future.reset();
    // The test still holds both futures, so these events do arrive at them; their callbacks must
    // not touch the destroyed strategy or the list.
    content->ready.Fire(content);
    content->failed.Fire(content);
    EXPECT_TRUE(Called().empty());
    EXPECT_TRUE(Shown(List()).empty());

    // Detach drops the subscriptions of a live strategy.
    List().SetContent(content, "", 0);
    List().m_DataStrategy->Detach();
    content->ready.Fire(content);
    // After Detach the ready event no longer gets through, so the strategy stays in its loading
    // state and the list is not told.
    EXPECT_TRUE(List().m_DataStrategy->IsLoading());
    EXPECT_TRUE(Called().empty());
}

}  // namespace
}  // namespace mirel::tm
