/*
 * Exposes one stored error reason through lookups by name, as wide text, narrow text or an
 * integer. Each getter returns false for a name it does not serve and then leaves the output
 * untouched.
 */
#include "Periphery/ErrorReasonProvider.h"

namespace mirel::tm {

ErrorReasonProvider::~ErrorReasonProvider() = default;

const TypeDesc* ErrorReasonProvider::GetType() const { return TypeOf<ErrorReasonProvider>(); }

// Points into m_Reason, so the result must not outlive this object.
const CString* ErrorReasonProvider::FindText(const TDesC8& name) const {
    if (name == "Error") return &m_Reason.error;
    if (name == "ErrorMessage") return &m_Reason.errorMessage;
    return nullptr;
}

bool ErrorReasonProvider::GetString(const TDesC8& name, CString& value) {
    const CString* text = FindText(name);
    if (!text) return false;
    value = *text;
    return true;
}

bool ErrorReasonProvider::GetStringId(const TDesC8& name, CStringA& value) {
    const CString* text = FindText(name);
    if (!text) return false;
    value = CStringA::FromWide(*text);
    return true;
}

bool ErrorReasonProvider::GetInt(const TDesC8& name, int32_t& value) {
    if (name != "Code") return false;
    value = m_Reason.code;
    return true;
}

}  // namespace mirel::tm
