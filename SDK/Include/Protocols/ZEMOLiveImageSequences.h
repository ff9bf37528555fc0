#pragma once
// The web content cache's tracks: orb::ZEMOLiveIconSequence fetches a channel
// logo once, trims it to its visible pixels, shrinks it to fit the icon size
// and keeps it as the channel's icon file and texture;
// orb::ZEMOLivePreviewSequence shows a channel's live preview picture, asks
// for the picture of the present moment on every request ("stream_req_time=")
// and takes its textures from the cache's pool. Both hold the cache weakly
// and keep working without it:
//
//     tm::shared_ptr<tm::IAnimaTrack> logo = cache->GetIcon("ch1");   // a ZEMOLiveIconSequence
//     logo->Start(services);
//
// Main thread only.

#include "ImageSequences/LiveImageSequence.h"
#include "Protocols/WebContentCache.h"

#include <cstdint>

namespace mirel::orb {

class ZEMOLiveIconSequence : public tm::LiveImageSequence {
public:
    ZEMOLiveIconSequence(const tm::CStringA& url, const tm::weak_ptr<WebContentCache>& cache,
                         const tm::shared_ptr<WebContentCache::ImageInfo>& record, int32_t maxWidth,
                         int32_t maxHeight);
    ~ZEMOLiveIconSequence() override;

    // Processes the logo, stores it in the icon file when its CRC-32 changed,
    // shows it and keeps its texture with the record.
    void OnImageReceived(tm::TWebImage image) override;

    // The logo trimmed to its visible pixels (alpha above 5), shrunk to fit
    // `maxWidth` x `maxHeight` and encoded as PNG; unchanged when it does not
    // decode or encode, or needs neither trimming nor shrinking and its bytes
    // are at most `maxBytes` (larger ones are encoded again).
    static tm::TWebImage ProcessImage(tm::TWebImage image, int32_t maxWidth, int32_t maxHeight,
                                      uint32_t maxBytes = WebContentCache::kMaxIconFileBytes);

    const tm::shared_ptr<WebContentCache::ImageInfo>& GetRecord() const noexcept { return m_Record; }

private:
    tm::weak_ptr<WebContentCache> m_Cache;
    tm::shared_ptr<WebContentCache::ImageInfo> m_Record;
    int32_t m_MaxWidth;
    int32_t m_MaxHeight;
};

class ZEMOLivePreviewSequence : public tm::LiveImageSequence {
public:
    ZEMOLivePreviewSequence(const tm::CStringA& channelId, const tm::shared_ptr<WebContentCache::ImageInfo>& record,
                            const tm::weak_ptr<WebContentCache>& cache, int32_t forceCreateTexture,
                            int32_t timeOffset, const tm::shared_ptr<tm::AnimaControl>& control);
    // Empties the record's live-sequence slot when it names this sequence.
    ~ZEMOLivePreviewSequence() override;

    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Shows the picture, then keeps its bytes and tick with the record.
    void OnImageReceived(tm::TWebImage image) override;
    // A free pool texture refilled in place, else a new one added to the pool.
    tm::shared_ptr<tm::Texture> CreateTexture(const tm::shared_ptr<tm::ImageReader>& reader) override;
    // With a time offset, the Url asks for the present time plus the offset first.
    void Request() override;

    const tm::CStringA& GetChannelId() const noexcept { return m_ChannelId; }
    const tm::CStringA& GetUrlPrefix() const noexcept { return m_UrlPrefix; }
    // Seconds added to the present time in the request; 0: the Url is used unchanged.
    int32_t GetRequestTimeOffset() const noexcept { return m_RequestTimeOffset; }

private:
    mutable tm::WeakSelfHolder m_WeakSelf;
    tm::weak_ptr<WebContentCache> m_Cache;
    tm::shared_ptr<WebContentCache::ImageInfo> m_Record;
    tm::CStringA m_ChannelId;
    tm::CStringA m_UrlPrefix;
    int32_t m_RequestTimeOffset = 0;
};

}  // namespace mirel::orb
