/*
 * Turns VAST texts into codes and numbers, and answers questions about the parsed ads. The Parse
 * functions look a text up in a fixed table, with a fallback value for unknown texts, or compute a
 * time offset. OrbTVExtension::Create uses them to build skip and timing rules from a raw
 * extension. EventHolder keeps tracking entries in runs that several holders can share, and
 * VastPlaylist finds media and extensions by ad index.
 */
#include "VAST/VASTTypes.h"

#include "Core/Logger.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace mirel::tm::vast {

namespace {

// The value of the first text equal to `text`, else `otherwise`.
template <size_t Count>
int32_t Lookup(const TDesC8& text, const std::pair<const char*, int32_t> (&table)[Count], int32_t otherwise) {
    for (const auto& [name, value] : table)
        if (text == TDesC8(name)) return value;
    return otherwise;
}

// Compares while the value is still 64 bits wide, since an earlier cast would already have lost
// the excess: 3600000000, a million hours in seconds, becomes 2147483647.
int32_t Clamp(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// A float truncated toward zero; values outside int's range are clamped.
int32_t Truncate(float value) {
    // NaN is the one value unequal to itself. Both comparisons below are false for it, and casting
    // it to an integer is undefined.
    if (!(value == value)) return 0;
    // As a float this limit rounds up to 2147483648, so >= stops exactly the values that no longer
    // fit; the next lower float, 2147483520, still does.
    if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

}  // namespace

int32_t ParseMediaType(const TDesC8& text) {
    static constexpr std::pair<const char*, int32_t> kTypes[] = {{"video/mp4", MediaType::VideoMp4},
                                                                 {"image/jpeg", MediaType::ImageJpeg},
                                                                 {"image/png", MediaType::ImagePng},
                                                                 {"image/gif", MediaType::ImageGif}};
    return Lookup(text, kTypes, MediaType::Other);
}

int32_t ParseEventType(const TDesC8& text) {
    static constexpr std::pair<const char*, int32_t> kEvents[] = {
        {"creativeView", EventType::CreativeView},
        {"start", EventType::Start},
        {"firstQuartile", EventType::FirstQuartile},
        {"midpoint", EventType::Midpoint},
        {"thirdQuartile", EventType::ThirdQuartile},
        {"complete", EventType::Complete},
        {"mute", EventType::Mute},
        {"unmute", EventType::Unmute},
        {"pause", EventType::Pause},
        {"rewind", EventType::Rewind},
        {"resume", EventType::Resume},
        {"fullscreen", EventType::Fullscreen},
        {"exitFullscreen", EventType::ExitFullscreen},
        {"expand", EventType::Expand},
        {"collapse", EventType::Collapse},
        {"acceptInvitation", EventType::AcceptInvitation},
        {"close", EventType::Close},
        {"skip", EventType::Skip},
        {"progress", EventType::Progress}};
    return Lookup(text, kEvents, EventType::None);
}

int32_t ParseSkipMode(const TDesC8& text) {
    static constexpr std::pair<const char*, int32_t> kModes[] = {{"default", SkipModeKind::Default},
                                                                 {"show_with_timer", SkipModeKind::ShowWithTimer},
                                                                 {"hidden_until_delay", SkipModeKind::HiddenUntilDelay},
                                                                 {"show", SkipModeKind::Show},
                                                                 {"disabled", SkipModeKind::Disabled}};
    return Lookup(text, kModes, SkipModeKind::Other);
}

// Reads either a percentage of `total` or a clock text, hours first. "25%" of 30 is 750 * 0.01,
// cut from 7.5 to 7; "00:01:30" is 60 + 30 = 90. The clock form yields seconds, so `total` has to
// be in seconds for both forms to agree. One colon means hours and minutes, none means hours
// alone.
int32_t ParseTimeOffset(const TDesC8& text, int32_t total) {
    if (text.IsEmpty()) return 0;
    const int32_t percent = text.FindChar('%');
    if (percent > 0) {
        // Widened before multiplying: the product of two 32-bit factors fits 64 bits.
        const int64_t product = int64_t(ParseInt(text.Left(percent))) * total;
        return Truncate(float(product) * 0.01f);
    }
    TDesC8 hours = text;
    TDesC8 minutes;
    TDesC8 seconds;
    const int32_t first = text.FindChar(':');
    if (first >= 0) {
        hours = text.Left(first);
        const TDesC8 rest = text.Mid(first + 1);
        const int32_t second = rest.FindChar(':');
        minutes = second >= 0 ? rest.Left(second) : rest;
        if (second >= 0) seconds = rest.Mid(second + 1);
    }
    return Clamp(int64_t(ParseInt(hours)) * 3600 + int64_t(ParseInt(minutes)) * 60 + ParseInt(seconds));
}

void EventHolder::Add(int32_t eventType, const CStringA& url, const CStringA& offset) {
    // A shared run stays as it is: the entry starts a run of this holder's own.
    if (m_Runs.empty() || m_Runs.back()->GetRefCount() > 1) m_Runs.push_back(make_shared<Run>());
    m_Runs.back()->entries.emplace(eventType, TrackingEntry{url, offset});
}

// Shares the runs of `inner` instead of copying their entries. The raised reference count then
// makes the next Add on this holder start a new run, which leaves the events of `inner` unchanged.
void EventHolder::Append(const EventHolder& inner) {
    for (const shared_ptr<Run>& run : inner.m_Runs)
        if (!run->entries.empty()) m_Runs.push_back(run);
}

// One event type can occur in several runs, so the counts are added: 2 in one and 1 in another
// give 3.
size_t EventHolder::Count(int32_t eventType) const {
    size_t count = 0;
    for (const shared_ptr<Run>& run : m_Runs) count += run->entries.count(eventType);
    return count;
}

size_t EventHolder::Size() const {
    size_t size = 0;
    for (const shared_ptr<Run>& run : m_Runs) size += run->entries.size();
    return size;
}

// Null means the extension is missing or not of type "TM"; a "TM" extension without rules still
// gives an object, with its default values.
shared_ptr<OrbTVExtension> OrbTVExtension::Create(const shared_ptr<VASTObject::Ad::Extension>& extension) {
    if (!extension || extension->m_Type.Des() != TDesC8("TM")) return nullptr;
    shared_ptr<OrbTVExtension> rules(new OrbTVExtension());
    const auto& read = extension->m_Rules;
    if (!read) return rules;
    rules->m_DetailedErrorURL = read->m_DetailedError;
    if (!read->m_MaxPrepareTime.IsEmpty()) rules->m_MaxPrepareTime = ParseInt(read->m_MaxPrepareTime);
    if (const auto& skipMode = read->m_SkipMode) {
        rules->m_SkipMode = ParseSkipMode(skipMode->m_Value);
        rules->m_MaxSkipOffset = skipMode->m_MaxSkipOffset;
        static constexpr std::pair<const char*, int32_t> kStrategies[] = {{"throw_error", SkipStrategy::ThrowError},
                                                                          {"use_as_max", SkipStrategy::UseAsMax}};
        rules->m_SkipStrategy = Lookup(skipMode->m_Strategy, kStrategies, SkipStrategy::None);
        // The transcoder address counts only beside a skip mode.
        rules->m_TranscoderURL = read->m_TranscoderUrl;
    }
    return rules;
}

// `accepted` is a mask of media types: the first file in list order that shares a bit with it
// wins, and 0 matches nothing. Null also stands for a bad index, which is logged, or an empty ad
// slot, which is not.
shared_ptr<LinearMediaFile> VastPlaylist::GetLinearMedia(uint32_t index, int32_t accepted) const {
    if (index >= m_Ads.size()) {
        TMLOG(LogError, "Cannot get media, Ad index is out of range: Ad.size()=", m_Ads.size(),
              " index=", index);
        return nullptr;
    }
    if (!m_Ads[index]) return nullptr;
    for (const shared_ptr<LinearMediaFile>& media : m_Ads[index]->m_LinearMediaFiles)
        if (media && (media->m_MediaType & accepted) != 0) return media;
    return nullptr;
}

shared_ptr<OrbTVExtension> VastPlaylist::GetExtension(uint32_t index) const {
    if (index >= m_Ads.size()) {
        TMLOG(LogError, "Cannot get extension, Ad index is out of range: Ad.size()=", m_Ads.size(),
              " index=", index);
        return nullptr;
    }
    // front() needs a non-empty list, so an ad without extensions ends here. Extensions after the
    // first are not looked at.
    if (!m_Ads[index] || m_Ads[index]->m_Extensions.empty()) return nullptr;
    return m_Ads[index]->m_Extensions.front();
}

}  // namespace mirel::tm::vast
