/*
 * Exercises a data provider that wraps one variant and answers to a single exact name, "Value".
 * The tests move from name matching through text and number conversions and stored pointers to
 * sharing of the variant's block and the XML form. Getters with an out parameter report a hit by
 * their bool, while the short forms return the value itself.
 */
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/ValueProvider.h"
#include "Serialization/XmlWriter.h"
#include "TestSupport/SerializationSamples.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

using tm::data_provider::ValueProvider;

// Built from pointer and length, so the result doesn't depend on a terminating zero.
std::string Str(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

TEST(ValueProviderTest, AnswersOnlyTheNameValue) {
    ValueProvider provider{tm::variant(int32_t(42))};
    EXPECT_EQ(provider.GetType(), tm::TDesC8("Value"));
    int32_t number = 0;
    EXPECT_TRUE(provider.GetInt("Value", number));
    EXPECT_EQ(number, 42);
    for (const char* other : {"value", "Value:x", "", "VALUE"}) {
        // Starts non-empty, because a failed lookup must leave the caller's text as it was.
        tm::CStringA text("kept");
        tm::CString wide;
        float real = 0;
        tm::variant held;
        EXPECT_FALSE(provider.GetStringId(other, text)) << other;
        EXPECT_EQ(Str(text), "kept");
        EXPECT_FALSE(provider.GetString(other, wide)) << other;
        EXPECT_FALSE(provider.GetInt(other, number)) << other;
        EXPECT_FALSE(provider.GetReal(other, real)) << other;
        EXPECT_FALSE(provider.GetValue(other, held)) << other;
    }
}

TEST(ValueProviderTest, ConversionsOfTheHeldValue) {
    // Empty: the empty text and no item.
    ValueProvider empty;
    tm::CStringA text("x");
    // An empty variant still counts as an answer for text: the call returns true and replaces "x"
    // with "".
    EXPECT_TRUE(empty.GetStringId("Value", text));
    EXPECT_EQ(Str(text), "");
    EXPECT_FALSE(empty.GetItem("Value"));
    EXPECT_FALSE(empty.GetItemsIterator("Value"));

    // A 64-bit time: its decimal text, its real; the int conversion has no 64-bit reading.
    ValueProvider time{tm::variant(int64_t(1765584000))};
    EXPECT_EQ(Str(time.GetStringId("Value")), "1765584000");
    EXPECT_EQ(time.GetString("Value"), tm::CString(u"1765584000"));
    // Floats between 2^30 and 2^31 lie 128 apart, and 1765584000 is 128 * 13793625, so the
    // expected literal is exact.
    EXPECT_FLOAT_EQ(time.GetReal("Value"), 1765584000.0f);
    // The number would fit in 32 bits, so the zero comes from the held type and not from an
    // overflow.
    EXPECT_EQ(time.GetInt("Value"), 0);

    ValueProvider wide{tm::variant(tm::CString(u"Über"))};
    EXPECT_EQ(wide.GetString("Value"), tm::CString(u"Über"));
    EXPECT_EQ(Str(wide.GetStringId("Value")), "Über");
}

TEST(ValueProviderTest, ItemsOnlyForTheExactStoredPointerTypes) {
    const tm::shared_ptr<tm::data_provider::ElementsArray> array = tm::data_provider::ElementsArray::Create();
    array->m_Elements.push_back(tm::make_shared<ValueProvider>(tm::variant(int32_t(1))));

    // The array goes in as the base pointer type, which is the one GetItem looks for; the same
    // object comes back, not a wrapper.
    ValueProvider holdsProvider{tm::variant(tm::shared_ptr<tm::SceneDataProvider>(array))};
    EXPECT_EQ(holdsProvider.GetItem("Value").get(), array.get());
    EXPECT_FALSE(holdsProvider.GetItemsIterator("Value"));

    const tm::shared_ptr<tm::SceneDataIterator> iterator = array->GetItemsIterator("");
    ValueProvider holdsIterator{tm::variant(iterator)};
    EXPECT_EQ(holdsIterator.GetItemsIterator("Value").get(), iterator.get());
    EXPECT_FALSE(holdsIterator.GetItem("Value"));

    // A derived pointer type is another type: no conversion.
    ValueProvider holdsArray{tm::variant(array)};
    EXPECT_FALSE(holdsArray.GetItem("Value"));
}

TEST(ValueProviderTest, GetValueAndCopiesShareTheBlock) {
    ValueProvider provider{tm::variant(int32_t(7))};
    ValueProvider copy(provider);
    tm::variant first, second;
    ASSERT_TRUE(provider.GetValue("Value", first));
    ASSERT_TRUE(copy.GetValue("Value", second));
    // Equal addresses show that neither copying the provider nor reading the value clones the
    // block.
    EXPECT_EQ(first.GetValuePtr(), second.GetValuePtr());
    EXPECT_EQ(first.GetRefCount(), 4);  // the provider, its copy and the two answers
}

TEST(ValueProviderTest, SerializedAsNameThenValue) {
    ValueProvider provider{tm::variant(int32_t(5))};
    provider.m_Name = "day";
    EXPECT_EQ(provider.GetClassName(), tm::TDesC8("ValueProvider"));
    tm::samples::IntVariantSerializator variants;
    tm::XmlWriter writer(&variants);
    // Serialize writes its attributes into an element the caller has opened, so the root has to
    // exist first.
    tm::XmlWriter::Cursor cursor(writer, writer.AddRootElement("ValueProvider"));
    provider.Serialize(cursor);
    writer.WriteDeferred(cursor, &variants);
    EXPECT_EQ(Str(writer.Print()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ValueProvider Name=\"day\" Value=\"int:5\"/>\n");
}

}  // namespace
}  // namespace mirel
