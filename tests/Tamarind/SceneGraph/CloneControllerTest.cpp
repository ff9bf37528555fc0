/*
 * Checks that a clone job copies a scene graph and keeps the sharing inside it. CloneScene notes
 * in m_Clones the elements that may be asked for again, because another holder or a weak reference
 * exists, and a later meeting gets the same clone. Weak references are remapped at once when the
 * target has a clone, and otherwise wait in m_PendingWeakRefs until the tree is done. Services run
 * their AfterClone last, when those references are settled. Since entries depend on who holds an
 * element, several tests drop their local pointers before cloning.
 */
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"
#include "SceneGraph/UniformSource.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

shared_ptr<Group> NamedGroup(const char* name) {
    shared_ptr<Group> group = Group::Create();
    group->m_Name = name;
    return group;
}

// A frame whose Internal refers to `target`.
shared_ptr<Frame> Pointing(const shared_ptr<BaseSGElement>& target) {
    shared_ptr<Frame> frame(new Frame());
    frame->m_Internal = target;
    return frame;
}

// A child of another type comes back as null, and an index past the end throws from at(). The
// element passed in must be a Group, as that cast is unchecked.
template <class T>
shared_ptr<T> Child(const shared_ptr<BaseSGElement>& group, size_t index) {
    return dynamic_pointer_cast<T>(static_cast<Group&>(*group).m_Children.at(index));
}

TEST(CloneControllerTest, AChildOfTwoGroupsGetsOneClone) {
    shared_ptr<Group> shared = NamedGroup("shared");
    shared_ptr<Group> left = NamedGroup("left");
    shared_ptr<Group> right = NamedGroup("right");
    left->AddChild(shared);
    right->AddChild(shared);
    // The same child appears twice in one group as well as in two groups, so the lookup has to
    // work within a parent and across parents.
    right->AddChild(shared);
    shared_ptr<Group> root = NamedGroup("root");
    root->AddChild(left);
    root->AddChild(right);
    // A local pointer counts as a holder. Keeping these would make left and right look shared too,
    // and they would get entries of their own.
    shared = left = right = nullptr;

    CloneController controller;
    shared_ptr<BaseSGElement> clone = controller.CloneScene(root);
    auto leftClone = Child<Group>(clone, 0);
    auto rightClone = Child<Group>(clone, 1);
    const shared_ptr<BaseSGElement> sharedClone = leftClone->m_Children[0];
    EXPECT_EQ(sharedClone->m_Name, "shared");
    EXPECT_NE(sharedClone, Child<Group>(root, 0)->m_Children[0]);
    EXPECT_EQ(rightClone->m_Children[0], sharedClone);
    EXPECT_EQ(rightClone->m_Children[1], sharedClone);
    // Only the shared child has an entry; the groups held by one parent have none.
    ASSERT_EQ(controller.m_Clones.size(), 1u);
    // The entry holds the clone that all three places received, so there is one clone for three
    // uses.
    EXPECT_EQ(controller.m_Clones.begin()->second.clone, sharedClone);
}

TEST(CloneControllerTest, AWeaklyReferredElementGetsAnEntry) {
    shared_ptr<Group> alone = NamedGroup("alone");
    shared_ptr<Group> referred = NamedGroup("referred");
    shared_ptr<Group> root = NamedGroup("root");
    root->AddChild(alone);
    root->AddChild(referred);
    // The only difference between the two children is this weak reference. Both have the root as
    // their single holder once the locals are cleared.
    const weak_ptr<BaseSGElement> reference(referred);
    alone = nullptr;
    referred = nullptr;

    CloneController controller;
    shared_ptr<BaseSGElement> clone = controller.CloneScene(root);
    ASSERT_EQ(controller.m_Clones.size(), 1u);
    // The map is keyed by the address of the source element, and the clone is kept in the value.
    EXPECT_EQ(controller.m_Clones.begin()->first, reference.get());
    EXPECT_EQ(controller.m_Clones.begin()->second.clone, Child<Group>(clone, 1));
}

TEST(CloneControllerTest, WeakReferencesAreRemappedQueuedOrEmptied) {
    shared_ptr<Group> outside = NamedGroup("outside");
    shared_ptr<Group> earlier = NamedGroup("earlier");
    shared_ptr<Group> later = NamedGroup("later");
    shared_ptr<Group> root = NamedGroup("root");
    // The local `earlier` and the frame's weak reference both outlive this line, so the element
    // gets an entry when it is cloned and the next child can find it.
    root->AddChild(earlier);
    root->AddChild(Pointing(earlier));  // the target is cloned already: remapped at once
    root->AddChild(Pointing(later));    // a later sibling: queued
    root->AddChild(Pointing(outside));  // never cloned: emptied
    root->AddChild(later);

    CloneController controller;
    shared_ptr<BaseSGElement> clone = controller.CloneScene(root);
    // The queue is not cleared by the job. It holds the references to `later` and `outside`, and
    // the one to `earlier` never entered it.
    EXPECT_EQ(controller.m_PendingWeakRefs.size(), 2u);
    EXPECT_EQ(Child<Frame>(clone, 1)->m_Internal.get(), Child<Group>(clone, 0).get());
    EXPECT_EQ(Child<Frame>(clone, 2)->m_Internal.get(), Child<Group>(clone, 4).get());
    EXPECT_TRUE(Child<Frame>(clone, 3)->m_Internal.expired());
    // An expired reference could still hold a record. Here the record must be gone, so the member
    // is truly empty and does not merely point at something dead.
    EXPECT_EQ(Child<Frame>(clone, 3)->m_Internal.record(), nullptr);
    // The sources keep their references.
    EXPECT_EQ(Child<Frame>(root, 2)->m_Internal.get(), later.get());
    EXPECT_EQ(Child<Frame>(root, 3)->m_Internal.get(), outside.get());
}

TEST(CloneControllerTest, AReferenceToAGoneTargetIsLeftAsItIs) {
    weak_ptr<BaseSGElement> member;
    {
        shared_ptr<Group> target = NamedGroup("gone");
        member = weak_ptr<BaseSGElement>(target);
    }
    // The member still refers to the record after the target has died, so its address can be
    // compared before and after the call.
    tm_private::weak_ptr_data* record = member.record();
    CloneController controller;
    controller.RemapWeakRef(member);
    EXPECT_EQ(member.record(), record);
    EXPECT_TRUE(controller.m_PendingWeakRefs.empty());
    EXPECT_TRUE(controller.m_Clones.empty());

    weak_ptr<BaseSGElement> empty;
    controller.RemapWeakRef(empty);
    // An empty reference has nothing to look up, so it must not be queued either.
    EXPECT_TRUE(controller.m_PendingWeakRefs.empty());
}

// Declared ahead of the class because the type name has to be in place before the constructor uses
// TypeOf<Journal>().
class Journal;
TM_TYPE_NAME("class Journal", Journal)

// Records the calls in order and finishes a rebinding at the end of the job.
class Journal final : public ICloneControllerService {
public:
    // The type handed to the base is the key by which FindService later recognises this service.
    explicit Journal(std::vector<std::string>& log) : ICloneControllerService(TypeOf<Journal>()), m_Log(log) {}
    void AfterClone() override {
        m_Log.push_back("AfterClone");
        // Logs the state of each reference at the moment of the call. Had AfterClone run before
        // the queue was settled, the lines would read "unbound".
        for (Frame* frame : frames) m_Log.push_back(frame->m_Internal.get() ? "bound" : "unbound");
    }
    // Plain pointers to the clones, which the journal does not own. They are read in AfterClone,
    // inside CloneScene, while the cloned tree is still there.
    std::vector<Frame*> frames;

private:
    std::vector<std::string>& m_Log;
};

// A frame that joins the job's journal when it is cloned.
class JournalFrame final : public Frame {
public:
    explicit JournalFrame(std::vector<std::string>& log) : m_Log(log) {}
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override {
        // The base does the real cloning and deals with m_Internal. The target is a later sibling,
        // so the reference is still waiting when the frame is registered.
        shared_ptr<BaseSGElement> clone = Frame::Clone(controller);
        auto* journal = static_cast<Journal*>(controller.FindService(TypeOf<Journal>()));
        if (!journal) {
            m_Log.push_back("added");
            // The assignment inside the argument sets `journal` for the line after this block,
            // while the pointer in m_Services takes ownership, so the service lives as long as the
            // controller.
            controller.m_Services.push_back(shared_ptr<ICloneControllerService>(journal = new Journal(m_Log)));
        }
        journal->frames.push_back(static_cast<Frame*>(clone.get()));
        return clone;
    }

private:
    std::vector<std::string>& m_Log;
};

TEST(CloneControllerTest, ServicesFinishOnceAfterTheWeakReferences) {
    std::vector<std::string> log;
    shared_ptr<Group> later = NamedGroup("later");
    shared_ptr<Group> root = NamedGroup("root");
    // Two frames join the job: the first finds no service and adds one, the second finds it. That
    // is why "added" occurs once and "bound" twice.
    for (int i = 0; i < 2; ++i) {
        shared_ptr<JournalFrame> frame(new JournalFrame(log));
        frame->m_Internal = later;
        root->AddChild(frame);
    }
    root->AddChild(later);

    CloneController controller;
    controller.CloneScene(root);
    EXPECT_EQ(log, (std::vector<std::string>{"added", "AfterClone", "bound", "bound"}));
    ASSERT_EQ(controller.m_Services.size(), 1u);
    EXPECT_EQ(controller.FindService(TypeOf<Journal>()), controller.m_Services[0].get());
    // A type with no registered service yields null, the result JournalFrame relies on to decide
    // whether to add one.
    EXPECT_EQ(controller.FindService(TypeOf<Group>()), nullptr);
}

TEST(CloneControllerTest, GroupKindsCloneTheirParts) {
    shared_ptr<Transform> transform(new Transform());
    transform->m_Local[12] = 5.0f;
    transform->m_World[13] = 6.0f;
    transform->AddChild(NamedGroup("child"));

    // A parameter that counts its clones.
    class Counting final : public SceneParameter {
    public:
        TDesC8 GetClassName() const override { return "Counting"; }
        const TypeDesc* GetType() const override { return nullptr; }
        // The copy starts with a count of its own, so the clone's parameter has a count of 1
        // below, with the cloned parametrizator as its single holder.
        shared_ptr<SceneParameter> Clone() const override { return shared_ptr<SceneParameter>(new Counting(*this)); }
    };
    shared_ptr<Parametrizator> parametrizator(new Parametrizator());
    // The empty second slot must survive as an empty slot, so cloning has to skip the null without
    // shifting or dropping entries.
    parametrizator->m_Parameters = {shared_ptr<SceneParameter>(new Counting()), nullptr};
    parametrizator->AddChild(transform);
    // Leaves the parametrizator as the transform's one holder, the usual state of a child in a
    // scene.
    transform = nullptr;

    CloneController controller;
    auto clone = dynamic_pointer_cast<Parametrizator>(controller.CloneScene(parametrizator));
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->m_Parameters.size(), 2u);
    EXPECT_NE(clone->m_Parameters[0], parametrizator->m_Parameters[0]);
    EXPECT_EQ(clone->m_Parameters[0]->GetRefCount(), 1);
    EXPECT_EQ(clone->m_Parameters[1], nullptr);
    auto transformClone = Child<Transform>(clone, 0);
    ASSERT_NE(transformClone, nullptr);
    EXPECT_NE(transformClone, parametrizator->m_Children[0]);
    EXPECT_EQ(transformClone->m_Local[12], 5.0f);
    EXPECT_EQ(transformClone->m_World[13], 6.0f);
    // The clone is deep: the group inside the transform is duplicated too, not only the transform
    // itself.
    EXPECT_NE(transformClone->m_Children[0], Child<Transform>(parametrizator, 0)->m_Children[0]);

    // A raw copy shares the parameters and the children.
    auto copy = dynamic_pointer_cast<Parametrizator>(parametrizator->Copy());
    EXPECT_EQ(copy->m_Parameters[0], parametrizator->m_Parameters[0]);
    EXPECT_EQ(copy->m_Children[0], parametrizator->m_Children[0]);
}

// A colour source whose clones are new sources, or itself when global.
class ColorSource final : public IUniformSource<Color> {
public:
    explicit ColorSource(bool global = false) : m_Global(global) {}
    bool GetValue(Color& value) override {
        value = m_Value;
        return true;
    }
    Color* GetValuePointer() override { return &m_Value; }
    shared_ptr<IUniformSource<Color>> Clone() override {
        // Wrapping `this` in a new pointer works because the reference count lives in the object.
        // With a separate count per pointer the source would be deleted twice. A source that is
        // not global yields a new one without its colour or flag.
        return m_Global ? shared_ptr<IUniformSource<Color>>(this) : shared_ptr<IUniformSource<Color>>(new ColorSource());
    }

private:
    bool m_Global;
    Color m_Value;
};

TEST(MaterialCloneControllerTest, ASharedSourceIsClonedOnce) {
    shared_ptr<IUniformSource<Color>> source(new ColorSource());
    shared_ptr<IUniformSource<Color>> global(new ColorSource(true));
    // Each pointer stands for a material's own slot. CloneColorSource takes the address of the
    // slot and replaces the pointer in place, so `source` and `global` stay available for
    // comparison.
    shared_ptr<IUniformSource<Color>> first = source;
    shared_ptr<IUniformSource<Color>> second = source;
    shared_ptr<IUniformSource<Color>> third = global;
    shared_ptr<IUniformSource<Color>> none;

    CloneController controller;
    controller.CloneColorSource(&first);
    controller.CloneColorSource(&second);
    controller.CloneColorSource(&third);
    controller.CloneColorSource(&none);
    // Both a slot that holds nothing and a missing slot are accepted, and the empty slot stays
    // empty.
    controller.CloneColorSource(nullptr);
    EXPECT_NE(first, source);
    // The second call has to find the clone made by the first. Cloning anew would separate two
    // slots that shared one colour.
    EXPECT_EQ(first, second);
    EXPECT_EQ(third, global);
    EXPECT_EQ(none, nullptr);

    // Texture sources have a method of their own, and it accepts an empty slot in the same way.
    shared_ptr<IUniformSource<shared_ptr<Texture>>> texture;
    controller.CloneTextureSource(&texture);
    EXPECT_EQ(texture, nullptr);
}

}  // namespace
}  // namespace mirel::tm
