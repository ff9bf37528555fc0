// Element search by name path and checked casts.
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

template <class T>
shared_ptr<T> Named(const char* name) {
    shared_ptr<T> element(new T());
    element->m_Name = name;
    return element;
}

// A behaviour that records the paths it is asked for and answers with `answer`.
class Generator final : public Behavior {
public:
    shared_ptr<BaseSGElement> FindElement(const TDesC8& path) override {
        asked.emplace_back(path.Ptr(), size_t(path.Length()));
        return answer;
    }
    std::vector<std::string> asked;
    shared_ptr<BaseSGElement> answer;
};

// root ─ a ─ a1
//      │   └ x|y (disabled)
//      ├ b ─ frame ─ layout ─ deep
//      └ list|item
struct Tree {
    Tree() {
        root->AddChild(a);
        a->AddChild(a1);
        a->AddChild(xy);
        xy->m_Enabled = 0.0f;
        root->AddChild(b);
        b->AddChild(frame);
        frame->m_Content = layout;
        layout->AddChild(deep);
        root->AddChild(item);
    }
    shared_ptr<Group> root = Named<Group>("root");
    shared_ptr<Group> a = Named<Group>("a");
    shared_ptr<Transform> a1 = Named<Transform>("a1");
    shared_ptr<Group> xy = Named<Group>("x|y");
    shared_ptr<Group> b = Named<Group>("b");
    shared_ptr<Frame> frame = Named<Frame>("frame");
    shared_ptr<Layout> layout = Named<Layout>("layout");
    shared_ptr<Group> deep = Named<Group>("deep");
    shared_ptr<Group> item = Named<Group>("list|item");
};

TEST(FindElementByName, PathsInWalkOrder) {
    Tree tree;
    struct Row {
        const char* path;
        shared_ptr<BaseSGElement> expected;
    };
    const Row rows[] = {
        {"root", tree.root},
        {"a", tree.a},
        {"a:a1", tree.a1},
        {"a1", tree.a1},
        {"y", tree.xy},           // after the last '|'; disabled elements are found
        {"x|y", nullptr},
        {"a:b", tree.b},          // a later sibling
        {"b:a", nullptr},         // nothing is undone
        {"b:deep", tree.deep},    // through a frame's content
        {"frame:layout:deep", tree.deep},
        {"item", tree.item},
        {"list|item", nullptr},
        {"a:missing", nullptr},
        {".:a", nullptr},         // no reference element
        {".", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(FindElementByName(tree.root, row.path), row.expected);
    }
    EXPECT_EQ(FindElementByName(nullptr, "a"), nullptr);
}

TEST(FindElementByName, AnEmptyPathFindsTheFirstElementWithAnEmptySearchName) {
    Tree tree;
    EXPECT_EQ(FindElementByName(tree.root, ""), nullptr);
    shared_ptr<Group> unnamed = Named<Group>("group|");
    tree.b->AddChild(unnamed);
    EXPECT_EQ(FindElementByName(tree.root, ""), unnamed);
    tree.root->m_Name = "";
    EXPECT_EQ(FindElementByName(tree.root, ""), tree.root);
}

TEST(FindElementByName, ABehaviourRightAfterAMatchAnswersForTheRest) {
    // root → a → behaviour: its answer, even null, is the result.
    for (const char* name : {"gen", "other"}) {
        SCOPED_TRACE(name);
        shared_ptr<Group> root = Named<Group>("root");
        shared_ptr<Group> a = Named<Group>("a");
        shared_ptr<Generator> generator = Named<Generator>(name);
        shared_ptr<Group> answer = Named<Group>("answer");
        generator->answer = answer;
        root->AddChild(a);
        a->AddChild(generator);
        EXPECT_EQ(FindElementByName(root, "a:gen:item"), answer);
        // Matching "gen" itself hands on what follows it; the first element
        // checked after "a" matched hands on the path from "gen".
        EXPECT_EQ(generator->asked,
                  std::vector<std::string>{std::string(name) == "gen" ? "item" : "gen:item"});
        generator->answer = nullptr;
        EXPECT_EQ(FindElementByName(root, "a:gen:item"), nullptr);
    }

    // A behaviour that is not first after the match is not asked.
    shared_ptr<Group> root = Named<Group>("root");
    shared_ptr<Group> a = Named<Group>("a");
    shared_ptr<Generator> generator = Named<Generator>("other");
    root->AddChild(a);
    a->AddChild(Named<Group>("first"));
    a->AddChild(generator);
    EXPECT_EQ(FindElementByName(root, "a:gen:item"), nullptr);
    EXPECT_TRUE(generator->asked.empty());
}

TEST(FinderByName, DotStartsAtTheGroupOfTheReference) {
    Tree tree;
    FinderByName parent(".", tree.a1);
    EXPECT_EQ(parent.Find(*tree.root), tree.a);
    FinderByName sibling(".:x|y", tree.a1);
    EXPECT_EQ(sibling.Find(*tree.root), nullptr);
    FinderByName sibling2(".:y", tree.a1);
    EXPECT_EQ(sibling2.Find(*tree.root), tree.xy);
    FinderByName up(".:.:b", tree.a1);
    EXPECT_EQ(up.Find(*tree.root), tree.b);
    // Layouts are not searched for the holding group.
    FinderByName inLayout(".", tree.deep);
    EXPECT_EQ(inLayout.Find(*tree.root), nullptr);
}

TEST(SGConvert, ChecksTheClass) {
    shared_ptr<BaseSGElement> layout(new Layout());
    shared_ptr<BaseSGElement> transform(new Transform());
    shared_ptr<BaseSGElement> animator(new Animator());
    shared_ptr<BaseSGElement> behavior(new Behavior());
    shared_ptr<BaseSGElement> frame(new Frame());
    EXPECT_EQ(SGConvert<Group>(layout), layout);
    EXPECT_EQ(SGConvert<Group>(transform), transform);
    EXPECT_EQ(SGConvert<Group>(frame), nullptr);
    EXPECT_EQ(SGConvert<Layout>(layout), layout);
    EXPECT_EQ(SGConvert<Layout>(transform), nullptr);
    EXPECT_EQ(SGConvert<Behavior>(animator), nullptr);
    EXPECT_EQ(SGConvert<Behavior>(behavior), behavior);
    EXPECT_EQ(SGConvert<Animator>(animator), animator);
    EXPECT_EQ(SGConvert<Frame>(frame), frame);
    EXPECT_EQ(SGConvert<Transform>(nullptr), nullptr);
    // The result holds its own reference.
    const int before = layout->GetRefCount();
    shared_ptr<Group> group = SGConvert<Group>(layout);
    EXPECT_EQ(layout->GetRefCount(), before + 1);
}

}  // namespace
}  // namespace mirel::tm
