/*
 * Checks the providers that give names to two or three other providers and hand them out through
 * GetItem. Names are compared in order and the first match wins; the type is the provider's own or
 * else that of the first part that is set. The last tests read both classes from XML, where
 * ClassName decides which class a part becomes, and write a pair and read it back.
 */
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/StockProviders.h"
#include "Serialization/XmlWriter.h"
#include "TestSupport/StockProviderXml.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

namespace mirel::tm {
namespace {

using data_provider::AbsoluteDataProvider;
using data_provider::Counter;
using stock::ReadProviderAs;
using stock::Str;

shared_ptr<SceneDataProvider> Typed(const char* type) {
    return shared_ptr<SceneDataProvider>(new AbsoluteDataProvider(type));
}

TEST(PairProviders, PairNamesItsTwoProviders) {
    shared_ptr<SceneDataProvider> item = Typed("Channel"), state = Typed("State");
    PairProvider pair("item", "state", item, state);
    EXPECT_EQ(pair.GetItem("item"), item);
    EXPECT_EQ(pair.GetItem("state"), state);
    EXPECT_EQ(pair.GetItem("other"), nullptr);
    // An empty name is no wildcard: it matches only a part whose name is empty.
    EXPECT_EQ(pair.GetItem(""), nullptr);
    EXPECT_EQ(pair.FindItem("state"), state);

    // Both names empty: the empty name is the first.
    PairProvider unnamed("", "", item, state);
    EXPECT_EQ(unnamed.GetItem(""), item);
    // The path language's name for the class.
    data_provider::PairProvider* same = &pair;
    // The real check is the assignment above, which compiles only if the name in data_provider
    // stands for a class that a PairProvider pointer converts to.
    EXPECT_NE(same, nullptr);
}

TEST(PairProviders, TypeIsOwnElseTheFirstProvidersThatExists) {
    struct Row {
        const char* own;
        const char* first;   // null: no provider
        const char* second;
        const char* third;
        const char* pairType;
        const char* tripleType;
    };
    // In the fourth row the pair has no part left and answers the empty type, while the triple
    // goes on to its third part.
    const Row rows[] = {
        {"Own", "Channel", "State", "Third", "Own", "Own"},
        {"", "Channel", "State", "Third", "Channel", "Channel"},
        {"", nullptr, "State", "Third", "State", "State"},
        {"", nullptr, nullptr, "Third", "", "Third"},
        {"", nullptr, nullptr, nullptr, "", ""},
        {"", "", "State", nullptr, "", ""},  // a first provider with the empty type still decides
    };
    for (const Row& row : rows) {
        // A null gives no provider, while "" gives a provider whose type is empty. The last row
        // depends on that difference.
        const auto make = [](const char* type) { return type ? Typed(type) : nullptr; };
        PairProvider pair("a", "b", make(row.first), make(row.second));
        pair.m_TypeName = row.own;
        EXPECT_EQ(Str(pair.GetType()), row.pairType) << row.pairType;
        TripleProvider triple;
        triple.m_First = make(row.first);
        triple.m_Second = make(row.second);
        triple.m_Third = make(row.third);
        triple.m_TypeName = row.own;
        EXPECT_EQ(Str(triple.GetType()), row.tripleType) << row.tripleType;
    }
}

TEST(PairProviders, TripleAnswersItsNamesInOrder) {
    shared_ptr<SceneDataProvider> a = Typed("A"), b = Typed("B"), c = Typed("C");
    TripleProvider triple;
    triple.m_FirstName = "x";
    triple.m_First = a;
    triple.m_SecondName = "x";
    triple.m_Second = b;
    triple.m_ThirdName = "z";
    triple.m_Third = c;
    // The first two parts share the name "x", so the second is hidden behind the first.
    EXPECT_EQ(triple.GetItem("x"), a);
    EXPECT_EQ(triple.GetItem("z"), c);
    EXPECT_EQ(triple.GetItem("y"), nullptr);
}

TEST(PairProviders, DeclaredInXmlTheyReadTheirProvidersByClassName) {
    // The tag First or Second picks the slot, and ClassName the class to create for it.
    auto pair = ReadProviderAs<PairProvider>(R"(<PairProvider Name="p" Type="Pair">
        <First ClassName="Counter" Number="2"/><Second ClassName="AbsoluteDataProvider" Type="State"/></PairProvider>)");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(Str(pair->m_Name), "p");
    EXPECT_EQ(Str(pair->GetType()), "Pair");
    ASSERT_NE(dynamic_cast<Counter*>(pair->m_First.get()), nullptr);
    EXPECT_EQ(Str(pair->m_Second->GetType()), "State");
    // Item names are not serialized: both are empty.
    EXPECT_EQ(pair->GetItem(""), pair->m_First);

    auto triple = ReadProviderAs<TripleProvider>(
        R"(<TripleProvider><Third ClassName="AbsoluteDataProvider" Type="Late"/></TripleProvider>)");
    ASSERT_NE(triple, nullptr);
    // A part that is not declared stays null, so the type comes from the third one, "Late".
    EXPECT_EQ(triple->m_First, nullptr);
    EXPECT_EQ(Str(triple->GetType()), "Late");
}

TEST(PairProviders, WrittenPairReadsBack) {
    PairProvider pair("item", "state", shared_ptr<SceneDataProvider>(new Counter(4)), Typed("State"));
    pair.m_Name = "p";
    XmlWriter writer;
    XmlWriter::Cursor cursor(writer, writer.AddRootElement("PairProvider"));
    pair.Serialize(cursor);
    writer.WriteDeferred(cursor, nullptr);
    // No file is given, so the text is kept in memory, and compact mode leaves out line breaks and
    // indentation that would get in the way of a text search.
    tinyxml2::XMLPrinter printer(nullptr, true);
    writer.GetDocument().RootElement()->Accept(&printer);
    const std::string xml = printer.CStr();
    // The search depends on the order of the attributes and shows that an empty Name is written
    // out. It stops after Number, so what follows in the element is left open.
    EXPECT_NE(xml.find(R"(<First ClassName="Counter" Name="" Number="4")"), std::string::npos) << xml;

    auto read = ReadProviderAs<PairProvider>(xml);
    ASSERT_NE(read, nullptr) << xml;
    EXPECT_EQ(Str(read->m_Name), "p");
    auto* counter = dynamic_cast<Counter*>(read->m_First.get());
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->m_Number, 4);
    EXPECT_EQ(Str(read->m_Second->GetType()), "State");
}

}  // namespace
}  // namespace mirel::tm
