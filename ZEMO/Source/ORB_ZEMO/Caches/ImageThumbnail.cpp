#include "ORB_ZEMO/Caches/ImageThumbnail.h"

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Core/Logger.h"
#include "FIO/VFS.h"
#include "Graphics/ImageReader.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace mirel::zemo {

namespace {

// The decoded image, or null. The workshop's ReadImage stands a black image in
// for what it cannot decode (and logs); a thumbnail shows nothing instead, so
// only JPEG, PNG and GIF go to the streaming readers and the rest must decode.
tm::shared_ptr<tm::Bitmap> Decode(const tm::shared_ptr<tm::FileInMemory>& file) {
    const uint8_t* data = file->GetData();
    const uint32_t size = data ? file->GetSize() : 0;
    if (size == 0) return nullptr;
    const tm::ImageFormat format = tm::GetImageFormat(data, size);
    if (format != tm::IMAGE_FORMAT_JPEG && format != tm::IMAGE_FORMAT_PNG &&
        tm::GetImageFormatExt(data, size) != tm::IMAGE_FORMAT_GIF)
        return tm::LoadBitmap(file);
    const tm::shared_ptr<tm::ImageReader> reader = tm::ReadImage(file);
    if (!reader || reader->GetWidth() == 0 || reader->GetHeight() == 0 ||
        reader->GetPixelFormat().GetFormat() == tm::SPF_UNKNOWN)
        return nullptr;
    tm::shared_ptr<tm::Bitmap> bitmap(
        new tm::Bitmap(reader->GetWidth(), reader->GetHeight(), reader->GetPixelFormat()));
    const uint32_t capacity = uint32_t(std::min<size_t>(bitmap->m_Bits.size(), UINT32_MAX));
    if (!reader->ReadBuffer(bitmap->GetData(), std::min(capacity, reader->GetDataSize()))) return nullptr;
    return bitmap;
}

}  // namespace

tm::shared_ptr<tm::Bitmap> GetImageThumbnail(const tm::TDesC8& path, uint32_t width, uint32_t height, bool fill) {
    int32_t split = -1;
    for (int32_t i = 0; i < path.Length(); ++i)
        if (path[i] == '\\' || path[i] == '/') split = i;
    if (split <= 0) return nullptr;
    const tm::shared_ptr<tm::Win32Filter> folder = tm::CreateWin32Filter(path.Left(split));
    if (!folder) return nullptr;
    const tm::TDesC8 name = path.Mid(split + 1);
    if (name.IsEmpty()) return nullptr;
    const tm::shared_ptr<tm::FileInMemory> file = folder->OpenFileInMemory(name);
    if (!file) return nullptr;
    tm::shared_ptr<tm::Bitmap> bitmap;
    try {
        bitmap = Decode(file);
    } catch (const std::exception&) {
        return nullptr;  // a size the memory cannot hold: no thumbnail either
    }
    // An image without width or height has nothing to scale (and would divide by zero).
    if (!bitmap || bitmap->m_Width == 0 || bitmap->m_Height == 0) return nullptr;

    const uint32_t w = bitmap->m_Width, h = bitmap->m_Height;
    if (width >= w && height >= h) return bitmap;  // never enlarged
    TMLOG(tm::LogInfo, "scale bitmap for create thumbnail");
    // Products in 64 bits: a large box times a large image must not wrap.
    if (fill) {
        const uint64_t sw = std::max<uint64_t>(width, uint64_t(height) * w / h);
        const uint64_t sh = std::max<uint64_t>(height, uint64_t(h) * width / w);
        if (sw > INT32_MAX || sh > INT32_MAX) return nullptr;
        const tm::shared_ptr<tm::Bitmap> scaled = tm::ScaleBitmap(*bitmap, int32_t(sw), int32_t(sh));
        if (!scaled) return nullptr;
        return tm::CropBitmap(*scaled, int32_t((sw - width) / 2), int32_t((sh - height) / 2),
                              int32_t((width + sw) / 2), int32_t((height + sh) / 2));
    }
    const uint64_t sw = std::min<uint64_t>(uint64_t(w) * height / h, width);
    const uint64_t sh = std::min<uint64_t>(uint64_t(h) * width / w, height);
    return tm::ScaleBitmap(*bitmap, int32_t(sw), int32_t(sh));
}

}  // namespace mirel::zemo
