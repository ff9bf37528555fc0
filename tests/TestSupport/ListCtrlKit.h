#pragma once
// Stand-ins for list-control tests: a fill strategy that records what it is
// asked into a shared journal and generates every item (so that the list
// subscribes to them), the services a menu gives a list (focus, component
// applier, data source), the XML of a list with its static templates, and a
// fixture that installs the recording fill strategies in the creator table
// (the data strategies stay the library's unless a test replaces them); for
// the real tile strategies, content items and a list that labels its tiles.
//
//     class MyTest : public ListCtrlKit {};
//     Load(ListXml("list", 1, "", kListScripts + "<ElementsArray/>"));
//     Start(*lists[0]);
//     lists[0]->Rebuild(false);
//     EXPECT_EQ(journal.Strategy(), (std::vector<std::string>{"Build grid"}));
//
// Main thread only.

#include "Core/Functor.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Controls/Component.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/GuiListCtrlComponent.h"
#include "Engine/Lists/ListCtrlStrategy.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/Group.h"
#include "TestSupport/FocusKit.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/SceneXml.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel::tm {

// What the recording strategies and contents were asked, in order.
struct ListJournal {
    std::vector<std::string> calls;
    bool borderAnswer = false;
    bool available = true;

    bool Has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    // The strategies' calls, without the functor lookups that scripts pass through.
    std::vector<std::string> Strategy() const {
        std::vector<std::string> kept;
        for (const std::string& call : calls)
            if (call.rfind("content:", 0) != 0 && call.rfind("fill:", 0) != 0) kept.push_back(call);
        return kept;
    }
};
inline ListJournal* g_ListJournal = nullptr;

inline void NoteListCall(const std::string& call) {
    if (g_ListJournal) g_ListJournal->calls.push_back(call);
}

// Generates every item the data strategy counts and gives each a 10 x 10
// focusable in a row.
class RecordingFill final : public ListCtrlFillStrategy {
public:
    RecordingFill(ListCtrl* list, shared_ptr<SceneDataProvider> layer, const char* kind)
        : ListCtrlFillStrategy(list, std::move(layer)), m_Kind(kind) {}
    void Build() override {
        NoteListCall(std::string("Build ") + m_Kind);
        const int32_t count = m_List->m_DataStrategy->GetCount();
        for (int32_t i = 0; i < count; ++i) {
            shared_ptr<BaseSGElement> tile = m_List->GenerateItem(m_List->m_DataStrategy->GetItem(i), i);
            m_List->m_Generator->AddToTarget(tile);
            items.push_back(MakeFocusable(m_Kind + std::to_string(i), 20.0f * float(i), 0.0f));
            m_List->GetFocusContainer()->Add(items.back());
        }
    }
    void Clear() override {}
    bool Update(float) override { return true; }
    Functor GetFunctor(const TDesC8& name) override {
        NoteListCall("fill:" + std::string(name.Ptr(), size_t(name.Length())));
        return Functor();
    }
    void ShowOverview(const OverviewRequest& request) override {
        NoteListCall("ShowOverview " + std::to_string(request.Type));
    }
    void Refresh(ListCtrlRange range) override {
        NoteListCall("Refresh " + std::to_string(range.first) + "-" + std::to_string(range.last));
    }
    ListCtrlRange GetVisibleRange() override { return {0, int32_t(items.size()) - 1}; }
    shared_ptr<BaseSGElement> GetTile(int32_t) override { return nullptr; }
    shared_ptr<Focusable> GetFocusable(int32_t index) override {
        return index >= 0 && index < int32_t(items.size()) ? shared_ptr<Focusable>(items[size_t(index)]) : nullptr;
    }
    bool GetIndex(const shared_ptr<Focusable>&, int32_t&) override { return false; }
    void Select(int32_t index, int32_t, int32_t, int32_t) override { NoteListCall("Select " + std::to_string(index)); }
    void SelectWithoutAnimation(int32_t index, int32_t, int32_t) override {
        NoteListCall("SelectWithoutAnimation " + std::to_string(index));
    }
    void OnItemFocused(const shared_ptr<Focusable>&, const shared_ptr<Focusable>&) override {
        NoteListCall("OnItemFocused");
    }
    bool OnBorder(const shared_ptr<Focusable>&, int32_t border) override {
        NoteListCall("Border " + std::to_string(border));
        return g_ListJournal && g_ListJournal->borderAnswer;
    }
    bool MoveItem(int32_t, int32_t) override { return false; }
    int32_t GetNeighbourIndex(int32_t, FocusDirection) override { return kListNoNeighbour; }
    void Relayout() override {}

    std::vector<shared_ptr<TestFocusable>> items;

private:
    std::string m_Kind;
};

template <const char* Kind>
shared_ptr<ListCtrlFillStrategy> MakeRecordingFill(ListCtrl& list, const shared_ptr<SceneDataProvider>& layer) {
    return make_shared<RecordingFill>(&list, layer, Kind);
}
inline constexpr char kCentricFill[] = "centric";
inline constexpr char kRawFill[] = "raw";
inline constexpr char kStretchFill[] = "stretch";
inline constexpr char kColumnFill[] = "column";
inline constexpr char kGridFill[] = "grid";

inline RecordingFill* FillOf(ListCtrl& list) { return static_cast<RecordingFill*>(list.m_FillStrategy.get()); }

// Items of type `type` with the ids "i0" ... and, where given, the string "Cat".
inline shared_ptr<data_provider::ElementsArray> Items(int count, const std::vector<std::string>& categories = {},
                                                      const char* type = "item") {
    shared_ptr<data_provider::ElementsArray> array = data_provider::ElementsArray::Create();
    for (int i = 0; i < count; ++i) {
        auto item = make_shared<data_provider::AbsoluteDataProvider>(TDesC8(type));
        item->m_Values[CStringA("Id")] = variant(CStringA(("i" + std::to_string(i)).c_str()));
        if (size_t(i) < categories.size())
            item->m_Values[CStringA("Cat")] = variant(CStringA(categories[size_t(i)].c_str()));
        array->m_Elements.push_back(item);
    }
    return array;
}

// A real list for the tile strategies: gives each generated item a 10 x 10
// focusable labelled with its "Id", 20 units per "Index" to the right, and
// remembers which element shows which id.
class LabelledList final : public ListCtrl {
public:
    explicit LabelledList(const ListCtrl& other) : ListCtrl(other) {}
    shared_ptr<Focusable> CreateFallbackFocusable(const shared_ptr<BaseSGElement>& element,
                                                  const shared_ptr<SceneDataProvider>& data) override {
        CStringA text;
        data->GetStringId("Id", text);
        const std::string id(text.Ptr(), size_t(text.Length()));
        shared_ptr<TestFocusable> focusable =
            MakeFocusable(id, 20.0f * float(data->DataSource::GetInt("Index")), 0.0f);
        if (const shared_ptr<FocusContainer> container = GetFocusContainer()) container->Add(focusable);
        made.push_back(focusable);  // as the item's controls would hold it
        labels[element.get()] = id;
        labelled.push_back(element);  // no later element may take a labelled one's address
        return focusable;
    }

    // The id the element shows; a group with one child shows its child's; "-" for none.
    std::string LabelOf(const BaseSGElement* element) const {
        const auto found = labels.find(element);
        if (found != labels.end()) return found->second;
        auto* group = dynamic_cast<const Group*>(element);
        return group && group->m_Children.size() == 1 ? LabelOf(group->m_Children[0].get()) : "-";
    }
    // The id each tile shows, "-" for an empty tile.
    template <class Tiles>
    std::vector<std::string> Contents(const Tiles& tiles) const {
        std::vector<std::string> ids;
        for (const shared_ptr<Group>& tile : tiles) ids.push_back(LabelOf(tile.get()));
        return ids;
    }
    // The focusable made for the item with that id.
    shared_ptr<Focusable> Made(const std::string& id) const {
        for (const shared_ptr<Focusable>& focusable : made)
            if (Label(focusable) == id) return focusable;
        return nullptr;
    }
    static std::string Label(const shared_ptr<Focusable>& focusable) {
        auto* test = dynamic_cast<TestFocusable*>(focusable.get());
        return test ? test->label : "-";
    }

    std::vector<shared_ptr<Focusable>> made;
    std::map<const BaseSGElement*, std::string> labels;
    std::vector<shared_ptr<BaseSGElement>> labelled;
};

// The services a menu gives a list: permanent services, focus and component applier.
class ListHost final : public IPermanentServiceProvider, public IFocusEnvironment, public IComponentApplier {
public:
    explicit ListHost(DataSource* values) : m_Values(values) {}
    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<IPermanentServiceProvider*>()) return static_cast<IPermanentServiceProvider*>(this);
        if (type == TypeOf<DataSource*>()) return m_Values;
        if (type == TypeOf<IFocusEnvironment*>()) return static_cast<IFocusEnvironment*>(this);
        if (type == TypeOf<IComponentApplier*>()) return static_cast<IComponentApplier*>(this);
        return nullptr;
    }
    void ResetFocus(const shared_ptr<Focusable>& focusable) override { state.ResetFocus(focusable, MapOf(focusable)); }
    void SetFocus(const shared_ptr<Focusable>& focusable) override { state.SetFocus(focusable, MapOf(focusable)); }
    shared_ptr<Focusable> GetFocused() override { return state.GetFocused(); }
    void ClearFocus() override { state.SetFocus(nullptr, nullptr); }
    void AddComponent(const shared_ptr<Component>& component) override { components.push_back(component); }
    void RemoveComponent(const shared_ptr<Component>&) override {}
    bool IsReloading() override { return false; }

    FocusState state;
    std::vector<shared_ptr<Component>> components;

private:
    shared_ptr<IFocusMap> MapOf(const shared_ptr<Focusable>& focusable) {
        for (const shared_ptr<Component>& component : components)
            if (shared_ptr<IFocusMap> map = component->FindFocusMap(focusable)) return map;
        return nullptr;
    }
    DataSource* m_Values;
};

// A list element with the four static templates, an item template "item" and
// a "Layer" data source; `settings` are its attributes, `extra` its further children.
inline std::string ListXml(const std::string& name, int ref, const std::string& settings, const std::string& extra) {
    const std::string id = std::to_string(ref);
    return "<Group Name=\"" + name + "-target\" DeclRef=\"" + id + "\"/>" + "<ListCtrl Name=\"" + name + "\" " +
           settings + "><Generator Target=\"" + id +
           "\"><Items><Group Name=\"Layer\"/><Group Name=\"Empty\"/><Group Name=\"Loading\"/>"
           "<Group Name=\"PlugItem\"/><Group Name=\"item\"/></Items></Generator>" +
           extra + "</ListCtrl>";
}

// Scripts that call functors of the application's data source by name.
inline const std::string kListScripts = R"(<Scripts>
    <Script Name="OnLeft"><Call Functor="left"/></Script>
    <Script Name="OnLeft"><Call Functor="left2"/></Script>
    <Script Name="OnRight"><Call Functor="right"/></Script>
    <Script Name="AfterLast"><Call Functor="afterLast"/></Script>
    <Script Name="OnContentEmpty"><Call Functor="empty"/></Script>
    <Script Name="OnChanged"><Call Functor="changed"/></Script>
    <Script Name="OnFocusOn"><Call Functor="focusOn"/></Script>
  </Scripts>)";

class ListCtrlKit : public ::testing::Test {
protected:
    ListCtrlKit() : host(make_shared<ListHost>(static_cast<DataSource*>(app.values.get()))) {
        saved = GetListCtrlStrategyCreators();
        ListCtrlStrategyCreators& creators = GetListCtrlStrategyCreators();
        creators.centric = &MakeRecordingFill<kCentricFill>;
        creators.raw = &MakeRecordingFill<kRawFill>;
        creators.stretch = &MakeRecordingFill<kStretchFill>;
        creators.column = &MakeRecordingFill<kColumnFill>;
        creators.grid = &MakeRecordingFill<kGridFill>;
        g_ListJournal = &journal;
    }
    ~ListCtrlKit() override {
        host->components.clear();  // they hold the services that hold the host
        lists.clear();
        scene.root.reset();
        GetListCtrlStrategyCreators() = saved;
        g_ListJournal = nullptr;
    }

    // Reads the lists of `body` (ListXml parts) and keeps them by name.
    void Load(const std::string& body) {
        scene.root.reset();
        ReadXml("<Scene><Group Name=\"root\">" + body + "</Group></Scene>", "Scene", scene, app.factory);
        ASSERT_TRUE(scene.root);
        for (const shared_ptr<BaseSGElement>& child : static_cast<Group&>(*scene.root).m_Children)
            if (auto* list = dynamic_cast<ListCtrl*>(child.get())) lists.push_back(shared_ptr<ListCtrl>(list));
        ASSERT_FALSE(lists.empty());
    }
    void Start(ListCtrl& list) { list.Start(static_cast<IPermanentServiceProvider*>(host.get())); }
    // The names of the elements in the list's target group.
    static std::vector<std::string> Shown(ListCtrl& list) {
        std::vector<std::string> names;
        auto* target = dynamic_cast<Group*>(list.m_Generator->m_Target.lock().get());
        if (target)
            for (const shared_ptr<BaseSGElement>& child : target->m_Children) {
                const TDesC8 name = child->m_Name;
                names.emplace_back(name.Ptr(), size_t(name.Length()));
            }
        return names;
    }
    // The functors the list's scripts called, in order.
    const std::vector<std::string>& Called() const { return app.values->called; }

    MenuApplication app;
    shared_ptr<ListHost> host;
    ListJournal journal;
    ListCtrlStrategyCreators saved;
    SceneRoot scene;
    std::vector<shared_ptr<ListCtrl>> lists;
};

}  // namespace mirel::tm
