/*
 * Converts values to text and back, for numbers, vectors, boxes, colours, byte lists and strings.
 * Overloads of ValueToText and TextToValue are chosen by the value's type and work as pairs, so
 * both sides must list components in the same order. Composite types are flattened into a small
 * array and handed to a shared helper that writes or reads the components in turn. TextToValue
 * returns a count of characters, which lets a caller go on behind the value.
 */
#include "Serialization/TextForms.h"

#include <cstring>

namespace mirel::tm {
namespace {

const char kHexDigits[] = "0123456789abcdef";

void AppendFloat(CStringA& out, float value) {
    char buffer[48];
    const int length = FormatFloat(buffer, value);
    out.Append(TDesC8(buffer, length));
}

void AppendInt(CStringA& out, int32_t value) {
    char buffer[24];
    // The sign is removed in 64 bits because the smallest int32_t has no positive 32-bit
    // counterpart: -2147483648 becomes 2147483648 here, and the '-' is put in front separately.
    const int length = FormatInteger(buffer, 10, value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value), false);
    if (value < 0) out.Append('-');
    out.Append(TDesC8(buffer, length));
}

// Components separated by one blank.
CStringA FloatsToText(const float* values, int count) {
    CStringA out;
    out.Reserve(count * 12);
    for (int i = 0; i < count; ++i) {
        if (i) out.Append(' ');
        AppendFloat(out, values[i]);
    }
    return out;
}

CStringA IntsToText(const int32_t* values, int count) {
    CStringA out;
    // Twelve per component is enough for the longest int32_t, the 11 characters of -2147483648,
    // and one blank.
    out.Reserve(count * 12);
    for (int i = 0; i < count; ++i) {
        if (i) out.Append(' ');
        AppendInt(out, values[i]);
    }
    return out;
}

// Each component is read from where the previous one stopped.
int32_t TextToFloats(const TDesC8& text, float* values, int count) {
    int32_t position = 0;
    for (int i = 0; i < count; ++i) {
        int32_t used = 0;
        // Mid starts right behind the previous number, so the parser is handed the separating
        // blank as well and has to skip it. For "1.5 2" the first component uses 3 characters and
        // the second is parsed from " 2". If used stays 0, position does not move and the next
        // component tries the same text again.
        values[i] = ParseFloat(text.Mid(position), &used);
        position += used;
    }
    return position;
}

int32_t TextToInts(const TDesC8& text, int32_t* values, int count) {
    int32_t position = 0;
    for (int i = 0; i < count; ++i) {
        int32_t used = 0;
        values[i] = ParseInt(text.Mid(position), &used);
        position += used;
    }
    return position;
}

// Gives 0 for a character that is no hexadecimal digit, so DecodeHex turns such text into zero
// digits instead of stopping.
int HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

CStringA ValueToText(int32_t value) { return IntToStringA(value); }
CStringA ValueToText(uint32_t value) { return CStringA::FromUInt(value); }
CStringA ValueToText(int64_t value) { return CStringA::FromInt64(value); }
CStringA ValueToText(uint64_t value) { return CStringA::FromUInt64(value); }
CStringA ValueToText(UtcTime value) { return CStringA::FromInt64(value.seconds); }
CStringA ValueToText(float value) { return CStringA::FromFloat(value); }

CStringA ValueToText(const TVec2<float>& v) {
    const float c[] = {v.x, v.y};
    return FloatsToText(c, 2);
}
CStringA ValueToText(const TVec3<float>& v) {
    const float c[] = {v.x, v.y, v.z};
    return FloatsToText(c, 3);
}
CStringA ValueToText(const TVec4<float>& v) {
    const float c[] = {v.x, v.y, v.z, v.w};
    return FloatsToText(c, 4);
}
CStringA ValueToText(const TQuat<float>& v) {
    const float c[] = {v.x, v.y, v.z, v.w};
    return FloatsToText(c, 4);
}
CStringA ValueToText(const TVec2<int32_t>& v) {
    const int32_t c[] = {v.x, v.y};
    return IntsToText(c, 2);
}
CStringA ValueToText(const TVec3<int32_t>& v) {
    const int32_t c[] = {v.x, v.y, v.z};
    return IntsToText(c, 3);
}
CStringA ValueToText(const TVec4<int32_t>& v) {
    const int32_t c[] = {v.x, v.y, v.z, v.w};
    return IntsToText(c, 4);
}
CStringA ValueToText(const TBox2D<float>& b) {
    const float c[] = {b.min.x, b.min.y, b.max.x, b.max.y};
    return FloatsToText(c, 4);
}
CStringA ValueToText(const TBox3D<float>& b) {
    const float c[] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
    return FloatsToText(c, 6);
}
// The min corner comes first, then max: min (0, 1) and max (2, 3) give "0 1 2 3". The other box
// overloads follow the same order.
CStringA ValueToText(const TBox2D<int32_t>& b) {
    const int32_t c[] = {b.min.x, b.min.y, b.max.x, b.max.y};
    return IntsToText(c, 4);
}
CStringA ValueToText(const TBox3D<int32_t>& b) {
    const int32_t c[] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
    return IntsToText(c, 6);
}
// The six numbers are second and then scale; the matching TextToValue takes c[0] to c[2] and c[3]
// to c[5] in that order.
CStringA ValueToText(const TScale<float>& s) {
    const float c[] = {s.second.x, s.second.y, s.second.z, s.scale.x, s.scale.y, s.scale.z};
    return FloatsToText(c, 6);
}
// The 16 floats go out in the order in which m.m stores them and are read back into it the same
// way, without transposing.
CStringA ValueToText(const TMatrix4<float>& m) { return FloatsToText(m.m, 16); }
CStringA ValueToText(Color value) { return CStringA::FromHex(value.value); }

CStringA ValueToText(const std::vector<uint8_t>& value) {
    return EncodeHex(TDesC8(reinterpret_cast<const char*>(value.data()), int32_t(value.size())));
}

CStringA ValueToText(const std::vector<uint16_t>& value) {
    CStringA out;
    out.Reserve(int32_t(value.size()) * 6);
    for (size_t i = 0; i < value.size(); ++i) {
        if (i) out.Append(' ');
        AppendInt(out, value[i]);
    }
    return out;
}

CStringA ValueToText(const CStringA& value) { return value; }
CStringA ValueToText(const CString& value) { return CStringA::FromWide(value.Des()); }

// Like the other single-number overloads except UtcTime, this assigns whatever the parser gives,
// even when it used no character. A caller that must tell a missing number from 0 has to look at
// the returned count.
int32_t TextToValue(const TDesC8& text, int32_t& value) {
    int32_t used = 0;
    value = ParseInt(text, &used);
    return used;
}
int32_t TextToValue(const TDesC8& text, uint32_t& value) {
    int32_t used = 0;
    value = ParseUInt(text, 10, &used);
    return used;
}
int32_t TextToValue(const TDesC8& text, int64_t& value) {
    int32_t used = 0;
    value = ParseInt64(text, &used);
    return used;
}
int32_t TextToValue(const TDesC8& text, uint64_t& value) {
    int32_t used = 0;
    value = ParseUInt64(text, &used);
    return used;
}
int32_t TextToValue(const TDesC8& text, UtcTime& value) {
    int32_t used = 0;
    const uint64_t seconds = ParseUInt64(text, &used);
    // The old time is kept when the parser used nothing.
    if (used > 0) value.seconds = int64_t(seconds);
    return used;
}
int32_t TextToValue(const TDesC8& text, float& value) {
    int32_t used = 0;
    value = ParseFloat(text, &used);
    return used;
}

int32_t TextToValue(const TDesC8& text, TVec2<float>& v) {
    float c[2];
    const int32_t used = TextToFloats(text, c, 2);
    v = TVec2<float>(c[0], c[1]);
    return used;
}
int32_t TextToValue(const TDesC8& text, TVec3<float>& v) {
    float c[3];
    const int32_t used = TextToFloats(text, c, 3);
    v = TVec3<float>(c[0], c[1], c[2]);
    return used;
}
int32_t TextToValue(const TDesC8& text, TVec4<float>& v) {
    float c[4];
    const int32_t used = TextToFloats(text, c, 4);
    v = TVec4<float>(c[0], c[1], c[2], c[3]);
    return used;
}
int32_t TextToValue(const TDesC8& text, TQuat<float>& v) {
    float c[4];
    const int32_t used = TextToFloats(text, c, 4);
    v = TQuat<float>(c[0], c[1], c[2], c[3]);
    return used;
}
int32_t TextToValue(const TDesC8& text, TVec2<int32_t>& v) {
    int32_t c[2];
    const int32_t used = TextToInts(text, c, 2);
    v = TVec2<int32_t>(c[0], c[1]);
    return used;
}
int32_t TextToValue(const TDesC8& text, TVec3<int32_t>& v) {
    int32_t c[3];
    const int32_t used = TextToInts(text, c, 3);
    v = TVec3<int32_t>(c[0], c[1], c[2]);
    return used;
}
int32_t TextToValue(const TDesC8& text, TVec4<int32_t>& v) {
    int32_t c[4];
    const int32_t used = TextToInts(text, c, 4);
    v = TVec4<int32_t>(c[0], c[1], c[2], c[3]);
    return used;
}
int32_t TextToValue(const TDesC8& text, TBox2D<float>& b) {
    float c[4];
    const int32_t used = TextToFloats(text, c, 4);
    b = TBox2D<float>({c[0], c[1]}, {c[2], c[3]});
    return used;
}
int32_t TextToValue(const TDesC8& text, TBox3D<float>& b) {
    float c[6];
    const int32_t used = TextToFloats(text, c, 6);
    b = TBox3D<float>({c[0], c[1], c[2]}, {c[3], c[4], c[5]});
    return used;
}
int32_t TextToValue(const TDesC8& text, TBox2D<int32_t>& b) {
    int32_t c[4];
    const int32_t used = TextToInts(text, c, 4);
    b = TBox2D<int32_t>({c[0], c[1]}, {c[2], c[3]});
    return used;
}
int32_t TextToValue(const TDesC8& text, TBox3D<int32_t>& b) {
    int32_t c[6];
    const int32_t used = TextToInts(text, c, 6);
    b = TBox3D<int32_t>({c[0], c[1], c[2]}, {c[3], c[4], c[5]});
    return used;
}
int32_t TextToValue(const TDesC8& text, TScale<float>& s) {
    float c[6];
    const int32_t used = TextToFloats(text, c, 6);
    s.second = TVec3<float>(c[0], c[1], c[2]);
    s.scale = TVec3<float>(c[3], c[4], c[5]);
    return used;
}
int32_t TextToValue(const TDesC8& text, TMatrix4<float>& m) { return TextToFloats(text, m.m, 16); }

int32_t TextToValue(const TDesC8& text, Color& value) {
    int32_t used = 0;
    uint32_t packed = ParseUInt(text, 16, &used);
    // A text of at most six characters has no room for the top byte, which is then set to FF:
    // "ff8000" parses to 0x00FF8000 and becomes 0xFFFF8000. With eight digits, as in "80ff8000",
    // the top byte comes from the text. The length of the whole text decides, not the count in
    // used.
    if (text.Length() <= 6) packed |= 0xFF000000u;
    value = Color(packed);
    return used;
}

// Byte, 16-bit and string values take the whole text as theirs, so these overloads return its full
// length even if parsing ended earlier.
int32_t TextToValue(const TDesC8& text, std::vector<uint8_t>& value) {
    ParseByteVector(text, value);
    return text.Length();
}
int32_t TextToValue(const TDesC8& text, std::vector<uint16_t>& value) {
    ParseUShortVector(text, value);
    return text.Length();
}
int32_t TextToValue(const TDesC8& text, CStringA& value) {
    value = text;
    return text.Length();
}
int32_t TextToValue(const TDesC8& text, CString& value) {
    value = CString::FromUtf8(text);
    return text.Length();
}

int32_t ParseFloat3(const TDesC8& text, TVec3<float>& value) { return TextToValue(text, value); }
int32_t ParseFloat4(const TDesC8& text, TVec4<float>& value) { return TextToValue(text, value); }
int32_t ParseFloat4(const TDesC8& text, TQuat<float>& value) { return TextToValue(text, value); }
int32_t ParseMatrix4(const TDesC8& text, TMatrix4<float>& value) { return TextToValue(text, value); }

CStringA CStringA::FromVec2(const TVec2<float>& value) { return ValueToText(value); }
CStringA CStringA::FromVec3(const TVec3<float>& value) { return ValueToText(value); }
CStringA CStringA::FromVec4(const TVec4<float>& value) { return ValueToText(value); }
CStringA CStringA::FromVec4(const TQuat<float>& value) { return ValueToText(value); }
CStringA CStringA::FromMatrix4(const TMatrix4<float>& value) { return ValueToText(value); }

CStringA EncodeHex(const TDesC8& bytes) {
    CStringA out;
    const int32_t length = bytes.Length();
    if (length <= 0) return out;
    // The buffer has to be sized before p is taken, as the loop writes through p without checks;
    // SetLength then fixes the final length.
    out.PrepareBuffer(length * 2);
    char* p = out.Buffer();
    for (int32_t i = 0; i < length; ++i) {
        // Without the cast a char of 0x80 or more could be negative, and b >> 4 would then index
        // before kHexDigits.
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Low half first: byte 0x1F is written as "f1", the reverse of the usual notation.
        // DecodeHex expects exactly this order, so the two must change together.
        p[2 * i] = kHexDigits[b & 0x0F];
        p[2 * i + 1] = kHexDigits[b >> 4];
    }
    out.SetLength(length * 2);
    return out;
}

void DecodeHex(const TDesC8& text, std::vector<uint8_t>& bytes) {
    // An odd last character is dropped: "f1a" yields one byte.
    const int32_t count = text.Length() / 2;
    bytes.assign(size_t(count > 0 ? count : 0), 0);
    // The shift binds tighter than the |, so the second character fills the upper half: "f1" gives
    // 0x0F | 0x10 = 0x1F.
    for (int32_t i = 0; i < count; ++i)
        bytes[size_t(i)] = uint8_t(HexNibble(text[2 * i]) | HexNibble(text[2 * i + 1]) << 4);
}

void ParseByteVector(const TDesC8& text, std::vector<uint8_t>& bytes) {
    static const TDesC8 kFloatPrefix("float:");
    // At least one character must follow the prefix for the text to count as a float list. Floats
    // are added behind the bytes already in the vector, four bytes per number, while DecodeHex
    // replaces the content. "float:1" appends 00 00 80 3F.
    if (text.Length() > 6 && text.StartsWith(kFloatPrefix)) {
        bytes.reserve(bytes.size() + size_t(text.Length() / 3));
        int32_t position = kFloatPrefix.Length();
        while (position < text.Length()) {
            int32_t used = 0;
            const float value = ParseFloat(text.Mid(position), &used);
            // Stops at text that is no number; going on without progress would loop forever.
            if (used <= 0) break;
            position += used;
            uint8_t raw[sizeof(float)];
            std::memcpy(raw, &value, sizeof raw);  // little-endian host: least significant byte first
            bytes.insert(bytes.end(), raw, raw + sizeof raw);
        }
        return;
    }
    DecodeHex(text, bytes);
}

// Appends to values without clearing them, so a caller that wants only the new numbers has to pass
// an empty vector.
void ParseUShortVector(const TDesC8& text, std::vector<uint16_t>& values) {
    int32_t position = 0;
    while (position < text.Length()) {
        int32_t used = 0;
        const uint32_t value = ParseUInt(text.Mid(position), 10, &used);
        if (used <= 0) break;
        // Trailing blanks (or a lone sign) consume characters without a digit: the list ends there.
        bool digit = false;
        for (int32_t i = position; i < position + used && !digit; ++i) digit = text[i] >= '0' && text[i] <= '9';
        if (!digit) break;
        // Only the low 16 bits are kept, so 65537 is stored as 1.
        values.push_back(uint16_t(value));
        position += used;
    }
}

// Rewrites a fixed set of tags and entities by plain text replacement, not by parsing. The h2 pair
// is the one entry that puts tags back in, as a b pair.
CString HtmlToText(const CString& html) {
    struct Replacement {
        const char16_t* from;
        const char16_t* to;
    };
    static const Replacement kReplacements[] = {
        {u"<p>", u""},          {u"</p>", u""},         {u"<h1>", u"\n"},        {u"</h1>", u"\n"},
        {u"<h2>", u"\n\n<b>"},  {u"</h2>", u"\n\n</b>"}, {u"<h3>", u"\n"},       {u"</h3>", u"\n"},
        {u"<h4>", u"\n"},       {u"</h4>", u"\n"},      {u"<strong>", u""},      {u"</strong>", u""},
        {u"<ul>", u""},         {u"</ul>", u""},        {u"<li>", u""},          {u"</li>", u"\n\n"},
        {u"&laquo;", u"\u00AB"}, {u"&raquo;", u"\u00BB"}, {u"&ndash;", u"\u2013"}, {u"&mdash;", u"\u2014"},
        {u"&nbsp;", u" "},
    };
    CString text = html;
    // Each entry gets its own pass over the whole text, in table order, so a later entry also sees
    // what earlier ones inserted. Tags outside the table stay in the text, and an opening tag with
    // attributes does not match its bare form.
    for (const Replacement& r : kReplacements) text.Replace(TDesCW(r.from), TDesCW(r.to));
    return text;
}

}  // namespace mirel::tm
