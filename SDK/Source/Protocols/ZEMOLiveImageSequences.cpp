#include "Protocols/ZEMOLiveImageSequences.h"

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Core/Logger.h"
#include "Core/Tick.h"
#include "Core/UtcTime.h"
#include "FIO/VFS.h"
#include "Graphics/Renderer.h"
#include "Graphics/Surface.h"
#include "Graphics/Texture.h"
#include "Periphery/NetworkRequest.h"

#include <algorithm>
#include <cstring>

namespace mirel::orb {

namespace {

constexpr tm::TDesC8 kRequestTime{"stream_req_time=", 16};

}  // namespace

// ---- ZEMOLiveIconSequence ----

ZEMOLiveIconSequence::ZEMOLiveIconSequence(const tm::CStringA& url, const tm::weak_ptr<WebContentCache>& cache,
                                           const tm::shared_ptr<WebContentCache::ImageInfo>& record, int32_t maxWidth,
                                           int32_t maxHeight)
    : tm::LiveImageSequence(url, -1), m_Cache(cache), m_Record(record), m_MaxWidth(maxWidth), m_MaxHeight(maxHeight) {}

ZEMOLiveIconSequence::~ZEMOLiveIconSequence() = default;

tm::TWebImage ZEMOLiveIconSequence::ProcessImage(tm::TWebImage image, int32_t maxWidth, int32_t maxHeight,
                                                 uint32_t maxBytes) {
    tm::shared_ptr<tm::Bitmap> bitmap = image.file ? tm::LoadBitmap(image.file) : nullptr;
    if (!bitmap) return tm::TWebImage{image.url, nullptr, nullptr};

    const tm::TBox2D<int32_t> area = tm::GetVisibleArea(bitmap, 5);
    const int32_t visibleWidth = area.max.x - area.min.x;
    const int32_t visibleHeight = area.max.y - area.min.y;
    bool changed = false;
    // A logo without a visible pixel keeps its size rather than becoming empty.
    if (visibleWidth > 0 && visibleHeight > 0 &&
        (uint32_t(visibleWidth) != bitmap->m_Width || uint32_t(visibleHeight) != bitmap->m_Height)) {
        if (tm::shared_ptr<tm::Bitmap> cropped =
                tm::CropBitmap(*bitmap, area.min.x, area.min.y, area.max.x, area.max.y)) {
            bitmap = cropped;
            changed = true;
        }
    }

    const int64_t w = bitmap->m_Width;
    const int64_t h = bitmap->m_Height;
    int64_t width = w;
    int64_t height = h;
    if (w * maxHeight > h * maxWidth) {
        if (w > maxWidth) {
            width = maxWidth;
            height = h * maxWidth / w;
        }
    } else if (h > maxHeight) {
        width = w * maxHeight / h;
        height = maxHeight;
    }
    if (width != w || height != h) {
        // A very long, thin logo keeps at least one pixel across.
        if (tm::shared_ptr<tm::Bitmap> scaled = tm::ScaleBitmap(*bitmap, int32_t(std::max<int64_t>(width, 1)),
                                                                int32_t(std::max<int64_t>(height, 1)))) {
            bitmap = scaled;
            changed = true;
        }
    }
    // A logo already trimmed and small enough is stored and shown as received:
    // encoding it again would only cost the main thread time while logos arrive.
    // A body larger than a logo file may be (trailing bytes, a wasteful
    // encoding) is replaced by the picture it decodes to.
    const uint32_t received = image.file->GetData() ? image.file->GetSize() : 0;
    if (!changed && received <= maxBytes) return image;

    tm::shared_ptr<tm::FileInMemory> png = tm::SaveBitmapToMem(*bitmap, "png");
    if (!png || png->GetSize() == 0 || !png->GetData()) return image;
    tm::shared_ptr<tm::Blob> bytes(new tm::Blob());
    bytes->Append(png->GetData(), png->GetSize());
    image.file = bytes;
    image.reader = tm::ReadImage(bytes);
    return image;
}

void ZEMOLiveIconSequence::OnImageReceived(tm::TWebImage image) {
    image = ProcessImage(std::move(image), m_MaxWidth, m_MaxHeight);
    const tm::shared_ptr<tm::FileInMemory> logo = image.file;
    if (logo)
        tm::LiveImageSequence::OnImageReceived(std::move(image));
    else
        FailUndecodable();
    // A logo that does not decode is neither stored nor shown, and the
    // channel's later tracks do not ask for it again until the rest is over.
    if (HasError()) {
        if (m_Record) {
            m_Record->Undecodable = true;
            m_Record->UndecodableTick = tm::GetTickCount();
        }
        return;
    }
    if (!m_Record) return;
    m_Record->Undecodable = false;
    if (const tm::shared_ptr<WebContentCache> cache = m_Cache.lock()) cache->StoreIcon(*m_Record, *logo);
    if (m_Texture) m_Record->CachedTexture = m_Texture;
}

// ---- ZEMOLivePreviewSequence ----

ZEMOLivePreviewSequence::ZEMOLivePreviewSequence(const tm::CStringA& channelId,
                                                 const tm::shared_ptr<WebContentCache::ImageInfo>& record,
                                                 const tm::weak_ptr<WebContentCache>& cache,
                                                 int32_t forceCreateTexture, int32_t timeOffset,
                                                 const tm::shared_ptr<tm::AnimaControl>& control)
    : tm::LiveImageSequence(record ? record->URL : tm::CStringA(), record ? record->Period : -1),
      m_Cache(cache),
      m_Record(record),
      m_ChannelId(channelId) {
    m_AnimaControl = control;
    m_Discard = 1;
    if (const tm::shared_ptr<WebContentCache> owner = m_Cache.lock(); owner && m_Record)
        LoadingFallback = owner->GetPreviewFallbackTrack(m_ChannelId, *m_Record, m_Texture);
    ForceCreateTexture = forceCreateTexture;
    TimeOffset = timeOffset;
    const int32_t at = Url.Des().Find(kRequestTime);
    if (at >= 0) {
        m_RequestTimeOffset = tm::ParseInt(Url.Des().Mid(at + kRequestTime.Length()));
        m_UrlPrefix = tm::CStringA(Url.Des().Left(at + kRequestTime.Length()));
    }
}

ZEMOLivePreviewSequence::~ZEMOLivePreviewSequence() {
    if (m_Record && m_Record->LiveSequence.get() == this) m_Record->LiveSequence.reset();
}

void ZEMOLivePreviewSequence::Request() {
    if (m_RequestTimeOffset != 0) {
        const int64_t seconds = tm::UtcTime().seconds + m_RequestTimeOffset;
        tm::CStringA url(m_UrlPrefix);
        url.Append(tm::CStringA::FromInt64(seconds));
        url.Append(tm::TDesC8("000000"));
        Url = url;
    }
    tm::LiveImageSequence::Request();
}

void ZEMOLivePreviewSequence::OnImageReceived(tm::TWebImage image) {
    tm::shared_ptr<tm::FileInMemory> bytes = image.file;
    tm::LiveImageSequence::OnImageReceived(std::move(image));
    // A picture that did not decode is no later preview's start either.
    if (!m_Record || HasError()) return;
    // The record keeps a copy of its own: the received body is not ours to hold on to.
    tm::shared_ptr<tm::Blob> last(new tm::Blob());
    if (bytes && bytes->GetData()) last->Append(bytes->GetData(), bytes->GetSize());
    m_Record->LastImage = last;
    m_Record->LastTick = tm::GetTickCount();
}

tm::shared_ptr<tm::Texture> ZEMOLivePreviewSequence::CreateTexture(const tm::shared_ptr<tm::ImageReader>& reader) {
    const tm::shared_ptr<WebContentCache> cache = m_Cache.lock();
    if (!cache || !reader) return tm::LiveImageSequence::CreateTexture(reader);

    std::vector<WebContentCache::PoolEntry>& pool = cache->GetPreviewPool();
    const uint32_t tick = m_Record ? m_Record->LastTick : tm::GetTickCount();
    WebContentCache::PoolEntry* oldestFree = nullptr;
    for (WebContentCache::PoolEntry& entry : pool) {
        if (!entry.Texture || entry.Texture->GetRefCount() != 1) continue;
        if (!oldestFree || int32_t(entry.Tick - oldestFree->Tick) < 0) oldestFree = &entry;
    }
    if (oldestFree && m_Renderer) {
        if (tm::Texture2D* view = oldestFree->Texture->AsTexture2D()) {
            oldestFree->Tick = tick;
            // A picture that does not decode leaves the texture free, empty and no channel's.
            const bool decoded = view->Upload(*m_Renderer, reader);
            oldestFree->ChannelId = decoded ? m_ChannelId : tm::CStringA();
            return decoded ? oldestFree->Texture : nullptr;
        }
    }
    tm::shared_ptr<tm::Texture> texture = tm::LiveImageSequence::CreateTexture(reader);
    if (texture) pool.push_back(WebContentCache::PoolEntry{m_ChannelId, texture, tick});
    return texture;
}

}  // namespace mirel::orb
