// Loose readings of expression values: truth, integers, reals and wide text.
#include "Core/Localizer.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "DataProvider/ValueConversions.h"
#include "TestSupport/ValueProvider.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace mirel {
namespace {

using tm::variant;
namespace tp = tm::tm_private;

variant Text(const char* text) { return tm::CStringA(text); }
// Both branches yield a value of provider type, so the false case tests a null pointer inside the
// variant and not an empty variant.
variant Provider(bool present) {
    return present ? tm::shared_ptr<tm::SceneDataProvider>(new ValueProvider())
                   : tm::shared_ptr<tm::SceneDataProvider>();
}

struct TruthCase {
    const char* label;
    variant value;
    bool expected;
};

TEST(Conversions, IsTrue) {
    // Reals are tested by size against 2^-23, with the bound itself still false: 1e-7 is false,
    // 2e-7 is true, and -1 is true despite its sign. Text counts by its leading number, so "3x" is
    // true but "true" is false. The 64-bit rows have only zeros in their low 32 bits and would
    // read as false if they were cut to an int.
    const TruthCase cases[] = {
        {"empty", variant(), false},
        {"bool true", true, true},
        {"bool false", false, false},
        {"float 1e-7 below 2^-23", 1e-7f, false},
        {"float 2^-23 itself", 1.1920929e-7f, false},
        {"float 2e-7", 2e-7f, true},
        {"float -1", -1.0f, true},
        {"text 0", Text("0"), false},
        {"text abc", Text("abc"), false},
        {"text true", Text("true"), false},
        {"text 12", Text("12"), true},
        {"text 3x", Text("3x"), true},
        {"int 0", 0, false},
        {"int -4", -4, true},
        {"int64 2^32", int64_t(1) << 32, true},
        {"unsigned 64-bit 2^40", uint64_t(1) << 40, true},
        {"short -1", short(-1), true},
        {"colour 0", tm::Color(0u), false},
        {"null provider", Provider(false), false},
        {"provider", Provider(true), true},
        {"vector", tm::TVec2<float>(1, 1), false},
    };
    for (const TruthCase& c : cases) EXPECT_EQ(tp::IsTrue(c.value), c.expected) << c.label;
}

// R is the return type of the conversion under test, so the expected value is held at full width.
template <class R>
struct NumberCase {
    const char* label;
    variant value;
    R expected;
};

TEST(Conversions, VariantToInt) {
    // Floats, 64-bit integers and text read as 0 here instead of being converted. The 32-bit kinds
    // keep their bits, so the colour word FF000000 comes out as -16777216.
    const NumberCase<int32_t> cases[] = {
        {"float is not converted", 3.7f, 0},
        {"unsigned short zero-extended", uint16_t(65535), 65535},
        {"short sign-extended", short(-1), -1},
        {"colour word", tm::Color(0xFF000000u), int32_t(0xFF000000u)},
        {"unsigned int bits", 0xFFFFFFFFu, -1},
        {"bool", true, 1},
        {"int64 reads 0", int64_t(5), 0},
        {"text reads 0", Text("12"), 0},
        {"empty", variant(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(tp::VariantToInt(c.value), c.expected) << c.label;
}

TEST(Conversions, VariantToInt64) {
    // Truncation goes toward zero, so -2.9 gives -2 and not -3. The out-of-range and NaN rows pin
    // down results that a plain C++ cast leaves undefined. 4000000000 would turn into -294967296
    // if it passed through a signed int, and a time of 2^32 + 5 keeps only its low word, 5.
    const NumberCase<int64_t> cases[] = {
        {"float truncated", -2.9f, -2},
        {"float beyond range", 1e30f, std::numeric_limits<int64_t>::max()},
        {"float NaN", std::nanf(""), 0},
        {"text with trailing letters", Text("42abc"), 42},
        {"unsigned 2^63 by bits", uint64_t(1) << 63, std::numeric_limits<int64_t>::min()},
        {"unsigned int zero-extended", 4000000000u, 4000000000LL},
        {"int", -5, -5},
        {"time by its low word", tm::UtcTime((int64_t(1) << 32) + 5), 5},
    };
    for (const auto& c : cases) EXPECT_EQ(tp::VariantToInt64(c.value), c.expected) << c.label;
}

TEST(Conversions, UnsignedReadings) {
    // An int of -1 is widened with its sign to 64 one bits, but a short of -1 stops at 32 bits and
    // is then zero-extended. The text row is 2^64 - 1, which a signed parse could not hold.
    const NumberCase<uint64_t> toUInt64[] = {
        {"float truncated", 2.9f, 2},
        {"int64 by bits", int64_t(-1), UINT64_MAX},
        {"text", Text("18446744073709551615"), UINT64_MAX},
        {"int sign-extended", -1, UINT64_MAX},
        {"short through ToUInt", short(-1), 0xFFFFFFFFull},
    };
    for (const auto& c : toUInt64) EXPECT_EQ(tp::VariantToUInt64(c.value), c.expected) << c.label;

    // Unlike VariantToUInt64 above, this reading accepts integers only: 2.5 gives 0 here, where
    // 2.9 gave 2 there.
    const NumberCase<uint64_t> integerToUInt64[] = {
        {"unsigned 64-bit as is", uint64_t(1) << 63, uint64_t(1) << 63},
        {"int sign-extended", -2, UINT64_MAX - 1},
        {"unsigned int", 7u, 7},
        {"float reads 0", 2.5f, 0},
        {"text reads 0", Text("5"), 0},
    };
    for (const auto& c : integerToUInt64) EXPECT_EQ(tp::IntegerToUInt64(c.value), c.expected) << c.label;
}

TEST(Conversions, Reals) {
    struct Case {
        const char* label;
        variant value;
        // Expected from VariantToReal, which reads text as 0.
        float plain;
        // Expected from VariantToRealParsed; of the rows below, only the text row differs from the
        // plain reading.
        float parsed;
    };
    // UINT64_MAX has no exact float, and the nearest one is 2^64. A signed reading would give -1
    // instead.
    const Case cases[] = {
        {"text is parsed only by the parsed kind", Text("2.5"), 0.0f, 2.5f},
        {"float", 1.25f, 1.25f, 1.25f},
        {"int", -3, -3.0f, -3.0f},
        {"unsigned 64-bit", UINT64_MAX, 1.8446744e19f, 1.8446744e19f},
        {"bool", true, 1.0f, 1.0f},
        {"empty", variant(), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tp::VariantToReal(c.value), c.plain) << c.label;
        EXPECT_EQ(tp::VariantToRealParsed(c.value), c.parsed) << c.label;
    }
}

class WideTextConversion : public ::testing::Test {
protected:
    void SetUp() override {
        auto localizer = tm::make_shared<tm::COrbLocalizer>();
        // One entry: the source text, a bar, then its translation, ended by a newline.
        const std::string bytes = "Hello|Bonjour\n";
        // If loading fails, the fatal assertion leaves SetUp before a localizer is made active,
        // and the test body does not run.
        ASSERT_TRUE(localizer->Load(tm::TDesC8(bytes.data(), int32_t(bytes.size()))));
        tm::SetActiveLocalizer(localizer);
    }
    // The active localizer is shared state outside the fixture, so it is cleared to keep the
    // translation out of later tests.
    void TearDown() override { tm::SetActiveLocalizer(nullptr); }
};

TEST_F(WideTextConversion, NarrowTextIsTranslatedWideTextIsNot) {
    EXPECT_EQ(tp::VariantToCString(Text("Hello")), tm::CString(u"Bonjour"));
    // The same word that was translated as narrow text must pass through unchanged when it is
    // already wide.
    EXPECT_EQ(tp::VariantToCString(tm::CString(u"Hello")), tm::CString(u"Hello"));
    // No entry matches this word, so the text itself comes back, decoded from UTF-8: C3 BC is ü
    // and C3 9F is ß. The literal is split before the "e" because a hex escape takes in every hex
    // digit that follows it.
    EXPECT_EQ(tp::VariantToCString(Text("Gr\xC3\xBC\xC3\x9F" "e")), tm::CString(u"Grüße"));
    EXPECT_EQ(tp::VariantToCString(-12), tm::CString(u"-12"));
    EXPECT_EQ(tp::VariantToCString(variant()), tm::CString());
}

}  // namespace
}  // namespace mirel
