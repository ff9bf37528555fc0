#pragma once
// tm::data_provider::ValueProvider: one value of any type answered under the
// single name "Value", so that a list of plain values (the days of a catch-up
// window) can be shown by list templates that bind "Value".
//
//     auto day = tm::make_shared<tm::data_provider::ValueProvider>(tm::variant(int64_t(1700000000)));
//     tm::CStringA text;
//     day->GetStringId("Value", text);  // "1700000000"
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <utility>

namespace mirel::tm::data_provider {

class ValueProvider : public SceneDataProvider {
public:
    ValueProvider() = default;
    // A copy shares the value's block.
    ValueProvider(const ValueProvider&) = default;
    explicit ValueProvider(variant value) : m_Value(std::move(value)) {}
    ~ValueProvider() override;

    // ISerializable: "Name", then "Value".
    TDesC8 GetClassName() const override { return "ValueProvider"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    // Every answer is for the name "Value" exactly; other names get none.
    // GetType: "Value".
    TDesC8 GetType() override;
    // Only a held tm::shared_ptr<SceneDataProvider> (exact type, no conversion).
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    // Only a held tm::shared_ptr<SceneDataIterator>.
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    // The value as narrow text, wide text, int and real by the variant's conversions.
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    bool GetString(const TDesC8& name, CString& value) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    bool GetReal(const TDesC8& name, float& value) override;
    // The value itself, sharing its block.
    bool GetValue(const TDesC8& name, variant& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;
    using DataSource::GetValue;

private:
    variant m_Value;
};
TM_TYPE_NAME("class tm::data_provider::ValueProvider", ValueProvider)

}  // namespace mirel::tm::data_provider
