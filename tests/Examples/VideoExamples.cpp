// The usage examples of the Video headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Core/ServiceProvider.h"
#include "FIO/VFS.h"
#include "Video/AudioService.h"
#include "Video/BrowserService.h"
#include "Video/MediaPlayer.h"
#include "Video/StreamInfo.h"
#include "Video/StreamPlaylist.h"
#include "Video/StreamRelay.h"
#include "Video/StreamRelayListener.h"
#include "Video/ThisMachine.h"
#include "Video/VideoStreamAsyncProvider.h"
#include "Video/VlcPlayer.h"

namespace mirel::examples {

// Video/StreamInfo.h
void StreamInfoExample(tm::shared_ptr<tm::Referenced>& handle, tm::IVideoStreamAsyncProvider* streamService,
                       tm::IVideoStreamAsyncProvider::StreamFunction onStream, tm::Functor onError) {
    tm::StreamInfo info;
    info.type = "channels";
    info.id = "42";
    handle = streamService->RequestStream(info, onStream, onError);
}

// Video/StreamPlaylist.h
std::string RelayAddressOf(std::string_view uri);

bool StreamPlaylistExample(std::string_view firstBytes, bool complete, std::string_view playlist) {
    const tm::BodyLook look = tm::LookAtBodyStart(firstBytes, complete);  // Playlist: read it whole
    std::string rewritten, why;
    const bool ok = tm::RewritePlaylist(playlist, [](std::string_view uri, std::string& to, std::string& refusal) {
        to = RelayAddressOf(uri);
        if (to.empty()) refusal = "names an address the relay does not pass";
        return !to.empty();
    }, rewritten, why);
    return look.kind == tm::BodyKind::Playlist && ok;
}

// Video/StreamRelay.h
std::string StreamRelayExample() {
    tm::shared_ptr<tm::StreamRelay> relay = tm::StreamRelay::Acquire();
    uint64_t playback = 0;
    const std::string address = relay->Open("https://cdn.example/live/index.m3u8", playback);
    relay->Forget(playback);  // when the playback is released
    return address;
}

// Video/StreamRelayListener.h
void Serve(int fd);

void StreamRelayListenerExample() {
    tm::StreamRelayListener listener;
    if (!listener.Listen()) return;  // logged
    listener.Drain([](int fd) { Serve(fd); });  // once GetFd() is readable: the viewer's own connections
}

// Video/ThisMachine.h
bool ThisMachineExample(const sockaddr_in& peer, const sockaddr_in& relay) {
    const bool local = tm::IsThisMachine("127.0.0.1");  // loopback, localhost, its name, its interfaces
    const tm::LoopbackPeer owner = tm::LoopbackPeerOwner(peer, relay);  // its uid, from the kernel
    return local && owner.kind == tm::LoopbackPeer::Kind::Held;
}

// Video/VideoStreamAsyncProvider.h
void Play(const tm::CStringA& url);

void VideoStreamAsyncProviderExample(tm::shared_ptr<tm::Referenced>& handle, tm::IVideoStreamAsyncProvider* provider,
                                     const tm::StreamInfo& info, tm::Functor onFailure) {
    handle = provider->RequestStream(info, tm::MakeStaticFunction<void, tm::shared_ptr<tm::StreamHelper>>(
        [](tm::shared_ptr<tm::StreamHelper> stream) { Play(stream->url); }), onFailure);
}

// Video/AudioService.h
void AudioServiceExample() {
    tm::shared_ptr<tm::audio::AudioServiceWindows> audio(new tm::audio::AudioServiceWindows());
    audio->ApplyVolume();
    audio->SetVolume(10);   // half volume on the device and the player
}

// Video/BrowserService.h
void BrowserServiceExample(const tm::shared_ptr<tm::FSFilter>& files) {
    tm::shared_ptr<tm::browser::BrowserServiceFake> browser(
        new tm::browser::BrowserServiceFake(files, "TestBrowserSource.xml"));
    browser->OpenWebView("https://example.org/pay");
}

// Video/VlcPlayer.h
void VlcPlayerExample(const tm::CStringA& url, tm::IServiceProvider* services) {
    tm::shared_ptr<tm::IMediaPlayer> player = tm::CreateMediaPlayer("vlc", services);
    player->SetSource(tm::MediaPlayerDataProvider::Create(url, "", 2));
    player->Start(0);   // then ProcessEvents once a tick
}

}  // namespace mirel::examples
