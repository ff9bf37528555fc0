#pragma once
// tm::ErrorReasonProvider: a failure record seen through the data-source
// interface, so that a "Failed" event or a token refresh can hand a request's
// error to subscribers and skins by name:
//
//     holder.Fire(tm::make_shared<tm::ErrorReasonProvider>(reason));
//     provider->FindInt("Code", code);  // also "Error" and "ErrorMessage"
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"
#include "Periphery/NetworkRequest.h"

#include <cstdint>

namespace mirel::tm {

class ErrorReasonProvider : public SceneDataProvider {
public:
    // Over an empty reason: empty texts, code 0.
    ErrorReasonProvider() = default;
    // Over a copy of the reason.
    explicit ErrorReasonProvider(const ErrorReason& reason) : m_Reason(reason) {}
    ~ErrorReasonProvider() override;

    const ErrorReason& GetReason() const noexcept { return m_Reason; }

    TDesC8 GetClassName() const override { return "ErrorReasonProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    // "Error" (the error text) and "ErrorMessage" (the second text); the narrow form in UTF-8.
    bool GetString(const TDesC8& name, CString& value) override;
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    // "Code".
    bool GetInt(const TDesC8& name, int32_t& value) override;
    using DataSource::GetInt;
    using DataSource::GetString;
    using DataSource::GetStringId;

private:
    const CString* FindText(const TDesC8& name) const;

    ErrorReason m_Reason;
};
TM_TYPE_NAME("class tm::ErrorReasonProvider", ErrorReasonProvider)

}  // namespace mirel::tm
