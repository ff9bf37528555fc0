// The window data strategy inside a real list over a scripted data window:
// its choice by the list, its settings, where it moves the window, the
// loading item, the window's change notifications and the strategy's end.

#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Controls/Component.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/GuiListCtrlComponent.h"
#include "Engine/Lists/ListCtrlLayoutProviders.h"
#include "Engine/Lists/ListCtrlWindowStrategy.h"
#include "TestSupport/ListCtrlKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuParts.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace mirel::tm {
namespace {

using data_provider::AbsoluteDataProvider;

std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The lines of level 2 and above.
std::vector<std::string> Warnings(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines())
        if (line.rfind("I: ", 0) != 0 && line.rfind("D: ", 0) != 0) lines.push_back(line);
    return lines;
}

// A window over a list of 100 items "i0" ... whose loads land only when
// the test says so; it records what it is asked and answers as scripted.
class ScriptedWindow final : public SceneDataWindow {
public:
    ScriptedWindow() {
        for (int32_t i = 0; i < 100; ++i) {
            auto item = make_shared<AbsoluteDataProvider>(TDesC8("item"));
            const std::string id = std::string("i").append(std::to_string(i));
            item->m_Values[CStringA("Id")] = variant(CStringA(TDesC8(id.data(), int32_t(id.size()))));
            all.push_back(item);
        }
    }

    shared_ptr<SceneDataIterator> CreateIterator() override {
        return shared_ptr<SceneDataIterator>(new StdSceneDataIterator(loaded));
    }
    std::pair<int32_t, int32_t> GetLoadedRange() override { return {first, last}; }
    int32_t GetTotalSize() override { return total; }
    bool IsComplete() override { return complete; }
    bool IsLoading() override { return loading; }
    void CancelLoading() override { calls.push_back("Cancel"); }
    void SetWindow(int32_t a, int32_t b, int32_t c) override {
        calls.push_back("SetWindow " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    }
    int32_t RequestOffset(int32_t index) override {
        calls.push_back("RequestOffset " + std::to_string(index));
        loading = true;
        if (answerAtOnce) {
            total = 10;
            Land(0, 9);
        }
        return requestAnswer;
    }
    int32_t LoadNext() override {
        calls.push_back("LoadNext");
        return nextAnswer;
    }
    int32_t LoadPrevious() override {
        calls.push_back("LoadPrevious");
        return previousAnswer;
    }
    bool RemoveByIndex(int32_t index) override {
        calls.push_back("Remove " + std::to_string(index));
        return true;
    }

    // Sets the loaded range without telling anyone.
    void Hold(int32_t from, int32_t to) {
        first = from;
        last = to;
        loaded.clear();
        for (int32_t i = from; i <= to; ++i) loaded.push_back(all.at(size_t(i)));
    }
    // A load lands: the range changes and the change is told.
    void Land(int32_t from, int32_t to) {
        const Changes changes{first, last, from, to};
        loading = false;
        Hold(from, to);
        NotifyChanged(changes);
    }
    // A change told while the range stays.
    void Notify(const Changes& changes) { NotifyChanged(changes); }
    bool HasCallback() const { return bool(m_ChangedCallback); }

    ProviderVector all;
    ProviderVector loaded;
    int32_t first = 0;
    int32_t last = -1;
    int32_t total = -1;
    bool complete = false;
    bool loading = false;
    bool answerAtOnce = false;  // RequestOffset lands items 0 .. 9 of 10 before it returns
    int32_t requestAnswer = 0;
    int32_t nextAnswer = 0;
    int32_t previousAnswer = 0;
    std::vector<std::string> calls;
};

// Content that opens the window (recording the name it is asked with) and
// also offers an unnamed event.
class WindowContent final : public SceneDataProvider {
public:
    explicit WindowContent(shared_ptr<ScriptedWindow> window) : window(std::move(window)) {}
    TDesC8 GetClassName() const override { return "WindowContent"; }
    const TypeDesc* GetType() const override { return nullptr; }
    using SceneDataProvider::GetType;
    void Serialize(ISerializator&) override {}
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name) override {
        asked.push_back(S(name));
        return window;
    }
    shared_ptr<Future> GetEvent(const TDesC8& name) override {
        return name.IsEmpty() ? events.CreateFuture() : nullptr;
    }

    shared_ptr<ScriptedWindow> window;
    std::vector<std::string> asked;
    EventsHolder events;
};

// A "Layer" data source with the given integer settings and loading tile name.
shared_ptr<SceneDataProvider> Layer(const std::vector<std::pair<const char*, int32_t>>& ints,
                                    const char* loadingTile = nullptr) {
    auto layer = make_shared<AbsoluteDataProvider>();
    layer->m_Name = "Layer";
    for (const auto& [key, value] : ints) layer->m_Values[CStringA(key)] = variant(value);
    if (loadingTile) layer->m_Values[CStringA("LoadingTileName")] = variant(CStringA(loadingTile));
    return layer;
}

class ListCtrlWindowStrategyTest : public ListCtrlKit {
protected:
    ListCtrlWindowStrategyTest() { GetListCtrlStrategyCreators().window = saved.window; }

    // A list (`settings` its attributes) with the layer over a window of
    // `total` items that holds `held` when the strategy is made.
    ListCtrl& Show(const std::string& settings, int32_t total, const shared_ptr<SceneDataProvider>& layer,
                   ListCtrlRange held = {}, bool answerAtOnce = false) {
        Load(ListXml("list", 1, settings, ""));
        ListCtrl& list = *lists.at(0);
        list.m_Generator->m_DataSources.push_back(layer);
        Start(list);
        window = make_shared<ScriptedWindow>();
        window->total = total;
        window->Hold(held.first, held.last);
        window->answerAtOnce = answerAtOnce;
        content = make_shared<WindowContent>(window);
        list.SetContent(content, "", 0);
        return list;
    }
    // A list with the scripts' handlers (and, when asked, a "Failed" scene)
    // over an empty window that loads: it shows "Loading".
    ListCtrl& ShowLoading(bool failureScene) {
        lists.clear();
        Load(ListXml("list", 1, "", kListScripts));
        ListCtrl& list = *lists.at(0);
        list.m_Generator->m_DataSources.push_back(Layer({{"WindowOffset", 0}}));
        if (failureScene) {
            const auto failed = make_shared<Group>();
            failed->m_Name = "Failed";
            list.m_Generator->m_Items.push_back(failed);
        }
        Start(list);
        window = make_shared<ScriptedWindow>();
        content = make_shared<WindowContent>(window);
        list.SetContent(content, "", 0);
        list.Rebuild(false);
        return list;
    }
    // The scene the list shows first.
    static const BaseSGElement* FirstShown(ListCtrl& list) {
        return dynamic_cast<Group&>(*list.m_Generator->m_Target.lock()).m_Children.at(0).get();
    }
    ListCtrlWindowStratagy& Strategy(ListCtrl& list) {
        return dynamic_cast<ListCtrlWindowStratagy&>(*list.m_DataStrategy);
    }
    // The ids of the items an iterator walks, "<type>" for items without one.
    static std::vector<std::string> Ids(const shared_ptr<SceneDataIterator>& iterator) {
        std::vector<std::string> ids;
        for (; iterator && iterator->IsValid(); iterator->Next()) {
            const shared_ptr<SceneDataProvider> item = iterator->GetItem(TDesC8());
            CStringA id;
            ids.push_back(item && item->GetStringId("Id", id) ? S(id)
                                                              : std::string("<").append(S(item->GetType())).append(">"));
        }
        return ids;
    }

    shared_ptr<ScriptedWindow> window;
    shared_ptr<WindowContent> content;
};

const std::vector<std::pair<const char*, int32_t>> kOffsetOnly = {{"WindowOffset", 0}};

// ---- Choice and settings ----

TEST_F(ListCtrlWindowStrategyTest, TheWindowWinsOverTheEventAndHearsWhetherTheListIsCycled) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "0"}, {"CycledList=\"0\"", "0"}, {"CycledList=\"1\"", "1"}};
    for (const auto& [settings, asked] : cases) {
        lists.clear();
        ListCtrl& list = Show(settings, 20, Layer(kOffsetOnly));
        EXPECT_TRUE(dynamic_cast<ListCtrlWindowStratagy*>(list.m_DataStrategy.get())) << settings;
        EXPECT_EQ(content->asked, std::vector<std::string>{asked}) << settings;
        EXPECT_EQ(Strategy(list).GetContent(), content.get());
    }
}

TEST_F(ListCtrlWindowStrategyTest, SettingsComeFromTheLayerAndOnlyAMissingWindowOffsetIsReported) {
    {
        LogCapture log;
        ListCtrl& list = Show("", 0, Layer({}));
        EXPECT_EQ(Warnings(log), std::vector<std::string>{"W: ListCtrlWindowStratagy: WindowOffset not found"});
        // An empty window is loaded at the offset as soon as the strategy exists.
        EXPECT_EQ(window->calls, (std::vector<std::string>{"SetWindow 10 10 100", "RequestOffset 0"}));
        const ListCtrlWindowStratagy& strategy = Strategy(list);
        EXPECT_EQ(strategy.GetWindowOffset(), 0);
        EXPECT_EQ(strategy.GetPreloadThreshold(), 0);
        EXPECT_EQ(strategy.GetLoadingItemsCount(), 0);
        EXPECT_EQ(S(strategy.GetLoadingTileName()), "");
    }
    lists.clear();
    LogCapture log;
    ListCtrl& list = Show("", 0,
                          Layer({{"WindowOffset", 4}, {"PreloadThreshold", 2}, {"LoadingItemsCount", 3},
                                 {"WindowLength", 30}, {"WindowChunk", 5}, {"MaxWindowLength", 90}},
                                "LoadingItem"));
    EXPECT_TRUE(Warnings(log).empty());
    EXPECT_EQ(window->calls, (std::vector<std::string>{"SetWindow 30 5 90", "RequestOffset 4"}));
    EXPECT_EQ(Strategy(list).GetPreloadThreshold(), 2);
    EXPECT_EQ(Strategy(list).GetLoadingItemsCount(), 3);
    EXPECT_EQ(S(Strategy(list).GetLoadingTileName()), "LoadingItem");

    // A grid layer that names its window offset is read like any other layer.
    lists.clear();
    auto grid = make_shared<ListCtrlGridProvider>();
    grid->m_Name = "Layer";
    grid->m_Columns = 4;
    grid->m_Rows = 1;
    grid->m_WindowOffset = 2;
    Show("", 0, grid);
    EXPECT_TRUE(Warnings(log).empty());
    EXPECT_EQ(window->calls, (std::vector<std::string>{"SetWindow 11 10 -1", "RequestOffset 2"}));

    // A window that already knows its items is not loaded again.
    lists.clear();
    Show("", 20, Layer(kOffsetOnly));
    EXPECT_EQ(window->calls, (std::vector<std::string>{"SetWindow 10 10 100"}));
}

// ---- Ranges and requests ----

TEST_F(ListCtrlWindowStrategyTest, ACycledListMovesTheWindowForEverySelectionAndShowsLoading) {
    ListCtrl& list = Show("CycledList=\"1\"", 20, Layer({{"WindowOffset", 2}}), {0, 4});
    list.Rebuild(false);
    ASSERT_EQ(journal.Strategy(), std::vector<std::string>{"Build grid"});
    window->calls.clear();

    // A single index never maps into a window that lacks items.
    for (const int32_t index : {0, 3, 4}) EXPECT_FALSE(Strategy(list).IsAvailable({index, index})) << index;
    EXPECT_TRUE(Strategy(list).IsAvailable({1, 3}));
    EXPECT_FALSE(Strategy(list).IsAvailable({3, 6}));

    list.GetFunctor("SetSelectedByIndex:3")();
    EXPECT_EQ(window->calls, std::vector<std::string>{"RequestOffset 5"});
    EXPECT_EQ(Shown(list), std::vector<std::string>{"Loading"});

    // A window that holds every item has every range.
    window->Hold(0, 19);
    EXPECT_TRUE(Strategy(list).IsAvailable({7, 7}));
}

TEST_F(ListCtrlWindowStrategyTest, ARangeOutsideTheWindowMovesItThere) {
    ListCtrl& list = Show("", 100, Layer({{"WindowOffset", 2}}));
    ListCtrlWindowStratagy& strategy = Strategy(list);
    window->Hold(0, 9);
    EXPECT_TRUE(strategy.IsAvailable({0, 9}));
    EXPECT_FALSE(strategy.IsAvailable({5, 10}));

    struct Case {
        ListCtrlRange range;
        int32_t answer;
        std::vector<std::string> calls;
        bool forward;
        bool backward;
    };
    const Case cases[] = {
        {{40, 40}, 0, {"RequestOffset 42"}, false, false},               // one index: moved by the offset
        {{-8, -3}, 0, {}, false, false},                                 // clamped to {0, 0}: loaded
        {{30, 45}, 0, {"RequestOffset 30"}, false, false},               // 0: the end is not asked
        {{30, 45}, 1, {"RequestOffset 30", "RequestOffset 45"}, false, false},
        {{90, 120}, 2, {"RequestOffset 90", "RequestOffset 120"}, true, true},
    };
    for (const Case& c : cases) {
        window->calls.clear();
        window->requestAnswer = c.answer;
        strategy.Request(c.range);
        EXPECT_EQ(window->calls, c.calls) << c.range.first;
        EXPECT_EQ(strategy.IsForwardPending(), c.forward) << c.range.first;
        EXPECT_EQ(strategy.IsBackwardPending(), c.backward) << c.range.first;
    }
    // Both pending: nothing is asked any more.
    window->calls.clear();
    strategy.Request({50, 60});
    strategy.Request({50, 50});
    EXPECT_TRUE(window->calls.empty());
}

TEST_F(ListCtrlWindowStrategyTest, AnAvailableRangePreloadsUntilBothEndsArePending) {
    ListCtrl& list = Show("", 100, Layer({{"WindowOffset", 0}, {"PreloadThreshold", 3}}));
    ListCtrlWindowStratagy& strategy = Strategy(list);
    window->Hold(10, 29);
    window->calls.clear();

    strategy.Request({15, 20});  // three more either way are loaded
    EXPECT_TRUE(window->calls.empty());

    strategy.Request({11, 27});  // both ends are near; neither load reached its end
    EXPECT_EQ(window->calls, (std::vector<std::string>{"LoadNext", "LoadPrevious"}));
    EXPECT_FALSE(strategy.IsForwardPending());

    window->calls.clear();
    window->nextAnswer = 2;
    strategy.Request({20, 28});
    EXPECT_EQ(window->calls, std::vector<std::string>{"LoadNext"});
    EXPECT_TRUE(strategy.IsForwardPending());

    window->calls.clear();
    window->previousAnswer = 2;
    strategy.Request({10, 28});  // forward is pending: only backward is asked
    EXPECT_EQ(window->calls, std::vector<std::string>{"LoadPrevious"});
    EXPECT_TRUE(strategy.IsBackwardPending());

    // Both pending: even a range outside the window asks nothing.
    window->calls.clear();
    strategy.Request({60, 70});
    EXPECT_TRUE(window->calls.empty());
}

// ---- Items ----

TEST_F(ListCtrlWindowStrategyTest, AnIncompleteWindowEndsWithOneLoadingItem) {
    ListCtrl& list =
        Show("", 100, Layer({{"WindowOffset", 0}, {"LoadingItemsCount", 3}}, "LoadingItem"));
    ListCtrlWindowStratagy& strategy = Strategy(list);
    window->Hold(10, 13);

    EXPECT_EQ(strategy.GetRange(), (ListCtrlRange{10, 16}));
    EXPECT_EQ(Ids(strategy.GetIterator()), (std::vector<std::string>{"i10", "i11", "i12", "i13", "<LoadingItem>"}));
    EXPECT_EQ(S(strategy.GetItem(14)->GetType()), "LoadingItem");
    EXPECT_FALSE(strategy.GetItem(15));
    EXPECT_FALSE(strategy.GetItem(9));
    // Indices count from the range's first index.
    EXPECT_EQ(strategy.GetItem(12), window->all[12]);
    int32_t index = -1;
    EXPECT_TRUE(strategy.IndexOf(window->all[12], index));
    EXPECT_EQ(index, 12);
    EXPECT_FALSE(strategy.IndexOf(window->all[30], index));
    EXPECT_EQ(strategy.GetCount(), 100);
    EXPECT_TRUE(strategy.HasItems());

    window->complete = true;
    EXPECT_EQ(strategy.GetRange(), (ListCtrlRange{10, 13}));
    EXPECT_EQ(Ids(strategy.GetIterator()), (std::vector<std::string>{"i10", "i11", "i12", "i13"}));

    // The window's own operations.
    window->calls.clear();
    strategy.RemoveItem(11);
    strategy.Detach();
    EXPECT_EQ(window->calls, (std::vector<std::string>{"Remove 11", "Cancel"}));
}

// ---- Changes ----

// Either way the list's "OnChanged" handler runs after it, as after a page
// turn: what the list shows may have changed.
TEST_F(ListCtrlWindowStrategyTest, ChangesRefreshTheEndsThatChangedOrApplyTheWholeContent) {
    struct Case {
        const char* what;
        ListCtrlRange from;
        ListCtrlRange to;
        std::vector<std::string> strategy;  // what the list's strategies were asked, and its handler
    };
    const std::vector<Case> cases = {
        {"slid forward", {0, 9}, {5, 14}, {"Refresh 0-4", "Refresh 10-14", "OnChanged"}},
        {"slid back", {5, 14}, {0, 9}, {"Refresh 0-4", "Refresh 10-14", "OnChanged"}},
        {"grew at the end", {0, 9}, {0, 14}, {"Refresh 10-14", "OnChanged"}},
        {"one fewer at the end", {0, 9}, {0, 8}, {"Build grid", "OnChanged"}},
        {"apart", {0, 9}, {20, 29}, {"Build grid", "OnChanged"}},
    };
    for (const Case& c : cases) {
        lists.clear();
        ListCtrl& list = Show("", 100, Layer(kOffsetOnly), c.from);
        list.m_Handlers[ListCtrl::kOnChanged] = MakeStaticFunctor([this] { journal.calls.push_back("OnChanged"); });
        list.Rebuild(false);
        journal.calls.clear();
        window->Land(c.to.first, c.to.last);
        EXPECT_EQ(journal.Strategy(), c.strategy) << c.what;
    }
}

TEST_F(ListCtrlWindowStrategyTest, TheFirstItemsApplyTheContentOnceTheWindowStopsLoading) {
    ListCtrl& list = Show("", 0, Layer(kOffsetOnly));
    list.Rebuild(false);
    EXPECT_EQ(Shown(list), std::vector<std::string>{"Loading"});
    EXPECT_TRUE(window->loading);

    // A change while the window still loads changes nothing.
    journal.calls.clear();
    window->Notify({0, -1, 0, -1});
    EXPECT_TRUE(journal.Strategy().empty());

    window->total = 10;
    window->Land(0, 9);
    EXPECT_EQ(journal.Strategy(), std::vector<std::string>{"Build grid"});
    EXPECT_EQ(Shown(list), std::vector<std::string>(10, "item"));
}

// A menu reopened from its saved state restores the list's selection before
// the window's first items arrive; a selection outside the window moves the
// window. Either way the list shows "Loading" meanwhile, and then opens on
// the selected item, not on the first.
TEST_F(ListCtrlWindowStrategyTest, TheSelectionWaitsThroughLoadingForTheItems) {
    struct Case {
        const char* what;
        int32_t selected;
        ListCtrlRange landed;
    };
    const Case cases[] = {{"restored before the first items", 4, {0, 9}},
                          {"asked outside the window", 40, {40, 49}}};
    for (const Case& c : cases) {
        lists.clear();
        host->ResetFocus(nullptr);  // not a tile of the list the case before left
        ListCtrl& list = Show("", 0, Layer(kOffsetOnly));
        if (c.selected < 10) {
            Component::ComponentInfo saved;
            saved.Parameters.push_back({CStringA("SelectedItem"), CStringA(std::to_string(c.selected).c_str())});
            list.m_Component->RestoreState(saved);
            list.Rebuild(false);
        } else {
            window->total = 100;
            window->Hold(0, 9);
            list.Rebuild(false);
            list.GetFunctor("SetSelectedByIndex:40")();
        }
        EXPECT_EQ(Shown(list), std::vector<std::string>{"Loading"}) << c.what;
        EXPECT_EQ(list.m_Selection, c.selected) << c.what;

        window->total = 100;
        window->Land(c.landed.first, c.landed.last);
        EXPECT_EQ(list.m_Selection, c.selected) << c.what;
        EXPECT_EQ(LabelledList::Label(host->GetFocused()), "grid" + std::to_string(c.selected)) << c.what;
    }
    // Without items to wait for the selection is none.
    lists.clear();
    ListCtrl& empty = Show("", 0, Layer(kOffsetOnly));
    window->loading = false;
    empty.m_Selection = 4;
    empty.Rebuild(false);
    EXPECT_EQ(Shown(empty), std::vector<std::string>{"Empty"});
    EXPECT_EQ(empty.m_Selection, kListNoSelection);
}

// A window that stopped loading with its length still unknown (its request
// failed) is the list's "Failed" scene where the skin gives one; an answer of
// no items stays "Empty". Either way the empty handler runs. Asking for the
// first item again loads once more, and the items that land replace the scene.
TEST_F(ListCtrlWindowStrategyTest, AFailedWindowShowsTheFailureSceneWhereTheSkinHasOne) {
    struct Case {
        const char* what;
        bool failureScene;
        int32_t total;
        const char* shown;
    };
    const Case cases[] = {{"failed, the skin has the scene", true, -1, "Failed"},
                          {"failed, the skin has no such scene", false, -1, "Empty"},
                          {"answered without items", true, 0, "Empty"}};
    for (const Case& c : cases) {
        ListCtrl& list = ShowLoading(c.failureScene);
        ASSERT_EQ(Shown(list), std::vector<std::string>{"Loading"}) << c.what;

        app.values->called.clear();
        window->total = c.total;
        window->Land(0, -1);
        EXPECT_EQ(Shown(list), std::vector<std::string>{c.shown}) << c.what;
        EXPECT_EQ(std::count(Called().begin(), Called().end(), "empty"), 2) << c.what;  // Rebuild, ApplyContent
        if (c.total == 0) continue;

        // Asked again while the focus is elsewhere (another list's tile): it stays there.
        const shared_ptr<Focusable> elsewhere(new PartItem("outsider"));  // another control of the menu
        host->ResetFocus(elsewhere);
        window->calls.clear();
        list.GetFunctor("SetSelectedByIndex:0")();
        EXPECT_EQ(window->calls, std::vector<std::string>{"RequestOffset 0"}) << c.what;
        EXPECT_EQ(Shown(list), std::vector<std::string>{"Loading"}) << c.what;
        EXPECT_EQ(host->GetFocused(), elsewhere) << c.what;
        window->total = 10;
        window->Land(0, 9);
        EXPECT_EQ(Shown(list), std::vector<std::string>(10, "item")) << c.what;
        EXPECT_EQ(host->GetFocused(), elsewhere) << c.what;
        host->ResetFocus(nullptr);
    }
}

// Asked again by itself ("AskAgain"), a list that says its content failed
// keeps saying so, the same scene, until the answer: a new failure makes the
// scene anew, items replace it. A second ask while one is out sends nothing;
// a selection by index meanwhile (the viewer's Enter) shows "Loading". A list
// that shows no failure asks as a selection by index does.
TEST_F(ListCtrlWindowStrategyTest, AFailureAskedAgainStaysUntilTheAnswer) {
    ListCtrl& list = ShowLoading(true);
    window->Land(0, -1);
    ASSERT_EQ(Shown(list), std::vector<std::string>{"Failed"});
    const auto scene = [&list] { return FirstShown(list); };
    const BaseSGElement* first = scene();

    window->calls.clear();
    list.GetFunctor("AskAgain:0")();
    list.GetFunctor("AskAgain:0")();
    EXPECT_EQ(window->calls, std::vector<std::string>{"RequestOffset 0"});
    EXPECT_EQ(Shown(list), std::vector<std::string>{"Failed"});
    EXPECT_EQ(scene(), first);

    window->Land(0, -1);  // failed again
    ASSERT_EQ(Shown(list), std::vector<std::string>{"Failed"});
    EXPECT_NE(scene(), first);

    list.GetFunctor("AskAgain:0")();
    list.GetFunctor("SetSelectedByIndex:0")();
    EXPECT_EQ(Shown(list), std::vector<std::string>{"Loading"});
    window->total = 10;
    window->Land(0, 9);
    EXPECT_EQ(Shown(list), std::vector<std::string>(10, "item"));

    // Without the failure shown: as a selection by index.
    window->calls.clear();
    list.GetFunctor("AskAgain:5")();
    EXPECT_TRUE(window->calls.empty());
    EXPECT_EQ(list.m_Selection, 5);
    EXPECT_EQ(Shown(list), std::vector<std::string>(10, "item"));
}

// A try of the content's request went unanswered and asks again ("NoAnswer"):
// a list that waits with "Loading" shows its "Failed" scene at once, asking
// nothing itself; the scene stays through a second notice and an AskAgain
// (nothing sent while the request is out) until the answer: a failure makes
// it anew, items replace it. A list without the scene, or one that shows
// items or has nothing loading, stays as it is.
TEST_F(ListCtrlWindowStrategyTest, AnUnansweredTryShowsTheFailureWhileTheRequestAsksAgain) {
    for (const bool failureScene : {true, false}) {
        SCOPED_TRACE(failureScene);
        ListCtrl& list = ShowLoading(failureScene);
        ASSERT_EQ(Shown(list), std::vector<std::string>{"Loading"});
        ASSERT_TRUE(window->loading);

        window->calls.clear();
        list.GetFunctor("NoAnswer")();
        if (!failureScene) {
            EXPECT_EQ(Shown(list), std::vector<std::string>{"Loading"});
            continue;
        }
        EXPECT_EQ(Shown(list), std::vector<std::string>{"Failed"});
        const auto scene = [&list] { return FirstShown(list); };
        const BaseSGElement* first = scene();
        list.GetFunctor("NoAnswer")();
        list.GetFunctor("AskAgain:0")();
        EXPECT_TRUE(window->calls.empty());
        EXPECT_EQ(scene(), first);

        window->Land(0, -1);  // the request ran out of tries
        ASSERT_EQ(Shown(list), std::vector<std::string>{"Failed"});
        EXPECT_NE(scene(), first);
        list.GetFunctor("NoAnswer")();  // nothing loads: nothing changes
        EXPECT_TRUE(window->calls.empty());

        list.GetFunctor("AskAgain:0")();
        list.GetFunctor("NoAnswer")();
        EXPECT_EQ(Shown(list), std::vector<std::string>{"Failed"});
        window->total = 10;
        window->Land(0, 9);
        EXPECT_EQ(Shown(list), std::vector<std::string>(10, "item"));
        // Loading more behind the items shown: the items stay.
        window->loading = true;
        list.GetFunctor("NoAnswer")();
        EXPECT_EQ(Shown(list), std::vector<std::string>(10, "item"));
    }
}

TEST_F(ListCtrlWindowStrategyTest, AWindowThatAnswersAtOnceIsReadOnceTheStrategyIsMade) {
    ListCtrl& list = Show("", 0, Layer(kOffsetOnly), {}, true);
    EXPECT_EQ(window->calls, (std::vector<std::string>{"SetWindow 10 10 100", "RequestOffset 0"}));
    EXPECT_TRUE(journal.Strategy().empty());  // the list was not driven by a strategy it does not hold yet
    list.Rebuild(false);
    EXPECT_EQ(Shown(list), std::vector<std::string>(10, "item"));
    // Later changes are heard.
    window->Land(0, 4);
    EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"Build grid", "Refresh 5-9"}));
}

TEST_F(ListCtrlWindowStrategyTest, AListenerHearsTheNextChangeOnceWithoutAProvider) {
    ListCtrl& list = Show("", 100, Layer(kOffsetOnly), {0, 9});
    list.Rebuild(false);
    std::vector<bool> heard;
    const ProviderFunction listener = MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
        [&heard](shared_ptr<SceneDataProvider> provider) { heard.push_back(provider == nullptr); });
    Strategy(list).SetListener(listener.GetImpl());
    window->Land(0, 14);
    window->Land(0, 19);
    EXPECT_EQ(heard, std::vector<bool>{true});
}

TEST_F(ListCtrlWindowStrategyTest, AStrategyThatIsGoneHearsNothingFromItsWindow) {
    ListCtrl& list = Show("", 100, Layer(kOffsetOnly), {0, 9});
    list.Rebuild(false);
    const shared_ptr<ScriptedWindow> old = window;
    list.SetContent(nullptr, "", 0);  // the strategy goes
    EXPECT_FALSE(list.m_DataStrategy);
    ASSERT_TRUE(old->HasCallback());
    journal.calls.clear();
    old->Land(5, 14);
    EXPECT_TRUE(journal.Strategy().empty());
}

}  // namespace
}  // namespace mirel::tm
