// The VAST document tree: the member list of every node class, what reading a
// document with every element fills, the names the data-source face answers,
// and the ad order.

#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"
#include "VAST/VASTObject.h"
#include "VAST/VASTRequest.h"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::CStringA;
using tm::ISerializator;
using tm::shared_ptr;
using tm::TDesC8;

// Copies by pointer and length, so a terminating zero is not needed and the result can be compared
// and printed as a std::string by gtest.
std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The registered type (the serializable face's GetType).
const tm::TypeDesc* TypeOfNode(const tm::SceneDataProvider& node) { return node.GetType(); }

// Splits on runs of whitespace, so an empty table column gives an empty vector, meaning "none".
// Table texts made of several adjacent literals need the space at the end of each piece, or two
// words would merge into one.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Writes each member Serialize names as one word: "@key" an attribute
// (with "#n" for an int), "text" the element's own text, "<key>" a child's
// text, "node:key" a child node, "list:group/item" a list of nodes and
// "texts:group/item" a list of texts. `unset` collects the members still at
// their defaults, `keys` the attribute names by kind.
class MemberRecorder final : public tm::SerializatorForBasicTypes<MemberRecorder> {
public:
    // Filled in the order Serialize visits the members, and the test compares the whole vector, so
    // swapping two members in a Serialize method shows up as a difference.
    std::vector<std::string> words;
    // Holds the same words as `words`, except that an int appears without its "#n" part: a
    // sequence of -1 is "@sequence#-1" there and "@sequence" here.
    std::vector<std::string> unset;
    std::vector<std::string> stringKeys;
    std::vector<std::string> intKeys;
    // Item element names for node lists and text lists alike; the test later asks each one for an
    // iterator.
    std::vector<std::string> listItems;
    // Group element names, recorded only for lists that have one. A list whose items sit directly
    // in the parent, such as "list:/Ad", adds nothing here.
    std::vector<std::string> listGroups;

    // Takes the string members. The flags pick the form of the word: attribute first, then element
    // text, and a member with neither flag counts as a child element. An empty string counts as
    // unset, so an element that is present but empty looks the same as an absent one.
    void ProcessValue(const Member<CStringA>& member, CStringA& value) {
        std::string word;
        if (member.flags & tm::MemberFlags::Attribute) {
            word = "@" + Str(member.name);
            stringKeys.push_back(Str(member.name));
        } else if (member.flags & tm::MemberFlags::ElementText) {
            word = "text";
        } else {
            word = "<" + Str(member.name) + ">";
        }
        Add(word, value.IsEmpty());
    }
    // Takes the int members and writes them as attributes without looking at the flags. The value
    // goes into the word, so the table fixes the exact default as well as the name: a fresh Ad
    // must give "@sequence#-1", not "@sequence#0".
    void ProcessValue(const Member<int32_t>& member, int32_t& value) {
        intKeys.push_back(Str(member.name));
        // Passes false because Add would otherwise store the word with its number; the next line
        // stores the bare name instead.
        Add("@" + Str(member.name) + "#" + std::to_string(value), false);
        // Both defaults used in the tree, 0 and -1, count as unset. A document that really says 0
        // or -1 is therefore reported as unset too, so int attributes in kEveryElement need other
        // values.
        if (value == 0 || value == -1) unset.push_back("@" + Str(member.name));
    }
    // Catches value types without an overload of their own; the two non-template overloads above
    // win for strings and ints. No table row contains a "?" word, so a member of a new type fails
    // the comparison until the recorder and the table are extended.
    template <class V>
    void ProcessValue(const Member<V>& member, V&) {
        Add("?" + Str(member.name), false);
    }
    void Process(const Member<tm::IStringMappedObject>& member) override { Add("?" + Str(member.name), false); }
    void Process(const Member<tm::Functor>& member) override { Add("?" + Str(member.name), false); }
    // Looks only at whether a child object is held and does not descend into it or create one. The
    // words therefore cover one level, and each child class needs its own row in the table.
    void ProcessSharedGroup(const Member<>& member, ObjectHolder& holder) override {
        Add("node:" + Str(member.name), !holder.object);
    }
    // Records the list as a whole without visiting its items; a size of zero counts as unset. The
    // item type separates texts from nodes, so NonLinear gives "texts:/NonLinearClickTracking"
    // while Linear gives "list:Icons/Icon".
    void ProcessArray(const Member<>& member, tm::IContainerIO& container) override {
        const bool texts = container.GetItemType() == tm::TypeOf<CStringA>();
        Add((texts ? "texts:" : "list:") + Str(member.name) + "/" + Str(member.className), container.Size() == 0);
        listItems.push_back(Str(member.className));
        if (!member.name.IsEmpty()) listGroups.push_back(Str(member.name));
    }
    using SerializatorForBasicTypes::Process;

private:
    // Keeps `unset` in the same order as `words`, which the comparison with the table's unset
    // column relies on.
    void Add(const std::string& word, bool isDefault) {
        words.push_back(word);
        if (isDefault) unset.push_back(word);
    }
};

// Every element and attribute the tree reads, each with a value.
constexpr const char* kEveryElement = R"(<?xml version="1.0"?>
<VAST version="3.0">
  <Error>http://e/root</Error>
  <Ad id="a1" sequence="4">
    <InLine>
      <AdSystem version="2">System</AdSystem>
      <AdTitle>Title</AdTitle>
      <Description>Description</Description>
      <Advertiser>Advertiser</Advertiser>
      <Pricing model="cpm" currency="EUR">1.5</Pricing>
      <Survey>http://survey</Survey>
      <Error>http://e/inline</Error>
      <Impression id="i1">http://impression</Impression>
      <Creatives>
        <Creative id="c1" sequence="1" adID="ad-1">
          <Linear skipoffset="00:00:05">
            <Duration>00:00:20</Duration>
            <Icons>
              <Icon program="p" width="10" height="11" xPosition="left" yPosition="top" offset="00:00:01"
                    duration="00:00:02" apiFramework="js">
                <StaticResource creativeType="image/png">http://icon.png</StaticResource>
                <IFrameResource>http://icon/frame</IFrameResource>
                <HTMLResource xmlEncoded="1">&lt;b&gt;icon&lt;/b&gt;</HTMLResource>
                <IconClicks>
                  <IconClickThrough>http://icon/through</IconClickThrough>
                  <IconClickTracking>http://icon/tracking</IconClickTracking>
                </IconClicks>
                <IconViewTracking>http://icon/view</IconViewTracking>
              </Icon>
            </Icons>
            <TrackingEvents><Tracking event="start" offset="00:00:00">http://t/start</Tracking></TrackingEvents>
            <MediaFiles>
              <MediaFile id="m1" delivery="progressive" type="video/mp4" bitrate="800" minBitrate="500"
                         maxBitrate="900" width="640" height="360" scalable="1" maintainAspectRatio="1"
                         apiFramework="none" codec="h264">http://m/1.mp4</MediaFile>
            </MediaFiles>
            <VideoClicks>
              <ClickThrough id="through">http://click</ClickThrough>
              <ClickTracking id="tracking">http://click/track</ClickTracking>
              <CustomClick id="custom">http://click/custom</CustomClick>
            </VideoClicks>
          </Linear>
          <CompanionAds required="all">
            <Companion id="co" width="300" height="250" assetWidth="301" assetHeight="251" expandedWidth="600"
                       expandedHeight="500" apiFramework="js" adSlotId="slot">
              <StaticResource creativeType="image/jpeg">http://co.jpg</StaticResource>
              <IFrameResource>http://co/frame</IFrameResource>
              <HTMLResource xmlEncoded="1">co</HTMLResource>
              <TrackingEvents><Tracking event="creativeView" offset="1">http://co/view</Tracking></TrackingEvents>
              <CompanionClickThrough>http://co/click</CompanionClickThrough>
              <AltText>alt</AltText>
              <AdParameters xmlEncoded="false">co params</AdParameters>
            </Companion>
          </CompanionAds>
          <NonLinearAds>
            <TrackingEvents><Tracking event="expand" offset="2">http://nl/expand</Tracking></TrackingEvents>
            <NonLinear id="nl" width="480" height="70" expandedWidth="960" expandedHeight="140" scalable="1"
                       maintainAspectRatio="1" minSuggestedDuration="00:00:10" apiFramework="js">
              <StaticResource creativeType="image/gif">http://nl.gif</StaticResource>
              <IFrameResource>http://nl/frame</IFrameResource>
              <HTMLResource xmlEncoded="1">nl</HTMLResource>
              <NonLinearClickThrough>http://nl/click</NonLinearClickThrough>
              <NonLinearClickTracking>http://nl/track1</NonLinearClickTracking>
              <NonLinearClickTracking>http://nl/track2</NonLinearClickTracking>
              <AdParameters xmlEncoded="true">nl params</AdParameters>
            </NonLinear>
          </NonLinearAds>
        </Creative>
      </Creatives>
      <Extensions>
        <Extension type="TM">
          <Rules>
            <MaxPrepareTime>15000</MaxPrepareTime>
            <TargetContainer>main</TargetContainer>
            <DetailedError>http://details</DetailedError>
            <SkipMode maxSkipOffset="00:00:05" strategy="use_as_max">show</SkipMode>
            <PlayThrough>1</PlayThrough>
            <TranscoderUrl>http://transcoder</TranscoderUrl>
          </Rules>
        </Extension>
      </Extensions>
    </InLine>
  </Ad>
  <Ad id="a2" sequence="5">
    <Wrapper fallbackOnNoAd="1">
      <AdSystem version="1">Wrapper system</AdSystem>
      <VASTAdTagURI>http://next</VASTAdTagURI>
      <Error>http://e/wrapper</Error>
      <Impression id="wi">http://w/impression</Impression>
      <Creatives><Creative id="wc"/></Creatives>
      <Extensions><Extension type="other"/></Extensions>
    </Wrapper>
  </Ad>
</VAST>)";

using Path = std::function<tm::SceneDataProvider*(VASTObject&)>;

// This and the accessors below expect a document read from kEveryElement, whose first ad is the
// InLine one and has one creative with all three parts. They return references into the document,
// so the document must outlive them.
VASTObject::Ad::InLine& InLineOf(VASTObject& v) { return *v.m_Ads.at(0)->m_InLine; }
VASTObject::Ad::Creative& CreativeOf(VASTObject& v) { return *InLineOf(v).m_Creatives.at(0); }
VASTObject::Ad::Linear& LinearOf(VASTObject& v) { return *CreativeOf(v).m_Linear; }
VASTObject::Ad::Icon& IconOf(VASTObject& v) { return *LinearOf(v).m_Icons.at(0); }
VASTObject::Ad::CompanionAds::Companion& CompanionOf(VASTObject& v) {
    return *CreativeOf(v).m_CompanionAds->m_Companions.at(0);
}
// The NonLinear nodes sit one level below the creative, inside NonLinearAds, next to that
// element's own tracking events.
VASTObject::Ad::NonLinear& NonLinearOf(VASTObject& v) { return *CreativeOf(v).m_NonLinearAds->m_NonLinears.at(0); }
// Works on the first extension of the InLine ad. The extension in the Wrapper ad has no Rules
// child and would not do here.
VASTObject::Ad::Extension::Rules& RulesOf(VASTObject& v) { return *InLineOf(v).m_Extensions.at(0)->m_Rules; }

// One row per node class, holding what the class is expected to name, read and answer. The text
// columns are lists of words separated by spaces and are split by Words when the test runs.
struct NodeRow {
    const char* className;
    std::function<shared_ptr<tm::SceneDataProvider>()> make;  // a node with its defaults
    Path inDocument;                                           // the node of kEveryElement
    const char* members;         // Serialize's words for the defaults
    const char* unsetInDocument;  // members still at their defaults after reading kEveryElement
    const char* strings;          // GetStringId names
    const char* ints;             // GetInt names
    const char* iterators;        // GetItemsIterator names
};

// Returns a factory rather than an object, so each call gives a new node whose members nothing has
// touched. The node is held through the base class, which is all the table test needs.
template <class T>
std::function<shared_ptr<tm::SceneDataProvider>()> Make() {
    return [] { return shared_ptr<tm::SceneDataProvider>(new T()); };
}

// A new member in a Serialize method needs its word at the same position in the members column and
// a value in kEveryElement, or it turns up as unset. Attributes may be serialized yet not answered
// by lookups: Ad lists "@sequence#-1" among its members but has an empty ints column. Its unset
// column holds "node:Wrapper" because the first ad is an InLine one; the Wrapper row takes the
// second ad instead.
const NodeRow kNodes[] = {
    {"VASTObject", Make<VASTObject>(), [](VASTObject& v) { return &v; }, "list:/Ad @version <Error>", "", "version",
     "", "Ad"},
    {"Ad", Make<VASTObject::Ad>(), [](VASTObject& v) { return v.m_Ads.at(0).get(); },
     "@id @sequence#-1 node:InLine node:Wrapper", "node:Wrapper", "id", "", ""},
    {"InLine", Make<VASTObject::Ad::InLine>(), [](VASTObject& v) { return &InLineOf(v); },
     "list:/Impression list:Creatives/Creative list:Extensions/Extension node:AdSystem <AdTitle> <Description> "
     "<Advertiser> node:Pricing <Survey> <Error>",
     "", "", "", "Impression Creative Extension"},
    {"Wrapper", Make<VASTObject::Ad::Wrapper>(), [](VASTObject& v) { return v.m_Ads.at(1)->m_Wrapper.get(); },
     "list:/Impression list:Creatives/Creative list:Extensions/Extension node:AdSystem <Error> <VASTAdTagURI> "
     "@fallbackOnNoAd#-1",
     "", "", "", "Impression Creative Extension"},
    {"AdSystem", Make<VASTObject::Ad::AdSystem>(), [](VASTObject& v) { return InLineOf(v).m_AdSystem.get(); },
     "@version text", "", "version", "", ""},
    {"Impression", Make<VASTObject::Ad::Impression>(),
     [](VASTObject& v) { return InLineOf(v).m_Impressions.at(0).get(); }, "@id text", "", "id", "", ""},
    {"Pricing", Make<VASTObject::Ad::Pricing>(), [](VASTObject& v) { return InLineOf(v).m_Pricing.get(); },
     "@model @currency text", "", "model currency", "", ""},
    {"Creative", Make<VASTObject::Ad::Creative>(), [](VASTObject& v) { return &CreativeOf(v); },
     "@id @sequence @adID node:Linear node:CompanionAds node:NonLinearAds", "", "id sequence adID", "", ""},
    {"Linear", Make<VASTObject::Ad::Linear>(), [](VASTObject& v) { return &LinearOf(v); },
     "@skipoffset list:Icons/Icon list:TrackingEvents/Tracking list:MediaFiles/MediaFile <Duration> "
     "node:VideoClicks",
     "", "skipoffset", "", "Icon Tracking MediaFile"},
    {"MediaFile", Make<VASTObject::Ad::MediaFile>(),
     [](VASTObject& v) { return LinearOf(v).m_MediaFiles.at(0).get(); },
     "@id @delivery @type @bitrate#0 @minBitrate#0 @maxBitrate#0 @width#0 @height#0 @scalable#0 "
     "@maintainAspectRatio#0 @apiFramework @codec text",
     "", "id delivery type apiFramework codec", "bitrate minBitrate maxBitrate width height", ""},
    {"Tracking", Make<VASTObject::Ad::Tracking>(),
     [](VASTObject& v) { return LinearOf(v).m_TrackingEvents.at(0).get(); }, "@event @offset text", "",
     "event offset", "", ""},
    {"VideoClicks", Make<VASTObject::Ad::VideoClicks>(),
     [](VASTObject& v) { return LinearOf(v).m_VideoClicks.get(); },
     "list:/ClickTracking list:/CustomClick node:ClickThrough", "", "", "", "ClickTracking CustomClick"},
    {"ClickThrough", Make<VASTObject::Ad::VideoClicks::ClickThrough>(),
     [](VASTObject& v) { return LinearOf(v).m_VideoClicks->m_ClickThrough.get(); }, "@id text", "", "id", "", ""},
    {"ClickTracking", Make<VASTObject::Ad::VideoClicks::ClickTracking>(),
     [](VASTObject& v) { return LinearOf(v).m_VideoClicks->m_ClickTrackings.at(0).get(); }, "@id text", "", "id",
     "", ""},
    {"CustomClick", Make<VASTObject::Ad::VideoClicks::CustomClick>(),
     [](VASTObject& v) { return LinearOf(v).m_VideoClicks->m_CustomClicks.at(0).get(); }, "@id text", "", "id", "",
     ""},
    {"Icon", Make<VASTObject::Ad::Icon>(), [](VASTObject& v) { return &IconOf(v); },
     "@program @width#0 @height#0 @xPosition @yPosition @offset @duration @apiFramework node:StaticResource "
     "node:IFrameResource node:HTMLResource node:IconClicks node:IconViewTracking",
     "", "program xPosition yPosition offset duration apiFramework", "width height", ""},
    {"IconClicks", Make<VASTObject::Ad::IconClicks>(), [](VASTObject& v) { return IconOf(v).m_IconClicks.get(); },
     "<IconClickTracking> <IconClickThrough>", "", "", "", ""},
    {"IconViewTracking", Make<VASTObject::Ad::IconViewTracking>(),
     [](VASTObject& v) { return IconOf(v).m_IconViewTracking.get(); }, "text", "", "", "", ""},
    {"StaticResource", Make<VASTObject::Ad::StaticResource>(),
     [](VASTObject& v) { return IconOf(v).m_StaticResource.get(); }, "@creativeType text", "", "creativeType", "",
     ""},
    {"IFrameResource", Make<VASTObject::Ad::IFrameResource>(),
     [](VASTObject& v) { return IconOf(v).m_IFrameResource.get(); }, "text", "", "", "", ""},
    {"HTMLResource", Make<VASTObject::Ad::HTMLResource>(),
     [](VASTObject& v) { return IconOf(v).m_HTMLResource.get(); }, "@xmlEncoded#0 text", "", "", "", ""},
    {"AdParameters", Make<VASTObject::Ad::AdParameters>(),
     [](VASTObject& v) { return CompanionOf(v).m_AdParameters.get(); }, "@xmlEncoded text", "", "xmlEncoded", "",
     ""},
    {"CompanionAds", Make<VASTObject::Ad::CompanionAds>(),
     [](VASTObject& v) { return CreativeOf(v).m_CompanionAds.get(); }, "@required list:/Companion", "", "required",
     "", "Companion"},
    {"Companion", Make<VASTObject::Ad::CompanionAds::Companion>(), [](VASTObject& v) { return &CompanionOf(v); },
     "@id @width#0 @height#0 @assetWidth#0 @assetHeight#0 @expandedWidth#0 @expandedHeight#0 @apiFramework "
     "@adSlotId list:TrackingEvents/Tracking node:StaticResource node:IFrameResource node:HTMLResource "
     "<CompanionClickThrough> <AltText> node:AdParameters",
     "", "id apiFramework adSlotId", "width height assetWidth assetHeight expandedWidth expandedHeight", "Tracking"},
    {"NonLinearAds", Make<VASTObject::Ad::NonLinearAds>(),
     [](VASTObject& v) { return CreativeOf(v).m_NonLinearAds.get(); },
     "list:TrackingEvents/Tracking list:/NonLinear", "", "", "", "Tracking NonLinear"},
    {"NonLinear", Make<VASTObject::Ad::NonLinear>(), [](VASTObject& v) { return &NonLinearOf(v); },
     "@id @width#0 @height#0 @expandedWidth#0 @expandedHeight#0 @scalable#0 @maintainAspectRatio#0 "
     "@minSuggestedDuration @apiFramework texts:/NonLinearClickTracking node:StaticResource node:IFrameResource "
     "node:HTMLResource <NonLinearClickThrough> node:AdParameters",
     "", "id minSuggestedDuration apiFramework", "width height expandedWidth expandedHeight", ""},
    {"Extension", Make<VASTObject::Ad::Extension>(),
     [](VASTObject& v) { return InLineOf(v).m_Extensions.at(0).get(); }, "@type node:Rules", "", "type", "", ""},
    {"Rules", Make<VASTObject::Ad::Extension::Rules>(), [](VASTObject& v) { return &RulesOf(v); },
     "<MaxPrepareTime> <TargetContainer> <DetailedError> node:SkipMode <PlayThrough> <TranscoderUrl>", "", "", "",
     ""},
    {"SkipMode", Make<VASTObject::Ad::Extension::SkipMode>(),
     [](VASTObject& v) { return RulesOf(v).m_SkipMode.get(); }, "@maxSkipOffset @strategy text", "",
     "maxSkipOffset strategy", "", ""},
};

// Exact, case-sensitive match of a whole word, so "id" does not match "adID".
bool Contains(const std::vector<std::string>& words, const std::string& word) {
    for (const std::string& w : words)
        if (w == word) return true;
    return false;
}

// Each row is tested twice: a fresh node gives the names and defaults, then the matching node of
// the parsed document shows that the members were filled and which names the lookups answer. The
// keys come from the recorder rather than from the table alone, so a serialized attribute that the
// lookups refuse is tested as well.
TEST(VASTObjectTest, EveryNodeNamesItsMembersReadsThemAndAnswersItsTable) {
    const shared_ptr<VASTObject> document = tm::vast::ReadDocument(kEveryElement);
    ASSERT_TRUE(document);
    for (const NodeRow& row : kNodes) {
        // Adds the class name to failure messages, since all rows share the same assertions.
        SCOPED_TRACE(row.className);
        // Class name, registered type, and the member list with its defaults.
        const shared_ptr<tm::SceneDataProvider> fresh = row.make();
        EXPECT_EQ(Str(fresh->GetClassName()), row.className);
        // An ASSERT because the next line dereferences the pointer. It leaves the whole test, so
        // the remaining rows are not run after such a failure.
        ASSERT_NE(TypeOfNode(*fresh), nullptr);
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // rest of the type name is left open, so one line serves the root and the nested classes.
        EXPECT_EQ(std::string(TypeOfNode(*fresh)->name).rfind("class VASTObject", 0), 0u);
        EXPECT_TRUE(fresh->m_Name.IsEmpty());
        MemberRecorder defaults;
        fresh->Serialize(defaults);
        // Compares order, count and default values at once. For Ad the recorder must give exactly
        // "@id", "@sequence#-1", "node:InLine" and "node:Wrapper".
        EXPECT_EQ(defaults.words, Words(row.members));

        // Reading the document filled every member.
        tm::SceneDataProvider* node = row.inDocument(*document);
        // The pointer is borrowed from the document, which stays alive for the whole loop. The
        // check must come before the calls through it below.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Str(node->GetClassName()), row.className);
        MemberRecorder read;
        node->Serialize(read);
        // An empty column means that each member got a value other than its default. Only the Ad
        // row differs, where the recorder must report "node:Wrapper" and nothing else.
        EXPECT_EQ(read.unset, Words(row.unsetInDocument));

        // The data-source face answers exactly the table's names.
        const std::vector<std::string> strings = Words(row.strings);
        const std::vector<std::string> ints = Words(row.ints);
        // Tests both answers for each string attribute that Serialize named: the lookup must
        // succeed if the table lists the name and fail if it does not.
        for (const std::string& key : read.stringKeys) {
            CStringA value("unchanged");
            EXPECT_EQ(node->GetStringId(key.c_str(), value), Contains(strings, key)) << key;
        }
        // The opposite direction: a name in the table must be answered even if the recorder did
        // not see it as a string attribute. The value starts empty, so a non-empty result must
        // come from the call.
        for (const std::string& key : strings) {
            CStringA value;
            EXPECT_TRUE(node->GetStringId(key.c_str(), value)) << key;
            EXPECT_FALSE(value.IsEmpty()) << key;
        }
        // Covers ints that are serialized but not offered by GetInt, such as "sequence" of Ad or
        // "scalable" of MediaFile, where the call must return false.
        for (const std::string& key : read.intKeys) {
            int32_t value = -7;
            EXPECT_EQ(node->GetInt(key.c_str(), value), Contains(ints, key)) << key;
            if (Contains(ints, key)) {
                // The start value of -7 and both defaults fail this check, so it passes only if
                // GetInt stored a positive number such as the bitrate of 800.
                EXPECT_GT(value, 0) << key;
            }
        }
        // Includes text lists. NonLinear records "NonLinearClickTracking" but has an empty
        // iterators column, so a null iterator is expected there.
        for (const std::string& item : read.listItems) {
            const shared_ptr<tm::SceneDataIterator> iterator = node->GetItemsIterator(item.c_str());
            EXPECT_EQ(bool(iterator), Contains(Words(row.iterators), item)) << item;
            // Null is a correct result for a list the table does not offer, and the line above has
            // already judged it.
            if (!iterator) continue;
            EXPECT_EQ(Str(iterator->GetClassName()), "StdSceneDataIterator");
            EXPECT_GT(iterator->Size(), 0) << item;
            // GetItem below is dereferenced at once, so the iterator must stand on an item first.
            ASSERT_TRUE(iterator->IsValid());
            // The iterator returns its current item whatever name it is given, and the class name
            // of that item equals the element name used to ask for the iterator.
            EXPECT_EQ(Str(iterator->GetItem("any name")->GetClassName()), item);
        }
        for (const std::string& group : read.listGroups) EXPECT_FALSE(node->GetItemsIterator(group.c_str())) << group;
        // Names that no node may answer. "ID" differs from the attribute "id" only in case, so it
        // also shows that the lookup is case-sensitive.
        for (const char* other : {"", "URL", "ID", "Name"}) {
            CStringA value("unchanged");
            int32_t number = 7;
            EXPECT_FALSE(node->GetStringId(other, value)) << other;
            EXPECT_FALSE(node->GetInt(other, number)) << other;
            // A failed string lookup must leave the caller's value as it was, so a caller can set
            // a fallback before the call.
            EXPECT_EQ(value, "unchanged");
        }
    }
}

// The table test shows only that members are filled; this one shows that the right text reaches
// the right member, and that GetItem hands out the creative's own child objects.
TEST(VASTObjectTest, ReadValuesAndTheChildrenOfACreative) {
    const shared_ptr<VASTObject> document = tm::vast::ReadDocument(kEveryElement);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->m_Error, "http://e/root");
    EXPECT_EQ(InLineOf(*document).m_AdSystem->m_SystemName, "System");
    // The document holds "&lt;b&gt;icon&lt;/b&gt;", so the stored text has its XML entities
    // already decoded.
    EXPECT_EQ(IconOf(*document).m_HTMLResource->m_HTML, "<b>icon</b>");
    EXPECT_EQ(IconOf(*document).m_IconClicks->m_ClickThrough, "http://icon/through");
    const VASTObject::Ad::MediaFile& media = *LinearOf(*document).m_MediaFiles.at(0);
    EXPECT_EQ(media.m_URL, "http://m/1.mp4");
    EXPECT_EQ(media.m_Bitrate, 800);
    EXPECT_EQ(media.m_Scalable, 1);
    // Two NonLinearClickTracking elements stand in the document. The size is asserted first
    // because the next line indexes the second one without a range check.
    ASSERT_EQ(NonLinearOf(*document).m_ClickTrackings.size(), 2u);
    EXPECT_EQ(NonLinearOf(*document).m_ClickTrackings[1], "http://nl/track2");
    EXPECT_EQ(document->m_Ads.at(1)->m_Wrapper->m_AdTagURI, "http://next");
    // The attribute replaces the default of -1, which stands for an absent fallbackOnNoAd.
    EXPECT_EQ(document->m_Ads.at(1)->m_Wrapper->m_FallbackOnNoAd, 1);

    VASTObject::Ad::Creative& creative = CreativeOf(*document);
    // Compares addresses, not contents: GetItem must return the same object the member holds, not
    // a copy of it.
    EXPECT_EQ(creative.GetItem("Linear").get(), creative.m_Linear.get());
    EXPECT_EQ(creative.GetItem("CompanionAds").get(), creative.m_CompanionAds.get());
    EXPECT_EQ(creative.GetItem("NonLinearAds").get(), creative.m_NonLinearAds.get());
    EXPECT_FALSE(creative.GetItem("linear"));
    // Taken before the inner block and compared as a difference, so the test does not depend on
    // how many references the document itself holds.
    const int before = creative.m_Linear->GetRefCount();
    {
        const shared_ptr<tm::SceneDataProvider> held = creative.GetItem("Linear");
        EXPECT_EQ(creative.m_Linear->GetRefCount(), before + 1);  // a new reference
    }
}

// Reads nodes with almost no attributes or children. It separates three outcomes: a known name
// with an absent value, an unknown name, and a child that does not exist.
TEST(VASTObjectTest, AbsentValuesAnswerTheirDefaults) {
    const shared_ptr<VASTObject> document = tm::vast::ReadDocument(R"(<VAST>
  <Ad><Wrapper><Creatives><Creative><CompanionAds/></Creative></Creatives></Wrapper></Ad>
  <Ad><InLine><Creatives><Creative><Linear><Icons><Icon/></Icons></Linear></Creative></Creatives></InLine></Ad>
</VAST>)");
    ASSERT_TRUE(document);
    CStringA version("unchanged");
    // A known attribute that is absent still returns true and overwrites the value with an empty
    // string. An unknown name returns false and leaves the value alone, so callers cannot use the
    // return value to tell whether the attribute was in the document.
    EXPECT_TRUE(document->GetStringId("version", version));
    EXPECT_EQ(version, "");
    VASTObject::Ad& wrapped = *document->m_Ads.at(0);
    // -1 keeps a missing sequence apart from a written sequence of 0, which matters for the ad
    // order.
    EXPECT_EQ(wrapped.m_Sequence, -1);
    EXPECT_EQ(wrapped.m_Wrapper->m_FallbackOnNoAd, -1);
    CStringA id;
    EXPECT_FALSE(wrapped.GetStringId("ID", id));
    // A creative with only companion ads has no linear part.
    EXPECT_FALSE(wrapped.m_Wrapper->m_Creatives.at(0)->GetItem("Linear"));

    VASTObject::Ad::Linear& linear = *document->m_Ads.at(1)->m_InLine->m_Creatives.at(0)->m_Linear;
    // Starts at -1 so that the 0 expected below must have been written by GetInt.
    int32_t width = -1;
    EXPECT_TRUE(linear.m_Icons.at(0)->GetInt("width", width));
    EXPECT_EQ(width, 0);
    // Iterators are named by the item element, not by the group element.
    EXPECT_FALSE(linear.GetItemsIterator("TrackingEvents"));
    const shared_ptr<tm::SceneDataIterator> tracking = linear.GetItemsIterator("Tracking");
    // An empty list still gives an iterator, here with size 0; null is kept for names the node
    // does not offer. Callers need to check both the pointer and the size.
    ASSERT_TRUE(tracking);
    EXPECT_EQ(tracking->Size(), 0);

    const shared_ptr<VASTObject> empty = tm::vast::ReadDocument("<VAST version=\"3.0\"/>");
    ASSERT_TRUE(empty);
    const shared_ptr<tm::SceneDataIterator> ads = empty->GetItemsIterator("Ad");
    ASSERT_TRUE(ads);
    EXPECT_EQ(ads->Size(), 0);
    // With no ads there is no current item, so IsValid is false from the start.
    EXPECT_FALSE(ads->IsValid());
}

// Copies through the type descriptor's function pointers, which work on untyped memory, and checks
// which state is copied, shared or started anew.
TEST(VASTObjectTest, CopiesShareTheChildNodes) {
    const shared_ptr<VASTObject> document = tm::vast::ReadDocument(kEveryElement);
    ASSERT_TRUE(document);
    const tm::TypeDesc* type = TypeOfNode(*document);
    ASSERT_NE(type->copy_constructor, nullptr);
    // Raw memory with the size and alignment of the class. No object exists in it until
    // copy_constructor builds one in place.
    alignas(VASTObject) unsigned char storage[sizeof(VASTObject)];
    type->copy_constructor(storage, document.get());
    auto* copy = reinterpret_cast<VASTObject*>(storage);
    // The count belongs to each object and is not copied: the document is held by a shared_ptr,
    // while nothing refers to the new object yet.
    EXPECT_EQ(copy->GetRefCount(), 0);
    EXPECT_EQ(copy->m_Version, "3.0");
    ASSERT_EQ(copy->m_Ads.size(), 2u);
    // The list is copied but its entries point to the same Ad objects, so a change to an ad made
    // through the copy is visible through the document.
    EXPECT_EQ(copy->m_Ads[0].get(), document->m_Ads[0].get());
    // The object was built in a local array, so it must be destroyed by hand. Without this the
    // copy's references to the shared ads would never be released.
    type->destroy(storage);
}

// Sequences as attributes; "" for an ad without one.
std::string OrderOf(const std::vector<const char*>& sequences) {
    std::string body = "<VAST>";
    for (size_t i = 0; i < sequences.size(); ++i) {
        // The id is the position in the input, so the returned string reads as a list of original
        // positions.
        body += "<Ad id=\"" + std::to_string(i) + "\"";
        // Tests the first character: an empty string leaves the attribute out altogether, and the
        // ad then keeps its default sequence of -1.
        if (*sequences[i]) body += std::string(" sequence=\"") + sequences[i] + "\"";
        body += "/>";
    }
    const shared_ptr<VASTObject> document = tm::vast::ReadDocument((body + "</VAST>").c_str());
    // Reorders m_Ads in place; the loop below then only reads the ids in their new order.
    document->OrderAds();
    std::string order;
    for (const auto& ad : document->m_Ads) order += (order.empty() ? "" : " ") + Str(ad->m_Id);
    return order;
}

TEST(VASTObjectTest, AdsPlayBySequenceThenInDocumentOrder) {
    // Ad 2 has sequence 1 and ad 0 has sequence 2, so they come first in that order. Ad 1 has no
    // sequence and goes last, although its stored -1 is the smallest number.
    EXPECT_EQ(OrderOf({"2", "", "1"}), "2 0 1");
    // A written 0 counts as a real sequence and comes before 1, unlike a missing one.
    EXPECT_EQ(OrderOf({"1", "0"}), "1 0");
    // Ads 1 and 3 share sequence 3 and stay in document order, followed by ads 0 and 2, which have
    // none.
    EXPECT_EQ(OrderOf({"", "3", "", "3"}), "1 3 0 2");
    // Equal ads keep their document order whatever their number.
    std::vector<const char*> many(40, "");
    // Common sort implementations handle short ranges by insertion, which keeps equal items in
    // order by chance. With 38 equal ads out of 40, an unstable sort is far more likely to show.
    many[17] = "5";
    many[30] = "2";
    // Sequence 2 at position 30 comes before sequence 5 at position 17; the loop then appends the
    // other 38 positions in rising order.
    std::string expected = "30 17";
    for (int i = 0; i < 40; ++i)
        if (i != 17 && i != 30) expected.append(" ").append(std::to_string(i));
    EXPECT_EQ(OrderOf(many), expected);
}

}  // namespace
}  // namespace mirel
