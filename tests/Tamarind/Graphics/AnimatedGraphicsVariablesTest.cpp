/*
 * Checks that a material's uniform can be animated through a member path such as "Material:color"
 * on an appearance. The fixture gives an appearance a material with a colour and a real uniform,
 * then the tests write through a pointer found by that path or through a bound variable, and read
 * the result back from the material. A last test creates the animated graphics variables by class
 * name, which relies on the registration done in the fixture's constructor.
 */
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/AnimatedGraphicsVariables.h"
#include "Graphics/Appearance.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Material.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "Serialization/MemberFinder.h"

#include <gtest/gtest.h>

namespace mirel::tm {
namespace {

class AnimatedGraphicsVariablesTest : public ::testing::Test {
protected:
    AnimatedGraphicsVariablesTest() {
        RegisterGraphicsObjects();
        shared_ptr<AbsoluteMaterialCore> core(new AbsoluteMaterialCore());
        core->m_SupportedUniforms = {{"color", UniformColor, "ff0000"}, {"alpha", UniformReal, "0.5"}};
        appearance->m_Material.reset(new Material(core, factory));
    }

    // Asks the material each time and keeps no pointer, so it also sees the value after
    // SetUniformValue has put in a new block.
    Color Uniform() const { return variant_cast<Color>(appearance->m_Material->GetUniformValue("color")); }

    // Declared before the appearance, so it is destroyed after the material that was built with
    // it.
    DefaultUniformFactory factory;
    shared_ptr<Appearance> appearance{new Appearance()};
};

TEST_F(AnimatedGraphicsVariablesTest, MaterialPathPointsIntoTheUniformsValue) {
    Color* color = FindMember<Color>(*appearance, "Material:color");
    ASSERT_NE(color, nullptr);
    *color = Color(0xFF00FF00u);
    EXPECT_EQ(Uniform(), Color(0xFF00FF00u));
    EXPECT_NE(FindMember<float>(*appearance, "Material:alpha"), nullptr);
}

// Mended: a variable bound into a uniform's block keeps the block alive and
// binds again when SetUniformValue replaced it.
TEST_F(AnimatedGraphicsVariablesTest, AVariableFollowsAReplacedUniformBlock) {
    shared_ptr<AnimaTrack<Color>> track(new AnimaTrack<Color>(AnimaControl::Create()));
    track->m_Keys = KeyFrames<Color>::Create();
    // With a single key at time 0, both Process calls are expected to write the same colour.
    track->m_Keys->m_Keys = {{0.0f, Color(0xFF0000FFu)}};
    TAnimatedVariable<Color> variable;
    variable.m_Target = weak_ptr<BaseSGElement>(appearance);
    variable.m_Member = "Material:color";
    variable.AddTrack(track);
    variable.Bind();
    ASSERT_NE(variable.m_Value, nullptr);
    EXPECT_TRUE(variable.Process(0.04f, 1));
    EXPECT_EQ(Uniform(), Color(0xFF0000FFu));

    appearance->m_Material->SetUniformValue("color", "00ff00", factory);  // a new block
    EXPECT_EQ(Uniform(), Color(0xFF00FF00u));
    // Bind is not called again here: Process itself must find the new block, or the uniform would
    // stay green.
    EXPECT_TRUE(variable.Process(0.04f, 2));
    EXPECT_EQ(Uniform(), Color(0xFF0000FFu));
}

TEST_F(AnimatedGraphicsVariablesTest, TheGraphicsVariablesAreRegistered) {
    const struct {
        const char* name;
        const TypeDesc* valueType;
    } rows[] = {
        {"AnimatedTexture", TypeOf<shared_ptr<Texture>>()},
        {"AnimatedTexture2D", TypeOf<shared_ptr<Texture2D>>()},
        {"AnimatedVertexBuffer", TypeOf<shared_ptr<VertexBuffer>>()},
    };
    for (const auto& row : rows) {
        auto variable =
            dynamic_pointer_cast<IAnimatedVariable>(CreateSceneGraphObject(row.name, TypeOf<IAnimatedVariable>()));
        ASSERT_NE(variable, nullptr) << row.name;
        EXPECT_EQ(variable->GetClassName(), row.name);
        EXPECT_EQ(variable->GetValueType(), row.valueType);
    }
}

}  // namespace
}  // namespace mirel::tm
