/*
 * Fetches an ad document, follows its wrappers to further documents and turns the resulting tree
 * into one flat playlist. Each document fills a result node; a wrapper ad gets a child node and,
 * within the limits, a request of its own, so loading recurses through callbacks. A count of
 * pending requests tells when the tree is complete; it is then flattened once, and the ads receive
 * the events and extensions of the wrappers above them. Caps bound what one document can add, and
 * what they leave out is logged.
 */
#include "VAST/VASTLoader.h"

#include "Core/Function.h"
#include "Core/Logger.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"

#include <utility>

namespace mirel::tm {

using vast::EventAccumulator;
using vast::EventType;

// What the wrappers above an ad hand down to it.
struct VastLoader::Inherited {
    // Outermost wrapper first, since each level appends its own at the end.
    std::vector<shared_ptr<vast::OrbTVExtension>> extensions;
    EventAccumulator events;
};

namespace {

// Adds an ad element's addresses within the caps and counts what they leave out.
class CappedEvents {
public:
    CappedEvents(EventAccumulator& events, size_t& leftOut) : m_Events(events), m_LeftOut(leftOut) {}

    void Ad(int32_t type, const CStringA& url) { Add(m_Events.m_AdEvents, type, url, CStringA()); }
    void Linear(int32_t type, const CStringA& url, const CStringA& offset) {
        Add(m_Events.m_LinearEvents, type, url, offset);
    }
    void NonLinear(int32_t type, const CStringA& url) { Add(m_Events.m_NonLinearEvents, type, url, CStringA()); }

private:
    void Add(vast::EventHolder& holder, int32_t type, const CStringA& url, const CStringA& offset) {
        // Two caps apply: one on the ad's total over all three holders, one on a single event type
        // within one holder. Click tracking in the linear and the non-linear holder therefore
        // counts separately for the second cap but together for the first.
        if (m_Kept >= VastLoader::kMaxAddressesPerAd || holder.Count(type) >= VastLoader::kMaxAddressesPerEvent) {
            ++m_LeftOut;
            return;
        }
        holder.Add(type, url, offset);
        ++m_Kept;
    }

    EventAccumulator& m_Events;
    size_t& m_LeftOut;
    size_t m_Kept = 0;
};

// The addresses of one part (wrapper or inline), as CollectEvents lists them.
template <class Part>
void CollectPartEvents(const Part& part, CappedEvents& events) {
    for (const auto& impression : part.m_Impressions)
        if (impression) events.Ad(EventType::Impression, impression->m_URL);
    if (!part.m_Error.IsEmpty()) events.Ad(EventType::Error, part.m_Error);
    for (const auto& creative : part.m_Creatives) {
        if (!creative) continue;
        if (const auto& linear = creative->m_Linear) {
            for (const auto& tracking : linear->m_TrackingEvents)
                if (tracking)
                    events.Linear(vast::ParseEventType(tracking->m_Event), tracking->m_URL, tracking->m_Offset);
            if (const auto& clicks = linear->m_VideoClicks)
                for (const auto& click : clicks->m_ClickTrackings)
                    if (click) events.Linear(EventType::ClickTracking, click->m_URL, CStringA());
        }
        if (const auto& nonLinearAds = creative->m_NonLinearAds) {
            for (const auto& tracking : nonLinearAds->m_TrackingEvents)
                if (tracking) events.NonLinear(vast::ParseEventType(tracking->m_Event), tracking->m_URL);
            for (const auto& nonLinear : nonLinearAds->m_NonLinears)
                if (nonLinear)
                    for (const CStringA& url : nonLinear->m_ClickTrackings)
                        events.NonLinear(EventType::ClickTracking, url);
        }
    }
}

template <class Part>
void CollectPartExtensions(const Part& part, VastAd& target, size_t& leftOut) {
    // Extensions that Create does not turn into rules are passed over without counting; the cap
    // applies to the ones kept, and only usable ones beyond it are reported as left out.
    for (const auto& extension : part.m_Extensions) {
        shared_ptr<vast::OrbTVExtension> rules = vast::OrbTVExtension::Create(extension);
        if (!rules) continue;
        if (target.m_Extensions.size() >= VastLoader::kMaxExtensionsPerAd)
            ++leftOut;
        else
            target.m_Extensions.push_back(std::move(rules));
    }
}

}  // namespace

VastLoader::VastLoader(const CStringA& adRequestUrl, const shared_ptr<NetworkManager>& manager,
                       const shared_ptr<HttpOptions>& options)
    : m_AdRequestUrl(adRequestUrl), m_Manager(manager), m_Options(options) {}

// Releasing the handles cancels what is still in flight.
VastLoader::~VastLoader() = default;

void VastLoader::Load(Functor success, Functor failure) {
    m_Success = std::move(success);
    m_Failure = std::move(failure);
    m_RootResult = make_shared<VastResult>();
    RequestDocument(m_AdRequestUrl, m_RootResult);
}

void VastLoader::RequestDocument(const CStringA& url, const shared_ptr<VastResult>& result) {
    // Noted before the answer arrives, so two wrappers naming the same document cause one request.
    // The cleaned address is the key, and ProcessDocument cleans it the same way before looking it
    // up.
    m_Requested.insert(vast::CleanAddress(url));
    ++m_Pending;
    // Ad documents are texts: bounded as such (TransferLimits).
    shared_ptr<NetworkOptions> options =
        m_Options ? WithRequestKind(m_Options->GetOptionsForGet().get(), RequestKind::Text)
                  : m_Manager ? m_Manager->GetDefaultOptions(RequestKind::Text) : nullptr;
    // The loader releases the handles when it dies, which cancels the requests
    // and drops their functions: binding `this` is safe.
    m_Requests.push_back(FireVASTRequest(
        m_Manager.get(), url, RequestArguments(), options,
        MakeMemberFunction<void, shared_ptr<VASTObject>>(this, &VastLoader::OnVASTLoaded, result),
        MakeMemberFunction<void, ErrorReason>(this, &VastLoader::OnVASTError)));
}

void VastLoader::OnVASTLoaded(shared_ptr<VASTObject> document, shared_ptr<VastResult> result) {
    // A load reports once: answers after the end change nothing.
    if (m_Finished) return;
    const auto self = tm::share<VastLoader>(this);
    if (result == m_RootResult) m_RootDocument = document;
    // Taken off before ProcessDocument adds new requests: a root document with two followed
    // wrappers moves the count from 1 to 0 to 2, and the load ends when both have been answered.
    --m_Pending;
    if (document && result) {
        // Ordered first, because the cap on ads and the order of the playlist both go by the list
        // as it stands.
        document->OrderAds();
        ProcessDocument(*document, result);
    }
    // Passing the wrapper limit ends the load at once with what has arrived; requests still in
    // flight are not waited for, and their answers are ignored through m_Finished.
    if (m_Pending <= 0 || m_WrapperCount > m_WrapperLimit) Finish();
}

// A document that fails leaves its result node empty, so its wrapper adds nothing to the playlist
// while the rest of the load goes on.
void VastLoader::OnVASTError(ErrorReason) {
    if (m_Finished) return;
    const auto self = tm::share<VastLoader>(this);
    TMLOG(LogInfo, "VastLoader::OnVASTError");
    --m_Pending;
    if (m_Pending <= 0) Finish();
}

void VastLoader::ProcessDocument(const VASTObject& document, const shared_ptr<VastResult>& result) {
    LeftOut leftOut;
    size_t taken = 0;
    for (const shared_ptr<VASTObject::Ad>& ad : document.m_Ads) {
        if (!ad) continue;
        if (taken == kMaxAdsPerDocument) {
            ++leftOut.ads;
            continue;
        }
        ++taken;
        shared_ptr<VastAd> entry(new VastAd());
        entry->m_Events = make_shared<EventAccumulator>();
        CollectEvents(*ad, *entry->m_Events, leftOut);
        CollectExtensions(*ad, *entry, leftOut);
        // Added before its wrapped document is requested, so the playlist keeps the order of the
        // ads whatever the order of the answers.
        result->m_Ads.push_back(entry);
        if (const auto& wrapper = ad->m_Wrapper) {
            // The child node exists even if the wrapper is not followed. Flatten then finds it
            // empty, and the ad drops out instead of appearing as an entry without media.
            entry->m_WrappedResult = make_shared<VastResult>();
            entry->m_WrappedResult->m_Depth = result->m_Depth + 1;
            // Counts each wrapper taken, followed or not; with a limit of 5 the sixth is not
            // followed and makes OnVASTLoaded end the load.
            ++m_WrapperCount;
            // Bounded: not past the total limit, not deeper than the depth
            // limit, and no address twice in one load (a wrapper naming an
            // earlier document would loop).
            const bool followed = m_WrapperCount <= m_WrapperLimit &&
                                  entry->m_WrappedResult->m_Depth <= kMaxWrapperDepth &&
                                  !m_Requested.contains(vast::CleanAddress(wrapper->m_AdTagURI));
            if (followed) RequestDocument(wrapper->m_AdTagURI, entry->m_WrappedResult);
        }
        if (const auto& inLine = ad->m_InLine) CollectMedia(*inLine, *entry, leftOut);
    }
    if (leftOut.ads + leftOut.mediaFiles + leftOut.addresses + leftOut.extensions > 0)
        TMLOG(LogWarning, "VastLoader: a document past the caps, left out: ", leftOut.ads, " of ", taken + leftOut.ads,
              " ads, ", leftOut.mediaFiles, " media files, ", leftOut.addresses, " tracking addresses, ",
              leftOut.extensions, " extensions");
}

void VastLoader::CollectEvents(const VASTObject::Ad& ad, EventAccumulator& events, LeftOut& leftOut) {
    // One object serves both parts, so the total cap covers the ad as a whole and the wrapper's
    // addresses are taken first.
    CappedEvents capped(events, leftOut.addresses);
    if (ad.m_Wrapper) CollectPartEvents(*ad.m_Wrapper, capped);
    if (ad.m_InLine) CollectPartEvents(*ad.m_InLine, capped);
}

void VastLoader::CollectExtensions(const VASTObject::Ad& ad, VastAd& target, LeftOut& leftOut) {
    if (ad.m_Wrapper) CollectPartExtensions(*ad.m_Wrapper, target, leftOut.extensions);
    if (ad.m_InLine) CollectPartExtensions(*ad.m_InLine, target, leftOut.extensions);
}

void VastLoader::CollectMedia(const VASTObject::Ad::InLine& inLine, VastAd& target, LeftOut& leftOut) const {
    // Counts an accepted file; false once the ad holds its cap.
    const auto room = [&target, &leftOut] {
        if (target.m_LinearMediaFiles.size() + target.m_NonLinearMediaFiles.size() < kMaxMediaFilesPerAd) return true;
        ++leftOut.mediaFiles;
        return false;
    };
    for (const auto& creative : inLine.m_Creatives) {
        if (!creative) continue;
        if (const auto& linear = creative->m_Linear) {
            // Read before the media files because the skip offset is parsed against it; VAST
            // allows a percentage there.
            const int32_t duration = vast::ParseTimeOffset(linear->m_Duration, 0);
            const CStringA clickThrough = linear->m_VideoClicks && linear->m_VideoClicks->m_ClickThrough
                                              ? linear->m_VideoClicks->m_ClickThrough->m_URL
                                              : CStringA();
            for (const auto& media : linear->m_MediaFiles) {
                if (!media) continue;
                const int32_t type = vast::ParseMediaType(media->m_Type);
                // The type test comes first so that files of an unwanted type use no room and are
                // not counted as left out. Types are compared as bits: 2 against a mask of 1 gives
                // 0 and is skipped.
                if ((type & m_AcceptedMediaTypes) == 0 || !room()) continue;
                shared_ptr<vast::LinearMediaFile> file(new vast::LinearMediaFile());
                file->m_SkipOffset = vast::ParseTimeOffset(linear->m_SkipOffset, duration);
                file->m_URL = media->m_URL;
                file->m_ClickThroughURL = clickThrough;
                file->m_Duration = duration;
                file->m_MediaType = type;
                target.m_LinearMediaFiles.push_back(std::move(file));
            }
        }
        if (const auto& nonLinearAds = creative->m_NonLinearAds) {
            for (const auto& nonLinear : nonLinearAds->m_NonLinears) {
                if (!nonLinear || !nonLinear->m_StaticResource) continue;
                const int32_t type = vast::ParseMediaType(nonLinear->m_StaticResource->m_CreativeType);
                if ((type & m_AcceptedMediaTypes) == 0 || !room()) continue;
                shared_ptr<vast::NonLinearMediaFile> file(new vast::NonLinearMediaFile());
                file->m_Width = nonLinear->m_Width;
                file->m_Height = nonLinear->m_Height;
                file->m_MinSuggestedDuration =
                    nonLinear->m_MinSuggestedDuration.IsEmpty() ? 0 : ParseInt(nonLinear->m_MinSuggestedDuration);
                file->m_URL = nonLinear->m_StaticResource->m_URL;
                file->m_MediaType = type;
                target.m_NonLinearMediaFiles.push_back(std::move(file));
            }
        }
    }
}

void VastLoader::Finish() {
    // Set before anything else, so an answer that arrives while the owner's function runs cannot
    // finish the load a second time.
    m_Finished = true;
    m_Playlist = make_shared<vast::VastPlaylist>();
    if (m_RootResult) Flatten(*m_RootResult, Inherited(), *m_Playlist);
    // Success depends on the playlist, not on the requests: a load whose documents all arrived but
    // held no ad counts as failed, and one with a failed wrapper can still succeed.
    const Functor done = m_Playlist->m_Ads.empty() ? m_Failure : m_Success;
    if (done) done();
}

void VastLoader::Flatten(const VastResult& result, const Inherited& inherited, vast::VastPlaylist& playlist) {
    for (const shared_ptr<VastAd>& ad : result.m_Ads) {
        if (!ad) continue;
        // A fresh copy per ad keeps siblings apart. If wrapper A leads to ads B and C, B's entry
        // carries the events of A and B, C's those of A and C.
        Inherited context = inherited;
        // The ad's own runs are shared, never copied: an entry holds one run
        // a level.
        if (ad->m_Events) {
            context.events.m_AdEvents.Append(ad->m_Events->m_AdEvents);
            context.events.m_LinearEvents.Append(ad->m_Events->m_LinearEvents);
            context.events.m_NonLinearEvents.Append(ad->m_Events->m_NonLinearEvents);
        }
        context.extensions.insert(context.extensions.end(), ad->m_Extensions.begin(), ad->m_Extensions.end());
        if (ad->m_WrappedResult) {
            Flatten(*ad->m_WrappedResult, context, playlist);
            continue;
        }
        // An ad with no accepted media file still gets an entry, so its place in the playlist and
        // its events remain.
        shared_ptr<vast::VastMediaAd> entry(new vast::VastMediaAd());
        entry->m_LinearMediaFiles = ad->m_LinearMediaFiles;
        entry->m_NonLinearMediaFiles = ad->m_NonLinearMediaFiles;
        entry->m_Events = context.events;
        entry->m_Extensions = context.extensions;
        playlist.m_Ads.push_back(std::move(entry));
    }
}

}  // namespace mirel::tm
