/*
 * Turns a UTF-8 text of "key|value" lines into a hash table and answers translation lookups from
 * it. Load fills the table of one localizer; SetActiveLocalizer then makes that localizer the one
 * that Translate and HasTranslation consult. Until one is set, Translate hands back its key and
 * HasTranslation is false.
 */
#include "Core/Localizer.h"

#include "Core/Logger.h"

#include <unordered_map>

namespace mirel::tm {

namespace {

shared_ptr<COrbLocalizer> g_ActiveLocalizer;

// The units of [begin, end) with each backslash-'n' pair made a line feed.
CString Unescape(const char16_t* begin, const char16_t* end) {
    CString out;
    if (begin >= end) return out;
    // Each pair shrinks to one unit, so the input length is enough room.
    out.PrepareBuffer(int32_t(end - begin));
    char16_t* buffer = out.Buffer();
    int32_t length = 0;
    for (const char16_t* p = begin; p < end; ++p) {
        // A backslash that is the last unit, or stands before another letter, is copied as it is.
        if (*p == u'\\' && p + 1 < end && p[1] == u'n') {
            buffer[length++] = u'\n';
            ++p;
        } else {
            buffer[length++] = *p;
        }
    }
    out.SetLength(length);
    return out;
}

}  // namespace

size_t CStringHash::operator()(const CString& key) const noexcept {
    uint32_t h = 2166136261u;
    const char16_t* units = key.Ptr();
    for (int32_t i = 0; i < key.Length(); ++i) {
        h *= 16777619u;
        h ^= units[i];
    }
    // Schrage's method on h read as signed.
    const int32_t s = int32_t(h);
    // Gives 16807 * s mod 2147483647 without leaving 32 bits. Division truncates toward zero, so r
    // can be negative: s = -1 gives q = 0, r = -1 and -16807, which the last step lifts to
    // 2147466840.
    const int32_t q = s / 127773;
    const int32_t r = s % 127773;
    int32_t result = 16807 * r - 2836 * q;
    if (result < 0) result += 2147483647;
    return size_t(uint32_t(result));
}

struct COrbLocalizer::Table {
    std::unordered_map<CString, CString, CStringHash> entries;
};

COrbLocalizer::COrbLocalizer() : m_Table(new Table) {}

COrbLocalizer::~COrbLocalizer() = default;

bool COrbLocalizer::Load(const TDesC8& bytes) {
    const CString text = CString::FromUtf8(bytes);
    m_Table->entries.clear();
    if (text.IsEmpty()) {
        TMLOG(LogWarning, "The localization's file is empty: ");
        return true;
    }
    const char16_t* p = text.Ptr();
    const char16_t* const end = p + text.Length();
    // A byte order mark would otherwise become part of the first key.
    if (*p == 0xFEFF) ++p;
    while (p < end) {
        const char16_t* bar = p;
        while (bar < end && *bar != u'|') ++bar;
        if (bar == end) break;
        CString key = Unescape(p, bar);
        const char16_t* valueBegin = bar + 1;
        const char16_t* valueEnd = valueBegin;
        while (valueEnd < end && *valueEnd != u'\n') ++valueEnd;
        const bool atEnd = valueEnd == end;
        // A carriage return that ends the value is not part of it.
        const char16_t* cut = valueEnd;
        if (cut > valueBegin && cut[-1] == u'\r') --cut;
        // A repeated key keeps its last value.
        m_Table->entries[std::move(key)] = Unescape(valueBegin, cut);
        if (atEnd) break;
        p = valueEnd + 1;
    }
    return true;
}

// The pointer leads into the table and holds until the next Load clears it.
const CString* COrbLocalizer::Find(const CString& key) const {
    const auto it = m_Table->entries.find(key);
    return it == m_Table->entries.end() ? nullptr : &it->second;
}

size_t COrbLocalizer::GetEntryCount() const { return m_Table->entries.size(); }

void SetActiveLocalizer(const shared_ptr<COrbLocalizer>& localizer) { g_ActiveLocalizer = localizer; }

shared_ptr<COrbLocalizer> GetActiveLocalizer() { return g_ActiveLocalizer; }

CString Translate(const CString& key) {
    if (!g_ActiveLocalizer || key.IsEmpty()) return key;
    const CString* translation = g_ActiveLocalizer->Find(key);
    return translation ? *translation : key;
}

bool HasTranslation(const TDesCW& key) { return g_ActiveLocalizer && g_ActiveLocalizer->Find(CString(key)) != nullptr; }

}  // namespace mirel::tm
