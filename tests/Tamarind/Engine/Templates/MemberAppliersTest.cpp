// Member walkers that change a built scene: setting a member from a text,
// filling an array from XML, picking out an object.

#include "Core/Exception.h"
#include "Engine/Templates/MemberAppliers.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MemberPathObjects.h"
#include "TestSupport/SceneLoadKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using paths::Element;
using paths::StoredColor;

// Answers the default values and records what it was asked.
class RecordingUniformFactory final : public DefaultUniformFactory {
public:
    // Each request is noted as type and text before it's answered, so type 12 with "0.5" is
    // recorded as "12:0.5". Textures get the fixed picture, which tests compare by pointer; other
    // types take the default path.
    variant CreateValue(int32_t type, const TDesC8& text) override {
        asked.push_back(std::to_string(type) + ":" + std::string(text.Ptr(), size_t(text.Length())));
        if (type == UniformTexture) return variant(shared_ptr<Texture>(texture));
        return DefaultUniformFactory::CreateValue(type, text);
    }
    std::vector<std::string> asked;
    shared_ptr<Texture> texture{new paths::Picture()};
};

class Services final : public IServiceProvider {
public:
    // The recording factory and the scene values take precedence over the kit; any other type is
    // answered by the kit.
    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<IUniformFactory*>()) return &uniforms;
        // Converted to DataSource before it becomes a void pointer, because the receiver can only
        // cast back to the type it asked for.
        if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(values.get());
        return kit.GetService(type);
    }
    LoadServices kit;
    RecordingUniformFactory uniforms;
    shared_ptr<SceneValues> values = make_shared<SceneValues>();
};

// An element with a reference member.
class Linked final : public Referenced, public ISerializable {
public:
    TDesC8 GetClassName() const override { return "Linked"; }
    const TypeDesc* GetType() const override { return nullptr; }
    // Target is reported as a reference, so the text set on it is a name that is bound later, when
    // the cursor resolves references.
    void Serialize(ISerializator& s) override { ISerializator::SerializeWeakRef(s, MakeMember("Target", Target)); }
    weak_ptr<Group> Target;
};

// The loader's part, unused here.
class NoCustomObjects final : public IGuiCustomObjectFactory {
public:
    bool CreateObject(GuiXmlCursor&, const TDesC8&, ISerializator::ObjectHolder&) override { return false; }
    void ResolveFunctorMember(const TDesC8&, Functor&) override {}
    void ReadTextObject(const TDesC8&, IStringMappedObject&) override {}
    void ResolveMaterialMember(const TDesC8&, IStringMappedObject&) override {}
};

class MemberAppliersTest : public ::testing::Test {
protected:
    // The data source is passed as a weak pointer, so services.values has to keep it alive during
    // the call.
    void Modify(ISerializable& target, const char* path, const char* value) {
        ModifyVariable(target, path, value, &services, weak_ptr<DataSource>(services.values.get()));
    }
    // Builds the whole warning line, so path and value must both appear in the log exactly as they
    // were passed in.
    static std::string Failure(const char* path, const char* value) {
        return std::string("W: ModifyVariable failed, member '") + path + "' not found, value is: " + value;
    }

    Services services;
    Element element;
    LogCapture log;
};

TEST_F(MemberAppliersTest, PathsReachMembersThroughGroupsAndObjects) {
    Modify(element, "Near", "5");  // one component: inside the plain group first
    EXPECT_EQ(element.ClipRange.Near, 5.0f);
    // The element's own Near keeps its starting 9: the search ended with the match inside the
    // group.
    EXPECT_EQ(element.Near, 9.0f);
    Modify(element, "Clip:Far", "7");
    EXPECT_EQ(element.ClipRange.Far, 7.0f);
    Modify(element, "Camera:Fov", "45");
    EXPECT_EQ(element.Cam->Fov, 45.0f);
    Modify(element, "Lens:Focus", "50");
    EXPECT_EQ(element.LensRef->Focus, 50.0f);
    // The index after the comma counts from zero, so this is the third item.
    Modify(element, "Items,2:Value", "3");
    EXPECT_EQ(element.Items[2].Value, 3.0f);
    Modify(element, "Pos", "3 4");
    EXPECT_EQ(element.Pos, TVec2<float>(3.0f, 4.0f));
    Modify(element, "Size", "8");  // the first member of that name
    EXPECT_EQ(element.SizeInt, 8);
    EXPECT_EQ(element.SizeReal, 4.5f);
    Modify(element, "Mode", "off");
    EXPECT_EQ(element.Mode, 0);
    // Checked before the deliberate failures below, which do write to the log.
    EXPECT_EQ(log.Size(), 0u);

    // Two components do not look inside a group of another name.
    Modify(element, "Camera:Far", "1");
    Modify(element, "Missing", "2");
    // Still the 7 written through "Clip:Far". A path that names Camera must not fall through to a
    // member of another group.
    EXPECT_EQ(element.ClipRange.Far, 7.0f);
    EXPECT_TRUE(log.Contains(Failure("Camera:Far", "1")));
    EXPECT_TRUE(log.Contains(Failure("Missing", "2")));
}

TEST_F(MemberAppliersTest, ScreenScalingAndDataSourceNamesFollowTheSceneConventions) {
    services.kit.resolution.ScaleFactor = TVec2<float>(1.5f, 1.5f);
    services.values->reals["$near"] = 2.5f;
    // A leading "S" scales the number by the resolution's factor: 10 times 1.5 gives 15.
    Modify(element, "Size", "S10");
    EXPECT_EQ(element.SizeInt, 15);
    // The "$" is part of the key: the data source stores its value under "$near", not "near".
    Modify(element, "Near", "$near");
    EXPECT_EQ(element.ClipRange.Near, 2.5f);
    Modify(element, "OnClick", "Go");
    ASSERT_TRUE(element.OnClick);
    element.OnClick();
    EXPECT_EQ(services.values->called, std::vector<std::string>{"Go"});
}

TEST_F(MemberAppliersTest, AnimaControlPrefix) {
    const shared_ptr<Animator> bare = Animator::Create();
    Modify(*bare, "AnimaControl:PlayRate", "2");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: AnimaControl not found"});

    // Drops the expected warning so that the later check for an empty log covers only the animator
    // that has a control.
    log.Clear();
    float value = 0.0f;
    const shared_ptr<AnimaControl> control = AnimaControl::Create();
    const shared_ptr<Animator> animator = Animator::Create();
    animator->AddVariable(animator, &value)->AddTrack(shared_ptr<AnimaTrack<float>>(new AnimaTrack<float>(control)));
    Modify(*animator, "AnimaControl:PlayRate", "2.5");
    EXPECT_EQ(control->PlayRate, 2.5f);
    Modify(*animator, "AnimaControl:Nothing", "1");  // the walk counts as done either way
    // An unknown member behind the prefix stays silent, unlike "Missing" on a plain element, which
    // logs a failure.
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(MemberAppliersTest, MaterialUniforms) {
    element.Mat = paths::MakeMaterial();
    // Both paths lead to one material, so a uniform written through "Look" can be read back
    // through Mat.
    element.Look = element.Mat;
    const variant before = element.Mat->GetUniformValue("size");
    Modify(element, "Material:size", "7");
    EXPECT_EQ(variant_cast<float>(element.Mat->GetUniformValue("size")), 7.0f);
    EXPECT_EQ(variant_cast<float>(before), 2.0f);  // a new block: sharers of the old one keep theirs
    Modify(element, "Look:tint", "00ff00");
    // Six hex digits give an opaque colour: the alpha FF is added, turning 00ff00 into 0xFF00FF00.
    EXPECT_EQ(variant_cast<Color>(element.Mat->GetUniformValue("tint")).value, 0xFF00FF00u);

    // A colour source keeps the new colour, so every user of it sees it.
    auto* stored = dynamic_cast<StoredColor*>(
        variant_cast<shared_ptr<IUniformSource<Color>>>(element.Mat->GetUniformValue("stored")).get());
    ASSERT_NE(stored, nullptr);
    Modify(element, "Material:stored", "00ff00");
    EXPECT_EQ(stored->value.value, 0xFF00FF00u);

    // A missing uniform is made through the uniform factory.
    Modify(element, "Material:glow", "0.5");
    // One request in total: the earlier writes to existing uniforms never reached the factory.
    EXPECT_EQ(services.uniforms.asked, std::vector<std::string>{"12:0.5"});
    EXPECT_EQ(variant_cast<CStringA>(element.Mat->GetUniformValue("glow")), CStringA("0.5"));
    EXPECT_EQ(log.Size(), 0u);
    Modify(element, "Material:", "1");  // no uniform name: nothing made
    EXPECT_EQ(log.Lines(), std::vector<std::string>{Failure("Material:", "1")});
    EXPECT_EQ(services.uniforms.asked.size(), 1u);

    // The member applier and the object selector require the uniform.
    for (int walker = 0; walker < 2; ++walker) {
        try {
            // Walker 0 is the applier, walker 1 the selector. ModifyVariable created the missing
            // "glow", but these two throw for an absent uniform.
            if (walker == 0) {
                MemberApplierContext context;
                MemberApplier("Material:nosuch", &context).Apply(element);
            } else {
                ObjectSelectorContext context;
                ObjectSelector("Material:nosuch", &context).Apply(element);
            }
            ADD_FAILURE() << "no exception from walker " << walker;
        } catch (const Exception& e) {
            EXPECT_NE(e.message.find("TMCHECKM: !value.IsEmpty()"), std::string::npos) << e.message;
        }
    }
}

TEST_F(MemberAppliersTest, VariantRule) {
    // Colour: by the text, else the named shared colour source, else FEFF00FF.
    const shared_ptr<IUniformSource<Color>> source(new StoredColor(Color(0xFF112233u)));
    // The object is stored under its key as a colour source, which is the second thing tried after
    // a colour value.
    services.values->objects["$shared"] = source;
    services.values->colors["$red"] = Color(0xFF0000FFu);
    // Zero can mark the source case because no expected colour in the table is 0.
    struct Case {
        const char* text;
        uint32_t color;  // 0: the source
    };
    const Case cases[] = {{"00ff00", 0xFF00FF00u}, {"$red", 0xFF0000FFu}, {"$shared", 0u}, {"$nothing", 0xFEFF00FFu}};
    for (const Case& c : cases) {
        // Reset for each row because the held type selects the rule. After "$shared" the variant
        // holds a source, and "$nothing" would otherwise not start from a plain colour.
        element.Var = Color(0xFF000000u);
        Modify(element, "Var", c.text);
        if (c.color == 0) {
            EXPECT_EQ(variant_cast<shared_ptr<IUniformSource<Color>>>(element.Var), source) << c.text;
        } else {
            EXPECT_EQ(variant_cast<Color>(element.Var).value, c.color) << c.text;
        }
    }

    // The held type also decides how the text is read: "12" as an integer here, four components
    // for the vector below.
    element.Var = int32_t(1);
    Modify(element, "Var", "12");
    EXPECT_EQ(variant_cast<int32_t>(element.Var), 12);
    element.Var = TVec4<float>(0, 0, 0, 0);
    Modify(element, "Var", "1 2 3 4");
    EXPECT_EQ(variant_cast<TVec4<float>>(element.Var), TVec4<float>(1, 2, 3, 4));
    element.Var = shared_ptr<Texture>(new paths::Picture());
    Modify(element, "Var", "picture.png");
    // The texture comes from the recording factory, so the pointer proves that the text was routed
    // through CreateValue.
    EXPECT_EQ(variant_cast<shared_ptr<Texture>>(element.Var), services.uniforms.texture);
    element.Var = CStringA("kept");  // other types stay as they are, and count as set
    Modify(element, "Var", "changed");
    EXPECT_EQ(variant_cast<CStringA>(element.Var), CStringA("kept"));
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(MemberAppliersTest, ObjectSelectorAnswersTheNamedObject) {
    struct Case {
        const char* path;
        Referenced* expected;
    };
    // A number member and an unknown name both answer null, without an exception; only members
    // that hold an object give a result.
    const Case cases[] = {{"Camera", element.Cam.get()}, {"Lens", element.LensRef.get()}, {"Near", nullptr},
                          {"Missing", nullptr}};
    for (const Case& c : cases) {
        ObjectSelectorContext context;
        ObjectSelector(c.path, &context).Apply(element);
        EXPECT_EQ(context.Object.get(), c.expected) << c.path;
    }
}

TEST_F(MemberAppliersTest, CursorFillsTheNamedArrayAndResolvesReferences) {
    const std::string xml = R"(<Content><Item Name="x" Value="5"/><Item Name="y" Value="6"/></Content>)";
    EmptyObjectsFactory factory;
    // The reader is built on the string's own buffer, so the string is kept as a named local that
    // outlives it.
    XmlReaderBase reader(TDesC8(xml.data(), int32_t(xml.size())), factory);
    // The conversion state gets an empty data source on purpose: the "$far" value at the end can
    // then come only from the service provider.
    GuiConversionState state(&services, weak_ptr<DataSource>());
    NoCustomObjects custom;
    GuiXmlCursor cursor(reader, reader.FindFirstElement("Content"), state, custom);

    MemberApplierContext context{&cursor};
    MemberApplier applier("Items", &context);
    applier.Apply(element);
    EXPECT_TRUE(applier.IsFound());
    // The element starts with three items and the two from the XML are appended, which puts them
    // at indexes 3 and 4.
    ASSERT_EQ(element.Items.size(), 5u);
    EXPECT_EQ(element.Items[3].Name, CStringA("x"));
    EXPECT_EQ(element.Items[4].Value, 6.0f);
    MemberApplier("Near", &context).Apply(element);  // selected, nothing read
    EXPECT_EQ(element.Items.size(), 5u);

    // A reference member set by ModifyVariableWeak is resolved with the file's
    // references, and still logged as not set.
    const shared_ptr<Group> camera = make_shared<Group>();
    // The name must be declared before ResolveReferences runs, since that is when "cam" is turned
    // into the group.
    reader.GetReferences().Declare("cam", camera);
    Linked linked;
    ModifyVariableWeak(cursor, linked, "Target", "cam", &services);
    EXPECT_TRUE(log.Contains("W: ModifyVariableWeak failed, member 'Target' not found, value is: cam"));
    // Setting the member only queues the reference. It stays empty until the cursor resolves it on
    // the next line.
    EXPECT_EQ(linked.Target.lock(), nullptr);
    cursor.ResolveReferences();
    EXPECT_EQ(linked.Target.lock(), camera);

    // The data source of the weak form is the service provider's.
    services.values->reals["$far"] = 11.0f;
    ModifyVariableWeak(cursor, element, "Clip:Far", "$far", &services);
    EXPECT_EQ(element.ClipRange.Far, 11.0f);
}

}  // namespace
}  // namespace mirel::tm
