#pragma once
// RFC 6570 URI templates over string variables (levels 1 to 4, without
// lists and maps): literal text is copied, each "{...}" expression is
// expanded with its operator's rules.
//
//     orb::UriTemplate uri("https://ads.example/vast{?version,did}");
//     uri.SetVariable("version", "1.0");
//     tm::CStringA url = uri.Expand();  // "https://ads.example/vast?version=1.0"
//
// Differences from the RFC: a prefix length counts bytes; '%' is always
// encoded (also by '+' and '#'); literal text is not encoded.

#include "Core/String.h"

#include <map>

namespace mirel::orb {

class UriTemplate {
public:
    explicit UriTemplate(const tm::TDesC8& text) : m_Template(text) {}

    // Sets a variable; a name already set keeps its first value.
    void SetVariable(const tm::TDesC8& name, const tm::TDesC8& value);
    // Expands the template into the result and returns it; called once per object.
    tm::CStringA Expand();

private:
    struct Operator;

    void ExpandExpression(const tm::TDesC8& expression);
    void ExpandVariables(const Operator& op, const tm::TDesC8& list);
    void ExpandValue(const Operator& op, const tm::TDesC8& name, const tm::CStringA& value, int32_t prefix);
    void PercentEncode(const tm::TDesC8& text, bool allowReserved);

    tm::CStringA m_Template;
    tm::CStringA m_Result;
    std::map<tm::CStringA, tm::CStringA> m_Variables;
};

}  // namespace mirel::orb
