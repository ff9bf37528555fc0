/*
 * Exercises the variant, a holder whose copies share one reference-counted block with the value
 * and its type description. The tests follow a value through copying, reassignment, moving, Clone
 * and self-assignment, using reference counts, addresses and a live-instance counter as evidence.
 * Casts demand the exact held type and throw a logged exception otherwise, whereas the numeric and
 * text readings convert and fall back to zero or an empty string. The small types at the top
 * supply a counted value, one that cannot be copied and one that is held by reference.
 */
#include "Core/Exception.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "Core/Variant.h"
#include "TestSupport/LogCapture.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace mirel {

namespace tm::variant_testing {

// Counts its live instances.
struct Tracked {
    // Shared by the tests in this process, so each one has to let its variants go before it ends,
    // or the counts expected by the next are off.
    static inline int live = 0;
    int value = 0;
    Tracked() { ++live; }
    explicit Tracked(int v) : value(v) { ++live; }
    // Declaring this suppresses the implicit move constructor, so moving a Tracked into a variant
    // also comes through here. Without the increment the destructor would drive live below zero.
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    ~Tracked() { --live; }
};
// The registered string is what cast messages print, so it is compared literally. It leaves out
// the variant_testing namespace, as in "class tm::Texture" in the cast test below.
TM_TYPE_NAME("struct tm::Tracked", Tracked)

struct MoveOnly {
    int value = 0;
    MoveOnly() = default;
    explicit MoveOnly(int v) : value(v) {}
    MoveOnly(MoveOnly&&) = default;
    // With no copy constructor the type can still be moved into a variant, but its description has
    // nothing for Clone to call.
    MoveOnly(const MoveOnly&) = delete;
};
TM_TYPE_NAME("struct tm::MoveOnly", MoveOnly)

class Texture : public Referenced {};
TM_TYPE_NAME("class tm::Texture", Texture)

}  // namespace tm::variant_testing

namespace {

namespace vt = tm::variant_testing;
using tm::variant;
using tm::variant_cast;

class VariantTest : public ::testing::Test {
protected:
    // Exceptions log as they are built: keep the lines out of the real temporary folder.
    ScopedLogFolder m_Folder;
    // Declared after the folder, so it is built once the folder is in place and destroyed before
    // the folder goes.
    LogCapture m_Log;
};

// Tries a cast to int and returns the exception's message, checking the reported source position
// on the way. A cast that succeeds gives "no exception", which makes the caller's comparison fail
// with readable text.
std::string CastFailure(const variant& v) {
    try {
        (void)variant_cast<int>(v);
    } catch (const tm::Exception& e) {
        EXPECT_STREQ(e.file, "Tamarind\\Include\\Core\\rtl_variant");
        EXPECT_EQ(e.line, 144);
        EXPECT_STREQ(e.function, "tm::variant_cast");
        return e.message;
    }
    return "no exception";
}

TEST_F(VariantTest, EmptyVariant) {
    const variant v;
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetType(), nullptr);
    // An empty variant has no block, hence 0 and not 1.
    EXPECT_EQ(v.GetRefCount(), 0);
    EXPECT_TRUE(v.Clone().IsEmpty());
    EXPECT_EQ(v.ToInt(), 0);
    EXPECT_EQ(v.ToUInt64(), 0u);
    EXPECT_TRUE(v.ToCStringA().IsEmpty());
}

TEST_F(VariantTest, CastOfAnotherTypeThrowsAndLogsFirst) {
    EXPECT_EQ(CastFailure(variant()), "TMCHECKM: Variant cannot be casted from: 'empty', to: int");
    EXPECT_TRUE(m_Log.Contains("E: Assert: TMCHECKM: Variant cannot be casted from: 'empty', to: int; "
                               "File: Tamarind\\Include\\Core\\rtl_variant:144; Function: tm::variant_cast"));
    EXPECT_EQ(CastFailure(variant(tm::CStringA("7"))),
              "TMCHECKM: Variant cannot be casted from: class tm::CStringA, to: int");
    // The value 7 would fit an int, but the cast compares types and does not convert numbers.
    EXPECT_EQ(CastFailure(variant(int64_t(7))), "TMCHECKM: Variant cannot be casted from: __int64, to: int");

    const variant text = tm::CStringA("x");
    EXPECT_THROW((void)variant_cast<tm::shared_ptr<vt::Texture>>(text), tm::Exception);
    EXPECT_TRUE(m_Log.ContainsText(
        "Variant cannot be casted from: class tm::CStringA, to: class tm::shared_ptr<class tm::Texture>"));
}

TEST_F(VariantTest, CopiesShareTheBlock) {
    variant a = 5;
    variant b = a;
    EXPECT_EQ(a.GetRefCount(), 2);
    // The cast yields a reference into the shared block, so writing 9 through b is seen through a.
    variant_cast<int>(b) = 9;
    EXPECT_EQ(variant_cast<int>(a), 9);

    int* inside = nullptr;
    ASSERT_TRUE(a.GetPtr(inside));
    EXPECT_EQ(inside, &variant_cast<int>(b));
    float* wrong = nullptr;
    EXPECT_FALSE(a.GetPtr(wrong));
    EXPECT_EQ(wrong, nullptr);

    // Assignment moves b to a block of its own instead of overwriting the shared one: the count of
    // a's block drops from 2 to 1 and its 9 survives, as the move below shows.
    b = tm::Color(0x11223344);
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(variant_cast<tm::Color>(b).value, 0x11223344u);
    b = std::move(a);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(variant_cast<int>(b), 9);
}

TEST_F(VariantTest, ValueLivesAsLongAsTheLastHolder) {
    {
        // The temporary is gone by the end of this statement, so the one live instance is the held
        // one.
        variant a = vt::Tracked(3);
        EXPECT_EQ(vt::Tracked::live, 1);
        variant b = a;
        a.Clear();
        EXPECT_EQ(vt::Tracked::live, 1);
        // Clone copies the value itself, so a second instance appears. Setting b to 1 then drops
        // the last holder of the first instance, and only the one in c remains until the scope
        // ends.
        variant c = b.Clone();
        EXPECT_EQ(vt::Tracked::live, 2);
        EXPECT_EQ(variant_cast<vt::Tracked>(c).value, 3);
        b = 1;
        EXPECT_EQ(vt::Tracked::live, 1);
    }
    EXPECT_EQ(vt::Tracked::live, 0);
}

TEST_F(VariantTest, SettingFromItsOwnValueKeepsIt) {
    variant v = tm::CStringA("same");
    // The right-hand side refers into the block that this assignment replaces. The new value has
    // to be made before the old block is released, or it would be read after its destruction.
    v = variant_cast<tm::CStringA>(v);
    EXPECT_EQ(variant_cast<tm::CStringA>(v), "same");
    v.Set(variant_cast<tm::CStringA>(v));
    EXPECT_EQ(variant_cast<tm::CStringA>(v), "same");

    v = vt::Tracked(4);
    v = variant_cast<vt::Tracked>(v);
    EXPECT_EQ(variant_cast<vt::Tracked>(v).value, 4);
    // One instance means the replaced value was destroyed and not leaked.
    EXPECT_EQ(vt::Tracked::live, 1);
    v.Clear();
}

TEST_F(VariantTest, MovedStringMovesItsRepresentation) {
    tm::CStringA text("a representation to move");
    // Taken before the move. Finding the same address inside the variant proves that the
    // characters were not copied.
    const char* bytes = text.Ptr();
    variant v = std::move(text);
    EXPECT_EQ(variant_cast<tm::CStringA>(v).Ptr(), bytes);
}

TEST_F(VariantTest, CloneIsADeepCopyInItsOwnBlock) {
    const variant text = tm::CStringA("shared text");
    const variant copy = text;
    const variant clone = text.Clone();
    EXPECT_EQ(clone.GetRefCount(), 1);
    // text and copy share one block; the clone did not add itself to it.
    EXPECT_EQ(text.GetRefCount(), 2);
    EXPECT_EQ(clone.GetType(), text.GetType());
    EXPECT_NE(clone.GetValuePtr(), text.GetValuePtr());
    // Strings copy by sharing their representation.
    EXPECT_EQ(variant_cast<tm::CStringA>(clone).Ptr(), variant_cast<tm::CStringA>(text).Ptr());

    tm::shared_ptr<vt::Texture> texture(new vt::Texture);
    {
        const variant held = texture;
        EXPECT_EQ(texture->GetRefCount(), 2);
        const variant deep = held.Clone();
        // The clone copies the shared_ptr, not the Texture behind it: texture, held and deep make
        // 3 references to a single object.
        EXPECT_EQ(texture->GetRefCount(), 3);
    }
    EXPECT_EQ(texture->GetRefCount(), 1);
}

TEST_F(VariantTest, CloneOfATypeWithoutCopyThrows) {
    // Storing works because the temporary can be moved. Only Clone needs the copy constructor, and
    // it throws when the type has none.
    const variant v = vt::MoveOnly(2);
    EXPECT_EQ(variant_cast<vt::MoveOnly>(v).value, 2);
    try {
        (void)v.Clone();
        FAIL() << "no exception";
    } catch (const tm::Exception& e) {
        EXPECT_EQ(e.message, "TMCHECKM: type->copy_constructor");
        EXPECT_STREQ(e.file, "Tamarind\\Source\\Core\\rtl_variant");
        EXPECT_EQ(e.line, 34);
        EXPECT_STREQ(e.function, "tm::variant::Clone");
    }
    EXPECT_TRUE(m_Log.ContainsText("E: Assert: TMCHECKM: type->copy_constructor; File: "));
}

TEST_F(VariantTest, NumericReadings) {
    // The readings differ in which types they know, and an unknown type reads as 0. Known ones may
    // wrap or be cut: UtcTime 2^32 + 5 gives 5 through ToInt64 but its full value through
    // ToUInt64. Color 0xFF000000 passes through a signed 32-bit value in ToInt64 and gives
    // -16777216, while unsigned int 0xFFFFFFFF stays positive there. An unsigned short of 65535
    // gives 0 through ToShort, not -1.
    const int64_t k2p32 = int64_t(1) << 32;
    const struct {
        const char* what;
        variant value;
        int16_t toShort;
        uint16_t toUShort;
        int32_t toInt;
        uint32_t toUInt;
        int64_t toInt64;
        uint64_t toUInt64;
    } rows[] = {
        {"empty", variant(), 0, 0, 0, 0, 0, 0},
        {"bool", variant(true), 1, 1, 1, 1, 1, 1},
        {"short", variant(short(-2)), -2, 0, -2, 0xFFFFFFFEu, -2, 0xFFFFFFFFFFFFFFFEull},
        {"unsigned short", variant((unsigned short)65535), 0, 65535, 65535, 65535, 65535, 65535},
        // An int reads as unsigned through ToUShort, which knows no int.
        {"int", variant(-5), 0, 0, -5, 0, -5, 0xFFFFFFFFFFFFFFFBull},
        {"unsigned int", variant(0xFFFFFFFFu), 0, 0, -1, 0xFFFFFFFFu, 0xFFFFFFFFll, 0xFFFFFFFFull},
        {"Color", variant(tm::Color(0xFF000000u)), 0, 0, int32_t(0xFF000000u), 0xFF000000u, -16777216, 0},
        {"UtcTime", variant(tm::UtcTime(k2p32 + 5)), 0, 0, 5, 5, 5, uint64_t(k2p32 + 5)},
        {"__int64", variant(int64_t(k2p32 * 256)), 0, 0, 0, 0, k2p32 * 256, uint64_t(k2p32 * 256)},
        {"unsigned __int64", variant(uint64_t(1) << 63), 0, 0, 0, 0, 0, uint64_t(1) << 63},
        {"float", variant(3.5f), 0, 0, 0, 0, 0, 0},
        {"text", variant(tm::CStringA("12")), 0, 0, 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.value.ToShort(), row.toShort);
        EXPECT_EQ(row.value.ToUShort(), row.toUShort);
        EXPECT_EQ(row.value.ToInt(), row.toInt);
        EXPECT_EQ(row.value.ToUInt(), row.toUInt);
        EXPECT_EQ(row.value.ToInt64(), row.toInt64);
        EXPECT_EQ(row.value.ToUInt64(), row.toUInt64);
    }
}

TEST_F(VariantTest, NarrowText) {
    // The expected text depends on the held type: bool prints as a digit, Color as lower-case hex
    // without padding (0x1 gives "1"), and a float exponent has no plus sign. A type without a
    // text form, such as TVec2, gives an empty string. The extremes of the integer types check
    // that sign and width survive.
    const struct {
        variant value;
        std::string text;
    } rows[] = {
        {variant(), ""},
        {variant(tm::CString(u"Gr\u00fc\u00dfe")), "Gr\xc3\xbc\xc3\x9f" "e"},
        {variant(true), "1"},
        {variant(false), "0"},
        {variant('x'), "x"},
        {variant(short(-3)), "-3"},
        {variant(int32_t(INT32_MIN)), "-2147483648"},
        {variant(INT64_MIN), "-9223372036854775808"},
        {variant((unsigned short)65535), "65535"},
        {variant(UINT32_MAX), "4294967295"},
        {variant(UINT64_MAX), "18446744073709551615"},
        {variant(1.25f), "1.25"},
        {variant(1.5e10f), "1.5e10"},
        {variant(tm::UtcTime(-1)), "-1"},
        {variant(tm::Color(0xFF000000u)), "ff000000"},
        {variant(tm::Color(0x1u)), "1"},
        {variant(tm::TVec2<float>(1, 2)), ""},
    };
    for (const auto& row : rows) {
        const tm::CStringA text = row.value.ToCStringA();
        EXPECT_EQ(std::string(text.Ptr(), size_t(text.Length())), row.text)
            << (row.value.GetType() ? row.value.GetType()->name : "empty");
    }
    // A held narrow string comes back shared.
    const variant v = tm::CStringA("shared");
    // Equal addresses show that reading the text made no new representation.
    EXPECT_EQ(v.ToCStringA().Ptr(), variant_cast<tm::CStringA>(v).Ptr());
}

}  // namespace
}  // namespace mirel
