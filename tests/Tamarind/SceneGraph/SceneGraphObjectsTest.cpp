/*
 * Checks that scene graph objects are made from a name and a requested type together, and that a
 * mismatch in either yields null. A table of pairs goes through CreateSceneGraphObject first, then
 * a few of the made objects are cast to their classes to read their starting values. The last test
 * offers creators for pairs the table does not hold and looks two of them up again, to see that
 * nothing was stored.
 */
#include "SceneGraph/Animator.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

TEST(SceneGraphObjectsTest, NamesAreAnsweredForTheirRequestedTypeOnly) {
    // One name can be valid under more than one requested type: "Layout" is made as an element and
    // as content, but not as a parameter or with a null type.
    const TypeDesc* element = TypeOf<BaseSGElement>();
    const TypeDesc* content = TypeOf<Layout>();
    const TypeDesc* parameter = TypeOf<SceneParameter>();
    const struct {
        const char* name;
        const TypeDesc* type;
        const TypeDesc* made;  // null: nothing is made
    } rows[] = {
        {"Group", element, TypeOf<Group>()},
        {"Transform", element, TypeOf<Transform>()},
        {"Camera", element, TypeOf<Camera>()},
        {"Animator", element, TypeOf<Animator>()},
        {"Parametrizator", element, TypeOf<Parametrizator>()},
        {"BufferCleaner", element, TypeOf<BufferCleaner>()},
        {"Layout", element, TypeOf<Layout>()},
        {"Frame", element, TypeOf<Frame>()},
        {"Light", element, TypeOf<Light>()},
        {"Layout", content, TypeOf<Layout>()},
        {"Stencil", parameter, TypeOf<graphic_parameters::Stencil>()},
        {"CullFace", parameter, TypeOf<graphic_parameters::CullFace>()},
        {"DepthTest", parameter, TypeOf<graphic_parameters::DepthTest>()},
        {"PrimitiveSize", parameter, TypeOf<graphic_parameters::PrimitiveSize>()},
        {"Scissor", parameter, TypeOf<graphic_parameters::Scissor>()},
        {"Viewport", parameter, TypeOf<graphic_parameters::Viewport>()},
        {"MaterialMode", parameter, TypeOf<graphic_parameters::MaterialMode>()},
        {"SortingOrder", parameter, TypeOf<graphic_parameters::SortingOrder>()},
        // A known name under another type, other spellings, unknown names.
        {"Group", content, nullptr},
        {"Frame", content, nullptr},
        {"Stencil", element, nullptr},
        {"Layout", parameter, nullptr},
        {"Layout", nullptr, nullptr},
        {"group", element, nullptr},
        {"Group ", element, nullptr},
        {"", element, nullptr},
        {"Mesh", element, nullptr},
        {"Appearance", element, nullptr},  // until the graphics library enters it
    };
    for (const auto& row : rows) {
        const shared_ptr<Referenced> object = CreateSceneGraphObject(row.name, row.type);
        // Refused rows stop here, since the checks below dereference the object.
        if (!row.made) {
            EXPECT_EQ(object, nullptr) << '"' << row.name << '"';
            continue;
        }
        ASSERT_NE(object, nullptr) << row.name;
        // The count lives in the object, and 1 means that `object` is its sole owner. A higher
        // number would mean that another reference is still held.
        EXPECT_EQ(object->GetRefCount(), 1) << row.name;
        // The creator returns the base Referenced, so the type and class name are reached by a
        // cast that gives null if the object is not serializable.
        auto* serializable = dynamic_cast<ISerializable*>(object.get());
        ASSERT_NE(serializable, nullptr) << row.name;
        EXPECT_EQ(serializable->GetType(), row.made) << row.name;
        EXPECT_EQ(Str(serializable->GetClassName()), row.name);
    }
}

TEST(SceneGraphObjectsTest, NewObjectsCarryTheirDefaults) {
    auto camera = dynamic_pointer_cast<Camera>(CreateSceneGraphObject("Camera", TypeOf<BaseSGElement>()));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_Type, Camera::kUseMatrix);
    EXPECT_EQ(camera->m_Near, 0.1f);
    EXPECT_EQ(camera->m_Enabled, 1.0f);
    auto depth = dynamic_pointer_cast<graphic_parameters::DepthTest>(
        CreateSceneGraphObject("DepthTest", TypeOf<SceneParameter>()));
    ASSERT_NE(depth, nullptr);
    // 515 is the value whose text is "Lequal".
    EXPECT_EQ(depth->m_DepthFunc, 515);
    auto frame = dynamic_pointer_cast<Frame>(CreateSceneGraphObject("Frame", TypeOf<BaseSGElement>()));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_ScrollStep, -1);
    EXPECT_EQ(frame->m_DrawnFrame, -1);
}

TEST(SceneGraphObjectsTest, RowsAreFilledOnlyWhereTheTableHasThem) {
    // This creator returns a real object, so if a refused call had stored it, the lookups below
    // would find a group instead of null.
    const auto makeGroup = [] { return shared_ptr<Referenced>(Group::Create()); };
    EXPECT_FALSE(SetSceneGraphObjectCreator(TypeOf<BaseSGElement>(), "Mesh", makeGroup));
    // The name and type must match one row together, so "Appearance" is refused both for Layout
    // and for a null type.
    EXPECT_FALSE(SetSceneGraphObjectCreator(TypeOf<Layout>(), "Appearance", makeGroup));
    EXPECT_FALSE(SetSceneGraphObjectCreator(nullptr, "Appearance", makeGroup));
    EXPECT_EQ(CreateSceneGraphObject("Mesh", TypeOf<BaseSGElement>()), nullptr);
    EXPECT_EQ(CreateSceneGraphObject("Appearance", TypeOf<Layout>()), nullptr);
}

}  // namespace
}  // namespace mirel::tm
