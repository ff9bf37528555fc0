#pragma once
// The playable result of an ad request: a playlist of media ads, each with
// its media files, its tracking addresses grouped by event and the system's
// own ad rules; the vocabularies through which VAST texts are read; and the
// time-offset parser.
//
//     tm::shared_ptr<tm::vast::LinearMediaFile> video =
//         playlist->GetLinearMedia(0, tm::vast::MediaType::VideoMp4);
//     [[maybe_unused]] int skip = tm::vast::ParseTimeOffset("25%", video->m_Duration);
//
// Built once by the loader, then only read. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "VAST/VASTObject.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm::vast {

// Media type flags of a media file; an accepted set ORs them.
struct MediaType {
    enum : int32_t {
        Other = 1,  // any other MIME type text, the empty one included
        VideoMp4 = 2,
        ImageJpeg = 4,
        ImagePng = 8,
        ImageGif = 16,
    };
};

// What a tracking address reports: 0 to 19 from a "Tracking" element's
// "event", 20 to 23 given by the loader.
struct EventType {
    enum : int32_t {
        None = 0,
        CreativeView = 1,
        Start = 2,
        FirstQuartile = 3,
        Midpoint = 4,
        ThirdQuartile = 5,
        Complete = 6,
        Mute = 7,
        Unmute = 8,
        Pause = 9,
        Rewind = 10,
        Resume = 11,
        Fullscreen = 12,
        ExitFullscreen = 13,
        Expand = 14,
        Collapse = 15,
        AcceptInvitation = 16,
        Close = 17,
        Skip = 18,
        Progress = 19,
        ClickTracking = 20,
        ClickThrough = 21,
        Error = 22,
        Impression = 23,
    };
};

// The text of the vendor "SkipMode" element.
struct SkipModeKind {
    enum : int32_t { Default = 0, ShowWithTimer = 1, HiddenUntilDelay = 2, Show = 3, Disabled = 4, Other = 5 };
};

// The "strategy" of the vendor "SkipMode" element.
struct SkipStrategy {
    enum : int32_t { ThrowError = 0, UseAsMax = 1, None = 2 };
};

// The MediaType of a MIME type text (exact comparison).
int32_t ParseMediaType(const TDesC8& text);
// The EventType (0 to 19) of a "Tracking" "event" text (exact comparison).
int32_t ParseEventType(const TDesC8& text);
// The SkipModeKind of a skip-mode text (exact comparison).
int32_t ParseSkipMode(const TDesC8& text);
// A VAST time offset in whole seconds: "p%" of `total` (p x total x 0.01 in
// single precision, truncated), else "h:m:s" (a text without ':' counts hours).
int32_t ParseTimeOffset(const TDesC8& text, int32_t total);

// One tracking address and the "offset" text of its "Tracking" element.
struct TrackingEntry {
    CStringA url;
    CStringA offset;
};

// Tracking addresses by event type: ascending types, each type in the order
// added. The addresses come in runs, one an ad element; a playlist entry
// lists the runs of every ad from the outermost wrapper down to its inline
// ad, shared with the entries beside it rather than copied.
class EventHolder : public Referenced {
public:
    using Entries = std::multimap<int32_t, TrackingEntry>;

    // Adds the entry after the entries of the same type.
    void Add(int32_t eventType, const CStringA& url, const CStringA& offset);
    // Appends the runs of `inner` after this holder's entries, sharing them.
    void Append(const EventHolder& inner);

    // `visit`(const TrackingEntry&) for every entry of the type, in order.
    template <class Visit>
    void ForEach(int32_t eventType, Visit&& visit) const {
        for (const shared_ptr<Run>& run : m_Runs) {
            const auto [begin, end] = run->entries.equal_range(eventType);
            for (auto it = begin; it != end; ++it) visit(it->second);
        }
    }
    size_t Count(int32_t eventType) const;
    size_t Size() const;
    size_t RunCount() const noexcept { return m_Runs.size(); }

private:
    // Never changed once another holder shares it.
    class Run : public Referenced {
    public:
        Entries entries;
    };

    std::vector<shared_ptr<Run>> m_Runs;
};

// The three groups of an ad's tracking addresses.
class EventAccumulator : public Referenced {
public:
    EventHolder m_AdEvents;         // impressions (23) and error addresses (22)
    EventHolder m_LinearEvents;     // linear tracking events and video click trackings (20)
    EventHolder m_NonLinearEvents;  // non-linear tracking events and click trackings (20)
};

class LinearMediaFile : public Referenced {
public:
    int32_t m_SkipOffset = 0;  // seconds; 0 when the creative gives none
    CStringA m_URL;
    CStringA m_ClickThroughURL;  // empty when none
    int32_t m_Duration = 0;      // seconds
    int32_t m_MediaType = MediaType::Other;
};

class NonLinearMediaFile : public Referenced {
public:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_MinSuggestedDuration = 0;  // the leading integer of the text
    CStringA m_URL;                      // the "StaticResource" text
    int32_t m_MediaType = MediaType::Other;
};

// The system's own ad rules of one ad (an "Extension" of type "TM").
class OrbTVExtension : public Referenced {
public:
    // Null unless the extension is the system's own.
    static shared_ptr<OrbTVExtension> Create(const shared_ptr<VASTObject::Ad::Extension>& extension);

    CStringA m_TranscoderURL;     // empty: no transcoding
    int32_t m_MaxPrepareTime = 0;  // milliseconds; 0: not given
    CStringA m_DetailedErrorURL;  // empty: none
    CStringA m_MaxSkipOffset;     // a time offset text
    int32_t m_SkipStrategy = SkipStrategy::None;
    int32_t m_SkipMode = SkipModeKind::Default;
};

// One playlist entry: an inline ad with what the wrappers above it added.
class VastMediaAd : public Referenced {
public:
    std::vector<shared_ptr<LinearMediaFile>> m_LinearMediaFiles;
    std::vector<shared_ptr<NonLinearMediaFile>> m_NonLinearMediaFiles;
    EventAccumulator m_Events;
    std::vector<shared_ptr<OrbTVExtension>> m_Extensions;  // outermost wrapper's first
};

class VastPlaylist : public Referenced {
public:
    // The entry's first linear media file whose type is among `accepted`;
    // null when none, or (logged) when the index is out of range.
    shared_ptr<LinearMediaFile> GetLinearMedia(uint32_t index, int32_t accepted) const;
    // The entry's first extension; null when none, or (logged) when the index is out of range.
    shared_ptr<OrbTVExtension> GetExtension(uint32_t index) const;

    std::vector<shared_ptr<VastMediaAd>> m_Ads;
};

}  // namespace mirel::tm::vast
