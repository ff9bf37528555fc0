#pragma once
// The image readers that tm::ReadImage makes: a streaming JPEG reader that
// shows the last complete scan of a progressive file still arriving, a PNG
// reader, a GIF reader that composes each frame when it is selected, and a
// reader over a decoded bitmap:
//
//     tm::shared_ptr<tm::IJPEGReader> jpeg = tm::CreateJPEGReader(download);   // the file grows
//     if (jpeg->ReadHeader() && jpeg->GetAvailableScans() > 0)
//         jpeg->ReadBuffer(pixels, jpeg->GetDataSize());
//
// JPEG and PNG deliver red, green, blue (alpha); GIF red, green, blue, alpha;
// the bitmap reader the bitmap's own bytes. Readers never throw for bad data:
// they log, and ReadBuffer answers false. An image whose header claims more
// than 16384 pixels a side, 16 M pixels in all or 64 MB of decoder buffers is
// refused before anything of its size is allocated ("image too large" in the
// log): the reader reports no size. Main thread only.

#include "FIO/VFS.h"
#include "Graphics/ImageReader.h"
#include "Graphics/Surface.h"

#include <cstdint>
#include <memory>

struct FIBITMAP;

namespace mirel::tm {

class IJPEGReader : public ImageReader {
public:
    // True once the header was read; false while the data is incomplete.
    virtual bool ReadHeader() = 0;
    // Complete scans decodable so far; 0 before the header or after an error.
    virtual int32_t GetAvailableScans() = 0;
};

class JPEGReader : public IJPEGReader {
public:
    explicit JPEGReader(const shared_ptr<FileInMemory>& file);
    ~JPEGReader() override;

    // Writes the last complete scan; logs "Jpeg: no available scans" when none.
    bool ReadBuffer(void* destination, uint32_t size) override;
    bool ReadHeader() override;
    int32_t GetAvailableScans() override;

    // The libjpeg decompressor with its error and source managers.
    struct Decoder;

private:
    // Points the source manager at the file's bytes from the consumed offset;
    // false when the file is shorter than that offset.
    bool FeedInput();
    // Counts what libjpeg used from the bytes fed, plus the pending skip.
    void TakeConsumed();

    shared_ptr<FileInMemory> m_File;
    std::unique_ptr<Decoder> m_Decoder;
    uint64_t m_Consumed = 0;
    uint64_t m_Fed = 0;
    uint32_t m_Stride = 0;
    uint32_t m_RowBytes = 0;
    bool m_HeaderRead = false;
    bool m_DecompressStarted = false;
};

// Decodes the whole file on every ReadBuffer.
class PNGReader : public ImageReader {
public:
    explicit PNGReader(const shared_ptr<FileInMemory>& file);
    ~PNGReader() override;

    bool ReadBuffer(void* destination, uint32_t size) override;

private:
    shared_ptr<FileInMemory> m_File;
};

class GIFReader : public SequenceImageReader {};

// Frames are composed on one canvas of the first frame's size, each when
// SetFrame selects it (an earlier frame starts again from the first); later
// frames are clipped to it. The file's bytes must stay as they are while the
// reader lives.
class GIFReaderImpl : public GIFReader {
public:
    explicit GIFReaderImpl(const shared_ptr<FileInMemory>& file);
    ~GIFReaderImpl() override;

    bool ReadBuffer(void* destination, uint32_t size) override;
    shared_ptr<SequenceImageReader> AsSequence() override { return share<SequenceImageReader>(this); }
    // Index modulo the frame count (non-negative); nothing without frames.
    void SetFrame(int32_t index) override;
    int32_t GetFrame() override { return m_CurrentFrame; }
    int32_t GetFrameCount() override { return m_FrameCount; }
    int32_t GetFrameTime() override { return m_CurrentFrameTime; }

    // Bytes R, G, B, A.
    struct Color {
        uint8_t r = 0, g = 0, b = 0, a = 255;
    };

    // The FreeImage pages of the file.
    struct Pages;

private:
    // Decodes page `index` onto the canvas; the canvas stays as it was when
    // the page cannot be decoded.
    void ComposePage(int32_t index);
    // The first page becomes the canvas; a later one is drawn over it at its
    // place, its transparent pixels as its disposal says.
    void DrawPage(FIBITMAP* page, bool first);

    int32_t m_CurrentFrame = 0;
    int32_t m_FrameCount = 0;
    int32_t m_CurrentFrameTime = 0;
    // The frame the canvas shows and its time.
    int32_t m_Composed = -1;
    int32_t m_ComposedTime = 0;
    Color m_Background;
    shared_ptr<Bitmap> m_Canvas;
    std::unique_ptr<Pages> m_Pages;
};

class BitmapReader : public ImageReader {
public:
    // Throws "TMCHECKM: m_PixelFormat.GetFormat() != SPF_UNKNOWN" for a
    // bitmap without format.
    explicit BitmapReader(const shared_ptr<Bitmap>& bitmap);
    ~BitmapReader() override;

    bool ReadBuffer(void* destination, uint32_t size) override;

private:
    shared_ptr<Bitmap> m_Bitmap;
};

}  // namespace mirel::tm
