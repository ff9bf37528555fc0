// The usage examples of the BitmapWorkshop headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "FIO/VFS.h"
#include "Graphics/ImageReader.h"
#include "Graphics/Surface.h"

namespace mirel::examples {

// BitmapWorkshop/BitmapWorkshop.h
void BitmapWorkshopExample(tm::FileSystem& fileSystem, const tm::TDesC8& path,
                           const tm::shared_ptr<tm::FileInMemory>& file) {
    tm::shared_ptr<tm::ImageReader> reader = tm::ReadImage(fileSystem.OpenFileInMemory(path));
    tm::shared_ptr<tm::Bitmap> bitmap = tm::LoadBitmap(file);   // blue, green, red, alpha
    tm::shared_ptr<tm::FileInMemory> png = tm::SaveBitmapToMem(*tm::ScaleBitmap(*bitmap, 64, 64), "png");
}

// BitmapWorkshop/ImageReaders.h
void ImageReadersExample(const tm::shared_ptr<tm::FileInMemory>& download, void* pixels) {
    tm::shared_ptr<tm::IJPEGReader> jpeg = tm::CreateJPEGReader(download);   // the file grows
    if (jpeg->ReadHeader() && jpeg->GetAvailableScans() > 0)
        jpeg->ReadBuffer(pixels, jpeg->GetDataSize());
}

}  // namespace mirel::examples
