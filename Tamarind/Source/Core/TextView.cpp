/*
 * Cuts text views at a separator while keeping leading bracketed groups whole. FindSeparator does
 * the search, Split turns its answer into a head and a tail, and AfterColon and Tokenizer::Next
 * both build on Split. WithoutOuterParens works alone and strips one enclosing pair.
 */
#include "Core/TextView.h"

namespace mirel::tm {

// Gives the view's length when no separator is found and -1 when a leading group never closes;
// Split returns the whole view for both. For "(a,b),c" and ',' the group ends at 5, where the
// separator stands, so the result is 5.
int32_t FindSeparator(const TDesC8& view, char separator) noexcept {
    // Each leading group moves `base` past it and the search goes on in the rest.
    int32_t base = 0;
    TDesC8 rest = view;
    for (;;) {
        const char* p = rest.Ptr();
        const int32_t n = rest.Length();
        int32_t i = 0;
        while (i < n && IsBlank(p[i])) ++i;
        const char c = i < n ? p[i] : '\0';
        if (c == separator) return base + i;
        char closer = 0;
        if (c == '(')
            closer = ')';
        else if (c == '[')
            closer = ']';
        else if (c == '{')
            closer = '}';
        if (!closer) {
            const int32_t at = rest.FindChar(separator);
            return base + (at < 0 ? n : at);
        }
        int32_t depth = 0;
        int32_t end = -1;
        for (int32_t k = 0; k < n; ++k) {
            if (p[k] == c) {
                ++depth;
            } else if (p[k] == closer && --depth == 0) {
                end = k + 1;
                break;
            }
        }
        if (end < 0) return -1;
        base += end;
        rest = rest.Mid(end);
    }
}

SplitResult Split(const TDesC8& view, char separator) noexcept {
    const int32_t at = FindSeparator(view, separator);
    if (at < 0 || at >= view.Length()) return {view, TDesC8()};
    return {view.Left(at), view.Mid(at + 1)};
}

TDesC8 AfterColon(const TDesC8& view) noexcept { return Split(view, ':').tail; }

TDesC8 WithoutOuterParens(const TDesC8& view) noexcept {
    const int32_t length = view.Length();
    if (length < 2 || view[0] != '(' || view[length - 1] != ')') return view;
    int32_t depth = 0;
    // Stops before the last character: "(a)(b)" comes back unchanged at index 2, while "(a(b))"
    // becomes "a(b)".
    for (int32_t i = 0; i < length - 1; ++i) {
        if (view[i] == '(') ++depth;
        if (view[i] == ')' && --depth == 0) return view;  // the first group closes early
    }
    return view.Mid(1, length - 2);
}

bool Tokenizer::Next() noexcept {
    // An empty rest ends the walk, so "a,,b" yields an empty middle token but "a," yields only
    // "a".
    if (m_Rest.IsEmpty()) {
        m_Token = TDesC8();
        m_Rest = TDesC8();
        return false;
    }
    const SplitResult r = Split(m_Rest, m_Separator);
    m_Token = r.head;
    m_Rest = r.tail;
    return true;
}

}  // namespace mirel::tm
