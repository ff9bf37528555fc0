/*
 * Checks the providers that combine a list with a second provider, and the one that picks an index
 * by a condition. IteratorMixDataProvider walks the items of its source and wraps them with the
 * mixer, so a lookup on a wrapped item tries the item and then the mixer; iterators made by its
 * data windows are wrapped in the same way. MixSelection tries its condition on the source's items
 * in order and answers the index of the first match, or else a stored index. The tests build
 * sources from small in-memory providers, and the last ones read and write the same classes as
 * XML.
 */
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/MixProviders.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/StockProviders.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/App/StockProviderClasses.h"
#include "Serialization/VariantSerializator.h"
#include "Serialization/XmlReader.h"
#include "TestSupport/StockProviderXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm::data_provider {
namespace {

using stock::Str;

// An item of type `type` holding the int "Id" and, when given, "Title".
shared_ptr<SceneDataProvider> Item(const char* type, int32_t id, const char* title = nullptr) {
    shared_ptr<AbsoluteDataProvider> item(new AbsoluteDataProvider(type));
    item->m_Values.emplace("Id", variant(id));
    // Without a title the value is absent rather than empty, which lets a lookup on the mixed item
    // fall through to the mixer.
    if (title) item->m_Values.emplace("Title", variant(CStringA(title)));
    return item;
}

shared_ptr<ElementsArray> List(std::initializer_list<shared_ptr<SceneDataProvider>> items) {
    shared_ptr<ElementsArray> list = ElementsArray::Create();
    // The list shares the item pointers instead of copying the items, so tests can compare by
    // identity.
    for (const auto& item : items) list->m_Elements.push_back(item);
    return list;
}

// The mixer: the screen's state.
shared_ptr<AbsoluteDataProvider> State() {
    shared_ptr<AbsoluteDataProvider> state(new AbsoluteDataProvider("State"));
    // The items made by Item have no "Focused", so a 1 in a walked row can come from the mixer
    // alone.
    state->m_Values.emplace("Focused", variant(1));
    state->m_Values.emplace("Title", variant(CStringA("from state")));
    state->m_Values.emplace("Settings", variant(shared_ptr<SceneDataProvider>(new AbsoluteDataProvider("Settings"))));
    return state;
}

// At each position of the walk: the item's type, "Title" and "Focused", or "-" for no item.
std::vector<std::string> Walk(const shared_ptr<SceneDataIterator>& items) {
    std::vector<std::string> rows;
    // A null iterator and an empty one both give no rows; tests that care about the difference
    // check the pointer themselves.
    if (!items) return rows;
    // The limit of 16 steps ends the walk if an iterator never becomes invalid. A longer list
    // would be cut short.
    for (int32_t step = 0; items->IsValid() && step < 16; ++step, items->Next()) {
        shared_ptr<SceneDataProvider> item = items->GetItem(TDesC8());
        if (!item) {
            rows.push_back("-");
            // The loop header still advances the iterator after this, so a null item does not
            // stall the walk.
            continue;
        }
        // The "?" and -1 remain when neither the item nor the mixer answers. A full row reads like
        // "Channel|One|1".
        CStringA title("?");
        int32_t focused = -1;
        item->GetStringId("Title", title);
        item->GetInt("Focused", focused);
        rows.push_back(Str(item->GetType()) + "|" + Str(title) + "|" + std::to_string(focused));
    }
    return rows;
}

TEST(IteratorMixTest, MixesEveryItemWithTheMixer) {
    auto list = List({Item("Channel", 1, "One"), Item("Channel", 2)});
    IteratorMixDataProvider mix(list, State(), TDesC8());
    // The first item's own title wins over the mixer's; the second has none, so "from state" shows
    // through.
    EXPECT_EQ(Walk(mix.GetItemsIterator("")),
              (std::vector<std::string>{"Channel|One|1", "Channel|from state|1"}));

    // The forced type replaces the items' own.
    mix.m_ForceType = "Tile";
    EXPECT_EQ(Walk(mix.GetItemsIterator("")), (std::vector<std::string>{"Tile|One|1", "Tile|from state|1"}));

    // The mixed item names its two parts.
    shared_ptr<SceneDataIterator> items = mix.GetItemsIterator("");
    shared_ptr<SceneDataProvider> mixed = items->GetItem("");
    EXPECT_EQ(mixed->GetItem("primary"), list->m_Elements[0]);
    EXPECT_EQ(mixed->GetItem("secondary"), mix.m_Mixer);
    EXPECT_EQ(items->Size(), 2);
    EXPECT_TRUE(items->Seek(1));
    // After Seek(1) the mixed item wraps the second element, so "Id" is 2.
    EXPECT_EQ(items->GetItem("")->GetInt("Id"), 2);
}

TEST(IteratorMixTest, WithoutMixerTheWalkHasNullItems) {
    IteratorMixDataProvider mix(List({Item("Channel", 1), Item("Channel", 2), Item("Channel", 3)}), nullptr,
                                TDesC8());
    // The walk keeps the length of the source even though it has nothing to mix: all three
    // positions are valid and hold null, so a valid iterator does not promise an item.
    EXPECT_EQ(Walk(mix.GetItemsIterator("")), (std::vector<std::string>{"-", "-", "-"}));
    EXPECT_EQ(mix.GetItemsIterator("")->Size(), 3);
}

TEST(IteratorMixTest, WithoutSourceThereIsNothingToWalk) {
    IteratorMixDataProvider mix(nullptr, State(), TDesC8());
    EXPECT_EQ(mix.GetItemsIterator(""), nullptr);
    EXPECT_EQ(mix.CreateDataWindow(""), nullptr);
    EXPECT_EQ(mix.GetEvent(""), nullptr);
    EXPECT_FALSE(mix.GetFunctor("SaveValue:a:b"));

    // A source without that list gives a walk that is never valid.
    IteratorMixDataProvider empty(Item("Channel", 1), State(), TDesC8());
    // The two cases differ for callers: without a source the iterator is null, while a source that
    // lacks the list gives an empty iterator.
    shared_ptr<SceneDataIterator> items = empty.GetItemsIterator("Items");
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->IsValid());
    EXPECT_EQ(items->Size(), 0);
    EXPECT_FALSE(items->Seek(0));
    EXPECT_EQ(items->GetItem(""), nullptr);
}

TEST(IteratorMixTest, LookupsAskTheSourceThenTheMixer) {
    shared_ptr<AbsoluteDataProvider> source(new AbsoluteDataProvider("Source"));
    source->m_Values.emplace("Count", variant(4));
    source->m_Values.emplace("Focused", variant(0));
    shared_ptr<AbsoluteDataProvider> state = State();
    // Held by a shared pointer, unlike the mixes above, because GetItem("Self") returns a shared
    // pointer to the mix itself.
    shared_ptr<IteratorMixDataProvider> mix(new IteratorMixDataProvider(source, state, TDesC8()));

    // "Self" has to be the whole first step of the path. What follows the ':' is ignored, while
    // "Selfish" is an ordinary name that neither provider has.
    for (const char* self : {"Self", "Self:", "Self:anything:at:all"}) EXPECT_EQ(mix->GetItem(self), mix) << self;
    EXPECT_EQ(mix->GetItem("Selfish"), nullptr);
    EXPECT_EQ(mix->GetItem("Settings"), state->GetItem("Settings"));  // only the mixer has it
    EXPECT_EQ(mix->GetItem("Nothing"), nullptr);

    int32_t value = -1;
    EXPECT_TRUE(mix->GetInt("Count", value));
    EXPECT_EQ(value, 4);
    // A zero in the source is still an answer: the result is 0 and not the mixer's 1.
    EXPECT_TRUE(mix->GetInt("Focused", value));  // the source first
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(mix->GetInt("Nothing", value));
    // The failed lookup left the output as it was, at the 0 from the call before.
    EXPECT_EQ(value, 0);
    // The mix has no forced type here and does not borrow the source's type "Source".
    EXPECT_TRUE(mix->GetType().IsEmpty());

    // Functors come from the source only.
    mix->GetFunctor("SaveValue:Count:nine")();
    // The functor was created and run in one expression. It put the text "nine" in place of the
    // integer 4, in the source and not in the mix.
    EXPECT_EQ(Str(source->GetStringId("Count")), "nine");
    CStringA text;
    EXPECT_FALSE(mix->GetStringId("Count", text));  // other getters answer nothing
    EXPECT_FALSE(mix->GetFunctor("Nothing"));
}

// A window over a fixed list; writes each call to a log and answers RequestOffset with 2.
class Window final : public SceneDataWindow {
public:
    explicit Window(shared_ptr<ElementsArray> items) : m_Items(std::move(items)) {}

    shared_ptr<SceneDataIterator> CreateIterator() override { return m_Items->GetItemsIterator(""); }
    // These figures have nothing to do with the list behind the window, so seeing them outside
    // proves that the call was passed on and not worked out from the items.
    std::pair<int32_t, int32_t> GetLoadedRange() override { return {4, 5}; }
    int32_t GetTotalSize() override { return 40; }
    bool IsComplete() override { return true; }
    bool IsLoading() override { return true; }
    void CancelLoading() override { log.push_back("CancelLoading"); }
    // Logs the arguments exactly as they arrive, which shows whether the outer window changed them
    // on the way.
    void SetWindow(int32_t chunk, int32_t distance, int32_t third) override {
        log.push_back("SetWindow " + std::to_string(chunk) + " " + std::to_string(distance) + " " +
                      std::to_string(third));
    }
    int32_t RequestOffset(int32_t index) override {
        log.push_back("RequestOffset " + std::to_string(index));
        return 2;
    }
    int32_t LoadNext() override { return 2; }
    int32_t LoadPrevious() override { return 0; }
    bool RemoveByIndex(int32_t index) override { return index == 1; }

    // Lets a test raise the change notification from outside. The last of the four figures is
    // newLast, 2.
    void Changed() { NotifyChanged(Changes{0, 1, 0, 2}); }

    std::vector<std::string> log;

private:
    shared_ptr<ElementsArray> m_Items;
};

// Answers a window for any name.
class Paged final : public SceneDataProvider {
public:
    using DataSource::GetType;
    TDesC8 GetClassName() const override { return "Paged"; }
    // Declaring this overload would hide the other GetType of the base, which is why the using
    // declaration above brings it back.
    const TypeDesc* GetType() const override { return nullptr; }
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8&) override { return window; }
    // Public so that a test can replace it, also with null to stand for a source that offers no
    // window.
    shared_ptr<Window> window;
};

TEST(MixWindowTest, PassesEverythingToTheInnerWindowAndMixesItsIterators) {
    shared_ptr<Paged> paged(new Paged());
    paged->window = shared_ptr<Window>(new Window(List({Item("Channel", 1, "One")})));
    IteratorMixDataProvider mix(paged, State(), "Tile");

    shared_ptr<SceneDataWindow> window = mix.CreateDataWindow("Items");
    // The getters for chunk, distance and third value are called on the concrete class, so the
    // window is cast to it once here.
    auto* mixed = dynamic_cast<MixDataWindow*>(window.get());
    ASSERT_NE(mixed, nullptr);
    // The row shows all three parts: the forced type, the item's own title and "Focused" from the
    // mixer.
    EXPECT_EQ(Walk(window->CreateIterator()), (std::vector<std::string>{"Tile|One|1"}));

    EXPECT_EQ(window->RequestOffset(7), 2);
    EXPECT_EQ(window->LoadNext(), 2);
    EXPECT_EQ(window->LoadPrevious(), 0);
    EXPECT_EQ(window->GetLoadedRange(), std::make_pair(4, 5));
    EXPECT_EQ(window->GetTotalSize(), 40);
    EXPECT_TRUE(window->IsComplete());
    EXPECT_TRUE(window->IsLoading());
    EXPECT_TRUE(window->RemoveByIndex(1));
    EXPECT_FALSE(window->RemoveByIndex(0));
    window->CancelLoading();

    EXPECT_EQ(mixed->GetChunk(), 10);  // the defaults until SetWindow
    EXPECT_EQ(mixed->GetDistance(), 10);
    EXPECT_EQ(mixed->GetThird(), -1);
    // The outer window stores the default in place of the -1 chunk, but hands the original -1 to
    // the inner window, as the log below shows.
    window->SetWindow(-1, 3, 8);
    EXPECT_EQ(mixed->GetChunk(), SceneDataWindow::kDefaultChunk);
    EXPECT_EQ(mixed->GetDistance(), 3);
    EXPECT_EQ(mixed->GetThird(), 8);
    EXPECT_EQ(paged->window->log,
              (std::vector<std::string>{"RequestOffset 7", "CancelLoading", "SetWindow -1 3 8"}));

    // The callback lands in the inner window, which calls it.
    int32_t calls = 0;
    window->SetChangedCallback(MakeStaticFunction<void, SceneDataWindow::Changes>(
        [&calls](SceneDataWindow::Changes changes) { calls += changes.newLast; }));
    paged->window->Changed();
    // The callback adds newLast instead of counting calls, so a single notification gives 2 and
    // shows that the change data arrives intact.
    EXPECT_EQ(calls, 2);

    // No window from the source: none from the mix.
    paged->window = nullptr;
    EXPECT_EQ(mix.CreateDataWindow("Items"), nullptr);
}

TEST(MixSelectionTest, SelectsTheFirstItemWhoseConditionHolds) {
    shared_ptr<CalculatorService> calculator(new CalculatorService());
    calculator->RegisterBuiltins();
    MixSelection selection(calculator);
    // Two items have the Id 7, at indexes 2 and 3; the first of them has to win.
    selection.m_Source = List({Item("Channel", 5), Item("Channel", 6), Item("Channel", 7), Item("Channel", 7)});
    // An index outside the four items, so a 9 in the result can only be the stored value.
    selection.m_SelectedItem = 9;

    struct Case {
        const char* condition;
        int32_t selected;
    };
    // GetInt in a condition reads from the item being tried. An empty condition, one that holds
    // for no item and one with an unknown function all fall back to the stored 9, and the lookup
    // still returns true.
    for (const Case& c : {Case{"GetInt('Id') == 7", 2}, Case{"GetInt('Id') == 5", 0}, Case{"", 9},
                          Case{"GetInt('Id') == 8", 9}, Case{"NoSuchFunction(1)", 9}}) {
        // The condition is changed on the same object between lookups, so the answer has to follow
        // it and not an earlier result.
        selection.m_Condition = c.condition;
        int32_t value = -1;
        EXPECT_TRUE(selection.GetInt("SelectedItem", value)) << c.condition;
        EXPECT_EQ(value, c.selected) << c.condition;
    }
    int32_t other = -1;
    EXPECT_FALSE(selection.GetInt("Selected", other));
    EXPECT_EQ(other, -1);

    // The source passes through.
    EXPECT_NE(selection.GetItemsIterator(""), nullptr);
    EXPECT_EQ(selection.GetItem("First"), selection.m_Source->GetItem("First"));

    // Without a calculator service no condition holds.
    MixSelection alone;
    alone.m_Source = selection.m_Source;
    alone.m_Condition = "GetInt('Id') == 7";
    alone.m_SelectedItem = 4;
    // With a calculator the answer would be 2, the index of the first item with Id 7; the stored 4
    // shows that the condition was not applied.
    EXPECT_EQ(alone.GetInt("SelectedItem"), 4);
    // Without a source only the stored value remains.
    MixSelection empty(calculator);
    empty.m_Condition = "1 == 1";
    // The condition would hold for any item, but there is none to try it on, so the default stored
    // index 0 is the answer.
    EXPECT_EQ(empty.GetInt("SelectedItem"), 0);
    EXPECT_EQ(empty.GetItem("First"), nullptr);
    EXPECT_EQ(empty.GetItemsIterator(""), nullptr);
    EXPECT_EQ(empty.CreateDataWindow(""), nullptr);
}

TEST(MixDeclaredInXmlTest, IteratorMixReadsItsSourceAndMixer) {
    // The source is the direct child element, while the mixer sits inside MixProvider. A Counter
    // with Number 3 walks 0, 1, 2.
    auto mix = stock::ReadProviderAs<IteratorMixDataProvider>(R"(
        <IteratorMixDataProvider Name="tiles" ForceType="Tile">
          <Counter Number="3"/>
          <MixProvider><AbsoluteDataProvider Name="state" Type="State"><Pair Key="Focused" Value="x"/></AbsoluteDataProvider></MixProvider>
        </IteratorMixDataProvider>)");
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->m_Name, "tiles");
    EXPECT_EQ(mix->m_ForceType, "Tile");
    ASSERT_NE(mix->m_Mixer, nullptr);
    EXPECT_EQ(mix->m_Mixer->m_Name, "state");
    EXPECT_EQ(stock::WalkInts(mix->GetItemsIterator("")), (std::vector<int32_t>{0, 1, 2}));
    // Whatever name the iterator is asked for here, the result is still the mixed item, with the
    // forced type and the mixer as its second part.
    shared_ptr<SceneDataProvider> first = mix->GetItemsIterator("")->GetItem("index");
    EXPECT_EQ(Str(first->GetType()), "Tile");
    EXPECT_EQ(first->GetItem("secondary"), mix->m_Mixer);
}

TEST(MixDeclaredInXmlTest, MixSelectionReadsItsConditionAndSource) {
    auto selection = stock::ReadProviderAs<MixSelection>(
        R"(<MixSelection Name="sel" SelectedItem="3" Condition="1 == 2"><Counter Number="5"/></MixSelection>)");
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->m_Name, "sel");
    EXPECT_EQ(selection->m_SelectedItem, 3);
    EXPECT_EQ(selection->m_Condition, "1 == 2");
    // The calculator is not part of the XML and stays null after reading, so "SelectedItem"
    // answers the stored 3 without the condition.
    EXPECT_EQ(selection->m_Calculator, nullptr);
    EXPECT_EQ(stock::WalkInts(selection->GetItemsIterator("")), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(selection->GetInt("SelectedItem"), 3);
}

// Writes the provider as a skin file declares it and reads it back.
template <class T>
shared_ptr<T> WriteAndRead(const shared_ptr<SceneDataProvider>& provider, std::string* written) {
    *written = stock::WriteProvider(provider);
    // The XML also goes back to the caller, so that a failed expectation can print it.
    return stock::ReadProviderAs<T>(*written);
}

TEST(MixDeclaredInXmlTest, WrittenFormsReadBack) {
    RegisterStockProviders();
    shared_ptr<IteratorMixDataProvider> mix(
        new IteratorMixDataProvider(shared_ptr<SceneDataProvider>(new Counter(2)), State(), TDesC8()));
    mix->m_Name = "m";
    std::string xml;
    auto back = WriteAndRead<IteratorMixDataProvider>(mix, &xml);
    ASSERT_NE(back, nullptr) << xml;
    EXPECT_EQ(xml.find("ForceType"), std::string::npos) << xml;  // empty: left out
    EXPECT_NE(xml.find("<MixProvider>"), std::string::npos) << xml;
    EXPECT_EQ(back->m_Name, "m");
    ASSERT_NE(back->m_Mixer, nullptr);
    EXPECT_EQ(Str(back->m_Mixer->GetType()), "State");
    // The source survives the round trip too: Counter(2) walks 0 and 1 again.
    EXPECT_EQ(stock::WalkInts(back->GetItemsIterator("")), (std::vector<int32_t>{0, 1}));

    shared_ptr<MixSelection> selection(new MixSelection());
    selection->m_Source = shared_ptr<SceneDataProvider>(new Counter(4));
    selection->m_SelectedItem = 2;
    auto selectionBack = WriteAndRead<MixSelection>(selection, &xml);
    ASSERT_NE(selectionBack, nullptr) << xml;
    // An empty condition is left out of the XML, just like the empty forced type above.
    EXPECT_EQ(xml.find("Condition"), std::string::npos) << xml;
    EXPECT_EQ(selectionBack->m_SelectedItem, 2);
    EXPECT_EQ(stock::WalkInts(selectionBack->GetItemsIterator("")), (std::vector<int32_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace mirel::tm::data_provider
