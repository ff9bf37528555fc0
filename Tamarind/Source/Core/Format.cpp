// The framework's format language ("%s", "%S", "%d", "%i", "%u", "%x", "%f",
// "%L?", "%%" and width/precision forms such as "%02d"), narrow and wide.
//
// The output is sized once from an estimate; every append is still checked,
// so a conversion longer than its estimate grows the string (or, for a
// caller-owned buffer, is cut at its capacity) instead of overrunning it.

#include "Core/String.h"
#include "StringData.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>

namespace mirel::tm {

using tm_private::FormatArg;

namespace tm_private {

FormatArg::FormatArg(const CStringA& v) : kind(Kind::Des8), des8(&v.Des()) {}
FormatArg::FormatArg(const CStringA* v) : kind(Kind::Des8), des8(v ? &v->Des() : nullptr) {}
FormatArg::FormatArg(const CString& v) : kind(Kind::DesW), desw(&v.Des()) {}
FormatArg::FormatArg(const CString* v) : kind(Kind::DesW), desw(v ? &v->Des() : nullptr) {}

}  // namespace tm_private

namespace {

using tm_private::GrownCapacity;
using tm_private::kMaxLength;

// Width and precision together take at most this many characters ("%010x").
constexpr int32_t kMaxSpecLength = 7;

int32_t ClampLength(int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, 0, kMaxLength)); }

// Arguments in order; a conversion past the last one gets null.
struct ArgCursor {
    const FormatArg* args;
    int count;
    int next = 0;
    const FormatArg* Next() { return next < count ? &args[next++] : nullptr; }
};

int64_t AsInt64(const FormatArg* a) {
    if (!a) return 0;
    switch (a->kind) {
        case FormatArg::Kind::Int:
        case FormatArg::Kind::Int64:
            return a->i;
        case FormatArg::Kind::UInt:
        case FormatArg::Kind::UInt64:
            return static_cast<int64_t>(a->u);
        case FormatArg::Kind::Double:
            if (!(a->d == a->d)) return 0;
            if (a->d >= 9.2e18) return std::numeric_limits<int64_t>::max();
            if (a->d <= -9.2e18) return std::numeric_limits<int64_t>::min();
            return static_cast<int64_t>(a->d);
        case FormatArg::Kind::Pointer:
            return static_cast<int64_t>(reinterpret_cast<intptr_t>(a->p));
        default:
            return 0;
    }
}

double AsDouble(const FormatArg* a) {
    if (!a) return 0;
    switch (a->kind) {
        case FormatArg::Kind::Double:
            return a->d;
        case FormatArg::Kind::UInt:
        case FormatArg::Kind::UInt64:
            return static_cast<double>(a->u);
        default:
            return static_cast<double>(AsInt64(a));
    }
}

// The text of a "%s" or "%S" argument: narrow or wide, null when missing.
struct TextArg {
    const char* narrow = nullptr;
    const char16_t* wide = nullptr;
    int32_t length = 0;
    bool IsNull() const { return !narrow && !wide; }
};

TextArg ResolveText(const FormatArg* a) {
    TextArg t;
    if (!a) return t;
    switch (a->kind) {
        case FormatArg::Kind::CStr:
            if (a->s) {
                t.narrow = a->s;
                t.length = ClampLength(int64_t(std::strlen(a->s)));
            }
            break;
        case FormatArg::Kind::Des8:
            if (a->des8) {
                t.narrow = a->des8->Ptr();
                t.length = a->des8->Length();
            }
            break;
        case FormatArg::Kind::WStr:
            if (a->ws) {
                t.wide = a->ws;
                t.length = TDesCW(a->ws).Length();
            }
            break;
        case FormatArg::Kind::DesW:
            if (a->desw) {
                t.wide = a->desw->Ptr();
                t.length = a->desw->Length();
            }
            break;
        default:
            break;
    }
    return t;
}

// A width/precision form: leading '0' flags, width, '.' precision.
struct WidthForm {
    bool zero = false;
    int width = 0;
    int precision = -1;
};

template <class C>
bool ParseSpec(const C* p, int32_t n, WidthForm& form) {
    int32_t i = 0;
    while (i < n && p[i] == '0') {
        form.zero = true;
        ++i;
    }
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) form.width = form.width * 10 + (p[i] - '0');
    if (i < n && p[i] == '.') {
        form.precision = 0;
        for (++i; i < n && p[i] >= '0' && p[i] <= '9'; ++i) form.precision = form.precision * 10 + (p[i] - '0');
    }
    return i == n;  // a second '.' makes the width form invalid
}

bool IsSpecChar(char16_t c) { return (c >= '0' && c <= '9') || c == '.'; }
bool IsSpecLetter(char16_t c) { return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'f'; }

// Renders one numeric conversion into `out` (at least kNumberBuffer bytes for
// plain forms); returns its length. The C library's texts, without its locale.
constexpr int kNumberBuffer = 400;

int RenderInteger(char* out, char letter, const FormatArg* a) {
    const uint32_t bits = static_cast<uint32_t>(AsInt64(a));
    if (letter == 'x') return FormatInteger(out, 16, bits, false);
    if (letter == 'u') return FormatInteger(out, 10, bits, false);
    const int32_t v = static_cast<int32_t>(bits);
    return FormatInteger(out, 10, static_cast<uint64_t>(int64_t(v)), v < 0);
}

int RenderFixed(char* out, int room, double value, int precision) {
    const auto r = std::to_chars(out, out + room, value, std::chars_format::fixed, precision);
    return r.ec == std::errc() ? static_cast<int>(r.ptr - out) : 0;
}

int RenderLong(char* out, const FormatArg* a) {
    const int64_t v = AsInt64(a);
    return FormatInteger(out, 10, static_cast<uint64_t>(v), v < 0);
}

// Walks the format once, handing each piece to `out`, which either counts
// (Estimator) or writes (Writer).
template <class C, class Out>
void Walk(const C* f, int32_t n, ArgCursor& args, Out& out) {
    int32_t i = 0;
    while (i < n) {
        int32_t j = i;
        while (j < n && f[j] != C('%')) ++j;
        if (j > i) out.Text(f + i, j - i);
        if (j >= n) return;
        if (j + 1 >= n) {
            out.TrailingPercent();
            return;
        }
        const C c = f[j + 1];
        i = j + 2;
        switch (c) {
            case C('s'):
            case C('S'):
                if (!out.String(ResolveText(args.Next()))) return;  // null ends the output
                break;
            case C('d'):
            case C('i'):
            case C('u'):
            case C('x'):
                out.Integer(static_cast<char>(c), args.Next());
                break;
            case C('f'):
                out.Float(args.Next());
                break;
            case C('L'):
                if (i < n) ++i;  // the letter after 'L' is not looked at
                out.Long(args.Next());
                break;
            case C('%'):
                out.Text(f + j + 1, 1);
                break;
            default:
                if (IsSpecChar(c)) {
                    int32_t k = j + 1;
                    while (k < n && IsSpecChar(f[k])) ++k;
                    if (k >= n) {
                        out.UnfinishedSpec(k - j - 1);
                        return;
                    }
                    i = k + 1;
                    WidthForm form;
                    if (IsSpecLetter(f[k]) && k - j - 1 <= kMaxSpecLength && ParseSpec(f + j + 1, k - j - 1, form))
                        out.SpecConversion(form, static_cast<char>(f[k]), args.Next());
                    else
                        out.Text(f + k, 1);  // no argument; the ending character is ordinary text
                } else {
                    out.Text(f + j + 1, 1);  // the '%' is dropped
                }
                break;
        }
    }
}

// Upper bound of the output length for the usual arguments; the Writer grows
// past it when a conversion turns out longer.
template <class C>
struct Estimator {
    int64_t total = 0;
    void Text(const C*, int32_t n) { total += n; }
    void TrailingPercent() { total += 1; }
    bool String(const TextArg& t) {
        // A null argument counts 0 and the count goes on, though the Writer stops there.
        // UTF-16 to UTF-8 takes up to 3 bytes a unit; the other way never more units than bytes.
        total += (sizeof(C) == 1 && t.wide) ? int64_t(t.length) * 3 : t.length;
        return true;
    }
    void Integer(char, const FormatArg*) { total += 11; }
    void Float(const FormatArg*) { total += 31; }
    void Long(const FormatArg*) { total += 22; }
    void UnfinishedSpec(int32_t n) { total += n; }
    void SpecConversion(const WidthForm& s, char, const FormatArg*) { total += 11 + s.width + std::max(s.precision, 0); }
};

template <class C>
int32_t Estimate(const C* f, int32_t n, const FormatArg* args, int count) {
    ArgCursor cursor{args, count};
    Estimator<C> e;
    Walk(f, n, cursor, e);
    return ClampLength(e.total);
}

// Writes into a string of its own kind, growing it when needed.
template <class S, class C>
struct StringSink {
    S& s;
    int32_t length;
    void Put(const C* p, int32_t n) {
        if (n <= 0) return;
        const int64_t needed = int64_t(length) + n;
        if (needed > s.Capacity()) Grow(needed);
        std::memcpy(s.Buffer() + length, p, size_t(n) * sizeof(C));
        length += n;
    }
    void PutRepeated(C c, int32_t n) {
        if (n <= 0) return;
        const int64_t needed = int64_t(length) + n;
        if (needed > s.Capacity()) Grow(needed);
        std::fill_n(s.Buffer() + length, n, c);
        length += n;
    }
    void Grow(int64_t needed) {
        s.SetLength(length);
        s.Reserve(GrownCapacity(tm_private::CheckedLength(needed)));
    }
    void Finish() { s.SetLength(length); }
};

// Writes into a caller-owned buffer; text past its capacity is dropped.
struct DesSink {
    TDes8& d;
    void Put(const char* p, int32_t n) {
        n = std::min(n, d.capacity - d.length);
        if (n <= 0) return;
        std::memcpy(d.ptr + d.length, p, size_t(n));
        d.length += n;
    }
    void PutRepeated(char c, int32_t n) {
        n = std::min(n, d.capacity - d.length);
        if (n <= 0) return;
        std::fill_n(d.ptr + d.length, n, c);
        d.length += n;
    }
    void Finish() {}
};

template <class C, class Sink>
struct Writer {
    Sink& sink;

    void PutAscii(const char* p, int32_t n) {
        if constexpr (sizeof(C) == 1) {
            sink.Put(p, n);
        } else {
            char16_t wide[kNumberBuffer];
            for (int32_t done = 0; done < n;) {
                const int32_t chunk = std::min<int32_t>(n - done, kNumberBuffer);
                for (int32_t k = 0; k < chunk; ++k) wide[k] = static_cast<unsigned char>(p[done + k]);
                sink.Put(wide, chunk);
                done += chunk;
            }
        }
    }

    void Text(const C* p, int32_t n) { sink.Put(p, n); }
    void TrailingPercent() {}
    bool String(const TextArg& t) {
        if (t.IsNull()) return false;
        if constexpr (sizeof(C) == 1) {
            if (t.narrow) {
                sink.Put(t.narrow, t.length);
            } else {
                const CStringA narrow = CStringA::FromWide(TDesCW(t.wide, t.length));
                sink.Put(narrow.Ptr(), narrow.Length());
            }
        } else {
            if (t.wide) {
                sink.Put(t.wide, t.length);
            } else {
                const CString wide = CString::FromUtf8(TDesC8(t.narrow, t.length));
                sink.Put(wide.Ptr(), wide.Length());
            }
        }
        return true;
    }
    void Integer(char letter, const FormatArg* a) {
        char buffer[kNumberBuffer];
        PutAscii(buffer, RenderInteger(buffer, letter, a));
    }
    void Float(const FormatArg* a) {
        char buffer[kNumberBuffer];
        PutAscii(buffer, RenderFixed(buffer, kNumberBuffer, AsDouble(a), 6));
    }
    void Long(const FormatArg* a) {
        char buffer[kNumberBuffer];
        PutAscii(buffer, RenderLong(buffer, a));
    }
    void UnfinishedSpec(int32_t) {}
    void SpecConversion(const WidthForm& form, char letter, const FormatArg* a) {
        // Sign, then the body: digits (at least `precision` of them for
        // integers) or the fixed-point text; then padding up to the width.
        char local[kNumberBuffer];
        std::unique_ptr<char[]> large;
        char* buffer = local;
        const char* body = buffer;
        int32_t length = 0;
        bool negative = false;
        bool finite = true;
        if (letter == 'f') {
            const double v = AsDouble(a);
            finite = v - v == 0;
            const int precision = form.precision < 0 ? 6 : form.precision;
            // A long precision needs more room than the plain forms.
            int room = kNumberBuffer;
            if (precision > 60) {
                room += precision;
                large.reset(new char[size_t(room)]);
                buffer = large.get();
                body = buffer;
            }
            length = RenderFixed(buffer, room, v, precision);
            if (length > 0 && buffer[0] == '-') {
                negative = true;
                ++body;
                --length;
            }
        } else {
            length = RenderInteger(buffer, letter, a);
            if (buffer[0] == '-') {
                negative = true;
                ++body;
                --length;
            }
            if (form.precision == 0 && length == 1 && body[0] == '0') length = 0;  // C: "%.0d" of 0 is empty
        }
        const int32_t leadingZeros =
            (letter != 'f' && form.precision > length) ? form.precision - length : 0;
        const int32_t used = int32_t(negative) + leadingZeros + length;
        const int32_t pad = form.width > used ? form.width - used : 0;
        const bool zeroPad = form.zero && finite && (letter == 'f' || form.precision < 0);
        if (!zeroPad) PutRepeated(' ', pad);
        if (negative) PutAscii("-", 1);
        if (zeroPad) PutRepeated('0', pad);
        PutRepeated('0', leadingZeros);
        PutAscii(body, length);
    }
    void PutRepeated(char c, int32_t n) { sink.PutRepeated(static_cast<C>(c), n); }
};

// Whether formatting into `rep` could read from it: the format or an argument
// points into its text or at its view.
template <class C, class View>
bool ReadsFrom(const C* text, int32_t size, const View* view, const C* format, const FormatArg* args, int count) {
    auto inside = [&](const void* p) { return tm_private::PointsInto(p, text, size); };
    if (inside(format)) return true;
    for (int k = 0; k < count; ++k) {
        const FormatArg& a = args[k];
        switch (a.kind) {
            case FormatArg::Kind::CStr:
                if (inside(a.s)) return true;
                break;
            case FormatArg::Kind::WStr:
                if (inside(a.ws)) return true;
                break;
            case FormatArg::Kind::Des8:
                if (a.des8 && (static_cast<const void*>(a.des8) == view || inside(a.des8->Ptr()))) return true;
                break;
            case FormatArg::Kind::DesW:
                if (a.desw && (static_cast<const void*>(a.desw) == view || inside(a.desw->Ptr()))) return true;
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

void CStringA::FormatArgs(const TDesC8& format, const FormatArg* args, int count, bool append) {
    const int32_t estimate = Estimate(format.Ptr(), format.Length(), args, count);
    if (estimate < 1) return;
    // Keeps the present text alive while it is read as the format or an argument.
    CStringA reading;
    if (ReadsFrom(Ptr(), Capacity() + 1, &Des(), format.Ptr(), args, count)) reading = *this;
    int32_t start = 0;
    if (append) {
        start = Length();
        PrepareBuffer(tm_private::CheckedLength(int64_t(start) + estimate), Ptr(), start);
    } else {
        PrepareBuffer(estimate);
    }
    StringSink<CStringA, char> sink{*this, start};
    Writer<char, StringSink<CStringA, char>> writer{sink};
    ArgCursor cursor{args, count};
    Walk(format.Ptr(), format.Length(), cursor, writer);
    sink.Finish();
}

void CStringA::FormatWithCapacityArgs(int32_t capacity, const TDesC8& format, const FormatArg* args, int count) {
    CStringA reading;
    if (ReadsFrom(Ptr(), Capacity() + 1, &Des(), format.Ptr(), args, count)) reading = *this;
    PrepareBuffer(ClampLength(int64_t(capacity) + format.Length()));
    StringSink<CStringA, char> sink{*this, 0};
    Writer<char, StringSink<CStringA, char>> writer{sink};
    ArgCursor cursor{args, count};
    Walk(format.Ptr(), format.Length(), cursor, writer);
    sink.Finish();
}

void CString::FormatArgs(const TDesCW& format, const FormatArg* args, int count) {
    const int32_t estimate = Estimate(format.Ptr(), format.Length(), args, count);
    CString reading;
    if (ReadsFrom(Ptr(), Capacity() + 1, &Des(), format.Ptr(), args, count)) reading = *this;
    PrepareBuffer(estimate);
    StringSink<CString, char16_t> sink{*this, 0};
    Writer<char16_t, StringSink<CString, char16_t>> writer{sink};
    ArgCursor cursor{args, count};
    Walk(format.Ptr(), format.Length(), cursor, writer);
    sink.Finish();
}

void FormatDesArgs(TDes8& buffer, const TDesC8& format, const FormatArg* args, int count) {
    buffer.length = 0;
    DesSink sink{buffer};
    Writer<char, DesSink> writer{sink};
    ArgCursor cursor{args, count};
    Walk(format.Ptr(), format.Length(), cursor, writer);
}

}  // namespace mirel::tm
