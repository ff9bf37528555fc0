#pragma once
// One ad load: fetches the document of the ad request, follows every
// wrapper to the document it names, gathers each ad's tracking addresses,
// media files and vendor extensions, and flattens the tree of ads into a
// playlist in which every inline ad carries what the wrappers above it added.
//
//     tm::shared_ptr<tm::VastLoader> loader(new tm::VastLoader(url, manager, options));
//     loader->SetAcceptedMediaTypes(tm::vast::MediaType::VideoMp4);
//     loader->Load(onLoaded, onFailed);  // one of them runs once; then read GetPlaylist()
//
// Held by tm::shared_ptr (the loader counts itself during its callbacks).
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "VAST/VASTRequest.h"
#include "VAST/VASTTypes.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace mirel::tm {

class HttpOptions;
class NetworkManager;
class VastResult;

// What one "Ad" element gave.
class VastAd : public Referenced {
public:
    std::vector<shared_ptr<vast::LinearMediaFile>> m_LinearMediaFiles;
    std::vector<shared_ptr<vast::NonLinearMediaFile>> m_NonLinearMediaFiles;
    std::vector<shared_ptr<vast::OrbTVExtension>> m_Extensions;
    shared_ptr<vast::EventAccumulator> m_Events;  // the ad's own addresses
    shared_ptr<VastResult> m_WrappedResult;       // the next document's ads; null without a wrapper part
};

// The ads of one document, in play order.
class VastResult : public Referenced {
public:
    std::vector<shared_ptr<VastAd>> m_Ads;
    int32_t m_Depth = 0;  // wrappers between the ad request and this document
};

class VastLoader : public Referenced {
public:
    // Wrappers followed one below the other at the most: a sixth is not requested.
    static constexpr int32_t kMaxWrapperDepth = 5;
    // What one document may make a load keep, far above what ad servers send;
    // the rest is left out with one log line a document. Ads of a document,
    // in play order; media files of an ad (linear and non-linear together);
    // tracking addresses of an ad element, of one event type and in all; the
    // system's own extensions of an ad element. An entry shares the addresses
    // of the wrappers above it, so it holds at most kMaxWrapperDepth + 1 runs.
    static constexpr size_t kMaxAdsPerDocument = 100;
    static constexpr size_t kMaxMediaFilesPerAd = 100;
    static constexpr size_t kMaxAddressesPerEvent = 50;
    static constexpr size_t kMaxAddressesPerAd = 500;
    static constexpr size_t kMaxExtensionsPerAd = 8;

    VastLoader(const CStringA& adRequestUrl, const shared_ptr<NetworkManager>& manager,
               const shared_ptr<HttpOptions>& options);
    ~VastLoader() override;
    VastLoader(const VastLoader&) = delete;
    VastLoader& operator=(const VastLoader&) = delete;

    // Media files of other types are not collected.
    void SetAcceptedMediaTypes(int32_t types) noexcept { m_AcceptedMediaTypes = types; }
    // Starts the load. Exactly one functor runs, once, when the last answer
    // arrived: success when the playlist has an entry, failure when it is empty.
    void Load(Functor success, Functor failure);

    // Null until the load ended.
    const shared_ptr<vast::VastPlaylist>& GetPlaylist() const noexcept { return m_Playlist; }
    // The answer to the ad request itself; null when it had no body or failed.
    const shared_ptr<VASTObject>& GetRootDocument() const noexcept { return m_RootDocument; }

    // The request functions: a document arrived for `result`, or a request failed.
    void OnVASTLoaded(shared_ptr<VASTObject> document, shared_ptr<VastResult> result);
    void OnVASTError(ErrorReason error);

private:
    struct Inherited;
    // What the caps left out of one document.
    struct LeftOut {
        size_t ads = 0;
        size_t mediaFiles = 0;
        size_t addresses = 0;
        size_t extensions = 0;
    };

    void RequestDocument(const CStringA& url, const shared_ptr<VastResult>& result);
    void ProcessDocument(const VASTObject& document, const shared_ptr<VastResult>& result);
    void Finish();
    static void CollectEvents(const VASTObject::Ad& ad, vast::EventAccumulator& events, LeftOut& leftOut);
    static void CollectExtensions(const VASTObject::Ad& ad, VastAd& target, LeftOut& leftOut);
    void CollectMedia(const VASTObject::Ad::InLine& inLine, VastAd& target, LeftOut& leftOut) const;
    static void Flatten(const VastResult& result, const Inherited& inherited, vast::VastPlaylist& playlist);

    CStringA m_AdRequestUrl;
    shared_ptr<NetworkManager> m_Manager;
    shared_ptr<HttpOptions> m_Options;
    std::vector<shared_ptr<VASTRequestHandle>> m_Requests;
    shared_ptr<VastResult> m_RootResult;
    shared_ptr<VASTObject> m_RootDocument;
    shared_ptr<vast::VastPlaylist> m_Playlist;
    Functor m_Success;
    Functor m_Failure;
    int32_t m_Pending = 0;
    int32_t m_WrapperCount = 0;
    int32_t m_WrapperLimit = 7;
    int32_t m_AcceptedMediaTypes = 0;
    bool m_Finished = false;
    std::set<CStringA> m_Requested;  // every address requested in this load
};

}  // namespace mirel::tm
