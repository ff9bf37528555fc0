/*
 * Tests a factory that turns "$GetMember:name:path" texts into live value sources over members of
 * a scene tree. A test builds Probe elements, asks the factory for a uniform value of some kind
 * and reads the source it gets, often again after the scene has changed. A second factory stands
 * behind the first and records the texts handed on, which shows whether a text was taken or passed
 * over. The later tests free the root, free a child element or replace a uniform's value block
 * while a source still refers to it.
 */
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/Appearance.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Material.h"
#include "Graphics/SceneUniformFactory.h"
#include "SceneGraph/Group.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// An element with a member of every kind a source can feed, and a shared
// child element of the same class.
class Probe final : public BaseSGElement {
public:
    TDesC8 GetClassName() const override { return "Probe"; }
    // Only declared here, since the body uses TypeOf<Probe>() and so stands after TM_TYPE_NAME
    // below.
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& s) override {
        BaseSGElement::Serialize(s);
        // Paths use the text given to MakeMember, not the field's name: "Color" reaches Tint.
        s.Process(MakeMember("Color", Tint));
        s.Process(MakeMember("Count", Count));
        s.Process(MakeMember("Speed", Speed));
        s.Process(MakeMember("Offset", Offset));
        s.Process(MakeMember("Pos", Pos));
        s.Process(MakeMember("Plane", Plane));
        s.Process(MakeMember("World", World));
        ISerializator::SerializeObject(s, MakeMember("Emitter", Emitter));
    }

    Color Tint{0xFF0000FFu};
    int32_t Count = 3;
    float Speed = 1.5f;
    TVec2<float> Offset{1, 2};
    TVec3<float> Pos{1, 2, 3};
    TVec4<float> Plane{1, 2, 3, 4};
    TMatrix4<float> World;
    shared_ptr<Probe> Emitter;
};
TM_TYPE_NAME("class test::Probe", Probe)
const TypeDesc* Probe::GetType() const { return TypeOf<Probe>(); }

// The next factory: answers every text it is asked for with the text's length.
class RecordingFactory final : public IUniformFactory {
public:
    // The kind is ignored. The answer is an int32_t even for an empty text (0), so a test can tell
    // it from both a source and an empty variant.
    variant CreateValue(int32_t, const TDesC8& text) override {
        texts.emplace_back(text.Ptr(), size_t(text.Length()));
        return variant(int32_t(text.Length()));
    }
    std::vector<std::string> texts;
};

class SceneUniformFactoryTest : public ::testing::Test {
protected:
    // The child is made here and not by a default in Probe, where each new probe would create
    // another without end.
    SceneUniformFactoryTest() { root->Emitter = shared_ptr<Probe>(new Probe()); }

    template <class T>
    shared_ptr<IUniformSource<T>> Source(int32_t kind, const char* text) {
        // Returns null when the variant holds anything but a source of T, such as the next
        // factory's int32_t, so a non-null result also proves the value type. The returned copy
        // keeps the source alive after the variant is destroyed.
        variant value = factory.CreateValue(kind, text);
        shared_ptr<IUniformSource<T>>* source = nullptr;
        if (!value.GetPtr(source)) return nullptr;
        return *source;
    }

    // A source of the kind follows its member; it keeps no value of its own
    // and its clone reads the same member.
    template <class T>
    void ExpectFollows(int32_t kind, const char* path, T& member, const T& changed) {
        SCOPED_TRACE(path);
        shared_ptr<IUniformSource<T>> source = Source<T>(kind, (std::string("$GetMember:self:") + path).c_str());
        ASSERT_NE(source, nullptr);
        T value{};
        ASSERT_TRUE(source->GetValue(value));
        EXPECT_EQ(value, member);
        // The element is written directly, after the source was made and read once. The second
        // read therefore fails if the source had cached the first value.
        member = changed;
        ASSERT_TRUE(source->GetValue(value));
        EXPECT_EQ(value, changed);
        EXPECT_EQ(source->GetValuePointer(), nullptr);
        shared_ptr<IUniformSource<T>> clone = source->Clone();
        ASSERT_NE(clone, nullptr);
        // The clone has to be a separate object, yet read the changed member and not the value
        // from the time the source was made.
        EXPECT_NE(clone, source);
        T cloned{};
        ASSERT_TRUE(clone->GetValue(cloned));
        EXPECT_EQ(cloned, changed);
    }

    // Declaration order matters: the factory's initializer uses root and the address of next. This
    // is also the owning reference to the root, so a test that sets it to null frees the element.
    shared_ptr<Probe> root{new Probe()};
    RecordingFactory next;
    SceneAsSourceForUniformFactory factory{root, &next};
};

TEST_F(SceneUniformFactoryTest, EachKindGivesASourceOfItsTypeThatFollowsTheMember) {
    TMatrix4<float> moved;
    // One differing cell is enough to tell the new matrix from the default one in World.
    moved.m[12] = 5.0f;
    ExpectFollows<Color>(UniformColor, "Color", root->Tint, Color(0xFF00FF00u));
    ExpectFollows<int32_t>(UniformInt, "Count", root->Count, 7);
    ExpectFollows<float>(UniformReal, "Speed", root->Speed, 2.5f);
    ExpectFollows<TVec2<float>>(UniformVec2, "Offset", root->Offset, TVec2<float>{5, 6});
    ExpectFollows<TVec3<float>>(UniformVec3, "Pos", root->Pos, TVec3<float>{5, 6, 7});
    ExpectFollows<TVec4<float>>(UniformVec4, "Plane", root->Plane, TVec4<float>{5, 6, 7, 8});
    ExpectFollows<TMatrix4<float>>(UniformMatrix4, "World", root->World, moved);
    // Texts of the right form stay with the first factory, so the next one was not asked.
    EXPECT_TRUE(next.texts.empty());
}

TEST_F(SceneUniformFactoryTest, ABracketedPathMayHoldColons) {
    // The root's own Speed stays 1.5, so reading 9 proves that the path went through Emitter.
    root->Emitter->Speed = 9.0f;
    shared_ptr<IUniformSource<float>> speed = Source<float>(UniformReal, "$GetMember:x:(Emitter:Speed)");
    ASSERT_NE(speed, nullptr);
    float value = 0.0f;
    ASSERT_TRUE(speed->GetValue(value));
    EXPECT_EQ(value, 9.0f);
}

TEST_F(SceneUniformFactoryTest, OtherTextsGoToTheNextFactory) {
    // Each text misses the form in its own way: no second colon, an empty path, a prefix in the
    // wrong case, a bracket that is not closed, the bare prefix, a plain colour and the empty
    // text.
    for (const char* text : {"$GetMember:Color", "$GetMember:x:", "$getmember:x:Color", "$GetMember:(x:Color",
                             "$GetMember", "ff0000", ""}) {
        const variant value = factory.CreateValue(UniformColor, text);
        EXPECT_EQ(value.GetType(), TypeOf<int32_t>()) << text;
        // Stops the test before back() is called on an empty vector.
        ASSERT_FALSE(next.texts.empty());
        EXPECT_EQ(next.texts.back(), text);
    }
    // With no next factory given, a text of another form yields an empty variant.
    SceneAsSourceForUniformFactory alone(root);
    EXPECT_TRUE(alone.CreateValue(UniformColor, "$GetMember:Color").IsEmpty());
}

TEST_F(SceneUniformFactoryTest, NoSourceForOtherKindsAMissingMemberOrAGoneRoot) {
    LogCapture log;
    EXPECT_TRUE(factory.CreateValue(UniformTexture, "$GetMember:self:Color").IsEmpty());
    EXPECT_TRUE(factory.CreateValue(UniformUnknown, "$GetMember:self:Color").IsEmpty());
    // An unsupported kind is turned down silently, although the member exists.
    EXPECT_TRUE(log.Lines().empty());

    EXPECT_TRUE(factory.CreateValue(UniformReal, "$GetMember:self:Nope").IsEmpty());
    EXPECT_TRUE(factory.CreateValue(UniformReal, "$GetMember:self:Color").IsEmpty());  // not a float
    // A member of the wrong type gives the same warning as a missing one, so the message alone
    // doesn't tell the two apart.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W: Member not found: Nope", "W: Member not found: Color"}));

    SceneAsSourceForUniformFactory orphan{shared_ptr<Probe>(new Probe())};  // its root dies at once
    EXPECT_TRUE(orphan.CreateValue(UniformColor, "$GetMember:self:Color").IsEmpty());
    // Still the two lines from above: a root that is gone adds no warning.
    EXPECT_EQ(log.Lines().size(), 2u);
    // The prefix and form were right in each case here, so a failure ends with an empty variant
    // and isn't passed on to the next factory.
    EXPECT_TRUE(next.texts.empty());
}

TEST_F(SceneUniformFactoryTest, ASourceAnswersFalseOnceTheRootIsGone) {
    shared_ptr<IUniformSource<Color>> color = Source<Color>(UniformColor, "$GetMember:self:Color");
    ASSERT_NE(color, nullptr);
    // Drops the last owning reference. Neither the factory nor the source keeps the root alive.
    root = nullptr;
    Color value(0x12345678u);
    EXPECT_FALSE(color->GetValue(value));
    // A failed read leaves the caller's value as it was.
    EXPECT_EQ(value, Color(0x12345678u));
    // Cloning still gives an object once the root is gone, and the clone answers false as well.
    EXPECT_FALSE(color->Clone()->GetValue(value));
}

// Mended: the member of a child element is not read once that element is
// gone, though the root lives on (ASan reports the read otherwise).
TEST_F(SceneUniformFactoryTest, ASourceAnswersFalseOnceTheMembersElementIsGone) {
    shared_ptr<IUniformSource<float>> speed = Source<float>(UniformReal, "$GetMember:x:(Emitter:Speed)");
    ASSERT_NE(speed, nullptr);
    root->Emitter = shared_ptr<Probe>(new Probe());  // the old emitter is freed
    float value = -1.0f;
    EXPECT_FALSE(speed->GetValue(value));
    EXPECT_EQ(value, -1.0f);
}

// A child element in a group's children: the walk finds it as the owner too.
TEST_F(SceneUniformFactoryTest, AChildInAGroupOwnsItsMember) {
    shared_ptr<Group> group = Group::Create();
    shared_ptr<Probe> child(new Probe());
    child->m_Name = "child";
    group->AddChild(child);
    SceneAsSourceForUniformFactory byGroup(group);
    // The first step, ".child", picks the element by its m_Name, and Count is then looked up
    // inside it.
    variant made = byGroup.CreateValue(UniformInt, "$GetMember:self:(.child:Count)");
    shared_ptr<IUniformSource<int32_t>>* count = nullptr;
    ASSERT_TRUE(made.GetPtr(count));
    int32_t value = 0;
    ASSERT_TRUE((*count)->GetValue(value));
    EXPECT_EQ(value, 3);
    // Both owners must let go, the group's list and the local pointer; with either left, the
    // element would live on and the read would succeed.
    group->m_Children.clear();
    child = nullptr;
    EXPECT_FALSE((*count)->GetValue(value));
}

// A member inside a material uniform follows the uniform when its value block is replaced.
TEST_F(SceneUniformFactoryTest, AUniformMemberFollowsAReplacedBlock) {
    RegisterGraphicsObjects();
    DefaultUniformFactory uniforms;
    shared_ptr<AbsoluteMaterialCore> core(new AbsoluteMaterialCore());
    core->m_SupportedUniforms = {{"color", UniformColor, "ff0000"}};
    shared_ptr<Appearance> appearance(new Appearance());
    appearance->m_Material.reset(new Material(core, uniforms));
    SceneAsSourceForUniformFactory byAppearance(appearance);
    // The path runs from the appearance through its material to the uniform named "color", whose
    // starting text "ff0000" reads as opaque red.
    variant made = byAppearance.CreateValue(UniformColor, "$GetMember:self:(Material:color)");
    shared_ptr<IUniformSource<Color>>* color = nullptr;
    ASSERT_TRUE(made.GetPtr(color));
    Color value;
    ASSERT_TRUE((*color)->GetValue(value));
    EXPECT_EQ(value, Color(0xFFFF0000u));
    appearance->m_Material->SetUniformValue("color", "00ff00", uniforms);  // a new block
    // The same source as before the change is read, so it can't have held on to the old block.
    ASSERT_TRUE((*color)->GetValue(value));
    EXPECT_EQ(value, Color(0xFF00FF00u));
}

}  // namespace
}  // namespace mirel::tm
