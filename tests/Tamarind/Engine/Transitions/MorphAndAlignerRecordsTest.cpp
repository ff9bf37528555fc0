// The engine's rows "Morph", "MorphBlender", "TransformAligner" and
// "EmptyTransitionEffectFactory": what they create, their file forms, and the
// empty transition effect.

#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Transitions/EmptyTransitionEffect.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Morph.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Transform.h"
#include "SceneGraph/TransformAligner.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// Lets ReadXml create objects by class name through the same function the engine uses. The
// graphics classes are registered on construction, before a read can ask for them.
class EngineFactory final : public IObjectsFactory {
public:
    EngineFactory() { RegisterGraphicsObjects(); }
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override {
        object = CreateObjectByClassName(className, baseType);
    }
};

TEST(MorphAndAlignerRecordsTest, RowsCreateTheirClassesInTheInitialState) {
    EngineObjectsFactory factory;
    // Four names under their proper base, the same four under a wrong base, and one with the wrong
    // case. A known name is not enough: the class must also fit the base asked for, and names are
    // case-sensitive.
    const struct {
        const char* name;
        const TypeDesc* base;
        const TypeDesc* created;  // null: nothing
    } rows[] = {
        {"Morph", TypeOf<IAnimaTrack>(), TypeOf<Morph>()},
        {"MorphBlender", TypeOf<IAnimaTrack>(), TypeOf<MorphBlender>()},
        {"TransformAligner", TypeOf<BaseSGElement>(), TypeOf<TransformAligner>()},
        {"EmptyTransitionEffectFactory", TypeOf<TransitionEffectFactory>(), TypeOf<EmptyTransitionEffectFactory>()},
        {"Morph", TypeOf<BaseSGElement>(), nullptr},
        {"MorphBlender", TypeOf<TransitionEffectFactory>(), nullptr},
        {"TransformAligner", TypeOf<IAnimaTrack>(), nullptr},
        {"EmptyTransitionEffectFactory", TypeOf<BaseSGElement>(), nullptr},
        {"morph", TypeOf<IAnimaTrack>(), nullptr},
    };
    for (const auto& row : rows) {
        shared_ptr<Referenced> object;
        factory.Create(object, row.name, row.base);
        // A dynamic_cast of a null pointer gives null, so the rows that expect nothing go through
        // the same comparison as the others.
        auto* serializable = dynamic_cast<ISerializable*>(object.get());
        EXPECT_EQ(serializable ? serializable->GetType() : nullptr, row.created) << row.name << " under " << row.base->name;
        if (object) {
            // The caller holds the sole reference. This is true of EmptyTransitionEffectFactory as
            // well, so its row makes a new object and does not hand out the shared one from Get().
            EXPECT_EQ(object->GetRefCount(), 1) << row.name;
        }
    }

    auto morph = dynamic_pointer_cast<Morph>(CreateObjectByClassName("Morph", TypeOf<IAnimaTrack>()));
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph->Duration, 1.0f);
    EXPECT_TRUE(morph->VertexBuffers.empty());
    auto blender = dynamic_pointer_cast<MorphBlender>(CreateObjectByClassName("MorphBlender", TypeOf<IAnimaTrack>()));
    ASSERT_NE(blender, nullptr);
    EXPECT_EQ(blender->m_Morph, nullptr);
    auto aligner =
        dynamic_pointer_cast<TransformAligner>(CreateObjectByClassName("TransformAligner", TypeOf<BaseSGElement>()));
    ASSERT_NE(aligner, nullptr);
    EXPECT_EQ(aligner->m_Target.lock(), nullptr);
    EXPECT_EQ(aligner->m_Base.lock(), nullptr);
    EXPECT_EQ(aligner->m_Up, TVec3<float>(0, 0, 0));
    EXPECT_EQ(aligner->GetClassName(), TDesC8("TransformAligner"));
}

TEST(MorphAndAlignerRecordsTest, AlignerFileFormBindsItsTargetsByReference) {
    shared_ptr<Group> root(new Group());
    shared_ptr<Transform> base(new Transform());
    shared_ptr<Transform> target(new Transform());
    // The target sits below the base and not beside the aligner, so the references have to be
    // resolved across different levels of the tree.
    base->AddChild(target);
    shared_ptr<TransformAligner> aligner(new TransformAligner());
    aligner->m_Name = "turn";
    // Both links are weak: the scene tree owns the two transforms, and the aligner does not keep
    // them alive.
    aligner->m_Target = weak_ptr<BaseSGElement>(target);
    aligner->m_Base = weak_ptr<BaseSGElement>(base);
    aligner->m_Up = {0, 1, 0};
    root->AddChild(base);
    root->AddChild(aligner);
    SceneRoot scene;
    scene.root = root;
    const std::string xml = WriteXml(scene, "Scene");
    // Stops at the opening quote of Target because the form of the reference is not fixed here;
    // reading it back below proves that it works.
    EXPECT_NE(xml.find("<TransformAligner Name=\"turn\" Target=\""), std::string::npos) << xml;

    EngineFactory factory;
    SceneRoot back;
    ReadXml(xml, "Scene", back, factory);
    auto group = dynamic_pointer_cast<Group>(back.root);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->m_Children.size(), 2u);
    auto readBase = dynamic_pointer_cast<Transform>(group->m_Children[0]);
    auto readAligner = dynamic_pointer_cast<TransformAligner>(group->m_Children[1]);
    ASSERT_NE(readBase, nullptr);
    ASSERT_NE(readAligner, nullptr);
    ASSERT_EQ(readBase->m_Children.size(), 1u);
    EXPECT_EQ(readAligner->m_Base.lock(), readBase);
    // The reference must resolve to the transform inside the tree just read, not to a copy of it.
    EXPECT_EQ(readAligner->m_Target.lock(), readBase->m_Children[0]);
    EXPECT_EQ(readAligner->m_Up, TVec3<float>(0, 1, 0));
    // Writing the scene again must give the same text, which also covers values not compared one
    // by one above.
    EXPECT_EQ(WriteXml(back, "Scene"), xml);

    // Without the keys: no targets and no up.
    TransformAligner bare;
    // A value other than the initial zero shows what a missing key does: the read leaves m_Up at
    // (1, 2, 3) and does not reset it.
    bare.m_Up = {1, 2, 3};
    ReadXml("<A Name=\"x\"/>", "A", bare, factory);
    EXPECT_EQ(bare.m_Target.lock(), nullptr);
    EXPECT_EQ(bare.m_Up, TVec3<float>(1, 2, 3));
}

TEST(MorphAndAlignerRecordsTest, MorphFileForm) {
    shared_ptr<Morph> morph(new Morph());
    morph->Duration = 2.0f;
    shared_ptr<AbsoluteVertexBuffer> first(new AbsoluteVertexBuffer(4));
    first->m_Buffer = {1, 2, 3, 4};
    // Two buffers of different sizes; the second keeps the content it was constructed with.
    morph->VertexBuffers = {first, shared_ptr<VertexBuffer>(new AbsoluteVertexBuffer(2))};
    MorphBlender blender;
    blender.m_Morph = morph;
    const std::string xml = WriteXml(blender, "Track");
    // Matches up to the digit, so the check passes with or without decimals after the 2.
    EXPECT_NE(xml.find("Duration=\"2"), std::string::npos) << xml;

    EngineFactory factory;
    MorphBlender back;
    ReadXml(xml, "Track", back, factory);
    ASSERT_NE(back.m_Morph, nullptr);
    EXPECT_EQ(back.m_Morph->Duration, 2.0f);
    ASSERT_EQ(back.m_Morph->VertexBuffers.size(), 2u);
    AbsoluteVertexBuffer* readFirst = back.m_Morph->VertexBuffers[0]->AsAbsolute();
    ASSERT_NE(readFirst, nullptr);
    EXPECT_EQ(readFirst->m_Buffer, first->m_Buffer);
    EXPECT_EQ(WriteXml(back, "Track"), xml);

    // A file that leaves out "Duration" reads 1.0.
    std::string withoutDuration = xml;
    const size_t at = withoutDuration.find(" Duration=\"2");
    ASSERT_NE(at, std::string::npos);
    // The searched text has 12 characters and the 2 is at offset 11, so the search from there
    // finds the closing quote. For a value written as 2.0 that quote is at offset 14 and 15
    // characters go, leading space included, which leaves the XML well formed.
    withoutDuration.erase(at, withoutDuration.find('"', at + 11) + 1 - at);
    MorphBlender defaulted;
    ReadXml(withoutDuration, "Track", defaulted, factory);
    ASSERT_NE(defaulted.m_Morph, nullptr) << withoutDuration;
    EXPECT_EQ(defaulted.m_Morph->Duration, 1.0f) << withoutDuration;
    // Leaving out the duration must not disturb the rest of the morph: both buffers are still
    // read.
    EXPECT_EQ(defaulted.m_Morph->VertexBuffers.size(), 2u);

    // Another track class in the morph's place leaves the blender without a morph.
    MorphBlender other;
    // The element is called Morph, but ClassName decides what is created, and a track that is not
    // a Morph cannot fill the member.
    ReadXml("<Track><Morph ClassName=\"VariantTrack\"/></Track>", "Track", other, factory);
    EXPECT_EQ(other.m_Morph, nullptr);
}

TEST(MorphAndAlignerRecordsTest, EmptyTransitionShowsTheFirstMenuAndIsDoneAtOnce) {
    // Kept outside the block as a raw pointer so that it holds no reference. It is compared later
    // and not dereferenced.
    EmptyTransitionEffectFactory* address = nullptr;
    {
        shared_ptr<EmptyTransitionEffectFactory> one = EmptyTransitionEffectFactory::Get();
        shared_ptr<EmptyTransitionEffectFactory> two = EmptyTransitionEffectFactory::Get();
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one, two);
        address = one.get();
    }
    // Every pointer released: the factory lives on.
    shared_ptr<EmptyTransitionEffectFactory> factory = EmptyTransitionEffectFactory::Get();
    EXPECT_EQ(factory.get(), address);
    // This test holds one reference at this point, so a count above 1 shows another owner that
    // keeps the factory alive.
    EXPECT_GT(factory->GetRefCount(), 1);
    EXPECT_EQ(factory->GetClassName(), TDesC8("EmptyTransitionEffectFactory"));

    MenuApplication app;
    app.folder.Write("from.xml", "<Scene><Menu MenuName=\"from\"/></Scene>");
    app.folder.Write("to.xml", "<Scene><Menu MenuName=\"to\"/></Scene>");
    shared_ptr<Menu> from(new Menu("from.xml"));
    shared_ptr<Menu> to(new Menu("to.xml"));
    // The menu info asserted below comes from the loaded file, so both menus are loaded before an
    // effect asks for its scene.
    ASSERT_TRUE(from->Reload(app.GetLoadContext()));
    ASSERT_TRUE(to->Reload(app.GetLoadContext()));
    ASSERT_NE(from->GetMenuInfo(), nullptr);
    // CreateBack gets the menus in the same order as Create and must also show the first one. Each
    // effect reports itself finished straight after creation, with no update in between.
    for (const shared_ptr<TransitionEffect>& effect : {factory->Create(from, to), factory->CreateBack(from, to)}) {
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(dynamic_cast<EmptyTransitionEffect&>(*effect).m_Menu, from);
        EXPECT_EQ(effect->GetScene(), shared_ptr<BaseSGElement>(from->GetMenuInfo()));
        EXPECT_TRUE(effect->IsFinished());
        EXPECT_TRUE(effect->IsDrawnByMenuStack());
        EXPECT_TRUE(effect->IsNonBlocking());
    }
    // The effects are gone once the loop ends, and no reference to the second menu may remain: the
    // local pointer is its sole owner.
    EXPECT_EQ(to->GetRefCount(), 1);
    // Without a menu there is no scene.
    EXPECT_EQ(factory->Create(nullptr, to)->GetScene(), nullptr);
}

}  // namespace
}  // namespace mirel::tm
