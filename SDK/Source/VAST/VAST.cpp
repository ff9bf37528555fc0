/*
 * Loads an ad chain through a loader, keeps the resulting playlist and reports events and errors
 * for its entries by requesting their tracking addresses. The loader's two callbacks store the
 * playlist before the owner is told; tracking calls then look up an entry by index and do nothing
 * if there is none. Addresses pass through macro replacement before they are sent. Accepted media
 * types must be set before Load, because they are handed to the loader there.
 */
#include "VAST/VAST.h"

#include "Core/Logger.h"
#include "Core/Random.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TransferLimits.h"
#include "VAST/VASTLoader.h"
#include "VAST/VASTRequest.h"
#include "VAST/VASTTypes.h"

#include <utility>

namespace mirel::tm {

namespace {

// The text a macro kind replaces; empty for any other kind.
TDesC8 MacroText(int32_t kind) {
    switch (kind) {
        case VAST::Channel:
            return "__CHANNEL__";
        case VAST::VideoId:
            return "__VIDEO_ID__";
        case VAST::ErrorCode:
            return "[ERRORCODE]";
        case VAST::Random:
            return "__RANDOM__";
        default:
            return TDesC8();
    }
}

}  // namespace

// ---- VastEmptyRequest ----

VastEmptyRequest::VastEmptyRequest(NetworkManager* owner, const CStringA& url, shared_ptr<NetworkOptions> options)
    : NetworkRequest(owner, url, std::move(options), 0) {}

VastEmptyRequest::~VastEmptyRequest() = default;

void VastEmptyRequest::Fire(NetworkManager* manager, const CStringA& url, const RequestArguments& arguments,
                            const shared_ptr<NetworkOptions>& options) {
    // The cleaned form is what is checked, logged and sent, so the test cannot pass on one text
    // while the request uses another.
    const CStringA address = vast::CleanAddress(url);
    if (!vast::IsWebAddress(address)) {
        TMLOG(LogWarning, "VastEmptyRequest::Fire: not sent, not an http or https address: ",
              tm_private::MaskUrlSecrets(address));
        return;
    }
    if (!manager) return;
    manager->AddRequest(shared_ptr<NetworkRequest>(
        new VastEmptyRequest(manager, FormUrl(address, TDesC8(), arguments), options)));
}

// ---- VAST ----

VAST::VAST(const shared_ptr<NetworkManager>& manager)
    : m_Manager(manager), m_Options(make_shared<HttpOptions>(false)) {}

// Releasing the loader cancels its document requests.
VAST::~VAST() = default;

// Returns the stored text for the caller to assign. An absent entry is created empty, and from
// then on its macro is replaced, even if only by nothing.
CStringA& VAST::SetMacro(int32_t kind) { return m_Macros[kind]; }

void VAST::SetAcceptLanguage(const TDesC8& language) {
    // Changes the options in place, so a clone, which shares them, sends the line too.
    m_Options->GetOptionsForGet()->Append(OptHeaderLine, TDesC8("Accept-Language:") + language);
}

void VAST::Load(const CStringA& url, Functor success, Functor failure) {
    m_Success = std::move(success);
    m_Failure = std::move(failure);
    m_AdRequestUrl = url;
    m_Loader = make_shared<VastLoader>(url, m_Manager, m_Options);
    m_Loader->SetAcceptedMediaTypes(m_AcceptedMediaTypes);
    // The loader is this chain's own: it dies with it, so `this` is safe to bind.
    m_Loader->Load(MakeMemberFunctor(this, &VAST::OnVASTLoaded), MakeMemberFunctor(this, &VAST::OnVASTError));
}

// Copies the settings but not the playlist, loader or callbacks, so the clone has to be loaded
// itself.
shared_ptr<VAST> VAST::Clone() const {
    shared_ptr<VAST> copy(new VAST(m_Manager));
    copy->m_Options = m_Options;
    copy->m_Macros = m_Macros;
    copy->m_AdRequestUrl = m_AdRequestUrl;
    copy->m_AcceptedMediaTypes = m_AcceptedMediaTypes;
    return copy;
}

// The owner's functor may release this chain: it runs last, on a copy.
void VAST::OnVASTLoaded() {
    const auto self = tm::share<VAST>(this);
    m_Playlist = m_Loader ? m_Loader->GetPlaylist() : nullptr;
    const Functor success = m_Success;
    if (success) success();
}

void VAST::OnVASTError() {
    const auto self = tm::share<VAST>(this);
    TMLOG(LogInfo, "VAST::OnVASTError");
    m_Playlist = m_Loader ? m_Loader->GetPlaylist() : nullptr;
    // Even a failed load leaves a playlist object, here an empty one.
    if (!m_Playlist) m_Playlist = make_shared<vast::VastPlaylist>();
    // A root document that never arrived has no error address to report to.
    if (m_Loader && m_Loader->GetRootDocument() && !m_Loader->GetRootDocument()->m_Error.IsEmpty())
        SendErrorUrl(m_Loader->GetRootDocument()->m_Error, 303);
    const Functor failure = m_Failure;
    if (failure) failure();
}

const vast::VastMediaAd* VAST::EntryAt(int32_t index) const {
    if (!m_Playlist || index < 0 || size_t(index) >= m_Playlist->m_Ads.size()) return nullptr;
    return m_Playlist->m_Ads[size_t(index)].get();
}

void VAST::TrackEvent(int32_t index, int32_t eventType) {
    const vast::VastMediaAd* entry = EntryAt(index);
    if (!entry) return;
    // Events of the ad and of its linear part are treated alike; those of non-linear parts are not
    // sent here.
    for (const vast::EventHolder* holder : {&entry->m_Events.m_AdEvents, &entry->m_Events.m_LinearEvents})
        holder->ForEach(eventType, [this](const vast::TrackingEntry& tracking) { SendTrackingUrl(tracking.url); });
}

void VAST::TrackError(int32_t index, int32_t code) {
    const vast::VastMediaAd* entry = EntryAt(index);
    if (!entry) return;
    entry->m_Events.m_AdEvents.ForEach(vast::EventType::Error, [this, code](const vast::TrackingEntry& tracking) {
        SendErrorUrl(tracking.url, code);
    });
}

void VAST::SendTrackingUrl(const CStringA& url) { SendWithMacros(url); }

void VAST::SendErrorUrl(const CStringA& url, int32_t code) {
    CStringA address = url;
    // The given code goes in first, so it takes precedence over an ErrorCode entry in m_Macros.
    ReplaceMacro(address, ErrorCode, IntToStringA(code));
    SendWithMacros(std::move(address));
}

void VAST::SendErrorDetails(const CStringA& url, const TDesC8& details, int32_t code) {
    CStringA address = url;
    ReplaceMacro(address, ErrorCode, IntToStringA(code));
    ReplaceMacros(address);
    // A copy: the POST options are shared and carry no Accept-Language.
    shared_ptr<NetworkOptions> options = AsPing(m_Options->GetOptionsForPost().get());
    options->Set(OptBody, TDesC8("error_details=") + details);
    VastEmptyRequest::Fire(m_Manager.get(), address, RequestArguments(), options);
}

void VAST::SendWithMacros(CStringA url) {
    ReplaceMacros(url);
    // A copy of the shared GET options (with the Accept-Language lines): a
    // request's options are read by the transfer thread and must not change.
    VastEmptyRequest::Fire(m_Manager.get(), url, RequestArguments(), AsPing(m_Options->GetOptionsForGet().get()));
}

void VAST::ReplaceMacros(CStringA& url) {
    for (const auto& [kind, value] : m_Macros) ReplaceMacro(url, kind, value);
    // One word is drawn per address: repeated __RANDOM__ macros in it get the same number, while
    // the next address draws anew.
    const uint32_t random = NextRandomWord(GetRandomState());
    ReplaceMacro(url, Random, CStringA::FromUInt(random));
}

void VAST::ReplaceMacro(CStringA& text, int32_t kind, const TDesC8& value) {
    const TDesC8 macro = MacroText(kind);
    if (macro.IsEmpty()) return;
    // The macro is looked for in its escaped form, and the value is escaped the same way so that
    // characters such as "&" do not split the query.
    CStringA escapedMacro;
    AppendEscaped(escapedMacro, macro);
    CStringA escapedValue;
    AppendEscaped(escapedValue, value);
    text.Replace(escapedMacro, escapedValue);
}

}  // namespace mirel::tm
