/*
 * Checks that Accept leads each element to the visit operation of its own class, and that walkers
 * built on SceneIterator reach the right parts of a tree. Recorder notes the operation without
 * going deeper, whereas NameWalker notes the element's name and then lets the base class enter it.
 * Named and Host supply the trees, Host being a behaviour with a replaceable sub-scene.
 * FindFirstOfVisitor is tested on such trees with and without OnlyEnabled. The last tests cover
 * the base behaviour: its default operations, its weak service provider face and its copies.
 */
#include "SceneGraph/Animator.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/SceneXml.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// An element class without a visit operation of its own.
class Plain final : public BaseSGElement {
public:
    // Accept is not overridden here, so the inherited one decides where this class arrives, and
    // that is VisitOther.
    TDesC8 GetClassName() const override { return "Plain"; }
    const TypeDesc* GetType() const override { return nullptr; }
};

// Records the operation each element arrives at, by name.
class Recorder final : public SGVisitor {
public:
    // None of these overrides calls the base class or visits children, so one Accept leaves
    // exactly one entry.
    void VisitFrame(Frame& e) override { Add("Frame", e); }
    void VisitLayout(Layout& e) override { Add("Layout", e); }
    void VisitTransform(Transform& e) override { Add("Transform", e); }
    void VisitParametrizator(Parametrizator& e) override { Add("Parametrizator", e); }
    void VisitReserved(BaseSGElement& e) override { Add("Reserved", e); }
    void VisitGroup(Group& e) override { Add("Group", e); }
    void VisitBufferCleaner(BufferCleaner& e) override { Add("BufferCleaner", e); }
    void VisitBehavior(Behavior& e) override { Add("Behavior", e); }
    void VisitAnimator(Animator& e) override { Add("Animator", e); }
    void VisitOther(BaseSGElement& e) override { Add("Other", e); }

    std::vector<std::string> seen;

private:
    void Add(const char* operation, BaseSGElement&) { seen.push_back(operation); }
};

// Walks the whole tree and records every element's name.
class NameWalker final : public SceneIterator {
public:
    // The qualified call runs the base class's walk, where a plain VisitGroup call would come
    // straight back here without end. The children it accepts return through these overrides, so
    // their names are recorded too.
    void VisitGroup(Group& g) override { Record(g, [&] { SceneIterator::VisitGroup(g); }); }
    void VisitLayout(Layout& l) override { Record(l, [&] { SceneIterator::VisitLayout(l); }); }
    void VisitTransform(Transform& t) override { Record(t, [&] { SceneIterator::VisitTransform(t); }); }
    void VisitParametrizator(Parametrizator& p) override {
        Record(p, [&] { SceneIterator::VisitParametrizator(p); });
    }
    void VisitFrame(Frame& f) override { Record(f, [&] { SceneIterator::VisitFrame(f); }); }
    void VisitBehavior(Behavior& b) override { Record(b, [&] { SceneIterator::VisitBehavior(b); }); }
    // The empty step records the animator's name and goes no further.
    void VisitAnimator(Animator& a) override { Record(a, [] {}); }
    void VisitBufferCleaner(BufferCleaner& c) override { Record(c, [] {}); }

    std::string names;

private:
    void Record(BaseSGElement& element, const std::function<void()>& enter) {
        // The name is added before the element is entered, so parents come before their contents.
        // Each name is followed by a space, which is why the expected strings end in one.
        names += element.m_Name.CStr();
        names += ' ';
        enter();
    }
};

template <class T>
shared_ptr<T> Named(const char* name, float enabled = 1.0f) {
    // The reference count lives in the element itself, and the new pointer is its first owner.
    shared_ptr<T> element(new T());
    element->m_Name = name;
    element->m_Enabled = enabled;
    return element;
}

// A behaviour that shows a sub-scene of its own.
class Host final : public Behavior {
public:
    // This may be null, which means there is no sub-scene. Host overrides neither Accept nor
    // GetClassName, so it is visited and named as a plain Behavior.
    shared_ptr<BaseSGElement> GetSubScene() override { return scene; }
    shared_ptr<BaseSGElement> scene;
};

TEST(SGVisitorTest, AcceptReachesTheOperationOfTheElementsOwnClass) {
    const struct {
        shared_ptr<BaseSGElement> element;
        const char* operation;
    } rows[] = {
        {shared_ptr<BaseSGElement>(new Group()), "Group"},
        {shared_ptr<BaseSGElement>(new Layout()), "Layout"},
        {shared_ptr<BaseSGElement>(new Transform()), "Transform"},
        {shared_ptr<BaseSGElement>(new Parametrizator()), "Parametrizator"},
        {shared_ptr<BaseSGElement>(new Frame()), "Frame"},
        {shared_ptr<BaseSGElement>(new BufferCleaner()), "BufferCleaner"},
        {shared_ptr<BaseSGElement>(new Behavior()), "Behavior"},
        {shared_ptr<BaseSGElement>(new Animator()), "Animator"},
        {shared_ptr<BaseSGElement>(new Plain()), "Other"},
    };
    for (const auto& row : rows) {
        Recorder recorder;
        // The row holds a pointer to the base class, so only virtual dispatch can find the right
        // operation.
        row.element->Accept(recorder);
        EXPECT_EQ(recorder.seen, std::vector<std::string>{row.operation}) << Str(row.element->GetClassName());
    }
}

TEST(SGVisitorTest, AVisitorOfGroupsAloneSeesNoOtherGroupKind) {
    // Counts the groups a walk enters through VisitGroup only.
    class GroupsOnly final : public SGVisitor {
    public:
        void VisitGroup(Group& group) override {
            ++groups;
            // SGVisitor does not walk by itself, so the visitor has to pass itself on to the
            // children.
            for (const auto& child : group.m_Children) child->Accept(*this);
        }
        int groups = 0;
    };
    shared_ptr<Group> root = Group::Create();
    root->AddChild(Group::Create());
    root->AddChild(shared_ptr<BaseSGElement>(new Layout()));
    root->AddChild(shared_ptr<BaseSGElement>(new Transform()));
    root->AddChild(shared_ptr<BaseSGElement>(new Parametrizator()));
    GroupsOnly visitor;
    root->Accept(visitor);
    // The two are the root and its Group child. If the other kinds fell back to VisitGroup, the
    // count would be 5.
    EXPECT_EQ(visitor.groups, 2);
}

TEST(SGVisitorTest, WalkersEnterEveryGroupKindFramesAndSubScenesButNotAnimators) {
    shared_ptr<Group> root = Named<Group>("root");
    shared_ptr<Transform> transform = Named<Transform>("transform");
    transform->AddChild(Named<Group>("inTransform"));
    shared_ptr<Parametrizator> parameters = Named<Parametrizator>("parameters");
    parameters->AddChild(Named<BufferCleaner>("cleaner"));
    shared_ptr<Frame> frame = Named<Frame>("frame");
    frame->m_Content = Named<Layout>("content");
    frame->m_Content->AddChild(Named<Group>("inContent"));
    shared_ptr<Host> host = Named<Host>("host");
    host->scene = Named<Group>("subScene");
    shared_ptr<Animator> animator = Named<Animator>("animator");
    // Each pointer is converted by hand because the items of a braced list in a range-for must
    // share one type.
    for (shared_ptr<BaseSGElement> child : {shared_ptr<BaseSGElement>(transform), shared_ptr<BaseSGElement>(parameters),
                                            shared_ptr<BaseSGElement>(frame), shared_ptr<BaseSGElement>(host),
                                            shared_ptr<BaseSGElement>(animator)})
        root->AddChild(child);

    NameWalker walker;
    root->Accept(walker);
    // The content is reached through the frame and subScene through the behaviour's GetSubScene,
    // as neither is an ordinary child. The animator appears by name only.
    EXPECT_EQ(walker.names,
              "root transform inTransform parameters cleaner frame content inContent host subScene animator ");
}

TEST(SGVisitorTest, OnlyEnabledPassesOverDisabledSubtrees) {
    const struct {
        float enabled;
        bool visitedWhenOnlyEnabled;
    } rows[] = {{1.0f, true}, {0.5f, true}, {0.0f, false}, {-1.0f, false}};
    for (const auto& row : rows) {
        // The same element as a group child, a frame's content and a sub-scene.
        shared_ptr<Group> root = Named<Group>("root");
        shared_ptr<Group> child = Named<Group>("child", row.enabled);
        // The grandchild keeps the default of 1, so when it is missing from a walk the cause is
        // its disabled parent.
        child->AddChild(Named<Group>("grandchild"));
        root->AddChild(child);
        shared_ptr<Frame> frame = Named<Frame>("frame");
        frame->m_Content = Named<Layout>("content", row.enabled);
        root->AddChild(frame);
        shared_ptr<Host> host = Named<Host>("host");
        host->scene = Named<Group>("subScene", row.enabled);
        root->AddChild(host);

        NameWalker all;
        root->Accept(all);
        EXPECT_EQ(all.names, "root child grandchild frame content host subScene ") << row.enabled;

        NameWalker enabled;
        enabled.OnlyEnabled = true;
        root->Accept(enabled);
        // The frame and the host are enabled themselves and stay in the list; only what they hold
        // is passed over. An element counts as enabled when its value is above zero, so 0.5 is
        // visited while 0 and -1 are not.
        EXPECT_EQ(enabled.names, row.visitedWhenOnlyEnabled ? "root child grandchild frame content host subScene "
                                                            : "root frame host ")
            << row.enabled;
    }
}

TEST(SGVisitorTest, FindFirstOfKeepsTheFirstMatchWithoutEnteringIt) {
    shared_ptr<Group> root = Named<Group>("root");
    shared_ptr<Transform> hidden = Named<Transform>("hidden", 0.0f);
    shared_ptr<Transform> first = Named<Transform>("first");
    shared_ptr<Transform> inner = Named<Transform>("inner");
    first->AddChild(inner);
    shared_ptr<Group> later = Named<Group>("later");
    later->AddChild(Named<Transform>("second"));
    root->AddChild(hidden);
    root->AddChild(first);
    root->AddChild(later);

    FindFirstOfVisitor<Transform> any;
    // OnlyEnabled is off unless set, so the disabled transform, being the first child, is the
    // match.
    root->Accept(any);
    EXPECT_TRUE(any.Found);
    EXPECT_EQ(any.Result, hidden);

    FindFirstOfVisitor<Transform> enabled;
    enabled.OnlyEnabled = true;
    root->Accept(enabled);
    EXPECT_EQ(enabled.Result, first);
    // Another strong reference to this element anywhere in the test would change the count.
    EXPECT_EQ(first->GetRefCount(), 3);  // the test, the root, the result: inner was never taken

    FindFirstOfVisitor<Transform> none;
    // With its children gone, the walk meets only the group itself, which is not a Transform.
    later->m_Children.clear();
    later->Accept(none);
    EXPECT_FALSE(none.Found);
    EXPECT_EQ(none.Result, nullptr);
}

TEST(BehaviorTest, BaseOperationsAndTheServiceProviderFace) {
    shared_ptr<Host> host = Named<Host>("host");
    PredrawParams frame{0.04f, 7};
    // The base Update reports no change, both through its result and through the frame's Changed
    // flag.
    EXPECT_FALSE(host->Update(frame));
    EXPECT_FALSE(frame.Changed);
    // The base Start accepts null, and Start and Reset need nothing set up beforehand.
    host->Start(nullptr);
    host->Reset();
    EXPECT_EQ(host->FindElement("a:b"), nullptr);
    EXPECT_EQ(host->GetService(TypeOf<Group*>()), nullptr);
    EXPECT_EQ(Str(host->GetClassName()), "Behavior");

    // VisitSubScene lets the sub-scene accept the visitor, and nothing without one.
    Recorder recorder;
    host->VisitSubScene(recorder);
    EXPECT_TRUE(recorder.seen.empty());
    host->scene = Named<Layout>("scene");
    host->VisitSubScene(recorder);
    // The entry is the sub-scene's own operation. The host itself is not visited, or "Behavior"
    // would be listed as well.
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"Layout"});

    // The face's weak references are its own and read null once the behaviour is gone.
    weak_ptr<IServiceProvider> face = host->GetWeakServiceProvider();
    EXPECT_EQ(face.get(), static_cast<IServiceProvider*>(host.get()));
    // This has to be checked before the next line takes a weak reference to the element itself.
    EXPECT_EQ(host->GetWeakSelfHolder().Peek(), nullptr);  // the element's holder is untouched
    weak_ptr<BaseSGElement> element(host);
    // The recorder kept only names, so host is the last strong reference and the behaviour is
    // destroyed here.
    host = nullptr;
    EXPECT_EQ(face.get(), nullptr);
    EXPECT_EQ(element.get(), nullptr);
}

TEST(BehaviorTest, CopiesKeepTheirClass) {
    shared_ptr<Behavior> behavior = Named<Behavior>("b", 0.25f);
    shared_ptr<BaseSGElement> copy = behavior->Copy();
    ASSERT_NE(copy, nullptr);
    // The caller is the copy's only owner.
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->m_Name, "b");
    EXPECT_EQ(copy->m_Enabled, 0.25f);

    shared_ptr<Animator> animator = Named<Animator>("a");
    Recorder recorder;
    // Copy returns a base pointer, so arriving at VisitAnimator shows that the copy is a real
    // Animator. The temporary lives until the end of this statement, long enough for the visit.
    animator->Copy()->Accept(recorder);
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"Animator"});
}

}  // namespace
}  // namespace mirel::tm
