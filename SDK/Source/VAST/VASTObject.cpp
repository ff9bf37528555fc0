/*
 * Maps a VAST ad document onto a tree of nodes and answers lookups on that tree by name. Each
 * node's Serialize names the attributes, text and child elements its members are exchanged with
 * and hands them to the serializer through the small helpers at the top. The lookup methods then
 * offer chosen members under string names, giving false or null for a name they do not know. Keys
 * are plain literals written out in both places, so Serialize and the lookups have to be kept in
 * step by hand. Putting ads in playing order is a separate step, OrderAds, which Serialize does
 * not run.
 */
#include "VAST/VASTObject.h"

#include "Serialization/StdContainers.h"

#include <algorithm>
#include <utility>

namespace mirel {

using Ad = VASTObject::Ad;
using InLine = Ad::InLine;
using Wrapper = Ad::Wrapper;
using AdSystem = Ad::AdSystem;
using Impression = Ad::Impression;
using Pricing = Ad::Pricing;
using Creative = Ad::Creative;
using Linear = Ad::Linear;
using MediaFile = Ad::MediaFile;
using Tracking = Ad::Tracking;
using VideoClicks = Ad::VideoClicks;
using ClickThrough = VideoClicks::ClickThrough;
using ClickTracking = VideoClicks::ClickTracking;
using CustomClick = VideoClicks::CustomClick;
using Icon = Ad::Icon;
using IconClicks = Ad::IconClicks;
using IconViewTracking = Ad::IconViewTracking;
using StaticResource = Ad::StaticResource;
using IFrameResource = Ad::IFrameResource;
using HTMLResource = Ad::HTMLResource;
using AdParameters = Ad::AdParameters;
using CompanionAds = Ad::CompanionAds;
using Companion = CompanionAds::Companion;
using NonLinearAds = Ad::NonLinearAds;
using NonLinear = Ad::NonLinear;
using Extension = Ad::Extension;
using Rules = Extension::Rules;
using SkipMode = Extension::SkipMode;

namespace {

using tm::CStringA;
using tm::ISerializator;
using tm::MemberFlags;
using tm::shared_ptr;
using tm::TDesC8;

// ---- Member kinds (how each member maps onto the document) ----

// Attribute "key" of the node's element.
template <class V>
void Attribute(ISerializator& s, const char* key, V& value) {
    // The flag is what sets an attribute apart from a child element: ElementText passes a key in
    // the same way but without it. The value's type is deduced from the member, so string and
    // integer attributes share this one helper.
    s.Process(tm::MakeMember(key, value, MemberFlags::Attribute));
}
// The node element's own text: its first child when that is text or CDATA.
void OwnText(ISerializator& s, CStringA& value) {
    // The key is empty because the text belongs to the element itself and has no name of its own;
    // the flag alone says what is wanted.
    s.Process(tm::MakeMember(TDesC8(), value, MemberFlags::ElementText));
}
// The own text of the first child element "key".
void ElementText(ISerializator& s, const char* key, CStringA& value) { s.Process(tm::MakeMember(key, value)); }
// The first child element "key", read as a new default node of its class.
template <class T>
void Node(ISerializator& s, const char* key, shared_ptr<T>& value) {
    // CreateInstance<T> takes the class from the type of the member, so nothing in the document
    // can choose which class is created.
    ISerializator::SerializeObject(s, tm::MakeMember(key, value), &ISerializator::CreateInstance<T>);
}
// Every child "item" (of the first child "group", when given), each a new default node.
template <class T>
void List(ISerializator& s, const char* group, const char* item, std::vector<shared_ptr<T>>& items) {
    // The adapter wraps the caller's own vector, so the result lands directly in the node's
    // member. An empty group means that the items lie straight under the node, as "Impression"
    // does under InLine, while "Creative" is looked for inside "Creatives".
    ISerializator::StdObjectsNoFactoryContainer<std::vector<shared_ptr<T>>> container(items);
    s.ProcessArray(tm::MakeDescriptor(group, 0, item), container);
}
// Every child "item" gives its own text.
void TextList(ISerializator& s, const char* item, std::vector<CStringA>& items) {
    // For repeated elements of which only the text is kept: the vector holds strings, so no node
    // class is involved. The empty group again means direct children.
    ISerializator::StdContainer<std::vector<CStringA>> container(items);
    s.ProcessArray(tm::MakeDescriptor(TDesC8(), 0, item), container);
}

// ---- Data-source answers ----

template <class N, class V>
using NamedMember = std::pair<const char*, V N::*>;

// The member named exactly (case and length) in the table.
template <class N, class V, size_t Count>
bool Answer(N& node, const TDesC8& name, V& value, const NamedMember<N, V> (&table)[Count]) {
    // Scans the table from the start and copies the first match. On a miss the value is left as it
    // was, so callers have to look at the result and not at the value. Asking a Pricing for
    // "currency" passes over "model", matches the second entry and copies m_Currency; "Currency"
    // matches nothing and gives false. The tables hold pointers to members, not values, so one
    // static table serves every node of a class.
    for (const auto& [key, member] : table) {
        if (name == TDesC8(key)) {
            value = node.*member;
            return true;
        }
    }
    return false;
}

// Gives an iterator for an empty list too. A null result from a GetItemsIterator method therefore
// means an unknown name, not a list without items.
template <class T>
shared_ptr<tm::SceneDataIterator> Iterate(const std::vector<shared_ptr<T>>& items) {
    return shared_ptr<tm::SceneDataIterator>(new tm::StdSceneDataIterator(items));
}

// Ads without a sequence (negative) come after every ad with one.
bool PlaysBefore(const shared_ptr<Ad>& a, const shared_ptr<Ad>& b) {
    // A null ad is treated like one without a sequence. Zero is a real sequence: 2, -1, 0, 1 comes
    // out as 0, 1, 2, -1.
    const int32_t first = a ? a->m_Sequence : -1;
    const int32_t second = b ? b->m_Sequence : -1;
    // Two ads without a sequence give false both ways round, and so do two equal sequences, which
    // makes them equivalent for the sort. Std::stable_sort needs this strict ordering; a
    // comparison that gave true for equal ads would be undefined behaviour.
    return first >= 0 && (second < 0 || first < second);
}

}  // namespace

// The faces every node shares.
#define MIREL_VAST_NODE(Class, ClassName)                                 \
    Class::Class() = default;                                             \
    Class::Class(const Class&) = default;                                 \
    Class::~Class() = default;                                            \
    tm::TDesC8 Class::GetClassName() const { return ClassName; }          \
    const tm::TypeDesc* Class::GetType() const { return tm::TypeOf<Class>(); }

// A new node class needs its own line here, with the name in quotes matching the class. The copy
// constructor copies member by member, so a copied node shares the child nodes that its pointers
// refer to instead of duplicating them: changing an Ad through a copied VASTObject changes it for
// the source as well.
MIREL_VAST_NODE(VASTObject, "VASTObject")
MIREL_VAST_NODE(Ad, "Ad")
MIREL_VAST_NODE(InLine, "InLine")
MIREL_VAST_NODE(Wrapper, "Wrapper")
MIREL_VAST_NODE(AdSystem, "AdSystem")
MIREL_VAST_NODE(Impression, "Impression")
MIREL_VAST_NODE(Pricing, "Pricing")
MIREL_VAST_NODE(Creative, "Creative")
MIREL_VAST_NODE(Linear, "Linear")
MIREL_VAST_NODE(MediaFile, "MediaFile")
MIREL_VAST_NODE(Tracking, "Tracking")
MIREL_VAST_NODE(VideoClicks, "VideoClicks")
MIREL_VAST_NODE(ClickThrough, "ClickThrough")
MIREL_VAST_NODE(ClickTracking, "ClickTracking")
MIREL_VAST_NODE(CustomClick, "CustomClick")
MIREL_VAST_NODE(Icon, "Icon")
MIREL_VAST_NODE(IconClicks, "IconClicks")
MIREL_VAST_NODE(IconViewTracking, "IconViewTracking")
MIREL_VAST_NODE(StaticResource, "StaticResource")
MIREL_VAST_NODE(IFrameResource, "IFrameResource")
MIREL_VAST_NODE(HTMLResource, "HTMLResource")
MIREL_VAST_NODE(AdParameters, "AdParameters")
MIREL_VAST_NODE(CompanionAds, "CompanionAds")
MIREL_VAST_NODE(Companion, "Companion")
MIREL_VAST_NODE(NonLinearAds, "NonLinearAds")
MIREL_VAST_NODE(NonLinear, "NonLinear")
MIREL_VAST_NODE(Extension, "Extension")
MIREL_VAST_NODE(Rules, "Rules")
MIREL_VAST_NODE(SkipMode, "SkipMode")

#undef MIREL_VAST_NODE

// ---- VASTObject ----

void VASTObject::Serialize(ISerializator& s) {
    // Ads are direct children of the root, hence the empty group. The "Error" read below is the
    // root's own and is separate from the ones that InLine and Wrapper hold.
    List(s, "", "Ad", m_Ads);
    Attribute(s, "version", m_Version);
    ElementText(s, "Error", m_Error);
}

// Only the version can be asked for by name; m_Error is reached through the member alone.
bool VASTObject::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<VASTObject, CStringA> kStrings[] = {{"version", &VASTObject::m_Version}};
    return Answer(*this, name, value, kStrings);
}

// The name is that of the repeated element, which is also the pattern in the other nodes'
// iterators.
shared_ptr<tm::SceneDataIterator> VASTObject::GetItemsIterator(const TDesC8& name) {
    return name == TDesC8("Ad") ? Iterate(m_Ads) : nullptr;
}

// The sort has to be stable because ads without a sequence are all equivalent and must keep their
// document order among themselves. Ads A (2), B (none), C (1) and D (none) become C, A, B, D.
void VASTObject::OrderAds() { std::stable_sort(m_Ads.begin(), m_Ads.end(), &PlaysBefore); }

// ---- Ad ----

void Ad::Serialize(ISerializator& s) {
    Attribute(s, "id", m_Id);
    // This number is what PlaysBefore sorts by, with a negative value standing for no sequence. It
    // is not offered in the string table below.
    Attribute(s, "sequence", m_Sequence);
    // In VAST an ad is either an InLine, which carries its creatives in full, or a Wrapper, which
    // points on to another document. Both are tried here and nothing enforces the choice, so code
    // that walks the tree has to test each pointer.
    Node(s, "InLine", m_InLine);
    Node(s, "Wrapper", m_Wrapper);
}

bool Ad::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<Ad, CStringA> kStrings[] = {{"id", &Ad::m_Id}};
    return Answer(*this, name, value, kStrings);
}

// ---- InLine and Wrapper ----

void InLine::Serialize(ISerializator& s) {
    // Impressions lie directly under the element, whereas creatives and extensions sit inside an
    // element with the plural name. The group argument carries that difference.
    List(s, "", "Impression", m_Impressions);
    List(s, "Creatives", "Creative", m_Creatives);
    List(s, "Extensions", "Extension", m_Extensions);
    Node(s, "AdSystem", m_AdSystem);
    ElementText(s, "AdTitle", m_Title);
    ElementText(s, "Description", m_Description);
    ElementText(s, "Advertiser", m_Advertiser);
    Node(s, "Pricing", m_Pricing);
    ElementText(s, "Survey", m_Survey);
    ElementText(s, "Error", m_Error);
}

// Lookup goes by the item's name and not the group's: "Creative" gives an iterator, "Creatives"
// gives null.
shared_ptr<tm::SceneDataIterator> InLine::GetItemsIterator(const TDesC8& name) {
    if (name == TDesC8("Impression")) return Iterate(m_Impressions);
    if (name == TDesC8("Creative")) return Iterate(m_Creatives);
    if (name == TDesC8("Extension")) return Iterate(m_Extensions);
    return nullptr;
}

// Repeats the lists, AdSystem and Error of InLine without sharing code with it, so a change to one
// of these usually belongs in both. What a wrapper adds is VASTAdTagURI, the address of the next
// document in the chain.
void Wrapper::Serialize(ISerializator& s) {
    List(s, "", "Impression", m_Impressions);
    List(s, "Creatives", "Creative", m_Creatives);
    List(s, "Extensions", "Extension", m_Extensions);
    Node(s, "AdSystem", m_AdSystem);
    ElementText(s, "Error", m_Error);
    ElementText(s, "VASTAdTagURI", m_AdTagURI);
    Attribute(s, "fallbackOnNoAd", m_FallbackOnNoAd);
}

// Answers the same three names as InLine, so a caller can walk either kind of ad in the same way.
shared_ptr<tm::SceneDataIterator> Wrapper::GetItemsIterator(const TDesC8& name) {
    if (name == TDesC8("Impression")) return Iterate(m_Impressions);
    if (name == TDesC8("Creative")) return Iterate(m_Creatives);
    if (name == TDesC8("Extension")) return Iterate(m_Extensions);
    return nullptr;
}

// ---- Leaves ----

void AdSystem::Serialize(ISerializator& s) {
    // An element with the version "2" and the text "Server" fills m_Version with "2" and
    // m_SystemName with "Server". Only the version is answered by name.
    Attribute(s, "version", m_Version);
    OwnText(s, m_SystemName);
}

bool AdSystem::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<AdSystem, CStringA> kStrings[] = {{"version", &AdSystem::m_Version}};
    return Answer(*this, name, value, kStrings);
}

// The address is the element's own text and the id is an attribute beside it. The lookup below
// offers the id only, so the address has to be taken from m_URL.
void Ad::UrlWithId::Serialize(ISerializator& s) {
    Attribute(s, "id", m_Id);
    OwnText(s, m_URL);
}

bool Ad::UrlWithId::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<UrlWithId, CStringA> kStrings[] = {{"id", &UrlWithId::m_Id}};
    return Answer(*this, name, value, kStrings);
}

// The price is kept as text and no number is parsed from it; the model and currency attributes say
// how it is to be read.
void Pricing::Serialize(ISerializator& s) {
    Attribute(s, "model", m_Model);
    Attribute(s, "currency", m_Currency);
    OwnText(s, m_Price);
}

// Asking for the price by name gives false, since the table lists the two attributes and not the
// element's text.
bool Pricing::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<Pricing, CStringA> kStrings[] = {{"model", &Pricing::m_Model},
                                                                   {"currency", &Pricing::m_Currency}};
    return Answer(*this, name, value, kStrings);
}

// ---- Creative ----

void Creative::Serialize(ISerializator& s) {
    Attribute(s, "id", m_Id);
    // A string here, unlike the sequence of an Ad, which is a number. That is why it can stand in
    // the string table below; OrderAds does not look at it.
    Attribute(s, "sequence", m_Sequence);
    Attribute(s, "adID", m_AdID);
    // The three kinds are read independently of each other, so a reader has to check each pointer
    // instead of expecting exactly one to be set.
    Node(s, "Linear", m_Linear);
    Node(s, "CompanionAds", m_CompanionAds);
    Node(s, "NonLinearAds", m_NonLinearAds);
}

bool Creative::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<Creative, CStringA> kStrings[] = {
        {"id", &Creative::m_Id}, {"sequence", &Creative::m_Sequence}, {"adID", &Creative::m_AdID}};
    return Answer(*this, name, value, kStrings);
}

// Hands out the child node itself. Null therefore has two meanings here: the name is unknown, or
// this creative has no such child.
shared_ptr<tm::SceneDataProvider> Creative::GetItem(const TDesC8& name) {
    if (name == TDesC8("Linear")) return m_Linear;
    if (name == TDesC8("CompanionAds")) return m_CompanionAds;
    if (name == TDesC8("NonLinearAds")) return m_NonLinearAds;
    return nullptr;
}

// ---- Linear creatives ----

void Linear::Serialize(ISerializator& s) {
    // Kept as text because VAST allows either a time or a percentage, and a percentage can be
    // resolved only once the duration is known.
    Attribute(s, "skipoffset", m_SkipOffset);
    // Each of these lists has its own enclosing element, so the group and item names go in pairs;
    // the iterator below uses the item names.
    List(s, "Icons", "Icon", m_Icons);
    List(s, "TrackingEvents", "Tracking", m_TrackingEvents);
    List(s, "MediaFiles", "MediaFile", m_MediaFiles);
    ElementText(s, "Duration", m_Duration);
    Node(s, "VideoClicks", m_VideoClicks);
}

// The duration is read as element text and is not among the names answered here.
bool Linear::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<Linear, CStringA> kStrings[] = {{"skipoffset", &Linear::m_SkipOffset}};
    return Answer(*this, name, value, kStrings);
}

// The name for the tracking list is "Tracking", although both the member and the enclosing element
// are called after TrackingEvents.
shared_ptr<tm::SceneDataIterator> Linear::GetItemsIterator(const TDesC8& name) {
    if (name == TDesC8("Icon")) return Iterate(m_Icons);
    if (name == TDesC8("Tracking")) return Iterate(m_TrackingEvents);
    if (name == TDesC8("MediaFile")) return Iterate(m_MediaFiles);
    return nullptr;
}

// The address of the media is the element's own text, and everything that describes it comes from
// attributes. Numbers and strings go through the same helper, but they are answered by two
// separate lookups below.
void MediaFile::Serialize(ISerializator& s) {
    Attribute(s, "id", m_Id);
    Attribute(s, "delivery", m_Delivery);
    Attribute(s, "type", m_Type);
    Attribute(s, "bitrate", m_Bitrate);
    Attribute(s, "minBitrate", m_MinBitrate);
    Attribute(s, "maxBitrate", m_MaxBitrate);
    Attribute(s, "width", m_Width);
    Attribute(s, "height", m_Height);
    // This attribute and the next are read into the node, but neither lookup table below lists
    // them.
    Attribute(s, "scalable", m_Scalable);
    Attribute(s, "maintainAspectRatio", m_MaintainAspectRatio);
    Attribute(s, "apiFramework", m_ApiFramework);
    Attribute(s, "codec", m_Codec);
    OwnText(s, m_URL);
}

// A table holds members of a single type, so asking here for a number such as "width" gives false;
// GetInt has to be asked for it.
bool MediaFile::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<MediaFile, CStringA> kStrings[] = {{"id", &MediaFile::m_Id},
                                                                     {"delivery", &MediaFile::m_Delivery},
                                                                     {"type", &MediaFile::m_Type},
                                                                     {"apiFramework", &MediaFile::m_ApiFramework},
                                                                     {"codec", &MediaFile::m_Codec}};
    return Answer(*this, name, value, kStrings);
}

// On an unknown name the caller's number stays as it was, so a default set beforehand survives a
// false result.
bool MediaFile::GetInt(const TDesC8& name, int32_t& value) {
    static constexpr NamedMember<MediaFile, int32_t> kInts[] = {{"bitrate", &MediaFile::m_Bitrate},
                                                                 {"minBitrate", &MediaFile::m_MinBitrate},
                                                                 {"maxBitrate", &MediaFile::m_MaxBitrate},
                                                                 {"width", &MediaFile::m_Width},
                                                                 {"height", &MediaFile::m_Height}};
    return Answer(*this, name, value, kInts);
}

void Tracking::Serialize(ISerializator& s) {
    Attribute(s, "event", m_Event);
    // In VAST the offset belongs to progress events and may be a time or a percentage, so it is
    // kept as unparsed text.
    Attribute(s, "offset", m_Offset);
    OwnText(s, m_URL);
}

bool Tracking::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<Tracking, CStringA> kStrings[] = {{"event", &Tracking::m_Event},
                                                                    {"offset", &Tracking::m_Offset}};
    return Answer(*this, name, value, kStrings);
}

// Trackings and custom clicks may repeat and become lists, directly under this element. There is
// one click-through at most, so Node takes the first such child.
void VideoClicks::Serialize(ISerializator& s) {
    List(s, "", "ClickTracking", m_ClickTrackings);
    List(s, "", "CustomClick", m_CustomClicks);
    Node(s, "ClickThrough", m_ClickThrough);
}

// "ClickThrough" gives null here because it is a single node and not a list.
shared_ptr<tm::SceneDataIterator> VideoClicks::GetItemsIterator(const TDesC8& name) {
    if (name == TDesC8("ClickTracking")) return Iterate(m_ClickTrackings);
    if (name == TDesC8("CustomClick")) return Iterate(m_CustomClicks);
    return nullptr;
}

// ---- Icons and resources ----

void Icon::Serialize(ISerializator& s) {
    Attribute(s, "program", m_Program);
    Attribute(s, "width", m_Width);
    Attribute(s, "height", m_Height);
    // The positions stay text while width and height are numbers, because VAST allows words such
    // as "left" or "top" in place of a pixel count.
    Attribute(s, "xPosition", m_XPosition);
    Attribute(s, "yPosition", m_YPosition);
    Attribute(s, "offset", m_Offset);
    Attribute(s, "duration", m_Duration);
    Attribute(s, "apiFramework", m_ApiFramework);
    // These are alternative ways of supplying the icon's content. Each is read on its own and no
    // order of preference is applied here.
    Node(s, "StaticResource", m_StaticResource);
    Node(s, "IFrameResource", m_IFrameResource);
    Node(s, "HTMLResource", m_HTMLResource);
    Node(s, "IconClicks", m_IconClicks);
    Node(s, "IconViewTracking", m_IconViewTracking);
}

// The positions belong in this table and not in the integer one: a member whose type differs from
// the table's would not compile.
bool Icon::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<Icon, CStringA> kStrings[] = {
        {"program", &Icon::m_Program}, {"xPosition", &Icon::m_XPosition},   {"yPosition", &Icon::m_YPosition},
        {"offset", &Icon::m_Offset},   {"duration", &Icon::m_Duration},     {"apiFramework", &Icon::m_ApiFramework}};
    return Answer(*this, name, value, kStrings);
}

bool Icon::GetInt(const TDesC8& name, int32_t& value) {
    static constexpr NamedMember<Icon, int32_t> kInts[] = {{"width", &Icon::m_Width}, {"height", &Icon::m_Height}};
    return Answer(*this, name, value, kInts);
}

// Both members are single strings, so each takes the text of the first element of its name;
// NonLinear, by contrast, keeps its click trackings as a list.
void IconClicks::Serialize(ISerializator& s) {
    ElementText(s, "IconClickTracking", m_ClickTracking);
    ElementText(s, "IconClickThrough", m_ClickThrough);
}

void IconViewTracking::Serialize(ISerializator& s) { OwnText(s, m_URL); }

void StaticResource::Serialize(ISerializator& s) {
    // In VAST this is the MIME type of the resource, whose address is the element's text.
    Attribute(s, "creativeType", m_CreativeType);
    OwnText(s, m_URL);
}

bool StaticResource::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<StaticResource, CStringA> kStrings[] = {
        {"creativeType", &StaticResource::m_CreativeType}};
    return Answer(*this, name, value, kStrings);
}

void IFrameResource::Serialize(ISerializator& s) { OwnText(s, m_URL); }

void HTMLResource::Serialize(ISerializator& s) {
    // The flag is only carried along. The markup is stored as the serializer delivers it, and
    // nothing in this method decodes it.
    Attribute(s, "xmlEncoded", m_XmlEncoded);
    OwnText(s, m_HTML);
}

// As with HTMLResource, the parameters are stored without decoding, so a reader needs the flag
// together with the text.
void AdParameters::Serialize(ISerializator& s) {
    Attribute(s, "xmlEncoded", m_XmlEncoded);
    OwnText(s, m_Parameters);
}

// Makes the flag available by name; the parameters themselves are not in the table.
bool AdParameters::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<AdParameters, CStringA> kStrings[] = {{"xmlEncoded", &AdParameters::m_XmlEncoded}};
    return Answer(*this, name, value, kStrings);
}

// ---- Companion and non-linear creatives ----

void CompanionAds::Serialize(ISerializator& s) {
    // A word and not a boolean: VAST defines "all", "any" and "none", so it is kept as a string.
    Attribute(s, "required", m_Required);
    List(s, "", "Companion", m_Companions);
}

bool CompanionAds::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<CompanionAds, CStringA> kStrings[] = {{"required", &CompanionAds::m_Required}};
    return Answer(*this, name, value, kStrings);
}

shared_ptr<tm::SceneDataIterator> CompanionAds::GetItemsIterator(const TDesC8& name) {
    return name == TDesC8("Companion") ? Iterate(m_Companions) : nullptr;
}

// Three independent pairs of sizes are kept: the slot, the asset and the expanded form. Nothing
// here checks them against each other or fills one from another.
void Companion::Serialize(ISerializator& s) {
    Attribute(s, "id", m_Id);
    Attribute(s, "width", m_Width);
    Attribute(s, "height", m_Height);
    Attribute(s, "assetWidth", m_AssetWidth);
    Attribute(s, "assetHeight", m_AssetHeight);
    Attribute(s, "expandedWidth", m_ExpandedWidth);
    Attribute(s, "expandedHeight", m_ExpandedHeight);
    Attribute(s, "apiFramework", m_ApiFramework);
    Attribute(s, "adSlotId", m_AdSlotId);
    List(s, "TrackingEvents", "Tracking", m_TrackingEvents);
    Node(s, "StaticResource", m_StaticResource);
    Node(s, "IFrameResource", m_IFrameResource);
    Node(s, "HTMLResource", m_HTMLResource);
    // The click-through element has a name of its own for each kind of creative,
    // CompanionClickThrough here and NonLinearClickThrough in NonLinear. Both are plain text
    // members and not ClickThrough nodes.
    ElementText(s, "CompanionClickThrough", m_ClickThrough);
    ElementText(s, "AltText", m_AltText);
    Node(s, "AdParameters", m_AdParameters);
}

// Only attributes are listed, so the click-through and the alternative text are not answered by
// name.
bool Companion::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<Companion, CStringA> kStrings[] = {
        {"id", &Companion::m_Id}, {"apiFramework", &Companion::m_ApiFramework}, {"adSlotId", &Companion::m_AdSlotId}};
    return Answer(*this, name, value, kStrings);
}

// All six sizes are integers, so they need a table apart from the strings above.
bool Companion::GetInt(const TDesC8& name, int32_t& value) {
    static constexpr NamedMember<Companion, int32_t> kInts[] = {{"width", &Companion::m_Width},
                                                                 {"height", &Companion::m_Height},
                                                                 {"assetWidth", &Companion::m_AssetWidth},
                                                                 {"assetHeight", &Companion::m_AssetHeight},
                                                                 {"expandedWidth", &Companion::m_ExpandedWidth},
                                                                 {"expandedHeight", &Companion::m_ExpandedHeight}};
    return Answer(*this, name, value, kInts);
}

shared_ptr<tm::SceneDataIterator> Companion::GetItemsIterator(const TDesC8& name) {
    return name == TDesC8("Tracking") ? Iterate(m_TrackingEvents) : nullptr;
}

// Tracking events belong to the group as a whole and are stored here; a NonLinear has no list of
// its own, while each Companion does.
void NonLinearAds::Serialize(ISerializator& s) {
    List(s, "TrackingEvents", "Tracking", m_TrackingEvents);
    List(s, "", "NonLinear", m_NonLinears);
}

// One iterator method serves two lists of different node types, told apart by the item name alone.
shared_ptr<tm::SceneDataIterator> NonLinearAds::GetItemsIterator(const TDesC8& name) {
    if (name == TDesC8("Tracking")) return Iterate(m_TrackingEvents);
    if (name == TDesC8("NonLinear")) return Iterate(m_NonLinears);
    return nullptr;
}

void NonLinear::Serialize(ISerializator& s) {
    Attribute(s, "id", m_Id);
    Attribute(s, "width", m_Width);
    Attribute(s, "height", m_Height);
    Attribute(s, "expandedWidth", m_ExpandedWidth);
    Attribute(s, "expandedHeight", m_ExpandedHeight);
    Attribute(s, "scalable", m_Scalable);
    Attribute(s, "maintainAspectRatio", m_MaintainAspectRatio);
    Attribute(s, "minSuggestedDuration", m_MinSuggestedDuration);
    Attribute(s, "apiFramework", m_ApiFramework);
    // Only the text of each element is kept, one string per element, so any attributes on it are
    // not stored.
    TextList(s, "NonLinearClickTracking", m_ClickTrackings);
    Node(s, "StaticResource", m_StaticResource);
    Node(s, "IFrameResource", m_IFrameResource);
    Node(s, "HTMLResource", m_HTMLResource);
    ElementText(s, "NonLinearClickThrough", m_ClickThrough);
    Node(s, "AdParameters", m_AdParameters);
}

// The scaling attributes, like those of MediaFile, are read by Serialize but are not in this table
// or the integer one.
bool NonLinear::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<NonLinear, CStringA> kStrings[] = {
        {"id", &NonLinear::m_Id},
        {"minSuggestedDuration", &NonLinear::m_MinSuggestedDuration},
        {"apiFramework", &NonLinear::m_ApiFramework}};
    return Answer(*this, name, value, kStrings);
}

// There is no asset size here, unlike Companion, so "assetWidth" gives false.
bool NonLinear::GetInt(const TDesC8& name, int32_t& value) {
    static constexpr NamedMember<NonLinear, int32_t> kInts[] = {{"width", &NonLinear::m_Width},
                                                                 {"height", &NonLinear::m_Height},
                                                                 {"expandedWidth", &NonLinear::m_ExpandedWidth},
                                                                 {"expandedHeight", &NonLinear::m_ExpandedHeight}};
    return Answer(*this, name, value, kInts);
}

// ---- The vendor extension ----

void Extension::Serialize(ISerializator& s) {
    Attribute(s, "type", m_Type);
    // The rules are looked for whatever the type says; telling one kind of extension from another
    // is left to whoever reads the tree.
    Node(s, "Rules", m_Rules);
}

bool Extension::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<Extension, CStringA> kStrings[] = {{"type", &Extension::m_Type}};
    return Answer(*this, name, value, kStrings);
}

// Apart from SkipMode, every rule is text at this stage, even MaxPrepareTime; no value is
// converted or checked for range here.
void Rules::Serialize(ISerializator& s) {
    ElementText(s, "MaxPrepareTime", m_MaxPrepareTime);
    ElementText(s, "TargetContainer", m_TargetContainer);
    ElementText(s, "DetailedError", m_DetailedError);
    Node(s, "SkipMode", m_SkipMode);
    ElementText(s, "PlayThrough", m_PlayThrough);
    ElementText(s, "TranscoderUrl", m_TranscoderUrl);
}

// The mode is the element's own text, and the two attributes put a limit on the skip offset and
// say how to apply it. All three stay unparsed.
void SkipMode::Serialize(ISerializator& s) {
    Attribute(s, "maxSkipOffset", m_MaxSkipOffset);
    Attribute(s, "strategy", m_Strategy);
    OwnText(s, m_Value);
}

// Only the two attributes are answered by name; the mode has to be read from m_Value.
bool SkipMode::GetStringId(const TDesC8& name, CStringA& value) {
    static constexpr NamedMember<SkipMode, CStringA> kStrings[] = {{"maxSkipOffset", &SkipMode::m_MaxSkipOffset},
                                                                    {"strategy", &SkipMode::m_Strategy}};
    return Answer(*this, name, value, kStrings);
}

}  // namespace mirel
