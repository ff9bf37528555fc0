#pragma once
// Byte and UTF-16 views, the copy-on-write narrow (UTF-8) and wide (UTF-16)
// strings, the format language and the number <-> text routines.

#include <cstddef>
#include <cstdint>

namespace mirel::tm {

class CStringA;
template <class T>
struct TVec2;
template <class T>
struct TVec3;
template <class T>
struct TVec4;
template <class T>
struct TQuat;
template <class T>
struct TMatrix4;
class CString;

// Read-only (pointer, length) view of bytes. Never null: an empty view points
// at a process-wide empty text.
class TDesC8 {
public:
    constexpr TDesC8() noexcept : m_Ptr(""), m_Length(0) {}
    // A null pointer or a negative length gives an empty view.
    constexpr TDesC8(const char* p, int32_t length) noexcept
        : m_Ptr(p ? p : ""), m_Length(p && length > 0 ? length : 0) {}
    // Zero-terminated text; null gives the empty view.
    constexpr TDesC8(const char* text) noexcept : m_Ptr(text ? text : ""), m_Length(0) {
        if (text)
            while (text[m_Length]) ++m_Length;
    }

    constexpr const char* Ptr() const noexcept { return m_Ptr; }
    constexpr int32_t Length() const noexcept { return m_Length; }
    constexpr bool IsEmpty() const noexcept { return m_Length <= 0; }
    constexpr char operator[](int32_t i) const noexcept { return m_Ptr[i]; }
    constexpr const char* begin() const noexcept { return m_Ptr; }
    constexpr const char* end() const noexcept { return m_Ptr + m_Length; }

    // Sub-views, clamped to the view.
    TDesC8 Left(int32_t n) const noexcept;
    TDesC8 Right(int32_t n) const noexcept;
    TDesC8 Mid(int32_t pos) const noexcept;
    TDesC8 Mid(int32_t pos, int32_t n) const noexcept;

    // Ordering of every map keyed by narrow strings: unsigned bytes, then lengths.
    static int Compare(const TDesC8& a, const TDesC8& b) noexcept;
    static int CompareNoCase(const TDesC8& a, const TDesC8& b) noexcept;
    int Compare(const TDesC8& other) const noexcept { return Compare(*this, other); }
    int CompareNoCase(const TDesC8& other) const noexcept { return CompareNoCase(*this, other); }

    int32_t Find(const TDesC8& needle, int32_t start = 0) const noexcept;
    int32_t FindChar(char c, int32_t start = 0) const noexcept;
    bool StartsWith(const TDesC8& prefix) const noexcept;
    bool EndsWith(const TDesC8& suffix) const noexcept;

    TDesC8 TrimLeft() const noexcept;
    TDesC8 TrimRight() const noexcept;
    TDesC8 Trim() const noexcept;
    TDesC8 AfterFirstChar() const noexcept;

    friend bool operator==(const TDesC8& a, const TDesC8& b) noexcept;
    friend bool operator!=(const TDesC8& a, const TDesC8& b) noexcept { return !(a == b); }
    friend bool operator<(const TDesC8& a, const TDesC8& b) noexcept { return Compare(a, b) < 0; }

protected:
    const char* m_Ptr;
    int32_t m_Length;
};

// Read-only (pointer, length) view of UTF-16 units.
class TDesCW {
public:
    constexpr TDesCW() noexcept : m_Ptr(u""), m_Length(0) {}
    constexpr TDesCW(const char16_t* p, int32_t length) noexcept
        : m_Ptr(p ? p : u""), m_Length(p && length > 0 ? length : 0) {}
    constexpr TDesCW(const char16_t* text) noexcept : m_Ptr(text ? text : u""), m_Length(0) {
        if (text)
            while (text[m_Length]) ++m_Length;
    }

    constexpr const char16_t* Ptr() const noexcept { return m_Ptr; }
    constexpr int32_t Length() const noexcept { return m_Length; }
    constexpr bool IsEmpty() const noexcept { return m_Length <= 0; }
    constexpr char16_t operator[](int32_t i) const noexcept { return m_Ptr[i]; }

    static int Compare(const TDesCW& a, const TDesCW& b) noexcept;
    int32_t Find(const TDesCW& needle) const noexcept;

    friend bool operator==(const TDesCW& a, const TDesCW& b) noexcept;
    friend bool operator!=(const TDesCW& a, const TDesCW& b) noexcept { return !(a == b); }
    friend bool operator<(const TDesCW& a, const TDesCW& b) noexcept { return Compare(a, b) < 0; }

protected:
    const char16_t* m_Ptr;
    int32_t m_Length;
};

// Writable caller-owned byte buffer for FormatDes: pointer, length, capacity.
struct TDes8 {
    char* ptr;
    int32_t length;
    int32_t capacity;
    TDesC8 Des() const { return TDesC8(ptr, length); }
};

namespace tm_private {

// One typed argument of the format language. Built implicitly from the
// argument list of Format and friends; only what the conversions use.
struct FormatArg {
    enum class Kind : uint8_t { Int, UInt, Int64, UInt64, Double, CStr, WStr, Des8, DesW, Pointer };
    Kind kind;
    union {
        int64_t i;
        uint64_t u;
        double d;
        const char* s;
        const char16_t* ws;
        const TDesC8* des8;
        const TDesCW* desw;
        const void* p;
    };
    FormatArg(int v) : kind(Kind::Int), i(v) {}
    FormatArg(unsigned v) : kind(Kind::UInt), u(v) {}
    FormatArg(long v) : kind(Kind::Int64), i(v) {}
    FormatArg(unsigned long v) : kind(Kind::UInt64), u(v) {}
    FormatArg(long long v) : kind(Kind::Int64), i(v) {}
    FormatArg(unsigned long long v) : kind(Kind::UInt64), u(v) {}
    FormatArg(short v) : kind(Kind::Int), i(v) {}
    FormatArg(unsigned short v) : kind(Kind::UInt), u(v) {}
    FormatArg(char v) : kind(Kind::Int), i(v) {}
    FormatArg(unsigned char v) : kind(Kind::UInt), u(v) {}
    FormatArg(bool v) : kind(Kind::Int), i(v) {}
    FormatArg(double v) : kind(Kind::Double), d(v) {}
    FormatArg(float v) : kind(Kind::Double), d(v) {}
    FormatArg(const char* v) : kind(Kind::CStr), s(v) {}
    FormatArg(const char16_t* v) : kind(Kind::WStr), ws(v) {}
    FormatArg(std::nullptr_t) : kind(Kind::Pointer), p(nullptr) {}
    // "%S" takes a view, a string, or a pointer to either (null ends the output).
    FormatArg(const TDesC8& v) : kind(Kind::Des8), des8(&v) {}
    FormatArg(const TDesC8* v) : kind(Kind::Des8), des8(v) {}
    FormatArg(const CStringA& v);
    FormatArg(const CStringA* v);
    FormatArg(const TDesCW& v) : kind(Kind::DesW), desw(&v) {}
    FormatArg(const TDesCW* v) : kind(Kind::DesW), desw(v) {}
    FormatArg(const CString& v);
    FormatArg(const CString* v);
};

struct CStringAData;
struct CStringWData;

}  // namespace tm_private

// UTF-8 string with a shared copy-on-write representation. Never null: an
// empty string points at the shared empty representation, which is never counted.
class CStringA {
public:
    CStringA() noexcept;
    CStringA(const char* p, int32_t length);
    CStringA(const char* text);
    CStringA(const TDesC8& view);
    CStringA(const CStringA& other) noexcept;
    CStringA(CStringA&& other) noexcept;
    ~CStringA();
    CStringA& operator=(const CStringA& other) noexcept;
    CStringA& operator=(CStringA&& other) noexcept;
    CStringA& operator=(const TDesC8& view) {
        Assign(view);
        return *this;
    }
    CStringA& operator=(const char* text) {
        Assign(TDesC8(text));
        return *this;
    }

    const TDesC8& Des() const noexcept;
    operator const TDesC8&() const noexcept { return Des(); }
    const char* Ptr() const noexcept { return Des().Ptr(); }
    int32_t Length() const noexcept { return Des().Length(); }
    bool IsEmpty() const noexcept { return Des().Length() <= 0; }
    char operator[](int32_t i) const noexcept { return Des().Ptr()[i]; }
    // Largest text that fits without reallocating.
    int32_t Capacity() const noexcept;
    // Zero-terminated text for C interfaces (writes the zero after the text).
    const char* CStr() const noexcept;

    // Writable access; only valid after PrepareBuffer/Reserve made the string unique.
    char* Buffer() noexcept;
    void SetLength(int32_t length) noexcept;

    bool PrepareBuffer(int32_t capacity, const char* keep = nullptr, int32_t keepLength = 0);
    void Reserve(int32_t capacity);
    void Assign(const TDesC8& view);
    void Append(const TDesC8& view);
    void Append(char c);
    CStringA& operator+=(const TDesC8& view) {
        Append(view);
        return *this;
    }
    CStringA& operator+=(char c) {
        Append(c);
        return *this;
    }
    void Empty() noexcept;

    // The format language: "%s" (zero-terminated text), "%S" (a view, a string
    // or a pointer to one; wide texts are written as UTF-8), "%d" "%i" "%u" "%x"
    // (32-bit), "%f" (double, 6 decimals), "%L?" (64-bit), "%%" and widths
    // such as "%02d" or "%.2f". A null "%s"/"%S" ends the output. The buffer is
    // sized from an estimate and grows if a conversion is longer.
    template <class... A>
    void Format(const TDesC8& format, const A&... args) {
        const tm_private::FormatArg list[] = {tm_private::FormatArg(args)..., tm_private::FormatArg(0)};
        FormatArgs(format, list, sizeof...(A), false);
    }
    template <class... A>
    void AppendFormat(const TDesC8& format, const A&... args) {
        const tm_private::FormatArg list[] = {tm_private::FormatArg(args)..., tm_private::FormatArg(0)};
        FormatArgs(format, list, sizeof...(A), true);
    }
    template <class... A>
    void FormatWithCapacity(int32_t capacity, const TDesC8& format, const A&... args) {
        const tm_private::FormatArg list[] = {tm_private::FormatArg(args)..., tm_private::FormatArg(0)};
        FormatWithCapacityArgs(capacity, format, list, sizeof...(A));
    }
    void FormatArgs(const TDesC8& format, const tm_private::FormatArg* args, int count, bool append);
    void FormatWithCapacityArgs(int32_t capacity, const TDesC8& format, const tm_private::FormatArg* args,
                                int count);

    int ReplaceChar(char from, char to);
    int Replace(const TDesC8& find, const TDesC8& replacement);
    void MakeLower();

    static CStringA FromInt64(int64_t value);
    static CStringA FromUInt64(uint64_t value);
    static CStringA FromUInt(uint32_t value);
    static CStringA FromHex(uint32_t value);
    static CStringA FromFloat(float value);
    // Components by FromFloat, separated by one blank (a quaternion x y z w, a
    // matrix in storage order). Defined with the text forms of TmSerialization.
    static CStringA FromVec2(const TVec2<float>& value);
    static CStringA FromVec3(const TVec3<float>& value);
    static CStringA FromVec4(const TVec4<float>& value);
    static CStringA FromVec4(const TQuat<float>& value);
    static CStringA FromMatrix4(const TMatrix4<float>& value);
    static CStringA FromWide(const TDesCW& wide);
    static CStringA Concat3(const TDesC8& a, const TDesC8& b, const TDesC8& c);

    friend bool operator==(const CStringA& a, const CStringA& b) noexcept { return a.Des() == b.Des(); }
    friend bool operator==(const CStringA& a, const TDesC8& b) noexcept { return a.Des() == b; }
    friend bool operator==(const CStringA& a, const char* b) noexcept { return a.Des() == TDesC8(b); }
    friend bool operator!=(const CStringA& a, const CStringA& b) noexcept { return !(a.Des() == b.Des()); }
    friend bool operator!=(const CStringA& a, const TDesC8& b) noexcept { return !(a.Des() == b); }
    friend bool operator!=(const CStringA& a, const char* b) noexcept { return !(a.Des() == TDesC8(b)); }
    friend bool operator<(const CStringA& a, const CStringA& b) noexcept { return a.Des() < b.Des(); }

    // The shared empty representation's count, for tests: it never changes.
    static int EmptyRepresentationCount() noexcept;

private:
    tm_private::CStringAData* m_Data;
};

// Concatenation of views: one allocation.
CStringA operator+(const TDesC8& a, const TDesC8& b);
CStringA operator+(const CStringA& a, const TDesC8& b);
CStringA operator+(const CStringA& a, const char* b);
CStringA IntToStringA(int32_t value);

// UTF-16 string with a shared copy-on-write representation. Its empty
// representation is counted like any other (and never freed).
class CString {
public:
    CString() noexcept;
    CString(const char16_t* p, int32_t length);
    CString(const char16_t* text);
    CString(const TDesCW& view);
    CString(const CString& other) noexcept;
    CString(CString&& other) noexcept;
    ~CString();
    CString& operator=(const CString& other) noexcept;
    CString& operator=(CString&& other) noexcept;

    const TDesCW& Des() const noexcept;
    operator const TDesCW&() const noexcept { return Des(); }
    const char16_t* Ptr() const noexcept { return Des().Ptr(); }
    int32_t Length() const noexcept { return Des().Length(); }
    bool IsEmpty() const noexcept { return Des().Length() <= 0; }
    char16_t operator[](int32_t i) const noexcept { return Des().Ptr()[i]; }
    int32_t Capacity() const noexcept;
    const char16_t* CStr() const noexcept;
    char16_t* Buffer() noexcept;
    void SetLength(int32_t length) noexcept;

    bool PrepareBuffer(int32_t capacity);
    void Reserve(int32_t capacity);
    void Assign(const TDesCW& view);
    void Append(const TDesCW& view);

    template <class... A>
    void Format(const TDesCW& format, const A&... args) {
        const tm_private::FormatArg list[] = {tm_private::FormatArg(args)..., tm_private::FormatArg(0)};
        FormatArgs(format, list, sizeof...(A));
    }
    void FormatArgs(const TDesCW& format, const tm_private::FormatArg* args, int count);

    int Replace(const TDesCW& find, const TDesCW& replacement);
    void MakeUpper();

    // Each byte widened with sign extension (no UTF-8 decoding).
    static CString FromAscii(const TDesC8& bytes);
    // UTF-8 decoding; invalid sequences and lone surrogates become U+FFFD.
    static CString FromUtf8(const TDesC8& utf8);

    friend bool operator==(const CString& a, const CString& b) noexcept { return a.Des() == b.Des(); }
    friend bool operator!=(const CString& a, const CString& b) noexcept { return !(a.Des() == b.Des()); }
    friend bool operator<(const CString& a, const CString& b) noexcept { return a.Des() < b.Des(); }

    // The shared empty representation's count, for tests of its bookkeeping.
    static int EmptyRepresentationCount() noexcept;

private:
    tm_private::CStringWData* m_Data;
};

CString operator+(const TDesCW& a, const TDesCW& b);

// Format into a caller-owned buffer: length set to 0, then the text appended;
// text past the buffer's capacity is dropped.
template <class... A>
void FormatDes(TDes8& buffer, const TDesC8& format, const A&... args) {
    const tm_private::FormatArg list[] = {tm_private::FormatArg(args)..., tm_private::FormatArg(0)};
    FormatDesArgs(buffer, format, list, sizeof...(A));
}
void FormatDesArgs(TDes8& buffer, const TDesC8& format, const tm_private::FormatArg* args, int count);

// Number to text.
int FormatInteger(char* buffer, int radix, uint64_t value, bool negative);
TDesC8 FormatUInt64(char* buffer /* >= 21 bytes */, uint64_t value);
// The framework's float text, into a buffer of at least 32 bytes; returns its length.
int FormatFloat(char* buffer, float value);

// Text to number. `consumed`, when given, receives the count of characters used.
bool IsBlank(char c) noexcept;
int32_t ParseInt(const TDesC8& text, int32_t* consumed = nullptr);
int64_t ParseInt64(const TDesC8& text, int32_t* consumed = nullptr);
uint32_t ParseUInt(const TDesC8& text, int radix, int32_t* consumed = nullptr);
uint64_t ParseUInt64(const TDesC8& text, int32_t* consumed = nullptr);
int32_t TryParseUInt64(const TDesC8& text, uint64_t& destination);
float ParseFloat(const TDesC8& text, int32_t* consumed = nullptr);
double ParseDouble(const TDesC8& text, int32_t* consumed = nullptr);

}  // namespace mirel::tm
