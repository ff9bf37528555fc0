// Decoding and encoding of whole image files through FreeImage.

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Graphics/Texture.h"
#include "WorkshopInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace mirel::tm {

// Byte positions within a four-byte pixel. They match the order FreeImage uses in memory, which is
// why rows are copied between the two without swapping channels.
const int32_t BitmapColorOrder::BLUE = 0;
const int32_t BitmapColorOrder::GREEN = 1;
const int32_t BitmapColorOrder::RED = 2;
const int32_t BitmapColorOrder::ALPHA = 3;

namespace workshop {
namespace {

// Called by FreeImage on the decoding thread (the main thread).
void OnFreeImageMessage(FREE_IMAGE_FORMAT fif, const char* message) {
    // FIF_UNKNOWN is -1 and stands for no plugin, so there is no name to look up.
    const char* name = fif == FIF_UNKNOWN ? nullptr : FreeImage_GetFormatFromFIF(fif);
    TMLOG(LogInfo, "FreeImage: ", name ? name : "unknown", ": ", message ? message : "");
}

}  // namespace

// OpenReadStream, BitmapToDib and ScaleBitmap call this before they touch the library. A second
// thread arriving during the first call waits in call_once until the plugin list is settled.
void EnsureFreeImage() {
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(&OnFreeImageMessage);
        // No PSD: its loader allocates what lengths inside the file claim
        // (colour data, resources, thumbnails) before it reads them, which no
        // header check can bound without parsing the file as it does.
        static const FREE_IMAGE_FORMAT kKept[] = {FIF_BMP, FIF_ICO, FIF_JPEG, FIF_PNG, FIF_TARGA, FIF_DDS, FIF_GIF};
        // The loop goes over the formats the linked library has and disables those not listed, so
        // a library with more plugins does not widen what is decoded.
        const int count = FreeImage_GetFIFCount();
        for (int i = 0; i < count; ++i) {
            const auto fif = FREE_IMAGE_FORMAT(i);
            const bool kept = std::find(std::begin(kKept), std::end(kKept), fif) != std::end(kKept);
            FreeImage_SetPluginEnabled(fif, kept ? TRUE : FALSE);
        }
    });
}

// The stream reads `data` in place and copies nothing, so the bytes must outlive it. FreeImage
// treats a stream over a caller's buffer as read-only, which is what makes the const_cast below
// acceptable.
MemoryPtr OpenReadStream(const uint8_t* data, uint32_t size) {
    EnsureFreeImage();
    // An empty stream over no bytes would be writable; one zero byte of size 0 stays read-only.
    static uint8_t empty = 0;
    if (!data || size == 0) return MemoryPtr(FreeImage_OpenMemory(&empty, 0));
    return MemoryPtr(FreeImage_OpenMemory(const_cast<uint8_t*>(data), size));
}

// Dividing the limit by the height avoids a product that could overflow. With a stride of 100000
// and a height of 50000, 4294967295 / 50000 is 85899, so the image is refused. A height of 0
// passes with a size of 0; on failure `dataSize` is left as it was.
bool FitDataSize(uint64_t width, uint64_t height, const PixelFormat& format, uint32_t& dataSize, const char* who) {
    const uint64_t stride = GetRowStride(width, format);
    if (height != 0 && stride > std::numeric_limits<uint32_t>::max() / height) {
        TMLOG(LogError, who, ": image too large: ", width, " x ", height);
        return false;
    }
    dataSize = uint32_t(stride * height);
    return true;
}

// `bytes` is the caller's estimate of what decoding will allocate. The sides are compared first,
// so the pixel product is formed only from sides already within kMaxImageSide.
bool FitsImageCap(uint64_t width, uint64_t height, uint64_t bytes, const char* who) {
    const bool sizeFits = width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
    if (sizeFits && bytes <= kMaxImageBytes) return true;
    // When sides and pixel count fit, the byte count was the reason, so only that message shows
    // it.
    if (sizeFits)
        TMLOG(LogError, who, ": image too large: ", width, " x ", height, ", ", bytes, " bytes to decode");
    else
        TMLOG(LogError, who, ": image too large: ", width, " x ", height);
    return false;
}

namespace {

// FreeImage reads a DDS file's 128-byte header, zeros past the end of the
// file, and allocates its size at up to 4 bytes a pixel.
bool DdsFitsImageCap(const uint8_t* data, uint32_t size, const char* who) {
    uint8_t header[128] = {};
    if (data) std::memcpy(header, data, std::min<size_t>(size, sizeof header));
    // Putting the value together byte by byte makes it independent of the host's byte order and of
    // alignment: bytes 00 01 00 00 give 256.
    auto le32 = [&](size_t at) {
        return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
               uint32_t(header[at + 3]) << 24;
    };
    // A DDS file starts with a four-byte magic, then the header's size, its flags, the height and
    // the width, which puts height before width at 12 and 16. The 64-bit types keep 100000 x
    // 100000 x 4 from wrapping.
    const uint64_t height = le32(12), width = le32(16);
    return FitsImageCap(width, height, width * height * 4, who);
}

}  // namespace

// Decodes `mem` only after the size its file declares has passed the cap. `mem` must be a stream
// over the same `data` and `size`, standing at its start, because some checks read the raw bytes
// and others the stream. Null means refused or failed to decode.
DibPtr LoadCappedDib(FIMEMORY* mem, FREE_IMAGE_FORMAT fif, const uint8_t* data, uint32_t size, const char* who) {
    // FreeImage decodes the JPEG thumbnails that a JPEG carries (its Exif
    // and JFIF extension thumbnails) as whole images too.
    if (fif == FIF_JPEG && !EmbeddedJpegsFitImageCap(data, size, who)) return nullptr;
    // Starts as refused: a branch that cannot establish the size just breaks, and nothing is
    // decoded.
    bool fits = false;
    switch (fif) {
        // FreeImage reads a JPEG header without pixels only by starting the
        // decompression, which asks for a progressive file's coefficients.
        case FIF_JPEG: fits = JpegFitsImageCap(data, size, who); break;
        // No header-only load for these two.
        case FIF_GIF: {
            // A scan that fails refuses the file without asking the cap.
            std::vector<GifPage> pages;
            fits = ScanGifPages(data, size, pages) && GifPagesFitImageCap(pages, who);
            break;
        }
        case FIF_DDS: fits = DdsFitsImageCap(data, size, who); break;
        default: {
            // Such a plugin would ignore FIF_LOAD_NOPIXELS and decode the whole image, the very
            // thing this check has to come before.
            if (!FreeImage_FIFSupportsNoPixels(fif)) {
                const char* name = FreeImage_GetFormatFromFIF(fif);
                TMLOG(LogWarning, who, ": no way to read the size of a ", name ? name : "", " image first");
                break;
            }
            DibPtr header(FreeImage_LoadFromMemory(fif, mem, FIF_LOAD_NOPIXELS));
            // Reading the header moved the stream; without the rewind the full load below would
            // start in the middle of the file.
            FreeImage_SeekMemory(mem, 0, SEEK_SET);
            if (!header) break;
            const uint64_t height = FreeImage_GetHeight(header.get());
            // The pitch is the row size at the image's own depth, padded to 4 bytes: 3 pixels of
            // 24 bits take 9 bytes and count as 12.
            fits = FitsImageCap(FreeImage_GetWidth(header.get()), height,
                                uint64_t(FreeImage_GetPitch(header.get())) * height, who);
            break;
        }
    }
    if (!fits) return nullptr;
    return DibPtr(FreeImage_LoadFromMemory(fif, mem, 0));
}

// Guards the copies that trust a surface's width and height: BitmapToDib, ScaleBitmap and
// BitmapReader ask it before they read. Storage larger than needed is accepted.
bool HoldsPixels(const Surface& surface) {
    const uint64_t needed = GetRowStride(surface.m_Width, surface.m_PixelFormat) * uint64_t(surface.m_Height);
    if (surface.m_Bits.size() >= needed) return true;
    TMLOG(LogWarning, "Bitmap: ", surface.m_Bits.size(), " bytes hold no ", surface.m_Width, " x ",
          surface.m_Height, " image of format ", surface.m_PixelFormat.GetFormat());
    return false;
}

// Copies the bitmap into a new FreeImage image of the same depth, which the caller owns. Null when
// the depth is not 8, 24 or 32 bits, the storage is too short, or the allocation fails.
DibPtr BitmapToDib(const Bitmap& bitmap) {
    EnsureFreeImage();
    const int32_t bpp = GetBitsPerPixel(bitmap.m_PixelFormat);
    const int32_t bytes = bpp / 8;
    // Two-byte pixels have no blue, green, red bytes to take.
    if ((bytes != 1 && bytes != 3 && bytes != 4) || !HoldsPixels(bitmap)) return nullptr;
    // FreeImage takes its sizes as int; a larger value would turn negative in the casts below.
    if (bitmap.m_Width > uint32_t(std::numeric_limits<int>::max()) ||
        bitmap.m_Height > uint32_t(std::numeric_limits<int>::max()))
        return nullptr;
    DibPtr dib(FreeImage_Allocate(int(bitmap.m_Width), int(bitmap.m_Height), bpp));
    if (!dib) return nullptr;
    const size_t stride = bitmap.GetStride();
    // Only SPF_R8G8B8A8 has a meaningful fourth byte. In other four-byte formats it is filler, set
    // to 255 below so that a saved PNG does not come out transparent.
    const bool alpha = bitmap.m_PixelFormat.GetFormat() == SPF_R8G8B8A8 && bytes == 4;
    for (uint32_t y = 0; y < bitmap.m_Height; ++y) {
        const uint8_t* source = bitmap.GetData() + y * stride;
        BYTE* target = FreeImage_GetScanLine(dib.get(), int(bitmap.m_Height - 1 - y));
        // FreeImage keeps blue, green, red, alpha in bytes 0-3, as our bitmaps do.
        std::memcpy(target, source, size_t(bitmap.m_Width) * bytes);
        if (bytes == 4 && !alpha)
            for (uint32_t x = 0; x < bitmap.m_Width; ++x) target[x * 4 + 3] = 255;
    }
    return dib;
}

}  // namespace workshop

using namespace workshop;

// Takes ownership of `mem` whether or not it succeeds. On failure the stream is closed before the
// check, since the destructor does not run for an object whose constructor did not finish.
FreeImageMemoryFile::FreeImageMemoryFile(FIMEMORY* mem) : m_Stream(mem) {
    BYTE* data = nullptr;
    DWORD size = 0;
    const BOOL acquired = mem ? FreeImage_AcquireMemory(mem, &data, &size) : FALSE;
    if (!acquired) {
        if (mem) FreeImage_CloseMemory(mem);
        m_Stream = nullptr;
    }
    TMCHECKM(acquired, "FreeImage_AcquireMemory( mem, &m_Data, &m_Size )");
    // This points into the stream's own buffer, so it is valid only while m_Stream stays open; the
    // destructor closes it.
    m_Data = data;
    m_Size = size;
}

FreeImageMemoryFile::~FreeImageMemoryFile() {
    if (m_Stream) FreeImage_CloseMemory(m_Stream);
}

// Tells the type from the file's leading bytes and decodes nothing. Types that LoadBitmap can
// decode but that have no value here, such as BMP or DDS, also answer IMAGE_FORMAT_NONE.
ImageFormat GetImageFormatExt(const void* data, uint32_t length) {
    MemoryPtr mem = OpenReadStream(static_cast<const uint8_t*>(data), length);
    if (!mem) return IMAGE_FORMAT_NONE;
    switch (FreeImage_GetFileTypeFromMemory(mem.get(), 0)) {
        case FIF_JPEG: return IMAGE_FORMAT_JPEG;
        case FIF_PNG: return IMAGE_FORMAT_PNG;
        case FIF_GIF: return IMAGE_FORMAT_GIF;
        default: return IMAGE_FORMAT_NONE;
    }
}

// Null for a missing file, an unrecognised type, an image over the cap or a failed decode; the
// last two reach BitmapFromDib as a null image, which it accepts.
shared_ptr<Bitmap> LoadBitmap(const shared_ptr<FileInMemory>& file) {
    if (!file) return nullptr;
    const uint8_t* data = file->GetData();
    const uint32_t size = data ? file->GetSize() : 0;
    MemoryPtr mem = OpenReadStream(data, size);
    if (!mem) return nullptr;
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(mem.get(), 0);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) return nullptr;
    DibPtr dib = LoadCappedDib(mem.get(), fif, data, size, "LoadBitmap");
    return BitmapFromDib(dib.get());
}

// Copies the pixels into a new bitmap with the top row first; `image` stays the caller's. An image
// loaded without pixels is refused.
shared_ptr<Bitmap> BitmapFromDib(FIBITMAP* image) {
    if (!image || !FreeImage_HasPixels(image)) return nullptr;
    const uint32_t width = FreeImage_GetWidth(image);
    const uint32_t height = FreeImage_GetHeight(image);
    if (width == 0 || height == 0) return nullptr;
    // A non-zero count means a palette: the pixels are indexes into it, so they are expanded to 32
    // bits instead of copied. Transparency is asked of the original, whose palette carries the
    // transparency table.
    if (FreeImage_GetColorsUsed(image) != 0) {
        DibPtr converted(FreeImage_ConvertTo32Bits(image));
        if (!converted) return nullptr;
        shared_ptr<Bitmap> bitmap(
            new Bitmap(width, height, FreeImage_IsTransparent(image) ? SPF_R8G8B8A8 : SPF_R8G8B8X8));
        FreeImage_ConvertToRawBits(bitmap->GetData(), converted.get(), int(bitmap->GetStride()), 32, 0xFF0000,
                                   0xFF00, 0xFF, TRUE);
        return bitmap;
    }
    PixelFormat format;
    const unsigned bpp = FreeImage_GetBPP(image);
    switch (bpp) {
        case 4:
        case 16: format = SPF_R5G6B5; break;
        case 8: format = SPF_A8; break;
        case 24: format = SPF_R8G8B8; break;
        case 32: format = FreeImage_IsTransparent(image) ? SPF_R8G8B8A8 : SPF_R8G8B8X8; break;
        // Deeper images, such as the 48 bits of a PNG with 16 bits a channel, end here.
        default: return nullptr;
    }
    shared_ptr<Bitmap> bitmap(new Bitmap(width, height, format));
    // Bytes of actual pixels in a row, without padding: 3 pixels of 24 bits make 9.
    const size_t rowBytes = size_t(width) * bpp / 8;
    const size_t stride = bitmap->GetStride();
    // FreeImage stores the bottom row first.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(bitmap->GetData() + (height - 1 - y) * stride, FreeImage_GetScanLine(image, int(y)), rowBytes);
    return bitmap;
}

// Stretches to exactly `width` x `height` without keeping the proportions. BitmapFromDib picks the
// format from the scaled image, so the result's format can differ from that of `bitmap`.
shared_ptr<Bitmap> ScaleBitmap(const Bitmap& bitmap, int32_t width, int32_t height) {
    EnsureFreeImage();
    if (width <= 0 || height <= 0 || !HoldsPixels(bitmap)) return nullptr;
    const int32_t bpp = GetBitsPerPixel(bitmap.m_PixelFormat);
    if (bpp == 0 || bitmap.m_Width > uint32_t(std::numeric_limits<int>::max()) ||
        bitmap.m_Height > uint32_t(std::numeric_limits<int>::max()))
        return nullptr;
    // Two-byte pixels need the 5-6-5 masks; the others have blue in the lowest byte and red in the
    // third. The final TRUE says that our rows run from the top.
    const bool is565 = bpp == 16;
    DibPtr source(FreeImage_ConvertFromRawBits(const_cast<uint8_t*>(bitmap.GetData()), int(bitmap.m_Width),
                                               int(bitmap.m_Height), int(bitmap.GetStride()), unsigned(bpp),
                                               is565 ? FI16_565_RED_MASK : 0xFF0000,
                                               is565 ? FI16_565_GREEN_MASK : 0xFF00,
                                               is565 ? FI16_565_BLUE_MASK : 0xFF, TRUE));
    if (!source) return nullptr;
    DibPtr scaled(FreeImage_Rescale(source.get(), width, height, FILTER_LANCZOS3));
    return BitmapFromDib(scaled.get());
}

// Fits the image into `width` x `height` with its proportions kept, centres it on transparent
// padding and gives the result both as a bitmap and as a PNG file in memory. Both outputs are
// assigned at the very end, so a false answer leaves them untouched.
bool CreateThumbnail(const shared_ptr<FileInMemory>& file, int32_t width, int32_t height,
                     shared_ptr<Bitmap>& bitmap, shared_ptr<FileInMemory>& thumbnail) {
    if (!file) return false;
    const uint8_t* data = file->GetData();
    const uint32_t size = data ? file->GetSize() : 0;
    MemoryPtr mem = OpenReadStream(data, size);
    const FREE_IMAGE_FORMAT fif = mem ? FreeImage_GetFileTypeFromMemory(mem.get(), 0) : FIF_UNKNOWN;
    if (fif == FIF_UNKNOWN) {
        TMLOG(LogWarning, "CreateThumbnail: unknown format for ", file->GetPath());
        return false;
    }
    DibPtr image(FreeImage_FIFSupportsReading(fif)
                     ? LoadCappedDib(mem.get(), fif, data, size, "CreateThumbnail")
                     : nullptr);
    if (!image) {
        mem.reset();
        TMLOG(LogWarning, "CreateThumbnail: failed to load ", file->GetPath());
        return false;
    }
    const unsigned imageWidth = FreeImage_GetWidth(image.get());
    const unsigned imageHeight = FreeImage_GetHeight(image.get());
    if (imageWidth == 0 || imageHeight == 0) {
        TMLOG(LogWarning, "CreateThumbnail: invalid image size");
        return false;
    }
    // The smaller scale wins, so that the whole image fits. For 400 x 200 into 100 x 100, sx is
    // 0.25 and sy 0.5: the width stays 100 and the height becomes 200 * 0.25 = 50.
    const float sy = float(height) / float(imageHeight);
    const float sx = float(width) / float(imageWidth);
    // Rounding may carry a product past the target: clamp to it.
    auto truncated = [](float value, int32_t limit) {
        // Written as a negated comparison so that NaN gives 0 as well.
        if (!(value > 0.0f)) return 0;
        return value >= float(limit) ? limit : int32_t(value);
    };
    int32_t w = width, h = height;
    if (sy >= sx)
        h = truncated(float(imageHeight) * sx, height);
    else
        w = truncated(float(imageWidth) * sy, width);
    // An odd remainder puts its extra pixel on the right or at the bottom: 75 within 100 gives 12
    // on the left and 13 on the right.
    const int32_t left = (width - w) / 2, right = width - left - w;
    const int32_t top = (height - h) / 2, bottom = height - top - h;

    const unsigned bpp = FreeImage_GetBPP(image.get());
    PixelFormat format;
    if (bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32) format = SPF_R8G8B8A8;
    TMCHECKM(format.GetFormat() != SPF_UNKNOWN);

    // A null key with a null tag deletes the whole model. Rescaling copies metadata along, so
    // without this the thumbnail's PNG could carry the source's comments and Exif data.
    for (FREE_IMAGE_MDMODEL model : {FIMD_XMP, FIMD_IPTC, FIMD_EXIF_MAIN, FIMD_COMMENTS})
        FreeImage_SetMetadata(model, image.get(), nullptr, nullptr);
    // A very long, thin image can round to a side of 0: 10000 x 10 into 100 x 100 gives a height
    // of 0. It is not rescaled and fails just below.
    DibPtr scaled(w > 0 && h > 0 ? FreeImage_Rescale(image.get(), w, h, FILTER_BILINEAR) : nullptr);
    // The full-size image and its stream are not needed any more; freeing them here keeps them
    // from adding to the memory the padding and encoding take.
    image.reset();
    mem.reset();
    if (!scaled) {
        TMLOG(LogWarning, "CreateThumbnail: failed to rescale image");
        return false;
    }
    // 32 bits before the padding: a 24-bit or palette image has no transparent colour to pad with.
    DibPtr padded32bitDib(FreeImage_ConvertTo32Bits(scaled.get()));
    TMCHECKM(padded32bitDib);
    if (left || right || top || bottom) {
        const RGBQUAD transparent = {0, 0, 0, 0};
        DibPtr padded(FreeImage_EnlargeCanvas(padded32bitDib.get(), left, top, right, bottom, &transparent,
                                              FI_COLOR_IS_RGBA_COLOR));
        if (!padded) {
            TMLOG(LogWarning, "CreateThumbnail: failed to add padding");
            return false;
        }
        // The move frees the unpadded image.
        padded32bitDib = std::move(padded);
    }
    // Opened without a buffer, the stream is writable and grows as the PNG is written.
    MemoryPtr out(FreeImage_OpenMemory());
    TMCHECKM(out, "mem");
    if (!FreeImage_SaveToMemory(FIF_PNG, padded32bitDib.get(), out.get(), 0)) {
        TMLOG(LogWarning, "CreateThumbnail: Failed to save thumbnail to memory");
        return false;
    }
    // release() hands the stream to the file object, which closes it; keeping it in `out` as well
    // would close it twice.
    thumbnail = shared_ptr<FileInMemory>(new FreeImageMemoryFile(out.release()));
    bitmap = BitmapFromDib(padded32bitDib.get());
    return true;
}

// Encodes into a file that owns its memory. Null, with a warning, when the bitmap cannot be
// converted or the encoder refuses it.
shared_ptr<FileInMemory> SaveBitmapToMem(const Bitmap& bitmap, const TDesC8& format) {
    DibPtr dib = BitmapToDib(bitmap);
    if (!dib) {
        TMLOG(LogWarning, "SaveBitmap: failed to allocate dib");
        return nullptr;
    }
    MemoryPtr mem(FreeImage_OpenMemory());
    TMCHECKM(mem, "mem");
    // PNG is the fallback: names other than exactly "jpeg" and "bmp", "jpg" included, give a PNG.
    FREE_IMAGE_FORMAT fif = FIF_PNG;
    if (format == TDesC8("jpeg"))
        fif = FIF_JPEG;
    else if (format == TDesC8("bmp"))
        fif = FIF_BMP;
    // A failed save leaves a partial stream: no file then.
    if (!FreeImage_SaveToMemory(fif, dib.get(), mem.get(), 0)) {
        TMLOG(LogWarning, "SaveBitmap: Failed to save dib to memory");
        return nullptr;
    }
    return shared_ptr<FileInMemory>(new FreeImageMemoryFile(mem.release()));
}

// Writes a PNG whatever the extension of `path`. The caller learns of a failure only from the log;
// a null path is caught before the library sees it.
void SaveBitmap(const Bitmap& bitmap, const char* path) {
    DibPtr dib = BitmapToDib(bitmap);
    if (!dib) {
        TMLOG(LogWarning, "SaveBitmap: failed to allocate dib");
        return;
    }
    if (!path || !FreeImage_Save(FIF_PNG, dib.get(), path, 0))
        TMLOG(LogWarning, "SaveBitmap: Failed to save dib to ", path ? path : "");
}

// The temporary bitmap takes the texture's size and format, so that its storage matches what is
// read back. A texture with two-byte pixels is refused by BitmapToDib and ends in a warning, with
// no file.
void SaveTexture(const shared_ptr<Texture2D>& texture, const char* path) {
    if (!texture) return;
    Bitmap bitmap(texture->m_Width, texture->m_Height, texture->GetFormat());
    texture->ReadPixels(0, bitmap.GetData());
    SaveBitmap(bitmap, path);
}

}  // namespace mirel::tm
