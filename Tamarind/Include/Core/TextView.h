#pragma once
// Cutting byte views without copying: the separator search that skips a
// leading bracket group, the split into head and tail, and the tokenizer.

#include "Core/String.h"

namespace mirel::tm {

// Offset of `separator` at nesting depth 0: a group in '()', '[]' or '{}'
// that begins the view (after blanks) is skipped whole, as are groups that
// follow it directly. The view's length when there is no separator; -1 when
// a leading group is not closed.
int32_t FindSeparator(const TDesC8& view, char separator) noexcept;

struct SplitResult {
    TDesC8 head;
    TDesC8 tail;
};

// Cuts at the separator found by FindSeparator: head before it, tail after
// it. Without one (or for an unclosed group) the head is the whole view and
// the tail is empty.
SplitResult Split(const TDesC8& view, char separator) noexcept;
inline void Split(const TDesC8& view, char separator, TDesC8& head, TDesC8& tail) noexcept {
    const SplitResult r = Split(view, separator);
    head = r.head;
    tail = r.tail;
}

// The tail of Split at ':', or the empty view when there is no colon.
TDesC8 AfterColon(const TDesC8& view) noexcept;

// Without its outer parentheses: "(a:b)" gives "a:b"; "(a):(b)" and "a" stay.
TDesC8 WithoutOuterParens(const TDesC8& view) noexcept;

// Yields the parts of a text one by one, cut with Split at the separator.
// An empty text yields nothing; a separator at the very end adds no empty part.
class Tokenizer {
public:
    Tokenizer(const TDesC8& text, char separator) noexcept : m_Rest(text), m_Separator(separator) {}

    // Cuts the next part into Token(); false (and both views empty) when nothing is left.
    bool Next() noexcept;

    const TDesC8& Token() const noexcept { return m_Token; }
    const TDesC8& Rest() const noexcept { return m_Rest; }

private:
    TDesC8 m_Token;
    TDesC8 m_Rest;
    char m_Separator;
};

}  // namespace mirel::tm
