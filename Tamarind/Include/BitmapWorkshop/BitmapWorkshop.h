#pragma once
// The bitmap workshop: recognises image files in memory, decodes them into
// CPU bitmaps or hands them to the streaming readers (ImageReaders.h), and
// offers the pixel operations and encoders the rest of the program uses:
//
//     tm::shared_ptr<tm::ImageReader> reader = tm::ReadImage(fileSystem.OpenFileInMemory(path));
//     tm::shared_ptr<tm::Bitmap> bitmap = tm::LoadBitmap(file);   // blue, green, red, alpha
//     tm::shared_ptr<tm::FileInMemory> png = tm::SaveBitmapToMem(*tm::ScaleBitmap(*bitmap, 64, 64), "png");
//
// Whole files are decoded and encoded by FreeImage with the plug-ins BMP, ICO,
// JPEG, PNG, TARGA, DDS and GIF only. Every decoder reads the header
// first and refuses an image that claims more than 16384 pixels a side, 16 M
// pixels in all or 64 MB of decoder buffers, logged as "image too large",
// as it refuses data it cannot decode. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "FIO/VFS.h"
#include "Graphics/Surface.h"

#include <cstdint>

struct FIBITMAP;
struct FIMEMORY;

namespace mirel::tm {

class GIFReader;
class IJPEGReader;
class ImageReader;
class Texture2D;

// Byte positions of the colours in 24- and 32-bit bitmaps made by FreeImage.
struct BitmapColorOrder {
    static const int32_t BLUE;
    static const int32_t GREEN;
    static const int32_t RED;
    static const int32_t ALPHA;

    BitmapColorOrder& operator=(const BitmapColorOrder&) = default;
    BitmapColorOrder& operator=(BitmapColorOrder&&) = default;
};

enum ImageFormat : int32_t {
    IMAGE_FORMAT_NONE = 0,
    IMAGE_FORMAT_JPEG = 1,
    IMAGE_FORMAT_PNG = 2,
    IMAGE_FORMAT_GIF = 4,
    IMAGE_FORMAT_OTHER = 5,
};

// A file over the bytes of a FreeImage memory stream, which it owns and closes.
class FreeImageMemoryFile : public FileInMemory {
public:
    // Throws "TMCHECKM: FreeImage_AcquireMemory( mem, &m_Data, &m_Size )" when
    // the stream gives no buffer.
    explicit FreeImageMemoryFile(FIMEMORY* mem);
    ~FreeImageMemoryFile() override;

    uint32_t GetSize() override { return m_Size; }
    const uint8_t* GetData() override { return m_Size ? m_Data : nullptr; }
    CStringA GetPath() override { return CStringA(); }

private:
    FIMEMORY* m_Stream;
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
};

// By signature: fewer than 4 bytes 0, "PNG" at bytes 1-3 2, FF D8 FF 1, else 5.
ImageFormat GetImageFormat(const void* data, uint32_t length);
// By FreeImage's probe: JPEG 1, PNG 2, GIF 4, anything else 0.
ImageFormat GetImageFormatExt(const void* data, uint32_t length);

// A reader for any file, never null: JPEG and PNG stream, GIF composes its
// frames, other types are decoded whole; undecodable data gives a 4 x 4
// black image of format 2.
shared_ptr<ImageReader> ReadImage(const shared_ptr<FileInMemory>& file);
shared_ptr<IJPEGReader> CreateJPEGReader(const shared_ptr<FileInMemory>& file);
shared_ptr<GIFReader> CreateGIFeader(const shared_ptr<FileInMemory>& file);

// Null for what FreeImage does not recognise or cannot decode, or what
// claims more than the cap.
shared_ptr<Bitmap> LoadBitmap(const shared_ptr<FileInMemory>& file);
shared_ptr<Bitmap> BitmapFromDib(FIBITMAP* image);

// A new bitmap of (right - left) x (bottom - top); null (logged) when the
// rectangle is not inside the bitmap.
shared_ptr<Bitmap> CropBitmap(const Bitmap& bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Lanczos-3; null for a size of 0 or less.
shared_ptr<Bitmap> ScaleBitmap(const Bitmap& bitmap, int32_t width, int32_t height);
// A width x height PNG of the image scaled to fit, centred on transparent padding.
bool CreateThumbnail(const shared_ptr<FileInMemory>& file, int32_t width, int32_t height, shared_ptr<Bitmap>& bitmap,
                     shared_ptr<FileInMemory>& thumbnail);
// "jpeg" JPEG, "bmp" BMP, any other text PNG; null (logged) when encoding fails.
shared_ptr<FileInMemory> SaveBitmapToMem(const Bitmap& bitmap, const TDesC8& format);
// As PNG.
void SaveBitmap(const Bitmap& bitmap, const char* path);
void SaveTexture(const shared_ptr<Texture2D>& texture, const char* path);

void GenerateMipmaps(const shared_ptr<Bitmap>& bitmap);
// V8U8 slopes of the first byte of every pixel, wrapping at the edges; one
// output level per source level.
shared_ptr<Bitmap> GenerateBumpMap(const shared_ptr<Bitmap>& source);

// Exchanges bytes 0 and 2 of 24- and 32-bit pixels; other depths stay.
void SwapRedBlue(Surface& surface);
// Every extra level, then the bitmap itself.
void SwapRedBlue(Bitmap& bitmap);
void FlipVertical(const shared_ptr<Surface>& surface);

// Rows (columns) from the edge in which no alpha byte exceeds the threshold;
// the height (width) for a fully transparent bitmap; 0 for formats other than
// R8G8B8A8 and R8G8B8X8.
uint32_t GetImageTopOffset(shared_ptr<Bitmap> bitmap, int32_t threshold);
uint32_t GetImageBottomOffset(shared_ptr<Bitmap> bitmap, int32_t threshold);
uint32_t GetImageLeftOffset(shared_ptr<Bitmap> bitmap, int32_t threshold);
uint32_t GetImageRightOffset(shared_ptr<Bitmap> bitmap, int32_t threshold);
// (x0, y0) - (x1, y1) of the pixels with alpha above 5; all 0 when none.
TBox2D<int32_t> GetVisibleArea(shared_ptr<Bitmap> bitmap, int32_t ignored);

}  // namespace mirel::tm
