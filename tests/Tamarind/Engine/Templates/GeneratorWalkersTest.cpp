// The generator's member walkers: setting members from a data item,
// selecting the member a track animates, reading a generated element's box.

#include "Core/Exception.h"
#include "DataProvider/CalculatorService.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Templates/GeneratorWalkers.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/ValueFinder.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MemberPathObjects.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Paths use the name handed to MakeMember, so this field is reached as "Color", not as "Tint".
// With no base class of its own, the struct needs the Serializable wrapper in Probe::Serialize
// before a walker can enter it.
struct Style {
    Color Tint{0xFF000000u};
    void Serialize(ISerializator& s) { s.Process(MakeMember("Color", Tint)); }
};
TM_TYPE_NAME("struct Style", Style)

// One member of each type the initializer sets, a colour inside a nested group.
class Probe final : public Referenced, public ISerializable {
public:
    TDesC8 GetClassName() const override { return "Probe"; }
    const TypeDesc* GetType() const override { return nullptr; }
    // Walkers see just the members reported here, in this order and under these names. A new field
    // stays out of reach of any path until it gets its own line.
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("Alpha", Alpha));
        s.Process(MakeMember("Count", Count));
        // The adapter refers to Look itself, so a write made inside the group lands in the probe.
        ISerializator::Serializable<Style> style(Look);
        s.ProcessGroup(MakeDescriptor("Style"), style);
        s.Process(MakeMember("Title", Title));
        s.Process(MakeMember("Id", Id));
        s.Process(MakeMember("Pos", Pos));
        s.Process(MakeMember("Pos3", Pos3));
        s.Process(MakeMember("Matrix", Matrix));
        s.Process(MakeMember("Rect", Rect));
        s.Process(MakeMember("Stamp", Stamp));
        s.Process(MakeMember("OnClick", OnClick));
        ISerializator::SerializeObject(s, MakeMember("Source", Source));
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<SceneDataProvider>>> sources(Sources);
        s.ProcessArray(MakeDescriptor("Sources", MemberFlags::ItemClassFromTag), sources);
    }

    float Alpha = 1.0f;
    int32_t Count = 0;
    Style Look;
    CString Title;
    CStringA Id;
    // The ones tell two outcomes apart: a value that isn't found leaves them, while an expression
    // of the wrong type overwrites them with zeros.
    TVec2<float> Pos{1.0f, 1.0f};
    TVec3<float> Pos3{1.0f, 1.0f, 1.0f};
    // Identity has 1 at indexes 0 and 15, so zeros there prove that the whole matrix was
    // overwritten. The item's matrix "m" differs from it at index 12.
    TMatrix4<float> Matrix = TMatrix4<float>::Identity();
    TBox2D<int32_t> Rect{{1, 1}, {2, 2}};
    // Its type is one the initializer doesn't set, so 7 has to survive an attempt to write it.
    uint64_t Stamp = 7;
    Functor OnClick;
    shared_ptr<SceneDataProvider> Source;
    std::vector<shared_ptr<SceneDataProvider>> Sources;
};

class Textures final : public ITextureInitializer {
public:
    // Records the requested name by its explicit length, then hands out the same texture each
    // time, so a test can check both what was asked and, by pointer, what was assigned.
    shared_ptr<Texture> MakeTexture(const TDesC8& name) override {
        asked.emplace_back(name.Ptr(), size_t(name.Length()));
        return texture;
    }
    std::vector<std::string> asked;
    shared_ptr<Texture> texture{new paths::Picture()};
};

class GeneratorWalkersTest : public ::testing::Test {
protected:
    // Each key is stored under one value type, so a lookup succeeds only if the member's type
    // leads to the right map. The context gets the address of the fixture's own textures, which is
    // why that member has to outlive its use.
    GeneratorWalkersTest() {
        context.Item = item;
        context.Calculator = make_shared<CalculatorService>();
        context.Textures = &textures;
        item->reals["r"] = 0.25f;
        item->ints["i"] = 5;
        item->colors["c"] = Color(0xFF112233u);
        item->strings["s"] = "text";
        item->vec2s["v"] = TVec2<float>(3.0f, 4.0f);
        item->matrices["m"] = TMatrix4<float>::Identity();
        item->matrices["m"][12] = 9.0f;
    }

    // Sets the member the path names from `value`; whether it counted as set.
    bool Init(ISerializable& target, const char* path, const char* value) {
        // Only the value changes between calls; item, calculator and textures stay as the
        // constructor set them. The walker is new each time, so its found flag speaks for this
        // path alone.
        context.Value = TDesC8(value);
        MemberInitializer initializer(path, &context);
        initializer.Apply(target);
        return initializer.IsFound();
    }

    shared_ptr<SceneValues> item = make_shared<SceneValues>();
    Textures textures;
    MemberInitializerContext context;
    Probe probe;
    LogCapture log;
};

// A value without a leading "?" is a key into the item, and the member's type decides which kind
// of value is fetched: "i" gives Count the integer 5, and "s" serves both the wide Title and the
// narrow Id.
TEST_F(GeneratorWalkersTest, PathsLookUpTheItemByTheMembersType) {
    EXPECT_TRUE(Init(probe, "Alpha", "r"));
    EXPECT_EQ(probe.Alpha, 0.25f);
    EXPECT_TRUE(Init(probe, "Count", "i"));
    EXPECT_EQ(probe.Count, 5);
    EXPECT_TRUE(Init(probe, "Color", "c"));  // inside the nested group
    EXPECT_EQ(probe.Look.Tint.value, 0xFF112233u);
    EXPECT_TRUE(Init(probe, "Title", "s"));
    EXPECT_EQ(probe.Title, CString::FromUtf8("text"));
    EXPECT_TRUE(Init(probe, "Id", "s"));
    EXPECT_EQ(probe.Id, "text");
    EXPECT_TRUE(Init(probe, "Pos", "v"));
    EXPECT_EQ(probe.Pos, TVec2<float>(3.0f, 4.0f));
    EXPECT_TRUE(Init(probe, "Matrix", "m"));
    EXPECT_EQ(probe.Matrix[12], 9.0f);

    // Nothing found: unchanged, but set.
    EXPECT_TRUE(Init(probe, "Alpha", "missing"));
    // The 0.25 comes from the first lookup in this test, not from the field's default of 1, so
    // these steps depend on their order.
    EXPECT_EQ(probe.Alpha, 0.25f);
    EXPECT_TRUE(Init(probe, "Pos3", "missing"));
    EXPECT_EQ(probe.Pos3, TVec3<float>(1.0f, 1.0f, 1.0f));
    // Other basic types and unknown names are not set.
    EXPECT_FALSE(Init(probe, "Stamp", "i"));
    EXPECT_FALSE(Init(probe, "Nothing", "i"));
    // Naming an existing group isn't enough: the last component must match a member, or the path
    // counts as not found.
    EXPECT_FALSE(Init(probe, "Style:Missing", "c"));
    // The item does hold "i" as 5, so 7 shows that the member's type stopped the write, not a
    // failed lookup.
    EXPECT_EQ(probe.Stamp, 7u);
}

// A leading "?" turns the rest into an expression. Its result has its own type and is then
// converted to that of the member, so "?1 + 1" reaches the float Alpha as 2.
TEST_F(GeneratorWalkersTest, ExpressionsAreConvertedToTheMembersType) {
    EXPECT_TRUE(Init(probe, "Alpha", "?1 + 1"));
    EXPECT_EQ(probe.Alpha, 2.0f);
    // The fraction is cut off, not rounded: 2.75 becomes 2, where rounding would give 3.
    EXPECT_TRUE(Init(probe, "Count", "?2.75"));
    EXPECT_EQ(probe.Count, 2);
    EXPECT_TRUE(Init(probe, "Title", "?'wide'"));
    EXPECT_EQ(probe.Title, CString::FromUtf8("wide"));
    EXPECT_TRUE(Init(probe, "Id", "?'narrow'"));
    EXPECT_EQ(probe.Id, "narrow");
    // The number becomes the packed colour value unchanged. No opaque alpha is added, so 16 stays
    // 0x00000010.
    EXPECT_TRUE(Init(probe, "Color", "?16"));
    EXPECT_EQ(probe.Look.Tint.value, 16u);
    // A result of another type than a vector, matrix or rectangle gives zeros.
    EXPECT_TRUE(Init(probe, "Pos3", "?3"));
    // Unlike a missing key, which leaves the member alone, an expression that yields the wrong
    // type still writes: the ones become zeros.
    EXPECT_EQ(probe.Pos3, TVec3<float>(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Init(probe, "Matrix", "?3"));
    EXPECT_EQ(probe.Matrix[0], 0.0f);
    EXPECT_EQ(probe.Matrix[15], 0.0f);
    EXPECT_TRUE(Init(probe, "Rect", "?3"));
    EXPECT_EQ(probe.Rect, (TBox2D<int32_t>{{0, 0}, {0, 0}}));
}

TEST_F(GeneratorWalkersTest, FunctorsAndProvidersResolveThroughTheItem) {
    EXPECT_TRUE(Init(probe, "OnClick", "Go"));
    // Stops the test here if nothing was bound, since the next line calls the functor.
    ASSERT_TRUE(probe.OnClick);
    probe.OnClick();
    EXPECT_TRUE(Init(probe, "OnClick", "?'Run'"));
    probe.OnClick();
    // Setting the member calls nothing; each entry comes from one explicit call. A single "Go"
    // followed by "Run" shows that the second binding replaced the first instead of adding to it.
    EXPECT_EQ(item->called, (std::vector<std::string>{"Go", "Run"}));

    EXPECT_TRUE(Init(probe, "Source", "current_root"));
    // Compares pointers: the provider assigned is the item itself, not a copy.
    EXPECT_EQ(probe.Source, item);
    // Cleared so that the next check can't pass on the pointer left by the previous one.
    probe.Source = nullptr;
    EXPECT_TRUE(Init(probe, "Source", "?'current_root'"));
    EXPECT_EQ(probe.Source, item);
    probe.Source = nullptr;
    EXPECT_TRUE(Init(probe, "Source", "?5"));  // neither text nor provider
    EXPECT_EQ(probe.Source, nullptr);

    // An array member grows by one provider per call and keeps duplicates, so two identical calls
    // leave two entries.
    EXPECT_TRUE(Init(probe, "Sources", "current_root"));
    EXPECT_TRUE(Init(probe, "Sources", "current_root"));
    ASSERT_EQ(probe.Sources.size(), 2u);
    EXPECT_EQ(probe.Sources[1], item);
}

TEST_F(GeneratorWalkersTest, VariantsMaterialsAndVolumeBoxes) {
    paths::Element element;
    // The type held by the variant picks the rule, even when the pointer in it is null. Here that
    // means the item's string "logo.png" is looked up under "pic" and passed on to the texture
    // initializer.
    element.Var = variant(shared_ptr<Texture>());
    item->strings["pic"] = "logo.png";
    EXPECT_TRUE(Init(element, "Var", "pic"));
    EXPECT_EQ(textures.asked, std::vector<std::string>{"logo.png"});
    EXPECT_EQ(variant_cast<shared_ptr<Texture>>(element.Var), textures.texture);
    // The item's "i" is 5, so a variant still holding 4 shows that the value was ignored although
    // the path counts as set.
    element.Var = variant(int32_t(4));
    EXPECT_TRUE(Init(element, "Var", "i"));  // other types are left alone
    EXPECT_EQ(variant_cast<int32_t>(element.Var), 4);

    // A shared material's uniform is set in place.
    element.Look = paths::MakeMaterial();
    // This copy shares its block with the material's uniform. Reading 8 through it after the write
    // proves that the block was changed in place and not replaced.
    const variant before = element.Look->GetUniformValue("size");
    EXPECT_TRUE(Init(element, "Look:size", "?8"));
    EXPECT_EQ(variant_cast<float>(element.Look->GetUniformValue("size")), 8.0f);
    EXPECT_EQ(variant_cast<float>(before), 8.0f);
    // A try block instead of EXPECT_THROW, because the message is compared too. ADD_FAILURE
    // reports the case where Init returns normally.
    try {
        Init(element, "Look:absent", "?1");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message, "TMCHECKM: !value.IsEmpty()");
    }

    // Through a material held by name, likewise.
    element.Mat = paths::MakeMaterial();
    EXPECT_TRUE(Init(element, "Material:tint", "?255"));
    EXPECT_EQ(variant_cast<Color>(element.Mat->GetUniformValue("tint")).value, 255u);
    EXPECT_THROW(Init(element, "Material:absent", "?1"), Exception);

    // The volume box: a plain path changes nothing, a result that is no box zeroes it.
    const VolumeBox box = element.Box;
    EXPECT_TRUE(Init(element, "Box", "r"));
    EXPECT_EQ(element.Box, box);
    EXPECT_TRUE(Init(element, "Box", "?1"));
    EXPECT_EQ(element.Box, VolumeBox());

    // Of two members of one name, the first is set.
    EXPECT_TRUE(Init(element, "Size", "?11"));
    EXPECT_EQ(element.SizeInt, 11);
    // SizeReal keeps its starting 4.5, so the walk didn't go on to the second "Size" after setting
    // the first.
    EXPECT_EQ(element.SizeReal, 4.5f);
}

TEST_F(GeneratorWalkersTest, AnimaControlPrefixReachesTheFirstTracksControl) {
    // The animator is given this variable's address, so it's declared first and outlives the
    // animator.
    float value = 0.0f;
    const shared_ptr<AnimaControl> control = AnimaControl::Create();
    const shared_ptr<Animator> animator = Animator::Create();
    animator->AddVariable(animator, &value)->AddTrack(shared_ptr<AnimaTrack<float>>(new AnimaTrack<float>(control)));
    EXPECT_TRUE(Init(*animator, "AnimaControl:PlayRate", "?2"));
    EXPECT_EQ(control->PlayRate, 2.0f);
    // Init also returns true when no control exists, so the empty log is what separates this case
    // from the next one.
    EXPECT_EQ(log.Size(), 0u);

    EXPECT_TRUE(Init(*Animator::Create(), "AnimaControl:PlayRate", "?2"));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: AnimaControl not found"});
}

TEST_F(GeneratorWalkersTest, TrackGeneratorSelectsAnimatableMembers) {
    using Kind = TrackGeneratorContext::Kind;
    paths::Element element;
    element.Look = paths::MakeMaterial();
    Probe other;
    // Kind and found are separate answers: an int variant is found but has nothing to animate,
    // while the int Count isn't found at all. For the same reason "Size" passes over SizeInt and
    // ends at SizeReal, giving Float.
    struct Case {
        ISerializable* target;
        const char* path;
        Kind kind;
        bool found;
    } const cases[] = {
        {&other, "Alpha", Kind::Float, true},      {&other, "Color", Kind::Color, true},
        {&other, "Title", Kind::Text, true},       {&other, "Matrix", Kind::Matrix, true},
        {&element, "Box", Kind::VolumeBox, true},  {&element, "Look:size", Kind::Float, true},
        {&element, "Look:tint", Kind::Color, true}, {&element, "Var", Kind::None, true},
        {&other, "Count", Kind::None, false},      {&other, "Id", Kind::None, false},
        {&other, "Missing", Kind::None, false},    {&element, "Size", Kind::Float, true},
    };
    // Set before the loop because the "Var" row depends on the held type. The table stores only
    // the element's address, so it sees this value.
    element.Var = variant(int32_t(3));
    for (const Case& c : cases) {
        // A new context per row keeps the kind and address selected by one case from leaking into
        // the next.
        TrackGeneratorContext context;
        TrackGenerator walker(c.path, &context);
        c.target->Serialize(walker);
        EXPECT_EQ(context.Selected, c.kind) << c.path;
        EXPECT_EQ(walker.IsFound(), c.found) << c.path;
        EXPECT_EQ(context.Address == nullptr, c.kind == Kind::None) << c.path;
    }

    // A float variant is animated in its own block.
    element.Var = variant(1.5f);
    TrackGeneratorContext context;
    TrackGenerator walker("Var", &context);
    element.Serialize(walker);
    // Must stop on failure: the cast of Address to a float pointer below is valid only for this
    // kind.
    ASSERT_EQ(context.Selected, Kind::Float);
    *static_cast<float*>(context.Address) = 3.0f;
    EXPECT_EQ(variant_cast<float>(element.Var), 3.0f);
}

TEST_F(GeneratorWalkersTest, ValueFinderReadsTheVolumeBoxOfAGeneratedElement) {
    constexpr const char* kXml = R"(<Scene><Group>
      <Generator Name="gen"><Items><Layout Name="Row"/></Items></Generator>
    </Group></Scene>)";
    SceneRoot scene;
    EngineObjectsFactory factory;
    ReadXml(kXml, "Scene", scene, factory);
    // The casts are unchecked and mirror the XML above: a Group whose first child is the
    // Generator. Changing that layout means changing this line.
    auto& generator = static_cast<Generator&>(*static_cast<Group&>(*scene.root).m_Children[0]);
    // The box is given to the template before CreateItem runs, so the value read from the row
    // shows what the generated element took over. The third number ends up as MaxX, the fourth as
    // MaxY.
    VolumeBox::Parse("0 0 40 30", static_cast<Layout&>(*generator.m_Items[0]).Box);
    const shared_ptr<BaseSGElement> row = generator.CreateItem("Row", nullptr);
    ASSERT_NE(row, nullptr);
    variant found;
    ValueFinder finder("Box", &found);
    row->Serialize(finder);
    // Checked before the cast below, which relies on the finder having stored a VolumeBox.
    ASSERT_EQ(found.GetType(), TypeOf<VolumeBox>());
    const VolumeBox& box = variant_cast<VolumeBox>(found);
    EXPECT_EQ(box.MaxX.Value, 40.0f);
    EXPECT_EQ(box.MaxY.Value, 30.0f);
}

}  // namespace
}  // namespace mirel::tm
