// The usage examples of the VAST headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Core/CyclicTimer.h"
#include "Periphery/DeviceInfo.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/Url.h"
#include "VAST/AdDataProvider.h"
#include "VAST/AdRequestUrl.h"
#include "VAST/TranscodeRequest.h"
#include "VAST/VAST.h"
#include "VAST/VASTLoader.h"
#include "VAST/VASTObject.h"
#include "VAST/VASTPlayer.h"
#include "VAST/VASTRequest.h"
#include "VAST/VASTTypes.h"
#include "Video/MediaPlayer.h"

#include <map>

namespace mirel::examples {

// VAST/AdDataProvider.h
void AdDataProviderExample(const tm::shared_ptr<tm::ITimerManager>& timers,
                           const tm::shared_ptr<tm::IMediaPlayer>& player, tm::Functor onSkipEnabled,
                           tm::Functor skip, tm::Functor click, tm::Functor stop, const tm::CStringA& url,
                           tm::CString& text) {
    auto times = tm::make_shared<tm::VideoTimeProvider>(timers, player, 10, onSkipEnabled, tm::Functor());
    auto ad = tm::make_shared<tm::AdDataProvider>(1, 3, times, skip, click, stop, url);
    ad->GetString("TimeLeft", text);  // "00:25"
}

// VAST/AdRequestUrl.h
void AdRequestUrlExample(const tm::CStringA& urlTemplate, const std::map<tm::CStringA, tm::CStringA>& parameters) {
    tm::AdRequestInfo info;
    info.deviceId = tm::GetMacAddress();
    tm::CStringA url = tm::FormAdRequestUrl(urlTemplate, info, "pre", parameters);
}

// VAST/TranscodeRequest.h
void TranscodeRequestExample(tm::NetworkManager* manager, const tm::CStringA& url,
                             const tm::shared_ptr<tm::NetworkOptions>& postOptions,
                             tm::TranscodeRequest::Success onAnswer, tm::TranscodeRequest::Failure onError,
                             tm::shared_ptr<tm::Referenced>& handle) {
    auto request = tm::TranscodeRequest::Create(manager, url, postOptions, onAnswer, onError);
    manager->AddRequest(request);
    handle = tm::make_shared<tm::RequestHandleImpl<tm::TranscodeRequest>>(request);
}

// VAST/VAST.h
void VASTExample(const tm::shared_ptr<tm::NetworkManager>& manager, const tm::CStringA& url, tm::Functor onLoaded,
                 tm::Functor onFailed) {
    tm::shared_ptr<tm::VAST> chain(new tm::VAST(manager));
    chain->SetMacro(tm::VAST::Channel) = "ch 1";
    chain->Load(url, onLoaded, onFailed);      // then GetPlaylist()
    chain->TrackEvent(0, tm::vast::EventType::Start);
}

// VAST/VASTLoader.h
void VASTLoaderExample(const tm::CStringA& url, const tm::shared_ptr<tm::NetworkManager>& manager,
                       const tm::shared_ptr<tm::HttpOptions>& options, tm::Functor onLoaded, tm::Functor onFailed) {
    tm::shared_ptr<tm::VastLoader> loader(new tm::VastLoader(url, manager, options));
    loader->SetAcceptedMediaTypes(tm::vast::MediaType::VideoMp4);
    loader->Load(onLoaded, onFailed);  // one of them runs once; then read GetPlaylist()
}

// VAST/VASTObject.h
void VASTObjectExample(const tm::TDesC8& text) {
    tm::shared_ptr<VASTObject> vast = tm::vast::ReadDocument(text);   // or tm::FireVASTRequest's answer
    vast->OrderAds();                          // by sequence, the rest after
    for (auto& ad : vast->m_Ads) if (ad->m_InLine) { /* play the inline ad */ }
}

// VAST/VASTPlayer.h
void VASTPlayerExample(const tm::CStringA& urlTemplate, tm::Menu* menu, const tm::AdRequestInfo& info,
                       const tm::shared_ptr<tm::IMediaPlayer>& mediaPlayer,
                       const tm::shared_ptr<tm::NetworkManager>& network,
                       const tm::shared_ptr<tm::ITimerManager>& timers, const tm::shared_ptr<tm::VAST>& chain,
                       tm::Functor onDone, tm::Function<void, tm::CStringA> onClick) {
    tm::shared_ptr<tm::VastPlayer> player(
        new tm::VastPlayer(urlTemplate, 3, menu, info, mediaPlayer, network, timers));
    player->SetTemplate(chain);   player->SetFinishedFunctor(onDone);   player->SetClickHandler(onClick);
    player->Load("pre");
}

// VAST/VASTRequest.h
void VASTRequestExample(tm::NetworkManager* manager, const tm::CStringA& url,
                        const tm::shared_ptr<tm::NetworkOptions>& options, tm::VASTRequest::Success onVast,
                        tm::VASTRequest::Failure onError) {
    auto handle = tm::FireVASTRequest(manager, url, tm::RequestArguments(), options,
                                      onVast, onError);  // keep `handle` while waiting
    // releasing the last reference to `handle` cancels the request silently
}

// VAST/VASTTypes.h
void VASTTypesExample(const tm::shared_ptr<tm::vast::VastPlaylist>& playlist) {
    tm::shared_ptr<tm::vast::LinearMediaFile> video =
        playlist->GetLinearMedia(0, tm::vast::MediaType::VideoMp4);
    [[maybe_unused]] int skip = tm::vast::ParseTimeOffset("25%", video->m_Duration);
}

}  // namespace mirel::examples
