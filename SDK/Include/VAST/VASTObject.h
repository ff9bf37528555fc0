/*
 * Ownership runs from parent to child through counted pointers: the document holds ads, an ad
 * holds an inline or a wrapper part, and each part holds impressions, creatives and extensions.
 * Nodes keep no pointer to their parent, so code that walks down must carry the context it needs.
 * Serialize fills a node and, through it, the nodes below; OrderAds then arranges the ads, and
 * after that the fields are read directly or by name. Attributes with several notations stay text
 * and are converted by whoever uses them. Optional children are pointers, to be tested before use.
 */
#pragma once
// The VAST document tree: one node class per VAST element the ads use, each
// a counted provider whose Serialize names its members (attributes, texts,
// child nodes, lists) so that the XML reader fills it from the document, and
// whose data-source face answers a few members by name.
//
//     tm::shared_ptr<VASTObject> vast = tm::vast::ReadDocument(text);   // or tm::FireVASTRequest's answer
//     vast->OrderAds();                          // by sequence, the rest after
//     for (auto& ad : vast->m_Ads) if (ad->m_InLine) { /* play the inline ad */ }
//
// The tree is read once and then only read. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <vector>

namespace mirel {

// The faces every node overrides: destructor, class name and type record.
// Reading is Serialize on the XML reader's cursor.
#define MIREL_VAST_NODE_FACES(Class)                                 \
    Class();                                                         \
    Class(const Class&);                                             \
    ~Class() override;                                               \
    tm::TDesC8 GetClassName() const override;                        \
    const tm::TypeDesc* GetType() const override;                    \
    using tm::DataSource::GetType;

// The document element "VAST".
class VASTObject : public tm::SceneDataProvider {
public:
    // The lists below need just the name; the full class follows further down, because a nested
    // class can be defined outside its parent only after being declared in it. The destructor and
    // copy constructor are declared without a body here, so they can be compiled where the child
    // types are complete.
    class Ad;

    // Takes the unqualified name, since it expands inside the class, and must stand under
    // "public:". It brings its own last semicolon. Declaring the copy constructor suppresses the
    // implicit default one, which is why the macro declares both.
    MIREL_VAST_NODE_FACES(VASTObject)
    void Serialize(tm::ISerializator& serializator) override;
    // An override hides the base's other overloads of the same name; the using line below brings
    // them back. Each node that overrides GetStringId or GetInt pairs it with such a line.
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // Overridden by the nodes that hold lists of child nodes. A new list that should be reachable
    // by name needs its case in this method as well as in Serialize.
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;
    using tm::DataSource::GetStringId;

    // Puts the ads in play order: ads with a sequence (0 or more) by
    // increasing sequence, then the ads without one; equal ads keep their
    // document order.
    void OrderAds();

    // In document order until OrderAds runs. Ads A, B, C, D with the sequences 2, -1, 0, 2 become
    // C, A, D, B: 0 comes first, the two 2s keep their order, and -1 goes last.
    std::vector<tm::shared_ptr<Ad>> m_Ads;
    tm::CStringA m_Version;
    // The document's own error address, separate from the ones that the inline and wrapper parts
    // carry.
    tm::CStringA m_Error;
};

// One ad of the document. The nodes for its content are nested here and not in InLine or Wrapper,
// because both parts use the same impression, creative and extension classes.
class VASTObject::Ad : public tm::SceneDataProvider {
public:
    class UrlWithId;
    class InLine;
    class Wrapper;
    class AdSystem;
    class Impression;
    class Pricing;
    class Creative;
    class Linear;
    class MediaFile;
    class Tracking;
    class VideoClicks;
    class Icon;
    class IconClicks;
    class IconViewTracking;
    class StaticResource;
    class IFrameResource;
    class HTMLResource;
    class AdParameters;
    class CompanionAds;
    class NonLinearAds;
    class NonLinear;
    class Extension;

    MIREL_VAST_NODE_FACES(Ad)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Id;
    // -1 means no sequence, and OrderAds puts such an ad behind the others. 0 is a real sequence
    // and sorts first, so test for a negative value, not for zero.
    int32_t m_Sequence = -1;
    // Either part can be null, so test the one you want before reading through it. No by-name item
    // lookup is overridden here; the parts are reached through these fields.
    tm::shared_ptr<InLine> m_InLine;
    tm::shared_ptr<Wrapper> m_Wrapper;
};

// The part that carries the ad itself: its creatives lead to the media files that the loader
// collects and the player shows.
class VASTObject::Ad::InLine : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(InLine)
    void Serialize(tm::ISerializator& serializator) override;
    // Three lists share this method, and the name selects among them.
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;

    std::vector<tm::shared_ptr<Impression>> m_Impressions;
    std::vector<tm::shared_ptr<Creative>> m_Creatives;
    std::vector<tm::shared_ptr<Extension>> m_Extensions;
    tm::shared_ptr<AdSystem> m_AdSystem;
    tm::CStringA m_Title;
    tm::CStringA m_Description;
    tm::CStringA m_Advertiser;
    tm::shared_ptr<Pricing> m_Pricing;
    tm::CStringA m_Survey;
    tm::CStringA m_Error;
};

// The part that points to another document. What it holds itself, such as impressions and tracking
// addresses, is added by the loader to the inline ads found below it.
class VASTObject::Ad::Wrapper : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(Wrapper)
    void Serialize(tm::ISerializator& serializator) override;
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;

    std::vector<tm::shared_ptr<Impression>> m_Impressions;
    std::vector<tm::shared_ptr<Creative>> m_Creatives;
    std::vector<tm::shared_ptr<Extension>> m_Extensions;
    tm::shared_ptr<AdSystem> m_AdSystem;
    tm::CStringA m_Error;
    // Address of the next document. The loader follows at most five wrappers one below the other,
    // so the address in a sixth is not requested.
    tm::CStringA m_AdTagURI;
    // Starts at -1 so that an unset value stays distinct from an explicit 0.
    int32_t m_FallbackOnNoAd = -1;
};

class VASTObject::Ad::AdSystem : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(AdSystem)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Version;
    tm::CStringA m_SystemName;  // the element's text (m_Name is the provider name)
};

// What Impression, ClickThrough, ClickTracking and CustomClick hold: an "id"
// attribute and the address as the element's text.
class VASTObject::Ad::UrlWithId : public tm::SceneDataProvider {
public:
    // Impression and the three click classes inherit this reading and the lookup below without
    // overriding them, so a change here alters all four. This base does not use the faces macro
    // and has no type name entry at the end; its derived classes have both.
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Id;
    tm::CStringA m_URL;
};

class VASTObject::Ad::Impression : public UrlWithId {
public:
    MIREL_VAST_NODE_FACES(Impression)
};

class VASTObject::Ad::Pricing : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(Pricing)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Model;
    tm::CStringA m_Currency;
    // Kept as written, not as a number, so no digits are lost to rounding; convert it where it is
    // used.
    tm::CStringA m_Price;
};

// Groups up to three forms of one creative. A form the document does not give leaves its pointer
// null, so test each one separately.
class VASTObject::Ad::Creative : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(Creative)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // The one node that overrides the single-item lookup, as its children are single nodes of
    // different classes and not a list.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Id;
    // Text, unlike the ad's numeric sequence, and OrderAds does not look at it: it sorts ads, not
    // the creatives within one.
    tm::CStringA m_Sequence;
    tm::CStringA m_AdID;
    tm::shared_ptr<Linear> m_Linear;
    tm::shared_ptr<CompanionAds> m_CompanionAds;
    tm::shared_ptr<NonLinearAds> m_NonLinearAds;
};

class VASTObject::Ad::Linear : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(Linear)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;
    using tm::DataSource::GetStringId;

    // Text because VAST allows a time such as "00:00:05" or a share such as "25%". A share can be
    // resolved only once the length of the media is known.
    tm::CStringA m_SkipOffset;
    std::vector<tm::shared_ptr<Icon>> m_Icons;
    // The loader keeps at most 50 addresses of one event type and 500 in all for an ad element, so
    // a long list here may not be used in full.
    std::vector<tm::shared_ptr<Tracking>> m_TrackingEvents;
    // Alternatives for the same video, not parts to play in turn. The loader collects the accepted
    // types and keeps at most 100 files per ad, non-linear ones included.
    std::vector<tm::shared_ptr<MediaFile>> m_MediaFiles;
    // Written as a time, so "00:00:30" stands for 30000 ms. The player falls back on the ad's own
    // duration when the media player does not know the length.
    tm::CStringA m_Duration;
    tm::shared_ptr<VideoClicks> m_VideoClicks;
};

class VASTObject::Ad::MediaFile : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(MediaFile)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // Serves the numeric attributes, while GetStringId serves the texts. Both names have overloads
    // in the base, hence the two using lines.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Id;
    tm::CStringA m_Delivery;
    tm::CStringA m_Type;
    // VAST lets a file give either one bitrate or a minimum and maximum, so 0 here can mean that
    // the range below is filled instead.
    int32_t m_Bitrate = 0;
    int32_t m_MinBitrate = 0;
    int32_t m_MaxBitrate = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    // A flag held as a number. As it starts at 0, an omitted attribute looks the same as a false
    // one.
    int32_t m_Scalable = 0;
    int32_t m_MaintainAspectRatio = 0;
    tm::CStringA m_ApiFramework;
    tm::CStringA m_Codec;
    tm::CStringA m_URL;
};

class VASTObject::Ad::Tracking : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(Tracking)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Event;
    // Matters for progress events, where it tells the moment to report. Like the skip offset it
    // may be a time or a percentage; the player's schedule holds seconds.
    tm::CStringA m_Offset;
    tm::CStringA m_URL;
};

class VASTObject::Ad::VideoClicks : public tm::SceneDataProvider {
public:
    // Nested one level deeper than the other nodes, and defined after this class because they
    // derive from the complete UrlWithId.
    class ClickThrough;
    class ClickTracking;
    class CustomClick;

    MIREL_VAST_NODE_FACES(VideoClicks)
    void Serialize(tm::ISerializator& serializator) override;
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;

    std::vector<tm::shared_ptr<ClickTracking>> m_ClickTrackings;
    std::vector<tm::shared_ptr<CustomClick>> m_CustomClicks;
    // A single target to open, unlike the lists above, whose entries can be many for one click.
    tm::shared_ptr<ClickThrough> m_ClickThrough;
};

class VASTObject::Ad::VideoClicks::ClickThrough : public UrlWithId {
public:
    MIREL_VAST_NODE_FACES(ClickThrough)
};

class VASTObject::Ad::VideoClicks::ClickTracking : public UrlWithId {
public:
    MIREL_VAST_NODE_FACES(ClickTracking)
};

class VASTObject::Ad::VideoClicks::CustomClick : public UrlWithId {
public:
    MIREL_VAST_NODE_FACES(CustomClick)
};

class VASTObject::Ad::Icon : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(Icon)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Program;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    // Text because VAST allows a word such as "left" or "top" in place of a pixel number; handle
    // both before calculating with it.
    tm::CStringA m_XPosition;
    tm::CStringA m_YPosition;
    tm::CStringA m_Offset;
    tm::CStringA m_Duration;
    tm::CStringA m_ApiFramework;
    // Three ways to give the icon's picture. Each is a separate pointer that may be null;
    // companions and non-linear ads repeat the same trio.
    tm::shared_ptr<StaticResource> m_StaticResource;
    tm::shared_ptr<IFrameResource> m_IFrameResource;
    tm::shared_ptr<HTMLResource> m_HTMLResource;
    tm::shared_ptr<IconClicks> m_IconClicks;
    tm::shared_ptr<IconViewTracking> m_IconViewTracking;
};

class VASTObject::Ad::IconClicks : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(IconClicks)
    void Serialize(tm::ISerializator& serializator) override;

    // One text, not a list of nodes as in VideoClicks, so this node overrides no iterator.
    tm::CStringA m_ClickTracking;
    tm::CStringA m_ClickThrough;
};

class VASTObject::Ad::IconViewTracking : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(IconViewTracking)
    void Serialize(tm::ISerializator& serializator) override;

    tm::CStringA m_URL;
};

class VASTObject::Ad::StaticResource : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(StaticResource)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetStringId;

    // The media type of the resource, by which a reader can tell an image from a script before
    // fetching the address.
    tm::CStringA m_CreativeType;
    tm::CStringA m_URL;
};

class VASTObject::Ad::IFrameResource : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(IFrameResource)
    void Serialize(tm::ISerializator& serializator) override;

    tm::CStringA m_URL;
};

class VASTObject::Ad::HTMLResource : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(HTMLResource)
    void Serialize(tm::ISerializator& serializator) override;

    // Tells whether the markup below is escaped. 0 is also the start value, so a missing attribute
    // counts as not escaped.
    int32_t m_XmlEncoded = 0;
    tm::CStringA m_HTML;
};

// The same attribute as in HTMLResource, kept as text here.
class VASTObject::Ad::AdParameters : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(AdParameters)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetStringId;

    tm::CStringA m_XmlEncoded;
    tm::CStringA m_Parameters;
};

class VASTObject::Ad::CompanionAds : public tm::SceneDataProvider {
public:
    // Declared here and defined after this class, as the list below needs just the name.
    class Companion;

    MIREL_VAST_NODE_FACES(CompanionAds)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;
    using tm::DataSource::GetStringId;

    // Text and not a flag: VAST uses the words "all", "any" and "none" here.
    tm::CStringA m_Required;
    std::vector<tm::shared_ptr<Companion>> m_Companions;
};

class VASTObject::Ad::CompanionAds::Companion : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(Companion)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Id;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    // The placement, the asset and the expanded state have separate sizes. 0 is the unset value
    // for each, so check for it before scaling by one.
    int32_t m_AssetWidth = 0;
    int32_t m_AssetHeight = 0;
    int32_t m_ExpandedWidth = 0;
    int32_t m_ExpandedHeight = 0;
    tm::CStringA m_ApiFramework;
    tm::CStringA m_AdSlotId;
    // Belongs to this companion alone and is separate from the tracking events of a linear
    // creative.
    std::vector<tm::shared_ptr<Tracking>> m_TrackingEvents;
    tm::shared_ptr<StaticResource> m_StaticResource;
    tm::shared_ptr<IFrameResource> m_IFrameResource;
    tm::shared_ptr<HTMLResource> m_HTMLResource;
    tm::CStringA m_ClickThrough;
    tm::CStringA m_AltText;
    tm::shared_ptr<AdParameters> m_AdParameters;
};

class VASTObject::Ad::NonLinearAds : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(NonLinearAds)
    void Serialize(tm::ISerializator& serializator) override;
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;

    // Held once for the whole group, not for each non-linear ad. The chain's TrackEvent does not
    // send non-linear events.
    std::vector<tm::shared_ptr<Tracking>> m_TrackingEvents;
    std::vector<tm::shared_ptr<NonLinear>> m_NonLinears;
};

class VASTObject::Ad::NonLinear : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(NonLinear)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Id;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_ExpandedWidth = 0;
    int32_t m_ExpandedHeight = 0;
    int32_t m_Scalable = 0;
    int32_t m_MaintainAspectRatio = 0;
    tm::CStringA m_MinSuggestedDuration;
    tm::CStringA m_ApiFramework;
    // Plain texts, not nodes, so the class overrides no iterator for them; read the vector
    // directly.
    std::vector<tm::CStringA> m_ClickTrackings;
    tm::shared_ptr<StaticResource> m_StaticResource;
    tm::shared_ptr<IFrameResource> m_IFrameResource;
    tm::shared_ptr<HTMLResource> m_HTMLResource;
    tm::CStringA m_ClickThrough;
    tm::shared_ptr<AdParameters> m_AdParameters;
};

class VASTObject::Ad::Extension : public tm::SceneDataProvider {
public:
    // Both are nested directly in Extension, although a SkipMode is held by Rules and not by the
    // extension itself.
    class Rules;
    class SkipMode;

    MIREL_VAST_NODE_FACES(Extension)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetStringId;

    tm::CStringA m_Type;
    // Test for null before use: an extension from another vendor need not contain these rules. The
    // loader keeps at most eight of the system's own extensions per ad element.
    tm::shared_ptr<Rules> m_Rules;
};

// The system's own ad rules.
class VASTObject::Ad::Extension::Rules : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(Rules)
    void Serialize(tm::ISerializator& serializator) override;

    // Text here; the player's prepare limit is a number of milliseconds, starts at 20000 and is
    // shared by the whole process, so a value applied from one ad stays in force for later ones.
    tm::CStringA m_MaxPrepareTime;
    tm::CStringA m_TargetContainer;
    tm::CStringA m_DetailedError;
    // May be null when the rules say nothing about skipping.
    tm::shared_ptr<SkipMode> m_SkipMode;
    tm::CStringA m_PlayThrough;
    // Where the player POSTs the media address for transcoding; the answer comes back as a
    // response code and a "Location" header.
    tm::CStringA m_TranscoderUrl;
};

class VASTObject::Ad::Extension::SkipMode : public tm::SceneDataProvider {
public:
    MIREL_VAST_NODE_FACES(SkipMode)
    void Serialize(tm::ISerializator& serializator) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetStringId;

    // Under the "use as max" rule the player lowers the creative's skip offset to this value but
    // never raises it: with a maximum of 5 s, an offset of 10 s becomes 5 s and one of 3 s stays 3
    // s.
    tm::CStringA m_MaxSkipOffset;
    tm::CStringA m_Strategy;
    tm::CStringA m_Value;
};

#undef MIREL_VAST_NODE_FACES

// Gives each node class that uses the faces macro its name as text: "class " and the qualified
// name without the outer namespace. A new node class needs its own line here, and a renamed one
// needs both arguments changed together.
TM_TYPE_NAME("class VASTObject", VASTObject)
TM_TYPE_NAME("class VASTObject::Ad", VASTObject::Ad)
TM_TYPE_NAME("class VASTObject::Ad::InLine", VASTObject::Ad::InLine)
TM_TYPE_NAME("class VASTObject::Ad::Wrapper", VASTObject::Ad::Wrapper)
TM_TYPE_NAME("class VASTObject::Ad::AdSystem", VASTObject::Ad::AdSystem)
TM_TYPE_NAME("class VASTObject::Ad::Impression", VASTObject::Ad::Impression)
TM_TYPE_NAME("class VASTObject::Ad::Pricing", VASTObject::Ad::Pricing)
TM_TYPE_NAME("class VASTObject::Ad::Creative", VASTObject::Ad::Creative)
TM_TYPE_NAME("class VASTObject::Ad::Linear", VASTObject::Ad::Linear)
TM_TYPE_NAME("class VASTObject::Ad::MediaFile", VASTObject::Ad::MediaFile)
TM_TYPE_NAME("class VASTObject::Ad::Tracking", VASTObject::Ad::Tracking)
TM_TYPE_NAME("class VASTObject::Ad::VideoClicks", VASTObject::Ad::VideoClicks)
TM_TYPE_NAME("class VASTObject::Ad::VideoClicks::ClickThrough", VASTObject::Ad::VideoClicks::ClickThrough)
TM_TYPE_NAME("class VASTObject::Ad::VideoClicks::ClickTracking", VASTObject::Ad::VideoClicks::ClickTracking)
TM_TYPE_NAME("class VASTObject::Ad::VideoClicks::CustomClick", VASTObject::Ad::VideoClicks::CustomClick)
TM_TYPE_NAME("class VASTObject::Ad::Icon", VASTObject::Ad::Icon)
TM_TYPE_NAME("class VASTObject::Ad::IconClicks", VASTObject::Ad::IconClicks)
TM_TYPE_NAME("class VASTObject::Ad::IconViewTracking", VASTObject::Ad::IconViewTracking)
TM_TYPE_NAME("class VASTObject::Ad::StaticResource", VASTObject::Ad::StaticResource)
TM_TYPE_NAME("class VASTObject::Ad::IFrameResource", VASTObject::Ad::IFrameResource)
TM_TYPE_NAME("class VASTObject::Ad::HTMLResource", VASTObject::Ad::HTMLResource)
TM_TYPE_NAME("class VASTObject::Ad::AdParameters", VASTObject::Ad::AdParameters)
TM_TYPE_NAME("class VASTObject::Ad::CompanionAds", VASTObject::Ad::CompanionAds)
TM_TYPE_NAME("class VASTObject::Ad::CompanionAds::Companion", VASTObject::Ad::CompanionAds::Companion)
TM_TYPE_NAME("class VASTObject::Ad::NonLinearAds", VASTObject::Ad::NonLinearAds)
TM_TYPE_NAME("class VASTObject::Ad::NonLinear", VASTObject::Ad::NonLinear)
TM_TYPE_NAME("class VASTObject::Ad::Extension", VASTObject::Ad::Extension)
TM_TYPE_NAME("class VASTObject::Ad::Extension::Rules", VASTObject::Ad::Extension::Rules)
TM_TYPE_NAME("class VASTObject::Ad::Extension::SkipMode", VASTObject::Ad::Extension::SkipMode)

}  // namespace mirel
