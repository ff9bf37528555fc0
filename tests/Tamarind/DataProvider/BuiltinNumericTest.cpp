// The numeric, vector, matrix, box and random built-ins, called by name from
// expressions.
#include "Core/Random.h"
#include "Core/Referenced.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "DataProvider/BuiltinFunctions.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "SceneGraph/Volume.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SameVariant.h"
#include "TestSupport/ValueProvider.h"

#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <utility>

namespace mirel {
namespace {

using tm::variant;
using Vec2 = tm::TVec2<float>;
using Vec3 = tm::TVec3<float>;
using Vec4 = tm::TVec4<float>;
using Quat = tm::TQuat<float>;
using Matrix = tm::TMatrix4<float>;

// Runs one-line expressions through a CalculatorService and compares the resulting variant, and
// what was logged, with tables of expectations. The fixture registers the functions listed here
// under their expression names and supplies a provider for bare names such as Time; Eval joins the
// two in tm::Calculate. Accepted calls must give the expected value, while rejected calls must
// give an empty variant plus a logged assertion. The random test also writes the shared generator
// state, so it saves and restores it around the one predictable draw.
struct Entry {
    const char* name;
    tm::ValueFunction function;
};

// Expression names need not match the C++ names: Mod runs VModulo and GetOrigin runs MatGetOrigin.
// SetUp registers these entries rather than the whole built-in table, so a new case in this
// fixture also needs its function in this list.
const Entry kFunctions[] = {
    {"Min", &tm::tm_private::VMin},
    {"Max", &tm::tm_private::VMax},
    {"Lerp", &tm::tm_private::VLerp},
    {"Dot", &tm::tm_private::VDot},
    {"Vec2", &tm::tm_private::VVec2},
    {"Vec3", &tm::tm_private::VVec3},
    {"Vec4", &tm::tm_private::VVec4},
    {"Quat", &tm::tm_private::VQuat},
    {"Scale", &tm::tm_private::VScale},
    {"Sign", &tm::tm_private::VSign},
    {"Rand", &tm::tm_private::VRand},
    {"RandPassword", &tm::tm_private::VRandPassword},
    {"RandSeed", &tm::tm_private::VRandSeed},
    {"Mod", &tm::tm_private::VModulo},
    {"Div", &tm::tm_private::VDivision},
    {"Round", &tm::tm_private::VRound},
    {"StringIdRoundBy", &tm::tm_private::VStringIdRoundBy},
    {"DegToRad", &tm::tm_private::VDegToRad},
    {"RadToDeg", &tm::tm_private::VRadToDeg},
    {"MatTranslate", &tm::tm_private::VMatTranslate},
    {"MatRotateX", &tm::tm_private::VMatRotateX},
    {"MatRotateY", &tm::tm_private::VMatRotateY},
    {"MatRotateZ", &tm::tm_private::VMatRotateZ},
    {"MatRotateAxis", &tm::tm_private::VMatRotateAxis},
    {"MatScale", &tm::tm_private::VMatScale},
    {"GetOrigin", &tm::tm_private::MatGetOrigin},
    {"BoxPx", &tm::tm_private::BoxPx},
};

// Expected matrix for a move: starts from identity and overwrites elements 12 to 14, which puts
// the offset in the last group of four. GetOrigin(MatTranslate(1, 2, 3)) is expected to give
// Vec3(1, 2, 3) from that layout.
Matrix Translation(float x, float y, float z) {
    Matrix m = Matrix::Identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Writes the four diagonal elements alone, at steps of five in the flat array; the other twelve
// keep what Matrix's default constructor gives them.
Matrix Diagonal(float x, float y, float z) {
    Matrix m;
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    // The homogeneous element stays 1 whatever the scale, so MatScale(2) has 2, 2, 2, 1 on its
    // diagonal.
    m.m[15] = 1.0f;
    return m;
}

// Stores the corners as given, without sorting them: BoxPx(Vec2(1, 2), 5) expects a minimum of (1,
// 2, 0) with a maximum of (0, 0, 0), where the maximum is the smaller.
tm::VolumeBox Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    tm::VolumeBox box;
    box.MinX.Value = x0;
    box.MinY.Value = y0;
    box.MinZ.Value = z0;
    box.MaxX.Value = x1;
    box.MaxY.Value = y1;
    box.MaxZ.Value = z1;
    return box;
}

// Takes both vectors explicitly, so a case that passes Vec3() as second states that Scale(2, 3, 4)
// fills just the first one, with (2, 3, 4).
tm::TScale<float> ScaleOf(Vec3 scale, Vec3 second) {
    tm::TScale<float> s;
    s.scale = scale;
    s.second = second;
    return s;
}

// Google Test builds a new fixture for each test, so registered functions and provider values are
// not carried from one test to the next.
class BuiltinNumericTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = tm::make_shared<tm::CalculatorService>();
        for (const Entry& e : kFunctions) service->RegisterValueFunction(e.name, e.function);
        provider = tm::make_shared<ValueProvider>();
        // The same float literal as pi in the Results test, so the quaternion case computes its
        // expectation from the same angle.
        provider->values["HalfTurn"] = 3.14159265f;
        // Times reach the expressions by name. 100 is 14 * 7 + 2, so Mod(Time, 7) gives 2, and
        // -100 gives -2 because the remainder takes the sign of the dividend.
        provider->values["Time"] = tm::UtcTime(100);
        provider->values["NegativeTime"] = tm::UtcTime(-100);
        // Halfway between these two colours the channels are 1.5, 5, 127.5 and 128. The expected
        // 1, 5, 127, 128 shows that fractions are cut, not rounded.
        provider->values["From"] = tm::Color::FromRGBA(0, 10, 255, 1);
        provider->values["To"] = tm::Color::FromRGBA(3, 0, 0, 255);
    }

    // Hands the calculator a pointer and a length into text, which the caller's string keeps valid
    // for the whole call, and a weak pointer to the provider.
    variant Eval(const std::string& text) {
        return tm::Calculate(service, tm::weak_ptr<tm::DataSource>(provider.get()),
                             tm::TDesC8(text.data(), int32_t(text.size())));
    }

    tm::shared_ptr<tm::CalculatorService> service;
    // The owning reference: Eval passes on a weak one, so this member must stay set while
    // expressions are evaluated.
    tm::shared_ptr<ValueProvider> provider;
};

// One expression and its expected variant. The literal fixes the type as well as the number:
// Div(7, 2) expects the int 3, Max(3, 2.5) the float 3.0f.
struct Case {
    std::string text;
    variant expected;
};

// Div works on integers: 7.5 and 0.5 become 7 and 0, and a zero divisor gives 0 rather than a
// failure. Round takes halves away from zero, 2.5 to 3 and -2.5 to -3. StringIdRoundBy keeps the
// requested number of decimals, so 9.999 with 2 carries into 10.00; with 0 decimals the point
// itself remains in the text.
TEST_F(BuiltinNumericTest, Results) {
    // The expected result of a matrix constructor given a count it does not take, as in
    // MatTranslate(1): an empty variant with nothing logged.
    const variant empty;
    const float pi = 3.14159265f;
    // Two vectors give the rotation from one to the other: x to y is a quarter turn about z, so z
    // and w are the sine and cosine of 45 degrees, both 1/sqrt(2). Opposite vectors expect the
    // identity. With an axis and an angle the axis is used unnormalised, so length 2 doubles the
    // sine: z is 2 * sin(pi / 2) = 2.
    const Case cases[] = {
        // Numbers.
        {"Min(3, 2.5)", 2.5f},
        {"Max(3, 2.5)", 3.0f},
        {"Min('5', 7)", 0.0f},  // text is not read as a number
        {"Div(7, 2)", 3},
        {"Div(7.9, 2.1)", 3},
        {"Div(-7.9, 2)", -3},
        {"Div(-7, 2)", -3},
        {"Div(7, 0)", 0},
        {"Div(7.5, 0.5)", 0},
        {"Mod(-7.5, 2)", -1.5f},
        {"Mod(7.5, 2)", 1.5f},
        {"Mod(-7, 2)", -1},
        {"Mod(7, 0)", 0},
        {"Mod(Time, 7)", tm::UtcTime(2)},
        {"Mod(NegativeTime, 7)", tm::UtcTime(-2)},
        {"Mod(Time, 0)", tm::UtcTime(0)},
        {"Round(2.5)", 3.0f},
        {"Round(-2.5)", -3.0f},
        {"Round(0)", 0.0f},
        {"Round(-0.3)", 0.0f},
        {"Round(2.4)", 2.0f},
        {"Sign(0)", 0.0f},
        {"Sign(-3)", -1.0f},
        {"Sign(0.25)", 1.0f},
        {"DegToRad(180)", float(180.0 * 0.017453292519943295)},
        {"RadToDeg(1)", float(57.29577951308232)},
        {"StringIdRoundBy(3.14159, 2)", tm::CStringA("3.14")},
        {"StringIdRoundBy(12.5, 1)", tm::CStringA("12.5")},
        {"StringIdRoundBy(2.675, 0)", tm::CStringA("3.")},
        {"StringIdRoundBy(9.999, 2)", tm::CStringA("10.00")},
        {"StringIdRoundBy(0.5, 2)", tm::CStringA("0.50")},
        {"StringIdRoundBy(-3.14159, 2)", tm::CStringA("-3.14")},
        {"Lerp(0, 10, 0.25)", 2.5f},
        {"Lerp(Vec2(0, 2), Vec2(2, 4), 0.5)", Vec2(1.0f, 3.0f)},
        {"Lerp(Vec3(0, 0, 0), Vec3(2, 4, 8), 0.25)", Vec3(0.5f, 1.0f, 2.0f)},
        {"Lerp(From, To, 0.5)", tm::Color::FromRGBA(1, 5, 127, 128)},
        {"Lerp(Quat(0, 0, 0, 1), Quat(0, 0, 0, 1), 0.5)", Quat(0.0f, 0.0f, 0.0f, 1.0f)},
        {"Dot(Vec2(1, 2), Vec2(3, 4))", 11.0f},
        {"Dot(Vec3(1, 2, 3), Vec3(4, 5, 6))", 32.0f},
        // Vectors, rotations and scales.
        {"Vec2(1, '2.5')", Vec2(1.0f, 2.5f)},
        {"Vec3(1, 2, 3)", Vec3(1.0f, 2.0f, 3.0f)},
        {"Vec4(1, 2, 3, 4)", Vec4(1.0f, 2.0f, 3.0f, 4.0f)},
        {"Quat(1, 2, 3, 4)", Quat(1.0f, 2.0f, 3.0f, 4.0f)},
        {"Quat(Vec3(1, 0, 0), Vec3(1, 0, 0))", Quat(0.0f, 0.0f, 0.0f, 1.0f)},
        {"Quat(Vec3(1, 0, 0), Vec3(-1, 0, 0))", Quat(0.0f, 0.0f, 0.0f, 1.0f)},
        {"Quat(Vec3(1, 0, 0), Vec3(0, 1, 0))",
         Quat(0.0f, 0.0f, 1.0f / std::sqrt(2.0f), 1.0f / std::sqrt(2.0f))},
        {"Quat(Vec3(0, 0, 2), HalfTurn)", Quat(0.0f, 0.0f, 2.0f * std::sin(pi / 2.0f), std::cos(pi / 2.0f))},
        {"Scale()", tm::TScale<float>()},
        {"Scale(Vec3(1, 2, 3))", ScaleOf(Vec3(1.0f, 2.0f, 3.0f), Vec3())},
        {"Scale(Vec3(1, 2, 3), Vec3(4, 5, 6))", ScaleOf(Vec3(1.0f, 2.0f, 3.0f), Vec3(4.0f, 5.0f, 6.0f))},
        {"Scale(2, 3, 4)", ScaleOf(Vec3(2.0f, 3.0f, 4.0f), Vec3())},
        // Matrices and boxes.
        {"MatTranslate(Vec3(1, 2, 3))", Translation(1.0f, 2.0f, 3.0f)},
        {"MatTranslate(1, 2)", Translation(1.0f, 2.0f, 0.0f)},
        {"MatTranslate(1, 2, 3, 4)", Translation(1.0f, 2.0f, 3.0f)},
        {"MatTranslate(1)", empty},
        {"MatTranslate()", empty},
        {"MatRotateX()", empty},
        {"MatRotateX(1, 2)", empty},
        {"MatRotateY()", empty},
        {"MatRotateZ(1, 2)", empty},
        {"MatRotateAxis(Vec3(0, 0, 1))", empty},
        {"MatScale(2)", Diagonal(2.0f, 2.0f, 2.0f)},
        {"MatScale(Vec3(1, 2, 3))", Diagonal(1.0f, 2.0f, 3.0f)},
        {"MatScale(1, 2, 3)", Diagonal(1.0f, 2.0f, 3.0f)},
        {"MatScale(1, 2)", empty},
        {"GetOrigin(MatTranslate(1, 2, 3))", Vec3(1.0f, 2.0f, 3.0f)},
        {"BoxPx(Vec2(1, 2), Vec2(3, 4))", Box(1, 2, 0, 3, 4, 0)},
        {"BoxPx(Vec2(1, 2))", Box(1, 2, 0, 1, 2, 0)},
        {"BoxPx(Vec2(1, 2), 5)", Box(1, 2, 0, 0, 0, 0)},
        {"BoxPx(Vec3(1, 2, 3), Vec3(4, 5, 6))", Box(1, 2, 3, 4, 5, 6)},
        {"BoxPx(Vec3(1, 2, 3), Vec2(4, 5))", Box(1, 2, 3, 0, 0, 0)},
        {"BoxPx(100, 50)", Box(0, 0, 0, 100, 50, 0)},
        {"BoxPx(7)", Box(0, 0, 0, 7, 7, 0)},
        // Random values.
        {"RandSeed(23)", 0.261184633f},
        {"RandSeed(3)", 0.261184633f},
        {"RandSeed(0)", 0.258097857f},
        {"RandSeed(39)", 0.645568371f},
        {"Rand(5, 5)", 5.0f},
        {"RandPassword(0)", tm::CString()},
        {"RandPassword(-2)", tm::CString()},
    };
    for (const Case& c : cases) {
        // Created inside the loop, so the size checked below counts the lines of this case alone.
        LogCapture log;
        // Nonfatal checks let the remaining cases run, and the expression text in the message
        // tells which one failed.
        EXPECT_TRUE(SameVariant(Eval(c.text), c.expected)) << c.text;
        EXPECT_EQ(log.Size(), 0u) << c.text << "\n" << log.Text();
    }
}

// The type of the first argument picks the branch in Dot and Lerp, and the next one must then have
// exactly that type: Dot(1, 2) finds no branch for int, while Dot(Vec2(1, 2), 3) gets as far as
// casting 3 to TVec2 and fails there.
TEST_F(BuiltinNumericTest, Failures) {
    struct Failure {
        std::string text;
        std::string message;   // after "TMCHECKM: "
        std::string function;  // empty: not checked
    };
    const Failure failures[] = {
        {"Min(1)", "number_of_arguments == 2", "tm::tm_private::VMin"},
        {"Max(1, 2, 3)", "number_of_arguments == 2", "tm::tm_private::VMax"},
        {"Mod(1)", "number_of_arguments == 2", "tm::tm_private::VModulo"},
        {"Div()", "number_of_arguments == 2", "tm::tm_private::VDivision"},
        {"Sign()", "number_of_arguments == 1", "tm::tm_private::VSign"},
        {"Round(1, 2)", "number_of_arguments == 1", "tm::tm_private::VRound"},
        {"DegToRad()", "number_of_arguments == 1", "tm::tm_private::VDegToRad"},
        {"RadToDeg()", "number_of_arguments == 1", "tm::tm_private::VRadToDeg"},
        {"StringIdRoundBy(1)", "number_of_arguments == 2", "tm::tm_private::VStringIdRoundBy"},
        {"Lerp(1, 2)", "number_of_arguments == 3", "tm::tm_private::VLerp"},
        {"Dot(1)", "number_of_arguments == 2", "tm::tm_private::VDot"},
        {"Vec2(1)", "number_of_arguments == 2", "tm::tm_private::VVec2"},
        {"Vec3(1, 2)", "number_of_arguments == 3", "tm::tm_private::VVec3"},
        {"Vec4(1, 2, 3)", "number_of_arguments == 4", "tm::tm_private::VVec4"},
        {"GetOrigin()", "number_of_arguments == 1", "tm::tm_private::MatGetOrigin"},
        {"BoxPx()", "number_of_arguments == 1 || number_of_arguments == 2", "tm::tm_private::BoxPx"},
        {"BoxPx(1, 2, 3)", "number_of_arguments == 1 || number_of_arguments == 2", "tm::tm_private::BoxPx"},
        {"RandSeed()", "number_of_arguments == 1", "tm::tm_private::VRandSeed"},
        {"RandPassword()", "number_of_arguments == 1", "tm::tm_private::VRandPassword"},
        {"Scale(1, 2, 3, 4)", "number_of_arguments >= 0 && number_of_arguments <= 3", "tm::tm_private::VScale"},
        {"Quat(1, 2, 3)", "Quat: unknown number of arguments", "tm::tm_private::VQuat"},
        {"Rand(1, 2, 3)", "unknown number of arguments", "tm::tm_private::VRand"},
        {"Dot(1, 2)", "unknown type", "tm::tm_private::VDot"},
        {"RandPassword(5000)", "RandPassword: length above 4096", "tm::tm_private::VRandPassword"},
        // Exact casts.
        {"Dot(Vec2(1, 2), 3)", "Variant cannot be casted from: int, to: class tm::TVec2<float>", ""},
        {"Lerp(Vec3(1, 2, 3), 1, 0.5)", "Variant cannot be casted from: int, to: class tm::TVec3<float>", ""},
        {"Quat(1, 2)", "Variant cannot be casted from: int, to: class tm::TVec3<float>", ""},
        {"Scale(1)", "Variant cannot be casted from: int, to: class tm::TVec3<float>", ""},
        {"MatRotateAxis(1, 2)", "Variant cannot be casted from: int, to: class tm::TVec3<float>", ""},
        {"GetOrigin(1)", "Variant cannot be casted from: int, to: class tm::TMatrix4<float>", ""},
    };
    for (const Failure& f : failures) {
        LogCapture log;
        EXPECT_TRUE(Eval(f.text).IsEmpty()) << f.text;
        // The message is anchored on both sides, by the TMCHECKM prefix and by the File field.
        // Without the second anchor, number_of_arguments == 1 would also match the longer
        // condition of BoxPx that starts the same way.
        EXPECT_TRUE(log.ContainsText("E: Assert: TMCHECKM: " + f.message + "; File: ")) << f.text << "\n"
                                                                                      << log.Text();
        if (!f.function.empty()) {
            // Ends at the colon after the path, so whatever the log prints behind it is not fixed
            // by the test.
            EXPECT_TRUE(log.ContainsText("; File: Tamarind\\Source\\DataProvider\\Calculator:")) << f.text;
            EXPECT_TRUE(log.ContainsText("; Function: " + f.function)) << f.text << "\n" << log.Text();
        }
    }
}

// The rotation constructors: cosines and sines in the rows of the axes they turn.
TEST_F(BuiltinNumericTest, Rotations) {
    const float c = std::cos(0.7f), s = std::sin(0.7f);
    // Turns pairs of flat index and value into a matrix; the index is row * 4 + column, so 6 is
    // row 1, column 2. Elements that are not listed keep their default, except the last, which is
    // set to 1.
    const auto matrix = [](std::initializer_list<std::pair<int, float>> elements) {
        Matrix m;
        m.m[15] = 1.0f;
        for (const auto& [index, value] : elements) m.m[index] = value;
        return m;
    };
    // About x, rows 1 and 2 carry (c, s) and (-s, c) at 5, 6, 9 and 10. About y the signs sit the
    // other way round: -s comes first, at 2, and s at 8.
    const Case rotations[] = {
        {"MatRotateX(0.7)", matrix({{0, 1.0f}, {5, c}, {6, s}, {9, -s}, {10, c}})},
        {"MatRotateY(0.7)", matrix({{0, c}, {2, -s}, {5, 1.0f}, {8, s}, {10, c}})},
        {"MatRotateZ(0.7)", matrix({{0, c}, {1, s}, {4, -s}, {5, c}, {10, 1.0f}})},
    };
    for (const Case& r : rotations) EXPECT_TRUE(SameVariant(Eval(r.text), r.expected)) << r.text;

    // About z given as an axis: the same matrix as MatRotateZ, up to rounding.
    const variant axis = Eval("MatRotateAxis(Vec3(0, 0, 1), 0.7)");
    const variant z = Eval("MatRotateZ(0.7)");
    // Fatal, because the casts in the loop below need a matrix; an empty variant from a failed
    // call stops the test here.
    ASSERT_EQ(axis.GetType(), tm::TypeOf<Matrix>());
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(tm::variant_cast<Matrix>(axis).m[i], tm::variant_cast<Matrix>(z).m[i], 1e-6f) << i;
}

// Rand draws from the shared generator state; RandPassword from the system.
TEST_F(BuiltinNumericTest, RandomValues) {
    // A reference to the generator that Rand itself uses, so the assignments below change what the
    // next expression draws.
    tm::RandomState& state = tm::GetRandomState();
    // A copy, not a reference, so that it still holds the old state after the reset on the next
    // line.
    const tm::RandomState saved = state;
    state = tm::RandomState();
    state.words[1] = 0x80000000u;  // the next draw: index 1, words[1] ^ words[4]
    // A word of 0x80000000 is half of the 32-bit range, so an upper bound of 10 gives 5.0f.
    EXPECT_TRUE(SameVariant(Eval("Rand(10)"), 5.0f));
    EXPECT_EQ(state.index, 1u);
    // The EXPECT checks above do not leave the function when they fail, so the restore still runs.
    // An ASSERT placed between the reset and this line could skip it and leave later tests with
    // the altered state.
    state = saved;

    const struct {
        const char* text;
        float low, high;
    } ranges[] = {{"Rand()", 0.0f, 1.0f}, {"Rand(10)", 0.0f, 10.0f}, {"Rand(-4, -2)", -4.0f, -2.0f}};
    // One draw per range, so these rows check type and bounds, not distribution. Both ends are
    // accepted, and the result is a float even where the arguments are ints.
    for (const auto& r : ranges) {
        const variant v = Eval(r.text);
        ASSERT_EQ(v.GetType(), tm::TypeOf<float>()) << r.text;
        EXPECT_GE(tm::variant_cast<float>(v), r.low) << r.text;
        EXPECT_LE(tm::variant_cast<float>(v), r.high) << r.text;
    }

    // RandPassword(2.5) expects 3 characters: the length is rounded, as Round(2.5) gives 3, not
    // cut to 2. 4096 is the longest length accepted; the failure table takes 5000 for the other
    // side of the limit.
    const struct {
        const char* text;
        int length;
    } passwords[] = {{"RandPassword(8)", 8}, {"RandPassword(2.5)", 3}, {"RandPassword(4096)", 4096}};
    for (const auto& p : passwords) {
        const variant v = Eval(p.text);
        ASSERT_EQ(v.GetType(), tm::TypeOf<tm::CString>()) << p.text;
        const tm::CString& text = tm::variant_cast<tm::CString>(v);
        // Checked before the characters, since an empty text would pass the loop below without
        // testing one.
        ASSERT_EQ(text.Length(), p.length) << p.text;
        for (int i = 0; i < text.Length(); ++i) {
            // The digits are lowercase hexadecimal in 16-bit units; an uppercase A to F fails the
            // test.
            const char16_t ch = text[i];
            EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f')) << p.text;
        }
    }
    // 32 random digits twice alike would mean the source is not random.
    EXPECT_FALSE(tm::variant_cast<tm::CString>(Eval("RandPassword(32)")) ==
                 tm::variant_cast<tm::CString>(Eval("RandPassword(32)")));
}

}  // namespace
}  // namespace mirel
