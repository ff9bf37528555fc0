/*
 * Checks how the text of a scene attribute becomes a typed value: scaled numbers, vectors,
 * colours, boxes, matrices, strings, names in a data source, expressions and functor references.
 * Conversions holds the services, a source of named values and the conversion state built over
 * both. Its Read runs a new strategy over one text and returns either the converted value or the
 * starting value it was given, which is how the tests tell "set to zero" from "left alone". The
 * protection folder and the active localizer are shared by the whole process, so the tests that
 * set them also reset them.
 */
#include "Core/Exception.h"
#include "Core/Localizer.h"
#include "DataProvider/CalculatorService.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Scene/GuiXmlCursor.h"
#include "Serialization/DataProtection.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// Conversions of one text into a member of type T, with the given screen factors.
class Conversions {
public:
    // The state receives the address of services and a weak reference to values, so both must
    // outlive it. The scale factors and the calculator are set before the state is created.
    Conversions(float sx = 1.0f, float sy = 1.0f) : values(make_shared<SceneValues>()) {
        services.resolution.ScaleFactor = TVec2<float>(sx, sy);
        services.calculator = make_shared<CalculatorService>();
        services.calculator->RegisterBuiltins();
        state = new GuiConversionState(&services, weak_ptr<DataSource>(values.get()));
    }
    // The state is deleted in the destructor body, which runs before services and values are
    // destroyed, so it never outlives what it refers to.
    ~Conversions() { delete state; }

    // The member is bound to the by-value parameter, so a conversion that declines the text
    // returns the caller's starting value unchanged.
    template <class T>
    T Read(const char* text, T value = T(), uint32_t flags = 0) {
        GuiConvertStrategy strategy(state);
        strategy.Convert(MakeMember("Member", value, flags), TDesC8(text));
        return value;
    }

    LoadServices services;
    // The only owner of the source, since the state refers to it weakly. Tests add their named
    // values here before reading.
    shared_ptr<SceneValues> values;
    GuiConversionState* state = nullptr;
};

std::string Text(const CStringA& s) { return std::string(s.Ptr(), size_t(s.Length())); }

// A leading S or s multiplies by the screen factor and rounds: 10.5 * 1.5 = 15.75 becomes 16, and
// -3 * 1.5 = -4.5 becomes -5. Rounding halves to even would give -4 there and 4 for "S3". Without
// the letter the number is taken as written.
TEST(GuiConvertStrategyTest, ScaledNumbersRoundHalfAwayFromZero) {
    Conversions c(1.5f, 1.5f);
    EXPECT_EQ(c.Read<float>("S10.5"), 16.0f);
    EXPECT_EQ(c.Read<int32_t>("s-3"), -5);
    EXPECT_EQ(c.Read<int32_t>("S0"), 0);
    EXPECT_EQ(c.Read<uint32_t>("S3"), 5u);
    EXPECT_EQ(c.Read<int32_t>("12"), 12);
}

TEST(GuiConvertStrategyTest, VectorsScaleByAxis) {
    Conversions c(1.5f, 2.0f);
    struct Row {
        const char* text;
        TVec2<float> expected;
    };
    // The two letters differ for vectors. With factors 1.5 and 2, "1.1 1.1" becomes 1.65 and 2.2:
    // S rounds both up to 2 and 3, while s rounds to the nearest and gives 2 and 2. Unscaled text
    // keeps its fractions.
    for (const Row& row : {Row{"S3 3", {5, 6}}, Row{"s3 3", {5, 6}}, Row{"S1.1 1.1", {2, 3}},
                           Row{"s1.1 1.1", {2, 2}}, Row{"1.25 -2", {1.25f, -2}}}) {
        EXPECT_EQ(c.Read<TVec2<float>>(row.text), row.expected) << row.text;
    }
    // For three components S uses the x factor throughout, 2 * 1.5 = 3. The small s uses the y
    // factor for y, 2 * 2 = 4, and the x factor again for z.
    EXPECT_EQ(c.Read<TVec3<float>>("S2 2 2"), TVec3<float>(3, 3, 3));
    EXPECT_EQ(c.Read<TVec3<float>>("s2 2 2"), TVec3<float>(3, 4, 3));
}

TEST(GuiConvertStrategyTest, Colours) {
    Conversions c;
    struct Row {
        const char* text;
        uint32_t expected;
    };
    // Short texts are made opaque, so "ff" and "0000ff" give the same blue. "0x0000ff" has eight
    // characters with its prefix and keeps an alpha of 0. Empty text is opaque black and does not
    // keep the starting colour.
    for (const Row& row : {Row{"ff", 0xFF0000FFu}, Row{"800000ff", 0x800000FFu}, Row{"0x0000ff", 0x000000FFu},
                           Row{"0000ff", 0xFF0000FFu}, Row{"", 0xFF000000u}}) {
        EXPECT_EQ(c.Read<Color>(row.text, Color(0x12345678u)).value, row.expected) << row.text;
    }
}

TEST(GuiConvertStrategyTest, BoxForms) {
    Conversions c(1.5f, 2.0f);
    using B = TBox2D<int32_t>;
    const B keep({1, 2}, {3, 4});
    struct Row {
        const char* text;
        B expected;
    };
    // Two numbers are a size from the origin, but a trailing blank turns them into the minimum
    // corner with a zero maximum. An r means corner plus size: 10 + 100 = 110 and 20 + 50 = 70. In
    // "Sr1 1 1 1" the sum comes before the scaling, (1 + 1) * 1.5 = 3; rounding each part first
    // would give 4.
    for (const Row& row : {Row{"100 50", B({0, 0}, {100, 50})}, Row{"100 50 ", B({100, 50}, {0, 0})},
                           Row{"100", B({0, 0}, {100, 0})}, Row{"  1 2 3 4", B({1, 2}, {3, 4})},
                           Row{"r10 20 100 50", B({10, 20}, {110, 70})}, Row{"%50 50", keep}, Row{"", keep},
                           Row{"S1 1", B({0, 0}, {2, 2})}, Row{"s3 3 5 5", B({5, 6}, {8, 10})},
                           Row{"Sr1 1 1 1", B({2, 2}, {3, 4})}}) {
        EXPECT_EQ(c.Read<B>(row.text, keep), row.expected) << row.text;
    }
    // Float boxes keep their fractions when not scaled: 0.5 + 1 = 1.5.
    EXPECT_EQ(c.Read<TBox2D<float>>("r0.5 0.5 1 1"), TBox2D<float>({0.5f, 0.5f}, {1.5f, 1.5f}));

    using B3 = TBox3D<float>;
    const B3 keep3({9, 9, 9}, {9, 9, 9});
    struct Row3 {
        const char* text;
        B3 expected;
    };
    // Four numbers are a flat box with z at 0, five fit no form and change nothing, and text that
    // is no number reads as zeros. Scaling leaves z alone here, unlike in a three-component
    // vector: "s1 1 1 2 2 2" ends at 3, 4 and 2.
    for (const Row3& row : {Row3{"1 2 3", B3({0, 0, 0}, {1, 2, 3})}, Row3{"1 2 3 ", B3({1, 2, 3}, {0, 0, 0})},
                            Row3{"7", B3({0, 0, 0}, {7, 7, 0})}, Row3{"1 2 3 4", B3({1, 2, 0}, {3, 4, 0})},
                            Row3{"1 2 3 4 5", keep3}, Row3{"abc", B3({0, 0, 0}, {0, 0, 0})}, Row3{"", keep3},
                            Row3{"r1 2 3 10 20 30", B3({1, 2, 3}, {11, 22, 33})},
                            Row3{"s1 1 1 2 2 2", B3({2, 2, 1}, {3, 4, 2})}}) {
        EXPECT_EQ(c.Read<B3>(row.text, keep3), row.expected) << row.text;
    }
}

TEST(GuiConvertStrategyTest, MatrixForms) {
    Conversions c(1.5f, 2.0f);
    // Filling each cell with 9 shows which cells a form writes and which it leaves alone.
    TMatrix4<float> filled;
    for (int i = 0; i < 16; ++i) filled.m[i] = 9;

    // One to three numbers are a translation in cells 12 to 14 of an identity matrix; the old
    // content is replaced.
    TMatrix4<float> translation = TMatrix4<float>::Identity();
    translation.m[12] = 5;
    EXPECT_EQ(c.Read<TMatrix4<float>>("5", filled), translation);
    translation.m[13] = 6, translation.m[14] = 7;
    EXPECT_EQ(c.Read<TMatrix4<float>>("5 6 7", filled), translation);
    EXPECT_EQ(c.Read<TMatrix4<float>>("RotateZ:0", filled), TMatrix4<float>::Identity());

    // Scale is different: it writes only the diagonal cells it has numbers for, so the other cells
    // still hold 9.
    TMatrix4<float> scaled = filled;
    scaled.m[0] = 2, scaled.m[5] = 3;
    EXPECT_EQ(c.Read<TMatrix4<float>>("Scale:2 3", filled), scaled);

    // Five numbers are the 3-by-4 form with the rest 0.
    TMatrix4<float> rows;
    // The numbers fill three cells of each group of four, so the fourth number lands in cell 4 and
    // cell 3 stays 0. The last cell is set to 1.
    rows.m[0] = 1, rows.m[1] = 2, rows.m[2] = 3, rows.m[4] = 4, rows.m[5] = 5, rows.m[15] = 1;
    EXPECT_EQ(c.Read<TMatrix4<float>>("1 2 3 4 5", filled), rows);
    EXPECT_EQ(c.Read<TMatrix4<float>>("5 ", filled), filled);  // trailing blank: text left
    EXPECT_EQ(c.Read<TMatrix4<float>>("", filled), filled);

    // The z shift uses the x factor, 10 * 1.5 = 15, while y uses its own, 10 * 2 = 20.
    TMatrix4<float> moved = TMatrix4<float>::Identity();
    moved.m[12] = 15, moved.m[13] = 20, moved.m[14] = 15;
    EXPECT_EQ(c.Read<TMatrix4<float>>("s10 10 10", filled), moved);
}

// Empty text resets numbers and quaternions to zero, but strings and vectors keep their value.
// Code that relies on an empty attribute meaning "no change" depends on the type of the member.
TEST(GuiConvertStrategyTest, EmptyTextRules) {
    Conversions c;
    EXPECT_EQ(c.Read<int32_t>("", 7), 0);
    EXPECT_EQ(c.Read<float>("", 7.0f), 0.0f);
    EXPECT_EQ(c.Read<TQuat<float>>("", TQuat<float>(1, 2, 3, 4)), TQuat<float>(0, 0, 0, 0));
    EXPECT_EQ(Text(c.Read<CStringA>("", CStringA("kept"))), "kept");
    EXPECT_EQ(c.Read<CString>("", CString::FromUtf8("kept")), CString::FromUtf8("kept"));
    EXPECT_EQ(c.Read<TVec2<float>>("", TVec2<float>(1, 2)), TVec2<float>(1, 2));
}

TEST(GuiConvertStrategyTest, DataSourceNamesAndExpressions) {
    Conversions c;
    // Names asked for with a dollar sign are stored with it, whereas the string ids behind an @
    // are stored without it.
    c.values->ints["$w"] = 42;
    c.values->reals["$css:Alpha"] = 0.5f;
    c.values->colors["$c"] = Color(0x11223344u);
    c.values->vec2s["$v"] = TVec2<float>(3, 4);
    c.values->strings["Title"] = "Hello";
    c.values->strings["Key"] = "key_id";

    EXPECT_EQ(c.Read<int32_t>("$w"), 42);
    EXPECT_EQ(c.Read<int32_t>("$missing", 9), 9);  // unanswered: unchanged
    EXPECT_EQ(c.Read<float>("$css:Alpha"), 0.5f);
    EXPECT_EQ(c.Read<Color>("$c").value, 0x11223344u);
    EXPECT_EQ(c.Read<TVec2<float>>("$v"), TVec2<float>(3, 4));
    EXPECT_EQ(c.Read<int32_t>("?2*3+1"), 7);
    EXPECT_EQ(c.Read<float>("?1+0.5"), 1.5f);
    EXPECT_EQ(c.Read<TQuat<float>>("?1"), TQuat<float>(0, 0, 0, 1));  // not a quaternion: identity
    // The @ takes the rest as a string source, and that rest may itself be an expression: the
    // integer 2 is turned into text.
    EXPECT_EQ(Text(c.Read<CStringA>("@?1+1")), "2");
    EXPECT_EQ(Text(c.Read<CStringA>("@Key")), "key_id");
    EXPECT_EQ(Text(c.Read<CStringA>("plain")), "plain");

    // A missing $ name leaves the member alone, but a missing @ id throws, and the message gives
    // the id without its @.
    try {
        c.Read<CStringA>("@Nope");
        FAIL() << "an unknown string id must throw";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message, "TMCHECKM: CStringA value not found: Nope");
    }
}

TEST(GuiConvertStrategyTest, ProtectedStringsAreDecryptedFirst) {
    ScratchFolder keys;
    // The folder is set before the strings are protected, so that protecting and reading work with
    // the same keys.
    SetDataProtectionFolder(TDesC8(keys.Root().c_str()));
    Conversions c;
    c.values->strings["Key"] = "key_id";
    const CStringA secret = ProtectString("secret");
    // Decryption comes before the @ rule, so this text first becomes "@Key" and is then looked up
    // to give "key_id".
    const CStringA id = ProtectString("@Key");
    LogCapture log;
    EXPECT_EQ(Text(c.Read<CStringA>(secret.Ptr(), CStringA(), MemberFlags::Protected)), "secret");
    EXPECT_EQ(Text(c.Read<CStringA>(id.Ptr(), CStringA(), MemberFlags::Protected)), "key_id");
    EXPECT_TRUE(log.Lines().empty());
    // Plain text in a protected member is still accepted, but leaves a warning that names the
    // member.
    EXPECT_EQ(Text(c.Read<CStringA>("plain", CStringA(), MemberFlags::Protected)), "plain");
    EXPECT_TRUE(log.Contains("W: Protected value stored unencrypted: Member"));
    SetDataProtectionFolder(TDesC8());
}

TEST(GuiConvertStrategyTest, WideLiteralsAreTranslated) {
    Conversions c;
    c.values->strings["$title"] = "From source";
    auto localizer = make_shared<COrbLocalizer>();
    localizer->Load(TDesC8("greeting|Welcome\n"));
    // A wide literal is itself the key for the translation: "greeting" becomes "Welcome", and a
    // key without an entry passes through unchanged. Values taken from a $ name come from the
    // source.
    SetActiveLocalizer(localizer);
    EXPECT_EQ(c.Read<CString>("greeting"), CString::FromUtf8("Welcome"));
    EXPECT_EQ(c.Read<CString>("other"), CString::FromUtf8("other"));
    EXPECT_EQ(c.Read<CString>("$title"), CString::FromUtf8("From source"));
    SetActiveLocalizer(nullptr);
}

TEST(GuiConvertStrategyTest, FunctorReferences) {
    auto values = make_shared<SceneValues>();
    values->strings["a:b"] = "42";
    // The chain is weak, so values must stay alive for the whole test.
    const weak_ptr<DataSource> chain(values.get());

    struct Row {
        const char* text;
        const char* asked;  // the name GetFunctor receives; null: none asked
    };
    // A question mark with parentheses is replaced by the string of that name before the source is
    // asked: "a:b" holds "42", so "f:?(a:b)" asks for "f:42". An unknown name leaves nothing in
    // its place, giving "f:".
    for (const Row& row : {Row{"Delayed:Run(1)", "Delayed:Run(1)"}, Row{"Play", "Play"},
                           Row{"f:?(a:b)", "f:42"}, Row{"g(?a:b)", "g42"}, Row{"f:?(x)", "f:"},
                           Row{"DoNothing", nullptr}}) {
        // Cleared for each row, so the front entry is the first name asked for by this row.
        values->functors.clear();
        ResolveFunctorReference(TDesC8(row.text), chain);
        if (row.asked) {
            ASSERT_FALSE(values->functors.empty()) << row.text;
            EXPECT_EQ(values->functors.front(), row.asked) << row.text;
        } else {
            EXPECT_TRUE(values->functors.empty()) << row.text;
        }
    }
    // DoNothing yields a callable functor without asking the source, so it is not the same as an
    // empty one.
    EXPECT_TRUE(ResolveFunctorReference("DoNothing", chain));
    values->functors.clear();
    EXPECT_TRUE(ResolveFunctorReference("OneTime:Go", chain));
}

}  // namespace
}  // namespace mirel::tm
