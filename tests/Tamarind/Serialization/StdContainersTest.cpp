/*
 * Checks that vectors of texts and of factory-free objects survive a trip through the XML writer
 * and reader, and that the same kind of Serialize method also reads JSON and answers member path
 * lookups. Each sample object wraps its container in a short-lived adapter and hands it to
 * ProcessArray, so one method describes the layout for whichever serializator calls it. Writing
 * runs Serialize on a root cursor, then WriteDeferred, then Print. Reading starts at the "Album"
 * element and fills a fresh object, which is compared with the written one or with literal values.
 */
#include "Serialization/JsonReader.h"
#include "Serialization/MemberFinder.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"
#include "TestSupport/SerializationSamples.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using samples::Str;
using XmlCursor = private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy>;

// One track: a plain object read without any objects factory.
class Track : public WeakReferenced, public ISerializable {
public:
    CStringA title;
    // The -1 shows when no "Length" was read; a real length of 0 would be told apart from a
    // missing one.
    int32_t length = -1;
    TDesC8 GetClassName() const override { return "Track"; }
    // Defined below the class, after TM_TYPE_NAME has named the type that TypeOf<Track>() asks
    // for.
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("Title", title, MemberFlags::Attribute));
        s.Process(MakeMember("Length", length, MemberFlags::Attribute));
    }
};
TM_TYPE_NAME("class Track", Track)
const TypeDesc* Track::GetType() const { return TypeOf<Track>(); }

// Names as the group "Names" of "Name" elements, tags as "Tag" elements of the
// root itself, tracks as "Track" elements of "Tracks".
struct Album : ISerializable {
    std::vector<CStringA> names;
    std::vector<CStringA> tags;
    std::vector<shared_ptr<Track>> tracks;

    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        // The adapter works on the member itself, so reading fills names directly and no copy back
        // is needed.
        ISerializator::StdContainer<std::vector<CStringA>> nameItems(names);
        s.ProcessArray(MakeDescriptor("Names", 0, "Name"), nameItems);
        ISerializator::StdContainer<std::vector<CStringA>> tagItems(tags);
        // An empty array name puts the items straight under the current element. That is why the
        // written root carries ArraySize="1" itself and no group surrounds "Tag".
        s.ProcessArray(MakeDescriptor(TDesC8(), 0, "Tag"), tagItems);
        // Items are made as Track without asking the objects factory, so ReadXml can get by with
        // EmptyObjectsFactory.
        ISerializator::StdObjectsNoFactoryContainer<std::vector<shared_ptr<Track>>> trackItems(tracks);
        s.ProcessArray(MakeDescriptor("Tracks", 0, "Track"), trackItems);
    }
};

// Converts to std::string so that a whole list can be compared, and printed on failure, in one
// expectation.
std::vector<std::string> Texts(const std::vector<CStringA>& list) {
    std::vector<std::string> texts;
    for (const CStringA& text : list) texts.push_back(Str(text));
    return texts;
}

// Fills the album from the text's "Album" element. Without such an element FindFirstElement gives
// null and the cursor's constructor throws. References are resolved last, once the whole album has
// been read.
void ReadXml(const char* text, Album& album) {
    EmptyObjectsFactory factory;
    XmlReaderBase reader(TDesC8(text), factory);
    XmlCursor cursor(reader, reader.FindFirstElement("Album"));
    album.Serialize(cursor);
    cursor.ResolveReferences();
}

TEST(StdContainersTest, TextsAndFactoryFreeObjectsRoundTripThroughXml) {
    Album album;
    // The empty name must come back as an item rather than vanish, and "a<b" must be escaped to
    // "a&lt;b" and decoded again.
    album.names = {"First", "", "a<b"};
    album.tags = {"rock"};
    album.tracks = {make_shared<Track>(), make_shared<Track>()};
    album.tracks[0]->title = "One";
    album.tracks[0]->length = 180;
    // The second track gets no length, so its default -1 is written out like a set value.
    album.tracks[1]->title = "Two";

    XmlWriter writer;
    XmlWriter::Cursor cursor(writer, writer.AddRootElement("Album"));
    album.Serialize(cursor);
    // Belongs between Serialize and Print, so that postponed output is in the document before it
    // becomes text.
    writer.WriteDeferred(cursor, nullptr);
    const CStringA text = writer.Print();
    EXPECT_EQ(Str(text),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Album ArraySize=\"1\">\n"
              "    <Names ArraySize=\"3\">\n"
              "        <Name>First</Name>\n"
              "        <Name></Name>\n"
              "        <Name>a&lt;b</Name>\n"
              "    </Names>\n"
              "    <Tag>rock</Tag>\n"
              "    <Tracks ArraySize=\"2\">\n"
              "        <Track Title=\"One\" Length=\"180\"/>\n"
              "        <Track Title=\"Two\" Length=\"-1\"/>\n"
              "    </Tracks>\n"
              "</Album>\n");

    Album read;
    ReadXml(text.CStr(), read);
    EXPECT_EQ(Texts(read.names), Texts(album.names));
    EXPECT_EQ(Texts(read.tags), Texts(album.tags));
    ASSERT_EQ(read.tracks.size(), 2u);
    EXPECT_EQ(Str(read.tracks[0]->title), "One");
    EXPECT_EQ(read.tracks[0]->length, 180);
    EXPECT_EQ(read.tracks[1]->length, -1);
}

// Items are picked by element name, so "Other" is skipped although it has a "Title", and
// ClassName="Other" does not change the created class. The negative ArraySize does not stop the
// two "Track" items from being read.
TEST(StdContainersTest, FactoryFreeItemsIgnoreClassNamesAndTakeDefaults) {
    Album album;
    ReadXml(R"(<Album>
                 <Tracks ArraySize="-5">
                   <Track ClassName="Other" Title="A"/>
                   <Other Title="skipped"/>
                   <Track Length="3"/>
                 </Tracks>
                 <Tag>x</Tag><Tag/>
               </Album>)",
            album);
    ASSERT_EQ(album.tracks.size(), 2u);
    EXPECT_EQ(Str(album.tracks[0]->title), "A");
    // The first track has no "Length" and the second no "Title"; both keep the values of a newly
    // made Track.
    EXPECT_EQ(album.tracks[0]->length, -1);
    EXPECT_EQ(Str(album.tracks[1]->title), "");
    EXPECT_EQ(album.tracks[1]->length, 3);
    // "<Tag/>" has no text but still counts as an item, so the list ends with an empty string.
    EXPECT_EQ(Texts(album.tags), (std::vector<std::string>{"x", ""}));
    EXPECT_TRUE(album.names.empty());
}

TEST(StdContainersTest, WideTextsRoundTripThroughXml) {
    struct Words : ISerializable {
        std::vector<CString> words;
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override { return nullptr; }
        void Serialize(ISerializator& s) override {
            ISerializator::StdContainer<std::vector<CString>> items(words);
            s.ProcessArray(MakeDescriptor("Words", 0, "Word"), items);
        }
    };
    Words written;
    written.words = {u"Драма", u"", u"a&b"};
    XmlWriter writer;
    XmlWriter::Cursor cursor(writer, writer.AddRootElement("Album"));
    written.Serialize(cursor);
    writer.WriteDeferred(cursor, nullptr);
    const CStringA text = writer.Print();
    // Looks for the group alone, so the test does not depend on the declaration or the root tag.
    // The Cyrillic word must appear as UTF-8 in the narrow output.
    EXPECT_NE(Str(text).find("<Words ArraySize=\"3\">\n        <Word>Драма</Word>\n        <Word></Word>\n"
                             "        <Word>a&amp;b</Word>"),
              std::string::npos)
        << Str(text);

    Words read;
    EmptyObjectsFactory factory;
    XmlReaderBase reader(text.Des(), factory);
    XmlCursor readCursor(reader, reader.FindFirstElement("Album"));
    read.Serialize(readCursor);
    ASSERT_EQ(read.words.size(), 3u);
    // Pointer and length together give the UTF-16 text without relying on a terminator.
    EXPECT_EQ(std::u16string(read.words[0].Ptr(), size_t(read.words[0].Length())), u"Драма");
    EXPECT_EQ(read.words[1].Length(), 0);
    EXPECT_EQ(std::u16string(read.words[2].Ptr(), size_t(read.words[2].Length())), u"a&b");
}

TEST(StdContainersTest, TextsFromJson) {
    Album album;
    shared_ptr<json::JsonParser> parser(new json::JsonParser());
    // In JSON the group is an object and the item name is a key holding an array, so "Names" and
    // "Name" mirror the two XML levels.
    ASSERT_TRUE(parser->Parse(R"({"Names":{"Name":["a","b"]},"Tracks":{"Track":[{"Title":"T","Length":7}]}})"));
    EmptyObjectsFactory factory;
    JsonReader reader(parser, factory);
    // The empty name applies the album to the root object itself. "Tags" data is absent from this
    // text, which does not disturb the other arrays.
    reader & JsonReader::Named{"", album};
    EXPECT_EQ(Texts(album.names), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(album.tracks.size(), 1u);
    EXPECT_EQ(album.tracks[0]->length, 7);
}

// Map entries: a member path reaches a value in place, never the key, which
// the walk hands over as a copy that is gone when the walk ends.
struct Scores : ISerializable {
    // std::map sorts by key, so index 0 is "a" and index 1 is "b".
    std::map<CStringA, int32_t> numbers{{"a", 1}, {"b", 2}};
    TDesC8 GetClassName() const override { return "Scores"; }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        ISerializator::StdMap<std::map<CStringA, int32_t>> entries(numbers);
        s.ProcessArray(MakeDescriptor("Numbers", 0, "Entry"), entries);
    }
};

TEST(StdContainersTest, MemberPathsReachMapValuesButNotKeyCopies) {
    Scores scores;
    // ",1" picks the second entry and ":Value" steps into it. Comparing addresses proves that the
    // result is the map's own value, not an equal copy.
    EXPECT_EQ(FindMember<int32_t>(scores, "Numbers,1:Value"), &scores.numbers.at("b"));
    EXPECT_EQ(FindMember<CStringA>(scores, "Numbers,1:Key"), nullptr);
}

}  // namespace
}  // namespace mirel::tm
