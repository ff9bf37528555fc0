// The menu's scene cut into layers for transition effects.

#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/GuiScene.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/MenuParts.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Layers = std::vector<MenuExtractorVisitor::Entry>;

shared_ptr<Group> Named(const char* name) {
    shared_ptr<Group> group = Group::Create();
    group->m_Name = name;
    return group;
}

std::string Name(const shared_ptr<BaseSGElement>& element) {
    // A null element reads as "-", so a missing child shows up in a compared list as a plain
    // mismatch. The text is built from pointer and length, without counting on an end mark.
    return element ? std::string(element->m_Name.Ptr(), size_t(element->m_Name.Length())) : "-";
}

// The names of the element's children, ',' between them.
std::string Children(const shared_ptr<BaseSGElement>& element) {
    auto* group = dynamic_cast<Group*>(element.get());
    // "?" keeps an element that is no group apart from an empty group, which gives an empty
    // string.
    if (!group) return "?";
    std::string names;
    for (const shared_ptr<BaseSGElement>& child : group->m_Children)
        names.append(names.empty() ? "" : ",").append(Name(child));
    return names;
}

// The cast to a reference throws when the element is of another type, so a layer of the wrong
// shape ends the test at once. The element must not be null.
Group& AsGroup(const shared_ptr<BaseSGElement>& element) { return dynamic_cast<Group&>(*element); }

class MenuLayersTest : public ::testing::Test {
protected:
    // A menu showing the record, with components owning the given contents.
    shared_ptr<Menu> MenuOver(const shared_ptr<MenuInfo>& record) {
        // No file is read: the record is put into a scene by hand and passed to
        // ProcessLoadedScene, so "m.xml" serves as a source name alone.
        shared_ptr<Menu> menu(new Menu("m.xml"));
        GuiScene scene;
        scene.m_Root = record;
        menu->ProcessLoadedScene(scene);
        return menu;
    }
    // The content must be the very objects hanging in the record's tree, because the tests expect
    // the component to be matched to them. Calls come before ExtractLayers, and their order
    // matters when two components list the same element.
    shared_ptr<PartComponent> Own(Menu& menu, const char* name, std::vector<shared_ptr<BaseSGElement>> content) {
        shared_ptr<PartComponent> part = tm::make_shared<PartComponent>(name);
        part->content = std::move(content);
        menu.AddComponent(shared_ptr<Component>(part));
        return part;
    }

    MenuApplication app;
    shared_ptr<MenuInfo> record = tm::make_shared<MenuInfo>();
};

TEST_F(MenuLayersTest, WithoutItemsTheRecordItselfIsTheOnlyLayer) {
    record->m_Name = "menu";
    record->AddChild(Named("a"));
    record->AddChild(Named("focuslayer"));  // the name's case counts
    shared_ptr<Menu> menu = MenuOver(record);
    const Layers layers = menu->ExtractLayers();
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].kind, 0);
    // The layer is the record object itself. Once an item is found, the background is a new
    // MenuInfo instead, as the next test checks.
    EXPECT_EQ(layers[0].root.get(), static_cast<BaseSGElement*>(record.get()));
    EXPECT_FALSE(layers[0].holder);
    EXPECT_FALSE(layers[0].component);

    shared_ptr<Menu> empty(new Menu("none.xml"));
    // A menu that never got a scene still gives one entry, so a caller may count on the first
    // layer but has to check its root for null.
    const Layers none = empty->ExtractLayers();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].kind, 0);
    EXPECT_FALSE(none[0].root);
}

TEST_F(MenuLayersTest, BackgroundHoldsWhatPrecedesTheFirstItemAndLaterDecorationsBelongNowhere) {
    shared_ptr<Group> a = Named("A"), c = Named("C"), b = Named("B");
    // C is the item: A comes before it and goes to the background, while B comes after it and
    // appears in neither layer.
    record->m_Children = {a, c, b};
    shared_ptr<Menu> menu = MenuOver(record);
    shared_ptr<PartComponent> k = Own(*menu, "K", {c});

    const Layers layers = menu->ExtractLayers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].kind, 0);
    EXPECT_NE(layers[0].root.get(), static_cast<BaseSGElement*>(record.get()));
    EXPECT_NE(dynamic_cast<MenuInfo*>(layers[0].root.get()), nullptr);
    EXPECT_EQ(Children(layers[0].root), "A");
    // Only the containers on the way are new; the elements in a layer are the scene's own objects.
    EXPECT_EQ(AsGroup(layers[0].root).m_Children[0].get(), static_cast<BaseSGElement*>(a.get()));

    EXPECT_EQ(layers[1].kind, 1);
    EXPECT_EQ(Children(layers[1].root), "C");
    // The holder is the group that directly contains the content. C hung right under the record,
    // so here it is the layer's root.
    EXPECT_EQ(layers[1].holder.get(), dynamic_cast<Group*>(layers[1].root.get()));
    EXPECT_EQ(layers[1].component.get(), static_cast<Component*>(k.get()));
    EXPECT_EQ(Children(record), "A,C,B");  // the scene stays as it was
}

TEST_F(MenuLayersTest, ContentInsideATransformKeepsACopyOfIt) {
    shared_ptr<Transform> t(new Transform());
    t->m_Name = "T";
    // A value that is easy to recognise, looked for again in the copied transform below.
    t->m_Local.m[12] = 40.0f;
    shared_ptr<Group> x = Named("X"), c = Named("C"), y = Named("Y");
    t->m_Children = {x, c, y};
    record->m_Children = {Named("A"), t};
    shared_ptr<Menu> menu = MenuOver(record);
    Own(*menu, "K", {c});

    const Layers layers = menu->ExtractLayers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(Children(layers[0].root), "A,T");  // cut at the way down to C
    // T(X,C,Y) is split in two: the background gets a T with X alone, the item's layer a T with C
    // alone, and Y goes nowhere. Three different T objects exist afterwards, counting the
    // untouched original.
    EXPECT_EQ(Children(AsGroup(layers[0].root).m_Children[1]), "X");

    EXPECT_EQ(Children(layers[1].root), "T");
    const shared_ptr<BaseSGElement> copy = AsGroup(layers[1].root).m_Children[0];
    auto* transform = dynamic_cast<Transform*>(copy.get());
    ASSERT_NE(transform, nullptr);
    // It has to be a copy, since one object can't hold C alone for the layer and still keep X, C
    // and Y for the scene.
    EXPECT_NE(transform, t.get());
    EXPECT_EQ(transform->m_Local.m[12], 40.0f);
    EXPECT_EQ(Children(copy), "C");
    // The holder is the innermost copied group, not the layer's root, so content swapped through
    // it stays under the transform.
    EXPECT_EQ(layers[1].holder.get(), static_cast<Group*>(transform));
    EXPECT_EQ(Children(t), "X,C,Y");
}

TEST_F(MenuLayersTest, ItemsComeInDocumentOrderAfterOneBackgroundCutAtTheFirst) {
    shared_ptr<Group> c1 = Named("C1"), c2 = Named("C2");
    shared_ptr<Transform> focus(new Transform());
    focus->m_Name = "FocusLayer";
    shared_ptr<Group> inner = Named("inner");
    // The tree reads A, inner(B, FocusLayer, C2), C1. Going down before going on gives the items
    // FocusLayer, C2, C1, although the component of C1 is added first below.
    inner->m_Children = {Named("B"), focus, c2};
    record->m_Children = {Named("A"), inner, c1};
    shared_ptr<Menu> menu = MenuOver(record);
    Own(*menu, "one", {c1});
    shared_ptr<PartComponent> two = Own(*menu, "two", {c2});

    const Layers layers = menu->ExtractLayers();
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0].kind, 0);
    EXPECT_EQ(Children(layers[0].root), "A,inner");
    EXPECT_EQ(Children(AsGroup(layers[0].root).m_Children[1]), "B");
    // Kind 2 marks the focus layer, next to 0 for the background and 1 for a component's content.
    EXPECT_EQ(layers[1].kind, 2);
    EXPECT_EQ(Children(AsGroup(layers[1].root).m_Children[0]), "FocusLayer");
    EXPECT_FALSE(layers[1].holder);
    EXPECT_EQ(layers[2].kind, 1);
    EXPECT_EQ(layers[2].component.get(), static_cast<Component*>(two.get()));
    // The holder is the copy of inner, stripped of B and FocusLayer.
    EXPECT_EQ(Children(layers[2].holder), "C2");
    EXPECT_EQ(layers[3].kind, 1);
    EXPECT_EQ(Children(layers[3].root), "C1");
}

TEST_F(MenuLayersTest, ContentOfComponentsAndFramesIsNotSearched) {
    shared_ptr<Group> content = Named("C");
    // Two decoys: one FocusLayer inside content a component owns, one inside a frame's content.
    // Going down into either would give a layer of kind 2 and raise the count above two.
    content->AddChild(Named("FocusLayer"));
    shared_ptr<Frame> frame(new Frame());
    frame->m_Content = shared_ptr<Layout>(new Layout());
    frame->m_Content->AddChild(Named("FocusLayer"));
    record->m_Children = {frame, content};
    shared_ptr<Menu> menu = MenuOver(record);
    Own(*menu, "K", {content});

    const Layers layers = menu->ExtractLayers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].kind, 0);
    EXPECT_EQ(layers[1].kind, 1);
}

TEST_F(MenuLayersTest, ItemsAreFoundBelowFiveGroupsAtMost) {
    for (int depth : {5, 6}) {
        SCOPED_TRACE(depth);
        shared_ptr<MenuInfo> top = tm::make_shared<MenuInfo>();
        // The record counts as level 1. Depth 5 is the record plus g2 to g5 with the item under
        // g5; depth 6 adds g6 and puts the item one step lower.
        shared_ptr<Group> parent = top;
        for (int level = 2; level <= depth; ++level) {
            shared_ptr<Group> next = Named(std::string("g").append(std::to_string(level)).c_str());
            parent->AddChild(next);
            parent = next;
        }
        shared_ptr<Group> item = Named("C");
        parent->AddChild(item);
        shared_ptr<Menu> menu = MenuOver(top);
        Own(*menu, "K", {item});
        // At depth 5 there is a background and the item. At depth 6 the item is out of reach, so
        // the record stays whole as one layer.
        EXPECT_EQ(menu->ExtractLayers().size(), depth == 5 ? 2u : 1u);
    }
}

TEST_F(MenuLayersTest, AnElementListedTwiceBelongsToTheLaterComponent) {
    shared_ptr<Group> c = Named("C");
    record->m_Children = {c};
    shared_ptr<Menu> menu = MenuOver(record);
    Own(*menu, "first", {c});
    shared_ptr<PartComponent> second = Own(*menu, "second", {c});
    const Layers layers = menu->ExtractLayers();
    // Two entries, not three: an element gives one layer however many components list it, and the
    // background entry is present even when empty.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1].component.get(), static_cast<Component*>(second.get()));
    EXPECT_TRUE(Children(layers[0].root).empty());  // nothing precedes the item
}

}  // namespace
}  // namespace mirel::tm
