/*
 * Implements text views that own nothing and two reference-counted string classes, CStringA for
 * bytes and CString for char16_t units. Copies of a string share one representation, so a change
 * first obtains an unshared one through Reserve or PrepareBuffer, then writes the text, then sets
 * the length. Empty strings point at static representations: the narrow one is passed over by
 * Release, while the wide one is counted, so each pointer to it needs its own reference. Replaced
 * representations are released last, because arguments may be views into them.
 */
#include "Core/String.h"

#include "StringData.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string_view>

namespace mirel::tm {

using tm_private::CStringAData;
using tm_private::CStringWData;
using tm_private::GrownCapacity;
using tm_private::kMaxLength;
using tm_private::PointsInto;

namespace {

// The shared empty representations. Constant-initialised, so they exist
// before any static constructor runs and are never destroyed.
constinit char g_EmptyNarrowText[1] = {0};
// The size of 1 is the terminator alone, so the capacity is 0.
constinit CStringAData g_EmptyNarrow(g_EmptyNarrowText, 1, 1);
constinit char16_t g_EmptyWideText[1] = {0};
// Counted like any other; starts at 2 so that no release can bring it to 0.
constinit CStringWData g_EmptyWide(g_EmptyWideText, 1, 2);

// Works on ASCII letters only, independent of the locale; bytes from 128 up pass unchanged.
inline unsigned char AsciiUpper(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Twice the needed capacity, within the 32-bit range.
int32_t DoubledCapacity(int32_t needed) {
    // Doubling in 64 bits matters: 1500000000 * 2 would not fit int32_t, but here it is simply
    // capped at kMaxLength.
    return static_cast<int32_t>(std::min<int64_t>(int64_t(needed) * 2, kMaxLength));
}

}  // namespace

// ---------------------------------------------------------------------------
// Representations

namespace tm_private {

// Takes 64 bits so that callers can add int32_t lengths without overflow. They call it before
// touching their text, so a throw leaves the string as it was before that step.
int32_t CheckedLength(int64_t length) {
    if (length < 0 || length > kMaxLength) throw std::length_error("tm::CStringA: text too long");
    return static_cast<int32_t>(length);
}

CStringAData* CStringAData::Empty() noexcept { return &g_EmptyNarrow; }

// Header and text share one block, so a single delete frees both. The caller receives the first
// reference. A capacity below 1 gives the shared empty representation, which must not be written
// to.
CStringAData* CStringAData::Allocate(int32_t capacity) {
    if (capacity < 1) return Empty();
    CheckedLength(capacity);
    // The extra byte holds the terminator, and the size passed below counts it as well.
    void* memory = ::operator new(sizeof(CStringAData) + size_t(capacity) + 1);
    char* text = static_cast<char*>(memory) + sizeof(CStringAData);
    text[0] = 0;
    return new (memory) CStringAData(text, capacity + 1, 1);
}

void CStringAData::Release() noexcept {
    if (IsEmptyRep()) return;
    // fetch_sub returns the earlier count, so 1 means this was the last reference. The
    // acquire-release order makes the other threads' earlier use of the text finish before it is
    // destroyed.
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The object was built by placement new in raw memory, so the destructor and the
        // deallocation are two separate steps.
        this->~CStringAData();
        ::operator delete(this);
    }
}

CStringWData* CStringWData::Empty() noexcept { return &g_EmptyWide; }

// Differs from the narrow version for capacities below 1: the shared empty representation gets a
// reference, so the caller owes one Release whichever representation it received.
CStringWData* CStringWData::Allocate(int32_t capacity) {
    if (capacity < 1) {
        g_EmptyWide.AddRef();
        return &g_EmptyWide;
    }
    CheckedLength(capacity);
    void* memory = ::operator new(sizeof(CStringWData) + (size_t(capacity) + 1) * sizeof(char16_t));
    char16_t* text = reinterpret_cast<char16_t*>(static_cast<char*>(memory) + sizeof(CStringWData));
    text[0] = 0;
    return new (memory) CStringWData(text, capacity + 1, 1);
}

void CStringWData::Release() noexcept {
    // The count drops for the empty representation too, balancing its AddRef calls; the second
    // test keeps the static object from ever being deleted.
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1 && this != &g_EmptyWide) {
        this->~CStringWData();
        ::operator delete(this);
    }
}

}  // namespace tm_private

// ---------------------------------------------------------------------------
// TDesC8

TDesC8 TDesC8::Left(int32_t n) const noexcept { return TDesC8(m_Ptr, std::clamp(n, 0, m_Length)); }

// The range is clamped, so asking for too many characters returns the whole text and a negative
// count an empty view. The result shares this view's memory.
TDesC8 TDesC8::Right(int32_t n) const noexcept {
    n = std::clamp(n, 0, m_Length);
    return TDesC8(m_Ptr + (m_Length - n), n);
}

TDesC8 TDesC8::Mid(int32_t pos) const noexcept {
    pos = std::clamp(pos, 0, m_Length);
    return TDesC8(m_Ptr + pos, m_Length - pos);
}

// Clamping the count to what follows `pos` avoids computing pos + n, which could overflow. On a
// text of 5 characters, Mid(3, 10) gives the last 2.
TDesC8 TDesC8::Mid(int32_t pos, int32_t n) const noexcept {
    pos = std::clamp(pos, 0, m_Length);
    return TDesC8(m_Ptr + pos, std::clamp(n, 0, m_Length - pos));
}

// Orders by unsigned byte value, then by length, so "ab" comes before "abc". Only the sign of the
// result has a meaning.
int TDesC8::Compare(const TDesC8& a, const TDesC8& b) noexcept {
    const int32_t common = std::min(a.m_Length, b.m_Length);
    if (common > 0) {
        const int r = std::memcmp(a.m_Ptr, b.m_Ptr, size_t(common));
        if (r != 0) return r < 0 ? -1 : 1;
    }
    return a.m_Length - b.m_Length;
}

// Folding to upper case decides where the characters between the two alphabets sort: '_' is 95 and
// comes after every letter, as 'z' counts as 90.
int TDesC8::CompareNoCase(const TDesC8& a, const TDesC8& b) noexcept {
    const int32_t common = std::min(a.m_Length, b.m_Length);
    for (int32_t i = 0; i < common; ++i) {
        const int ca = AsciiUpper(static_cast<unsigned char>(a.m_Ptr[i]));
        const int cb = AsciiUpper(static_cast<unsigned char>(b.m_Ptr[i]));
        if (ca != cb) return ca - cb;
    }
    return a.m_Length - b.m_Length;
}

bool operator==(const TDesC8& a, const TDesC8& b) noexcept {
    // Comparing lengths first settles most unequal pairs cheaply and keeps memcmp from running on
    // empty views, whose pointers need not be valid.
    return a.m_Length == b.m_Length && (a.m_Length <= 0 || std::memcmp(a.m_Ptr, b.m_Ptr, size_t(a.m_Length)) == 0);
}

// A start at or past the end gives -1 even for an empty needle, so nothing is found in an empty
// text. Otherwise an empty needle matches at `start`.
int32_t TDesC8::Find(const TDesC8& needle, int32_t start) const noexcept {
    if (start < 0 || start >= m_Length) return -1;
    // Added in 64 bits, since a large start plus a long needle could pass the int32_t range.
    if (int64_t(start) + needle.m_Length > m_Length) return -1;
    if (needle.m_Length <= 0) return start;
    const std::string_view hay(m_Ptr, size_t(m_Length));
    const size_t at = hay.find(std::string_view(needle.m_Ptr, size_t(needle.m_Length)), size_t(start));
    return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

// The search goes by length, so a zero byte inside the text can be found and does not end it.
int32_t TDesC8::FindChar(char c, int32_t start) const noexcept {
    if (start < 0 || start >= m_Length) return -1;
    const void* at = std::memchr(m_Ptr + start, c, size_t(m_Length - start));
    return at ? static_cast<int32_t>(static_cast<const char*>(at) - m_Ptr) : -1;
}

// An empty prefix matches every text, the empty one included.
bool TDesC8::StartsWith(const TDesC8& prefix) const noexcept {
    return m_Length >= prefix.m_Length &&
           (prefix.m_Length <= 0 || std::memcmp(m_Ptr, prefix.m_Ptr, size_t(prefix.m_Length)) == 0);
}

bool TDesC8::EndsWith(const TDesC8& suffix) const noexcept {
    return m_Length >= suffix.m_Length &&
           (suffix.m_Length <= 0 ||
            std::memcmp(m_Ptr + (m_Length - suffix.m_Length), suffix.m_Ptr, size_t(suffix.m_Length)) == 0);
}

TDesC8 TDesC8::TrimLeft() const noexcept {
    int32_t i = 0;
    while (i < m_Length && IsBlank(m_Ptr[i])) ++i;
    return TDesC8(m_Ptr + i, m_Length - i);
}

TDesC8 TDesC8::TrimRight() const noexcept {
    int32_t n = m_Length;
    while (n > 0 && IsBlank(m_Ptr[n - 1])) --n;
    return TDesC8(m_Ptr, n);
}

TDesC8 TDesC8::Trim() const noexcept { return TrimLeft().TrimRight(); }

// Skips leading blanks and then one more character, keeping what follows as it is: "  = x" gives "
// x". Blank text gives an empty view.
TDesC8 TDesC8::AfterFirstChar() const noexcept {
    const TDesC8 rest = TrimLeft();
    if (rest.m_Length <= 0) return TDesC8();
    return TDesC8(rest.m_Ptr + 1, rest.m_Length - 1);
}

// ---------------------------------------------------------------------------
// TDesCW

int TDesCW::Compare(const TDesCW& a, const TDesCW& b) noexcept {
    // Compares char16_t units by number, not whole code points, and falls back to the length when
    // one text begins with the other.
    const int32_t common = std::min(a.m_Length, b.m_Length);
    for (int32_t i = 0; i < common; ++i) {
        if (a.m_Ptr[i] != b.m_Ptr[i]) return int(a.m_Ptr[i]) - int(b.m_Ptr[i]);
    }
    return a.m_Length - b.m_Length;
}

// Unlike the narrow Find, an empty needle is found at 0 even in an empty text.
int32_t TDesCW::Find(const TDesCW& needle) const noexcept {
    if (needle.m_Length <= 0) return 0;
    if (needle.m_Length > m_Length) return -1;
    const std::u16string_view hay(m_Ptr, size_t(m_Length));
    const size_t at = hay.find(std::u16string_view(needle.m_Ptr, size_t(needle.m_Length)));
    return at == std::u16string_view::npos ? -1 : static_cast<int32_t>(at);
}

bool operator==(const TDesCW& a, const TDesCW& b) noexcept {
    return a.m_Length == b.m_Length &&
           (a.m_Length <= 0 || std::memcmp(a.m_Ptr, b.m_Ptr, size_t(a.m_Length) * sizeof(char16_t)) == 0);
}

// ---------------------------------------------------------------------------
// CStringA

CStringA::CStringA() noexcept : m_Data(CStringAData::Empty()) {}

// A null pointer or a length below 1 leaves the shared empty representation in place. The bytes
// are copied by count, so zero bytes inside the text survive.
CStringA::CStringA(const char* p, int32_t length) : m_Data(CStringAData::Empty()) {
    if (p && length > 0) {
        m_Data = CStringAData::Allocate(length);
        std::memcpy(m_Data->Text(), p, size_t(length));
        m_Data->SetLength(length);
    }
}

CStringA::CStringA(const char* text) : CStringA(TDesC8(text)) {}

CStringA::CStringA(const TDesC8& view) : CStringA(view.Ptr(), view.Length()) {}

// Only the reference count changes; the text is copied later, when one of the sharers is modified.
CStringA::CStringA(const CStringA& other) noexcept : m_Data(other.m_Data) { m_Data->AddRef(); }

// The source is left as a valid empty string. No constructor or assignment leaves m_Data null,
// which is why the other methods use it without a check.
CStringA::CStringA(CStringA&& other) noexcept : m_Data(other.m_Data) { other.m_Data = CStringAData::Empty(); }

CStringA::~CStringA() { m_Data->Release(); }

CStringA& CStringA::operator=(const CStringA& other) noexcept {
    // Taking the new reference before dropping the old one keeps self-assignment from freeing the
    // text.
    other.m_Data->AddRef();
    CStringAData* old = m_Data;
    m_Data = other.m_Data;
    old->Release();
    return *this;
}

CStringA& CStringA::operator=(CStringA&& other) noexcept {
    // Without this test a self-move would point m_Data at the empty representation and release the
    // text.
    if (this != &other) {
        CStringAData* old = m_Data;
        m_Data = other.m_Data;
        other.m_Data = CStringAData::Empty();
        old->Release();
    }
    return *this;
}

const TDesC8& CStringA::Des() const noexcept { return m_Data->View(); }

int32_t CStringA::Capacity() const noexcept { return m_Data->Capacity(); }

const char* CStringA::CStr() const noexcept { return m_Data->Ptr(); }

// Does not unshare anything: call Reserve first, or a write shows up in every copy that shares the
// representation.
char* CStringA::Buffer() noexcept { return m_Data->Text(); }

// Clamped to the capacity, and ignored for the shared empty representation. The length lives in
// the representation, so like Buffer this is meant for an unshared string.
void CStringA::SetLength(int32_t length) noexcept {
    if (m_Data->IsEmptyRep()) return;
    m_Data->SetLength(std::clamp(length, 0, m_Data->Capacity()));
}

// Makes the representation unshared with room for `capacity` characters. False means the present
// one already served and `keep` was not copied; true means a new one was installed, holding the
// kept part.
bool CStringA::PrepareBuffer(int32_t capacity, const char* keep, int32_t keepLength) {
    if (m_Data->IsUnshared() && capacity <= m_Data->Capacity()) return false;
    CStringAData* fresh = CStringAData::Allocate(capacity);
    if (capacity > 0 && keep && keepLength > 0) {
        // The kept part may lie in the old text: copy before releasing it.
        const int32_t n = std::min(keepLength, capacity);
        std::memcpy(fresh->Text(), keep, size_t(n));
        fresh->SetLength(n);
    }
    CStringAData* old = m_Data;
    m_Data = fresh;
    old->Release();
    return true;
}

void CStringA::Reserve(int32_t capacity) {
    // Raising the request to the current length ensures that no text is cut. Reserve(Capacity())
    // is therefore the way other methods here ask for an unshared copy of the same size.
    PrepareBuffer(std::max(capacity, Length()), Ptr(), Length());
}

void CStringA::Assign(const TDesC8& view) {
    const int32_t n = view.Length();
    // When PrepareBuffer returns true the text has already been copied. The shared empty
    // representation is left alone; having no room, it is reused only for an empty view.
    if (!PrepareBuffer(n, view.Ptr(), n) && !m_Data->IsEmptyRep()) {
        // The view may be a part of this very string, so the ranges can overlap.
        std::memmove(m_Data->Text(), view.Ptr(), size_t(n));
        m_Data->SetLength(n);
    }
}

// Writes in place when the representation is unshared and has room. Otherwise the first text of an
// empty string gets exactly the space it needs, and later growth goes through GrownCapacity to
// leave space for further appends.
void CStringA::Append(const TDesC8& view) {
    const int32_t n = view.Length();
    if (n <= 0) return;
    const int32_t length = Length();
    const int32_t needed = tm_private::CheckedLength(int64_t(length) + n);
    if (m_Data->IsUnshared() && needed <= m_Data->Capacity()) {
        std::memmove(m_Data->Text() + length, view.Ptr(), size_t(n));
        m_Data->SetLength(needed);
        return;
    }
    // The old text stays alive until both parts are copied: `view` may point into it.
    CStringAData* fresh = CStringAData::Allocate(m_Data->IsEmptyRep() ? needed : GrownCapacity(needed));
    std::memcpy(fresh->Text(), Ptr(), size_t(length));
    std::memcpy(fresh->Text() + length, view.Ptr(), size_t(n));
    fresh->SetLength(needed);
    CStringAData* old = m_Data;
    m_Data = fresh;
    old->Release();
}

void CStringA::Append(char c) { Append(TDesC8(&c, 1)); }

// Gives up the buffer along with the text, so the capacity is lost too.
void CStringA::Empty() noexcept {
    CStringAData* old = m_Data;
    m_Data = CStringAData::Empty();
    old->Release();
}

int CStringA::ReplaceChar(char from, char to) {
    const int32_t length = Length();
    // Looking first avoids copying a shared text in which nothing would change.
    if (length <= 0 || !std::memchr(Ptr(), from, size_t(length))) return 0;
    Reserve(Capacity());
    char* text = m_Data->Text();
    int replaced = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == from) {
            text[i] = to;
            ++replaced;
        }
    }
    return replaced;
}

// Replaces matches from left to right and returns their number. Replacing "." by "--" in "a.b.c"
// finds 1, makes "a--b.c", resumes at 3, finds 4 and ends with "a--b--c" and 2.
int CStringA::Replace(const TDesC8& find, const TDesC8& replacement) {
    if (IsEmpty() || find.IsEmpty()) return 0;
    // Views into this string's own text would dangle once it is reallocated.
    CStringA findCopy, replacementCopy;
    TDesC8 f = find, r = replacement;
    // Shrinking or equal replacements edit the buffer in place, so a view into it would also
    // change its content during the loop, not only dangle.
    if (PointsInto(f.Ptr(), Ptr(), m_Data->size)) {
        findCopy = CStringA(f);
        f = findCopy.Des();
    }
    if (PointsInto(r.Ptr(), Ptr(), m_Data->size)) {
        replacementCopy = CStringA(r);
        r = replacementCopy.Des();
    }
    const int32_t fl = f.Length(), rl = r.Length();
    int replaced = 0;
    int32_t pos = Des().Find(f, 0);
    while (pos >= 0) {
        const int32_t length = Length();
        const int32_t newLength = tm_private::CheckedLength(int64_t(length) + rl - fl);
        if (rl > fl) {
            // Doubling leaves room for further matches, so a text with many of them is not
            // reallocated for each. When the room suffices, the call in the other branch only
            // unshares.
            if (newLength > Capacity())
                PrepareBuffer(DoubledCapacity(newLength), Ptr(), length);
            else
                PrepareBuffer(newLength, Ptr(), length);
        } else if (replaced == 0) {
            // Text that does not grow needs one unsharing, before the first write; later rounds
            // already own the buffer.
            Reserve(Capacity());
        }
        // Fetched anew each round because the calls above may have replaced the buffer.
        char* text = m_Data->Text();
        // The tail moves first: with a longer replacement, writing that first would overwrite the
        // start of the tail.
        std::memmove(text + pos + rl, text + pos + fl, size_t(length - pos - fl));
        std::memcpy(text + pos, r.Ptr(), size_t(rl));
        m_Data->SetLength(newLength);
        ++replaced;
        // Searching on behind the inserted text means replacements are not searched again, so
        // replacing "a" by "aa" ends.
        pos = Des().Find(f, pos + rl);
    }
    return replaced;
}

void CStringA::MakeLower() {
    if (IsEmpty()) return;
    // Unshares before writing, so other strings with the same representation keep their capitals.
    Reserve(Capacity());
    char* text = m_Data->Text();
    for (int32_t i = 0, n = Length(); i < n; ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
    }
}

int CStringA::EmptyRepresentationCount() noexcept { return g_EmptyNarrow.count.load(std::memory_order_relaxed); }

// Joins all parts with a single allocation of the exact size. The result is a new string, so the
// arguments may be views into any existing one.
CStringA CStringA::Concat3(const TDesC8& a, const TDesC8& b, const TDesC8& c) {
    const int32_t n = tm_private::CheckedLength(int64_t(a.Length()) + b.Length() + c.Length());
    CStringA out;
    if (n <= 0) return out;
    out.m_Data = CStringAData::Allocate(n);
    char* text = out.m_Data->Text();
    std::memcpy(text, a.Ptr(), size_t(a.Length()));
    std::memcpy(text + a.Length(), b.Ptr(), size_t(b.Length()));
    std::memcpy(text + a.Length() + b.Length(), c.Ptr(), size_t(c.Length()));
    out.m_Data->SetLength(n);
    return out;
}

CStringA operator+(const TDesC8& a, const TDesC8& b) { return CStringA::Concat3(a, b, TDesC8()); }
CStringA operator+(const CStringA& a, const TDesC8& b) { return CStringA::Concat3(a.Des(), b, TDesC8()); }
CStringA operator+(const CStringA& a, const char* b) { return CStringA::Concat3(a.Des(), TDesC8(b), TDesC8()); }

// ---------------------------------------------------------------------------
// CString

CString::CString() noexcept : m_Data(CStringWData::Empty()) { m_Data->AddRef(); }

// A null pointer asks for capacity 0 and, like a length below 1, receives a counted reference to
// the empty representation.
CString::CString(const char16_t* p, int32_t length) : m_Data(CStringWData::Allocate(p ? length : 0)) {
    if (p && length > 0) {
        std::memcpy(m_Data->Text(), p, size_t(length) * sizeof(char16_t));
        m_Data->SetLength(length);
    }
}

CString::CString(const char16_t* text) : CString(TDesCW(text)) {}

CString::CString(const TDesCW& view) : CString(view.Ptr(), view.Length()) {}

CString::CString(const CString& other) noexcept : m_Data(other.m_Data) { m_Data->AddRef(); }

CString::CString(CString&& other) noexcept : m_Data(other.m_Data) {
    other.m_Data = CStringWData::Empty();
    // The destructor of the moved-from string will release this reference, so it has to be taken
    // here.
    other.m_Data->AddRef();
}

CString::~CString() { m_Data->Release(); }

CString& CString::operator=(const CString& other) noexcept {
    other.m_Data->AddRef();
    CStringWData* old = m_Data;
    m_Data = other.m_Data;
    old->Release();
    return *this;
}

CString& CString::operator=(CString&& other) noexcept {
    // The old text passes to `other` and is released when that string is destroyed or assigned to.
    // Swapping a string with itself would do no harm; the test only spares the work.
    if (this != &other) std::swap(m_Data, other.m_Data);
    return *this;
}

const TDesCW& CString::Des() const noexcept { return m_Data->des; }

int32_t CString::Capacity() const noexcept { return m_Data->Capacity(); }

const char16_t* CString::CStr() const noexcept { return m_Data->des.Ptr(); }

char16_t* CString::Buffer() noexcept { return m_Data->Text(); }

void CString::SetLength(int32_t length) noexcept {
    if (m_Data == CStringWData::Empty()) return;
    m_Data->SetLength(std::clamp(length, 0, m_Data->Capacity()));
}

// Unlike Reserve, this does not keep the text when it has to allocate; it suits callers that
// overwrite everything.
bool CString::PrepareBuffer(int32_t capacity) {
    if (m_Data->IsUnshared() && capacity <= m_Data->Capacity()) return false;
    CStringWData* old = m_Data;
    // If the allocation throws, m_Data still holds the old representation.
    m_Data = CStringWData::Allocate(capacity);
    old->Release();
    return true;
}

void CString::Reserve(int32_t capacity) {
    if (m_Data->IsUnshared() && capacity <= m_Data->Capacity()) return;
    CStringWData* fresh = CStringWData::Allocate(capacity);
    // A request below the length shortens a text that has to be copied, as there is no raising to
    // the length as in CStringA::Reserve. The callers in Replace and MakeUpper ask for at least
    // the current length.
    const int32_t n = std::min(capacity, Length());
    if (n > 0) {
        std::memcpy(fresh->Text(), Ptr(), size_t(n) * sizeof(char16_t));
        fresh->SetLength(n);
    }
    CStringWData* old = m_Data;
    m_Data = fresh;
    old->Release();
}

void CString::Assign(const TDesCW& view) {
    const int32_t n = view.Length();
    if (m_Data->IsUnshared() && n <= m_Data->Capacity()) {
        if (m_Data == CStringWData::Empty()) return;
        std::memmove(m_Data->Text(), view.Ptr(), size_t(n) * sizeof(char16_t));
        m_Data->SetLength(n);
        return;
    }
    // Copies the view before the old text goes, since it may point there; after the swap, `fresh`
    // releases the old representation as it leaves scope.
    CString fresh(view);
    std::swap(m_Data, fresh.m_Data);
}

void CString::Append(const TDesCW& view) {
    const int32_t n = view.Length();
    if (n <= 0) return;
    const int32_t length = Length();
    const int32_t needed = tm_private::CheckedLength(int64_t(length) + n);
    if (m_Data->IsUnshared() && needed <= m_Data->Capacity()) {
        std::memmove(m_Data->Text() + length, view.Ptr(), size_t(n) * sizeof(char16_t));
        m_Data->SetLength(needed);
        return;
    }
    // An empty string gets exactly the space needed, a growing one some extra. The old text is
    // released only after both copies, as `view` may lie in it.
    CStringWData* fresh = CStringWData::Allocate(length == 0 ? needed : GrownCapacity(needed));
    std::memcpy(fresh->Text(), Ptr(), size_t(length) * sizeof(char16_t));
    std::memcpy(fresh->Text() + length, view.Ptr(), size_t(n) * sizeof(char16_t));
    fresh->SetLength(needed);
    CStringWData* old = m_Data;
    m_Data = fresh;
    old->Release();
}

// Follows CStringA::Replace step by step, with Reserve in place of PrepareBuffer because the text
// must be kept.
int CString::Replace(const TDesCW& find, const TDesCW& replacement) {
    if (IsEmpty() || find.IsEmpty()) return 0;
    CString findCopy, replacementCopy;
    TDesCW f = find, r = replacement;
    if (PointsInto(f.Ptr(), Ptr(), m_Data->size)) {
        findCopy = CString(f);
        f = findCopy.Des();
    }
    if (PointsInto(r.Ptr(), Ptr(), m_Data->size)) {
        replacementCopy = CString(r);
        r = replacementCopy.Des();
    }
    const int32_t fl = f.Length(), rl = r.Length();
    int replaced = 0;
    int32_t pos = Des().Find(f);
    while (pos >= 0) {
        const int32_t length = Length();
        const int32_t newLength = tm_private::CheckedLength(int64_t(length) + rl - fl);
        if (rl > fl)
            Reserve(newLength > Capacity() ? DoubledCapacity(newLength) : newLength);
        else if (replaced == 0)
            Reserve(Capacity());
        char16_t* text = m_Data->Text();
        std::memmove(text + pos + rl, text + pos + fl, size_t(length - pos - fl) * sizeof(char16_t));
        std::memcpy(text + pos, r.Ptr(), size_t(rl) * sizeof(char16_t));
        m_Data->SetLength(newLength);
        ++replaced;
        const int32_t next = pos + rl;
        // The wide Find takes no start, so the search runs on a view of the rest, and its result
        // counts from `next`: next 3 and a match at 1 give position 4.
        const int32_t at = TDesCW(Ptr() + next, newLength - next).Find(f);
        pos = at < 0 ? -1 : next + at;
    }
    return replaced;
}

// Converts a to z and the Cyrillic letters U+0430 to U+044F, whose capitals both lie 0x20 lower:
// U+0430 becomes U+0410. Other characters stay as they are.
void CString::MakeUpper() {
    if (IsEmpty()) return;
    Reserve(Capacity());
    char16_t* text = m_Data->Text();
    for (int32_t i = 0, n = Length(); i < n; ++i) {
        const char16_t c = text[i];
        if (c >= u'a' && c <= u'z')
            text[i] = static_cast<char16_t>(c - 0x20);
        else if (c >= 0x0430 && c <= 0x044F)
            text[i] = static_cast<char16_t>(c - 0x20);
    }
}

CString CString::FromAscii(const TDesC8& bytes) {
    CString out;
    const int32_t n = bytes.Length();
    if (n <= 0) return out;
    // Needed before taking the text pointer, as a new string still points at the shared empty
    // representation.
    out.PrepareBuffer(n);
    char16_t* text = out.m_Data->Text();
    const char* p = bytes.Ptr();
    // Sign extension: a byte 0xE9 becomes 0xFFE9.
    for (int32_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(static_cast<signed char>(p[i]));
    out.m_Data->SetLength(n);
    return out;
}

int CString::EmptyRepresentationCount() noexcept { return g_EmptyWide.count.load(std::memory_order_relaxed); }

// Allocates once for both parts. An empty result returns early, before anything is written to the
// shared empty text.
CString operator+(const TDesCW& a, const TDesCW& b) {
    const int32_t n = tm_private::CheckedLength(int64_t(a.Length()) + b.Length());
    CString out;
    if (n <= 0) return out;
    out.PrepareBuffer(n);
    char16_t* text = out.Buffer();
    std::memcpy(text, a.Ptr(), size_t(a.Length()) * sizeof(char16_t));
    std::memcpy(text + a.Length(), b.Ptr(), size_t(b.Length()) * sizeof(char16_t));
    out.SetLength(n);
    return out;
}

}  // namespace mirel::tm
