#include "Graphics/GraphicsObjects.h"

#include <gtest/gtest.h>

#include "Graphics/Appearance.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/SceneGraphObjects.h"

namespace mirel::tm {
namespace {

TEST(GraphicsObjectsTest, TheAppearanceRowIsFilledByTheRegistrationCall) {
    EXPECT_EQ(CreateSceneGraphObject("Appearance", TypeOf<BaseSGElement>()), nullptr);
    RegisterGraphicsObjects();
    RegisterGraphicsObjects();  // again: nothing changes
    const shared_ptr<Referenced> object = CreateSceneGraphObject("Appearance", TypeOf<BaseSGElement>());
    auto* appearance = dynamic_cast<Appearance*>(object.get());
    ASSERT_NE(appearance, nullptr);
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(appearance->m_Geo, nullptr);
    EXPECT_EQ(appearance->m_Material, nullptr);
    EXPECT_EQ(CreateSceneGraphObject("Appearance", TypeOf<Layout>()), nullptr);
}

}  // namespace
}  // namespace mirel::tm
