#pragma once
// Two small data providers the scene generator puts into its data context:
// tm::VariableDataProvider answers the generator's variables by name (nothing
// once the generator is gone), tm::DynamicKeyIndexDataProvider answers
// "DynamicKeyIndex" with the index of the dynamic key being evaluated.
//
//     tm::DynamicKeyIndexDataProvider keys;
//     keys.m_KeyIndex = 3;
//     float index = 0; keys.GetReal("DynamicKeyIndex", index);   // 3
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>

namespace mirel::tm {

class Generator;

class VariableDataProvider : public SceneDataProvider {
public:
    VariableDataProvider() = default;
    explicit VariableDataProvider(Generator* generator);
    VariableDataProvider(const VariableDataProvider&) = default;
    ~VariableDataProvider() override;

    TDesC8 GetClassName() const override { return "VariableDataProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    // Writes nothing.
    void Serialize(ISerializator& serializator) override;

    // The generator's variable of that name; false when the generator is gone
    // or has no such variable.
    bool GetValue(const TDesC8& name, variant& value) override;
    using DataSource::GetValue;

    weak_ptr<Generator> m_Generator;
};
TM_TYPE_NAME("class tm::VariableDataProvider", VariableDataProvider)

class DynamicKeyIndexDataProvider : public SceneDataProvider {
public:
    DynamicKeyIndexDataProvider() = default;
    DynamicKeyIndexDataProvider(const DynamicKeyIndexDataProvider&) = default;
    ~DynamicKeyIndexDataProvider() override;

    TDesC8 GetClassName() const override { return "DynamicKeyIndexDataProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    // Writes nothing.
    void Serialize(ISerializator& serializator) override;

    // The key index for exactly "DynamicKeyIndex"; false for any other name.
    bool GetReal(const TDesC8& name, float& value) override;
    using DataSource::GetReal;

    uint32_t m_KeyIndex = 0;
};
TM_TYPE_NAME("class tm::DynamicKeyIndexDataProvider", DynamicKeyIndexDataProvider)

}  // namespace mirel::tm
