/*
 * Checks two small data providers of the generator. One answers its key index as a real number
 * under one exact name, the other looks up variables through a generator that may already be
 * destroyed.
 */
#include "Core/Variant.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Templates/GeneratorProviders.h"

#include <gtest/gtest.h>

namespace mirel::tm {
namespace {

TEST(GeneratorProvidersTest, DynamicKeyIndexAnswersOnlyItsExactName) {
    DynamicKeyIndexDataProvider keys;
    keys.m_KeyIndex = 3;
    const struct {
        const char* name;
        bool found;
    } rows[] = {{"DynamicKeyIndex", true}, {"dynamickeyindex", false}, {"DynamicKeyIndex ", false}, {"", false}};
    for (const auto& row : rows) {
        // The sentinel -1 shows that a failed lookup leaves the caller's value untouched.
        float value = -1.0f;
        EXPECT_EQ(keys.GetReal(row.name, value), row.found) << row.name;
        EXPECT_EQ(value, row.found ? 3.0f : -1.0f) << row.name;
    }
    EXPECT_EQ(keys.GetClassName(), "DynamicKeyIndexDataProvider");
}

TEST(GeneratorProvidersTest, VariablesOfAGoneGeneratorAreNotFound) {
    shared_ptr<Generator> generator(new Generator());
    VariableDataProvider variables(generator.get());
    variant value;
    EXPECT_FALSE(variables.GetValue("x", value));
    // Drops the last owner. The provider's reference is weak, so it reads null afterwards.
    generator = nullptr;
    EXPECT_EQ(variables.m_Generator.get(), nullptr);
    EXPECT_FALSE(variables.GetValue("x", value));
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(variables.GetClassName(), "VariableDataProvider");
}

}  // namespace
}  // namespace mirel::tm
