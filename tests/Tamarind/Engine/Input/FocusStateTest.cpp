/*
 * These tests move the focus between items in a small tree of focus maps and check who is told,
 * and in what order. The listener, the focusables and the map owners write into one shared event
 * list, so a comparison with an expected list checks the order between them as well as within each
 * group. The fixture builds the tree and attaches owners and listener before a test starts, and
 * Run cuts out the events of a single change. Expected lists follow from the two map chains, old
 * and new: owners on their common prefix stay silent, the rest are told from the outside in.
 */
#include "Engine/Input/FocusState.h"
#include "TestSupport/FocusKit.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

using tm::CloudFocusMap;
using tm::FocusGroup;
using tm::Focusable;
using tm::shared_ptr;

// Writes into the list the focusables and owners also use, which makes the listener's place among
// their events checkable.
class RecordingListener : public tm::IFocusStateListener {
public:
    explicit RecordingListener(EventList* events) : m_Events(events) {}
    void OnFocusChanged(const shared_ptr<Focusable>& oldFocusable, const shared_ptr<Focusable>& newFocusable) override {
        m_Events->push_back("listener:" + Label(oldFocusable) + "->" + Label(newFocusable));
    }

private:
    // A null focusable makes the cast yield null too, so "no focus" and a focusable of another
    // type both come out as "none".
    static std::string Label(const shared_ptr<Focusable>& f) {
        auto* test = dynamic_cast<TestFocusable*>(f.get());
        return test ? test->label : std::string("none");
    }
    EventList* m_Events;
};

// A menu's focus tree:
//   root (owner "menu")
//     controls: cloud {button, other}       (no owner, as the menu's own cloud map)
//     list: cloud {item}                    (owner "list")
//     outer: group (owner "outer")
//       inner: cloud {deep}                 (owner "inner")
class FocusStateTest : public ::testing::Test {
protected:
    // Events raised while the tree is wired up do no harm, because Run clears the list before the
    // change it measures.
    void SetUp() override {
        controls->Add(button);
        controls->Add(other);
        list->Add(item);
        inner->Add(deep);
        outer->Add(inner);
        root->Add(controls);
        root->Add(list);
        root->Add(outer);
        Own(root, menu);
        Own(list, listOwner);
        Own(outer, outerOwner);
        Own(inner, innerOwner);
        state.SetListener(&listener);
    }
    // The map gets a weak pointer, so the fixture's member is what keeps the owner alive.
    // Resetting that member is how a test lets an owner die while its map stays in the tree.
    static void Own(const shared_ptr<tm::IFocusMap>& map, const shared_ptr<TestComponent>& owner) {
        map->SetOwner(tm::weak_ptr<tm::IFocusMapOwner>(owner.get()));
    }
    // The events of one change, starting from a clean list.
    template <class F>
    EventList Run(F change) {
        // The result is a copy, so a later Run that clears the list cannot alter it.
        events.clear();
        change();
        return events;
    }

    // Must stay the first member: the listener and the focusables below take its address in their
    // initialisers, and members are destroyed in reverse order, so the list outlives them.
    EventList events;
    RecordingListener listener{&events};
    tm::FocusState state;
    shared_ptr<TestFocusable> button = MakeFocusable("button", 0, 0, &events);
    shared_ptr<TestFocusable> other = MakeFocusable("other", 20, 0, &events);
    shared_ptr<TestFocusable> item = MakeFocusable("item", 0, 20, &events);
    shared_ptr<TestFocusable> deep = MakeFocusable("deep", 0, 40, &events);
    shared_ptr<CloudFocusMap> controls = tm::make_shared<CloudFocusMap>();
    shared_ptr<CloudFocusMap> list = tm::make_shared<CloudFocusMap>();
    shared_ptr<CloudFocusMap> inner = tm::make_shared<CloudFocusMap>();
    shared_ptr<FocusGroup> outer = tm::make_shared<FocusGroup>();
    shared_ptr<FocusGroup> root = tm::make_shared<FocusGroup>();
    shared_ptr<TestComponent> menu = MakeOwner("menu", &events);
    shared_ptr<TestComponent> listOwner = MakeOwner("list", &events);
    shared_ptr<TestComponent> outerOwner = MakeOwner("outer", &events);
    shared_ptr<TestComponent> innerOwner = MakeOwner("inner", &events);
};

TEST_F(FocusStateTest, MapChainRunsFromTheOutermostGroup) {
    // The chain is asked for from its innermost map but comes back root first, which is the order
    // the owner notifications need.
    const auto chain = tm::FocusState::BuildMapChain(inner);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0], root);
    EXPECT_EQ(chain[1], outer);
    EXPECT_EQ(chain[2], inner);
    // No map gives an empty chain, not a chain with one null entry, so clearing the focus needs no
    // special chain.
    EXPECT_TRUE(tm::FocusState::BuildMapChain(nullptr).empty());
}

TEST_F(FocusStateTest, ChangesAreToldInOrder) {
    // With no focus before, the old chain is empty and both root and list count as entered: menu
    // is told, then list.
    EXPECT_EQ(Run([&] { state.SetFocus(item, list); }),
              (EventList{"listener:none->item", "menu:FocusOn", "list:FocusOn", "item:FocusOn"}));
    EXPECT_EQ(state.GetFocused(), item);
    EXPECT_EQ(state.GetFocusedMap(), list);

    // From a component's map to the menu's own cloud map: the component is
    // told, the root group's owner (on the common prefix) is not.
    EXPECT_EQ(Run([&] { state.SetFocus(button, controls); }),
              (EventList{"item:FocusOff", "list:FocusOff", "listener:item->button", "button:FocusOn"}));

    // Within one map no owner is told.
    EXPECT_EQ(Run([&] { state.SetFocus(other, controls); }),
              (EventList{"button:FocusOff", "listener:button->other", "other:FocusOn"}));

    // Owners of the maps entered, outermost first; then left, outermost first.
    EXPECT_EQ(Run([&] { state.SetFocus(deep, inner); }),
              (EventList{"other:FocusOff", "listener:other->deep", "outer:FocusOn", "inner:FocusOn", "deep:FocusOn"}));
    // The chains are root, outer, inner and root, list. They share just root, so menu hears
    // nothing, outer and inner are left and list is entered.
    EXPECT_EQ(Run([&] { state.SetFocus(item, list); }),
              (EventList{"deep:FocusOff", "outer:FocusOff", "inner:FocusOff", "listener:deep->item", "list:FocusOn",
                         "item:FocusOn"}));

    EXPECT_TRUE(Run([&] { state.SetFocus(item, list); }).empty());  // already focused: nothing
}

TEST_F(FocusStateTest, ResetUsesTheResetNotifications) {
    state.SetFocus(item, list);
    // Unlike SetFocus, a reset onto the same item is not skipped: the item gets off and on again,
    // while owners and listener stay silent because neither map nor item changed.
    EXPECT_EQ(Run([&] { state.ResetFocus(item, list); }), (EventList{"item:ResetFocusOff", "item:ResetFocusOn"}));
    EXPECT_EQ(Run([&] { state.ResetFocus(deep, inner); }),
              (EventList{"item:ResetFocusOff", "list:ResetFocusOff", "listener:item->deep", "outer:ResetFocusOn",
                         "inner:ResetFocusOn", "deep:ResetFocusOn"}));
}

TEST_F(FocusStateTest, ClearingTellsTheOldChainButNotTheListener) {
    state.SetFocus(deep, inner);
    // The new chain is empty and shares nothing with the old one, so even menu, the owner of the
    // outermost group, is told to let go.
    EXPECT_EQ(Run([&] { state.SetFocus(nullptr, nullptr); }),
              (EventList{"deep:FocusOff", "menu:FocusOff", "outer:FocusOff", "inner:FocusOff"}));
    EXPECT_EQ(state.GetFocused(), nullptr);
    EXPECT_EQ(state.GetFocusedMap(), nullptr);
    EXPECT_TRUE(Run([&] { state.SetFocus(nullptr, nullptr); }).empty());
    // The controls map has no owner and so adds no event between menu and button.
    EXPECT_EQ(Run([&] { state.SetFocus(button, controls); }),
              (EventList{"listener:none->button", "menu:FocusOn", "button:FocusOn"}));
}

TEST_F(FocusStateTest, DeadFocusablesAndOwnersArePassedOver) {
    auto lonely = MakeFocusable("lonely", 0, 60, &events);
    list->Add(lonely);
    state.SetFocus(lonely, list);
    // The map's reference goes first, then the test's own. GetFocused then answers null, so the
    // focus state does not keep its item alive.
    list->Remove(lonely);
    lonely.reset();
    EXPECT_EQ(state.GetFocused(), nullptr);

    listOwner.reset();  // the list component died; its map stays in the tree
    // The dead item counts as "none" and gets no FocusOff, but its map is still the old chain:
    // root is shared, so menu stays silent, and the dead list owner is skipped.
    EXPECT_EQ(Run([&] { state.SetFocus(button, controls); }), (EventList{"listener:none->button", "button:FocusOn"}));
    EXPECT_EQ(Run([&] { state.SetFocus(item, list); }),
              (EventList{"button:FocusOff", "listener:button->item", "item:FocusOn"}));
}

}  // namespace
}  // namespace mirel
