/*
 * Playback support shared by the player implementations: describing a source, choosing a video
 * size, timing phases of playback, creating a player and passing its events to listeners. The size
 * list and the stopwatch table each keep an ordering that their lookups depend on. For events,
 * PlayerListeners yields a snapshot of weak references, and DeliverPlayerEvents walks the events
 * over such a snapshot, turning each into a typed listener call.
 */
#include "Video/MediaPlayer.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Tick.h"
#include "Video/DummyMediaPlayer.h"
#include "Video/VlcPlayer.h"

#include <algorithm>

namespace mirel::tm {

// ---- Source ----

shared_ptr<MediaPlayerDataProvider> MediaPlayerDataProvider::Create(const TDesC8& url, const TDesC8& secondText,
                                                                    int32_t sourceType) {
    shared_ptr<MediaPlayerDataProvider> source(new MediaPlayerDataProvider());
    source->url = url;
    source->secondText = secondText;
    source->sourceType = sourceType;
    return source;
}

// ---- Video sizes ----

MediaPlayerVideoSizes::VideoSize::VideoSize(int16_t width, int16_t height, int32_t bitrate)
    : width(width), height(height), bitrate(bitrate) {
    // The label comes from the height alone: 1280x720 is named "720p".
    name.Format("%dp", int(height));
}

const MediaPlayerVideoSizes::VideoSize& MediaPlayerVideoSizes::AutoEntry() {
    static const VideoSize entry(-1, -1, 0, "Auto");
    return entry;
}

// Has the same numbers as the Auto entry, bitrate 0 included, so only the name tells the two
// apart.
const MediaPlayerVideoSizes::VideoSize& MediaPlayerVideoSizes::InvalidEntry() {
    static const VideoSize entry(-1, -1, 0, "invalid_video_size");
    return entry;
}

MediaPlayerVideoSizes::MediaPlayerVideoSizes(const std::vector<VideoSize>& sizes, const VideoSize& preferred)
    : m_Current(AutoEntry()) {
    m_Sizes.reserve(sizes.size() + 1);
    // Auto must stay first: Select falls back to front(), and this entry keeps the list from ever
    // being empty.
    m_Sizes.push_back(AutoEntry());
    // Entries without a positive width and height are dropped, as are those with bitrate 0, which
    // Select reads as a request for Auto.
    for (const VideoSize& size : sizes)
        if (size.width > 0 && size.height > 0 && size.bitrate != 0) m_Sizes.push_back(size);
    Select(preferred.bitrate);
}

MediaPlayerVideoSizes::VideoSize MediaPlayerVideoSizes::GetAuto() const { return AutoEntry(); }

void MediaPlayerVideoSizes::Select(int32_t bitrate) {
    m_Current = m_Sizes.front();
    if (bitrate == InvalidEntry().bitrate || bitrate == AutoEntry().bitrate) return;
    size_t best = 0;
    int64_t bestDistance = -1;
    // The nearest bitrate wins and a tie keeps the earlier entry: with 1000 and 3000 listed,
    // asking for 2000 picks 1000. Auto competes as bitrate 0, so asking for 300 when the lowest
    // listed is 800 gives Auto (300 away against 500).
    for (size_t i = 0; i < m_Sizes.size(); ++i) {
        // Widened to 64 bits so that the difference of two 32-bit bitrates cannot overflow.
        const int64_t d = int64_t(m_Sizes[i].bitrate) - int64_t(bitrate);
        const int64_t distance = d < 0 ? -d : d;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    m_Current = m_Sizes[best];
}

// ---- Stopwatches ----

void PlayerTimedEvent::Begin() {
    // A second Begin while running keeps the first start tick; one after End starts a new
    // measurement rather than adding to the old.
    if (running) return;
    running = 1;
    startTick = GetTickCount();
}

void PlayerTimedEvent::End() {
    running = 0;
    stopTick = GetTickCount();
}

PlayerTimedEventsManager::PlayerTimedEventsManager() { Reset(); }

shared_ptr<PlayerTimedEvent> PlayerTimedEventsManager::GetEvent(int32_t id) {
    // m_Events stays sorted by id because a missing event is inserted at its lower bound;
    // GetElapsed searches the same way.
    auto it = std::lower_bound(m_Events.begin(), m_Events.end(), id,
                               [](const auto& entry, int32_t key) { return entry.first < key; });
    if (it == m_Events.end() || it->first != id)
        it = m_Events.insert(it, {id, shared_ptr<PlayerTimedEvent>(new PlayerTimedEvent())});
    return it->second;
}

void PlayerTimedEventsManager::Reset() {
    // Events handed out earlier are replaced, not rewound: a caller still holding one no longer
    // affects GetElapsed.
    m_Events.clear();
    for (int32_t id : {Seek, Pause, Buffering, Reserved}) GetEvent(id);
}

int32_t PlayerTimedEventsManager::GetElapsed(int32_t id) const {
    auto it = std::lower_bound(m_Events.begin(), m_Events.end(), id,
                               [](const auto& entry, int32_t key) { return entry.first < key; });
    // Unlike GetEvent, this const lookup creates nothing, so the id must already be in the table.
    TMCHECKM(it != m_Events.end() && it->first == id, "PlayerTimedEventsManager: no event ", id);
    const PlayerTimedEvent& event = *it->second;
    // A zero start tick means the event was never begun.
    if (event.startTick == 0) return 0;
    const uint32_t end = event.running ? GetTickCount() : event.stopTick;
    // Unsigned subtraction survives the tick counter wrapping: start 0xFFFFFFFB and end 5 give 10.
    return int32_t(end - event.startTick);
}

// ---- Factory ----

shared_ptr<IMediaPlayer> CreateMediaPlayer(const TDesC8& kind, IServiceProvider* services) {
    if (kind == TDesC8("vlc")) return shared_ptr<IMediaPlayer>(new VlcPlayer(services));
    // Every kind other than "vlc" gets the dummy player, which is told the kind requested.
    return shared_ptr<IMediaPlayer>(new DummyMediaPlayer(services, kind));
}

// ---- Listeners and delivery ----

namespace tm_private {

namespace {

bool SameListener(const PlayerListeners::Listener& a, const PlayerListeners::Listener& b) {
    // Compares the weak references' records, not the listeners, so no listener is dereferenced.
    return a.record() == b.record();
}

}  // namespace

void PlayerListeners::AddUnique(const Listener& listener) {
    for (const Listener& entry : m_List)
        if (SameListener(entry, listener)) return;
    m_List.push_back(listener);
}

void PlayerListeners::RemoveAll(const Listener& listener) {
    if (SameListener(m_Exclusive, listener)) m_Exclusive.reset();
    std::erase_if(m_List, [&](const Listener& entry) { return SameListener(entry, listener); });
}

void PlayerListeners::RemoveFirst(const Listener& listener) {
    if (SameListener(m_Exclusive, listener)) m_Exclusive.reset();
    for (Listener& entry : m_List)
        if (SameListener(entry, listener)) {
            // The slot is emptied in place, leaving later duplicates registered; the next Snapshot
            // sweeps it out.
            entry.reset();
            return;
        }
}

std::vector<PlayerListeners::Listener> PlayerListeners::Snapshot() {
    std::erase_if(m_List, [](const Listener& entry) { return entry.expired(); });
    // A live exclusive listener displaces the whole list, which is kept and served again once the
    // exclusive one is reset or expires.
    if (!m_Exclusive.expired()) return {m_Exclusive};
    return m_List;
}

void DeliverPlayerEvent(const PlayerEvent& event, IMediaPlayerListener& listener, IMediaPlayer& player) {
    using L = IMediaPlayerListener;
    // The code decides which types the event's two variants must hold, so whoever builds an event
    // has to match these casts.
    switch (event.code) {
        case PlayerEvent::Prepared:
            listener.OnPlayerPrepared(player.GetSourceType());
            break;
        case PlayerEvent::BufferingUpdate:
            listener.OnPlayerBufferingUpdate(variant_cast<int>(event.first));
            break;
        case PlayerEvent::Completion:
            listener.OnPlayerCompletion();
            break;
        case PlayerEvent::SeekCompletion:
            listener.OnPlayerSeekCompletion();
            break;
        case PlayerEvent::Error:
            listener.OnPlayerError(variant_cast<L::ErrorType>(event.first), variant_cast<int>(event.second));
            break;
        case PlayerEvent::Info:
            listener.OnPlayerInfo(variant_cast<L::InfoType>(event.first), variant_cast<int>(event.second));
            break;
        case PlayerEvent::VideoSize:
            listener.OnPlayerVideoSize(variant_cast<int>(event.first), variant_cast<int>(event.second));
            break;
        case PlayerEvent::TimedText:
            listener.OnPlayerTimedText(variant_cast<CString>(event.first));
            break;
        default:  // code 3 and unknown codes reach nobody
            break;
    }
}

void DeliverPlayerEvents(const std::vector<PlayerEvent>& events,
                         const std::vector<weak_ptr<IMediaPlayerListener>>& snapshot, IMediaPlayer& player) {
    // Each event reaches the whole snapshot before the next one starts. Expiry is checked again
    // for every call, since a listener may die during delivery.
    for (const PlayerEvent& event : events)
        for (const weak_ptr<IMediaPlayerListener>& entry : snapshot)
            if (IMediaPlayerListener* listener = entry.get()) DeliverPlayerEvent(event, *listener, player);
}

bool OffersScheme(const TDesC8& offered, const TDesC8& scheme) {
    return offered.Length() >= 8 && offered.Find(scheme) >= 0;
}

}  // namespace tm_private

}  // namespace mirel::tm
