/*
 * Turns texts into typed member values, with one Convert overload for each member type. The first
 * character picks the route: depending on the type, '$' asks the data source chain, '?' evaluates
 * an expression and 'S' or 's' multiplies by the load scale; other text is parsed directly.
 * CStringA members use '@' and '@?' instead. The overloads share one GuiConversionState, which
 * holds the services, sources and scale factors and remembers the calculator. Without that state
 * the scale is 1, there is no chain and an expression yields an empty variant.
 */
#include "Core/Exception.h"
#include "Core/Localizer.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ValueConversions.h"
#include "Engine/App/Resolution.h"
#include "Engine/Scene/GuiXmlCursor.h"
#include "Serialization/DataProtection.h"
#include "Serialization/TextForms.h"

#include <algorithm>
#include <cmath>

namespace mirel::tm {
namespace {

// Half away from zero: +0.5 above zero, -0.5 at or below it, then truncated.
float Rounded(float value) { return std::trunc(value > 0.0f ? value + 0.5f : value - 0.5f); }
float Ceiled(float value) { return std::ceil(value); }

// Reads numbers one after another from a view, tracking where the text ends.
class NumberReader {
public:
    explicit NumberReader(const TDesC8& text) : m_Text(text) {}

    float Float() {
        int32_t used = 0;
        const float value = ParseFloat(m_Text.Mid(m_Position), &used);
        m_Position += used;
        return value;
    }
    int32_t Int() {
        int32_t used = 0;
        const int32_t value = ParseInt(m_Text.Mid(m_Position), &used);
        m_Position += used;
        return value;
    }
    template <class T>
    T Next() {
        if constexpr (std::is_same_v<T, int32_t>)
            return Int();
        else
            return Float();
    }
    bool AtEnd() const { return m_Position >= m_Text.Length(); }

private:
    TDesC8 m_Text;
    int32_t m_Position = 0;
};

bool IsScaled(const TDesC8& text) { return !text.IsEmpty() && (text[0] == 'S' || text[0] == 's'); }

float MinScale(const GuiConversionState* state) {
    return state ? std::min(state->Scale.x, state->Scale.y) : 1.0f;
}
TVec2<float> Scales(const GuiConversionState* state) { return state ? state->Scale : TVec2<float>(1.0f, 1.0f); }

DataSource* ChainOf(const GuiConversionState* state) { return state ? state->Sources.get() : nullptr; }

// The box form of two-dimensional boxes; false leaves the box unchanged.
template <class T>
bool ReadBox2D(const TDesC8& text, TBox2D<T>& box) {
    const TDesC8 rest = text.TrimLeft();
    if (rest.IsEmpty()) return false;
    if (rest[0] == '%') return false;
    if (rest[0] == 'r') {
        NumberReader numbers(rest.Mid(1));
        // The reads are separate declarators because they must run from left to right; as
        // arguments of one function call their order would not be fixed.
        const T x = numbers.Next<T>(), y = numbers.Next<T>(), w = numbers.Next<T>(), h = numbers.Next<T>();
        // The last two numbers are a size: "r10 20 30 40" becomes min (10, 20) and max (40, 60).
        box = TBox2D<T>({x, y}, {T(x + w), T(y + h)});
        return true;
    }
    NumberReader numbers(rest);
    const T first = numbers.Next<T>();
    const T second = numbers.Next<T>();
    // Two numbers are a size at the origin, "100 50" giving (0, 0) to (100, 50), while four are
    // the two corners as written.
    if (numbers.AtEnd()) {
        box = TBox2D<T>({T(0), T(0)}, {first, second});
        return true;
    }
    const T third = numbers.Next<T>();
    const T fourth = numbers.Next<T>();
    box = TBox2D<T>({first, second}, {third, fourth});
    return true;
}

template <class T>
void ConvertBox2D(const GuiConversionState* state, TBox2D<T>& box, const TDesC8& text) {
    if (!IsScaled(text)) {
        ReadBox2D(text, box);
        return;
    }
    TBox2D<T> read = box;
    // The form letter is cut off before reading, and a failed read returns before any scaling, so
    // the box keeps its old values unscaled.
    if (!ReadBox2D(text.Mid(1), read)) return;
    const TVec2<float> f = Scales(state);
    auto scale = [&](T v, float factor) { return T(ScaleByForm(float(v), factor, text[0])); };
    // Corners are scaled, not sizes, because the 'r' form has already been turned into corners:
    // "Sr10 20 30 40" at scale 1.5 on both axes gives (15, 30) to (60, 90).
    box = TBox2D<T>({scale(read.min.x, f.x), scale(read.min.y, f.y)}, {scale(read.max.x, f.x), scale(read.max.y, f.y)});
}

// The box-3D form: up to six numbers, an unreadable place counting 0; false
// leaves the box unchanged (no number or five numbers).
bool ReadBox3DNumbers(const TDesC8& text, TBox3D<float>& box) {
    float n[6] = {};
    // count grows on each pass even when the parser consumes nothing, so unreadable text cannot
    // loop for ever; numbers after the sixth are ignored.
    int count = 0;
    NumberReader numbers(text);
    while (count < 6 && !numbers.AtEnd()) n[count++] = numbers.Float();
    switch (count) {
        // Up to three numbers are a far corner seen from the origin, and a single one is used for
        // both x and y: "5" gives max (5, 5, 0). Four are flat corners with z 0, six are full
        // corners.
        case 1: box = TBox3D<float>({0, 0, 0}, {n[0], n[0], 0}); return true;
        case 2: box = TBox3D<float>({0, 0, 0}, {n[0], n[1], 0}); return true;
        case 3: box = TBox3D<float>({0, 0, 0}, {n[0], n[1], n[2]}); return true;
        case 4: box = TBox3D<float>({n[0], n[1], 0}, {n[2], n[3], 0}); return true;
        case 6: box = TBox3D<float>({n[0], n[1], n[2]}, {n[3], n[4], n[5]}); return true;
        default: return false;
    }
}

// The matrix forms: "Scale:", "RotateX:"/"RotateY:"/"RotateZ:", or 1 to 3,
// 12 or 16 numbers. False leaves the matrix unchanged.
bool ReadMatrix(const TDesC8& text, TMatrix4<float>& m) {
    if (text.Length() >= 6 && text.StartsWith("Scale:")) {
        NumberReader numbers(text.Mid(6));
        // Only the diagonal entries are overwritten here, so the rest of the matrix keeps what it
        // held, and z keeps its scale when the text gives two numbers. The other forms replace the
        // whole matrix.
        m.m[0] = numbers.Float();
        m.m[5] = numbers.Float();
        if (!numbers.AtEnd()) m.m[10] = numbers.Float();
        return true;
    }
    if (text.Length() >= 8 && text.StartsWith("Rotate") && text[7] == ':' &&
        (text[6] == 'X' || text[6] == 'Y' || text[6] == 'Z')) {
        // The angle goes to cos and sin unconverted, so it is in radians.
        const float a = ParseFloat(text.Mid(8));
        const float c = std::cos(a), s = std::sin(a);
        TMatrix4<float> r;
        if (text[6] == 'X') {
            // Rows are the images of the axes, in line with the translation being in m[12] to
            // m[14]: a quarter turn about X sends y (row 1) to +z, so m[6] is about 1 and m[9]
            // about -1.
            r.m[0] = 1, r.m[5] = c, r.m[6] = s, r.m[9] = -s, r.m[10] = c;
        } else if (text[6] == 'Y') {
            r.m[0] = c, r.m[2] = -s, r.m[5] = 1, r.m[8] = s, r.m[10] = c;
        } else {
            r.m[0] = c, r.m[1] = s, r.m[4] = -s, r.m[5] = c, r.m[10] = 1;
        }
        r.m[15] = 1;
        m = r;
        return true;
    }
    float n[16] = {};
    NumberReader numbers(text);
    auto translation = [&](float x, float y, float z) {
        m = TMatrix4<float>::Identity();
        m.m[12] = x, m.m[13] = y, m.m[14] = z;
        return true;
    };
    n[0] = numbers.Float();
    n[1] = numbers.Float();
    if (numbers.AtEnd()) return translation(n[0], n[1], 0.0f);
    n[2] = numbers.Float();
    if (numbers.AtEnd()) return translation(n[0], n[1], n[2]);
    for (int i = 3; i < 12; ++i) n[i] = numbers.Float();
    if (numbers.AtEnd()) {
        TMatrix4<float> r;
        // Twelve numbers are four rows of three with the last column left out: numbers 10 to 12
        // land in m[12] to m[14], the translation.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column) r.m[row * 4 + column] = n[row * 3 + column];
        r.m[15] = 1;
        m = r;
        return true;
    }
    for (int i = 12; i < 16; ++i) n[i] = numbers.Float();
    // More than 16 numbers fail, and m is still untouched because the reads went into n.
    if (!numbers.AtEnd()) return false;
    std::copy(n, n + 16, m.m);
    return true;
}

}  // namespace

float ScaleByForm(float value, float factor, char form) {
    // Capital 'S' rounds up and the other form rounds to nearest: 5 at factor 1.25 is 6.25, which
    // gives 7 for 'S' and 6 for 's'.
    return form == 'S' ? Ceiled(value * factor) : Rounded(value * factor);
}

GuiConversionState::GuiConversionState(IServiceProvider* services, const weak_ptr<DataSource>& sources)
    : Services(services), Sources(sources) {
    // Taken once here, so the members converted with this state use the same scale even if the
    // resolution changes during the load.
    Scale = GetLoadResolution(services).ScaleFactor;
    LayoutFlags = GetLoadLayoutFlags(services);
}

variant GuiConvertStrategy::Calculate(const TDesC8& expression) const {
    if (!State) return variant();
    // The service is held weakly and found on first use, so loads without expressions do not look
    // it up; if it has gone, the next expression searches again.
    shared_ptr<CalculatorService> calculator = State->Calculator.lock();
    if (!calculator && State->Services) {
        calculator = FindService<CalculatorService>(State->Services);
        State->Calculator = calculator;
    }
    return tm::Calculate(calculator, State->Sources, expression);
}

void GuiConvertStrategy::Convert(const M::Member<CString>& member, const TDesC8& text) const {
    // Empty text keeps the member's present value; the number overloads below hand it to the
    // parser instead.
    if (text.IsEmpty()) return;
    if (text[0] == '$') {
        if (DataSource* chain = ChainOf(State)) chain->FindString(text, *member.value);
        return;
    }
    if (text[0] == '?') {
        *member.value = tm_private::VariantToCString(Calculate(text.Mid(1)));
        return;
    }
    *member.value = Translate(CString::FromUtf8(text));
}

void GuiConvertStrategy::Convert(const M::Member<CStringA>& member, const TDesC8& text) const {
    if (text.IsEmpty()) return;
    // A protected member is decrypted first; text that does not decrypt stays as written.
    CStringA plain;
    TDesC8 value = text;
    if (member.flags & MemberFlags::Protected) {
        plain = ReadProtectedText(member.name, text);
        if (!plain.IsEmpty()) value = plain.Des();
    }
    // Tested after decryption, so a decrypted text may itself be an '@' reference.
    if (value.IsEmpty() || value[0] != '@') {
        *member.value = CStringA(value);
        return;
    }
    if (value.Length() >= 2 && value[1] == '?') {
        *member.value = Calculate(value.Mid(2)).ToCStringA();
        return;
    }
    const TDesC8 name = value.Mid(1);
    DataSource* chain = ChainOf(State);
    // An '@' name has no literal fallback, so a chain is demanded here, whereas '$' texts of other
    // types just leave the member alone.
    TMCHECKM(chain, "CStringA value not found: ", name);
    *member.value = chain->GetStringId(name);
}

void GuiConvertStrategy::Convert(const M::Member<int32_t>& member, const TDesC8& text) const {
    // 'S' and 's' mean the same for a single number: the smaller factor and rounding to nearest.
    // At scale (2, 1.5) both "S10" and "s10" give 15.
    if (!text.IsEmpty() && text[0] == '$') {
        if (DataSource* chain = ChainOf(State)) chain->GetInt(text, *member.value);
    } else if (!text.IsEmpty() && text[0] == '?') {
        *member.value = Calculate(text.Mid(1)).ToInt();
    } else if (IsScaled(text)) {
        *member.value = int32_t(Rounded(MinScale(State) * float(ParseInt(text.Mid(1)))));
    } else {
        *member.value = ParseInt(text);
    }
}

void GuiConvertStrategy::Convert(const M::Member<uint32_t>& member, const TDesC8& text) const {
    if (!text.IsEmpty() && text[0] == '$') {
        int32_t value = 0;
        if (DataSource* chain = ChainOf(State); chain && chain->GetInt(text, value)) *member.value = uint32_t(value);
    } else if (!text.IsEmpty() && text[0] == '?') {
        *member.value = Calculate(text.Mid(1)).ToUInt();
    } else if (IsScaled(text)) {
        *member.value = uint32_t(Rounded(MinScale(State) * float(ParseUInt(text.Mid(1), 10))));
    } else {
        *member.value = ParseUInt(text, 10);
    }
}

void GuiConvertStrategy::Convert(const M::Member<float>& member, const TDesC8& text) const {
    if (!text.IsEmpty() && text[0] == '$') {
        if (DataSource* chain = ChainOf(State)) chain->GetReal(text, *member.value);
    } else if (!text.IsEmpty() && text[0] == '?') {
        *member.value = tm_private::VariantToReal(Calculate(text.Mid(1)));
    } else if (IsScaled(text)) {
        *member.value = Rounded(MinScale(State) * ParseFloat(text.Mid(1)));
    } else {
        *member.value = ParseFloat(text);
    }
}

void GuiConvertStrategy::Convert(const M::Member<Color>& member, const TDesC8& text) const {
    if (!text.IsEmpty() && text[0] == '$') {
        if (DataSource* chain = ChainOf(State)) chain->GetColor(text, *member.value);
        return;
    }
    TextToValue(text, *member.value);
}

void GuiConvertStrategy::Convert(const M::Member<TVec2<float>>& member, const TDesC8& text) const {
    if (text.IsEmpty()) return;
    if (text[0] == '$') {
        if (DataSource* chain = ChainOf(State)) chain->GetVec2(text, *member.value);
        return;
    }
    if (!IsScaled(text)) {
        TextToValue(text, *member.value);
        return;
    }
    TVec2<float> v;
    TextToValue(text.Mid(1), v);
    const TVec2<float> f = Scales(State);
    *member.value = TVec2<float>(ScaleByForm(v.x, f.x, text[0]), ScaleByForm(v.y, f.y, text[0]));
}

void GuiConvertStrategy::Convert(const M::Member<TVec3<float>>& member, const TDesC8& text) const {
    if (text.IsEmpty()) return;
    if (text[0] == '$') {
        if (DataSource* chain = ChainOf(State)) chain->GetVec3(text, *member.value);
        return;
    }
    if (!IsScaled(text)) {
        TextToValue(text, *member.value);
        return;
    }
    TVec3<float> v;
    TextToValue(text.Mid(1), v);
    // 'S' scales all three by the smaller factor, 's' gives x and y their own, and z takes the
    // smaller in both. At scale (2, 1.5), 10 10 10 becomes 15 15 15 or 20 15 15.
    const float min = MinScale(State);
    const TVec2<float> f = Scales(State);
    *member.value = text[0] == 'S' ? TVec3<float>(Rounded(v.x * min), Rounded(v.y * min), Rounded(v.z * min))
                                   : TVec3<float>(Rounded(v.x * f.x), Rounded(v.y * f.y), Rounded(v.z * min));
}

void GuiConvertStrategy::Convert(const M::Member<TBox2D<int32_t>>& member, const TDesC8& text) const {
    ConvertBox2D(State, *member.value, text);
}

void GuiConvertStrategy::Convert(const M::Member<TBox2D<float>>& member, const TDesC8& text) const {
    ConvertBox2D(State, *member.value, text);
}

void GuiConvertStrategy::Convert(const M::Member<TBox3D<float>>& member, const TDesC8& text) const {
    TBox3D<float>& box = *member.value;
    if (IsScaled(text)) {
        // The rest is read by every rule of the type, then scaled; z never is.
        Convert(M::Member<TBox3D<float>>{member.name, member.className, member.flags, &box}, text.Mid(1));
        const float min = MinScale(State);
        const TVec2<float> f = Scales(State);
        // 'S' picks one factor for both axes and 's' one per axis, with rounding to nearest in
        // both, so this differs from the 2D boxes, where 'S' rounds up.
        const float fx = text[0] == 'S' ? min : f.x, fy = text[0] == 'S' ? min : f.y;
        box.min.x = Rounded(box.min.x * fx), box.max.x = Rounded(box.max.x * fx);
        box.min.y = Rounded(box.min.y * fy), box.max.y = Rounded(box.max.y * fy);
        return;
    }
    if (!text.IsEmpty() && text[0] == 'r') {
        ReadBox3DNumbers(text.Mid(1), box);
        // The size is turned into a corner after reading: "r10 20 30 40" is read as max (30, 40,
        // 0) and becomes (40, 60, 0).
        box.max = TVec3<float>(box.max.x + box.min.x, box.max.y + box.min.y, box.max.z + box.min.z);
        return;
    }
    ReadBox3DNumbers(text, box);
}

void GuiConvertStrategy::Convert(const M::Member<TQuat<float>>& member, const TDesC8& text) const {
    if (!text.IsEmpty() && text[0] == '?') {
        const variant result = Calculate(text.Mid(1));
        // result stays in a named local because held points into it. A result of another type
        // gives the identity rotation rather than the old value.
        const TQuat<float>* held = tm_private::HeldValue<TQuat<float>>(result);
        *member.value = held ? *held : TQuat<float>(0, 0, 0, 1);
        return;
    }
    TextToValue(text, *member.value);
}

void GuiConvertStrategy::Convert(const M::Member<TMatrix4<float>>& member, const TDesC8& text) const {
    TMatrix4<float>& m = *member.value;
    if (text.IsEmpty()) return;
    if (text[0] == '$') {
        if (DataSource* chain = ChainOf(State)) chain->GetMatrix(text, m);
        return;
    }
    if (text[0] == '?') {
        const variant result = Calculate(text.Mid(1));
        const TMatrix4<float>* held = tm_private::HeldValue<TMatrix4<float>>(result);
        m = held ? *held : TMatrix4<float>();
        return;
    }
    // "Scale:" begins with 'S' but is the scale form, not a scaled text.
    if (IsScaled(text) && !text.StartsWith("Scale:")) {
        Convert(M::Member<TMatrix4<float>>{member.name, member.className, member.flags, &m}, text.Mid(1));
        const float min = MinScale(State);
        const TVec2<float> f = Scales(State);
        // Only the translation entries scale; rotation and size entries stay as read. The
        // recursion lets the rest be any form, so "S10 20" at scale (2, 1.5) moves by (15, 30).
        m.m[12] = Rounded(m.m[12] * (text[0] == 'S' ? min : f.x));
        m.m[13] = Rounded(m.m[13] * (text[0] == 'S' ? min : f.y));
        m.m[14] = Rounded(m.m[14] * min);
        return;
    }
    ReadMatrix(text, m);
}

}  // namespace mirel::tm
