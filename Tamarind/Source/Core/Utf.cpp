// UTF-8 <-> UTF-16 conversion for CString::FromUtf8 and CStringA::FromWide.
// Invalid input never stops a conversion: each maximal invalid subsequence of
// UTF-8 and each lone surrogate of UTF-16 becomes U+FFFD.

#include "Core/String.h"
#include "StringData.h"

namespace mirel::tm {

namespace tm_private {

namespace {
constexpr char16_t kReplacement = 0xFFFD;
}

// Returns the number of UTF-16 units. A null out only counts them; otherwise the caller must
// supply enough room, as no bound is checked here.
int32_t Utf8ToUtf16(const char* in, int32_t length, char16_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    int32_t written = 0;
    auto emit = [&](uint32_t cp) {
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits
            // 0x200 give 0xDE00.
            cp -= 0x10000;
            if (out) {
                out[written] = static_cast<char16_t>(0xD800 + (cp >> 10));
                out[written + 1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            }
            written += 2;
        } else {
            if (out) out[written] = static_cast<char16_t>(cp);
            ++written;
        }
    };
    int32_t i = 0;
    while (i < length) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            emit(b);
            ++i;
            continue;
        }
        int need;
        unsigned char lo = 0x80, hi = 0xBF;
        uint32_t cp;
        // C0 and C1 are left out because they could only start overlong forms of ASCII. They fall
        // to the last branch together with stray continuation bytes and F5 to FF.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            // A second byte below A0 would spell a code point under U+0800 in three bytes, which
            // is overlong. The F0 case below does the same for four bytes.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no encoded surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            emit(kReplacement);
            ++i;
            continue;
        }
        int32_t j = i + 1;
        bool valid = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= length || s[j] < lo || s[j] > hi) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (s[j] & 0x3F);
            // The narrowed range applies to the second byte alone; later ones may be anything from
            // 80 to BF.
            lo = 0x80;
            hi = 0xBF;
        }
        emit(valid ? cp : kReplacement);
        // On failure j stands at the byte that did not fit, which is then read again as a possible
        // lead: E2 82 41 gives U+FFFD and then 'A'. Since j starts at i + 1, the loop always
        // advances.
        i = j;
    }
    return written;
}

int32_t Utf16ToUtf8(const char16_t* in, int32_t length, char* out) {
    // Counted in 64 bits because one unit can take three bytes, so a long input could exceed
    // int32_t before CheckedLength sees the total.
    int64_t written = 0;
    auto put = [&](uint32_t byte) {
        if (out) out[written] = static_cast<char>(byte);
        ++written;
    };
    for (int32_t i = 0; i < length; ++i) {
        uint32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            // The i + 1 test comes before the read, so a high surrogate at the very end counts as
            // lone. D83D DE00 combines to 0x1F600, and the extra ++i consumes the second half.
            if (cp <= 0xDBFF && i + 1 < length && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        }
        if (cp < 0x80) {
            put(cp);
        } else if (cp < 0x800) {
            put(0xC0 | (cp >> 6));
            put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            put(0xE0 | (cp >> 12));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        } else {
            put(0xF0 | (cp >> 18));
            put(0x80 | ((cp >> 12) & 0x3F));
            put(0x80 | ((cp >> 6) & 0x3F));
            put(0x80 | (cp & 0x3F));
        }
    }
    return CheckedLength(written);
}

}  // namespace tm_private

CString CString::FromUtf8(const TDesC8& utf8) {
    CString out;
    const int32_t n = utf8.Length();
    if (n <= 0) return out;
    // One UTF-8 byte never gives more than one UTF-16 unit.
    out.PrepareBuffer(n);
    const int32_t length = tm_private::Utf8ToUtf16(utf8.Ptr(), n, out.Buffer());
    // Sets the real length, as the buffer was sized for the worst case of n units.
    out.SetLength(length);
    // A non-ASCII text would keep up to twice the room it needs for as long
    // as it lives: it moves into a buffer of its own size.
    if (length < n) return CString(out.Ptr(), length);
    return out;
}

CStringA CStringA::FromWide(const TDesCW& wide) {
    CStringA out;
    const int32_t n = wide.Length();
    if (n <= 0) return out;
    // The first pass only measures. The second takes the same path over the same text, so it
    // writes exactly size bytes.
    const int32_t size = tm_private::Utf16ToUtf8(wide.Ptr(), n, nullptr);
    out.PrepareBuffer(size);
    out.SetLength(tm_private::Utf16ToUtf8(wide.Ptr(), n, out.Buffer()));
    return out;
}

}  // namespace mirel::tm
