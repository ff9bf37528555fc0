#pragma once
// One chain of ad requests: the URL macro values, the network manager and
// the HTTP options all its requests share, one load at a time through a
// tm::VastLoader, the resulting playlist, and the tracking, error and
// detailed-error reports around playback. The player clones a template
// chain for every ad request.
//
//     tm::shared_ptr<tm::VAST> chain(new tm::VAST(manager));
//     chain->SetMacro(tm::VAST::Channel) = "ch 1";
//     chain->Load(url, onLoaded, onFailed);      // then GetPlaylist()
//     chain->TrackEvent(0, tm::vast::EventType::Start);
//
// Held by tm::shared_ptr (it counts itself during its callbacks). Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/Url.h"

#include <cstdint>
#include <map>

namespace mirel::tm {

class HttpOptions;
class NetworkManager;
class VastLoader;
namespace vast {
class VastMediaAd;
class VastPlaylist;
}  // namespace vast

// A request whose outcome is ignored: tracking, error and report addresses.
class VastEmptyRequest final : public NetworkRequest {
public:
    VastEmptyRequest(NetworkManager* owner, const CStringA& url, shared_ptr<NetworkOptions> options);
    ~VastEmptyRequest() override;

    void Finished() override {}
    void FinishedWithError(const ErrorReason&) override {}

    // Sends the address (every "\r\n" pair removed, surrounding blanks
    // trimmed) with the arguments as its query; no handle is kept. An address
    // that is not http or https is not sent (logged).
    static void Fire(NetworkManager* manager, const CStringA& url, const RequestArguments& arguments,
                     const shared_ptr<NetworkOptions>& options);
};

class VAST : public Referenced {
public:
    // The macros replaced in the addresses the chain sends.
    enum Macro : int32_t {
        Channel = 0,    // "__CHANNEL__"
        VideoId = 1,    // "__VIDEO_ID__"
        ErrorCode = 2,  // "[ERRORCODE]", searched for escaped: "%5BERRORCODE%5D"
        Random = 3,     // "__RANDOM__"
    };

    // New HTTP options (verbose logging off, certificate checks on), nothing loaded.
    explicit VAST(const shared_ptr<NetworkManager>& manager);
    ~VAST() override;
    VAST(const VAST&) = delete;
    VAST& operator=(const VAST&) = delete;

    // The value slot of a macro kind (made empty when absent).
    CStringA& SetMacro(int32_t kind);
    // Adds the header line "Accept-Language:<language>" to the shared GET
    // options: every later GET of this chain and of its clones carries it.
    void SetAcceptLanguage(const TDesC8& language);
    void SetAcceptedMediaTypes(int32_t types) noexcept { m_AcceptedMediaTypes = types; }

    // Starts a load of the ad request address; exactly one functor runs when
    // it ends. A new load replaces (and cancels) the previous one.
    void Load(const CStringA& url, Functor success, Functor failure);
    // A chain over the same manager and the same HTTP options, with the macro
    // values, the address and the accepted types; nothing loaded.
    shared_ptr<VAST> Clone() const;

    // Sends the addresses of one event of a playlist entry (ad events, then
    // linear events); non-linear events are never sent.
    void TrackEvent(int32_t index, int32_t eventType);
    // Sends the entry's error addresses with the VAST error code.
    void TrackError(int32_t index, int32_t code);
    // Every address below goes as a ping (RequestKind::Ping): its own slots
    // and short limits, so slow trackers hold up no picture or text.
    void SendTrackingUrl(const CStringA& url);
    void SendErrorUrl(const CStringA& url, int32_t code);
    // POSTs "error_details=" and the details, unescaped, to the address.
    void SendErrorDetails(const CStringA& url, const TDesC8& details, int32_t code);

    // Replaces every occurrence of the escaped macro text by the escaped value.
    static void ReplaceMacro(CStringA& text, int32_t kind, const TDesC8& value);

    // Null until a load ended; empty (not null) after a load without entries.
    const shared_ptr<vast::VastPlaylist>& GetPlaylist() const noexcept { return m_Playlist; }
    const shared_ptr<VastLoader>& GetLoader() const noexcept { return m_Loader; }
    const shared_ptr<HttpOptions>& GetHttpOptions() const noexcept { return m_Options; }
    const CStringA& GetAdRequestUrl() const noexcept { return m_AdRequestUrl; }
    int32_t GetAcceptedMediaTypes() const noexcept { return m_AcceptedMediaTypes; }
    const std::map<int32_t, CStringA>& GetMacros() const noexcept { return m_Macros; }

private:
    // The playlist entry at the index, or null.
    const vast::VastMediaAd* EntryAt(int32_t index) const;
    void OnVASTLoaded();
    void OnVASTError();
    // The macro values in kind order, then a new random number; then the GET.
    void SendWithMacros(CStringA url);
    void ReplaceMacros(CStringA& url);

    std::map<int32_t, CStringA> m_Macros;
    shared_ptr<NetworkManager> m_Manager;
    shared_ptr<HttpOptions> m_Options;
    shared_ptr<VastLoader> m_Loader;
    shared_ptr<vast::VastPlaylist> m_Playlist;
    CStringA m_AdRequestUrl;
    Functor m_Success;
    Functor m_Failure;
    int32_t m_AcceptedMediaTypes = 0;
};

}  // namespace mirel::tm
