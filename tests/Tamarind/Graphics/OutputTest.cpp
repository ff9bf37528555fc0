/*
 * Checks that an Output hands out the texture it holds, and that its clone is a separate object
 * holding the same texture.
 */
#include "Graphics/Output.h"
#include "Graphics/Texture.h"

#include <gtest/gtest.h>

namespace mirel::tm {
namespace {

// Only the address of this texture matters to the test, so its methods do nothing.
class Picture final : public Texture {
public:
    void Bind(int32_t) override {}
    Texture2D* AsTexture2D() override { return nullptr; }
    CubeMap* AsCubeMap() override { return nullptr; }
};

TEST(OutputTest, AnswersTheTextureItHoldsAndClonesOntoTheSameTexture) {
    shared_ptr<Texture> picture(new Picture());
    shared_ptr<Output> output(new Output(picture));
    shared_ptr<Texture> value;
    EXPECT_TRUE(output->GetValue(value));
    EXPECT_EQ(value, picture);
    // The answer is the address of the field itself, so it stays valid when another texture is
    // assigned.
    EXPECT_EQ(output->GetValuePointer(), &output->m_Texture);

    shared_ptr<IUniformSource<shared_ptr<Texture>>> clone = output->Clone();
    auto* copy = dynamic_cast<Output*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, output.get());
    EXPECT_EQ(copy->m_Texture, picture);

    // Without a texture it still answers, with none.
    output->m_Texture = nullptr;
    EXPECT_TRUE(output->GetValue(value));
    EXPECT_EQ(value, nullptr);
    // The clone has its own pointer, so clearing the original does not reach it.
    EXPECT_EQ(copy->m_Texture, picture);
}

}  // namespace
}  // namespace mirel::tm
