/*
 * Chooses a decoder from a file's content and hands it back behind the ImageReader interface. JPEG
 * and PNG are recognised by their leading bytes, GIF by FreeImage, and anything else is decoded at
 * once into a bitmap that a BitmapReader serves. The two Create functions skip this detection and
 * trust the caller's choice of type.
 */
#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "Core/Logger.h"
#include "WorkshopInternal.h"

namespace mirel::tm {

shared_ptr<ImageReader> ReadImage(const shared_ptr<FileInMemory>& file) {
    const uint8_t* data = file ? file->GetData() : nullptr;
    const uint32_t size = data ? file->GetSize() : 0;
    switch (GetImageFormat(data, size)) {
        // A match here is final: if the reader then rejects the file, LoadBitmap is not tried.
        case IMAGE_FORMAT_JPEG: return shared_ptr<ImageReader>(new JPEGReader(file));
        case IMAGE_FORMAT_PNG: return shared_ptr<ImageReader>(new PNGReader(file));
        default: break;
    }
    workshop::MemoryPtr mem = workshop::OpenReadStream(data, size);
    if (mem && FreeImage_GetFileTypeFromMemory(mem.get(), 0) == FIF_GIF)
        return shared_ptr<ImageReader>(new GIFReaderImpl(file));
    // The stream was needed only to probe the type, so it is closed before LoadBitmap starts.
    mem.reset();
    shared_ptr<Bitmap> bitmap = LoadBitmap(file);
    if (!bitmap) {
        TMLOG(LogWarning, "ReadImage: cannot decode ", file ? file->GetPath() : CStringA(),
              ", showing a black image");
        bitmap = shared_ptr<Bitmap>(new Bitmap(4, 4, SPF_R8G8B8X8));
    }
    return shared_ptr<ImageReader>(new BitmapReader(bitmap));
}

shared_ptr<IJPEGReader> CreateJPEGReader(const shared_ptr<FileInMemory>& file) {
    return shared_ptr<IJPEGReader>(new JPEGReader(file));
}

shared_ptr<GIFReader> CreateGIFeader(const shared_ptr<FileInMemory>& file) {
    return shared_ptr<GIFReader>(new GIFReaderImpl(file));
}

}  // namespace mirel::tm
