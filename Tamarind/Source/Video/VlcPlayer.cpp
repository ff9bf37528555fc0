#include "Video/VlcPlayer.h"

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/MemoryTrim.h"
#include "Core/ServiceProvider.h"
#include "Core/Tick.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureParameters.h"
#include "Periphery/Url.h"
#include "Video/AudioService.h"
#include "Video/StreamRelay.h"
#include "Video/WaveTap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vlc/vlc.h>

// The media library asks this for the proxy of every http and https address
// it opens, by any of its readers (its access modules, its HLS reader's own
// connections). The program's definition comes before the library's in the
// process's symbol lookup, so the library asks neither a libproxy "proxy"
// program on the PATH nor the environment: it is told the stream relay, whose
// own addresses alone pass there. Its https goes through the relay as a
// tunnel, which the relay refuses. Any library thread.
extern "C" __attribute__((visibility("default"), used)) char* vlc_getProxyUrl(const char* /*url*/) {
    return ::strdup(mirel::tm::StreamRelay::LibraryProxy().c_str());
}

namespace mirel::tm {

namespace {

constexpr int32_t kFirstEventType = libvlc_MediaPlayerMediaChanged;  // 256
constexpr int32_t kLastEventType = libvlc_MediaPlayerSnapshotTaken;  // 272
constexpr int32_t kMaxVideoSide = 8192;
constexpr int32_t kSoundOnlySource = 1;
// The pictures' chroma: bytes red, green, blue, alpha, as the format-2
// texture takes them ("RV32" would be blue, green, red on this byte order).
constexpr char kChroma[] = "RGBA";
// Queued by the position-changed event: the pending start seek, run on the
// main thread before OnPlayerPrepared is delivered.
constexpr int32_t kStartSeekCode = -1;
// Ticks a new format waits for the library's track to describe it before its
// pictures show whole (about half a second of the main loop).
constexpr int32_t kDescribeTries = 20;
// A decoder pads its buffers by less than this beyond the visible picture; a
// track that leaves more is one of another format (the library updates it late).
constexpr int32_t kMaxPadding = 64;

// The library's opaque pictures in a decoder's hardware surfaces (VDPAU,
// VA-API, Android, MMAL, DXVA2, D3D11, CoreVideo): offered first when the
// decoder could use such a device; memory cannot hold them.
bool IsHardwareSurface(const char* chroma) {
    static constexpr const char* kSurfaces[] = {"VDV0", "VDV2", "VDV4", "VDOR", "VAOP", "VAO0", "ANOP", "MMAL", "DXA9",
                                                "DXA0", "DX11", "DX10", "CVPN", "CVPY", "CVPI", "CVPB", "CVPP"};
    for (const char* surface : kSurfaces)
        if (std::memcmp(chroma, surface, 4) == 0) return true;
    return false;
}

// ---- Process-wide configuration ----

std::mutex g_ConfigMutex;
std::vector<std::string> g_ExtraArguments;
std::string g_PluginFolder;
bool g_PluginFolderSet = false;
bool g_PluginPathExported = false;

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return ".";
    std::string text(path, size_t(n));
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

std::string PluginFolderLocked() { return g_PluginFolderSet ? g_PluginFolder : ProgramFolder() + "/vlc-plugins"; }

// The library scans VLC_PLUGIN_PATH once, when its first instance loads the
// module bank: the player's folder joins it before that.
void ExportPluginPath() {
    std::lock_guard<std::mutex> lock(g_ConfigMutex);
    if (g_PluginPathExported) return;
    g_PluginPathExported = true;
    const std::string folder = PluginFolderLocked();
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    const char* existing = std::getenv("VLC_PLUGIN_PATH");
    const std::string value = existing && *existing ? std::string(existing) + ":" + folder : folder;
    setenv("VLC_PLUGIN_PATH", value.c_str(), 1);
}

// Whether the library's lookups find the program's proxy lookup before its
// own (the plugins bind to the first definition in the process); told once.
void CheckLibraryProxy() {
    static const bool ours = ::dlsym(RTLD_DEFAULT, "vlc_getProxyUrl") == reinterpret_cast<void*>(&vlc_getProxyUrl);
    static std::atomic<bool> told{false};
    if (!ours && !told.exchange(true))
        TMLOG(LogError, "VlcPlayer: the media library finds its own proxy lookup: it may fetch past the relay");
}

// ---- Sound output and messages ----

bool IsSocket(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Without a sound device every audio buffer fails, each with an error: the
// sound goes to the silent output instead, told once per process.
void AddSilentOutputWhenSoundless(std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument.rfind("--aout", 0) == 0) return;
    static const bool soundless = !VlcPlayer::HasSoundOutput();
    if (!soundless) return;
    arguments.push_back("--aout=adummy");
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) TMLOG(LogWarning, "VlcPlayer: no sound device, the sound goes to a silent output");
}

// The library's own threads (`opaque` is the player's video output). Its
// errors (its default verbosity) go to the log at level 3, never to the
// terminal; everything below is dropped. The failure reports of an output
// the video output declined (a hardware surface) are the library's way to
// fall back to decoding in memory: they go to level 4.
void OnLibraryMessage(void* opaque, int level, const libvlc_log_t* context, const char* format, va_list arguments) {
    if (level < LIBVLC_ERROR) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    const char* module = nullptr;
    libvlc_log_get_context(context, &module, nullptr, nullptr);
    const std::string name = module ? module : "core";
    const bool declined = (name == "main" || name == "vmem") && static_cast<VMemOutput*>(opaque)->DeclinedSurface();
    TMLOG(declined ? LogDebug : LogInfo, "VlcPlayer: media library ", name, ": ", text);
}

// ---- The sample tap ----

std::mutex g_AudioMutex;  // guards the slot; held while a block is handed over
weak_ptr<IAudioListener> g_AudioListener;

int32_t SampleFormatCode(const MirelWaveFormat& format) {
    if (format.formatTag == MIREL_WAVE_FORMAT_PCM) {
        if (format.bitsPerSample == 8) return IAudioListener::FormatU8;
        if (format.bitsPerSample == 16) return IAudioListener::FormatS16;
        return IAudioListener::FormatOther;
    }
    if (format.formatTag == MIREL_WAVE_FORMAT_FLOAT) return IAudioListener::FormatFloat;
    return IAudioListener::FormatOther;
}

// The library's audio thread. Reads the slot without touching its counts.
void OnWaveBlock(const MirelWaveFormat* format, const void* samples, uint32_t length) {
    std::lock_guard<std::mutex> lock(g_AudioMutex);
    IAudioListener* listener = g_AudioListener.get();
    if (!listener || !format) return;
    listener->OnAudioSamples(SampleFormatCode(*format), samples, int32_t(length), int32_t(format->samplesPerSecond));
}

// The tap module's exports, looked up in the plugin folder once.
struct WaveTapModule {
    MirelWaveTapUpdate update = nullptr;
    MirelWaveTapAttach attach = nullptr;
};

const WaveTapModule& WaveTap() {
    static const WaveTapModule module = [] {
        WaveTapModule found;
        std::string file;
        {
            std::lock_guard<std::mutex> lock(g_ConfigMutex);
            file = PluginFolderLocked() + "/" + MIREL_WAVE_TAP_FILE;
        }
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            TMLOG(LogWarning, "VlcPlayer: no sample tap module: ", dlerror());
            return found;
        }
        found.update = reinterpret_cast<MirelWaveTapUpdate>(dlsym(handle, "set_audio_wave_update"));
        found.attach = reinterpret_cast<MirelWaveTapAttach>(dlsym(handle, "mirel_wave_tap_attach"));
        if (!found.update || !found.attach) TMLOG(LogWarning, "VlcPlayer: the sample tap module lacks its exports");
        return found;
    }();
    return module;
}

// The running application's screen size.
TVec2<int32_t> ScreenSize() {
    IServiceProvider* services = GetApplicationServiceProvider();
    auto* app = FindService<IGuiApplication>(services);
    const Resolution fallback;
    if (!app) {
        TMLOG(LogWarning, "VlcPlayer: no running application, the video is ", fallback.LogicalSize.x, " x ",
              fallback.LogicalSize.y);
        return fallback.LogicalSize;
    }
    const TVec2<int32_t> size = app->GetResolution().LogicalSize;
    if (size.x <= 0 || size.y <= 0 || size.x > kMaxVideoSide || size.y > kMaxVideoSide) {
        TMLOG(LogWarning, "VlcPlayer: screen size ", size.x, " x ", size.y, " is unusable, the video is ",
              fallback.LogicalSize.x, " x ", fallback.LogicalSize.y);
        return fallback.LogicalSize;
    }
    return size;
}

// The playing video track's visible size and pixel aspect (0:0 read as
// square), as the library's media knows it; false while it knows no size.
struct VideoTrack {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t sarNum = 1;
    uint32_t sarDen = 1;
};
bool ReadVideoTrack(libvlc_media_player_t* player, VideoTrack& found) {
    libvlc_media_t* media = libvlc_media_player_get_media(player);
    if (!media) return false;
    libvlc_media_track_t** tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    const int current = libvlc_video_get_track(player);
    bool known = false;
    for (unsigned i = 0; i < count; ++i) {
        const libvlc_media_track_t& track = *tracks[i];
        if (track.i_type != libvlc_track_video || !track.video || track.video->i_width == 0 ||
            track.video->i_height == 0)
            continue;
        // The selected track, else the first with a size.
        if (known && track.i_id != current) continue;
        found.width = int32_t(std::min<unsigned>(track.video->i_width, unsigned(kMaxVideoSide)));
        found.height = int32_t(std::min<unsigned>(track.video->i_height, unsigned(kMaxVideoSide)));
        const bool aspect = track.video->i_sar_num != 0 && track.video->i_sar_den != 0;
        found.sarNum = aspect ? track.video->i_sar_num : 1;
        found.sarDen = aspect ? track.video->i_sar_den : 1;
        known = true;
        if (track.i_id == current) break;
    }
    if (tracks) libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    return known;
}

// ---- Stopping released playbacks ----

// Stops and releases the library's media players of released playbacks, each
// on a thread of its own, so that a stop that never ends (its input thread in
// a read without time-out) holds only that thread and delays no other. Never
// destroyed: a stop may outlive the statics. A process that ends by exit()
// first gives the stops kExitWaitMs to end, before the statics they use go
// (and before a leak checker looks).
class Reaper {
public:
    static constexpr uint32_t kExitWaitMs = 3000;

    static Reaper& Get() {
        static Reaper* const reaper = [] {
            std::atexit([] { Get().Wait(kExitWaitMs); });
            return new Reaper();
        }();
        return *reaper;
    }

    // Main thread. `link` (the playback's callbacks' target) lives until the
    // media player is released.
    void Hand(libvlc_media_player_t* player, shared_ptr<StdReferenced> link) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_Stopping;
        }
        try {
            std::thread([this, player, link]() mutable {
                // Named, so that a look at the process's threads tells a stop under way.
                pthread_setname_np(pthread_self(), "playback-stop");
                Stop(player, std::move(link));
            }).detach();
        } catch (const std::system_error& error) {
            TMLOG(LogError, "VlcPlayer: no thread to stop a playback (", error.what(), "): it is stopped here");
            Stop(player, std::move(link));
        }
    }

    bool Wait(uint32_t ms) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_Stopping == 0; });
    }

    size_t Stopping() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Stopping;
    }

private:
    // Any thread: the stop and release, told when the library took its time.
    void Stop(libvlc_media_player_t* player, shared_ptr<StdReferenced> link) {
        const auto began = std::chrono::steady_clock::now();
        libvlc_media_player_stop(player);
        libvlc_media_player_release(player);
        link.reset();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        if (took >= 1000) TMLOG(LogInfo, "VlcPlayer: a released playback took ", int64_t(took), " ms to stop");
        // The playback's pictures and decoder go back to the system now: the
        // main loop's release came a second after the player closed, most
        // often before this stop ended.
        ReleaseFreeMemory();
        std::lock_guard<std::mutex> lock(m_Mutex);
        --m_Stopping;
        m_Done.notify_all();
    }

    std::mutex m_Mutex;
    std::condition_variable m_Done;
    size_t m_Stopping = 0;  // m_Mutex
};

}  // namespace

// ---- The playback's link ----

// What the library's threads of one playback reach: the player (its events)
// and the video output (its pictures) while the playback is the player's. The
// release cuts it first: from then on the library, which may run the
// callbacks while it stops for as long as it likes, touches neither, and a
// picture it writes goes into memory the link keeps. It lives until the
// library's media player is released. The callbacks take the link's mutex for
// their own work only, so cutting never waits on the library.
//
// Paused, the library shows its last picture again every 80 ms, made anew
// each time (its chroma conversion into a buffer of ours): once such a
// picture came again unchanged, its video thread waits in the display
// callback until the playback resumes, seeks or is cut, and the paused
// playback costs nothing. Its other threads are paused with it. After a
// seek, the thread waits again only once the seek's new picture has shown.
class VlcPlayer::PlaybackLink : public StdReferenced {
public:
    PlaybackLink(VlcPlayer* player, VMemOutput* output)
        : m_Player(player),
          m_Output(output),
          m_PictureBytes(size_t(output->GetWidth()) * size_t(output->GetHeight()) * 4) {}

    // Main thread.
    void Cut() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Output) m_Output->GiveUpLockedPictures(m_Kept);
            m_Player = nullptr;
            m_Output = nullptr;
        }
        m_Wake.notify_all();
    }

    // Main thread: the playback pauses (its video thread may wait) or resumes
    // (a waiting thread goes on).
    void SetPaused(bool paused) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Paused = paused;
        }
        if (!paused) m_Wake.notify_all();
    }

    // Main thread, before the library seeks: a waiting video thread goes on,
    // and waits again only once a new picture has shown.
    void AwaitNewPicture() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_AwaitingPicture = true;
        }
        m_Wake.notify_all();
    }

    // Any thread: the library's video thread waits in the display callback
    // and nothing has woken it yet.
    bool IsVideoThreadWaiting() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Waiting && HoldsVideoThread();
    }

    // The library's callbacks (its threads; `opaque` is the link).
    static void OnEvent(const libvlc_event_t* event, void* opaque) {
        auto* self = static_cast<PlaybackLink*>(opaque);
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        if (self->m_Player) OnLibraryEvent(event, self->m_Player);
    }
    static unsigned Format(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                           unsigned* lines) {
        auto* self = static_cast<PlaybackLink*>(*opaque);
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        if (!self->m_Output) return 0;  // a cut playback shows nothing more
        void* output = self->m_Output;
        const unsigned taken = VMemOutput::Format(&output, chroma, width, height, pitches, lines);
        if (taken) self->m_PictureBytes = size_t(pitches[0]) * size_t(lines[0]);
        return taken;
    }
    // Main thread: the relay the playback's addresses go through lives as long
    // as the library's media player, which may still fetch while it stops.
    void HoldRelay(const shared_ptr<StreamRelay>& relay) { m_Relay = relay; }

    static void Cleanup(void*) {}
    static void* Lock(void* opaque, void** planes) {
        auto* self = static_cast<PlaybackLink*>(opaque);
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        if (self->m_Output) return VMemOutput::Lock(self->m_Output, planes);
        if (self->m_Spare.size() < self->m_PictureBytes) self->m_Spare.assign(self->m_PictureBytes, 0);
        planes[0] = self->m_Spare.data();
        return &self->m_Spare;
    }
    static void Unlock(void* opaque, void* picture, void* const* planes) {
        auto* self = static_cast<PlaybackLink*>(opaque);
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        if (self->m_Output && picture != &self->m_Spare) VMemOutput::Unlock(self->m_Output, picture, planes);
    }
    static void Display(void* opaque, void* picture) {
        auto* self = static_cast<PlaybackLink*>(opaque);
        std::unique_lock<std::mutex> lock(self->m_Mutex);
        if (!self->m_Output || picture == &self->m_Spare) return;
        if (!VMemOutput::Display(self->m_Output, picture)) {
            self->m_AwaitingPicture = false;  // a new picture
            return;
        }
        if (!self->HoldsVideoThread()) return;
        // The mutex is free while the thread waits: cutting, seeking and
        // resuming wake it.
        self->m_Waiting = true;
        self->m_Wake.wait(lock, [self] { return !self->HoldsVideoThread(); });
        self->m_Waiting = false;
    }

private:
    // m_Mutex held: a paused playback's video thread waits, once its picture has shown.
    bool HoldsVideoThread() const { return m_Paused && !m_AwaitingPicture && m_Output != nullptr; }

    std::mutex m_Mutex;
    std::condition_variable m_Wake;            // the video thread waits on it while paused
    bool m_Paused = false;                     // m_Mutex
    bool m_AwaitingPicture = false;            // m_Mutex: a seek's picture has not shown yet
    bool m_Waiting = false;                    // m_Mutex: the video thread waits
    VlcPlayer* m_Player;                       // m_Mutex; null once cut
    VMemOutput* m_Output;                      // m_Mutex; null once cut
    size_t m_PictureBytes;                     // m_Mutex: what the library writes a picture
    std::vector<uint8_t> m_Spare;              // m_Mutex: what a cut link gives it to write
    std::vector<std::vector<uint8_t>> m_Kept;  // the pictures it was writing when cut
    shared_ptr<StreamRelay> m_Relay;
};

// ---- Video output ----

VMemOutput::VMemOutput(Renderer* renderer, int32_t width, int32_t height)
    : m_Renderer(renderer), m_Width(width), m_Height(height), m_PictureWidth(width), m_PictureHeight(height) {
    if (renderer)
        m_Texture = renderer->CreateTexture(width, height, PixelFormat(SPF_R8G8B8X8), 0,
                                            renderer->GetDefaultTextureParameters());
    Clear();
}

VMemOutput::~VMemOutput() = default;

bool VMemOutput::GetValue(shared_ptr<Texture>& value) {
    if (!m_Texture) return false;
    int32_t index = kNone;
    uint64_t count = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A picture of a format not described yet waits: its shape is not told yet.
        if (m_Shown != kNone && m_ShownCount != m_UploadedCount && m_Pictures[m_Shown].format == m_DescribedFormat) {
            index = m_Shown;
            count = m_ShownCount;
            m_Uploading = index;
        }
    }
    if (index != kNone) {
        // The library hands this buffer out again only once the upload is over.
        Upload(m_Pictures[index]);
        m_UploadedCount = count;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Uploading = kNone;
        m_UploadDone.notify_all();
    }
    if (!m_Texture) return false;
    value = m_Texture;
    return true;
}

void VMemOutput::Upload(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return;
    if (picture.width != m_Width || picture.height != m_Height) {
        m_Width = picture.width;
        m_Height = picture.height;
        m_Texture = m_Renderer->CreateTexture(m_Width, m_Height, PixelFormat(SPF_R8G8B8X8), 0,
                                              m_Renderer->GetDefaultTextureParameters());
    }
    if (!m_Texture) return;
    // Rows without gaps (pitch = width x 4), as GLES2 reads them.
    m_Texture->UpdateRect(0, 0, 0, m_Width, m_Height, picture.pixels.data());
}

void VMemOutput::Clear() {
    m_DeclinedSurface.store(false);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Shown = kNone;
        m_TookFormat = false;
        // A format the ended playback set up waits for no description: the
        // next playback's pictures come with a format of their own.
        m_DescribedFormat = m_Format;
    }
    if (!m_Texture) return;
    const std::vector<uint8_t> black(size_t(m_Width) * size_t(m_Height) * 4, 0);
    m_Texture->UpdateRect(0, 0, 0, m_Width, m_Height, black.data());
}

bool VMemOutput::UndescribedFormat(uint32_t& format, int32_t& width, int32_t& height) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Format == m_DescribedFormat) return false;
    format = m_Format;
    width = m_PictureWidth;
    height = m_PictureHeight;
    return true;
}

void VMemOutput::DescribeFormat(uint32_t format) {
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (format != m_Format) return;
        m_DescribedFormat = format;
        waiting = m_Shown != kNone && m_ShownCount != m_UploadedCount;
    }
    if (waiting) MarkPictureChanged();
}

bool VMemOutput::TookFormat() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_TookFormat;
}

bool VMemOutput::HasPicture() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Shown != kNone && m_Pictures[m_Shown].format == m_DescribedFormat;
}

uint64_t VMemOutput::GetShownCount() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ShownCount;
}

unsigned VMemOutput::Format(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                            unsigned* lines) {
    auto* self = static_cast<VMemOutput*>(*opaque);
    // Declined at once: the library then decodes into memory, whose chroma
    // it converts to ours (it would search converters for this one in vain).
    if (IsHardwareSurface(chroma)) {
        self->m_DeclinedSurface.store(true);
        return 0;
    }
    self->m_DeclinedSurface.store(false);
    if (*width == 0 || *height == 0 || *width > unsigned(kMaxVideoSide) || *height > unsigned(kMaxVideoSide)) {
        TMLOG(LogWarning, "VlcPlayer: a video of ", *width, " x ", *height, " is not shown");
        return 0;
    }
    std::memcpy(chroma, kChroma, 4);
    pitches[0] = *width * 4;
    lines[0] = *height;
    std::unique_lock<std::mutex> lock(self->m_Mutex);
    // The main thread may be reading a buffer of the old size.
    self->m_UploadDone.wait(lock, [self] { return self->m_Uploading == kNone; });
    self->m_PictureWidth = int32_t(*width);
    self->m_PictureHeight = int32_t(*height);
    self->m_Shown = kNone;
    self->m_TookFormat = true;
    ++self->m_Format;
    for (Picture& picture : self->m_Pictures) {
        picture.width = int32_t(*width);
        picture.height = int32_t(*height);
        picture.format = self->m_Format;
        picture.pixels.assign(size_t(*width) * size_t(*height) * 4, 0);
        picture.locked = false;
    }
    return 1;
}

void VMemOutput::Cleanup(void*) {}

void* VMemOutput::Lock(void* opaque, void** planes) {
    auto* self = static_cast<VMemOutput*>(opaque);
    std::lock_guard<std::mutex> lock(self->m_Mutex);
    // The library holds one picture at a time: of three, one is always free.
    int32_t index = 0;
    while (index < 2 && (index == self->m_Shown || index == self->m_Uploading || self->m_Pictures[index].locked))
        ++index;
    Picture& picture = self->m_Pictures[index];
    if (picture.pixels.empty()) {
        // No format callback ran (the library's own size): the output's.
        picture.width = self->m_PictureWidth;
        picture.height = self->m_PictureHeight;
        picture.format = self->m_Format;
        picture.pixels.assign(size_t(picture.width) * size_t(picture.height) * 4, 0);
    }
    picture.locked = true;
    planes[0] = picture.pixels.data();
    return &picture;
}

void VMemOutput::Unlock(void* opaque, void* picture, void* const*) {
    auto* self = static_cast<VMemOutput*>(opaque);
    std::lock_guard<std::mutex> lock(self->m_Mutex);
    static_cast<Picture*>(picture)->locked = false;
}

bool VMemOutput::Display(void* opaque, void* picture) {
    auto* self = static_cast<VMemOutput*>(opaque);
    auto* shown = static_cast<Picture*>(picture);
    {
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        const int32_t index = int32_t(shown - self->m_Pictures);
        // Paused or starved, the library shows its last picture again every
        // 80 ms or so: the same pixels ask for no upload and no frame. (A
        // moving picture differs within its first rows, so the look is short.)
        const bool same = self->m_Shown != kNone && self->m_Shown != index &&
                          self->m_Pictures[self->m_Shown].format == shown->format &&
                          self->m_Pictures[self->m_Shown].pixels == shown->pixels;
        self->m_Shown = index;
        if (same) return true;
        ++self->m_ShownCount;
    }
    MarkPictureChanged();  // a new picture to show
    return false;
}

void VMemOutput::GiveUpLockedPictures(std::vector<std::vector<uint8_t>>& kept) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (int32_t i = 0; i < 3; ++i) {
        Picture& picture = m_Pictures[i];
        if (!picture.locked) continue;
        kept.push_back(std::move(picture.pixels));
        picture.pixels = std::vector<uint8_t>();
        picture.locked = false;
        if (m_Shown == i) m_Shown = kNone;
    }
}

// ---- Configuration ----

std::vector<std::string> VlcPlayer::InstanceArguments(int32_t width, int32_t height) {
    // "--quiet": the decoders' own messages ("[h264 @ ...] ...") would go to
    // the terminal; the library's reach the log through its callback all the same.
    std::vector<std::string> arguments = {"--ignore-config", "--quiet",
                                          "--vout",          "vmem",
                                          "--vmem-width",    std::to_string(width),
                                          "--vmem-height",   std::to_string(height),
                                          "--vmem-pitch",    std::to_string(int64_t(width) * 4),
                                          "--vmem-chroma",   kChroma};
    std::lock_guard<std::mutex> lock(g_ConfigMutex);
    arguments.insert(arguments.end(), g_ExtraArguments.begin(), g_ExtraArguments.end());
    return arguments;
}

void VlcPlayer::SetExtraInstanceArguments(std::vector<std::string> arguments) {
    std::lock_guard<std::mutex> lock(g_ConfigMutex);
    g_ExtraArguments = std::move(arguments);
}

void VlcPlayer::SetPluginFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_ConfigMutex);
    g_PluginFolder = folder;
    g_PluginFolderSet = true;
}

std::string VlcPlayer::GetPluginFolder() {
    std::lock_guard<std::mutex> lock(g_ConfigMutex);
    return PluginFolderLocked();
}

bool VlcPlayer::HasSoundOutput(const std::string& deviceFolder) {
    const char* pulse = std::getenv("PULSE_SERVER");
    if (pulse && *pulse) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime &&
        (IsSocket(std::string(runtime) + "/pulse/native") || IsSocket(std::string(runtime) + "/pipewire-0")))
        return true;
    DIR* folder = opendir(deviceFolder.c_str());
    if (!folder) return false;
    bool found = false;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.rfind("pcmC", 0) == 0 && name.back() == 'p') {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
}

// ---- Player ----

VlcPlayer::VlcPlayer(IServiceProvider* services)
    : m_VideoSizes({}, MediaPlayerVideoSizes::InvalidEntry()), m_TimedEvents(new PlayerTimedEventsManager()) {
    const TVec2<int32_t> size = ScreenSize();
    Renderer* renderer = nullptr;
    if (services) {
        renderer = FindService<Renderer>(services);
        m_Timers = FindService<ITimerManager>(services);
        m_Audio = weak_ptr<audio::IAudioService>(FindService<audio::IAudioService>(services));
    }
    m_VideoOutput = new VMemOutput(renderer, size.x, size.y);

    ExportPluginPath();
    CheckLibraryProxy();
    std::vector<std::string> arguments = InstanceArguments(size.x, size.y);
    AddSilentOutputWhenSoundless(arguments);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    m_Instance = libvlc_new(int(argv.size()), argv.data());
    if (!m_Instance) {
        const char* reason = libvlc_errmsg();
        TMLOG(LogError, "VlcPlayer: the media library did not start: ", reason ? reason : "no reason given");
        return;
    }
    libvlc_log_set(m_Instance, &OnLibraryMessage, m_VideoOutput.get());
}

VlcPlayer::~VlcPlayer() {
    if (m_Sink) m_Sink->ResetVideoOutput();
    m_StartTimeout.reset();
    m_StallWatch.reset();
    ReleaseMediaPlayer();
    if (m_Instance) {
        // A media player still stopping keeps the instance (it holds a
        // reference) and may still log: no message reaches the output after this.
        libvlc_log_unset(m_Instance);
        libvlc_release(m_Instance);
    }
    m_Instance = nullptr;
    // The relay's connections of the playback close: a library read on one ends.
    if (m_Relay && m_RelayPlayback != 0) m_Relay->Forget(m_RelayPlayback);
    m_Relay.reset();
}

bool VlcPlayer::WaitForStoppingPlaybacks(uint32_t ms) { return Reaper::Get().Wait(ms); }
size_t VlcPlayer::GetStoppingPlaybacks() { return Reaper::Get().Stopping(); }

void VlcPlayer::ReleaseMediaPlayer() {
    if (m_Link) m_Link->Cut();
    if (m_MediaPlayer) Reaper::Get().Hand(m_MediaPlayer, m_Link);
    m_MediaPlayer = nullptr;
    m_Link.reset();
}

std::string VlcPlayer::LibraryAddress(const std::string& url) {
    if (!IsHttpAddress(TDesC8(url.data(), int32_t(url.size())))) return url;
    if (!m_Relay) m_Relay = StreamRelay::Acquire();
    if (!m_Relay) return std::string();
    const std::string address = m_Relay->Open(url, m_RelayPlayback);
    if (address.empty()) TMLOG(LogError, "VlcPlayer::Start: the stream cannot go through the relay");
    return address;
}

void VlcPlayer::QueueRaw(int32_t code, int32_t first, int32_t second) { m_RawQueue.push_back({code, first, second}); }

void VlcPlayer::TellListeners(void (*call)(IMediaPlayerListener& listener)) {
    auto keepAlive = share<IMediaPlayer>(this);
    for (const auto& entry : m_Listeners.Snapshot())
        if (IMediaPlayerListener* listener = entry.get()) call(*listener);
}

void VlcPlayer::SetAudioWaveListener(const weak_ptr<IAudioListener>& listener) {
    bool alive = false;
    {
        std::lock_guard<std::mutex> lock(g_AudioMutex);
        g_AudioListener = listener;
        alive = !g_AudioListener.expired();
    }
    if (MirelWaveTapUpdate update = WaveTap().update) update(alive ? &OnWaveBlock : nullptr);
}

void VlcPlayer::Start(int32_t ms) {
    TMLOG(LogInfo, "VlcPlayer::Start with msec:", ms);
    auto keepAlive = share<IMediaPlayer>(this);
    ProcessEvents();
    ReleasePlayback();
    if (!m_Source || m_Source->url.IsEmpty() || !m_Instance) return;

    ReleaseMediaPlayer();
    m_MediaPlayer = libvlc_media_player_new(m_Instance);
    if (!m_MediaPlayer) {
        TMLOG(LogError, "VlcPlayer::Start: no media player");
        return;
    }
    if (audio::IAudioService* audio = m_Audio.get()) {
        const int32_t max = audio->GetMaxVolume();
        SetVolume(max > 0 ? float(audio->GetVolume()) / float(max) : 0.0f);
    }
    if (MirelWaveTapAttach attach = WaveTap().attach) attach(m_MediaPlayer);
    m_Link = new PlaybackLink(this, m_VideoOutput.get());
    m_LastTime.store(-1);
    libvlc_video_set_callbacks(m_MediaPlayer, &PlaybackLink::Lock, &PlaybackLink::Unlock, &PlaybackLink::Display,
                               m_Link.get());
    libvlc_video_set_format_callbacks(m_MediaPlayer, &PlaybackLink::Format, &PlaybackLink::Cleanup);

    const std::string address = LibraryAddress(std::string(m_Source->url.Ptr(), size_t(m_Source->url.Length())));
    if (m_Relay) m_Link->HoldRelay(m_Relay);
    libvlc_media_t* media = address.empty() ? nullptr : libvlc_media_new_location(m_Instance, address.c_str());
    if (!media) {
        if (!address.empty()) TMLOG(LogError, "VlcPlayer::Start: the library refused the location");
        ReleaseMediaPlayer();
        TellListeners([](IMediaPlayerListener& l) { l.OnPlayerError(IMediaPlayerListener::ErrorStartTimeout, 0); });
        return;
    }
    // A sound-only source (the player data source's audio flag) shows no
    // picture: the library decodes none, so none is uploaded or drawn.
    if (GetSourceType() == kSoundOnlySource) libvlc_media_add_option(media, ":no-video");
    libvlc_media_player_set_media(m_MediaPlayer, media);
    libvlc_media_release(media);

    // Never detached: the link is cut instead, and the event manager goes
    // with the library's media player.
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(m_MediaPlayer);
    for (int32_t type = kFirstEventType; events && type <= kLastEventType; ++type)
        if (libvlc_event_attach(events, libvlc_event_e(type), &PlaybackLink::OnEvent, m_Link.get()) != 0) break;

    if (libvlc_media_player_play(m_MediaPlayer) != 0) {
        TMLOG(LogError, "VlcPlayer::Start: the library refused to play");
        ReleasePlayback();
        // A refused play request would otherwise leave the listeners waiting.
        TellListeners([](IMediaPlayerListener& l) { l.OnPlayerError(IMediaPlayerListener::ErrorStartTimeout, 0); });
        return;
    }
    m_PendingStart.exchange(ms);
    m_State.exchange(Loading);
    if (GetSourceType() == 1) {
        // No picture tells when the sound comes: it is buffering until its time moves.
        NoticeStall(m_LastProgress.load());
        MoveToPlaying();
        ProcessEvents();
    } else if (m_Timers) {
        m_StartTimeout = m_Timers->AddTimer(MakeMemberFunctor(this, &VlcPlayer::OnStartTimeout), kWaitingTimeMs);
    }
}

void VlcPlayer::MoveToPlaying() {
    int32_t expected = Loading;
    if (!m_State.compare_exchange_strong(expected, Playing)) return;
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    QueueRaw(kStartSeekCode);
    QueueRaw(PlayerEvent::Prepared);
}

void VlcPlayer::RunStartSeek() {
    const int32_t position = m_PendingStart.exchange(0);
    if (position == 0 || !m_MediaPlayer) return;
    const libvlc_time_t length = libvlc_media_player_get_length(m_MediaPlayer);
    if (length == 0 || int64_t(position) > int64_t(length)) return;
    m_Seeking.exchange(1);
    if (m_Link) m_Link->AwaitNewPicture();
    libvlc_media_player_set_position(m_MediaPlayer, float(position) / float(length));
}

void VlcPlayer::OnStartTimeout() {
    m_StartTimeout.reset();
    if (m_State.load() != Loading) return;
    auto keepAlive = share<IMediaPlayer>(this);
    Stop();
    TellListeners([](IMediaPlayerListener& l) { l.OnPlayerError(IMediaPlayerListener::ErrorStartTimeout, 0); });
}

void VlcPlayer::StartStallWatch() {
    if (!m_Timers) return;
    m_LastProgress.store(GetTickCount());
    m_StallWatch = m_Timers->AddTimer(MakeMemberFunctor(this, &VlcPlayer::OnStallWatch), kStallNoticeMs);
}

// The store comes before the look at the flag, as NoticeStall's set comes
// before its look at the time: one of the two sees the other.
void VlcPlayer::MarkProgress() {
    m_LastProgress.store(GetTickCount());
    if (m_Stalled.load() == 0) return;
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    if (m_Stalled.load() != 0) QueueBufferingEnd();
}

bool VlcPlayer::NoticeStall(uint32_t last) {
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    if (m_Buffering.load() != 0) return false;
    m_Stalled.store(1);
    if (m_LastProgress.load() != last) {
        m_Stalled.store(0);
        return false;
    }
    QueueBufferingStart();
    return true;
}

void VlcPlayer::QueueBufferingStart() {
    m_Buffering.exchange(1);
    QueueRaw(PlayerEvent::Info, IMediaPlayerListener::BufferingStarted, 0);
    m_StopwatchSteps.push_back({PlayerTimedEventsManager::Buffering, true, GetTickCount()});
}

void VlcPlayer::QueueBufferingEnd() {
    m_Buffering.exchange(0);
    m_Stalled.exchange(0);
    QueueRaw(PlayerEvent::Info, IMediaPlayerListener::BufferingFinished, 0);
    QueueRaw(PlayerEvent::Info, IMediaPlayerListener::Playing, 0);
    m_StopwatchSteps.push_back({PlayerTimedEventsManager::Buffering, false, GetTickCount()});
}

// Fires a notice time after the watch began or after the last progress it
// saw, whichever is later; while the time stands still, each notice time, and
// a waiting time after the last progress: there a stream that plays (not
// sound only, which has no picture to wait for) is stopped.
void VlcPlayer::OnStallWatch() {
    const uint32_t now = GetTickCount();
    const int32_t state = m_State.load();
    if (!m_StallWatch || (state != Playing && state != Paused)) {
        m_StallWatch.reset();
        return;
    }
    // Paused, the stream brings nothing: the rule waits for the resume.
    if (state == Paused) {
        m_StallWatch->start = now;
        return;
    }
    const uint32_t last = m_LastProgress.load();
    const int32_t since = int32_t(now - last);
    if (since < int32_t(kStallNoticeMs)) {
        m_StallWatch->start = since < 0 ? now : last;
        return;
    }
    const bool soundOnly = GetSourceType() == kSoundOnlySource;
    if (soundOnly || since < int32_t(kWaitingTimeMs)) {
        if (NoticeStall(last))
            TMLOG(LogInfo, "VlcPlayer: the stream's time has not moved for ", kStallNoticeMs, " ms: it is buffering");
        const uint32_t lastLook = last + kWaitingTimeMs - kStallNoticeMs;
        m_StallWatch->start = soundOnly || int32_t(lastLook - now) > 0 ? now : lastLook;
        return;
    }
    TMLOG(LogInfo, "VlcPlayer: no new picture for ", kWaitingTimeMs, " ms: the stream stalled and is stopped");
    auto keepAlive = share<IMediaPlayer>(this);
    Stop();
    TellListeners([](IMediaPlayerListener& l) { l.OnPlayerError(IMediaPlayerListener::ErrorStartTimeout, 0); });
}

void VlcPlayer::Stop() { ReleasePlayback(); }

void VlcPlayer::Pause() {
    int32_t expected = Playing;
    if (!m_State.compare_exchange_strong(expected, Paused)) return;
    if (m_MediaPlayer) libvlc_media_player_pause(m_MediaPlayer);
    if (m_Link) m_Link->SetPaused(true);
    m_TimedEvents->GetEvent(PlayerTimedEventsManager::Pause)->Begin();
    TellListeners([](IMediaPlayerListener& l) { l.OnPlayerPaused(false); });
}

void VlcPlayer::Resume() {
    int32_t expected = Paused;
    if (!m_State.compare_exchange_strong(expected, Playing)) return;
    // The video thread goes on before the library is told: it resumes through it.
    if (m_Link) m_Link->SetPaused(false);
    if (m_MediaPlayer) libvlc_media_player_set_pause(m_MediaPlayer, 0);
    m_TimedEvents->GetEvent(PlayerTimedEventsManager::Pause)->End();
    // The pause does not count against the stall rule.
    MarkProgress();
    if (m_StallWatch) m_StallWatch->start = m_LastProgress.load();
    TellListeners([](IMediaPlayerListener& l) { l.OnPlayerPaused(true); });
}

bool VlcPlayer::IsPlaying() { return m_State.load() == Playing; }

bool VlcPlayer::IsVideoThreadWaiting() const { return m_Link && m_Link->IsVideoThreadWaiting(); }
bool VlcPlayer::IsSeeking() { return m_Seeking.load() != 0; }

void VlcPlayer::ReleasePlayback() {
    m_PendingStart.exchange(0);
    m_StartTimeout.reset();
    m_StallWatch.reset();
    m_TimedEvents->Reset();
    // The library stops the playback on a thread of its own: from here on its
    // threads reach neither the player nor the picture, and it is stopped here
    // for the listeners, the picture and the relay at once.
    ReleaseMediaPlayer();
    const bool wasStopped = m_State.exchange(Stopped) == Stopped;
    m_VideoOutput->Clear();
    if (m_RelayPlayback != 0) m_Relay->Forget(m_RelayPlayback);
    m_RelayPlayback = 0;
    // What the ended playback queued (its start, buffering, end) is no longer wanted.
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_StopwatchSteps.clear();
        m_RawQueue.clear();
    }
    ++m_Playback;
    // The next playback tells its picture's size again.
    m_DescribeTries = 0;
    m_VideoWidth = m_VideoHeight = 0;
    // A seek or buffering of the ended playback no longer runs.
    m_Seeking.exchange(0);
    m_Buffering.exchange(0);
    m_Stalled.exchange(0);
    // Last, as a listener may start the next playback.
    if (!wasStopped) TellListeners([](IMediaPlayerListener& l) { l.OnPlayerStop(); });
}

int32_t VlcPlayer::GetPosition() {
    if (!m_MediaPlayer) return 0;
    const float length = float(libvlc_media_player_get_length(m_MediaPlayer));
    return int32_t(length * libvlc_media_player_get_position(m_MediaPlayer));
}

int32_t VlcPlayer::GetDuration() {
    if (!m_MediaPlayer) return 0;
    return int32_t(uint32_t(uint64_t(libvlc_media_player_get_length(m_MediaPlayer)) & 0xffffffffu));
}

void VlcPlayer::Seek(int32_t ms) {
    if (m_MediaPlayer) {
        const libvlc_time_t length = libvlc_media_player_get_length(m_MediaPlayer);
        if (length != 0 && int64_t(ms) <= int64_t(length)) {
            m_Seeking.exchange(1);
            // Paused, the seek's picture shows through the video thread.
            if (m_Link) m_Link->AwaitNewPicture();
            libvlc_media_player_set_time(m_MediaPlayer, ms);
        }
    }
    m_TimedEvents->GetEvent(PlayerTimedEventsManager::Seek)->Begin();
}

void VlcPlayer::SetLooping(bool) {}

void VlcPlayer::SetVolume(float volume) {
    if (m_MediaPlayer) libvlc_audio_set_volume(m_MediaPlayer, int(std::lround(double(volume) * 100.0)));
}

void VlcPlayer::SetMute(bool mute) {
    if (m_MediaPlayer) libvlc_audio_set_mute(m_MediaPlayer, mute ? 1 : 0);
}

// The library answers -1 while it has no audio output: that is not muted.
bool VlcPlayer::IsMute() { return m_MediaPlayer && libvlc_audio_get_mute(m_MediaPlayer) > 0; }

void VlcPlayer::SetVideoSize(int32_t) {}
void VlcPlayer::SetAudioTrack(const MediaPlayerTrack&) {}
void VlcPlayer::SetSubtitleTrack(const MediaPlayerTrack&) {}
int32_t VlcPlayer::GetSourceType() { return m_Source ? m_Source->sourceType : 0; }
TDesC8 VlcPlayer::GetPlayerName() { return TDesC8(); }

void VlcPlayer::SetSource(const shared_ptr<MediaPlayerDataProvider>& source) {
    if (m_Source && m_Source != source) ReleasePlayback();
    m_Source = source;
}

shared_ptr<MediaPlayerDataProvider> VlcPlayer::GetSource() { return m_Source; }
const MediaPlayerTracksInfo& VlcPlayer::GetTracksInfo() { return m_Tracks; }
const MediaPlayerVideoSizes& VlcPlayer::GetVideoSizes() { return m_VideoSizes; }

void VlcPlayer::AddListener(const weak_ptr<IMediaPlayerListener>& listener) { m_Listeners.AddUnique(listener); }
void VlcPlayer::RemoveListener(const weak_ptr<IMediaPlayerListener>& listener) { m_Listeners.RemoveFirst(listener); }

void VlcPlayer::ProcessEvents() {
    std::vector<PlayerEvent> events;
    DescribeVideo(events);
    // A stream with pictures plays from its first one that can show: the
    // library tells its first position only after several have (and a picture
    // of a format not described yet does not show). Queued behind what the
    // library queued before it.
    if (m_State.load() == Loading && m_VideoOutput->HasPicture()) MoveToPlaying();
    // A new picture moves the playback on as a new time does: the library
    // stops telling its time as soon as it waits for data, while the
    // pictures it holds still play for a while.
    const uint64_t pictures = m_VideoOutput->GetShownCount();
    if (pictures != m_SeenPictures) {
        m_SeenPictures = pictures;
        if (m_State.load() == Playing) MarkProgress();
    }
    std::vector<RawEvent> raw;
    std::vector<StopwatchStep> steps;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        raw.swap(m_RawQueue);
        steps.swap(m_StopwatchSteps);
    }
    for (const StopwatchStep& step : steps) {
        shared_ptr<PlayerTimedEvent> watch = m_TimedEvents->GetEvent(step.id);
        if (step.begin) {
            if (!watch->running) {
                watch->running = 1;
                watch->startTick = step.tick;
            }
        } else {
            watch->running = 0;
            watch->stopTick = step.tick;
        }
    }
    // Playback began: the time-out no longer applies.
    if (m_StartTimeout && m_State.load() != Loading) m_StartTimeout.reset();
    if (raw.empty() && events.empty()) return;

    auto keepAlive = share<IMediaPlayer>(this);
    events.reserve(events.size() + raw.size());
    const uint32_t playback = m_Playback;
    for (const RawEvent& entry : raw) {
        switch (entry.code) {
            case kStartSeekCode:
                RunStartSeek();
                StartStallWatch();  // playing: from here on the stall rule applies
                break;
            case PlayerEvent::Error:
                events.emplace_back(entry.code, IMediaPlayerListener::ErrorType(entry.first), entry.second);
                break;
            case PlayerEvent::Info:
                events.emplace_back(entry.code, IMediaPlayerListener::InfoType(entry.first), entry.second);
                break;
            case PlayerEvent::Completion:
                // The library ends a stream whose segment did not come (a
                // server that stalled or went away) as if it had ended.
                if (m_RelayPlayback != 0 && m_Relay->LastFetchFailed(m_RelayPlayback)) {
                    TMLOG(LogInfo, "VlcPlayer: the stream ended on a fetch that failed: it cannot be played");
                    events.emplace_back(PlayerEvent::Error, IMediaPlayerListener::ErrorStartTimeout, 0);
                } else {
                    events.emplace_back(entry.code);
                }
                break;
            default:
                events.emplace_back(entry.code);
                break;
        }
    }
    // A listener that stops or restarts the player from its callback ends this
    // playback: the rest of its events are not delivered.
    const auto listeners = m_Listeners.Snapshot();
    for (const PlayerEvent& event : events) {
        if (m_Playback != playback) break;
        for (const auto& entry : listeners)
            if (IMediaPlayerListener* listener = entry.get()) tm_private::DeliverPlayerEvent(event, *listener, *this);
    }
}

void VlcPlayer::SetExclusiveListener(const weak_ptr<IMediaPlayerListener>& listener) {
    m_Listeners.SetExclusive(listener);
}
void VlcPlayer::ResetExclusiveListener() { m_Listeners.ResetExclusive(); }

std::pair<TDesC8, TDesC8> VlcPlayer::SelectStreamFormat(const TDesC8& offered) {
    if (tm_private::OffersScheme(offered, "orbtvcas")) return {"orbtvcas", "hls"};
    return {"unsupported", TDesC8()};
}

void VlcPlayer::DescribeVideo(std::vector<PlayerEvent>& events) {
    uint32_t format = 0;
    int32_t width = 0, height = 0;
    if (!m_VideoOutput->UndescribedFormat(format, width, height)) return;
    VideoTrack track;
    const bool known = m_MediaPlayer && ReadVideoTrack(m_MediaPlayer, track) && track.width <= width &&
                       track.height <= height && width - track.width < kMaxPadding &&
                       height - track.height < kMaxPadding;
    if (!known && ++m_DescribeTries < kDescribeTries) return;
    if (!known) {
        TMLOG(LogInfo, "VlcPlayer: no video track describes the pictures of ", width, " x ", height,
              ": they show whole");
        track = VideoTrack{width, height, 1, 1};
    }
    m_DescribeTries = 0;
    m_VideoOutput->DescribeFormat(format);
    // The buffers hold the visible picture scaled to their size: its shape is
    // the track's, in square pixels (the width carries the pixels' aspect).
    const int32_t shownWidth = int32_t(std::clamp<int64_t>(
        (int64_t(track.width) * track.sarNum + track.sarDen / 2) / track.sarDen, 1, kMaxVideoSide * 4));
    if (shownWidth == m_VideoWidth && track.height == m_VideoHeight) return;
    m_VideoWidth = shownWidth;
    m_VideoHeight = track.height;
    events.emplace_back(PlayerEvent::VideoSize, m_VideoWidth, m_VideoHeight);
    if (m_Sink) m_Sink->SetVideoSize(m_VideoWidth, m_VideoHeight);
}

void VlcPlayer::SetVideoSink(const shared_ptr<IMediaPlayerRenderContext>& sink) {
    if (m_Sink) m_Sink->ResetVideoOutput();
    m_Sink = sink;
    if (!m_Sink) return;
    m_Sink->SetVideoOutput(m_VideoOutput);
    if (m_VideoWidth > 0) m_Sink->SetVideoSize(m_VideoWidth, m_VideoHeight);
}

void VlcPlayer::ReservedOperation() {}
int32_t VlcPlayer::GetBitrate() { return 0; }
int32_t VlcPlayer::ReservedQuery() { return 0; }
int32_t VlcPlayer::GetBufferedDuration() { return 0; }
shared_ptr<PlayerTimedEventsManager> VlcPlayer::GetTimedEventsManager() { return m_TimedEvents; }

// ---- Library events (library threads) ----

void VlcPlayer::OnLibraryEvent(const libvlc_event_t* event, void* opaque) {
    auto* self = static_cast<VlcPlayer*>(opaque);
    switch (event->type) {
        case libvlc_MediaPlayerBuffering:
            self->OnBuffering(event->u.media_player_buffering.new_cache);
            break;
        case libvlc_MediaPlayerEndReached: {
            std::lock_guard<std::mutex> lock(self->m_QueueMutex);
            self->QueueRaw(PlayerEvent::Completion);
            break;
        }
        case libvlc_MediaPlayerEncounteredError: {
            // The playback failed: tell the listeners rather than leave them waiting.
            std::lock_guard<std::mutex> lock(self->m_QueueMutex);
            self->QueueRaw(PlayerEvent::Error, IMediaPlayerListener::ErrorStartTimeout, 0);
            break;
        }
        case libvlc_MediaPlayerPositionChanged:
            // Without a picture format (no video, or none the output takes)
            // no picture tells when it plays: its first position does.
            if (self->m_State.load() != Playing && !self->m_VideoOutput->TookFormat()) self->MoveToPlaying();
            break;
        case libvlc_MediaPlayerTimeChanged:
            // The library tells the time a few times a second, moved on or not.
            if (self->m_LastTime.exchange(event->u.media_player_time_changed.new_time) !=
                event->u.media_player_time_changed.new_time)
                self->MarkProgress();
            break;
        default:
            break;
    }
}

void VlcPlayer::OnBuffering(float fill) {
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    if (fill == 0.0f && m_Buffering.load() == 0) {
        QueueBufferingStart();
    } else if (fill >= 100.0f) {
        QueueBufferingEnd();
        if (m_Seeking.exchange(0) != 0) {
            m_StopwatchSteps.push_back({PlayerTimedEventsManager::Seek, false, GetTickCount()});
            QueueRaw(PlayerEvent::SeekCompletion);
        }
    }
}

}  // namespace mirel::tm
