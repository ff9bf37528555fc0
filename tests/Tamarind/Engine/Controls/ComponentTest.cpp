#include "Core/Logger.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Controls/Component.h"
#include "Engine/Controls/ControlContainer.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/BaseSGElement.h"
#include "TestSupport/FocusKit.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

using tm::CloudFocusMap;
using tm::FocusGroup;
using tm::Focusable;
using tm::shared_ptr;

// Stands in for the application behind the process-wide pointer: its data
// face answers ints by exact name, and it offers a control face.
class StandInApplication : public tm::IServiceProvider, public tm::DataSource, public tm::IControlEnvironment {
public:
    // The constructor registers the object and the destructor clears it again, so declaring one in
    // a block gives exactly that block an application. Tests that declare none rely on the
    // process-wide pointer being null.
    StandInApplication() { tm::SetApplicationServiceProvider(this); }
    ~StandInApplication() override { tm::ClearApplicationServiceProvider(); }

    // Each branch casts to the requested face before the pointer becomes a void*. With several
    // base classes the faces lie at different addresses, so returning plain this would give the
    // caller a wrong pointer once it casts back to the type it asked for.
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::DataSource*>()) return static_cast<tm::DataSource*>(this);
        if (type == tm::TypeOf<tm::IControlEnvironment*>()) return static_cast<tm::IControlEnvironment*>(this);
        return nullptr;
    }
    using tm::DataSource::GetInt;
    // The leading '$' is part of the name being compared. On any other name the answer is false
    // and value stays as it was.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override {
        if (name != tm::TDesC8("$selected")) return false;
        value = selected;
        return true;
    }
    tm::weak_ptr<tm::IEditableEnvironment> ActivateEditable(const tm::weak_ptr<tm::IEditable>&) override {
        return nullptr;
    }

    // The start value 2 is the index of bottomLeft in the map that GetFocusableTest fills.
    int32_t selected = 2;
};

class ServicesStandIn : public tm::IPermanentServiceProvider {
public:
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
};

// A holder whose flag query answers false.
class TestHolder : public tm::ComonentsHolder {
public:
    explicit TestHolder(const char* name) : tm::ComonentsHolder(name) {}
    std::vector<shared_ptr<tm::BaseSGElement>> GetContent() override { return {}; }
    bool IsReloading() override { return false; }
};

// A group that logs when it dies, to place its release among the log lines.
class LoggedGroup : public FocusGroup {
public:
    // The line is written from the destructor, so its place in the captured log shows when the
    // last owner let go of the group.
    ~LoggedGroup() override { TMLOG(tm::LogInfo, "group released"); }
};

// A component with its own cloud map as focus map and container.
shared_ptr<TestComponent> WithMap(const char* name, EventList* events,
                                  std::initializer_list<shared_ptr<TestFocusable>> entries = {}) {
    // SetFocusMap gets one argument here, which makes the cloud map serve both as the component's
    // focus map and as the container that Clear empties. A null events pointer is accepted, as the
    // destruction test passes one.
    auto component = MakeOwner(name, events);
    auto map = tm::make_shared<CloudFocusMap>();
    for (const auto& entry : entries) map->Add(entry);
    component->SetFocusMap(map);
    return component;
}

// ---- Component ----

TEST(ComponentTest, LogsItsLifeAndAnswersTheDefaults) {
    // The capture is opened before the inner block and read after it, so it holds both the
    // creation line and the destruction line.
    LogCapture log;
    {
        auto component = MakeOwner("grid", nullptr);
        // Three weak pointers watch the component through different faces. All of them must expire
        // together, which shows that they share one owner count instead of starting separate ones.
        tm::weak_ptr<tm::Component> weak(component);
        tm::weak_ptr<tm::DataSource> weakData(component);
        tm::weak_ptr<tm::IServiceProvider> weakServices = component->GetWeakServiceProvider();
        tm::Component& base = *component;
        EXPECT_EQ(base.OnBorder(MakeFocusable("a", 0, 0), tm::FocusLeft), 0);
        EXPECT_EQ(base.OnBack(), 0);
        EXPECT_EQ(base.SaveState(), tm::Component::ComponentInfo());
        EXPECT_EQ(base.GetContentProvider(), nullptr);
        EXPECT_EQ(base.CreatePageOverview("FadeDown", nullptr, nullptr), nullptr);
        EXPECT_EQ(base.GetService(tm::TypeOf<tm::DataSource*>()), nullptr);
        int32_t value = 5;
        EXPECT_FALSE(base.GetInt("grid", value));
        EXPECT_TRUE(base.IsEmpty());  // no control container
        // A plain component finds itself by name, and the comparison is case sensitive: "grid"
        // matches and "Grid" does not.
        EXPECT_EQ(base.FindComponent("grid"), component);
        EXPECT_EQ(base.FindComponent("Grid"), nullptr);
        EXPECT_EQ(base.FindFocusMap(MakeFocusable("a", 0, 0)), nullptr);  // no map
        EXPECT_EQ(base.GetFocusable("First"), nullptr);
        // This drops the last owner, so the reference named base dangles from here on and must not
        // be used below.
        component.reset();
        EXPECT_TRUE(weak.expired());
        EXPECT_TRUE(weakData.expired());
        EXPECT_TRUE(weakServices.expired());
    }
    // The list is compared as a whole, so it also proves that none of the default answers above
    // logs anything, not even GetFocusable without a map.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"I: new Component: grid", "I: ~Component: grid"}));
}

TEST(ComponentTest, FocusMapAndContainer) {
    auto component = MakeOwner("list", nullptr);
    auto container = tm::make_shared<CloudFocusMap>();
    auto item = MakeFocusable("item", 0, 0);
    container->Add(item);
    component->SetFocusMap(container);
    EXPECT_EQ(component->m_FocusMap, container);  // the container itself
    EXPECT_EQ(container->GetOwner(), component);
    EXPECT_EQ(component->FindFocusMap(item), container);
    EXPECT_EQ(component->FindFocusMap(MakeFocusable("stranger", 0, 0)), nullptr);

    // In the two-argument form the first argument is the container that holds the items and the
    // second is the map the component shows to others. The owner is therefore set on the group,
    // and looking up an item of the container answers with the group.
    auto group = tm::make_shared<FocusGroup>();
    group->Add(container);
    component->SetFocusMap(container, group);
    EXPECT_EQ(component->m_FocusMap, group);
    EXPECT_EQ(group->GetOwner(), component);
    EXPECT_EQ(component->FindFocusMap(item), group);

    // Clear empties the controls and the focus container.
    component->CreateControlContainer(nullptr);
    component->m_Controls->m_Buttons.push_back(MakeFocusable("button", 0, 0));
    component->Clear();
    EXPECT_TRUE(component->m_Controls->m_Buttons.empty());
    // The container is emptied although m_FocusMap is the group, so the component keeps hold of
    // both.
    EXPECT_EQ(container->GetSize(), 0);
    // Clear empties the control lists but keeps the control container itself, and IsEmpty asks for
    // that container, not for controls in it.
    EXPECT_FALSE(component->IsEmpty());
}

TEST(ComponentTest, ControlContainerTakesTheApplicationsControlFace) {
    auto component = MakeOwner("keys", nullptr);
    auto services = tm::make_shared<ServicesStandIn>();
    component->CreateControlContainer(services);
    EXPECT_EQ(component->m_Controls->m_ControlEnvironment, nullptr);  // no application
    EXPECT_EQ(component->m_Controls->m_Services, services);
    {
        StandInApplication application;
        // Holding the old container keeps its memory in use. Without it the new container could be
        // placed at the same address and the inequality below would say nothing.
        auto previous = component->m_Controls;
        component->CreateControlContainer(services);
        EXPECT_NE(component->m_Controls, previous);
        EXPECT_EQ(component->m_Controls->m_ControlEnvironment, static_cast<tm::IControlEnvironment*>(&application));
    }
    EXPECT_EQ(tm::GetApplicationServiceProvider(), nullptr);

    tm::ControlContainer& controls = *component->m_Controls;
    auto button = MakeFocusable("button", 0, 0);
    controls.m_Buttons.push_back(button);
    controls.m_Edits.push_back(MakeFocusable("edit", 0, 0));
    controls.m_CheckBoxes.push_back(MakeFocusable("check", 0, 0));
    controls.m_Sliders.push_back(MakeFocusable("slider", 0, 0));
    controls.Clear();
    EXPECT_TRUE(controls.m_Buttons.empty() && controls.m_Edits.empty() && controls.m_CheckBoxes.empty() &&
                controls.m_Sliders.empty());
    // A count of one means the local variable is the sole owner left, so Clear released the
    // container's reference and no other part kept one.
    EXPECT_EQ(button->GetRefCount(), 1);
}

class GetFocusableTest : public ::testing::Test {
protected:
    // The order of this list fixes the indexes used by the tests: topLeft is 0, topRight 1,
    // bottomLeft 2, bottomRight 3 and hidden 4.
    void SetUp() override {
        for (const auto& f : {topLeft, topRight, bottomLeft, bottomRight, hidden}) map->Add(f);
        component->SetFocusMap(map);
    }

    shared_ptr<TestFocusable> topLeft = MakeFocusable("topLeft", 0, 0);
    shared_ptr<TestFocusable> topRight = MakeFocusable("topRight", 100, 0);
    shared_ptr<TestFocusable> bottomLeft = MakeFocusable("bottomLeft", 0, 100);
    shared_ptr<TestFocusable> bottomRight = MakeFocusable("bottomRight", 100, 100);
    // The last argument makes this item not focusable. It lies beyond the 100 x 100 square of the
    // others, so a corner search that ignored focusability would pick it for "BottomRight".
    shared_ptr<TestFocusable> hidden = MakeFocusable("hidden", 200, 200, nullptr, false);
    shared_ptr<CloudFocusMap> map = tm::make_shared<CloudFocusMap>();
    shared_ptr<TestComponent> component = MakeOwner("grid", nullptr);
};

TEST_F(GetFocusableTest, NamedTargets) {
    const struct {
        const char* target;
        shared_ptr<TestFocusable> expected;
    } rows[] = {
        {"First", topLeft},
        {"Last", bottomRight},  // the last focusable
        {"TopLeft", topLeft},
        {"TopRight", topRight},
        {"BottomLeft", bottomLeft},
        {"BottomRight", bottomRight},  // hidden lies farther out but is not focusable
        {"Index:2", bottomLeft},
        {"Index:02", bottomLeft},
        {"Index:4", hidden},  // by index, focusable or not
        {"Index:5", nullptr},
        {"Index:-5", nullptr},
        {"first", nullptr},
        {"Control:Ok", nullptr},  // no controls
        {"Somewhere:1", nullptr},
        {"", nullptr},
    };
    // The capture covers the whole table, so its misses are required to be silent. "Index:5" and
    // "Index:-5" parse as numbers that lie outside the map, which gives null without an error,
    // unlike the texts in the next test.
    LogCapture log;
    for (const auto& row : rows) EXPECT_EQ(component->GetFocusable(row.target), row.expected) << row.target;
    EXPECT_TRUE(log.Lines().empty());

    // "TopRight" between (0, 0) and (100, 0) is the one at (100, 0).
    auto pair = MakeOwner("pair", nullptr);
    // With both items in one row the vertical part cannot decide, so "TopRight" and "BottomLeft"
    // are settled by x alone.
    auto left = MakeFocusable("left", 0, 0);
    auto right = MakeFocusable("right", 100, 0);
    auto pairMap = tm::make_shared<CloudFocusMap>();
    pairMap->Add(left);
    pairMap->Add(right);
    pair->SetFocusMap(pairMap);
    EXPECT_EQ(pair->GetFocusable("TopRight"), right);
    EXPECT_EQ(pair->GetFocusable("BottomLeft"), left);
}

TEST_F(GetFocusableTest, BadIndexesAreLogged) {
    LogCapture log;
    // Each target gives null and exactly one log line with the full target text. -1 is reported
    // like unreadable text, whereas -5 in the table above is silent.
    for (const char* target : {"Index:abc", "Index:", "Index:-1", "Index:-x", "Index:$selected", "Index:$missing"})
        EXPECT_EQ(component->GetFocusable(target), nullptr) << target;
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "E: GetFocusable: Index not found: Index:abc",
                               "E: GetFocusable: Index not found: Index:",
                               "E: GetFocusable: Index not found: Index:-1",
                               "E: GetFocusable: Index not found: Index:-x",
                               "E: GetFocusable: Index not found: Index:$selected",  // no application
                               "E: GetFocusable: Index not found: Index:$missing",
                           }));
}

TEST_F(GetFocusableTest, DollarIndexReadsTheApplicationsDataSource) {
    StandInApplication application;
    // The text after "Index:" starts with '$', so the number comes from the application: selected
    // is 2, which gives bottomLeft.
    EXPECT_EQ(component->GetFocusable("Index:$selected"), bottomLeft);
    application.selected = 1;
    // The changed value is seen at once, so the number is read anew on each call and not
    // remembered.
    EXPECT_EQ(component->GetFocusable("Index:$selected"), topRight);
    // A data source that answers -1 is treated like one that has no such name: both end in null
    // and the same error line.
    application.selected = -1;
    LogCapture log;
    EXPECT_EQ(component->GetFocusable("Index:$selected"), nullptr);
    EXPECT_EQ(component->GetFocusable("Index:$missing"), nullptr);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"E: GetFocusable: Index not found: Index:$selected",
                                                     "E: GetFocusable: Index not found: Index:$missing"}));
}

// ---- ComonentsHolder ----

class HolderTest : public ::testing::Test {
protected:
    // The group is set before any component is added, since AddComponent puts the child's map into
    // the group at that moment.
    void SetUp() override { holder->SetFocusGroup(group); }

    EventList events;
    shared_ptr<TestFocusable> a = MakeFocusable("a", 0, 0);
    shared_ptr<TestFocusable> b = MakeFocusable("b", 20, 0);
    // WithMap uses events and the focusable at once, so those members must stay declared above the
    // components; members are initialized in order of declaration.
    shared_ptr<TestComponent> first = WithMap("first", &events, {a});
    shared_ptr<TestComponent> second = WithMap("second", &events, {b});
    shared_ptr<TestHolder> holder = tm::make_shared<TestHolder>("menu");
    shared_ptr<FocusGroup> group = tm::make_shared<FocusGroup>();
};

TEST_F(HolderTest, AddTwiceListsOnceButAddsTheMapTwice) {
    holder->AddComponent(first);
    holder->AddComponent(second);
    // The list refuses the duplicate, but the group takes the map again and ends up as first,
    // second, first. The null added next changes neither.
    holder->AddComponent(first);
    holder->AddComponent(nullptr);
    EXPECT_EQ(holder->GetComponents(), (std::list<shared_ptr<tm::Component>>{first, second}));
    EXPECT_EQ(group->GetSubMaps(), (std::vector<shared_ptr<tm::IFocusMap>>{first->m_FocusMap, second->m_FocusMap,
                                                                           first->m_FocusMap}));
    EXPECT_EQ(first->m_FocusMap->GetParent(), group);

    holder->RemoveComponent(first);  // the map's first place in the group goes
    EXPECT_EQ(holder->GetComponents(), (std::list<shared_ptr<tm::Component>>{second}));
    EXPECT_EQ(group->GetSubMaps(), (std::vector<shared_ptr<tm::IFocusMap>>{second->m_FocusMap, first->m_FocusMap}));
    // Removal looks at the list of children first. Since the child is gone from there, its
    // leftover map entry stays in the group and the size remains 2.
    holder->RemoveComponent(first);  // no longer listed: nothing
    EXPECT_EQ(group->GetSubMaps().size(), 2u);

    // Without a focus group the children are still listed.
    auto bare = tm::make_shared<TestHolder>("bare");
    bare->AddComponent(first);
    EXPECT_EQ(bare->GetComponents().size(), 1u);
    bare->RemoveComponent(first);
    EXPECT_TRUE(bare->IsEmpty());
}

TEST_F(HolderTest, SearchesAskTheChildrenFirst) {
    auto namesake = WithMap("menu", &events);
    holder->AddComponent(first);
    holder->AddComponent(namesake);
    EXPECT_EQ(holder->FindComponent("menu"), namesake);  // the child named like the holder wins
    EXPECT_EQ(holder->FindComponent("first"), first);
    EXPECT_EQ(holder->FindComponent("none"), nullptr);

    auto own = tm::make_shared<CloudFocusMap>();
    auto c = MakeFocusable("c", 40, 0);
    own->Add(c);
    own->Add(a);  // also in the first child's map: the child answers
    holder->SetFocusMap(own);
    EXPECT_EQ(holder->FindFocusMap(a), first->m_FocusMap);
    EXPECT_EQ(holder->FindFocusMap(c), own);
    // The item b belongs to the second component, which was not added to this holder, so neither a
    // child nor the holder's own map knows it.
    EXPECT_EQ(holder->FindFocusMap(b), nullptr);

    EXPECT_FALSE(holder->IsEmpty());
    // The call is passed on to the children in the order they were added, as the shared event list
    // shows.
    holder->UpdateControls(tm::PredrawParams{});
    EXPECT_EQ(events, (EventList{"first:UpdateControls", "menu:UpdateControls"}));
}

TEST_F(HolderTest, ClearRemovesEveryChild) {
    holder->AddComponent(first);
    holder->AddComponent(second);
    auto own = tm::make_shared<CloudFocusMap>();
    own->Add(MakeFocusable("c", 40, 0));
    holder->SetFocusMap(own);
    holder->Clear();
    EXPECT_TRUE(holder->IsEmpty());
    EXPECT_TRUE(group->GetSubMaps().empty());
    EXPECT_EQ(own->GetSize(), 0);
    // The fixture's own pointer is the one left, so the holder gave up its reference to the child.
    EXPECT_EQ(first->GetRefCount(), 1);
}

TEST_F(HolderTest, DestructionReleasesGroupThenChildrenThenLogs) {
    LogCapture log;
    {
        auto dying = tm::make_shared<TestHolder>("dying");
        dying->SetFocusGroup(tm::make_shared<LoggedGroup>());
        auto child = WithMap("child", nullptr);
        dying->AddComponent(child);
        // After this the holder is the child's sole owner, so the child's destruction line can
        // only come from the holder being destroyed at the end of the block.
        child.reset();
    }
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"I: new Component: dying", "I: new Component: child",
                                                     "I: group released", "I: ~Component: child",
                                                     "I: ~Component: dying"}));
}

}  // namespace
}  // namespace mirel
