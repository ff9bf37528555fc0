/*
 * Checks how FindMember walks a colon-separated path through an object and returns the address of
 * the live member, so that a write through the result changes the object itself. The requested C++
 * type takes part in the match, as one name can belong to both an int and a float. Three outcomes
 * are kept apart: an address, null when the walk finds nothing, and an Exception when a variant or
 * a material uniform is reached but is missing or of the wrong type. Later tests follow paths
 * through materials, uniform sources and an animator's first track.
 */
#include "Core/Exception.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "Serialization/MemberFinder.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MemberPathObjects.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::paths {
namespace {

// Throws a tm::Exception from `call` and returns it.
template <class Call>
Exception Thrown(Call&& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e;
    }
    // Reached only when the call returns normally; exceptions of other types pass the catch and go
    // on to the test framework. ADD_FAILURE does not stop the test, so a blank exception is
    // returned and the caller's comparisons still run.
    ADD_FAILURE() << "no exception";
    return Exception("", "", 0, "");
}

// GoogleTest builds a new fixture for each test, so a test may replace or clear members of element
// without affecting the others.
class MemberFinderTest : public ::testing::Test {
protected:
    Element element;
};

TEST_F(MemberFinderTest, FindsLiveAddressesOfValueMembers) {
    struct Case {
        const char* path;
        const float* expected;
    };
    // The expected column holds addresses, not values. A dot selects an array item by name and a
    // comma by index. No selector, a negative index or one that is not a number ends at item 0,
    // while an index past the end finds nothing: with items 0 to 2, "Items,2" is the last and
    // "Items,3" gives null.
    const Case cases[] = {
        {"Size", &element.SizeReal},                      // the int "Size" before it is skipped
        {"Near", &element.ClipRange.Near},                // value groups are transparent; first match wins
        {"Clip:Near", &element.ClipRange.Near},
        {"Clip:Far", &element.ClipRange.Far},
        {"Focus", &element.LensRef->Focus},               // the last component enters a named object
        {"Lens:Focus", &element.LensRef->Focus},
        {"Fov", nullptr},                                 // but not a shared one
        {"Camera:Fov", &element.Cam->Fov},
        {"Items.second:Value", &element.Items[1].Value},  // "|first|second"
        {"Items.first:Value", &element.Items[0].Value},
        {"Items.first|second:Value", &element.Items[1].Value},
        {"Items,2:Value", &element.Items[2].Value},
        {"Items:Value", &element.Items[0].Value},
        {"Items,-1:Value", &element.Items[0].Value},
        {"Items,x:Value", &element.Items[0].Value},
        {"Items,7:Value", nullptr},
        {"Items,3:Value", nullptr},
        {"Items.nosuch:Value", nullptr},
        {"Items", nullptr},  // an array never ends a path
        {"Items,2", nullptr},
        {"Items.second", nullptr},
        {",1:Value", &element.Nodes[1]->Value},  // the unnamed array
        {".gamma:Value", &element.Nodes[2]->Value},
        {"AnimaControl", &element.AnimaControl},  // no colon: an ordinary name
        {"Missing", nullptr},
        {"", nullptr},
    };
    // The path is added to the failure text, as the loop would otherwise not show which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(FindMember<float>(element, c.path), c.expected) << c.path;

    // The address is the member itself: writes are seen by the object.
    float* value = FindMember<float>(element, "Items,2:Value");
    // ASSERT ends the test on null, because the next line writes through the pointer.
    ASSERT_NE(value, nullptr);
    *value = 42.0f;
    EXPECT_EQ(element.Items[2].Value, 42.0f);
}

TEST_F(MemberFinderTest, RestOfPathAfterValueMemberIsIgnored) {
    // The walk ends as soon as Pos matches as a TVec2<float>, so ":x" selects no component and the
    // address of the whole vector comes back.
    EXPECT_EQ(FindMember<TVec2<float>>(element, "Pos:x"), &element.Pos);
    // Asked for an int32_t, the name Size leads to SizeInt, where the table above gets SizeReal
    // for a float.
    EXPECT_EQ(FindMember<int32_t>(element, "Size:whatever"), &element.SizeInt);
}

TEST_F(MemberFinderTest, LongItemElementNamesSelectByName) {
    // This name has 70 characters and the next one 27; with either, the selector ".third" must
    // still lead to Items[2].
    element.ItemName = "AnItemElementNameLongerThanTheOldBuffer_AndThenSomeMoreToPassSixtyFour";
    EXPECT_EQ(FindMember<float>(element, "Items.third:Value"), &element.Items[2].Value);
    element.ItemName = "ItemElementNameOf27Bytes___";
    EXPECT_EQ(FindMember<float>(element, "Items.third:Value"), &element.Items[2].Value);
}

TEST_F(MemberFinderTest, SharedPointerKindsAndRecordsMatchByTypeAtTheLastComponent) {
    // The name in the path plays no part for these types: "anything" finds both Tex and Box. Tex
    // holds a Picture, but the declared pointer type, shared_ptr<Texture>, is what has to match.
    element.Tex = shared_ptr<Texture>(new Picture());
    EXPECT_EQ(FindMember<shared_ptr<Texture>>(element, "anything"), &element.Tex);
    EXPECT_EQ(FindMember<VolumeBox>(element, "anything"), &element.Box);
    // A shared member with a null pointer is not entered.
    element.Cam = nullptr;
    EXPECT_EQ(FindMember<float>(element, "Camera:Near"), nullptr);
}

TEST_F(MemberFinderTest, VariantMemberMustHoldTheType) {
    element.Var = variant(TVec2<float>{3.0f, 4.0f});
    // The pointer leads into the variant's own storage, so setting x to 7 through it shows when
    // the variant is read back.
    TVec2<float>* held = FindMember<TVec2<float>>(element, "Var");
    ASSERT_NE(held, nullptr);
    held->x = 7.0f;
    EXPECT_EQ(variant_cast<TVec2<float>>(element.Var).x, 7.0f);

    // The name matches but the held type does not, which gives an exception and not null. Message,
    // function, file and line are compared literally, so a change to any of them breaks this test.
    const Exception e = Thrown([&] { FindMember<float>(element, "Var"); });
    EXPECT_EQ(e.message, "TMCHECKM: item.value.GetPtr( m_Member )");
    EXPECT_STREQ(e.function, "tm::MemberFinder<float>::Process");
    EXPECT_STREQ(e.file, "Tamarind\\Include\\SceneGraph\\MemberFinder");
    EXPECT_EQ(e.line, 155);
    // The requested type is part of the function name, and int32_t has to appear there as "int".
    EXPECT_STREQ(Thrown([&] { FindMember<int32_t>(element, "Var"); }).function, "tm::MemberFinder<int>::Process");

    // An empty variant throws as well, instead of counting as a member that was not found.
    element.Var.Clear();
    EXPECT_STREQ(Thrown([&] { FindMember<TVec2<float>>(element, "Var"); }).function,
                 "tm::MemberFinder<class tm::TVec2<float> >::Process");
}

TEST_F(MemberFinderTest, MaterialUniformsThroughObjectAndSharedMembers) {
    element.Mat = MakeMaterial();
    // Both members share one material, so the two paths lead to the same uniform.
    element.Look = element.Mat;
    for (const char* path : {"Material:size", "Look:size"}) {
        float* size = FindMember<float>(element, path);
        ASSERT_NE(size, nullptr) << path;
        *size = 5.0f;
        EXPECT_EQ(variant_cast<float>(element.Mat->GetUniformValue("size")), 5.0f) << path;
    }
    // Relies on tint standing at index 2 of the uniform list. The address must be that of the
    // value in the list, not of a copy.
    EXPECT_EQ(FindMember<Color>(element, "Material:tint"),
              &variant_cast<Color>(element.Mat->m_Uniforms[2].Value));

    // The exception's line field tells two checks apart: 50 when the uniform does not exist, 51
    // when it exists with another type.
    const Exception missing = Thrown([&] { FindMember<float>(element, "Material:nosuch"); });
    EXPECT_EQ(missing.message, "TMCHECKM: !value.IsEmpty()");
    EXPECT_STREQ(missing.function, "tm::MemberFinderBase::FindAndCheckMaterial");
    EXPECT_STREQ(missing.file, "Tamarind\\Include\\SceneGraph\\MemberFinder");
    EXPECT_EQ(missing.line, 50);

    const Exception other = Thrown([&] { FindMember<int32_t>(element, "Look:size"); });
    EXPECT_EQ(other.message, "TMCHECKM: value.GetPtr( member )");
    EXPECT_EQ(other.line, 51);

    // No material: the member is skipped.
    element.Mat = nullptr;
    element.Look = nullptr;
    EXPECT_EQ(FindMember<float>(element, "Material:size"), nullptr);
}

TEST_F(MemberFinderTest, ColorUniformsTakeLiveSources) {
    element.Mat = MakeMaterial();
    // The uniform holds a source object and not a colour. The cast to StoredColor opens its value
    // field, whose address the lookup has to return.
    auto& stored = static_cast<StoredColor&>(
        *variant_cast<shared_ptr<IUniformSource<Color>>>(element.Mat->GetUniformValue("stored")));
    EXPECT_EQ(FindMember<Color>(element, "Material:stored"), &stored.value);

    // A uniform bound to a scene member keeps no colour: a warning, and the walk goes on.
    LogCapture log;
    EXPECT_EQ(FindMember<Color>(element, "Material:color"), nullptr);
    EXPECT_TRUE(log.Contains("W: UniformColor is invalid: color"));

    // size holds a float, so it is neither a Color nor a colour source; the message names the cast
    // to the source type as the one that fails.
    const Exception e = Thrown([&] { FindMember<Color>(element, "Material:size"); });
    EXPECT_EQ(e.message,
              "TMCHECKM: Variant cannot be casted from: float, to: class tm::shared_ptr<class "
              "tm::IUniformSource<class tm::Color> >");
    EXPECT_EQ(Thrown([&] { FindMember<Color>(element, "Material:nosuch"); }).line, 129);
}

TEST_F(MemberFinderTest, TextureUniformsTakeLiveSources) {
    // A texture source whose kept flag decides whether it hands out the address of its texture.
    // GetValue succeeds either way, so only GetValuePointer can tell the lookup that there is
    // nothing to point at.
    class StoredTexture final : public IUniformSource<shared_ptr<Texture>> {
    public:
        bool GetValue(shared_ptr<Texture>& out) override {
            out = texture;
            return true;
        }
        shared_ptr<Texture>* GetValuePointer() override { return kept ? &texture : nullptr; }
        shared_ptr<IUniformSource<shared_ptr<Texture>>> Clone() override { return nullptr; }
        shared_ptr<Texture> texture;
        bool kept = true;
    };
    element.Mat = MakeMaterial();
    element.Mat->SetUniform("picture", variant(shared_ptr<Texture>(new Picture())));
    // The test keeps its own typed pointer, to compare the texture's address and to clear kept
    // later on the same object that the material holds.
    shared_ptr<StoredTexture> source(new StoredTexture());
    element.Mat->SetUniform("video", variant(shared_ptr<IUniformSource<shared_ptr<Texture>>>(source)));

    // MakeMaterial has to supply four uniforms for picture to land at index 4.
    EXPECT_EQ(FindMember<shared_ptr<Texture>>(element, "Material:picture"),
              &variant_cast<shared_ptr<Texture>>(element.Mat->m_Uniforms[4].Value));
    EXPECT_EQ(FindMember<shared_ptr<Texture>>(element, "Material:video"), &source->texture);

    LogCapture log;
    // The path stays the same; only the source's answer changes, from an address to null.
    source->kept = false;
    EXPECT_EQ(FindMember<shared_ptr<Texture>>(element, "Material:video"), nullptr);
    EXPECT_TRUE(log.Contains("W: UniformTexture is invalid: video"));
    EXPECT_EQ(Thrown([&] { FindMember<shared_ptr<Texture>>(element, "Material:nosuch"); }).line, 146);
}

// A track and a variable as the scene graph would create them by class name.
class Track final : public IAnimaTrack {
public:
    using IAnimaTrack::IAnimaTrack;
    // The test needs just the state inherited from IAnimaTrack, so type, members and provider are
    // left empty.
    TDesC8 GetClassName() const override { return "Track"; }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator&) override {}
    shared_ptr<IAnimaTrack> Clone() override { return shared_ptr<IAnimaTrack>(new Track(*this)); }
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc*) override { return nullptr; }
};
using Variable = TAnimatedVariable<float>;

// Builds the chain one link at a time: animator, first variable, its first track, that track's
// control. The path gives null until the last link is in place.
TEST(MemberFinderAnimaControlTest, ReachesTheFirstTracksControl) {
    shared_ptr<Animator> animator = Animator::Create();
    EXPECT_EQ(FindMember<float>(*animator, "AnimaControl:PlayRate"), nullptr);  // no variable

    shared_ptr<Variable> first(new Variable());
    animator->m_Variables.push_back(first);
    EXPECT_EQ(FindMember<float>(*animator, "AnimaControl:PlayRate"), nullptr);  // no track

    // The animator shares first, so a track added now is seen without adding the variable again.
    first->m_Tracks.push_back(shared_ptr<IAnimaTrack>(new Track()));
    EXPECT_EQ(FindMember<float>(*animator, "AnimaControl:PlayRate"), nullptr);  // no control

    shared_ptr<AnimaControl> control = AnimaControl::Create();
    first->m_Tracks.front()->m_AnimaControl = control;
    // The second variable gets a complete chain with its own control, so a match on control below
    // proves that the first one is chosen.
    shared_ptr<Variable> second(new Variable());
    second->m_Tracks.push_back(shared_ptr<IAnimaTrack>(new Track(AnimaControl::Create())));
    animator->m_Variables.push_back(second);

    float* rate = FindMember<float>(*animator, "AnimaControl:PlayRate");
    ASSERT_EQ(rate, &control->PlayRate);
    *rate = 3.0f;
    EXPECT_EQ(control->PlayRate, 3.0f);
    EXPECT_EQ(FindMember<int32_t>(*animator, "AnimaControl:ClampTime"), &control->ClampTime);
    // An empty name after the colon finds no member of the control.
    EXPECT_EQ(FindMember<float>(*animator, "AnimaControl:"), nullptr);

    // Not an animator: nothing, even with a member of that name.
    Element element;
    EXPECT_EQ(FindMember<float>(element, "AnimaControl:PlayRate"), nullptr);
}

}  // namespace
}  // namespace mirel::paths
