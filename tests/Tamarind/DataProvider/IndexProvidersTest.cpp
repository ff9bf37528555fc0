/*
 * Checks the providers that produce positions instead of stored data: a counter, a walk over the
 * characters of a text, the numbers of a scroll bar, and the item that describes one position.
 * They are read from XML or built directly, then walked through the iterators they hand out. An
 * iterator's "index" item gives the position and the size, and a grey level can be derived from
 * these two. The last test creates the stock classes by name and needs their registration to have
 * run first.
 */
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/StockProviders.h"
#include "TestSupport/StockProviderXml.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace mirel::tm::data_provider {
namespace {

using stock::ReadProviderAs;
using stock::Str;
using stock::WalkInts;

TEST(IndexProviders, CounterDeclaredInXmlWalksIndexItems) {
    auto counter = ReadProviderAs<Counter>(R"(<Counter Name="c" Number="3" Min="1" Step="2"/>)");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(Str(counter->m_Name), "c");
    EXPECT_EQ(counter->m_Min, 1);
    EXPECT_EQ(counter->m_Step, 2);

    // Any iterator name; Min and Step do not change the walk.
    shared_ptr<SceneDataIterator> walk = counter->GetItemsIterator("whatever");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->Size(), 3);
    // Seek is refused even for a position inside the size of 3, so a counter's walk can just be
    // stepped with Next.
    EXPECT_FALSE(walk->Seek(1));
    EXPECT_EQ(walk->GetItem("current"), walk);  // any name but "index" answers the iterator
    // With Min="1" and Step="2" one might expect 1, 3, 5, but the index item reports the plain
    // positions 0, 1, 2.
    EXPECT_EQ(WalkInts(counter->GetItemsIterator(""), "index", "Index"), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(WalkInts(counter->GetItemsIterator(""), "index", "Size"), (std::vector<int32_t>{3, 3, 3}));
}

TEST(IndexProviders, CounterWithoutPositionsWalksNothing) {
    for (int32_t number : {0, -1, -5}) {
        Counter counter(number);
        shared_ptr<SceneDataIterator> walk = counter.GetItemsIterator("");
        EXPECT_FALSE(walk->IsValid()) << number;
        // Size repeats the number as given, so it can be negative. IsValid is what tells whether
        // there is anything to walk.
        EXPECT_EQ(walk->Size(), number);
        EXPECT_TRUE(WalkInts(walk).empty());
    }
}

TEST(IndexProviders, IndexItemAnswersItsMembersAndGradient) {
    struct Row {
        int32_t index, size;
        uint32_t colour;
    };
    // The level is index * 255 / (size - 1), cut to a whole number: 2 of 5 gives 510 / 4 = 127.5,
    // so 0x7F. Size 0 divides by -1, and -255 keeps 0x01. 2000000000 of 2 would give 510000000000,
    // which no int can hold. Alpha stays 0xFF, and the three colour channels share the level.
    const Row rows[] = {
        {0, 5, 0xFF000000u}, {2, 5, 0xFF7F7F7Fu}, {4, 5, 0xFFFFFFFFu}, {1, 3, 0xFF7F7F7Fu},
        {0, 1, 0xFF000000u},  // one position: a division by zero gives level 0
        {7, 1, 0xFF000000u},  {1, 0, 0xFF010101u},  // -255 keeps its low 8 bits
        {2000000000, 2, 0xFF000000u},               // beyond the int range: level 0
        {1, INT32_MIN, 0xFF000000u},                // the smallest size is no overflow
    };
    for (const Row& row : rows) {
        shared_ptr<IndexProvider> item(new IndexProvider(row.index, row.size));
        Color colour;
        ASSERT_TRUE(item->GetColor("gradient", colour));
        EXPECT_EQ(colour.value, row.colour) << row.index << "/" << row.size;
    }

    IndexProvider item(1, 4);
    item.m_Name = "pos";
    int32_t value = 0;
    EXPECT_TRUE(item.GetInt("Index", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(item.GetInt("Size", value));
    EXPECT_EQ(value, 4);
    CStringA name;
    EXPECT_TRUE(item.GetStringId("Name", name));
    EXPECT_EQ(Str(name), "pos");
    Color colour;
    // Member names are case-sensitive, and not in one uniform style: "gradient" is lower case
    // while "Index", "Size" and "Name" are capitalised.
    EXPECT_FALSE(item.GetColor("Gradient", colour));
    EXPECT_FALSE(item.GetInt("index", value));
    // "Index" exists as an int but is not offered as a text.
    EXPECT_FALSE(item.GetStringId("Index", name));
}

TEST(IndexProviders, CharGeneratorWalksTheUnitsOfItsText) {
    auto generator = ReadProviderAs<CharGenerator>(R"(<CharGenerator String="abc"/>)");
    ASSERT_NE(generator, nullptr);
    shared_ptr<SceneDataIterator> walk = generator->GetItemsIterator("");
    // From here on `walk` is what keeps the generator and its text alive.
    generator.reset();  // the iterator holds its generator

    EXPECT_EQ(walk->Size(), 3);
    std::u16string seen;
    CString unit;
    for (; walk->IsValid(); walk->Next()) {
        // The name passed to GetString plays no part; the answer is the character at the current
        // position.
        ASSERT_TRUE(walk->GetString("any", unit));
        seen.append(unit.Ptr(), size_t(unit.Length()));
        // Two characters have been read and Next has not run yet, so the walk stands on the second
        // one, index 1 of 3.
        if (seen.size() == 2) {
            shared_ptr<SceneDataProvider> index = walk->GetItem("index");
            EXPECT_EQ(index->GetInt("Index"), 1);
            EXPECT_EQ(index->GetInt("Size"), 3);
            // A name other than "index" answers the iterator itself, even if it equals the current
            // character.
            EXPECT_EQ(walk->GetItem("b"), walk);
        }
    }
    EXPECT_EQ(seen, u"abc");
    // Past the end: the empty text.
    unit = CString(u"x");
    // The call still succeeds past the end. `unit` holds "x" beforehand to show that the result is
    // overwritten and not merely left alone.
    EXPECT_TRUE(walk->GetString("", unit));
    EXPECT_TRUE(unit.IsEmpty());

    // A copy shares the generator and keeps its position.
    shared_ptr<CharGenerator> xy(new CharGenerator(CString(u"xy")));
    // The cast is needed because copying takes the concrete iterator type.
    shared_ptr<CharIterator> second = dynamic_pointer_cast<CharIterator>(xy->GetItemsIterator(""));
    ASSERT_NE(second, nullptr);
    second->Next();
    CharIterator copy(*second);
    EXPECT_EQ(copy.m_Generator, second->m_Generator);
    ASSERT_TRUE(copy.GetString("", unit));
    // The original was advanced once, so the copy starts on the second character and not at the
    // beginning.
    EXPECT_EQ(unit, CString(u"y"));
}

TEST(IndexProviders, ScrollBarDataAnswersItsNumbersAndALengthIterator) {
    auto bar = ReadProviderAs<ScrollBarData>(R"(<ScrollBarData Length="4" Pos="2" PosX="0.5" PosY="1.5"/>)");
    ASSERT_NE(bar, nullptr);
    int32_t value = 0;
    float real = 0.0f;
    EXPECT_TRUE(bar->GetInt("Pos", value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(bar->GetInt("Length", value));
    EXPECT_EQ(value, 4);
    EXPECT_TRUE(bar->GetReal("PosX", real));
    EXPECT_EQ(real, 0.5f);
    EXPECT_TRUE(bar->GetReal("PosY", real));
    EXPECT_EQ(real, 1.5f);
    // A member answers in its own type alone: PosX is not converted to an int, nor Pos to a real.
    EXPECT_FALSE(bar->GetInt("PosX", value));
    EXPECT_FALSE(bar->GetReal("Pos", real));

    // Length 4 gives the positions 0 to 3; Pos has no influence on the walk.
    EXPECT_EQ(WalkInts(bar->GetItemsIterator("LengthIterator")), (std::vector<int32_t>{0, 1, 2, 3}));
    // Unlike the counter, the scroll bar checks the iterator name, including its case, and answers
    // null for others. Callers have to test the result.
    EXPECT_EQ(bar->GetItemsIterator(""), nullptr);
    EXPECT_EQ(bar->GetItemsIterator("lengthIterator"), nullptr);
}

TEST(IndexProviders, EveryStockClassIsCreatedByItsNameUnderTheProviderBase) {
    // Must come before the loop, which finds the classes by their registered names.
    RegisterStockProviders();
    const char* names[] = {
        "EmptyProvider",        "Counter",            "CharGenerator",     "ScrollBarData",
        "AbsoluteDataProvider", "JoinerDataProvider", "RangeDataProvider", "RangeDivisibleByProvider",
        "FailSafeDataProvider", "SwitchDataProvider", "PairProvider",      "TripleProvider",
        "ElementsArray",        "IteratorMixDataProvider", "MixSelection",
    };
    for (const char* name : names) {
        // The second argument names the base type that the created object is expected to have.
        shared_ptr<Referenced> object = CreateObjectByClassName(name, TypeOf<SceneDataProvider>());
        auto* provider = dynamic_cast<SceneDataProvider*>(object.get());
        ASSERT_NE(provider, nullptr) << name;
        EXPECT_EQ(Str(provider->GetClassName()), name);
        // Registered types with a default and a copy construction.
        const TypeDesc* type = static_cast<const ISerializable*>(provider)->GetType();
        // The cast to ISerializable above selects the GetType that returns the type description,
        // not the one that returns the type text.
        ASSERT_NE(type, nullptr) << name;
        EXPECT_NE(type->construct, nullptr) << name;
        EXPECT_NE(type->copy_constructor, nullptr) << name;
    }
    // The class name is matched with its case, so "counter" creates nothing.
    EXPECT_EQ(CreateObjectByClassName("counter", TypeOf<SceneDataProvider>()), nullptr);
    EXPECT_EQ(Str(TDesC8(TypeOf<Counter>()->name)), "class tm::data_provider::Counter");
    // The name carries the namespace the class is declared in: PairProvider sits directly in tm,
    // Counter one level deeper.
    EXPECT_EQ(Str(TDesC8(TypeOf<PairProvider>()->name)), "class tm::PairProvider");
}

}  // namespace
}  // namespace mirel::tm::data_provider
