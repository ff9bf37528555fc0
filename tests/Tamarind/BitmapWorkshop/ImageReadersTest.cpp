// The image readers and tm::ReadImage on files made by libjpeg, libpng,
// FreeImage and the committed animated GIF.

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "Core/Exception.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <functional>
#include <gtest/gtest.h>

namespace mirel {
namespace {

using tm::shared_ptr;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

Bytes ReadAll(const shared_ptr<tm::ImageReader>& reader) {
    Bytes out(reader->GetDataSize(), 0xEE);
    reader->ReadBuffer(out.data(), uint32_t(out.size()));
    return out;
}

// Offset of the first byte after marker FF `code`, or npos.
size_t FindMarker(const Bytes& jpeg, uint8_t code, size_t from = 0) {
    for (size_t i = from; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i + 2;
    return std::string::npos;
}

int CountMarkers(const Bytes& jpeg, uint8_t code) {
    int n = 0;
    for (size_t at = FindMarker(jpeg, code); at != std::string::npos; at = FindMarker(jpeg, code, at)) ++n;
    return n;
}

void ExpectNear(const Bytes& actual, size_t offset, std::initializer_list<int> expected, int tolerance,
                const char* what) {
    size_t i = offset;
    for (int e : expected) {
        EXPECT_NEAR(int(actual[i]), e, tolerance) << what << " byte " << i;
        ++i;
    }
}

TEST(ImageFormatTest, SignaturesAndFreeImageProbe) {
    struct Row {
        Bytes bytes;
        tm::ImageFormat format;
    } rows[] = {
        {{0x89, 0x50, 0x4E, 0x47}, tm::IMAGE_FORMAT_PNG},
        {{0xFF, 0xD8, 0xFF, 0xE0}, tm::IMAGE_FORMAT_JPEG},
        {{0xFF, 0xD8, 0xFF}, tm::IMAGE_FORMAT_NONE},
        {{0, 0, 0, 0}, tm::IMAGE_FORMAT_OTHER},
        {{'G', 'I', 'F', '8', '9', 'a'}, tm::IMAGE_FORMAT_OTHER},
    };
    for (const Row& row : rows)
        EXPECT_EQ(tm::GetImageFormat(row.bytes.data(), uint32_t(row.bytes.size())), row.format);
    EXPECT_EQ(tm::GetImageFormat(nullptr, 10), tm::IMAGE_FORMAT_NONE);

    const Pixels rgb = Gradient(8, 8, 3);
    const Bytes jpeg = EncodeJpeg(rgb), png = EncodePng(8, 8, RowsOf(rgb), PngOptions()), gif = CommittedGif();
    const Bytes bmp = EncodeWithFreeImage(FIF_BMP, rgb);
    EXPECT_EQ(tm::GetImageFormatExt(jpeg.data(), uint32_t(jpeg.size())), tm::IMAGE_FORMAT_JPEG);
    EXPECT_EQ(tm::GetImageFormatExt(png.data(), uint32_t(png.size())), tm::IMAGE_FORMAT_PNG);
    EXPECT_EQ(tm::GetImageFormatExt(gif.data(), uint32_t(gif.size())), tm::IMAGE_FORMAT_GIF);
    EXPECT_EQ(tm::GetImageFormatExt(bmp.data(), uint32_t(bmp.size())), tm::IMAGE_FORMAT_NONE);
    EXPECT_EQ(tm::GetImageFormatExt(nullptr, 0), tm::IMAGE_FORMAT_NONE);
}

TEST(ReadImageTest, UndecodableFilesGiveTheBlackPlaceholder) {
    const Bytes tiff = EncodeWithFreeImage(FIF_TIFF, Gradient(6, 6, 3));
    ASSERT_FALSE(tiff.empty());
    LogCapture log;
    for (const auto& file : {FileOf({}, "empty.png"), FileOf(tiff, "a.tif"), FileOf({1, 2, 3, 4, 5}, "junk"),
                             shared_ptr<tm::FileInMemory>()}) {
        shared_ptr<tm::ImageReader> reader = tm::ReadImage(file);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->GetWidth(), 4u);
        EXPECT_EQ(reader->GetHeight(), 4u);
        EXPECT_EQ(reader->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8X8);
        EXPECT_EQ(ReadAll(reader), Bytes(64, 0));
        EXPECT_FALSE(reader->AsSequence());
    }
    EXPECT_TRUE(log.Contains("W: ReadImage: cannot decode a.tif, showing a black image"));
}

TEST(ReadImageTest, OtherTypesAreDecodedWholeInBlueGreenRedOrder) {
    const Pixels rgb = Gradient(5, 3, 3);
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(EncodeWithFreeImage(FIF_BMP, rgb)));
    ASSERT_EQ(reader->GetWidth(), 5u);
    EXPECT_EQ(reader->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8);
    EXPECT_EQ(reader->GetDataSize(), 16u * 3);
    const Bytes out = ReadAll(reader);
    const uint8_t* source = rgb.bytes.data() + (2 * 5 + 4) * 3;  // pixel (4, 2)
    EXPECT_EQ(out[2 * 16 + 4 * 3 + 0], source[2]);
    EXPECT_EQ(out[2 * 16 + 4 * 3 + 2], source[0]);
}

TEST(BitmapReaderTest, FormatZeroThrows) {
    shared_ptr<tm::Bitmap> none(new tm::Bitmap(2, 2, tm::SPF_UNKNOWN));
    try {
        shared_ptr<tm::ImageReader> reader(new tm::BitmapReader(none));
        FAIL() << "no exception";
    } catch (const tm::Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: m_PixelFormat.GetFormat() != SPF_UNKNOWN");
    }
}

// ---- JPEG

TEST(JPEGReaderTest, GrayAndRgbLayouts) {
    struct Row {
        uint32_t channels;
        int32_t format;
        uint32_t stride;
    } rows[] = {{1, tm::SPF_A8, 8}, {3, tm::SPF_R8G8B8X8, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channels);
        const Pixels source = Gradient(5, 4, row.channels);
        shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(EncodeJpeg(source)));
        EXPECT_EQ(reader->GetPixelFormat().GetFormat(), row.format);
        EXPECT_EQ(reader->GetWidth(), 5u);
        EXPECT_EQ(reader->GetStoredHeight(), 4u);
        EXPECT_EQ(reader->GetDataSize(), row.stride * 4);
        const Bytes out = ReadAll(reader);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 5; ++x) {
                const uint8_t* s = source.bytes.data() + (y * 5 + x) * row.channels;
                const size_t at = y * row.stride + x * (row.channels == 1 ? 1 : 4);
                if (row.channels == 1) {
                    ExpectNear(out, at, {s[0]}, 6, "gray");
                } else {
                    ExpectNear(out, at, {s[0], s[1], s[2]}, 12, "rgb");
                    EXPECT_EQ(out[at + 3], 255);
                }
            }
    }
}

TEST(JPEGReaderTest, ProgressiveFileFedInTwoHalves) {
    const Pixels source = Gradient(64, 32, 3);
    const Bytes jpeg = EncodeJpeg(source, JpegOptions{true});
    const int scans = CountMarkers(jpeg, 0xDA);
    ASSERT_GT(scans, 2);
    // The first half: the header and the start of the first scan.
    const size_t firstScan = FindMarker(jpeg, 0xDA);
    shared_ptr<GrowingFile> file(new GrowingFile(Bytes(jpeg.begin(), jpeg.begin() + firstScan + 20)));
    shared_ptr<tm::IJPEGReader> reader = tm::CreateJPEGReader(file);
    EXPECT_TRUE(reader->ReadHeader());
    EXPECT_EQ(reader->GetWidth(), 64u);
    EXPECT_EQ(reader->GetAvailableScans(), 0);
    Bytes out(reader->GetDataSize(), 0xEE);
    {
        LogCapture log;
        reader->ReadBuffer(out.data(), uint32_t(out.size()));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"E: Jpeg: no available scans"});
    }
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));

    // Then a middle part (the data moves), then the rest.
    const size_t middle = jpeg.size() / 2;
    file->Append(jpeg.data() + firstScan + 20, middle - firstScan - 20);
    const int partial = reader->GetAvailableScans();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, scans);
    file->Append(jpeg.data() + middle, jpeg.size() - middle);
    EXPECT_EQ(reader->GetAvailableScans(), scans);
    reader->ReadBuffer(out.data(), uint32_t(out.size()));
    for (uint32_t y = 0; y < 32; y += 7)
        for (uint32_t x = 0; x < 64; x += 9) {
            const uint8_t* s = source.bytes.data() + (y * 64 + x) * 3;
            ExpectNear(out, y * 256 + x * 4, {s[0], s[1], s[2], 255}, 12, "last scan");
        }
}

TEST(JPEGReaderTest, EveryScanCanBeShownWhileTheFileGrows) {
    const Bytes jpeg = EncodeJpeg(Gradient(40, 24, 3), JpegOptions{true});
    shared_ptr<GrowingFile> file(new GrowingFile);
    shared_ptr<tm::IJPEGReader> reader = tm::CreateJPEGReader(file);
    EXPECT_FALSE(reader->ReadHeader());
    Bytes out(size_t(40 * 4 * 24));
    int last = 0;
    for (size_t at = 0; at < jpeg.size(); at += 97) {
        file->Append(jpeg.data() + at, std::min<size_t>(97, jpeg.size() - at));
        const int scans = reader->GetAvailableScans();
        EXPECT_GE(scans, last);
        last = scans;
        if (scans > 0) reader->ReadBuffer(out.data(), uint32_t(out.size()));
    }
    EXPECT_EQ(last, CountMarkers(jpeg, 0xDA));
}

TEST(JPEGReaderTest, LibjpegErrorsFailTheReaderCleanly) {
    Bytes jpeg = EncodeJpeg(Gradient(8, 8, 3));
    const size_t sof = FindMarker(jpeg, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 2] = 12;  // sample precision
    LogCapture log;
    shared_ptr<tm::IJPEGReader> reader = tm::CreateJPEGReader(FileOf(jpeg));
    EXPECT_FALSE(reader->ReadHeader());
    EXPECT_EQ(reader->GetAvailableScans(), 0);
    EXPECT_EQ(reader->GetDataSize(), 0u);
    EXPECT_TRUE(log.ContainsText("I: Unsupported JPEG data precision 12"));
}

TEST(JPEGReaderTest, ImagesBeyondThe32BitDataSizeAreRefused) {
    Bytes jpeg = EncodeJpeg(Gradient(8, 8, 3));
    const size_t sof = FindMarker(jpeg, 0xC0);
    for (size_t i : {sof + 3, sof + 5}) jpeg[i] = 0xFD, jpeg[i + 1] = 0xE8;  // 65000 x 65000
    LogCapture log;
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(jpeg));
    EXPECT_EQ(reader->GetDataSize(), 0u);
    EXPECT_EQ(reader->GetWidth(), 0u);
    EXPECT_TRUE(log.Contains("E: Jpeg: image too large: 65000 x 65000"));
}

// ---- PNG

Bytes Png(uint32_t width, uint32_t height, const std::vector<Bytes>& rows, const PngOptions& options) {
    return EncodePng(width, height, rows, options);
}

TEST(PNGReaderTest, PaletteImagesDeliverRgba) {
    PngOptions options = PngType(PNG_COLOR_TYPE_PALETTE);
    options.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    const std::vector<Bytes> rows = {{0, 1, 2}, {2, 1, 0}};
    shared_ptr<tm::ImageReader> plain = tm::ReadImage(FileOf(Png(3, 2, rows, options)));
    EXPECT_EQ(plain->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8A8);
    EXPECT_EQ(ReadAll(plain), (Bytes{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255,  //
                                     70, 80, 90, 255, 40, 50, 60, 255, 10, 20, 30, 255}));
    options.paletteAlpha = {0, 128};
    const Bytes out = ReadAll(tm::ReadImage(FileOf(Png(3, 2, rows, options))));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), (Bytes{10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}));
}

TEST(PNGReaderTest, GrayAndRgbLayouts) {
    const Pixels gray = Gradient(5, 2, 1), rgb = Gradient(5, 2, 3), ga = Gradient(5, 2, 2);
    struct Row {
        Bytes png;
        int32_t format;
        uint32_t stride;
        std::function<Bytes(uint32_t, uint32_t)> expected;  // pixel bytes
    } rows[] = {
        {Png(5, 2, RowsOf(gray), PngType(PNG_COLOR_TYPE_GRAY)), tm::SPF_A8, 8,
         [&](uint32_t x, uint32_t y) { return Bytes{gray.bytes[y * 5 + x]}; }},
        {Png(5, 2, RowsOf(rgb), PngType(PNG_COLOR_TYPE_RGB)), tm::SPF_R8G8B8X8, 20,
         [&](uint32_t x, uint32_t y) {
             const uint8_t* s = &rgb.bytes[(y * 5 + x) * 3];
             return Bytes{s[0], s[1], s[2], 255};
         }},
        {Png(5, 2, RowsOf(ga), PngType(PNG_COLOR_TYPE_GRAY_ALPHA)), tm::SPF_R8G8B8A8, 20,
         [&](uint32_t x, uint32_t y) {
             const uint8_t* s = &ga.bytes[(y * 5 + x) * 2];
             return Bytes{s[0], s[0], s[0], s[1]};
         }},
    };
    for (const Row& row : rows) {
        shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(row.png));
        EXPECT_EQ(reader->GetPixelFormat().GetFormat(), row.format);
        EXPECT_EQ(reader->GetDataSize(), row.stride * 2);
        const Bytes out = ReadAll(reader);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 5; ++x) {
                const Bytes e = row.expected(x, y);
                EXPECT_EQ(Bytes(out.begin() + y * row.stride + x * e.size(),
                                out.begin() + y * row.stride + (x + 1) * e.size()),
                          e)
                    << "format " << row.format << " pixel " << x << "," << y;
            }
    }
}

// Gray keys at every depth: samples equal to the key, and only those, get alpha 0.
TEST(PNGReaderTest, GrayKeysAreScaledWithTheSamples) {
    struct Row {
        int depth;
        uint16_t key;
        Bytes packedRow;     // four samples
        Bytes expectedGray;  // delivered gray bytes
        Bytes expectedAlpha;
    } rows[] = {
        {1, 1, {0b01010000}, {0, 255, 0, 255}, {255, 0, 255, 0}},
        {2, 2, {0b00011011}, {0, 85, 170, 255}, {255, 255, 0, 255}},
        {4, 15, {0x0F, 0x7F}, {0, 255, 119, 255}, {255, 0, 255, 0}},
        {8, 0, {0, 1, 255, 0}, {0, 1, 255, 0}, {0, 255, 255, 0}},
        {16, 0x1234, {0x12, 0x34, 0x12, 0xFF, 0x00, 0x34, 0x12, 0x34}, {0x12, 0x12, 0x00, 0x12}, {0, 255, 255, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.depth);
        PngOptions options = PngType(PNG_COLOR_TYPE_GRAY, row.depth);
        options.keyed = true;
        options.key.gray = row.key;
        shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(Png(4, 1, {row.packedRow}, options)));
        ASSERT_EQ(reader->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8A8);
        const Bytes out = ReadAll(reader);
        for (size_t x = 0; x < 4; ++x) {
            EXPECT_EQ(out[x * 4], row.expectedGray[x]) << x;
            EXPECT_EQ(out[x * 4 + 2], row.expectedGray[x]) << x;
            EXPECT_EQ(out[x * 4 + 3], row.expectedAlpha[x]) << x;
        }
    }
}

TEST(PNGReaderTest, RgbKeysAt8And16Bits) {
    PngOptions options = PngType(PNG_COLOR_TYPE_RGB);
    options.keyed = true;
    options.key = {0, 1, 2, 3, 0};
    Bytes out = ReadAll(tm::ReadImage(FileOf(Png(2, 1, {{1, 2, 3, 1, 2, 4}}, options))));
    EXPECT_EQ(out, (Bytes{1, 2, 3, 0, 1, 2, 4, 255}));

    options.depth = 16;
    options.key = {0, 0x0102, 0x0304, 0x0506, 0};
    const Bytes row = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x07};
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(Png(2, 1, {row}, options)));
    EXPECT_EQ(reader->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8A8);
    out = ReadAll(reader);
    EXPECT_EQ(out, (Bytes{1, 3, 5, 0, 1, 3, 5, 255}));
}

TEST(PNGReaderTest, InterlacedImagesMatchTheirPlainForm) {
    const Pixels rgb = Gradient(13, 11, 3), ga = Gradient(13, 11, 2);
    for (const auto& [pixels, type] : {std::pair{rgb, PNG_COLOR_TYPE_RGB}, std::pair{ga, PNG_COLOR_TYPE_GRAY_ALPHA}}) {
        const Bytes plain = ReadAll(tm::ReadImage(FileOf(Png(13, 11, RowsOf(pixels), PngType(type)))));
        const Bytes interlaced =
            ReadAll(tm::ReadImage(FileOf(Png(13, 11, RowsOf(pixels), PngType(type, 8, true)))));
        EXPECT_EQ(interlaced, plain) << "colour type " << type;
    }
}

TEST(PNGReaderTest, TruncatedFilesDeliverWhatWasReadAndLog) {
    Pixels rgb = Gradient(128, 128, 3);
    uint32_t seed = 1;
    for (uint8_t& b : rgb.bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);  // incompressible
    Bytes png = Png(128, 128, RowsOf(rgb), PngOptions());
    png.resize(png.size() / 2);
    LogCapture log;
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(png));
    EXPECT_EQ(reader->GetWidth(), 128u);
    const Bytes out = ReadAll(reader);
    EXPECT_TRUE(log.ContainsText("W: PNG: Read Error")) << log.Text();
    EXPECT_FALSE(log.ContainsText("E: ")) << log.Text();
    EXPECT_EQ(out[0], rgb.bytes[0]);
    EXPECT_EQ(out.back(), 0xEE);
}

// A PNG header (with a stub IDAT) of any size, CRCs included.
Bytes PngHeader(uint32_t width, uint32_t height, uint8_t colorType) {
    auto crc = [](const uint8_t* data, size_t size) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < size; ++i) {
            c ^= data[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        return ~c;
    };
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&](const char* type, Bytes body) {
        const uint32_t n = uint32_t(body.size());
        out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        const uint32_t c = crc(typed.data(), typed.size());
        out.insert(out.end(), typed.begin(), typed.end());
        out.insert(out.end(), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    };
    chunk("IHDR", {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                   uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height), 8, colorType,
                   0, 0, 0});
    chunk("IDAT", {0x78, 0x9C});
    return out;
}

TEST(PNGReaderTest, ImagesBeyondThe32BitDataSizeAreRefused) {
    LogCapture log;
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(PngHeader(40000, 40000, PNG_COLOR_TYPE_RGBA)));
    EXPECT_EQ(reader->GetDataSize(), 0u);
    EXPECT_EQ(reader->GetWidth(), 0u);
    EXPECT_TRUE(log.Contains("E: PNG: image too large: 40000 x 40000")) << log.Text();
    Bytes probe(16, 0xEE);
    reader->ReadBuffer(probe.data(), uint32_t(probe.size()));
    EXPECT_EQ(probe, Bytes(16, 0xEE));
}

// ---- GIF

TEST(GIFReaderTest, FramesAreComposedWithTheirDisposal) {
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(CommittedGif()));
    shared_ptr<tm::SequenceImageReader> gif = reader->AsSequence();
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif.get(), reader.get());
    ASSERT_EQ(gif->GetFrameCount(), 4);
    EXPECT_EQ(gif->GetWidth(), 4u);
    EXPECT_EQ(gif->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8A8);
    EXPECT_EQ(gif->GetDataSize(), 64u);

    auto pixel = [&](int frame, int x, int y) {
        gif->SetFrame(frame);
        const Bytes out = ReadAll(reader);
        return Bytes(out.begin() + (y * 4 + x) * 4, out.begin() + (y * 4 + x + 1) * 4);
    };
    const Bytes red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255};
    const Bytes white = {255, 255, 255, 255};  // the background colour
    EXPECT_EQ(pixel(0, 2, 1), red);
    EXPECT_EQ(pixel(1, 1, 1), green);
    EXPECT_EQ(pixel(1, 2, 1), white);  // transparent, disposal 2
    EXPECT_EQ(pixel(1, 0, 0), red);
    EXPECT_EQ(pixel(2, 0, 0), red);  // transparent, disposal 3: the previous frame
    EXPECT_EQ(pixel(2, 1, 0), blue);
    EXPECT_EQ(pixel(2, 2, 1), white);
    // A 3 x 3 frame at (2, 2), cut to the canvas, its transparent pixel inside.
    EXPECT_EQ(pixel(3, 2, 2), blue);
    EXPECT_EQ(pixel(3, 3, 2), white);
    EXPECT_EQ(pixel(3, 3, 3), blue);
    EXPECT_EQ(pixel(3, 1, 1), blue);
    EXPECT_EQ(pixel(3, 0, 3), red);

    struct Row {
        int index, frame, time;
    } rows[] = {{0, 0, 100}, {3, 3, 400}, {4, 0, 100}, {9, 1, 200}, {-1, 3, 400}};
    for (const Row& row : rows) {
        gif->SetFrame(row.index);
        EXPECT_EQ(gif->GetFrame(), row.frame) << row.index;
        EXPECT_EQ(gif->GetFrameTime(), row.time) << row.index;
    }
}

TEST(GIFReaderTest, FramesOutsideTheCanvasRepeatThePreviousFrame) {
    const Bytes gif = EncodeGif(2, 2, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}}, 0,
                                {{0, 0, 2, 2, 5, 1, -1, Bytes(4, 1)}, {2, 0, 3, 2, 5, 1, -1, Bytes(6, 2)},
                                 {60000, 60000, 1, 1, 5, 1, -1, Bytes(1, 2)}});
    shared_ptr<tm::GIFReader> reader = tm::CreateGIFeader(FileOf(gif));
    ASSERT_EQ(reader->GetFrameCount(), 3);
    for (int frame : {1, 2}) {
        reader->SetFrame(frame);
        EXPECT_EQ(ReadAll(reader), (Bytes{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255})) << frame;
    }
}

TEST(GIFReaderTest, BrokenFilesGiveAnEmptySequence) {
    Bytes gif = CommittedGif();
    gif.resize(13);
    shared_ptr<tm::GIFReader> reader = tm::CreateGIFeader(FileOf(gif));
    EXPECT_EQ(reader->GetFrameCount(), 0);
    reader->SetFrame(3);
    EXPECT_EQ(reader->GetDataSize(), 0u);
    Bytes probe(4, 0xEE);
    reader->ReadBuffer(probe.data(), 4);
    EXPECT_EQ(probe, Bytes(4, 0xEE));
}

// ---- every reader

TEST(ImageReadersTest, ReadBufferNeverWritesPastTheSizeGiven) {
    const Pixels rgb = Gradient(7, 5, 3);
    const std::pair<const char*, Bytes> files[] = {
        {"jpeg", EncodeJpeg(rgb)},
        {"progressive jpeg", EncodeJpeg(rgb, JpegOptions{true})},
        {"png", Png(7, 5, RowsOf(rgb), PngOptions())},
        {"interlaced png", Png(7, 5, RowsOf(rgb), PngType(PNG_COLOR_TYPE_RGB, 8, true))},
        {"gif", CommittedGif()},
        {"bmp", EncodeWithFreeImage(FIF_BMP, rgb)},
    };
    for (const auto& [name, bytes] : files) {
        shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(bytes));
        const Bytes whole = ReadAll(reader);
        for (uint32_t size : {0u, 1u, reader->GetDataSize() / 2 + 3, reader->GetDataSize() - 1}) {
            Bytes out(reader->GetDataSize() + 8, 0xEE);
            reader->ReadBuffer(out.data(), size);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + size), Bytes(whole.begin(), whole.begin() + size))
                << name << " " << size;
            EXPECT_EQ(Bytes(out.begin() + size, out.end()), Bytes(out.size() - size, 0xEE)) << name << " " << size;
        }
    }
}

}  // namespace
}  // namespace mirel
