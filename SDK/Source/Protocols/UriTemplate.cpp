/*
 * Expands the URI templates of RFC 6570 with string values. Expand copies the literal text and
 * hands on the inside of each pair of braces; the first character there picks an operator row, and
 * that row decides the punctuation and encoding for the variables listed after it. The steps
 * append to one result string, so the order of the calls is the order of the output.
 */
#include "Protocols/UriTemplate.h"

#include "Core/TextView.h"

namespace mirel::orb {

// One row of RFC 6570, Appendix A.
struct UriTemplate::Operator {
    char symbol;            // '\0': no operator
    const char* first;      // before the first expanded variable
    const char* separator;  // before every later one
    bool named;             // "name=value" pairs
    const char* ifEmpty;    // after the name of an empty value
    bool allowReserved;     // reserved characters pass unencoded
};

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool IsReserved(unsigned char c) {
    switch (c) {
        case '!': case '#': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
        case '/': case ':': case ';': case '=': case '?': case '@': case '[': case ']':
            return true;
        default:
            return false;
    }
}

}  // namespace

void UriTemplate::SetVariable(const tm::TDesC8& name, const tm::TDesC8& value) {
    m_Variables.emplace(tm::CStringA(name), tm::CStringA(value));
}

tm::CStringA UriTemplate::Expand() {
    const tm::TDesC8 text = m_Template.Des();
    int32_t literal = 0;  // where the text not yet copied begins
    int32_t open = -1;    // the '{' of the expression being read
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (text[i] == '{') {
            // A second '{' before any '}' moves the start, so in "a{b{x}" the part "a{b" is
            // literal. An expression that is not closed is copied as literal text at the end.
            open = i;
        } else if (text[i] == '}' && open >= 0) {
            m_Result.Append(text.Mid(literal, open - literal));
            ExpandExpression(text.Mid(open + 1, i - open - 1));
            literal = i + 1;
            open = -1;
        }
    }
    m_Result.Append(text.Mid(literal));
    return m_Result;
}

void UriTemplate::ExpandExpression(const tm::TDesC8& expression) {
    // The first row is used by position for expressions without an operator, so it has to stay
    // first.
    static constexpr Operator kOperators[] = {
        {'\0', "", ",", false, "", false}, {'+', "", ",", false, "", true},   {'#', "#", ",", false, "", true},
        {'.', ".", ".", false, "", false}, {'/', "/", "/", false, "", false}, {';', ";", ";", true, "", false},
        {'?', "?", "&", true, "=", false}, {'&', "&", "&", true, "=", false},
    };
    if (expression.IsEmpty()) return;
    for (const Operator& op : kOperators) {
        if (op.symbol != '\0' && expression[0] == op.symbol) {
            ExpandVariables(op, expression.Mid(1));
            return;
        }
    }
    ExpandVariables(kOperators[0], expression);
}

void UriTemplate::ExpandVariables(const Operator& op, const tm::TDesC8& list) {
    bool first = true;
    tm::Tokenizer specs(list, ',');
    while (specs.Next()) {
        const tm::TDesC8 spec = specs.Token();
        tm::TDesC8 name = spec;
        int32_t prefix = -1;
        if (spec.EndsWith("*")) {
            name = spec.Left(spec.Length() - 1);  // explode: no effect on strings
        } else if (const int32_t colon = spec.FindChar(':'); colon >= 0) {
            name = spec.Left(colon);
            prefix = tm::ParseInt(spec.Mid(colon + 1));
        }
        const auto found = m_Variables.find(tm::CStringA(name));
        // Unset variables write nothing, not even a separator: "{?a,b,c}" with b=1 and c=2 gives
        // "?b=1&c=2", and with none set it gives no text.
        if (found == m_Variables.end()) continue;
        m_Result.Append(first ? op.first : op.separator);
        first = false;
        ExpandValue(op, name, found->second, prefix);
    }
}

void UriTemplate::ExpandValue(const Operator& op, const tm::TDesC8& name, const tm::CStringA& value,
                              int32_t prefix) {
    if (op.named) {
        m_Result.Append(name);
        // An empty x is written as ";x" under ';' but as "?x=" under '?'.
        m_Result.Append(value.IsEmpty() ? tm::TDesC8(op.ifEmpty) : tm::TDesC8("="));
    }
    // A prefix longer than the value keeps all of it: "value" gives "val" for 3 and "value" for
    // 30. The cut comes before encoding and so cannot split a "%XX" group.
    const bool cut = prefix >= 0 && prefix <= value.Length();
    PercentEncode(cut ? value.Des().Left(prefix) : value.Des(), op.allowReserved);
}

void UriTemplate::PercentEncode(const tm::TDesC8& text, bool allowReserved) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        // Plain char may be signed, and a byte above 127 would then give a negative table index.
        // Byte 0xE9 becomes "%E9".
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte) || (allowReserved && IsReserved(byte))) {
            m_Result.Append(c);
        } else {
            m_Result.Append('%');
            m_Result.Append(kHex[byte >> 4]);
            m_Result.Append(kHex[byte & 15]);
        }
    }
}

}  // namespace mirel::orb
