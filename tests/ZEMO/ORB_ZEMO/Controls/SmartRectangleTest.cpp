// The smart rectangle: the first value shown without a mix, changes of a
// texture, a float or a colour starting a mix that ends at the animator's end
// time, the cases in which it does nothing, cloning, Reset and Start, and its
// creation by class name.

#include "Graphics/Appearance.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/Controls/SmartRectangle.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/OneItemTrack.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/SizedTexture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// Each call makes a separate texture of the same size. The tests tell them apart by address alone.
shared_ptr<Texture> NewTexture() { return shared_ptr<Texture>(new SizedTexture(4, 4)); }

// Gives null both for an absent uniform and for one of another type. The type check must come
// before the cast, because GetValuePtr returns an untyped pointer.
shared_ptr<Texture> TextureIn(const Material& material, const char* name) {
    const variant value = material.GetUniformValue(name);
    if (value.GetType() != TypeOf<shared_ptr<Texture>>()) return nullptr;
    return *static_cast<const shared_ptr<Texture>*>(value.GetValuePtr());
}

// A scene with a target appearance, a mix animator whose one track has a
// control running from 0 to 1 s, a watched and a mixing material, and the
// smart rectangle over them, watching "Texture" into "New" and "Prev".
class SmartRectangleTest : public ::testing::Test {
protected:
    SmartRectangleTest() {
        // One uniform of each kind the tests watch: a texture, a float, a colour and an integer.
        watched->SetUniform("Texture", first);
        watched->SetUniform("Alpha", 0.5f);
        watched->SetUniform("Tint", Color(0xFF112233u));
        watched->SetUniform("Count", variant(int32_t(3)));
        control->TimeEnd = 1.0f;
        // The rate starts at 0, so a rate of 1 seen later shows that the rectangle itself started
        // the control.
        control->PlayRate = 0.0f;
        shared_ptr<OneItemTrack<float>> track(new OneItemTrack<float>(0.0f));
        track->m_AnimaControl = control;
        // The rectangle reaches the control through the animator's variable and that variable's
        // track. Without this link there is nothing to time a mix with, as the idle cases below
        // show.
        animator->AddVariable(appearance, &mixValue)->AddTrack(track);
        rectangle->m_TargetRectangle = appearance;
        rectangle->m_Material = watched;
        rectangle->m_DynamicState.m_Material = mixing;
        rectangle->m_DynamicState.m_MixAnimator = animator;
        rectangle->m_OnChanged.m_Uniform = "Texture";
        rectangle->m_OnChanged.m_NewCopyTo = "New";
        rectangle->m_OnChanged.m_PrevCopyTo = "Prev";
    }

    // Gives each frame a new id, beginning with 1. Update does not move the control: a test that
    // sets Time to 0.5 still finds 0.5 after a frame, so the tests set the time by hand.
    bool Frame() {
        PredrawParams frame{0.04f, ++frameId};
        return rectangle->Update(frame);
    }

    // Runs the control to its end time and one frame.
    void EndMix() {
        // Exactly the end time is enough to end the mix; it need not be passed.
        control->Time = control->TimeEnd;
        Frame();
    }

    shared_ptr<Texture> first = NewTexture(), second = NewTexture(), third = NewTexture();
    shared_ptr<Material> watched{new Material()}, mixing{new Material()};
    // The rectangle refers to its target and its animator weakly (the clone test has to lock
    // them), so the fixture holds the owning pointers for the length of the test.
    shared_ptr<Appearance> appearance{new Appearance()};
    shared_ptr<Animator> animator = Animator::Create();
    // Kept apart from the animator so that tests can set and read the time directly.
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    shared_ptr<SmartRectangle> rectangle{new SmartRectangle()};
    float mixValue = 0.0f;
    int32_t frameId = 0;
};

TEST_F(SmartRectangleTest, TheFirstFrameShowsTheWatchedMaterialWithoutAMix) {
    EXPECT_FALSE(Frame());
    EXPECT_EQ(appearance->m_Material.get(), watched.get());
    EXPECT_FALSE(rectangle->IsMixing());
    // The value goes into "New" even without a mix. "Prev" stays empty, because there is no
    // earlier value to fade from.
    EXPECT_EQ(TextureIn(*mixing, "New").get(), first.get());
    EXPECT_TRUE(mixing->GetUniformValue("Prev").IsEmpty());
    EXPECT_EQ(control->PlayRate, 0.0f);  // not restarted
    // Nothing changed: still no mix.
    Frame();
    EXPECT_FALSE(rectangle->IsMixing());
}

TEST_F(SmartRectangleTest, AChangedTextureMixesUntilTheEndTime) {
    Frame();
    // A time other than 0, so that the check below can see the control being set back.
    control->Time = 0.7f;
    watched->SetUniform("Texture", second);
    // Update returns false on the frame that starts a mix too; only IsMixing tells the difference.
    EXPECT_FALSE(Frame());
    EXPECT_TRUE(rectangle->IsMixing());
    EXPECT_EQ(control->Time, 0.0f);
    EXPECT_EQ(control->PlayRate, 1.0f);
    EXPECT_EQ(appearance->m_Material.get(), mixing.get());
    // The value shown so far moves to "Prev" and the changed one goes to "New". The target now
    // carries the mixing material in place of the watched one.
    EXPECT_EQ(TextureIn(*mixing, "Prev").get(), first.get());
    EXPECT_EQ(TextureIn(*mixing, "New").get(), second.get());

    // Just short of the end time of 1.0, so the mix must still be running.
    control->Time = 0.99f;
    Frame();
    EXPECT_TRUE(rectangle->IsMixing());
    EndMix();
    EXPECT_FALSE(rectangle->IsMixing());
    EXPECT_EQ(appearance->m_Material.get(), watched.get());
    // The end of the mix empties "Prev", so the mixing material no longer refers to the old
    // texture, while "New" keeps the present one.
    EXPECT_TRUE(mixing->GetUniformValue("Prev").IsEmpty());
    EXPECT_EQ(TextureIn(*mixing, "New").get(), second.get());
}

TEST_F(SmartRectangleTest, FloatsAndColoursMixByValueIntsNever) {
    struct Case {
        const char* uniform;
        variant changed;
        // Whether a changed value of this type is expected to start a mix.
        bool mixes;
    };
    const Case cases[] = {
        {"Alpha", variant(0.75f), true},
        {"Tint", variant(Color(0xFF445566u)), true},
        {"Count", variant(int32_t(4)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uniform);
        // Drops the value stored for the previous uniform. The next frame then counts as a first
        // one, and switching to another uniform is not taken for a change.
        rectangle->Reset();
        rectangle->m_OnChanged.m_Uniform = c.uniform;
        Frame();
        // An equal value in a new block is no change.
        watched->SetUniform(c.uniform, watched->GetUniformValue(c.uniform).Clone());
        Frame();
        EXPECT_FALSE(rectangle->IsMixing());
        watched->SetUniform(c.uniform, c.changed);
        Frame();
        EXPECT_EQ(rectangle->IsMixing(), c.mixes);
        if (c.mixes) {
            const variant now = mixing->GetUniformValue("New");
            ASSERT_EQ(now.GetType(), c.changed.GetType());
            // The types were found equal just above, so one size holds for both blocks and their
            // bytes can be compared.
            EXPECT_EQ(std::memcmp(now.GetValuePtr(), c.changed.GetValuePtr(), c.changed.GetType()->size), 0);
        }
        // Ends the mix of the float and colour cases; for the integer, where none started, it is
        // just one more frame.
        EndMix();
    }
}

TEST_F(SmartRectangleTest, AChangeDuringAMixIsNoticedAfterItEnds) {
    Frame();
    watched->SetUniform("Texture", second);
    Frame();
    watched->SetUniform("Texture", third);
    control->Time = 0.5f;
    Frame();
    EXPECT_EQ(TextureIn(*mixing, "New").get(), second.get());  // not yet
    // The restart would have set the time to 0, so 0.5 shows that the running mix was left alone.
    EXPECT_EQ(control->Time, 0.5f);
    EndMix();  // the mix ends; the change waits for the next frame
    EXPECT_FALSE(rectangle->IsMixing());
    Frame();
    EXPECT_TRUE(rectangle->IsMixing());
    EXPECT_EQ(control->Time, 0.0f);
    // "Prev" gets the second texture and not the first: the new mix starts from what was on show
    // when the last one ended.
    EXPECT_EQ(TextureIn(*mixing, "Prev").get(), second.get());
    EXPECT_EQ(TextureIn(*mixing, "New").get(), third.get());
}

TEST_F(SmartRectangleTest, WithoutAnimatorTrackOrMixingMaterialNothingHappens) {
    // Goes through the same steps that start a mix in a complete setup. It sets the first texture
    // again each time, because the case before left the second one in place.
    auto expectIdle = [&] {
        watched->SetUniform("Texture", first);
        Frame();
        watched->SetUniform("Texture", second);
        Frame();
        EXPECT_EQ(appearance->m_Material, nullptr);  // not even the watched material
        EXPECT_FALSE(rectangle->IsMixing());
        // No value is remembered either, so the skipped frames do not count as a first showing.
        EXPECT_TRUE(rectangle->GetStoredValue().IsEmpty());
    };
    {
        SCOPED_TRACE("no animator");
        rectangle->m_DynamicState.m_MixAnimator = nullptr;
        expectIdle();
    }
    {
        SCOPED_TRACE("no track");
        shared_ptr<Animator> empty = Animator::Create();
        // A variable without a track: the animator is there, but it has no control that could run
        // the mix.
        empty->AddVariable(appearance, &mixValue);
        rectangle->m_DynamicState.m_MixAnimator = empty;
        expectIdle();
    }
    {
        SCOPED_TRACE("no mixing material");
        // The cases share one rectangle, so each puts back what the one before took away and
        // exactly one part is wrong at a time.
        rectangle->m_DynamicState.m_MixAnimator = animator;
        rectangle->m_DynamicState.m_Material = nullptr;
        expectIdle();
    }
    {
        SCOPED_TRACE("the target is not an appearance");
        rectangle->m_DynamicState.m_Material = mixing;
        // Owned by this local, as the rectangle's own reference would not keep the group alive
        // while expectIdle runs.
        shared_ptr<Group> group(new Group());
        rectangle->m_TargetRectangle = group;
        expectIdle();
    }
}

TEST_F(SmartRectangleTest, ResetForgetsTheValueAndStartEndsTheMix) {
    Frame();
    watched->SetUniform("Texture", second);
    Frame();
    ASSERT_TRUE(rectangle->IsMixing());
    rectangle->Start(nullptr);
    EXPECT_FALSE(rectangle->IsMixing());
    EXPECT_EQ(TextureIn(*mixing, "Prev").get(), first.get());  // Start leaves the uniforms
    // The stored value survives Start. That is why the third texture below counts as a change and
    // begins a new mix, while after Reset the same texture is simply shown.
    EXPECT_FALSE(rectangle->GetStoredValue().IsEmpty());

    watched->SetUniform("Texture", third);
    Frame();
    ASSERT_TRUE(rectangle->IsMixing());
    rectangle->Reset();
    EXPECT_FALSE(rectangle->IsMixing());
    EXPECT_TRUE(rectangle->GetStoredValue().IsEmpty());
    // Unlike Start, Reset empties the uniform for the previous value as well.
    EXPECT_TRUE(mixing->GetUniformValue("Prev").IsEmpty());
    // The next frame starts over: the present value shown without a mix.
    Frame();
    EXPECT_FALSE(rectangle->IsMixing());
    EXPECT_EQ(appearance->m_Material.get(), watched.get());
}

TEST_F(SmartRectangleTest, ACloneRebindsItsReferencesToTheClonedElements) {
    shared_ptr<Group> root(new Group());
    // The order fixes the indices used below: the appearance is child 0, the animator 1 and the
    // rectangle 2.
    root->AddChild(appearance);
    root->AddChild(animator);
    root->AddChild(rectangle);
    // Stores a value before the copy is made, which the last check expects to find in the clone.
    Frame();
    CloneController controller;
    const shared_ptr<Group> copy = dynamic_pointer_cast<Group>(controller.CloneScene(root));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->m_Children.size(), 3u);
    auto* clone = dynamic_cast<SmartRectangle*>(copy->m_Children[2].get());
    ASSERT_NE(clone, nullptr);
    // The references must point into the copied tree. If they still led to the source scene, the
    // clone would change the original's appearance.
    EXPECT_EQ(clone->m_TargetRectangle.lock().get(), copy->m_Children[0].get());
    EXPECT_EQ(clone->m_DynamicState.m_MixAnimator.lock().get(), copy->m_Children[1].get());
    ASSERT_NE(clone->m_Material, nullptr);
    ASSERT_NE(clone->m_DynamicState.m_Material, nullptr);
    // The materials are no children of the scene, yet the clone gets its own, so uniforms set on
    // one scene do not show in the other.
    EXPECT_NE(clone->m_Material.get(), watched.get());
    EXPECT_NE(clone->m_DynamicState.m_Material.get(), mixing.get());
    EXPECT_EQ(clone->m_OnChanged.m_NewCopyTo, CStringA("New"));
    EXPECT_FALSE(clone->GetStoredValue().IsEmpty());  // the state comes along
}

TEST(SmartRectangleFactoryTest, MadeByClassNameAndWrittenWithItsGroups) {
    // Making the rectangle by class name needs no services, so none are given.
    zemo::ObjectsFactory factory(nullptr);
    shared_ptr<Referenced> object;
    factory.Create(object, "SmartRectangle", TypeOf<BaseSGElement>());
    ASSERT_NE(dynamic_cast<SmartRectangle*>(object.get()), nullptr);

    SceneRoot scene;
    scene.root = shared_ptr<BaseSGElement>(new SmartRectangle());
    auto& rectangle = static_cast<SmartRectangle&>(*scene.root);
    rectangle.m_Name = "smart";
    rectangle.m_OnChanged.m_Uniform = "Texture";
    rectangle.m_OnChanged.m_NewCopyTo = "B";
    rectangle.m_OnChanged.m_PrevCopyTo = "A";
    const std::string xml = WriteXml(scene, "Scene");
    // The search text leaves the tag open, so further attributes may follow, but these three must
    // stand next to each other in this order.
    EXPECT_NE(xml.find("<OnChanged Uniform=\"Texture\" NewCopyTo=\"B\" PrevCopyTo=\"A\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<DynamicState"), std::string::npos) << xml;

    SceneRoot back;
    ReadXml(xml, "Scene", back, factory);
    auto* read = dynamic_cast<SmartRectangle*>(back.root.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_Name, CStringA("smart"));
    // The two names differ, so fields swapped in writing or reading would be noticed.
    EXPECT_EQ(read->m_OnChanged.m_PrevCopyTo, CStringA("A"));
    EXPECT_EQ(read->m_OnChanged.m_NewCopyTo, CStringA("B"));
}

}  // namespace
}  // namespace mirel::tm
