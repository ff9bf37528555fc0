// The image readers and tm::ReadImage on files made by libjpeg, libpng,
// FreeImage and the committed animated GIF.

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "Core/Exception.h"
#include "TestSupport/HeapPeak.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace mirel {
namespace {

using tm::shared_ptr;

// The initialiser is what matters: it runs during static initialisation, before the tests start,
// and hands the environment to googletest, which owns and deletes it. The variable itself is only
// there to make the call at namespace scope.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// Prefills with 0xEE so that bytes the reader leaves alone stand out from delivered zeros. The
// result of ReadBuffer is dropped here; tests that care about success call it themselves. A reader
// of size 0 gives an empty vector.
Bytes ReadAll(const shared_ptr<tm::ImageReader>& reader) {
    Bytes out(reader->GetDataSize(), 0xEE);
    reader->ReadBuffer(out.data(), uint32_t(out.size()));
    return out;
}

// Offset of the first byte after marker FF `code`, or npos.
size_t FindMarker(const Bytes& jpeg, uint8_t code, size_t from = 0) {
    // A plain byte scan that doesn't walk the segments, so the same pair inside a payload would
    // match too. The bound `i + 1` keeps the second byte in range and makes an empty file give
    // npos.
    for (size_t i = from; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i + 2;
    return std::string::npos;
}

// Each search resumes at the offset just after the last match, so no marker is counted twice.
int CountMarkers(const Bytes& jpeg, uint8_t code) {
    int n = 0;
    for (size_t at = FindMarker(jpeg, code); at != std::string::npos; at = FindMarker(jpeg, code, at)) ++n;
    return n;
}

// Compares consecutive bytes from `offset` as ints, so that differences can be negative. There is
// no bounds check: offset plus the number of expected values must fit in `actual`.
void ExpectNear(const Bytes& actual, size_t offset, std::initializer_list<int> expected, int tolerance,
                const char* what) {
    size_t i = offset;
    for (int e : expected) {
        EXPECT_NEAR(int(actual[i]), e, tolerance) << what << " byte " << i;
        ++i;
    }
}

// GetImageFormat goes by the leading bytes alone: three bytes of a JPEG are too few and give NONE,
// while four unknown bytes give OTHER, and so does a GIF. GetImageFormatExt tells GIF apart.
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
    // A null pointer has to win over the nonzero size beside it.
    EXPECT_EQ(tm::GetImageFormat(nullptr, 10), tm::IMAGE_FORMAT_NONE);

    const Pixels rgb = Gradient(8, 8, 3);
    const Bytes jpeg = EncodeJpeg(rgb), png = EncodePng(8, 8, RowsOf(rgb), PngOptions()), gif = CommittedGif();
    const Bytes bmp = EncodeWithFreeImage(FIF_BMP, rgb);
    EXPECT_EQ(tm::GetImageFormatExt(jpeg.data(), uint32_t(jpeg.size())), tm::IMAGE_FORMAT_JPEG);
    EXPECT_EQ(tm::GetImageFormatExt(png.data(), uint32_t(png.size())), tm::IMAGE_FORMAT_PNG);
    EXPECT_EQ(tm::GetImageFormatExt(gif.data(), uint32_t(gif.size())), tm::IMAGE_FORMAT_GIF);
    // FreeImage can decode this BMP, yet the probe gives it no format of its own, so NONE here
    // doesn't mean undecodable.
    EXPECT_EQ(tm::GetImageFormatExt(bmp.data(), uint32_t(bmp.size())), tm::IMAGE_FORMAT_NONE);
    EXPECT_EQ(tm::GetImageFormatExt(nullptr, 0), tm::IMAGE_FORMAT_NONE);
}

// A 2 x 2 RGB Photoshop file with no resources and raw pixels.
Bytes Psd() {
    // The 26-byte header, big-endian: signature, version 1, six reserved bytes, 3 channels, height
    // 2, width 2, 8 bits a channel, colour mode 3 (RGB).
    Bytes psd = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 2, 0, 8, 0, 3};
    // Three 4-byte section lengths of zero, then a 2-byte compression code of 0.
    psd.resize(psd.size() + 12 + 2, 0);  // colour data, resources, layers: empty; raw pixels
    // One byte for each sample: 2 x 2 pixels x 3 channels = 12.
    psd.resize(psd.size() + 12, 0x80);
    return psd;
}

TEST(ReadImageTest, UndecodableFilesGiveTheBlackPlaceholder) {
    const Bytes tiff = EncodeWithFreeImage(FIF_TIFF, Gradient(6, 6, 3));
    // An empty encoding would also end in the placeholder, and the TIFF case would then prove
    // nothing.
    ASSERT_FALSE(tiff.empty());
    LogCapture log;
    // TIFF and Photoshop files are not among FreeImage's plug-ins.
    for (const auto& file : {FileOf({}, "empty.png"), FileOf(tiff, "a.tif"), FileOf(Psd(), "a.psd"),
                             FileOf({1, 2, 3, 4, 5}, "junk"), shared_ptr<tm::FileInMemory>()}) {
        // Even an empty file and a null file pointer must give a reader, so callers can upload its
        // pixels without a null check.
        shared_ptr<tm::ImageReader> reader = tm::ReadImage(file);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->GetWidth(), 4u);
        EXPECT_EQ(reader->GetHeight(), 4u);
        EXPECT_EQ(reader->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8X8);
        // 4 x 4 pixels of 4 bytes are 64, all zero including the fourth byte. ReadAll prefills
        // with 0xEE, so the zeros were really written.
        EXPECT_EQ(ReadAll(reader), Bytes(64, 0));
        EXPECT_FALSE(reader->AsSequence());
    }
    EXPECT_TRUE(log.Contains("W: ReadImage: cannot decode a.tif, showing a black image"));
    EXPECT_TRUE(log.Contains("W: ReadImage: cannot decode a.psd, showing a black image"));
}

// Rows are padded to a multiple of 4 bytes: 5 pixels x 3 bytes = 15, stored as 16, and three rows
// make 48.
TEST(ReadImageTest, OtherTypesAreDecodedWholeInBlueGreenRedOrder) {
    const Pixels rgb = Gradient(5, 3, 3);
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(EncodeWithFreeImage(FIF_BMP, rgb)));
    ASSERT_EQ(reader->GetWidth(), 5u);
    EXPECT_EQ(reader->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8);
    EXPECT_EQ(reader->GetDataSize(), 16u * 3);
    const Bytes out = ReadAll(reader);
    // The source is unpadded, so the pixel starts at 14 x 3 = 42 there but at 2 x 16 + 12 = 44 in
    // the output. Output byte 44 holds blue, source byte 2 of the pixel, although the format's
    // name puts R first.
    const uint8_t* source = rgb.bytes.data() + (2 * 5 + 4) * 3;  // pixel (4, 2)
    EXPECT_EQ(out[2 * 16 + 4 * 3 + 0], source[2]);
    EXPECT_EQ(out[2 * 16 + 4 * 3 + 2], source[0]);
}

// The constructor itself must throw. The expected message quotes the checked expression, so
// renaming that member or rewording the check changes this text as well.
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
    // Gray is delivered as one byte a pixel with rows padded to 4 bytes, 5 becoming 8; RGB is
    // widened to four bytes a pixel, 5 x 4 = 20, which needs no padding.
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
                // Steps by stride and delivered pixel size, not by source channels: pixel (2, 1)
                // is at 8 + 2 = 10 for gray and 20 + 8 = 28 for RGB.
                const size_t at = y * row.stride + x * (row.channels == 1 ? 1 : 4);
                if (row.channels == 1) {
                    // JPEG is lossy, so samples are compared within a tolerance. Colour gets a
                    // wider one because it also passes through conversion to luma and chroma and
                    // back.
                    ExpectNear(out, at, {s[0]}, 6, "gray");
                } else {
                    ExpectNear(out, at, {s[0], s[1], s[2]}, 12, "rgb");
                    // The fourth byte isn't in the file; the reader fills it, so it must be exact.
                    EXPECT_EQ(out[at + 3], 255);
                }
            }
    }
}

// Follows one reader through three states of a growing file: header only, some scans complete, all
// scans complete. The reader is kept throughout, so it must resume from what it has already
// parsed.
TEST(JPEGReaderTest, ProgressiveFileFedInTwoHalves) {
    const Pixels source = Gradient(64, 32, 3);
    const Bytes jpeg = EncodeJpeg(source, JpegOptions{true});
    // FF DA opens a scan, so this count is the number of scans the reader should finally report.
    const int scans = CountMarkers(jpeg, 0xDA);
    // With very few scans, the middle cut below might not leave a count strictly between none and
    // all.
    ASSERT_GT(scans, 2);
    // The first half: the header and the start of the first scan.
    const size_t firstScan = FindMarker(jpeg, 0xDA);
    // The 20 bytes past the marker cut the file inside the first scan: the header can be read, but
    // no scan is complete.
    shared_ptr<GrowingFile> file(new GrowingFile(Bytes(jpeg.begin(), jpeg.begin() + firstScan + 20)));
    shared_ptr<tm::IJPEGReader> reader = tm::CreateJPEGReader(file);
    EXPECT_TRUE(reader->ReadHeader());
    EXPECT_EQ(reader->GetWidth(), 64u);
    EXPECT_EQ(reader->GetAvailableScans(), 0);
    // The size is known from the header alone, so the buffer can be allocated before there are any
    // pixels.
    Bytes out(reader->GetDataSize(), 0xEE);
    {
        LogCapture log;
        // Reading too early must fail, log exactly one line and leave the buffer as it was, which
        // the 0xEE check after this block confirms.
        EXPECT_FALSE(reader->ReadBuffer(out.data(), uint32_t(out.size())));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"E: Jpeg: no available scans"});
    }
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));

    // Then a middle part (the data moves), then the rest.
    const size_t middle = jpeg.size() / 2;
    // The lengths are unsigned, so the middle of the file must lie past the first cut. The three
    // pieces join without gap or overlap: up to firstScan + 20, up to middle, then to the end.
    file->Append(jpeg.data() + firstScan + 20, middle - firstScan - 20);
    const int partial = reader->GetAvailableScans();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, scans);
    file->Append(jpeg.data() + middle, jpeg.size() - middle);
    EXPECT_EQ(reader->GetAvailableScans(), scans);
    EXPECT_TRUE(reader->ReadBuffer(out.data(), uint32_t(out.size())));
    // A sparse sample is enough; steps of 9 from 0 reach the last column, 63. The output stride is
    // 64 x 4 = 256.
    for (uint32_t y = 0; y < 32; y += 7)
        for (uint32_t x = 0; x < 64; x += 9) {
            const uint8_t* s = source.bytes.data() + (y * 64 + x) * 3;
            ExpectNear(out, y * 256 + x * 4, {s[0], s[1], s[2], 255}, 12, "last scan");
        }
}

// Feeds the file in small pieces and decodes after each one that leaves a scan available, so
// showing an early scan must not stop the reader from taking in later ones.
TEST(JPEGReaderTest, EveryScanCanBeShownWhileTheFileGrows) {
    const Bytes jpeg = EncodeJpeg(Gradient(40, 24, 3), JpegOptions{true});
    shared_ptr<GrowingFile> file(new GrowingFile);
    shared_ptr<tm::IJPEGReader> reader = tm::CreateJPEGReader(file);
    // With no bytes at all the header can't be read yet, but that must not put the reader into a
    // lasting failed state.
    EXPECT_FALSE(reader->ReadHeader());
    // GetDataSize has no header to go by at this point, so the size is worked out by hand: 40
    // pixels x 4 bytes x 24 rows = 3840.
    Bytes out(size_t(40 * 4 * 24));
    int last = 0;
    // Pieces of 97 bytes let cuts fall inside segments and scan data; `min` shortens the last
    // piece.
    for (size_t at = 0; at < jpeg.size(); at += 97) {
        file->Append(jpeg.data() + at, std::min<size_t>(97, jpeg.size() - at));
        const int scans = reader->GetAvailableScans();
        // The count may stand still while a scan is incomplete but must never fall.
        EXPECT_GE(scans, last);
        last = scans;
        if (scans > 0) reader->ReadBuffer(out.data(), uint32_t(out.size()));
    }
    EXPECT_EQ(last, CountMarkers(jpeg, 0xDA));
}

// libjpeg reports a fatal error through its error handler, which must not return. The reader has
// to turn that into a plain false and then answer later queries with zeros.
TEST(JPEGReaderTest, LibjpegErrorsFailTheReaderCleanly) {
    Bytes jpeg = EncodeJpeg(Gradient(8, 8, 3));
    const size_t sof = FindMarker(jpeg, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    // FindMarker returns the offset of the segment length; the precision byte follows those two
    // bytes. The file was encoded with 8-bit samples, so 12 is refused while the header is read.
    jpeg[sof + 2] = 12;  // sample precision
    LogCapture log;
    shared_ptr<tm::IJPEGReader> reader = tm::CreateJPEGReader(FileOf(jpeg));
    EXPECT_FALSE(reader->ReadHeader());
    EXPECT_EQ(reader->GetAvailableScans(), 0);
    EXPECT_EQ(reader->GetDataSize(), 0u);
    EXPECT_TRUE(log.ContainsText("I: Unsupported JPEG data precision 12"));
}

// ---- PNG

Bytes Png(uint32_t width, uint32_t height, const std::vector<Bytes>& rows, const PngOptions& options) {
    return EncodePng(width, height, rows, options);
}

// Indices are expanded to colours, and the output has an alpha channel even when the file has no
// transparency; alpha is then 255.
TEST(PNGReaderTest, PaletteImagesDeliverRgba) {
    PngOptions options = PngType(PNG_COLOR_TYPE_PALETTE);
    options.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    const std::vector<Bytes> rows = {{0, 1, 2}, {2, 1, 0}};
    shared_ptr<tm::ImageReader> plain = tm::ReadImage(FileOf(Png(3, 2, rows, options)));
    EXPECT_EQ(plain->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8A8);
    EXPECT_EQ(ReadAll(plain), (Bytes{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255,  //
                                     70, 80, 90, 255, 40, 50, 60, 255, 10, 20, 30, 255}));
    // The alpha table may be shorter than the palette: entries 0 and 1 get 0 and 128, and entry 2,
    // which has none, stays opaque.
    options.paletteAlpha = {0, 128};
    const Bytes out = ReadAll(tm::ReadImage(FileOf(Png(3, 2, rows, options))));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), (Bytes{10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}));
}

// Same padding as the JPEG layouts: 5 gray bytes become 8, and four-byte pixels take 20. PNG is
// lossless, so the bytes must match exactly.
TEST(PNGReaderTest, GrayAndRgbLayouts) {
    const Pixels gray = Gradient(5, 2, 1), rgb = Gradient(5, 2, 3), ga = Gradient(5, 2, 2);
    struct Row {
        Bytes png;
        int32_t format;
        uint32_t stride;
        // Returns one delivered pixel; the length of the result, 1 or 4, also serves below as the
        // pixel size when finding the bytes in a row. The lambdas refer to the images above, which
        // must outlive the table.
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
             // Gray is repeated into red, green and blue, and the file's alpha becomes the fourth
             // byte.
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
                // For the gray row, pixel (4, 1) is the single byte at 1 x 8 + 4 = 12; for a
                // four-byte row it is the bytes from 20 + 16 = 36 up to 40.
                EXPECT_EQ(Bytes(out.begin() + y * row.stride + x * e.size(),
                                out.begin() + y * row.stride + (x + 1) * e.size()),
                          e)
                    << "format " << row.format << " pixel " << x << "," << y;
            }
    }
}

// Gray keys at every depth: samples equal to the key, and only those, get alpha 0.
TEST(PNGReaderTest, GrayKeysAreScaledWithTheSamples) {
    // Keys are given at the file's depth, while samples are delivered stretched to 0..255: times
    // 255, 85 and 17 at depths 1, 2 and 4. At depth 4 the samples 0, 15, 7, 15 give 0, 255, 119,
    // 255, and key 15 clears the second and fourth. At 16 bits only the high byte is delivered:
    // 0x1234 and 0x12FF both give 0x12, but only the first equals the key, so the comparison needs
    // all 16 bits.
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
        // A keyed gray image needs somewhere to put its transparency, so it comes as RGBA where
        // plain gray comes as SPF_A8.
        ASSERT_EQ(reader->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8A8);
        const Bytes out = ReadAll(reader);
        for (size_t x = 0; x < 4; ++x) {
            EXPECT_EQ(out[x * 4], row.expectedGray[x]) << x;
            EXPECT_EQ(out[x * 4 + 2], row.expectedGray[x]) << x;
            EXPECT_EQ(out[x * 4 + 3], row.expectedAlpha[x]) << x;
        }
    }
}

// A pixel is transparent only when all three samples equal the key; here the second pixel differs
// in blue alone.
TEST(PNGReaderTest, RgbKeysAt8And16Bits) {
    PngOptions options = PngType(PNG_COLOR_TYPE_RGB);
    options.keyed = true;
    // libpng's order is palette index, red, green, blue, gray; only the middle three count for an
    // RGB image.
    options.key = {0, 1, 2, 3, 0};
    Bytes out = ReadAll(tm::ReadImage(FileOf(Png(2, 1, {{1, 2, 3, 1, 2, 4}}, options))));
    EXPECT_EQ(out, (Bytes{1, 2, 3, 0, 1, 2, 4, 255}));

    options.depth = 16;
    options.key = {0, 0x0102, 0x0304, 0x0506, 0};
    // Two pixels that differ only in the low byte of blue, 0x0506 and 0x0507. Both are delivered
    // as 1, 3, 5, so a key compared after the cut to 8 bits would wrongly clear the second.
    const Bytes row = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x07};
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(Png(2, 1, {row}, options)));
    EXPECT_EQ(reader->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8A8);
    out = ReadAll(reader);
    EXPECT_EQ(out, (Bytes{1, 3, 5, 0, 1, 3, 5, 255}));
}

// The seven interlace passes work on 8 x 8 blocks. 13 x 11 is a multiple of 8 in neither
// direction, so passes end in partial blocks at the right and bottom edges.
TEST(PNGReaderTest, InterlacedImagesMatchTheirPlainForm) {
    const Pixels rgb = Gradient(13, 11, 3), ga = Gradient(13, 11, 2);
    for (const auto& [pixels, type] : {std::pair{rgb, PNG_COLOR_TYPE_RGB}, std::pair{ga, PNG_COLOR_TYPE_GRAY_ALPHA}}) {
        const Bytes plain = ReadAll(tm::ReadImage(FileOf(Png(13, 11, RowsOf(pixels), PngType(type)))));
        const Bytes interlaced =
            ReadAll(tm::ReadImage(FileOf(Png(13, 11, RowsOf(pixels), PngType(type, 8, true)))));
        EXPECT_EQ(interlaced, plain) << "colour type " << type;
    }
}

// A file cut short delivers the rows it holds and says it failed: the rest of
// the buffer is not the picture.
TEST(PNGReaderTest, TruncatedFilesDeliverWhatWasReadAndLog) {
    Pixels rgb = Gradient(128, 128, 3);
    uint32_t seed = 1;
    // Takes bits 16 to 23 of a linear congruential generator with a fixed seed, so the noise is
    // the same on each run. Since it hardly compresses, half the file holds roughly half the rows;
    // a smooth picture would give no such spread.
    for (uint8_t& b : rgb.bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);  // incompressible
    Bytes png = Png(128, 128, RowsOf(rgb), PngOptions());
    Bytes whole(tm::ReadImage(FileOf(png))->GetDataSize());
    // The whole file must succeed first, so that the failure below can only come from the cut.
    EXPECT_TRUE(tm::ReadImage(FileOf(png))->ReadBuffer(whole.data(), uint32_t(whole.size())));
    png.resize(png.size() / 2);
    LogCapture log;
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(png));
    EXPECT_EQ(reader->GetWidth(), 128u);
    Bytes out(reader->GetDataSize(), 0xEE);
    // The header is intact, so the reader exists and knows its full size; the missing data shows
    // only when pixels are read.
    EXPECT_FALSE(reader->ReadBuffer(out.data(), uint32_t(out.size())));
    EXPECT_TRUE(log.ContainsText("W: PNG: Read Error")) << log.Text();
    // A short file is a warning, not an error.
    EXPECT_FALSE(log.ContainsText("E: ")) << log.Text();
    EXPECT_EQ(out[0], rgb.bytes[0]);
    // In a complete picture this last byte would be an alpha of 255; 0xEE shows the final row was
    // never written.
    EXPECT_EQ(out.back(), 0xEE);
}

// ---- GIF

TEST(GIFReaderTest, FramesAreComposedWithTheirDisposal) {
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(CommittedGif()));
    shared_ptr<tm::SequenceImageReader> gif = reader->AsSequence();
    ASSERT_TRUE(gif);
    // The sequence is another view of the same reader, not a copy: SetFrame through `gif` changes
    // what `reader` delivers, and the lambda below relies on that.
    EXPECT_EQ(gif.get(), reader.get());
    ASSERT_EQ(gif->GetFrameCount(), 4);
    EXPECT_EQ(gif->GetWidth(), 4u);
    EXPECT_EQ(gif->GetPixelFormat().GetFormat(), tm::SPF_R8G8B8A8);
    EXPECT_EQ(gif->GetDataSize(), 64u);

    // Selects a frame, reads the full canvas and cuts out one pixel: (2, 1) starts at byte (1 x 4
    // + 2) x 4 = 24. It leaves the reader on that frame, so the order of the checks below decides
    // which way the reader has to move.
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

    // An earlier frame is composed again from the first.
    EXPECT_EQ(pixel(0, 2, 1), red);
    EXPECT_EQ(pixel(1, 2, 1), white);

    // Indices wrap around the 4 frames, negative ones too: 9 becomes 1 and -1 becomes 3. GetFrame
    // returns the wrapped index, and the time belongs to that frame.
    struct Row {
        int index, frame, time;
    } rows[] = {{0, 0, 100}, {3, 3, 400}, {4, 0, 100}, {9, 1, 200}, {-1, 3, 400}};
    for (const Row& row : rows) {
        gif->SetFrame(row.index);
        EXPECT_EQ(gif->GetFrame(), row.frame) << row.index;
        EXPECT_EQ(gif->GetFrameTime(), row.time) << row.index;
    }
}

// The second frame starts at x = 2 on a canvas 2 wide and the third at (60000, 60000), so neither
// has a pixel to draw. They still count as frames and show the red canvas left by the first.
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
    // 13 bytes are the 6-byte signature and the 7-byte screen descriptor: the file still passes
    // for a GIF but has neither colours nor frames.
    gif.resize(13);
    shared_ptr<tm::GIFReader> reader = tm::CreateGIFeader(FileOf(gif));
    EXPECT_EQ(reader->GetFrameCount(), 0);
    // With no frames there is nothing to wrap the index into, yet the call must return normally.
    reader->SetFrame(3);
    EXPECT_EQ(reader->GetDataSize(), 0u);
    Bytes probe(4, 0xEE);
    reader->ReadBuffer(probe.data(), 4);
    // The buffer is larger than the reported size of 0, and nothing may be written to it.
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
        // Covers nothing, one byte, a cut inside a row and one byte short. The four-byte readers
        // of the 7 x 5 picture have 140 bytes, so the third size is 73: two rows of 28 and 17
        // bytes, ending inside a pixel.
        for (uint32_t size : {0u, 1u, reader->GetDataSize() / 2 + 3, reader->GetDataSize() - 1}) {
            // The 8 extra bytes lie past even a full picture, so an overrun is caught by the 0xEE
            // check without leaving the allocation.
            Bytes out(reader->GetDataSize() + 8, 0xEE);
            reader->ReadBuffer(out.data(), size);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + size), Bytes(whole.begin(), whole.begin() + size))
                << name << " " << size;
            EXPECT_EQ(Bytes(out.begin() + size, out.end()), Bytes(out.size() - size, 0xEE)) << name << " " << size;
        }
    }
}

// ---- the cap on what a header may claim

constexpr uint64_t kOneGigabyte = uint64_t(1) << 30;

// Digits must come in whole pairs with only spaces and newlines between them: the loop steps two
// characters at a time, and a lone last digit would carry it over the terminator.
Bytes FromHex(const char* hex) {
    Bytes out;
    for (const char* p = hex; *p;) {
        if (*p == ' ' || *p == '\n') {
            ++p;
            continue;
        }
        out.push_back(uint8_t(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Overwrites `count` bytes in place, highest first: 30000 is 0x7530, so a count of 2 writes 75 30.
// The vector isn't grown, and higher bits of the value are dropped.
void PutBigEndian(Bytes& bytes, size_t at, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * (count - 1 - i)));
}

// Always four bytes, lowest first: 30000 becomes 30 75 00 00.
void PutLittleEndian(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// A 64 x 48 JPEG whose frame header claims width x height; with full chroma
// all three components are full size (4:4:4) instead of 4:2:0.
Bytes JpegClaiming(bool progressive, uint32_t width, uint32_t height, bool fullChroma = false) {
    Bytes jpeg = EncodeJpeg(Gradient(64, 48, 3), JpegOptions{progressive});
    // Length (2), precision, height (2), width (2), component count, then id,
    // sampling, table of each component.
    const size_t sof = FindMarker(jpeg, progressive ? 0xC2 : 0xC0);
    PutBigEndian(jpeg, sof + 3, height, 2);
    PutBigEndian(jpeg, sof + 5, width, 2);
    // Byte 9 holds the first component's sampling factors, one nibble for each direction. Setting
    // 1 x 1 makes luma no denser than chroma, so all three components have the full size.
    if (fullChroma) jpeg[sof + 9] = 0x11;
    return jpeg;
}

// The CRC-32 that PNG prescribes, one bit at a time: it starts from all ones and is inverted at
// the end.
uint32_t PngCrc(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c ^= data[i];
        // `0u - (c & 1)` is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// A 16 x 16 PNG whose IHDR claims width x height, its CRC mended.
Bytes PngClaiming(uint32_t width, uint32_t height) {
    Bytes png = Png(16, 16, RowsOf(Gradient(16, 16, 3)), PngOptions());
    // After the 8-byte signature come the chunk length at 8, the type at 12, the width at 16 and
    // the height at 20; the 13 data bytes end at 29, where the CRC stands. A stale CRC would get
    // the file refused for that and not for its size.
    PutBigEndian(png, 16, width, 4);
    PutBigEndian(png, 20, height, 4);
    PutBigEndian(png, 29, PngCrc(png.data() + 12, 17), 4);  // over "IHDR" and its 13 bytes
    return png;
}

// A 24-bit BMP header of 118 bytes and no pixels.
Bytes BmpClaiming(uint32_t width, uint32_t height) {
    // File header of 14 bytes plus info header of 40: pixels would start at 54, the value stored
    // at offset 10. The remaining 64 bytes are zeros, far fewer than the claim needs.
    Bytes bmp(118, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    PutLittleEndian(bmp, 2, 118);
    PutLittleEndian(bmp, 10, 54);
    PutLittleEndian(bmp, 14, 40);
    PutLittleEndian(bmp, 18, width);
    PutLittleEndian(bmp, 22, height);
    bmp[26] = 1, bmp[28] = 24;
    return bmp;
}

// A 32-bit uncompressed DDS header and no pixels.
Bytes DdsClaiming(uint32_t width, uint32_t height) {
    // Four bytes of magic and a 124-byte header make 128. Height comes before width here, the
    // reverse of the BMP header.
    Bytes dds(128, 0);
    dds[0] = 'D', dds[1] = 'D', dds[2] = 'S', dds[3] = ' ';
    PutLittleEndian(dds, 4, 124);
    PutLittleEndian(dds, 8, 0x100F);
    PutLittleEndian(dds, 12, height);
    PutLittleEndian(dds, 16, width);
    // The pixel format block: its own size of 32, flags, 32 bits a pixel, then the red, green,
    // blue and alpha masks.
    PutLittleEndian(dds, 76, 32);
    PutLittleEndian(dds, 80, 0x41);  // RGB with alpha
    PutLittleEndian(dds, 88, 32);
    PutLittleEndian(dds, 92, 0xFF0000);
    PutLittleEndian(dds, 96, 0xFF00);
    PutLittleEndian(dds, 100, 0xFF);
    PutLittleEndian(dds, 104, 0xFF000000);
    return dds;
}

// The JPEG with `thumbnail` in an Exif segment (IFD1, JPEG compression) or
// in a JFIF extension segment, right after its start of image.
Bytes WithThumbnail(const Bytes& jpeg, const Bytes& thumbnail, bool exif) {
    Bytes body;
    if (exif) {
        // The Exif tag is followed by little-endian TIFF data, from whose start offsets are
        // counted. The first directory, at 8, has no entries; its 2-byte count and 4-byte link end
        // at 14, which is where the link points for the second directory, with 3 entries.
        body = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 14, 0, 0, 0, 3, 0};
        auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
            // Each entry is 12 bytes: tag, type (3 is a 16-bit value, 4 a 32-bit one), a count of
            // 1, then the value, all little-endian.
            body.insert(body.end(), {uint8_t(tag), uint8_t(tag >> 8), uint8_t(type), uint8_t(type >> 8), 1, 0, 0, 0});
            for (int i = 0; i < 4; ++i) body.push_back(uint8_t(value >> (8 * i)));
        };
        entry(0x0103, 3, 6);                    // compression: JPEG
        // 14 + 2 + 36 + 4 = 56: past the second directory's count, its three entries and the zero
        // link that ends the chain. The thumbnail must be appended exactly there, with nothing in
        // between.
        entry(0x0201, 4, 14 + 2 + 3 * 12 + 4);  // offset, in the TIFF data
        entry(0x0202, 4, uint32_t(thumbnail.size()));
        body.insert(body.end(), {0, 0, 0, 0});
    } else {
        // The JFIF extension tag, then 0x10, the code for a thumbnail stored as JPEG.
        body = {'J', 'F', 'X', 'X', 0, 0x10};
    }
    body.insert(body.end(), thumbnail.begin(), thumbnail.end());
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    // The length counts its own two bytes but not the marker. It is a 16-bit field, so body and
    // length together must stay within 65535 and only a small thumbnail fits.
    const uint32_t length = uint32_t(body.size() + 2);
    out.insert(out.end(), {0xFF, uint8_t(exif ? 0xE1 : 0xE0), uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The fuzzer's reproducer: FF D8 D8 is no JPEG to GetImageFormat, but
// FreeImage reads it as one whose progressive frame claims 56593 x 42761.
const char kProgressiveClaimBehindOddSignature[] = R"(
ff d8 d8 b1 4d ce d7 5f 60 ce 4d ff ff f8 00 04 40 36 d7 f8 ff 9f a0 88 00 ff 9f a0 ff ff 25 ff
3b ff ff ff ff db 00 43 00 10 0b 0c 0e 0c 0a 10 0e 0d 0e 12 11 10 13 18 28 1a 18 16 16 18 31 23
25 1d 28 3a 33 3d 3c 39 33 38 37 40 48 5c 4e 40 44 57 45 37 38 50 6d 51 57 5f 62 67 68 67 3e 4d
71 79 70 27 64 78 5c 65 67 63 ff db 00 43 01 11 12 12 18 15 18 2f 1a 1a 2f 63 42 38 42 63 63 63
63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 63 46 72
61 6d 65 4c 65 66 74 63 63 63 63 63 63 63 63 ff c2 00 11 08 a7 09 dd 11 03 01 22 00 02 11 01 03
11 01 ff c4 00 17 00 01 01 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 03 04 05 ff c4 00 17 01
00 03 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 03 04 ff da 00 0c 03 01 00 02 10 03 10 00
00 01 9e 88 d9 1c b1 aa 1f ff c4 00 19 10 00 02 03 01 00 00 00 00 00 00 00 00 00 00 00 00 00 03
01 10 11 32 ff da 00 08 01 01 00 01 05 02 48 ee 6c 89 00 00 00 00 00 00 00 00 00 00 ff ff 5f 60
00 02 90 92 24 00 ce d7 f8 ff 9f f8 ff 9f a0 c5 00 ff 9f a0 ff ff 25 77 ff 3b fc ff 01 04 ff 5f
60 00 02 90 92 24 00 f8 4d ce d7 f8 ff ff 9f a0 ff ff ff ff ff ff de 24 00 19)";

// Every way into pixels reads the header first: the streaming readers report
// no size, ReadImage's FreeImage path gives its black placeholder, LoadBitmap
// null, each with the claim in the log, and the heap never grows by much.
TEST(ImageCapTest, ClaimsPastTheCapAreRefusedBeforeAnythingOfTheirSize) {
    // The shared tail of the messages; each reader puts its own prefix before it, and LoadBitmap
    // uses the same words.
    const std::string huge = "image too large: 30000 x 30000";
    // 4096 x 4096 x 3 components x 2 bytes a coefficient = 100663296. The cap thus covers the
    // memory needed to decode, not only the pixel count.
    const std::string coefficients = "image too large: 4096 x 4096, 100663296 bytes to decode";
    const std::string bitmapHuge = "E: LoadBitmap: " + huge;
    // Serves both as the progressive file itself and as the thumbnail inside two small, valid
    // JPEGs.
    const Bytes thumbnail = JpegClaiming(true, 30000, 30000);
    struct Row {
        const char* name;
        Bytes file;
        // What ReadImage gives: 0 x 0 when the format's reader refused, the
        // black 4 x 4 placeholder for FreeImage's types.
        uint32_t readerWidth, readerHeight;
        // An empty readerLog means that ReadImage is expected to succeed, so no line is looked
        // for; bitmapLog is checked in each row.
        std::string readerLog, bitmapLog;
    } rows[] = {
        {"baseline jpeg", JpegClaiming(false, 30000, 30000), 0, 0, "E: Jpeg: " + huge, bitmapHuge},
        {"progressive jpeg", thumbnail, 0, 0, "E: Jpeg: " + huge, bitmapHuge},
        // 16 M pixels, but three full-size components take 96 MB of coefficients.
        {"progressive jpeg, 4:4:4", JpegClaiming(true, 4096, 4096, true), 0, 0, "E: Jpeg: " + coefficients,
         "E: LoadBitmap: " + coefficients},
        // The streaming reader reads no thumbnail; FreeImage would decode it.
        {"jpeg with an exif thumbnail", WithThumbnail(EncodeJpeg(Gradient(8, 8, 3)), thumbnail, true), 8, 8, "",
         bitmapHuge},
        {"jpeg with a jfif thumbnail", WithThumbnail(EncodeJpeg(Gradient(8, 8, 3)), thumbnail, false), 8, 8, "",
         bitmapHuge},
        {"png", PngClaiming(30000, 30000), 0, 0, "E: PNG: " + huge, bitmapHuge},
        {"interlaced 16-bit png",
         [] {
             Bytes png = PngClaiming(4096, 4096);
             // 16-bit RGBA takes 8 bytes a pixel: 4096 x 4096 x 8 = 134217728. These bytes belong
             // to the header chunk, so the CRC that PngClaiming wrote no longer holds and is
             // computed again.
             png[24] = 16, png[25] = PNG_COLOR_TYPE_RGBA, png[28] = 1;  // 128 MB of decoded rows
             PutBigEndian(png, 29, PngCrc(png.data() + 12, 17), 4);
             return png;
         }(),
         0, 0, "E: PNG: image too large: 4096 x 4096, 134217728 bytes to decode",
         "E: LoadBitmap: image too large: 4096 x 4096, 134217728 bytes to decode"},
        {"bmp", BmpClaiming(30000, 30000), 4, 4, bitmapHuge, bitmapHuge},
        {"dds", DdsClaiming(30000, 30000), 4, 4, bitmapHuge, bitmapHuge},
        {"gif", EncodeGif(30000, 30000, {{255, 0, 0}}, 0, {{0, 0, 30000, 30000, 5, 1, -1, Bytes(64, 0)}}), 0, 0,
         "E: GIF: " + huge, bitmapHuge},
        {"fuzzer reproducer", FromHex(kProgressiveClaimBehindOddSignature), 4, 4,
         "E: LoadBitmap: image too large: 56593 x 42761", "E: LoadBitmap: image too large: 56593 x 42761"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const shared_ptr<tm::FileInMemory> file = FileOf(row.file, row.name);
        // Made anew for each row, so a line logged for an earlier format can't satisfy this one.
        // The file is built before the heap measurement starts and isn't part of it.
        LogCapture log;
        HeapPeak peak;
        shared_ptr<tm::ImageReader> reader = tm::ReadImage(file);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->GetWidth(), row.readerWidth);
        EXPECT_EQ(reader->GetHeight(), row.readerHeight);
        // The same formula fits all outcomes: 0 for a refused reader, 256 for the 8 x 8 pictures
        // and 64 for the placeholder.
        EXPECT_EQ(reader->GetDataSize(), row.readerWidth * row.readerHeight * 4);
        if (shared_ptr<tm::SequenceImageReader> sequence = reader->AsSequence())
            EXPECT_EQ(sequence->GetFrameCount(), 0);
        // A refused reader is still read like any other; its size is 0, so nothing is allocated or
        // written.
        const Bytes pixels = ReadAll(reader);  // as a texture upload does
        if (row.readerWidth == 4) EXPECT_EQ(pixels, Bytes(64, 0));
        // Takes the second way in with the same file. LoadBitmap also refuses the JPEGs whose
        // thumbnail alone is too large, although ReadImage delivered them.
        EXPECT_FALSE(tm::LoadBitmap(file));
        if (!row.readerLog.empty()) EXPECT_TRUE(log.Contains(row.readerLog)) << log.Text();
        EXPECT_TRUE(log.Contains(row.bitmapLog)) << log.Text();
        if (HeapPeak::Available()) EXPECT_LT(peak.Bytes(), kOneGigabyte);
    }
}

// Every JPEG start inside a JPEG is read as a thumbnail's header: a file
// made of starts is refused past 64 of them, before its walks add up.
TEST(ImageCapTest, AJpegFullOfEmbeddedStartsIsRefused) {
    const Bytes jpeg = EncodeJpeg(Gradient(8, 8, 3));
    // The two sides of the limit: 64 starts still load and 65 do not. The file's own start isn't
    // one of them, or the first case would fail too.
    for (const int starts : {64, 65}) {
        SCOPED_TRACE(starts);
        Bytes comment;
        for (int i = 0; i < starts; ++i) comment.insert(comment.end(), {0xFF, 0xD8});
        const uint32_t length = uint32_t(comment.size() + 2);
        Bytes file(jpeg.begin(), jpeg.begin() + 2);
        // The pairs go into a comment segment, which decoders skip, so the picture stays valid and
        // only their number can cause a refusal. The length is 2 x 64 + 2 = 130, or 132 for 65
        // starts.
        file.insert(file.end(), {0xFF, 0xFE, uint8_t(length >> 8), uint8_t(length)});
        file.insert(file.end(), comment.begin(), comment.end());
        file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
        LogCapture log;
        const shared_ptr<tm::Bitmap> bitmap = tm::LoadBitmap(FileOf(file));
        EXPECT_EQ(bool(bitmap), starts == 64) << log.Text();
        EXPECT_EQ(log.Contains("E: LoadBitmap: more than 64 embedded JPEG starts; not decoded"), starts == 65)
            << log.Text();
    }
}

// A 3840 x 2160 photo reads whole through both decoders.
TEST(ImageCapTest, PhotoSizedPicturesStillReadWhole) {
    // Vertical bands of one gradient row: cheap to make at this size.
    const Pixels row = Gradient(3840, 1, 3);
    Pixels rgb{3840, 2160, 3, Bytes(size_t(3840) * 2160 * 3)};
    for (uint32_t y = 0; y < rgb.height; ++y) std::copy(row.bytes.begin(), row.bytes.end(), rgb.At(0, y));
    const Bytes jpeg = EncodeJpeg(rgb, JpegOptions{true});
    // Starts after encoding, so the source picture and the encoder's memory aren't counted.
    HeapPeak peak;
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(jpeg));
    ASSERT_EQ(reader->GetWidth(), 3840u);
    ASSERT_EQ(reader->GetHeight(), 2160u);
    const Bytes out = ReadAll(reader);
    const uint8_t* last = rgb.At(3839, 2159);
    // The last pixel begins at byte 33177596 of 33177600; if it is right, the decoder got to the
    // end of the bottom row.
    ExpectNear(out, (size_t(2159) * 3840 + 3839) * 4, {last[0], last[1], last[2], 255}, 8, "last pixel");
    // Frees the reader before the second decoder runs, so the peak doesn't hold both at once.
    reader.reset();
    shared_ptr<tm::Bitmap> bitmap = tm::LoadBitmap(FileOf(jpeg));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->m_Width, 3840u);
    EXPECT_EQ(bitmap->m_Height, 2160u);
    if (HeapPeak::Available()) EXPECT_LT(peak.Bytes(), kOneGigabyte);
}

// A 4096 x 4096 GIF reads whole, and its later frames are composed on one
// canvas as they are shown: 24 frames of one pixel after the first would
// take 1.6 GB composed up front.
TEST(ImageCapTest, LargeGifFramesShareOneCanvas) {
    // The first frame fills the canvas with colour 1, red; each later one puts a single blue pixel
    // at (i, i). One canvas takes 64 MB, and 25 of them would break the heap limit checked at the
    // end.
    std::vector<GifFrame> frames = {{0, 0, 4096, 4096, 10, 1, -1, Bytes(size_t(4096) * 4096, 1)}};
    for (uint16_t i = 0; i < 24; ++i) frames.push_back({i, i, 1, 1, 2, 1, -1, Bytes(1, 2)});
    const Bytes gif = EncodeGif(4096, 4096, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}}, 0, frames);
    HeapPeak peak;
    shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(gif));
    shared_ptr<tm::SequenceImageReader> sequence = reader->AsSequence();
    ASSERT_TRUE(sequence);
    ASSERT_EQ(sequence->GetFrameCount(), 25);
    ASSERT_EQ(reader->GetWidth(), 4096u);
    ASSERT_EQ(reader->GetDataSize(), 4096u * 4096 * 4);
    Bytes out(reader->GetDataSize());
    // Looks into `out`, so it shows the frame of the last ReadBuffer and not of the last SetFrame.
    auto pixel = [&](uint32_t x, uint32_t y) {
        const auto at = out.begin() + (ptrdiff_t(y) * 4096 + x) * 4;
        return Bytes(at, at + 4);
    };
    const Bytes red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    // No SetFrame has been called: a new reader stands on frame 0. A delay of 10 in the file is
    // reported as 100, since GIF counts in hundredths of a second.
    EXPECT_EQ(sequence->GetFrameTime(), 100);
    reader->ReadBuffer(out.data(), uint32_t(out.size()));
    EXPECT_EQ(pixel(0, 0), red);
    EXPECT_EQ(pixel(4095, 4095), red);
    // Jumps over 23 frames, yet each of them must leave its mark: (0, 0) was painted by frame 1
    // and (23, 23) by frame 24. (24, 24) is one past the last painted pixel and stays red.
    sequence->SetFrame(24);
    EXPECT_EQ(sequence->GetFrameTime(), 20);
    reader->ReadBuffer(out.data(), uint32_t(out.size()));
    EXPECT_EQ(pixel(0, 0), blue);
    EXPECT_EQ(pixel(23, 23), blue);
    EXPECT_EQ(pixel(24, 24), red);
    EXPECT_EQ(pixel(0, 1), red);
    if (HeapPeak::Available()) EXPECT_LT(peak.Bytes(), kOneGigabyte);
}

}  // namespace
}  // namespace mirel
