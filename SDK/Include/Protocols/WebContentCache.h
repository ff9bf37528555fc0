#pragma once
// orb::WebContentCache: the pictures of the channels for the screens. A logo
// track per channel, shown at once from memory or from the PNG file kept in
// the cache folder ("icon_<id>.png") and then refreshed once from the network,
// and a live preview track per channel, refreshed every preview period, whose
// textures come from one pool shared by all previews:
//
//     tm::shared_ptr<orb::WebContentCache> cache(new orb::WebContentCache(emptyIcon, previewFallback));
//     cache->UpdateChannels(cacheFolder, model);        // "ConnectModel"
//     tm::shared_ptr<tm::IAnimaTrack> logo = cache->GetIcon("ch1");
//
// The application offers it under TypeOf<orb::WebContentCache*>(). Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/VideoPreviewFactory.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm {
class AnimaControl;
class Blob;
class FileInMemory;
class FSFilter;
class IAnimaTrack;
class Texture;
}  // namespace mirel::tm

namespace mirel::orb {

class ZEMOModel;
class ZEMOLivePreviewSequence;

class WebContentCache : public tm::IVideoPreviewFactory, public tm::Referenced {
public:
    // A preview picture older than this (ms) is not shown when a new preview starts.
    static constexpr uint32_t kRecentPreviewAge = 60000;
    static constexpr int32_t kDefaultPreviewPeriod = 3000;
    // The largest icon file written or read (bytes). A 256 x 256 logo encoded
    // as PNG stays below it unless it is noise; a larger body is stored as the
    // picture it decodes to, and a logo still larger is shown but not stored.
    static constexpr uint32_t kMaxIconFileBytes = 256 * 1024;
    // All icon files of the cache folder together (bytes): the default of IconFolderBudget.
    static constexpr uint64_t kIconFolderBudget = 32ull * 1024 * 1024;

    // One picture source of a channel: its logo or its live preview.
    class ImageInfo : public tm::Referenced {
    public:
        uint32_t CRC = 0;         // CRC-32 of the icon file's bytes as last read or written
        tm::CStringA URL;
        tm::CStringA FileName;    // "icon_<id>.png" for icon records; empty for previews
        int32_t Period = -1;      // -1 for icons; the preview period in ms
        tm::shared_ptr<tm::Blob> LastImage;     // bytes of the last preview picture
        tm::shared_ptr<tm::Texture> CachedTexture;  // the icon texture last loaded or received
        uint32_t LastTick = 0;    // tick when the last preview picture arrived
        // The last logo fetched did not decode (at that tick): the channel's
        // new logo tracks do not ask for it again until the rest is over.
        bool Undecodable = false;
        uint32_t UndecodableTick = 0;
        // The icon file could not be read or decoded: not read again until a logo is stored.
        bool FileRefused = false;
        // The channel's preview sequence while one is shown (it empties the slot as it goes).
        tm::weak_ptr<ZEMOLivePreviewSequence> LiveSequence;
    };

    struct PoolEntry {
        tm::CStringA ChannelId;
        tm::shared_ptr<tm::Texture> Texture;
        uint32_t Tick = 0;
    };

    WebContentCache(const tm::shared_ptr<tm::Texture>& defaultIcon,
                    const tm::shared_ptr<tm::IAnimaTrack>& previewFallback);
    ~WebContentCache() override;
    WebContentCache(const WebContentCache&) = delete;
    WebContentCache& operator=(const WebContentCache&) = delete;

    tm::WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Keeps the folder and makes the records of every channel of the model;
    // removes the icon files of channels the model no longer holds, files
    // over kMaxIconFileBytes and, largest first, what passes IconFolderBudget.
    void UpdateChannels(const tm::shared_ptr<tm::FSFilter>& cacheFolder, const ZEMOModel& model);
    // A new logo track of the channel, or none (logged) for an unknown id.
    // While the channel's last logo rests after it did not decode
    // (LiveImageSequence::kRestAfterUndecodable), the track shows the icon
    // texture and asks for nothing.
    tm::shared_ptr<tm::IAnimaTrack> GetIcon(const tm::TDesC8& channelId);
    // The channel's one preview track, or none (logged).
    tm::shared_ptr<tm::IAnimaTrack> GetPreview(const tm::TDesC8& channelId, int32_t forceCreateTexture,
                                               int32_t timeOffset);
    // GetPreview of the request's channel, ForceCreateTexture and TimeOffset.
    tm::shared_ptr<tm::IAnimaTrack> CreatePreview(const tm::VideoPreviewRequest& request) override;

    // What a new preview sequence shows while loading: the preview fallback, or
    // none after it put the channel's last picture into `currentTexture`.
    tm::shared_ptr<tm::IAnimaTrack> GetPreviewFallbackTrack(const tm::TDesC8& channelId, ImageInfo& record,
                                                           tm::shared_ptr<tm::Texture>& currentTexture);
    // The icon texture of a record: cached, read from its file, or the
    // default icon. A file that cannot be read or decoded is logged once and
    // not read again until a logo is stored.
    tm::shared_ptr<tm::Texture> GetCachedIcon(ImageInfo* record);
    // Writes a received logo as the record's icon file when its CRC-32 differs
    // from the record's; a logo over kMaxIconFileBytes, or one that would take
    // the folder past IconFolderBudget, is not written (logged).
    void StoreIcon(ImageInfo& record, tm::FileInMemory& logo);
    // Bytes of the icon files the cache knows of (those found by the last
    // UpdateChannels and those it wrote since).
    uint64_t GetIconFileBytes() const noexcept { return m_IconBytes; }

    // The pool of preview textures; read and extended by the preview sequences.
    std::vector<PoolEntry>& GetPreviewPool() noexcept { return m_PreviewPool; }
    const tm::shared_ptr<tm::FSFilter>& GetCacheFolder() const noexcept { return m_CacheFolder; }
    const tm::shared_ptr<tm::AnimaControl>& GetAnimaControl() const noexcept { return m_AnimaControl; }
    // The icon and preview records of an id (null when missing).
    tm::shared_ptr<ImageInfo> GetIconRecord(const tm::TDesC8& channelId) const;
    tm::shared_ptr<ImageInfo> GetPreviewRecord(const tm::TDesC8& channelId) const;

    int32_t IconWidth = 256;
    int32_t IconHeight = 256;
    int32_t PreviewWidth = 390;
    int32_t PreviewHeight = 219;
    uint64_t IconFolderBudget = kIconFolderBudget;

private:
    struct Records {
        tm::shared_ptr<ImageInfo> icon;
        tm::shared_ptr<ImageInfo> preview;
    };
    struct ByteOrder {
        bool operator()(const tm::CStringA& a, const tm::CStringA& b) const;
    };

    void PruneIconFiles(const ZEMOModel& model);

    mutable tm::WeakSelfHolder m_WeakSelf;
    tm::shared_ptr<tm::FSFilter> m_CacheFolder;
    std::map<tm::CStringA, Records, ByteOrder> m_Records;
    // Icon file name -> its size in bytes, and their sum.
    std::map<tm::CStringA, uint32_t, ByteOrder> m_IconFiles;
    uint64_t m_IconBytes = 0;
    // The budget's refusal is logged once per UpdateChannels.
    bool m_BudgetReported = false;
    std::vector<PoolEntry> m_PreviewPool;
    tm::shared_ptr<tm::AnimaControl> m_AnimaControl;
    tm::shared_ptr<tm::Texture> m_DefaultIcon;
    tm::shared_ptr<tm::IAnimaTrack> m_PreviewFallback;
};
TM_TYPE_NAME("class orb::WebContentCache", WebContentCache)

// Reads the file `name` of the folder and makes a texture of it with the
// application's renderer; `crc` takes the CRC-32 of the bytes. Null (logged
// at level 2) when the file is missing, cannot be read (said why: a pipe is
// "not a plain file"), is larger than `maxBytes` (not read) or does not decode.
tm::shared_ptr<tm::Texture> LoadUnchachedTexture(tm::FSFilter* folder, const tm::TDesC8& name, uint32_t& crc,
                                                 uint32_t maxBytes = WebContentCache::kMaxIconFileBytes);

// Whether the channel id may name a file of the cache folder: not empty, no
// '/', '\\', NUL or "..".
bool IsSafeFileId(const tm::TDesC8& id);

}  // namespace mirel::orb
