#include "Core/Exception.h"
#include "SceneGraph/ValueFinder.h"
#include "Serialization/MemberSelector.h"
#include "TestSupport/MemberPathObjects.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <utility>

namespace mirel::paths {
namespace {

// Runs a walker of class W over the element; the variant and whether anything was selected.
template <class W = VariantMemberFinder>
std::pair<variant, bool> Select(Element& element, const char* path) {
    variant result;
    W finder(path, &result);
    element.Serialize(finder);
    return {result, finder.IsFound()};
}

class ValueFinderTest : public ::testing::Test {
protected:
    Element element;
};

TEST_F(ValueFinderTest, CopiesTheSelectedValue) {
    struct Case {
        const char* path;
        float expected;  // NaN: nothing selected
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"Size", none},   // the int "Size" comes first and is taken (checked below)
        {"Near", 1.0f},   // inside the value group: transparent at the last component
        {"Clip:Near", 1.0f},
        {"Clip:Far", 100.0f},
        {"Other:Near", none},
        {"Camera:Near", 0.5f},
        {"Focus", none},  // object members are not entered for the last component
        {"Lens:Focus", 35.0f},
        {"Items.second:Value", 20.0f},
        {"Items,2:Value", 30.0f},
        {"Items,-1:Value", 10.0f},
        {"Items:Value", 10.0f},
        {"Items,7:Value", none},
        {",2:Value", 3.0f},
        {".beta:Value", 2.0f},
        {"Items", none},
    };
    for (const Case& c : cases) {
        const auto [value, found] = Select(element, c.path);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(value.IsEmpty() || value.GetType() != TypeOf<float>()) << c.path;
            continue;
        }
        EXPECT_TRUE(found) << c.path;
        ASSERT_EQ(value.GetType(), TypeOf<float>()) << c.path;
        EXPECT_EQ(variant_cast<float>(value), c.expected) << c.path;
    }
    // A copy, not the member.
    auto [near, found] = Select(element, "Near");
    variant_cast<float>(near) = 7.0f;
    EXPECT_EQ(element.ClipRange.Near, 1.0f);
    EXPECT_EQ(variant_cast<int32_t>(Select(element, "Size").first), 3);
    // The rest after a value member is ignored.
    EXPECT_EQ(variant_cast<TVec2<float>>(Select(element, "Pos:x").first).y, 2.0f);
}

TEST_F(ValueFinderTest, SharedObjectsEnumerationsVariantsAndFunctors) {
    // A shared object is selected without a value.
    auto [camera, cameraFound] = Select(element, "Camera");
    EXPECT_TRUE(cameraFound);
    EXPECT_TRUE(camera.IsEmpty());
    auto [mode, modeFound] = Select(element, "Mode");
    EXPECT_TRUE(modeFound);
    EXPECT_TRUE(mode.IsEmpty());

    // A variant member's block is shared.
    element.Var = variant(5);
    auto [var, varFound] = Select(element, "Var");
    EXPECT_TRUE(varFound);
    EXPECT_EQ(var.GetValuePtr(), element.Var.GetValuePtr());

    element.OnClick = DoNothingFunctor();
    EXPECT_EQ(variant_cast<Functor>(Select(element, "OnClick").first), element.OnClick);

    EXPECT_FALSE(Select(element, "Missing").second);
}

TEST_F(ValueFinderTest, MaterialUniformsShareTheirBlock) {
    element.Mat = MakeMaterial();
    element.Look = element.Mat;
    for (const char* path : {"Material:size", "Look:size"}) {
        auto [size, found] = Select(element, path);
        EXPECT_TRUE(found) << path;
        EXPECT_EQ(size.GetValuePtr(), element.Mat->m_Uniforms[3].Value.GetValuePtr()) << path;
    }

    struct Case {
        const char* path;
        const char* function;
        int line;
    };
    const Case cases[] = {
        {"Material:nosuch",
         "tm::MemberSelector<class tm::VariantMemberFinder,struct tm::VariantMemberFinderContext>::Process", 95},
        {"Look:nosuch",
         "tm::MemberSelector<class tm::VariantMemberFinder,struct tm::VariantMemberFinderContext>::ProcessSharedGroup",
         153},
    };
    for (const Case& c : cases) {
        try {
            Select(element, c.path);
            ADD_FAILURE() << c.path << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message, "TMCHECKM: !value.IsEmpty()") << c.path;
            EXPECT_STREQ(e.function, c.function) << c.path;
            EXPECT_STREQ(e.file, "Tamarind\\Include\\SceneGraph\\MemberSelector") << c.path;
            EXPECT_EQ(e.line, c.line) << c.path;
        }
    }
}

TEST_F(ValueFinderTest, VolumeBoxIsTakenByValueOnlyByTheValueFinder) {
    auto [box, found] = Select<ValueFinder>(element, "Box");
    EXPECT_FALSE(found);  // taking the box does not end the walk
    ASSERT_EQ(box.GetType(), TypeOf<VolumeBox>());
    EXPECT_EQ(variant_cast<VolumeBox>(box).MaxX.Value, 50.0f);
    EXPECT_EQ(variant_cast<VolumeBox>(box).MaxX.Type, 1);
    EXPECT_EQ(TypeOf<VolumeBox>()->size, 48u);

    EXPECT_TRUE(Select(element, "Box").first.IsEmpty());
    // Elsewhere the value finder copies as the variant finder does.
    EXPECT_EQ(variant_cast<float>(Select<ValueFinder>(element, "Items,1:Value").first), 20.0f);
}

}  // namespace
}  // namespace mirel::paths
