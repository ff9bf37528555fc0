// Texts, conversions, translation, logic and provider wrappers for
// expressions: Format('{0} of {1}', Index, Count), IsEmail(Login),
// IfCondition(IsLocalized(Key), LocStr(Key), Fallback).

#include "BuiltinSupport.h"
#include "Core/Localizer.h"
#include "Core/TextView.h"
#include "Core/Types.h"
#include "DataProvider/BuiltinFunctions.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/ValueArithmetic.h"
#include "DataProvider/ValueComparisons.h"
#include "DataProvider/ValueConversions.h"

#include <algorithm>
#include <cstdint>

namespace mirel::tm {

namespace tm_private {

namespace {

using ProviderPointer = shared_ptr<SceneDataProvider>;

// The functions that accept any count read the arguments past it as empty
// values, without reaching beyond the caller's array.
const variant& Argument(const variant* arguments, int number_of_arguments, int index) {
    static const variant kEmpty;
    return index < number_of_arguments ? arguments[index] : kEmpty;
}

bool IsDigitByte(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexLetter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAddressSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsOneOf(char c, const char* set) {
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 0x20) : c; }
// a-z and the basic Cyrillic lower-case letters, as CString::MakeUpper maps them.
char16_t UpperWide(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0x0430 && c <= 0x044F)) return char16_t(c - 0x20);
    return c;
}
char16_t LowerWide(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0x0410 && c <= 0x042F)) return char16_t(c + 0x20);
    return c;
}

// One part of a dotted address: digits only, at most 255.
bool IsAddressByte(const TDesC8& part) {
    if (part.IsEmpty()) return false;
    for (char c : part)
        if (!IsDigitByte(c)) return false;
    return ParseUInt(part, 10) <= 255;
}

bool IsIpAddress(const TDesC8& text) {
    TDesC8 rest = text;
    for (int part = 0; part < 4; ++part) {
        const int32_t dot = FindSeparator(rest, '.');
        if (dot < 0 || !IsAddressByte(rest.Left(dot))) return false;
        if (part == 3) return dot >= rest.Length() - 1;  // the end, or one '.' ending the text
        if (dot >= rest.Length()) return false;           // fewer than four parts
        rest = rest.Mid(dot + 1);
    }
    return false;
}

bool IsEmailLocalPart(const TDesC8& local) {
    const int32_t length = local.Length();
    bool quoted = false;
    int previous = -1;  // none yet
    for (int32_t i = 0; i < length; ++i) {
        const char c = local[i];
        if (c == '"') {
            if (!quoted) {
                if (i != 0 && previous != '.') return false;
                quoted = true;
            } else if (previous != '\\') {
                quoted = false;
                if (i != length - 1 && local[i + 1] != '.') return false;
            }
        } else if (IsAsciiLetter(c) || IsDigitByte(c)) {
        } else if (c == '.') {
            if (!quoted && (i == 0 || previous == '.')) return false;
        } else if (IsOneOf(c, "!#$%&'*+-/=?^_`{|}~")) {
        } else if (!quoted || !(IsAddressSpace(c) || IsOneOf(c, "(),.:;<>@[\\]"))) {
            return false;
        }
        previous = static_cast<unsigned char>(c);
    }
    return !quoted && (length == 0 || local[length - 1] != '.');
}

bool IsEmailDomain(const TDesC8& domain) {
    const int32_t length = domain.Length();
    if (length < 1 || length > 255) return false;
    if (length > 1 && domain[0] == '[' && domain[length - 1] == ']') {
        TDesC8 inside = domain.Mid(1, length - 2);
        if (inside.StartsWith("IPv6:")) inside = inside.Mid(5);
        for (char c : inside)
            if (!IsDigitByte(c) && !IsHexLetter(c) && c != ':' && c != '.') return false;
        return true;
    }
    if (domain[0] == '-') return false;
    for (int32_t i = 0; i < length; ++i) {
        const char c = domain[i];
        if (c == '.') {
            if (i > 0 && domain[i - 1] == '.') return false;
        } else if (!IsAsciiLetter(c) && !IsDigitByte(c) && c != '-') {
            return false;
        }
    }
    return true;
}

bool IsEmail(const TDesC8& text) {
    int32_t end = text.Length();
    while (end > 0 && IsAddressSpace(text[end - 1])) --end;
    int32_t begin = 0;
    while (begin < end && IsAddressSpace(text[begin])) ++begin;
    const TDesC8 address = text.Mid(begin, end - begin);
    if (address.IsEmpty()) return false;
    int32_t at = address.Length() - 1;
    while (at >= 0 && address[at] != '@') --at;
    if (at < 0 || at > 64) return false;
    return IsEmailLocalPart(address.Left(at)) && IsEmailDomain(address.Mid(at + 1));
}

// The text of the placeholder for argument j: "{j}".
CString Placeholder(int j) {
    CStringA text;
    text.Format("{%d}", j);
    return CString::FromAscii(text);
}

constexpr int kMaxFormatArguments = 32;

// A replacement may not grow a text past this many units: nested
// replacements in one short expression would otherwise grow it exponentially.
constexpr int64_t kMaxReplacedLength = 65536;

// Replaces every occurrence of `search` in `text`, left to right and not
// overlapping, as the strings' own Replace does, but in one pass. Fails when
// the result would be longer than kMaxReplacedLength and than the text.
template <class String, class View>
void ReplaceAll(String& text, const View& search, const View& replacement, const char* function) {
    const View source = text.Des();
    if (source.IsEmpty() || search.IsEmpty()) return;
    const int64_t limit = std::max<int64_t>(kMaxReplacedLength, source.Length());
    String out;
    int32_t from = 0;
    while (from < source.Length()) {
        const int32_t at = View(source.Ptr() + from, source.Length() - from).Find(search);
        if (at < 0) break;
        out.Append(View(source.Ptr() + from, at));
        out.Append(replacement);
        from += at + search.Length();
        // What is copied so far plus the rest is the least the result holds.
        if (int64_t(out.Length()) + (source.Length() - from) > limit)
            ThrowBuiltin(__LINE__, function, "Replace: text above 65536 characters");
    }
    if (from == 0) return;  // nothing found
    out.Append(View(source.Ptr() + from, source.Length() - from));
    text = out;
}

// The first (or last) n UTF-16 units or bytes of a text; see VFirst.
template <bool kFirst>
variant& Cut(variant& result, const variant* arguments, int number_of_arguments) {
    if (number_of_arguments != 1 && number_of_arguments != 2) {
        result = CString();
        return result;
    }
    const variant& text = arguments[0];
    const int32_t n = number_of_arguments == 2 ? arguments[1].ToInt() : 1;
    if (const CStringA* narrow = HeldValue<CStringA>(text)) {
        const TDesC8& des = narrow->Des();
        result = n <= 0 ? CStringA() : CStringA(kFirst ? des.Left(n) : des.Right(n));
    } else if (const CString* wide = HeldValue<CString>(text)) {
        const int32_t length = wide->Length();
        const int32_t count = std::clamp(n, 0, length);
        result = CString(wide->Ptr() + (kFirst ? 0 : length - count), count);
    } else {
        result = CString();
    }
    return result;
}

// The key as the localizer's tables hold it: wide text as it is, narrow text
// decoded from UTF-8; false for any other value.
bool LocalizerKey(const variant& value, CString& key) {
    if (const CString* wide = HeldValue<CString>(value)) {
        key = *wide;
        return true;
    }
    if (const CStringA* narrow = HeldValue<CStringA>(value)) {
        key = CString::FromUtf8(*narrow);
        return true;
    }
    return false;
}

}  // namespace

// ---- The address checks ----

variant& VIsIpAddress(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VIsIpAddress", number_of_arguments == 1);
    result = IsIpAddress(arguments[0].ToCStringA());
    return result;
}

variant& VIsEmail(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VIsEmail", number_of_arguments == 1);
    result = IsEmail(arguments[0].ToCStringA());
    return result;
}

// ---- Conversions ----

variant& ToInt(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::ToInt", number_of_arguments == 1);
    result = int32_t(uint32_t(uint64_t(VariantToInt64(arguments[0]))));
    return result;
}

variant& ToReal(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::ToReal", number_of_arguments == 1);
    result = VariantToRealParsed(arguments[0]);
    return result;
}

variant& ToUint(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::ToUint", number_of_arguments == 1);
    result = uint32_t(VariantToUInt64(arguments[0]));
    return result;
}

variant& VString(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VString", number_of_arguments == 1);
    result = VariantToCString(arguments[0]);
    return result;
}

variant& VStringId(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VStringId", number_of_arguments == 1);
    result = arguments[0].ToCStringA();
    return result;
}

variant& VUtfW(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VUtfW", number_of_arguments == 1);
    const CStringA* narrow = HeldValue<CStringA>(arguments[0]);
    result = narrow ? CString::FromUtf8(*narrow) : CString();
    return result;
}

// Automatic radix: "0xFF0000FF" is opaque red (alpha, blue, green, red from
// the left); hexadecimal digits without the prefix read as 0.
variant& VToColor(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VToColor", number_of_arguments == 1);
    result = Color(ParseUInt(arguments[0].ToCStringA(), 0));
    return result;
}

// ---- Texts ----

// The placeholders {0}, {1}, ... up to the first number that does not occur
// are each replaced, at their first occurrence, by the wide text of the
// argument after the format.
variant& VStringFormat(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VStringFormat", number_of_arguments >= 1);
    const CString text = VariantToCString(arguments[0]);
    struct Found {
        int32_t position;
        int32_t length;
        int argument;
    };
    Found found[kMaxFormatArguments];
    int count = 0;
    const int further = std::min(number_of_arguments - 1, kMaxFormatArguments);
    for (int j = 0; j < further; ++j) {
        const CString placeholder = Placeholder(j);
        const int32_t position = text.Des().Find(placeholder);
        if (position < 0) break;
        found[count++] = {position, placeholder.Length(), j + 1};
    }
    if (count == 0) {
        result = text;
        return result;
    }
    // Distinct placeholders never overlap, so splicing left to right gives what
    // replacing from the end of the text gives.
    std::sort(found, found + count, [](const Found& a, const Found& b) { return a.position < b.position; });
    CString out;
    int32_t from = 0;
    for (int i = 0; i < count; ++i) {
        out.Append(TDesCW(text.Ptr() + from, found[i].position - from));
        out.Append(VariantToCString(arguments[found[i].argument]));
        from = found[i].position + found[i].length;
    }
    out.Append(TDesCW(text.Ptr() + from, text.Length() - from));
    result = out;
    return result;
}

// Replace(text, search, replacement, search, replacement, ...): every
// occurrence of each search text in turn; a last search text without a
// replacement is removed.
variant& VReplace(variant& result, const variant* arguments, int number_of_arguments) {
    CString text = VariantToCString(Argument(arguments, number_of_arguments, 0));
    for (int i = 1; i < number_of_arguments; i += 2) {
        const CString search = VariantToCString(arguments[i]);
        const CString replacement = VariantToCString(Argument(arguments, number_of_arguments, i + 1));
        ReplaceAll(text, search.Des(), replacement.Des(), "tm::tm_private::VReplace");
    }
    result = text;
    return result;
}

variant& VReplaceId(variant& result, const variant* arguments, int number_of_arguments) {
    CStringA text = Argument(arguments, number_of_arguments, 0).ToCStringA();
    for (int i = 1; i < number_of_arguments; i += 2) {
        const CStringA search = arguments[i].ToCStringA();
        const CStringA replacement = Argument(arguments, number_of_arguments, i + 1).ToCStringA();
        ReplaceAll(text, search.Des(), replacement.Des(), "tm::tm_private::VReplaceId");
    }
    result = text;
    return result;
}

// Byte offset of the second text in the first, or -1.
variant& VFind(variant& result, const variant* arguments, int number_of_arguments) {
    const CStringA text = Argument(arguments, number_of_arguments, 0).ToCStringA();
    const CStringA search = Argument(arguments, number_of_arguments, 1).ToCStringA();
    result = int32_t(text.Des().Find(search));
    return result;
}

variant& VContainsFunc(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VContainsFunc", number_of_arguments == 2);
    variant found;
    VFind(found, arguments, number_of_arguments);
    result = found.ToInt() != -1;
    return result;
}

variant& VToLower(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VToLower", number_of_arguments == 1);
    const variant& value = arguments[0];
    if (const CString* wide = HeldValue<CString>(value)) {
        CString lower(wide->Des());
        char16_t* units = lower.Buffer();
        for (int32_t i = 0, n = lower.Length(); i < n; ++i) units[i] = LowerWide(units[i]);
        result = lower;
    } else if (const CStringA* narrow = HeldValue<CStringA>(value)) {
        CStringA lower(*narrow);
        lower.MakeLower();
        result = lower;
    } else {
        result = value;
    }
    return result;
}

// Wide text through CString::MakeUpper; narrow text by its ASCII letters only,
// so UTF-8 sequences stay intact.
variant& VToUpper(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VToUpper", number_of_arguments == 1);
    const variant& value = arguments[0];
    if (const CString* wide = HeldValue<CString>(value)) {
        CString upper(*wide);
        upper.MakeUpper();
        result = upper;
    } else if (const CStringA* narrow = HeldValue<CStringA>(value)) {
        CStringA upper(narrow->Des());
        char* bytes = upper.Buffer();
        for (int32_t i = 0, n = upper.Length(); i < n; ++i) bytes[i] = UpperAscii(bytes[i]);
        result = upper;
    } else {
        result = value;
    }
    return result;
}

// The first UTF-16 unit (mapped as ToUpper maps it) or the first byte (ASCII
// letters only) upper-cased.
variant& VFirstCharToUpper(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VFirstCharToUpper", number_of_arguments == 1);
    const variant& value = arguments[0];
    const CString* wide = HeldValue<CString>(value);
    const CStringA* narrow = HeldValue<CStringA>(value);
    if (wide && !wide->IsEmpty()) {
        CString text(wide->Des());
        text.Buffer()[0] = UpperWide(text[0]);
        result = text;
    } else if (narrow && !narrow->IsEmpty()) {
        CStringA text(narrow->Des());
        text.Buffer()[0] = UpperAscii(text[0]);
        result = text;
    } else {
        result = value;
    }
    return result;
}

variant& VIsDigit(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VIsDigit", number_of_arguments == 1);
    const CStringA text = arguments[0].ToCStringA();
    result = int32_t(!text.IsEmpty() && IsDigitByte(text[0]) ? 1 : 0);
    return result;
}

variant& VNewLine(variant& result, const variant* arguments, int number_of_arguments) {
    (void)arguments;
    TM_BUILTIN_CHECK("tm::tm_private::VNewLine", number_of_arguments == 0);
    result = CStringA("\r\n");
    return result;
}

// First(text, n): the first n characters of a narrow or wide text (n = 1 when
// absent), of its own type; anything else, or another count, the empty wide text.
variant& VFirst(variant& result, const variant* arguments, int number_of_arguments) {
    return Cut<true>(result, arguments, number_of_arguments);
}

variant& VLast(variant& result, const variant* arguments, int number_of_arguments) {
    return Cut<false>(result, arguments, number_of_arguments);
}

// Length(value, n): bytes of a narrow text, units of a wide text, the size of
// an iterator or of a provider's unnamed list; n (0 when absent) for an empty
// pointer, a provider without a list or any other value.
variant& VLength(variant& result, const variant* arguments, int number_of_arguments) {
    if (number_of_arguments != 1 && number_of_arguments != 2) {
        result = int32_t(0);
        return result;
    }
    const variant& value = arguments[0];
    int32_t length = number_of_arguments == 2 ? arguments[1].ToInt() : 0;
    if (const CStringA* narrow = HeldValue<CStringA>(value)) {
        length = narrow->Length();
    } else if (const CString* wide = HeldValue<CString>(value)) {
        length = wide->Length();
    } else if (IsIteratorPointer(value.GetType())) {
        if (SceneDataIterator* iterator = HeldIterator(value)) length = iterator->Size();
    } else if (SceneDataProvider* provider = HeldProvider(value)) {
        if (const shared_ptr<SceneDataIterator> items = provider->GetItemsIterator(TDesC8()))
            length = items->Size();
    }
    result = length;
    return result;
}

// ---- Translation ----

variant& VLocStr(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VLocStr", number_of_arguments == 1);
    CString key;
    if (LocalizerKey(arguments[0], key))
        result = Translate(key);
    else
        result = arguments[0];
    return result;
}

variant& VIsLocalized(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VIsLocalized", number_of_arguments == 1);
    CString key;
    if (LocalizerKey(arguments[0], key))
        result = IsLocalized(key);
    else
        result = arguments[0];
    return result;
}

// ---- Logic, comparison and choice ----

variant& VNotFunc(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VNotFunc", number_of_arguments == 1);
    result = arguments[0];
    ValueNot(result);
    return result;
}

variant& VAndFunc(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VAndFunc", number_of_arguments == 2);
    result = ValueAnd(arguments[0], arguments[1]);
    return result;
}

variant& VOrFunc(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VOrFunc", number_of_arguments == 2);
    result = ValueOr(arguments[0], arguments[1]);
    return result;
}

variant& VEqualFunc(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VEqualFunc", number_of_arguments == 2);
    result = IsEqual(arguments[0], arguments[1]);
    return result;
}

variant& VNotEqualFunc(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VNotEqualFunc", number_of_arguments == 2);
    result = !IsEqual(arguments[0], arguments[1]);
    return result;
}

variant& VLessFunc(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VLessFunc", number_of_arguments == 2);
    result = IsLess(arguments[0], arguments[1]);
    return result;
}

variant& VLessEqFunc(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VLessEqFunc", number_of_arguments == 2);
    result = IsLessEq(arguments[0], arguments[1]);
    return result;
}

variant& VMoreFunc(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VMoreFunc", number_of_arguments == 2);
    result = IsLess(arguments[1], arguments[0]);
    return result;
}

variant& VMoreEqFunc(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VMoreEqFunc", number_of_arguments == 2);
    result = IsLessEq(arguments[1], arguments[0]);
    return result;
}

// Both choices were evaluated before the call; the chosen one is passed on as it is.
variant& VIfCondition(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VIfCondition", number_of_arguments == 3);
    result = IsTrue(arguments[0]) ? arguments[1] : arguments[2];
    return result;
}

// ---- Providers ----

// A mix of two providers whose type is fixed to the first one's type now. A
// null provider counts as absent, as in every mix.
variant& VMixProvider(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VMixProvider", number_of_arguments == 2);
    const ProviderPointer& primary = variant_cast<ProviderPointer>(arguments[0]);
    const ProviderPointer& secondary = variant_cast<ProviderPointer>(arguments[1]);
    const shared_ptr<MixProvider> mix = make_shared<MixProvider>(primary, secondary);
    if (primary) mix->m_TypeName = primary->GetType();
    result = ProviderPointer(mix);
    return result;
}

// The provider behind a proxy that answers no events, so that nothing built on
// it subscribes to the provider's events.
variant& VDeleteFuture(variant& result, const variant* arguments, int number_of_arguments) {
    TM_BUILTIN_CHECK("tm::tm_private::VDeleteFuture", number_of_arguments == 1);
    if (!IsProviderPointer(arguments[0].GetType()))
        ThrowBuiltin(__LINE__, "tm::tm_private::VDeleteFuture", "unknown type");
    const ProviderPointer& target = variant_cast<ProviderPointer>(arguments[0]);
    result = ProviderPointer(make_shared<EmptyEventDataProvider<ProviderPointer>>(target));
    return result;
}

}  // namespace tm_private

CString FormatText(const variant& format, const variant& value) {
    const variant arguments[2] = {format, value};
    variant result;
    tm_private::VStringFormat(result, arguments, 2);
    return variant_cast<CString>(result);
}

bool IsLocalized(const CString& key) { return !key.IsEmpty() && HasTranslation(key); }

}  // namespace mirel::tm
