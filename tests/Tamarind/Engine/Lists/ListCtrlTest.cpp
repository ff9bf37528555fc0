// The list control, its strategy choice and its list component, with
// recording strategies in place of the concrete ones: static content, the
// selection, the functors, borders, child lists and the menu's list seams.

#include "Core/Functor.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/GuiListCtrlComponent.h"
#include "Engine/Lists/ListCtrlStrategy.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/AnimatedVariableImpl.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/FocusKit.h"
#include "TestSupport/ListCtrlKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/MenuParts.h"
#include "TestSupport/SceneXml.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Takes pointer and length as they are, so the text needs no terminating zero; the result is a
// plain std::string that gtest can compare and print.
std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Goes into the same journal as the calls of the recording strategies, so a test can check the
// order in which content and fill strategy were asked.
void Note(const std::string& call) { NoteListCall(call); }
const std::string& kScripts = kListScripts;

// One item: its type, "Code" i * 10 + 2 and "Id" i * 21; fires its unnamed event on demand.
class TestItem final : public SceneDataProvider {
public:
    // The index alone decides what the item answers; the type is the name under which the list
    // looks for a template, so "item" finds one and "poster" does not.
    TestItem(std::string type, int32_t index) : m_Type(std::move(type)), m_Index(index) {}
    TDesC8 GetClassName() const override { return "TestItem"; }
    const TypeDesc* GetType() const override { return nullptr; }
    TDesC8 GetType() override { return TDesC8(m_Type.data(), int32_t(m_Type.size())); }
    void Serialize(ISerializator&) override {}
    // Answers the unnamed event alone and gives null for a named one. The future comes from the
    // public `events` holder, so a test can fire it on the very item the list subscribed to.
    shared_ptr<Future> GetEvent(const TDesC8& name) override {
        return name.IsEmpty() ? events.CreateFuture() : nullptr;
    }
    // Both numbers derive from the index: item 2 has Code 22 and Id 42, item 4 has Code 42 and Id
    // 84. The text "42" therefore names a different item under each field, which the test of
    // selecting by id relies on. An unknown name leaves -1 in place and returns false with `value`
    // untouched.
    bool GetStringId(const TDesC8& name, CStringA& value) override {
        int32_t number = -1;
        if (name == TDesC8("Code")) number = m_Index * 10 + 2;
        if (name == TDesC8("Id")) number = m_Index * 21;
        if (number < 0) return false;
        const std::string text = std::to_string(number);
        value = CStringA(TDesC8(text.data(), int32_t(text.size())));
        return true;
    }
    using SceneDataProvider::GetStringId;

    EventsHolder events;

private:
    std::string m_Type;
    int32_t m_Index;
};

// The content: "Count" items of type "item" ("Type" overrides), "Loading"
// while pending, "Selected" answered as "SelectedItem" when not negative.
class TestItems final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "TestItems"; }
    const TypeDesc* GetType() const override { return nullptr; }
    using SceneDataProvider::GetType;
    // The three numbers are attributes, so a scene can write <TestItems Count="5"/>. The items
    // themselves are not stored; Items() makes them from the count.
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("Count", count, MemberFlags::Attribute));
        s.Process(MakeMember("Loading", loading, MemberFlags::Attribute));
        s.Process(MakeMember("Selected", selected, MemberFlags::Attribute));
    }
    // While `selected` is negative the question goes unanswered and `value` stays as it was; the
    // list then keeps its own selection on a rebuild instead of taking one from here.
    bool GetInt(const TDesC8& name, int32_t& value) override {
        if (name != TDesC8("SelectedItem") || selected < 0) return false;
        value = selected;
        return true;
    }
    using SceneDataProvider::GetInt;
    // Notes the name and returns an empty functor, so the list goes on to ask its fill strategy
    // for the same name.
    Functor GetFunctor(const TDesC8& name) override {
        Note("content:" + S(name));
        return Functor();
    }
    // Fills the vector up to `count` on first use and hands out the same item objects afterwards,
    // so an item fetched by a test is the one the list shows. It grows when `count` is raised but
    // does not shrink when it is lowered.
    const ProviderVector& Items() {
        while (int32_t(items.size()) < count)
            items.push_back(make_shared<TestItem>("item", int32_t(items.size())));
        return items;
    }

    int32_t count = 0;
    int32_t loading = 0;
    int32_t selected = -1;
    ProviderVector items;
};

// The cast is unchecked: the list must have a content, and it must be a TestItems.
TestItems& ContentOf(ListCtrl& list) { return static_cast<TestItems&>(*list.m_Content); }

// Answers the list straight from a TestItems: its `loading` flag and item count decide between the
// loading, empty and filled states, and the journal's flag decides whether an index counts as
// available. Requests and the detach are just noted, so nothing arrives by itself.
class PlaneData final : public ListCtrlDataStrategy {
public:
    // The content must be a TestItems. For another provider the cast gives null, and the methods
    // below use the pointer without asking.
    PlaneData(ListCtrl* list, shared_ptr<SceneDataProvider> content)
        : ListCtrlDataStrategy(list), m_Content(dynamic_pointer_cast<TestItems>(content)) {}
    shared_ptr<SceneDataIterator> GetIterator() override {
        return shared_ptr<SceneDataIterator>(new StdSceneDataIterator(m_Content->Items()));
    }
    // Both ends are inclusive: five items give {0, 4}, and an empty content gives {0, -1}, a range
    // with its end before its start.
    ListCtrlRange GetRange() override { return {0, GetCount() - 1}; }
    // While loading the count is -1, meaning not known yet, which differs from 0 for a content
    // known to be empty.
    int32_t GetCount() override { return m_Content->loading ? -1 : int32_t(m_Content->Items().size()); }
    void Detach() override { Note("Detach"); }
    // Notes the first index of the range alone, so a request for index 4 reads "Request 4" in the
    // journal.
    void Request(ListCtrlRange range) override { Note("Request " + std::to_string(range.first)); }
    bool HasItems() override { return !m_Content->loading && !m_Content->Items().empty(); }
    bool IsLoading() override { return m_Content->loading != 0; }
    // Ignores the range and answers from the shared journal, so a test can make items count as not
    // yet there by flipping one flag, with the content itself unchanged.
    bool IsAvailable(ListCtrlRange) override { return g_ListJournal->available; }
    void SetListener(const shared_ptr<Referenced>&) override {}
    bool IndexOf(const shared_ptr<SceneDataProvider>&, int32_t&) override { return false; }
    // An index outside the items gives null rather than a failure: with three items, 2 is the last
    // that answers, while 3 and -5 get nothing.
    shared_ptr<SceneDataProvider> GetItem(int32_t index) override {
        return index >= 0 && index < int32_t(m_Content->Items().size()) ? m_Content->Items()[size_t(index)] : nullptr;
    }
    bool MoveElement(int32_t, int32_t) override { return false; }
    void RemoveItem(int32_t) override {}

private:
    shared_ptr<TestItems> m_Content;
};

// The recording fill strategies of the kit over the recording plane below.
class ListCtrlTest : public ListCtrlKit {
protected:
    ListCtrlTest() {
        // Makes the element name <TestItems> loadable, so the scenes below can carry their content
        // inline.
        RegisterObjectClass<SceneDataProvider, TestItems>("TestItems");
        ListCtrlStrategyCreators& creators = GetListCtrlStrategyCreators();
        // The window and future creators are cleared and the plane creator replaced, so the lists
        // of these tests work over the recording plane. This has to be in place before a list gets
        // its content.
        creators.window = nullptr;
        creators.future = nullptr;
        creators.plane = [](ListCtrl& list, const shared_ptr<SceneDataProvider>& content) {
            return shared_ptr<ListCtrlDataStrategy>(make_shared<PlaneData>(&list, content));
        };
    }

    // One list "list" with the scripts and a content of `count` items.
    ListCtrl& LoadList(const std::string& settings, int32_t count = -1) {
        // A negative count leaves the content element out, so the list has no content at all; a
        // count of 0 would still give it one, just empty.
        Load(ListXml("list", 1, settings,
                     kScripts + (count >= 0 ? "<TestItems Count=\"" + std::to_string(count) + "\"/>" : std::string())));
        // at() throws when the scene produced no list, which ends the test there instead of going
        // on with a bad reference. The reference holds while the scene and `lists` keep the list
        // alive.
        return *lists.at(0);
    }
};

// ---- Strategy choice and serialization ----

TEST(ListCtrlStrategyChoice, OnlyTheExactNamesPickTheirStrategyAndCentreWins) {
    struct Row {
        bool centre;
        const char* strategy;
        ListCtrlFillKind kind;
    };
    // A lower-case "raw", the shorter "Ra" and the longer "Raws" all fall back to Grid, so neither
    // case nor a partial match is forgiven. With `centre` set the name no longer matters.
    const Row rows[] = {
        {false, "Raw", ListCtrlFillKind::Raw},         {false, "Stretch", ListCtrlFillKind::Stretch},
        {false, "Column", ListCtrlFillKind::Column},   {false, "raw", ListCtrlFillKind::Grid},
        {false, "Grid", ListCtrlFillKind::Grid},       {false, "", ListCtrlFillKind::Grid},
        {false, "Raws", ListCtrlFillKind::Grid},       {false, "Ra", ListCtrlFillKind::Grid},
        {true, "Column", ListCtrlFillKind::Centric},   {true, "", ListCtrlFillKind::Centric},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ChooseFillStrategy(row.centre, row.strategy), row.kind) << row.strategy << " " << row.centre;
}

TEST_F(ListCtrlTest, SettingsReadFromTheSceneAndWriteInTheirOrder) {
    ListCtrl& list = LoadList(R"(Strategy="Column" Scroll="down" CategoryId="Id" HideSelection="0" CycledList="1"
                                 ScrollAnimatedItem="T%d" GenerateCategory="current" ContentId="cid")");
    EXPECT_EQ(list.m_Scroll, FocusDown);
    EXPECT_EQ(S(list.m_Strategy), "Column");
    EXPECT_EQ(list.m_HideSelection, 0);
    EXPECT_EQ(list.m_CycledList, 1);
    ASSERT_TRUE(list.m_Generator);

    const std::string xml = WriteXml(scene, "Scene");
    // Listed in the order they must be written. The trailing "=" is needed: without it "Scroll"
    // would already match inside "ScrollAnimatedItem".
    const std::vector<std::string> keys = {"ScrollAnimatedItem=", "HideSelection=", "CycledList=", "Strategy=",
                                           "GenerateCategory=", "CategoryId=", "Scroll=", "ContentId="};
    size_t last = 0;
    for (const std::string& key : keys) {
        // The search starts from the beginning each time and the hit must lie behind the previous
        // one, so a key written too early fails here.
        const size_t at = xml.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_LT(xml.find("<Generator"), xml.find("<Scripts"));
    EXPECT_LT(xml.find("<Scripts"), xml.find("<TestItems"));
}

TEST_F(ListCtrlTest, ScrollReadsTheFourNamesAndWritesUnknownOutsideThem) {
    // "Down" and "north" are not among the four names and end up as FocusLeft, so the match is
    // case-sensitive and left is the fallback.
    const std::pair<const char*, FocusDirection> rows[] = {
        {"left", FocusLeft}, {"right", FocusRight}, {"up", FocusUp}, {"down", FocusDown}, {"Down", FocusLeft},
        {"north", FocusLeft}};
    std::string body;
    // Gives each row a list of its own with a distinct name and number, so lists[i] can be checked
    // against rows[i] after a single load.
    for (size_t i = 0; i < std::size(rows); ++i)
        body += ListXml("l" + std::to_string(i), int(i + 1), std::string("Scroll=\"") + rows[i].first + "\"", "");
    Load(body);
    ASSERT_EQ(lists.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(lists[i]->m_Scroll, rows[i].second) << rows[i].first;

    // Reading cannot produce a value outside the four directions, so it is cast in by hand to
    // reach the "Unknown" branch of the writer.
    lists[0]->m_Scroll = static_cast<FocusDirection>(7);
    EXPECT_NE(WriteXml(scene, "Scene").find("Scroll=\"Unknown\""), std::string::npos);
}

TEST_F(ListCtrlTest, HandlersComeFromTheScriptsAndTheFirstOfTwoEqualNamesBinds) {
    ListCtrl& list = LoadList("");
    Start(list);
    // Handlers are bound by script name when the list starts. "OnTop" has no script here, so its
    // slot stays empty, and that later decides whether a border counts as handled.
    ASSERT_TRUE(list.m_Handlers[ListCtrl::kOnLeft]);
    EXPECT_FALSE(list.m_Handlers[ListCtrl::kOnTop]);
    list.RunHandler(ListCtrl::kOnLeft);
    list.RunHandler(ListCtrl::kAfterLast);
    EXPECT_EQ(Called(), (std::vector<std::string>{"left", "afterLast"}));
    EXPECT_EQ(S(ListCtrl::HandlerScriptName(ListCtrl::kAfterLast)), "AfterLast");
    // The list's component joined the services' applier.
    ASSERT_EQ(host->components.size(), 1u);
    EXPECT_EQ(host->components[0].get(), static_cast<Component*>(list.m_Component.get()));
    EXPECT_EQ(S(list.m_Component->m_Name), "list");
}

// ---- Static content and rebuilds ----

TEST_F(ListCtrlTest, StaticScenesStandInForMissingPendingAndEmptyContent) {
    ListCtrl& list = LoadList("");
    Start(list);
    // With no content set, the "Empty" scene appears but the script for an empty list does not
    // run, unlike the last case below, where an empty content is really there.
    list.Rebuild(false);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Empty"}));
    EXPECT_EQ(list.m_Selection, kListNoSelection);
    EXPECT_TRUE(Called().empty());

    // A pending content reports a count of -1 and IsLoading, so the list can tell it from an empty
    // one and runs no script yet.
    shared_ptr<TestItems> pending = make_shared<TestItems>();
    pending->loading = 1;
    list.SetContent(pending, "", 0);
    list.Rebuild(false);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Loading"}));
    EXPECT_TRUE(Called().empty());

    list.SetContent(make_shared<TestItems>(), "", 0);
    list.Rebuild(false);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Empty"}));
    EXPECT_EQ(Called(), (std::vector<std::string>{"empty"}));
    // A static scene needs no tiles, so no fill strategy is made for it.
    EXPECT_FALSE(list.m_FillStrategy);
}

TEST_F(ListCtrlTest, AMissingTemplateIsLoggedAndShowsNothing) {
    ListCtrl& list = LoadList("");
    Start(list);
    auto& items = list.m_Generator->m_Items;
    // Takes the "Empty" template out of the generator, so the list finds nothing to show for a
    // missing content and has to cope with that.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const shared_ptr<BaseSGElement>& e) { return e->m_Name == TDesC8("Empty"); }),
                items.end());
    LogCapture log;
    list.Rebuild(false);
    EXPECT_TRUE(Shown(list).empty());
    EXPECT_TRUE(log.Contains("W: ListCtrl::ShowStatic: element not found: Empty"));
}

TEST_F(ListCtrlTest, NullContentShowsEmptyInsteadOfFailing) {
    ListCtrl& list = LoadList("");
    Start(list);
    // Setting null leaves the list without a data strategy, so the update that follows must not
    // count on having one.
    list.SetContent(nullptr, "", 0);
    EXPECT_FALSE(list.m_DataStrategy);
    LogCapture log;
    // Applying shows the static scene first and reports the change afterwards, hence "empty"
    // before "changed". The warning comes from the focus step, which finds no item to focus.
    list.ApplyContent(nullptr, false);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Empty"}));
    EXPECT_EQ(Called(), (std::vector<std::string>{"empty", "changed"}));
    EXPECT_TRUE(log.Contains("W: No Items in list"));
}

TEST_F(ListCtrlTest, RebuildBuildsTheChosenStrategyAndTakesTheProvidersSelection) {
    ListCtrl& list = LoadList("Strategy=\"Stretch\"", 5);
    Start(list);
    // Set before the rebuild to tell two cases apart: while the provider has no answer the 1
    // survives, and once it answers 3 below that value replaces the list's own.
    list.m_Selection = 1;
    list.Rebuild(false);
    EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"Build stretch"}));
    EXPECT_EQ(Shown(list).size(), 5u);
    EXPECT_EQ(list.m_Selection, 1);  // the provider has no "SelectedItem"
    EXPECT_TRUE(list.m_RearrangeStrategy);

    ContentOf(list).selected = 3;
    list.Rebuild(false);
    EXPECT_EQ(list.m_Selection, 3);
    EXPECT_EQ(Shown(list).size(), 5u);  // a rebuild starts from a cleared target
}

TEST_F(ListCtrlTest, ItemsWithoutTemplateUseThePlugItem) {
    ListCtrl& list = LoadList("");
    Start(list);
    LogCapture log;
    // The three calls cover a type with a template, a type without one and no provider at all. The
    // last two still yield an element, so a gap in the skin shows a plug tile and a log line
    // rather than a hole.
    EXPECT_EQ(S(list.GenerateItem(make_shared<TestItem>("item", 0), 0)->m_Name), "item");
    EXPECT_EQ(S(list.GenerateItem(make_shared<TestItem>("poster", 0), 0)->m_Name), "PlugItem");
    EXPECT_EQ(S(list.GenerateItem(nullptr, 0)->m_Name), "PlugItem");
    EXPECT_TRUE(log.Contains("W: Can't generate item: poster"));
    EXPECT_TRUE(log.Contains("W: Can't generate item: null data provider"));
}

TEST_F(ListCtrlTest, UpdatingContentFocusesTheSelectedItemOrLogsWithoutOne) {
    ListCtrl& list = LoadList("", 3);
    Start(list);
    list.m_Selection = 2;
    list.ApplyContent(list.m_Content, false);
    ASSERT_TRUE(FillOf(list));
    // Both sides are compared as Focusable pointers. The item has several bases, so its own
    // address need not equal that of its Focusable part.
    EXPECT_EQ(host->GetFocused().get(), static_cast<Focusable*>(FillOf(list)->items[2].get()));
    EXPECT_EQ(Called(), (std::vector<std::string>{"changed"}));

    LogCapture log;
    // An empty content leaves nothing to focus, so the same update path ends in the warning.
    list.SetContent(make_shared<TestItems>(), "", 0);
    list.DoUpdateContent(false);
    EXPECT_TRUE(log.Contains("W: No Items in list"));
}

// ---- The selected item ----

// The tiles' scripts see the list's data chain first: "SelectedItem" there is
// the item the selection stands on, and follows it.
TEST_F(ListCtrlTest, TheChainOfTheTilesAnswersTheSelectedItem) {
    ListCtrl& list = LoadList("", 3);
    Start(list);
    // The lookup starts at the list itself, as it does for a tile's script, and must find the
    // list's own chain, which knows "SelectedItem".
    DataSource* chain = FindService<DataSource>(static_cast<IServiceProvider*>(&list));
    ASSERT_TRUE(chain);
    EXPECT_FALSE(chain->FindItem("SelectedItem"));  // no data strategy yet

    list.m_Selection = 2;
    list.Rebuild(false);
    CStringA code;
    // The part before the colon picks the item and the rest is asked of it: selection 2 gives Code
    // 2 * 10 + 2 = 22.
    EXPECT_TRUE(chain->FindStringId("SelectedItem:Code", code));
    EXPECT_EQ(S(code), "22");
    EXPECT_EQ(list.GetItem("SelectedItem").get(), ContentOf(list).Items()[2].get());

    // No rebuild follows: the item is looked up from the current selection at each question, so
    // the answer changes to item 0 with Code 2 at once.
    list.m_Selection = 0;
    EXPECT_TRUE(chain->FindStringId("SelectedItem:Code", code));
    EXPECT_EQ(S(code), "2");

    // With three items, 3 is the first index past the end. Together with a negative index and the
    // marker for no selection, this covers the ways a selection can stand on no item.
    for (const int32_t selection : {kListNoSelection, 3, -5}) {
        list.m_Selection = selection;
        EXPECT_FALSE(list.GetItem("SelectedItem")) << selection;
    }
    // The selection is valid again here, so a null answer can come from the name alone: other
    // case, a trailing colon and a shortened name all fail to match.
    list.m_Selection = 1;
    for (const char* other : {"selecteditem", "SelectedItem:", "Selected", ""})
        EXPECT_FALSE(list.GetItem(other)) << other;
}

// ---- Functors ----

TEST_F(ListCtrlTest, SelectingByIndexBeyondAKnownCountOnlyStoresIt) {
    ListCtrl& list = LoadList("", 5);
    Start(list);
    list.Rebuild(false);
    // The rebuild has already noted its own calls; clearing them lets the check below prove that
    // the functor caused none.
    journal.calls.clear();
    // Index 7 lies past the known five items, so it is kept as the selection but neither selected
    // in the fill strategy nor requested, and the tiles stay as they are.
    list.GetFunctor("SetSelectedByIndex:7")();
    EXPECT_EQ(list.m_Selection, 7);
    EXPECT_TRUE(journal.calls.empty());
    EXPECT_EQ(Shown(list).size(), 5u);

    list.GetFunctor("SetSelectedByIndexWithoutAnimation:2")();
    EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"SelectWithoutAnimation 2"}));
    EXPECT_EQ(list.m_Selection, 2);
}

TEST_F(ListCtrlTest, SelectingAnIndexNotAvailableRequestsItAndShowsLoading) {
    ListCtrl& list = LoadList("", 5);
    Start(list);
    list.Rebuild(false);
    // Switched off after the rebuild, so the tiles already stand when an index turns out to be
    // missing and the "Loading" scene has to replace them.
    journal.available = false;
    list.GetFunctor("SetSelectedByIndex:4")();
    EXPECT_TRUE(journal.Has("Request 4"));
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Loading"}));
}

TEST_F(ListCtrlTest, SelectingByIdComparesANamedStringOrTheCategoryId) {
    ListCtrl& list = LoadList("CategoryId=\"Id\"", 5);
    Start(list);
    list.Rebuild(false);
    journal.calls.clear();
    // Two parts name the field and the value; a single part is compared with the field from
    // CategoryId. So "Code:42" finds item 4 (4 * 10 + 2) and "42" finds item 2 (2 * 21). The codes
    // run 2, 12, 22, 32, 42, so 43 matches none and the selection stays on 2.
    list.GetFunctor("SetSelectedById:Code:42")();  // Code of item 4
    list.GetFunctor("SetSelectedById:42")();       // Id of item 2
    list.GetFunctor("SetSelectedById:Code:43")();  // nobody: nothing happens
    EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"Select 4", "Select 2"}));
    EXPECT_EQ(list.m_Selection, 2);
}

TEST_F(ListCtrlTest, TheSetContentFunctorShowsContentThatIsThereAtOnce) {
    ListCtrl& list = LoadList("", 3);
    Start(list);
    list.Rebuild(false);
    ASSERT_EQ(Shown(list).size(), 3u);
    // Nothing will report a plain content (or none) later: it shows now.
    list.GetFunctor("SetContent:")();
    EXPECT_FALSE(list.m_Content);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Empty"}));
    EXPECT_EQ(Called(), (std::vector<std::string>{"empty", "changed"}));
}

TEST_F(ListCtrlTest, UnknownNamesReachContentThenFillStrategyWhole) {
    ListCtrl& list = LoadList("", 2);
    Start(list);
    list.Rebuild(false);
    journal.calls.clear();
    // The name is passed on with its arguments, not cut at the first colon. Both the content and
    // the fill strategy decline, so the caller gets an empty functor.
    EXPECT_FALSE(list.GetFunctor("Mystery:a:b"));
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"content:Mystery:a:b", "fill:Mystery:a:b"}));
}

TEST_F(ListCtrlTest, FunctorsHoldTheListWeakly) {
    ListCtrl& list = LoadList("", 5);
    Start(list);
    list.Rebuild(false);
    Functor select = list.GetFunctor("SetSelectedByIndex:1");
    // Both the test's own references and the scene root must go before the list is freed. From
    // here on `list` dangles, so the check below looks at the journal instead.
    lists.clear();
    scene.root.reset();
    select();  // the list is gone: nothing happens
    EXPECT_FALSE(journal.Has("Select 1"));
}

TEST_F(ListCtrlTest, PlayAnimatorsSteersTheNamedAnimatorsOfTheItems) {
    ListCtrl& list = LoadList("");
    Start(list);
    float value = 0;
    const shared_ptr<AnimaControl> control = AnimaControl::Create();
    const shared_ptr<Animator> animator = Animator::Create();
    animator->m_Name = "x";
    // The track is built on `control`, so whatever rate the list gives the animator can be read
    // back from control->PlayRate.
    animator->AddVariable(animator, &value)->AddTrack(shared_ptr<AnimaTrack<float>>(new AnimaTrack<float>(control)));
    list.m_Generator->AddToTarget(animator);
    list.GetFunctor("PlayAnimators:x")();
    EXPECT_EQ(control->PlayRate, 1.0f);
    list.GetFunctor("PlaybackAnimators:x")();
    EXPECT_EQ(control->PlayRate, -1.0f);
    // No animator is called "y", so the rate stays at -1 from the call before; the name must match
    // for an animator to be touched.
    list.GetFunctor("PlayAnimators:y")();
    EXPECT_EQ(control->PlayRate, -1.0f);
}

// ---- Borders, item events, copies ----

TEST_F(ListCtrlTest, BordersAskTheFillStrategyFirstThenRunTheScript) {
    ListCtrl& list = LoadList("", 2);
    Start(list);
    list.Rebuild(false);
    // When the fill strategy takes the border, for instance by moving inside the list, the list
    // reports it as handled and the "left" script must stay silent.
    journal.borderAnswer = true;
    EXPECT_TRUE(list.OnBorder(nullptr, FocusLeft));
    EXPECT_TRUE(Called().empty());
    journal.borderAnswer = false;
    // Once the strategy declines, the result depends on a script being bound: left has one and
    // returns true, up has none and returns false, and 9 is no direction at all.
    EXPECT_TRUE(list.OnBorder(nullptr, FocusLeft));
    EXPECT_FALSE(list.OnBorder(nullptr, FocusUp));  // no "OnTop"
    EXPECT_FALSE(list.OnBorder(nullptr, 9));
    EXPECT_EQ(Called(), (std::vector<std::string>{"left"}));
    // The strategy is asked in each of the four calls, even for the invalid direction 9; the
    // script comes second and does not replace the question.
    EXPECT_EQ(journal.Strategy(),
              (std::vector<std::string>{"Build grid", "Border 0", "Border 0", "Border 2", "Border 9"}));
}

TEST_F(ListCtrlTest, RightToLeftSwapsTheSideBorders) {
    // Set before the list is loaded. The border reported as left then runs the script for right,
    // so the scripts follow the mirrored layout.
    app.layoutFlags = 1;
    ListCtrl& list = LoadList("");
    Start(list);
    list.OnBorder(nullptr, FocusLeft);
    EXPECT_EQ(Called(), (std::vector<std::string>{"right"}));
}

TEST_F(ListCtrlTest, InactiveSelectionWithoutASelectionIsLogged) {
    ListCtrl& list = LoadList("");
    Start(list);
    LogCapture log;
    list.ChangeInactiveSelectionState(true);
    // The number is the largest int32_t, the selection of a list on which nothing was ever
    // selected.
    EXPECT_TRUE(log.Contains("W: ChangeInactiveSelectionState, selected item is: 2147483647"));
}

TEST_F(ListCtrlTest, AnItemsChangeRefreshesItsTileUnlessEventsAreDisabled) {
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        // Both passes share one fixture, so journal, script calls and lists are emptied first;
        // lists.at(0) must be the list loaded in this pass.
        journal.calls.clear();
        app.values->called.clear();
        lists.clear();
        ListCtrl& list = LoadList(disabled ? "DisableEvents=\"1\"" : "", 3);
        Start(list);
        list.Rebuild(false);
        // The change of item 1 refreshes the range 1-1, that one tile, and runs one script. With
        // DisableEvents neither happens.
        static_cast<TestItem&>(*ContentOf(list).Items()[1]).events.Fire(nullptr);
        EXPECT_EQ(journal.Has("Refresh 1-1"), !disabled);
        EXPECT_EQ(Called().size(), disabled ? 0u : 1u);
    }
}

TEST_F(ListCtrlTest, AnItemEventWithoutFillStrategyIsIgnored) {
    ListCtrl& list = LoadList("", 3);
    Start(list);
    list.Rebuild(false);
    list.ClearItems();  // the subscriptions outlive the tiles
    static_cast<TestItem&>(*ContentOf(list).Items()[0]).events.Fire(nullptr);
    EXPECT_FALSE(journal.Has("Refresh 0-0"));
    EXPECT_TRUE(Called().empty());
}

TEST_F(ListCtrlTest, ACopyStartsWithoutStrategiesComponentOrListener) {
    ListCtrl& list = LoadList("Strategy=\"Raw\"", 3);
    Start(list);
    list.Rebuild(false);
    // The listener and the layer are set so that the copy has something to leave behind; without
    // them the checks for null would prove nothing.
    list.SetSelectionListener(
        MakeStaticFunction<void, shared_ptr<SceneDataProvider>>([](shared_ptr<SceneDataProvider>) {}));
    list.m_CurrentLayer = Group::Create();
    shared_ptr<ListCtrl> copy = dynamic_pointer_cast<ListCtrl>(list.CloneRaw());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->m_FillStrategy);
    EXPECT_FALSE(copy->m_DataStrategy);
    EXPECT_FALSE(copy->m_RearrangeStrategy);
    EXPECT_FALSE(copy->m_Component);
    EXPECT_FALSE(copy->m_CurrentLayer);
    EXPECT_FALSE(copy->m_SelectionListener);
    // Content and generator are shared with the original, while the scroll bar is a separate
    // object, so the bars of the two lists do not move together.
    EXPECT_EQ(copy->m_Content, list.m_Content);
    EXPECT_EQ(copy->m_Generator, list.m_Generator);
    EXPECT_NE(copy->m_ScrollBar, list.m_ScrollBar);
    EXPECT_EQ(S(copy->m_Strategy), "Raw");
    EXPECT_TRUE(copy->m_ContentId.IsEmpty());
}

TEST_F(ListCtrlTest, ReleasingTilesAndClearingFocusablesEmptyTheFocusMap) {
    ListCtrl& list = LoadList("", 3);
    Start(list);
    list.Rebuild(false);
    ASSERT_EQ(list.GetFocusContainer()->GetSize(), 3);
    // Releasing a tile must also take it out of the focus map, or the focus could still land on an
    // item that no longer belongs to the list.
    list.ReleaseTile(FillOf(list)->items[1], nullptr);
    EXPECT_EQ(list.GetFocusContainer()->GetSize(), 2);
    EXPECT_EQ(list.m_Component->m_FocusMap->FindFocusable(FillOf(list)->items[1]), -1);
    list.ClearFocusables(true, 0);
    EXPECT_EQ(list.GetFocusContainer()->GetSize(), 0);
}

// ---- List component ----

TEST_F(ListCtrlTest, ComponentFocusTargets) {
    ListCtrl& list = LoadList("", 4);
    Start(list);
    list.Rebuild(false);
    ListCtrlComponent& component = *list.m_Component;
    // Refers to the fill strategy's own vector, so it holds as long as the list is not rebuilt or
    // cleared.
    const std::vector<shared_ptr<TestFocusable>>& items = FillOf(list)->items;
    list.m_Selection = kListNoSelection;
    // With nothing selected, "Current" falls back to the first item, so the list can still take
    // the focus.
    EXPECT_EQ(component.GetFocusable("Current").get(), static_cast<Focusable*>(items[0].get()));
    list.m_Selection = 2;
    EXPECT_EQ(component.GetFocusable("Current").get(), static_cast<Focusable*>(items[2].get()));
    // "Next" and "Prev" count from the selection, not from the focus: selection 2 gives items 3
    // and 1.
    EXPECT_EQ(component.GetFocusable("Next").get(), static_cast<Focusable*>(items[3].get()));
    EXPECT_EQ(component.GetFocusable("Prev").get(), static_cast<Focusable*>(items[1].get()));
    EXPECT_EQ(component.GetFocusable("Index:1").get(), static_cast<Focusable*>(items[1].get()));
    EXPECT_FALSE(component.GetFocusable("Index:-1"));  // a number, not a name
    app.values->ints["pos"] = 3;
    // An argument that is not a number is looked up as a value by name, so "pos" leads to index 3.
    EXPECT_EQ(component.GetFocusable("Index:pos").get(), static_cast<Focusable*>(items[3].get()));
    EXPECT_FALSE(component.GetFocusable("DirectionFrom:child:up"));

    LogCapture log;
    component.GetFocusable("Bogus:1");
    EXPECT_TRUE(log.Contains("W: Incorrect focusable id: Bogus:1"));
}

TEST_F(ListCtrlTest, ComponentFocusNotificationsStateAndOverview) {
    ListCtrl& list = LoadList("", 4);
    Start(list);
    list.Rebuild(false);
    ListCtrlComponent& component = *list.m_Component;
    list.m_Selection = 3;
    EXPECT_EQ(component.SaveState().Parameters,
              (std::vector<Component::Parameter>{{CStringA("SelectedItem"), CStringA("3")}}));
    Component::ComponentInfo info;
    // The foreign parameter comes first on purpose: the restore has to search by name and must not
    // take the first entry.
    info.Parameters = {{CStringA("Other"), CStringA("9")}, {CStringA("SelectedItem"), CStringA("1")}};
    component.RestoreState(info);
    EXPECT_EQ(list.m_Selection, 1);

    LogCapture log;
    component.OnFocusOn();
    component.OnFocusOff();
    EXPECT_TRUE(log.Contains("I: ListCtrl::OnFocusOn: list"));
    EXPECT_TRUE(log.Contains("I: ListCtrl::OnFocusOff: list"));
    // The log shows both notifications, but just the gain of focus has a script here, so the loss
    // leaves no call.
    EXPECT_EQ(Called(), (std::vector<std::string>{"focusOn"}));
    EXPECT_EQ(list.m_Selection, kListNoSelection);  // HideSelection

    journal.calls.clear();
    OverviewRequest request;
    // The first request is not enabled and merely rebuilds the list; the enabled one rebuilds it
    // and then shows the overview of type 2. That is why "Build grid" appears twice.
    component.SetOverviewMode(request);
    request.Enabled = 1;
    request.Type = 2;
    component.SetOverviewMode(request);
    EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"Build grid", "Build grid", "ShowOverview 2"}));

    // A focus move onto an item lets the fill strategy and the listener follow.
    std::vector<int32_t> heard;
    list.SetSelectionListener(MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
        [&heard](shared_ptr<SceneDataProvider> item) { heard.push_back(item ? 1 : 0); }));
    list.m_Selection = 0;
    journal.calls.clear();
    host->SetFocus(FillOf(list)->items[1]);
    component.OnFocusChanged(nullptr, FillOf(list)->items[1]);
    // The move is heard once by each side, and the listener receives the real item (1) rather than
    // null (0).
    EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"OnItemFocused"}));
    EXPECT_EQ(heard, (std::vector<int32_t>{1}));
}

TEST_F(ListCtrlTest, AChildListsBorderMovesToTheNextChildOrReachesTheParent) {
    Load(ListXml("parent", 1, "Scroll=\"right\"", kScripts) + ListXml("a", 2, "", "<TestItems Count=\"2\"/>") +
         ListXml("b", 3, "", "<TestItems Count=\"2\"/>"));
    ASSERT_EQ(lists.size(), 3u);
    ListCtrl& parent = *lists[0];
    // The parent starts first because its services are handed to the children below.
    Start(parent);
    for (size_t i = 1; i < 3; ++i) {
        lists[i]->SetContent(lists[i]->m_Content, "", 0);
        // Starting a child with the parent's services is what makes its component join the
        // parent's component instead of the host. The content is set before, so the join finds
        // something to build tiles from.
        lists[i]->Start(parent.m_Services.get());
    }
    ASSERT_EQ(parent.m_Component->GetComponents().size(), 2u);
    EXPECT_EQ(parent.m_Component->m_LastAdded.lock().get(), static_cast<Component*>(lists[2]->m_Component.get()));
    ASSERT_TRUE(FillOf(*lists[2]));  // added children rebuild

    // The parent scrolls to the right, so a right border of "a" leads to its neighbour "b" and
    // lands on the first item there.
    EXPECT_TRUE(lists[1]->OnBorder(nullptr, FocusRight));
    EXPECT_EQ(host->GetFocused().get(), static_cast<Focusable*>(FillOf(*lists[2])->items[0].get()));
    EXPECT_EQ(parent.m_Component->GetFocusable("DirectionFrom:b:left").get(),
              static_cast<Focusable*>(FillOf(*lists[1])->items[0].get()));
    // Up does not run along the parent's scroll direction, so there is no neighbour to go to.
    EXPECT_FALSE(parent.m_Component->GetFocusable("DirectionFrom:a:up"));

    EXPECT_TRUE(lists[2]->OnBorder(nullptr, FocusRight));  // the last child: the parent's border
    // The scripts were given to the parent alone, so both calls are its own: the focus arriving in
    // a child, then the border passed up from the last one.
    EXPECT_EQ(Called(), (std::vector<std::string>{"focusOn", "right"}));
}

TEST_F(ListCtrlTest, OverviewScenesTakeTheCurrentPagesTiles) {
    std::string xml = ListXml("list", 1, "", "");
    // Each text must occur in the XML: if it does not, find() gives npos and replace() throws, so
    // a change in the kit's scene shows up here.
    const auto replace = [&xml](const std::string& from, const std::string& to) {
        xml.replace(xml.find(from), from.size(), to);
    };
    replace("<Group Name=\"Layer\"/>", "<Group Name=\"Layer\"><Group Name=\"Tile0\"/><Group Name=\"Tile1\"/></Group>");
    // Adds the animations "Over" and "A" but none named "B", so the row overview below covers both
    // an animated and a plain scene.
    replace("</Items></Generator>",
            "</Items><Animations><Animation Name=\"Over\"/><Animation Name=\"A\"/></Animations></Generator>");
    Load(xml);
    ListCtrl& list = *lists[0];
    Start(list);
    shared_ptr<SceneValues> layerData = make_shared<SceneValues>();
    layerData->m_Name = "Layer";
    // Row 1 consists of "Tile1", and row 0 is left unanswered for the last check of the test.
    layerData->strings["GetRow:1"] = "Tile1";
    list.m_Generator->m_DataSources.push_back(layerData);
    // Builds a fresh page whose Tile0 holds "a" and Tile1 holds "b". Creating an overview moves
    // these contents out, so the page has to be built again before the next one.
    const auto page = [&list] {
        shared_ptr<Group> layer = Group::Create();
        for (const char* name : {"Tile0", "Tile1"}) {
            shared_ptr<Group> tile = Group::Create();
            tile->m_Name = name;
            shared_ptr<Group> content = Group::Create();
            content->m_Name = std::string(name) == "Tile0" ? "a" : "b";
            tile->AddChild(content);
            layer->AddChild(tile);
        }
        list.m_CurrentLayer = layer;
    };
    const shared_ptr<Animator> animator = Animator::Create();
    const shared_ptr<AnimaControl> control = AnimaControl::Create();
    const auto child = [](const shared_ptr<BaseSGElement>& root, const char* path) {
        return FindElementByName(root, path);
    };

    page();
    // An unknown scene name gives null and leaves the page untouched; the next call still finds
    // its tiles.
    EXPECT_FALSE(list.m_Component->CreatePageOverview("Nope", animator, control));
    const shared_ptr<BaseSGElement> overview = list.m_Component->CreatePageOverview("Over", animator, control);
    ASSERT_TRUE(overview);
    shared_ptr<Group> tile0 = SGConvert<Group>(child(overview, "Tile0"));
    ASSERT_TRUE(tile0);
    ASSERT_EQ(tile0->m_Children.size(), 1u);
    // The animated tile content is wrapped in a Transform, which the animation can move, and that
    // wrapper is the tile's single child.
    EXPECT_TRUE(dynamic_cast<Transform*>(tile0->m_Children[0].get()));
    EXPECT_TRUE(child(overview, "Tile1:b"));
    // The content was moved, not copied: the page's own Tile0 is empty afterwards.
    EXPECT_TRUE(SGConvert<Group>(child(list.m_CurrentLayer, "Tile0"))->m_Children.empty());

    // A row: the selected row's tiles go to scene A (animated), the others to B.
    page();
    list.m_Selection = 1;
    // The source's type decides what is built: "Row" gives a row overview, while "PreviewedTiles"
    // gives null and leaves the page usable for the call that follows.
    const shared_ptr<SceneDataProvider> rowSource = make_shared<TestItem>("Row", 0);
    EXPECT_FALSE(list.m_Component->CreateRowOverview(make_shared<TestItem>("PreviewedTiles", 0), "A", "B", animator,
                                                     control));
    const shared_ptr<Group> rows =
        SGConvert<Group>(list.m_Component->CreateRowOverview(rowSource, "A", "B", animator, control));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->m_Children.size(), 2u);
    // B comes before A among the children, so the scene of the selected row lies last. With
    // selection 1 that row is Tile1, and Tile0 goes to B.
    const shared_ptr<BaseSGElement> sceneB = rows->m_Children[0];
    const shared_ptr<BaseSGElement> sceneA = rows->m_Children[1];
    EXPECT_TRUE(child(sceneB, "Tile0:a"));  // no animation B: moved as they are
    EXPECT_TRUE(dynamic_cast<Transform*>(SGConvert<Group>(child(sceneA, "Tile1"))->m_Children.at(0).get()));
    list.m_Selection = 0;  // no "GetRow:0": the layer source throws
    EXPECT_ANY_THROW(list.m_Component->CreateRowOverview(rowSource, "A", "B", animator, control));
}

// ---- From a menu ----

class ListCtrlMenuTest : public ListCtrlTest {
protected:
    ListCtrlMenuTest() {
        RegisterMenuParts();
        // The list of made parts is static and outlives a test, so it is emptied here and again in
        // the destructor.
        PartMaker::made.clear();
        // "C" is a list and "P" a component without one, so the functor test has both a good
        // target and a wrong one.
        app.folder.Write("m.xml", "<Scene><Menu>" + ListXml("C", 1, "", "<TestItems Count=\"5\"/>") +
                                      "<PartMaker Name=\"P\"/></Menu></Scene>");
    }
    ~ListCtrlMenuTest() override { PartMaker::made.clear(); }

    // Goes from the menu to the component and from there to its list by service lookup. The result
    // is a raw pointer, so the caller must keep the menu alive while using it.
    static ListCtrl* ListOf(Menu& menu) {
        shared_ptr<Component> c = menu.FindChildComponent("C");
        return FindService<ListCtrl>(c.get());
    }
};

TEST_F(ListCtrlMenuTest, TheMenusListFunctorReachesTheNamedComponentsList) {
    shared_ptr<Menu> menu(new Menu("m.xml"));
    ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
    ListCtrl* list = ListOf(*menu);
    ASSERT_TRUE(list);
    // No Rebuild is called in this test: loading the menu has to start the list and build its
    // tiles by itself.
    ASSERT_TRUE(list->m_FillStrategy);
    journal.calls.clear();
    // "ListCtrl:C:" picks the list, and the rest, "SetSelectedByIndex:2", is the functor name the
    // list itself gets.
    menu->GetFunctor("ListCtrl:C:SetSelectedByIndex:2")();
    EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"Select 2"}));
    EXPECT_EQ(list->m_Selection, 2);
    // A target without a list, or no target at all, must still give something that can be called
    // and does nothing; the selection stays on 2.
    menu->GetFunctor("ListCtrl:P:SetSelectedByIndex:3")();  // no list control
    menu->GetFunctor("ListCtrl:Q:SetSelectedByIndex:3")();  // no component
    EXPECT_EQ(list->m_Selection, 2);
}

TEST_F(ListCtrlMenuTest, ASporeFocusesTheRestoredListSelection) {
    shared_ptr<DefaultMenuSpore> spore = make_shared<DefaultMenuSpore>();
    spore->m_Source = "m.xml";
    spore->m_SelectedComponent = "C";
    // Differs from the 3 saved in the component's parameters, so the focus on item 3 below shows
    // that the restored list selection wins over this index.
    spore->m_SelectedItem = 0;
    Component::ComponentInfo info;
    info.Name = "C";
    info.Parameters = {{CStringA("SelectedItem"), CStringA("3")}};
    spore->m_Components = {info};
    // Create only prepares the menu with the saved state; the tiles to focus exist after Reload.
    shared_ptr<Menu> menu = spore->Create();
    ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
    ListCtrl* list = ListOf(*menu);
    ASSERT_TRUE(list);
    ASSERT_TRUE(FillOf(*list));
    EXPECT_EQ(menu->GetFocused().get(), static_cast<Focusable*>(FillOf(*list)->items[3].get()));
}

// A list that held the focus and is asked for an index still to come keeps
// it: on its "Loading" scene's control when the skin gives one, else on
// nothing until the items land. The menu's empty reset would hand it to its
// first focusable, the first item of the list before, moving that list's
// selection.
TEST_F(ListCtrlMenuTest, AListAskedForAnIndexStillToComeKeepsTheFocus) {
    const std::string plain = "<Group Name=\"Loading\"/>";
    struct Case {
        const char* what;
        std::string loading;  // the second list's "Loading" template
        bool onLoading;       // the focus on its control, else on nothing
    } cases[] = {
        {"a Loading scene with a control", "<Group Name=\"Loading\"><Frame Name=\"Wait\" Control=\"button\"/></Group>",
         true},
        {"a Loading scene without one", plain, false},
    };
    for (const Case& c : cases) {
        // HideSelection is off in both lists, as the selection would otherwise be dropped when the
        // focus leaves and could not be compared at the end.
        std::string second = ListXml("B", 2, "HideSelection=\"0\"", "<TestItems Count=\"5\"/>");
        // Swaps the kit's plain "Loading" template for the one of this case. The plain text must
        // occur in the XML, or replace() throws.
        second.replace(second.find(plain), plain.size(), c.loading);
        app.folder.Write("two.xml", "<Scene><Menu>" +
                                        ListXml("A", 1, "HideSelection=\"0\"", "<TestItems Count=\"5\"/>") +
                                        second + "</Menu></Scene>");
        shared_ptr<Menu> menu(new Menu("two.xml"));
        ASSERT_TRUE(menu->Reload(app.GetLoadContext())) << c.what;
        ListCtrl* first = FindService<ListCtrl>(menu->FindChildComponent("A").get());
        ListCtrl* asked = FindService<ListCtrl>(menu->FindChildComponent("B").get());
        ASSERT_TRUE(first && asked && FillOf(*first) && FillOf(*asked)) << c.what;
        // Puts the first list on 3, away from its first item. If the focus fell back to the menu's
        // first focusable, the selection would move to 0 and the last check would catch it.
        first->SetSelectedByIndex("3", true);
        menu->SetFocus(FillOf(*asked)->items[2]);
        ASSERT_TRUE(asked->IsFocusInList()) << c.what;

        // Switched off once both lists are filled and the focus stands in the second, so just the
        // index asked for next is still to come.
        journal.available = false;
        journal.calls.clear();
        menu->GetFunctor("ListCtrl:B:SetSelectedByIndex:4")();
        EXPECT_TRUE(journal.Has("Request 4")) << c.what;
        EXPECT_EQ(Shown(*asked), std::vector<std::string>{"Loading"}) << c.what;
        if (c.onLoading) {
            EXPECT_TRUE(menu->GetFocused() && asked->IsFocusInList()) << c.what;
        } else {
            EXPECT_FALSE(menu->GetFocused()) << c.what;
        }
        EXPECT_FALSE(first->IsFocusInList()) << c.what;
        EXPECT_EQ(first->m_Selection, 3) << c.what;
        // Both passes share the journal, so the items must count as available again before the
        // next menu is loaded.
        journal.available = true;
    }
}

}  // namespace
}  // namespace mirel::tm
