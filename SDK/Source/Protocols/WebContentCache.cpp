/*
 * Keeps the logo and preview records of the channels and turns them into animation tracks.
 * UpdateChannels comes first: it tidies the cache folder and builds the records, and a channel
 * without a record gets no track. GetIcon offers the stored or default logo as the fallback of a
 * live sequence, while StoreIcon writes new logo bytes within a byte budget. A preview sequence is
 * shared while someone holds it, and a pool of textures supplies a recent picture as its fallback.
 * m_IconFiles and m_IconBytes mirror the folder, so code that writes or deletes icons has to keep
 * them in step.
 */
#include "Protocols/WebContentCache.h"

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Core/Checksum.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/Tick.h"
#include "DataProvider/DataSource.h"
#include "Engine/App/GuiApplication.h"
#include "FIO/VFS.h"
#include "Graphics/ImageReader.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Protocols/ZEMOLiveImageSequences.h"
#include "SceneGraph/OneItemTrack.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace mirel::orb {

namespace {

using tm::TDesC8;

// The application's renderer: offered by type, else through its framework face.
tm::Renderer* ApplicationRenderer() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    if (!services) return nullptr;
    if (auto* renderer = tm::FindService<tm::Renderer>(services))
        return renderer;
    auto* application = tm::FindService<tm::IGuiApplication>(services);
    return application ? application->GetRenderer().get() : nullptr;
}

tm::DataSource* ApplicationData() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    return tm::FindService<tm::DataSource>(services);
}

// The style value wins when the application's data has it; otherwise the built-in default is used.
int32_t PreviewPeriod() {
    int32_t period = 0;
    tm::DataSource* data = ApplicationData();
    if (data && data->GetInt("$css:UpdateChPreviewPeriod", period)) return period;
    return WebContentCache::kDefaultPreviewPeriod;
}

// A reader of the bytes, or null when they hold no image the workshop can decode
// (ReadImage itself shows undecodable bytes as a black square).
tm::shared_ptr<tm::ImageReader> DecodeImage(const tm::shared_ptr<tm::FileInMemory>& file) {
    const uint8_t* data = file ? file->GetData() : nullptr;
    const uint32_t size = data ? file->GetSize() : 0;
    if (size == 0) return nullptr;
    const tm::ImageFormat format = tm::GetImageFormat(data, size);
    // JPEG, PNG and GIF are known from their bytes; other formats must pass a trial load first,
    // because ReadImage would turn undecodable bytes into a black square instead of failing.
    if (format != tm::IMAGE_FORMAT_JPEG && format != tm::IMAGE_FORMAT_PNG &&
        tm::GetImageFormatExt(data, size) != tm::IMAGE_FORMAT_GIF && !tm::LoadBitmap(file))
        return nullptr;
    tm::shared_ptr<tm::ImageReader> reader = tm::ReadImage(file);
    if (!reader || reader->GetWidth() == 0 || reader->GetHeight() == 0) return nullptr;
    return reader;
}

tm::shared_ptr<tm::Texture> MakeTexture(const tm::shared_ptr<tm::ImageReader>& reader) {
    tm::Renderer* renderer = ApplicationRenderer();
    if (!renderer) {
        TMLOG(tm::LogWarning, "WebContentCache: no renderer");
        return nullptr;
    }
    return renderer->CreateTextureFromSource(reader, renderer->GetDefaultTextureParameters(), nullptr);
}

// Has to match the names IconFileName makes, such as "icon_42.png" for channel 42; a stored file
// it misses would not be counted or pruned.
constexpr TDesC8 kIconFilePattern{"icon_*.png", 10};
// Also the other names a write takes when "<name>.tmp" is taken.
constexpr TDesC8 kIconPartPattern{"icon_*.png*.tmp", 15};

tm::CStringA IconFileName(const TDesC8& channelId) {
    tm::CStringA name;
    name.Format("icon_%S.png", channelId);
    return name;
}

// Free: nobody but the pool holds the texture.
bool IsFree(const WebContentCache::PoolEntry& entry) { return entry.Texture && entry.Texture->GetRefCount() == 1; }

}  // namespace

// The id becomes part of a file name, so it must not be able to lead to another folder. "news.hd"
// passes; an empty id, "a/b" and "a..b" are refused.
bool IsSafeFileId(const TDesC8& id) {
    if (id.IsEmpty() || id.Find("..") >= 0) return false;
    for (char c : id)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

tm::shared_ptr<tm::Texture> LoadUnchachedTexture(tm::FSFilter* folder, const TDesC8& name, uint32_t& crc,
                                                 uint32_t maxBytes) {
    tm::shared_ptr<tm::FileInMemory> file = folder ? folder->OpenFileInMemory(name) : nullptr;
    if (!file) {
        // A missing file and one that cannot be read are told apart for the log; the caller gets
        // null for both.
        if (!folder || !folder->Exists(name)) {
            TMLOG(tm::LogWarning, "TextureCache: File not found ", name);
            return nullptr;
        }
        // Said as other refused files are: a pipe is "not a plain file".
        tm::CStringA why = tm::WhyUnreadable(folder->GetFullPath(name));
        if (why.IsEmpty()) why = "it cannot be opened";
        TMLOG(tm::LogWarning, "TextureCache: File can't be read (", why, "): ", name);
        return nullptr;
    }
    // The size comes from the file system; nothing is read yet.
    if (file->GetSize() > maxBytes) {
        TMLOG(tm::LogWarning, "TextureCache: File too large (", file->GetSize(), " bytes, at most ", maxBytes,
              "): ", name);
        return nullptr;
    }
    const uint8_t* data = file->GetData();
    // Set before decoding, so a file that does not decode still leaves its checksum with the
    // caller; the failures above leave crc as it was.
    crc = tm::Crc32(data, data ? file->GetSize() : 0);
    // A header that reads but pixels that do not (a file cut short) make no texture either.
    tm::shared_ptr<tm::ImageReader> reader = DecodeImage(file);
    tm::shared_ptr<tm::Texture> texture = reader ? MakeTexture(reader) : nullptr;
    if (!texture) TMLOG(tm::LogWarning, "TextureCache: Image can't be loaded: ", name);
    return texture;
}

bool WebContentCache::ByteOrder::operator()(const tm::CStringA& a, const tm::CStringA& b) const {
    return TDesC8::Compare(a.Des(), b.Des()) < 0;
}

WebContentCache::WebContentCache(const tm::shared_ptr<tm::Texture>& defaultIcon,
                                 const tm::shared_ptr<tm::IAnimaTrack>& previewFallback)
    : m_AnimaControl(tm::AnimaControl::Create()), m_DefaultIcon(defaultIcon), m_PreviewFallback(previewFallback) {}

// The records' preview sequences are held by the screens, not by the records,
// so nothing here keeps one alive.
WebContentCache::~WebContentCache() = default;

// Fresh records replace the old ones, so whoever still holds an old record sees no change in it.
// The entry of a channel no longer in the model stays in the map.
void WebContentCache::UpdateChannels(const tm::shared_ptr<tm::FSFilter>& cacheFolder, const ZEMOModel& model) {
    m_CacheFolder = cacheFolder;
    PruneIconFiles(model);
    const int32_t period = PreviewPeriod();
    for (const tm::shared_ptr<Channel>& channel : model.Channels) {
        if (!channel) continue;
        // Makes an entry even for a channel without images, so GetIcon and GetPreview can tell it
        // from an unknown id.
        Records& records = m_Records[channel->Id];
        if (!channel->IconImages.empty()) {
            tm::shared_ptr<ImageInfo> icon(new ImageInfo());
            if (channel->IconFunction) {
                // Asks for a square of the longer side: with 120 by 80 the address is made for 120
                // by 120, with crop 0.
                const int32_t size = std::max(IconWidth, IconHeight);
                icon->URL = channel->IconFunction(Channel::IconParam{TDesC8(), size, size, 0});
            } else {
                icon->URL = channel->IconImages.back().url;
            }
            icon->Period = -1;
            // Without a file name the logo can still be shown; GetCachedIcon and StoreIcon then
            // leave the folder alone.
            if (IsSafeFileId(channel->Id))
                icon->FileName = IconFileName(channel->Id);
            else
                TMLOG(tm::LogWarning, "WebContentCache: a channel id that cannot name a file; its logo is not stored: ",
                      channel->Id);
            // The main menu connects the model each time it opens: a logo that
            // did not decode, or a refused file, is not asked for or read again
            // any sooner for it.
            if (const ImageInfo* old = records.icon.get()) {
                // The decode failure belongs to the address and the refusal to the file name, so
                // each mark is dropped when its own subject changes.
                if (old->URL == icon->URL) {
                    icon->Undecodable = old->Undecodable;
                    icon->UndecodableTick = old->UndecodableTick;
                }
                if (old->FileName == icon->FileName) icon->FileRefused = old->FileRefused;
            }
            records.icon = icon;
        }
        if (!channel->PreviewImages.empty()) {
            tm::shared_ptr<ImageInfo> preview(new ImageInfo());
            if (channel->PreviewFunction)
                preview->URL = channel->PreviewFunction(Channel::IconParam{TDesC8(), PreviewWidth, PreviewHeight, 1});
            else
                preview->URL = channel->PreviewImages.front().url;
            preview->Period = period;
            records.preview = preview;
        }
    }
}

void WebContentCache::PruneIconFiles(const ZEMOModel& model) {
    // Counted anew from the folder at each update. This comes before the folder check, so without
    // a folder the totals are 0.
    m_IconFiles.clear();
    m_IconBytes = 0;
    m_BudgetReported = false;
    if (!m_CacheFolder) return;
    std::set<tm::CStringA, ByteOrder> current;
    for (const tm::shared_ptr<Channel>& channel : model.Channels)
        if (channel && IsSafeFileId(channel->Id)) current.insert(IconFileName(channel->Id));
    std::vector<tm::CStringA> names;
    // Copies a write never finished (the program ended during it).
    m_CacheFolder->ListFiles(kIconPartPattern, names);
    for (const tm::CStringA& name : names) m_CacheFolder->Delete(name);
    names.clear();
    m_CacheFolder->ListFiles(kIconFilePattern, names);
    int32_t gone = 0;
    std::vector<std::pair<uint32_t, tm::CStringA>> kept;
    for (const tm::CStringA& name : names) {
        // An empty model (a channel list that failed to load) names no channel
        // that is gone: every file stays for the next list.
        if (!model.Channels.empty() && current.find(name) == current.end()) {
            if (m_CacheFolder->Delete(name)) ++gone;
            continue;
        }
        const tm::shared_ptr<tm::FileInMemory> file = m_CacheFolder->OpenFileInMemory(name);
        if (!file) continue;
        const uint32_t size = file->GetSize();
        if (size > kMaxIconFileBytes) {
            TMLOG(tm::LogWarning, "WebContentCache: icon file too large (", size, " bytes), removed: ", name);
            m_CacheFolder->Delete(name);
            continue;
        }
        kept.emplace_back(size, name);
        m_IconBytes += size;
    }
    if (gone > 0) TMLOG(tm::LogInfo, "WebContentCache: removed the icon files of ", gone, " channels that are gone");
    // Over the budget (a smaller budget than the files were written under):
    // the largest files go first, and their logos are fetched again.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    int32_t dropped = 0;
    for (const auto& [size, name] : kept) {
        // With a budget of 100 and files of 60, 50 and 30, the 60 goes, 80 is left and the others
        // stay. A file that cannot be deleted stays in the count, and the loop goes on to the
        // next.
        if (m_IconBytes > IconFolderBudget && m_CacheFolder->Delete(name)) {
            m_IconBytes -= size;
            ++dropped;
            continue;
        }
        m_IconFiles.emplace(name, size);
    }
    if (dropped > 0)
        TMLOG(tm::LogInfo, "WebContentCache: removed ", dropped, " icon files over the budget of ", IconFolderBudget,
              " bytes");
}

void WebContentCache::StoreIcon(ImageInfo& record, tm::FileInMemory& logo) {
    const uint8_t* data = logo.GetData();
    const uint32_t size = data ? logo.GetSize() : 0;
    const uint32_t crc = tm::Crc32(data, size);
    // Unchanged bytes end here, so a logo fetched again and again causes no further writes.
    if (crc == record.CRC) return;
    // Taken also when the logo is not written: the same bytes are not tried
    // (nor logged) again.
    record.CRC = crc;
    if (!m_CacheFolder || record.FileName.IsEmpty()) return;
    if (size > kMaxIconFileBytes) {
        TMLOG(tm::LogWarning, "WebContentCache: logo too large to store (", size, " bytes, at most ", kMaxIconFileBytes,
              "): ", record.FileName);
        return;
    }
    const auto known = m_IconFiles.find(record.FileName);
    // The old file of the same name is about to be replaced, so its size does not count: with 1000
    // bytes in all, 300 old and 200 new, the total is 900. Its size is part of m_IconBytes, so the
    // unsigned subtraction cannot wrap.
    const uint64_t replaced = known == m_IconFiles.end() ? 0 : known->second;
    const uint64_t total = m_IconBytes - replaced + size;
    if (total > IconFolderBudget) {
        if (!m_BudgetReported)
            TMLOG(tm::LogInfo, "WebContentCache: the icon files reached their budget of ", IconFolderBudget,
                  " bytes; further logos are shown but not stored");
        // Keeps the message to one per update; PruneIconFiles clears the flag.
        m_BudgetReported = true;
        return;
    }
    if (!m_CacheFolder->WriteFileAtomic(record.FileName, TDesC8(reinterpret_cast<const char*>(data), int32_t(size)))) {
        TMLOG(tm::LogWarning, "ZEMOLiveIconSequence: cannot write ", record.FileName);
        return;
    }
    // The totals move after the write has succeeded, so a failed write leaves them as they were.
    m_IconFiles.insert_or_assign(record.FileName, size);
    m_IconBytes = total;
    // The name now holds new bytes, so GetCachedIcon may try the file again.
    record.FileRefused = false;
}

tm::shared_ptr<WebContentCache::ImageInfo> WebContentCache::GetIconRecord(const TDesC8& channelId) const {
    // Uses find and not operator[], so a question about an unknown channel adds no entry. Null
    // means either no such channel or a channel without a logo.
    const auto it = m_Records.find(tm::CStringA(channelId));
    return it == m_Records.end() ? nullptr : it->second.icon;
}

tm::shared_ptr<WebContentCache::ImageInfo> WebContentCache::GetPreviewRecord(const TDesC8& channelId) const {
    const auto it = m_Records.find(tm::CStringA(channelId));
    return it == m_Records.end() ? nullptr : it->second.preview;
}

// Tries the texture in memory, then the stored file, then the default icon; a null record goes
// straight to the default.
tm::shared_ptr<tm::Texture> WebContentCache::GetCachedIcon(ImageInfo* record) {
    if (record && record->CachedTexture) return record->CachedTexture;
    // A logo not stored yet (the first run, a new channel) is a cache miss, not
    // a missing file: the default icon shows until its sequence has fetched it.
    if (record && !record->FileName.IsEmpty() && !record->FileRefused && m_CacheFolder &&
        m_CacheFolder->Exists(record->FileName)) {
        tm::shared_ptr<tm::Texture> texture = LoadUnchachedTexture(m_CacheFolder.get(), record->FileName, record->CRC);
        if (texture) {
            record->CachedTexture = texture;
            return texture;
        }
        // A file that failed is not read again on each call; the mark stays until StoreIcon has
        // written new bytes or an update changes the name.
        record->FileRefused = true;
    }
    return m_DefaultIcon;
}

tm::shared_ptr<tm::IAnimaTrack> WebContentCache::GetIcon(const TDesC8& channelId) {
    const auto it = m_Records.find(tm::CStringA(channelId));
    if (it == m_Records.end()) {
        TMLOG(tm::LogError, "GetIcon: Unknown channel id: ", channelId);
        return nullptr;
    }
    const tm::shared_ptr<ImageInfo> record = it->second.icon;
    tm::shared_ptr<tm::IAnimaTrack> logo(
        new tm::OneItemTrack<tm::shared_ptr<tm::Texture>>(GetCachedIcon(record.get())));
    logo->m_AnimaControl = m_AnimaControl;
    if (!record) return nullptr;
    // Unsigned subtraction holds across the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is
    // 32 ticks.
    const uint32_t sinceUndecodable = tm::GetTickCount() - record->UndecodableTick;
    // During the rest after undecodable bytes the plain logo is returned and no sequence is made,
    // so this call starts no new fetch.
    if (record->Undecodable && sinceUndecodable < tm::LiveImageSequence::kRestAfterUndecodable) return logo;

    // The sequence gets the cache weakly, so a screen that holds the track does not keep the cache
    // alive.
    tm::shared_ptr<ZEMOLiveIconSequence> sequence(
        new ZEMOLiveIconSequence(record->URL, tm::weak_ptr<WebContentCache>(this), record, IconWidth, IconHeight));
    sequence->LoadingFallback = logo;
    // Also after a failure: the channel's own icon, never nothing.
    sequence->ErrorFallback = logo;
    sequence->m_AnimaControl = m_AnimaControl;
    sequence->m_Discard = 1;
    return sequence;
}

tm::shared_ptr<tm::IAnimaTrack> WebContentCache::GetPreview(const TDesC8& channelId, int32_t forceCreateTexture,
                                                            int32_t timeOffset) {
    const auto it = m_Records.find(tm::CStringA(channelId));
    if (it == m_Records.end()) {
        TMLOG(tm::LogError, "GetPreview: Unknown channel id: ", channelId);
        return nullptr;
    }
    const tm::shared_ptr<ImageInfo> record = it->second.preview;
    if (!record) {
        TMLOG(tm::LogError, "GetPreview: Can't create preview: ", channelId);
        return nullptr;
    }
    // While a sequence lives it is shared, and this call's forceCreateTexture and timeOffset have
    // no effect. The record holds it weakly, so it ends with its last user.
    if (tm::shared_ptr<ZEMOLivePreviewSequence> live = record->LiveSequence.lock()) return live;
    tm::shared_ptr<ZEMOLivePreviewSequence> sequence(new ZEMOLivePreviewSequence(
        it->first, record, tm::weak_ptr<WebContentCache>(this), forceCreateTexture, timeOffset, m_AnimaControl));
    record->LiveSequence = sequence;
    return sequence;
}

tm::shared_ptr<tm::IAnimaTrack> WebContentCache::CreatePreview(const tm::VideoPreviewRequest& request) {
    return GetPreview(request.ChannelId, request.ForceCreateTexture, request.TimeOffset);
}

// Either returns the fallback track and leaves currentTexture alone, or sets currentTexture to a
// pooled texture and returns null.
tm::shared_ptr<tm::IAnimaTrack> WebContentCache::GetPreviewFallbackTrack(const TDesC8& channelId, ImageInfo& record,
                                                                        tm::shared_ptr<tm::Texture>& currentTexture) {
    const uint32_t now = tm::GetTickCount();
    if (m_PreviewPool.empty() || now - record.LastTick > kRecentPreviewAge) return m_PreviewFallback;

    PoolEntry* newestOwn = nullptr;
    PoolEntry* oldestFree = nullptr;
    for (PoolEntry& entry : m_PreviewPool) {
        // A texture somebody else still holds may be on screen, and overwriting it would change
        // their picture.
        if (!IsFree(entry)) continue;
        // The signed difference orders ticks across the counter's wrap: 5 minus 0xFFFFFFFB is 10,
        // so 5 counts as newer.
        if (entry.ChannelId.Des() == channelId && (!newestOwn || int32_t(entry.Tick - newestOwn->Tick) > 0))
            newestOwn = &entry;
        if (!oldestFree || int32_t(entry.Tick - oldestFree->Tick) < 0) oldestFree = &entry;
    }
    if (newestOwn) {
        currentTexture = newestOwn->Texture;
        return nullptr;
    }
    if (!record.LastImage || record.LastImage->GetSize() == 0) return m_PreviewFallback;
    // Decoded before a pooled texture is touched, so bad bytes do not cost another channel its
    // picture.
    tm::shared_ptr<tm::ImageReader> reader = DecodeImage(record.LastImage);
    if (!reader) {
        TMLOG(tm::LogWarning, "TextureCache: Image can't be loaded");
        return m_PreviewFallback;
    }
    // With no free texture the pool grows by one. The caller now holds the new texture too, so it
    // is not free until that handle goes.
    if (!oldestFree) {
        tm::shared_ptr<tm::Texture> texture = MakeTexture(reader);
        if (!texture) return m_PreviewFallback;
        currentTexture = texture;
        m_PreviewPool.push_back(PoolEntry{tm::CStringA(channelId), texture, now});
        return nullptr;
    }
    tm::Renderer* renderer = ApplicationRenderer();
    tm::Texture2D* view = oldestFree->Texture->AsTexture2D();
    if (!renderer || !view) return m_PreviewFallback;
    if (!view->Upload(*renderer, reader)) {
        // The tick stays old, so this texture remains among the first to be refilled.
        oldestFree->ChannelId = tm::CStringA();  // emptied: no channel's picture now
        return m_PreviewFallback;
    }
    currentTexture = oldestFree->Texture;
    oldestFree->ChannelId = tm::CStringA(channelId);
    // Puts the entry at the back of the reuse order and makes it the channel's newest picture.
    oldestFree->Tick = now;
    return nullptr;
}

}  // namespace mirel::orb
