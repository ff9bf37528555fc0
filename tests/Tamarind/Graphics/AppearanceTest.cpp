/*
 * Checks how an appearance takes part in the scene graph: visiting, searching, copying, cloning
 * and XML in both directions. A small geometry class stands in as the member to be shared or
 * serialized, and its factory lets the XML reader create it from an element name. The first test
 * walks one tree with two visitors and then compares a copy with a clone; the second writes an
 * appearance out and reads the same markup into a new one.
 */
#include "Graphics/Appearance.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/SGVisitor.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// A geometry with one member.
class Shape final : public Geo {
public:
    TDesC8 GetClassName() const override { return "Shape"; }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override { s.Process(MakeMember("Corners", corners, MemberFlags::Attribute)); }
    int32_t corners = 4;
};

// Makes a shape for a geometry member.
class ShapeFactory final : public IObjectsFactory {
public:
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override {
        // Any other class name or base type gives null, so the read below succeeds only if the
        // reader asks for "Shape" as a Geo.
        object = className == TDesC8("Shape") && baseType == TypeOf<Geo>() ? shared_ptr<Referenced>(new Shape()) : nullptr;
    }
};

TEST(AppearanceTest, VisitsCopiesAndIsFound) {
    shared_ptr<Appearance> appearance(new Appearance());
    appearance->m_Geo.reset(new Shape());
    appearance->m_Material.reset(new Material());

    // Counts appearances; every other operation is a group's walk or nothing.
    class Counter final : public SceneIterator {
    public:
        void VisitAppearance(Appearance&) override { ++count; }
        int count = 0;
    };
    shared_ptr<Group> root = Group::Create();
    root->AddChild(Group::Create());
    root->AddChild(appearance);
    // This one has neither geometry nor material and must still be counted. Being added second, it
    // also shows that the finder stops at the first match.
    root->AddChild(shared_ptr<BaseSGElement>(new Appearance()));
    Counter counter;
    root->Accept(counter);
    EXPECT_EQ(counter.count, 2);

    FindFirstOfVisitor<Appearance> finder;
    root->Accept(finder);
    EXPECT_TRUE(finder.Found);
    EXPECT_EQ(finder.Result, appearance);

    // A copy and a clone share the geometry; only the copy shares the material.
    CloneController controller;
    // The order matters: the loop takes copies[0] as the plain copy and the other as the clone.
    const shared_ptr<BaseSGElement> copies[] = {appearance->Copy(), controller.Clone(appearance)};
    for (const shared_ptr<BaseSGElement>& copy : copies) {
        auto* copied = dynamic_cast<Appearance*>(copy.get());
        ASSERT_NE(copied, nullptr);
        EXPECT_NE(copied, appearance.get());
        EXPECT_EQ(copied->m_Geo, appearance->m_Geo);
        ASSERT_NE(copied->m_Material, nullptr);
        // Both sides are booleans: true for the copy, whose material is the same object, and false
        // for the clone, which has a material of its own.
        EXPECT_EQ(copied->m_Material == appearance->m_Material, copy == copies[0]);
    }
}

TEST(AppearanceTest, GeometryIsAChildNamedByItsClass) {
    shared_ptr<Appearance> appearance(new Appearance());
    appearance->m_Name = "logo";
    shared_ptr<Shape> shape(new Shape());
    shape->corners = 6;
    appearance->m_Geo = shape;
    SceneRoot scene;
    scene.root = appearance;
    const std::string xml = WriteXml(scene, "Scene");
    EXPECT_NE(xml.find("<Appearance Name=\"logo\">\n        <Shape Corners=\"6\"/>\n    </Appearance>"),
              std::string::npos)
        << xml;

    // Read back into a fresh appearance; a "Material" element makes a new material.
    Appearance back;
    ShapeFactory factory;
    ReadXml(R"(<Appearance Name="logo"><Shape Corners="6"/><Material/></Appearance>)", "Appearance", back, factory);
    EXPECT_EQ(back.m_Name, "logo");
    auto* read = dynamic_cast<Shape*>(back.m_Geo.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->corners, 6);
    ASSERT_NE(back.m_Material, nullptr);
    // A count of 1 means the appearance is the sole owner, so reading left no extra reference
    // behind.
    EXPECT_EQ(back.m_Material->GetRefCount(), 1);
}

}  // namespace
}  // namespace mirel::tm
