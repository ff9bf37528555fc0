// The workshop's pixel operations, thumbnails and encoders.

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "Core/Exception.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <type_traits>

namespace mirel {
namespace {

using tm::shared_ptr;

// Checks the image functions on small bitmaps built in memory, whose bytes are chosen so that the
// expected result can be worked out by hand. Most tests make a bitmap, call one function and
// compare single pixels or the whole byte buffer; encoded images are read back or recognised by
// their bytes. Failure cases expect a null or false result together with a warning, which a log
// capture created before the call picks up. The environment below is registered while globals are
// initialised, because GoogleTest needs it before the tests run; GoogleTest then owns and deletes
// it.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// The fill goes into every byte of the buffer, so alpha and row padding get it as well as the
// colours.
shared_ptr<tm::Bitmap> MakeBitmap(uint32_t width, uint32_t height, int32_t format, uint8_t fill = 0) {
    shared_ptr<tm::Bitmap> bitmap(new tm::Bitmap(width, height, format));
    std::fill(bitmap->m_Bits.begin(), bitmap->m_Bits.end(), fill);
    return bitmap;
}

// Rows are found by stride, not by width times pixel size, because they can end in padding. It
// takes a Surface, so it works for mip levels too. There is no bounds check, and the format must
// use whole bytes per pixel, which rules out block-compressed ones.
uint8_t* PixelAt(tm::Surface& surface, uint32_t x, uint32_t y) {
    return surface.GetData() + y * surface.GetStride() + x * size_t(tm::GetBitsPerPixel(surface.m_PixelFormat) / 8);
}

// Judges by the bytes alone, so a file's name can't influence the answer. The file must not be
// null.
tm::ImageFormat FormatOf(const shared_ptr<tm::FileInMemory>& file) {
    return tm::GetImageFormat(file->GetData(), file->GetSize());
}

// Taking the address of each function makes the test program fail to link when one is missing, so
// most of the check is done before the test runs.
TEST(BitmapWorkshopTest, EveryExportIsThere) {
    // These values are byte positions inside a pixel, so they must not be renumbered.
    EXPECT_EQ(tm::BitmapColorOrder::BLUE, 0);
    EXPECT_EQ(tm::BitmapColorOrder::GREEN, 1);
    EXPECT_EQ(tm::BitmapColorOrder::RED, 2);
    EXPECT_EQ(tm::BitmapColorOrder::ALPHA, 3);
    static_assert(std::is_trivially_copy_assignable_v<tm::BitmapColorOrder>);
    static_assert(std::is_trivially_move_assignable_v<tm::BitmapColorOrder>);
    // SwapRedBlue has two overloads, and a cast to the exact signature picks each one.
    const void* functions[] = {
        reinterpret_cast<const void*>(&tm::GetImageFormat),
        reinterpret_cast<const void*>(&tm::GetImageFormatExt),
        reinterpret_cast<const void*>(&tm::ReadImage),
        reinterpret_cast<const void*>(&tm::LoadBitmap),
        reinterpret_cast<const void*>(&tm::BitmapFromDib),
        reinterpret_cast<const void*>(&tm::CreateJPEGReader),
        reinterpret_cast<const void*>(&tm::CreateGIFeader),
        reinterpret_cast<const void*>(&tm::CropBitmap),
        reinterpret_cast<const void*>(&tm::ScaleBitmap),
        reinterpret_cast<const void*>(&tm::CreateThumbnail),
        reinterpret_cast<const void*>(&tm::SaveBitmapToMem),
        reinterpret_cast<const void*>(&tm::SaveBitmap),
        reinterpret_cast<const void*>(&tm::SaveTexture),
        reinterpret_cast<const void*>(&tm::GenerateMipmaps),
        reinterpret_cast<const void*>(&tm::GenerateBumpMap),
        reinterpret_cast<const void*>(static_cast<void (*)(tm::Surface&)>(&tm::SwapRedBlue)),
        reinterpret_cast<const void*>(static_cast<void (*)(tm::Bitmap&)>(&tm::SwapRedBlue)),
        reinterpret_cast<const void*>(&tm::FlipVertical),
        reinterpret_cast<const void*>(&tm::GetImageTopOffset),
        reinterpret_cast<const void*>(&tm::GetImageBottomOffset),
        reinterpret_cast<const void*>(&tm::GetImageLeftOffset),
        reinterpret_cast<const void*>(&tm::GetImageRightOffset),
        reinterpret_cast<const void*>(&tm::GetVisibleArea),
    };
    // 23 functions, 4 constants and the two assignments.
    EXPECT_EQ(std::size(functions) + 4 + 2, 29u);
    for (const void* f : functions) EXPECT_NE(f, nullptr);
}

// ---- thumbnails

Bytes OpaquePng(uint32_t width, uint32_t height) {
    // The alpha is forced to 255 everywhere, so a transparent pixel in a thumbnail can only come
    // from padding.
    Pixels rgba = Gradient(width, height, 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) rgba.At(x, y)[3] = 255;
    return EncodePng(width, height, RowsOf(rgba), PngType(PNG_COLOR_TYPE_RGB_ALPHA));
}

TEST(CreateThumbnailTest, FitsAndCentresOnTransparentPadding) {
    // The source is 200 x 100. In a 100 x 100 box it shrinks by half to 100 x 50, which leaves
    // (100 - 50) / 2 = 25 rows above and below; a 100 x 50 box is filled exactly.
    struct Row {
        int32_t width, height;
        uint32_t padTop;  // rows of padding above and below
    } rows[] = {{100, 100, 25}, {100, 50, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.height);
        shared_ptr<tm::Bitmap> bitmap;
        shared_ptr<tm::FileInMemory> png;
        ASSERT_TRUE(tm::CreateThumbnail(FileOf(OpaquePng(200, 100)), row.width, row.height, bitmap, png));
        ASSERT_TRUE(bitmap && png);
        EXPECT_EQ(bitmap->m_Width, 100u);
        EXPECT_EQ(bitmap->m_Height, uint32_t(row.height));
        // Only a padded thumbnail needs an alpha channel; one that fills its box comes back in the
        // format without it.
        EXPECT_EQ(bitmap->m_PixelFormat.GetFormat(), row.padTop ? tm::SPF_R8G8B8A8 : tm::SPF_R8G8B8X8);
        for (uint32_t y = 0; y < bitmap->m_Height; ++y) {
            // With 25 rows of padding in a height of 100, rows 0 to 24 and 75 to 99 are padding.
            // With 0 neither condition holds for any row.
            const bool padding = y < row.padTop || y >= bitmap->m_Height - row.padTop;
            // Steps of 33 visit x = 0, 33, 66 and 99, so both side edges are sampled.
            for (uint32_t x = 0; x < 100; x += 33) {
                const uint8_t* p = PixelAt(*bitmap, x, y);
                if (padding)
                    EXPECT_EQ(Bytes(p, p + 4), Bytes(4, 0)) << x << "," << y;
                else
                    EXPECT_EQ(p[3], 255) << x << "," << y;
            }
        }
        EXPECT_EQ(FormatOf(png), tm::IMAGE_FORMAT_PNG);
        // Reads the encoded file again to make sure that it has the padded height, not just the
        // bitmap.
        shared_ptr<tm::ImageReader> reread = tm::ReadImage(png);
        EXPECT_EQ(reread->GetHeight(), uint32_t(row.height));
    }
}

// The padding is transparent for sources without alpha too.
TEST(CreateThumbnailTest, OpaqueSourcesArePaddedTransparently) {
    // Both images are 60 x 30 and shrink to 20 x 10 in a 20 x 20 box, which leaves 5 rows of
    // padding at each end. Rows 2 and 17 therefore lie in the padding and row 10 in the picture.
    struct Source {
        const char* name;
        Bytes file;
    } sources[] = {
        {"jpeg", EncodeJpeg(Gradient(60, 30, 3))},
        {"palette png", [] {
             PngOptions options = PngType(PNG_COLOR_TYPE_PALETTE);
             options.palette = {{200, 10, 10}, {10, 200, 10}};
             // Each pixel is palette index 1, one byte per pixel, and the palette carries no
             // transparency.
             return EncodePng(60, 30, std::vector<Bytes>(30, Bytes(60, 1)), options);
         }()},
    };
    for (const Source& source : sources) {
        shared_ptr<tm::Bitmap> bitmap;
        shared_ptr<tm::FileInMemory> png;
        ASSERT_TRUE(tm::CreateThumbnail(FileOf(source.file), 20, 20, bitmap, png)) << source.name;
        EXPECT_EQ(bitmap->m_PixelFormat.GetFormat(), tm::SPF_R8G8B8A8) << source.name;
        EXPECT_EQ(Bytes(PixelAt(*bitmap, 10, 2), PixelAt(*bitmap, 10, 2) + 4), Bytes(4, 0)) << source.name;
        EXPECT_EQ(PixelAt(*bitmap, 10, 10)[3], 255) << source.name;
        EXPECT_EQ(Bytes(PixelAt(*bitmap, 10, 17), PixelAt(*bitmap, 10, 17) + 4), Bytes(4, 0)) << source.name;
    }
}

// The same two output pointers go through all four calls, so a single call that stored something
// would show in the null checks at the end.
TEST(CreateThumbnailTest, FailuresLogAndKeepTheOutputs) {
    shared_ptr<tm::Bitmap> bitmap;
    shared_ptr<tm::FileInMemory> png;
    LogCapture log;
    // The image itself is good here; only the size of 0 x 0 makes the call fail, at the scaling
    // step.
    EXPECT_FALSE(tm::CreateThumbnail(FileOf(OpaquePng(200, 100)), 0, 0, bitmap, png));
    EXPECT_FALSE(tm::CreateThumbnail(FileOf({1, 2, 3, 4, 5, 6}, "junk.bin"), 10, 10, bitmap, png));
    EXPECT_FALSE(tm::CreateThumbnail(FileOf({}, "empty.png"), 10, 10, bitmap, png));
    Bytes broken = OpaquePng(20, 20);
    // A PNG signature takes 8 bytes and the header chunk 25, so 40 bytes keep both. The format is
    // still recognised and the failure comes later, while loading.
    broken.resize(40);
    EXPECT_FALSE(tm::CreateThumbnail(FileOf(broken, "broken.png"), 10, 10, bitmap, png));
    EXPECT_FALSE(bitmap);
    EXPECT_FALSE(png);
    EXPECT_TRUE(log.Contains("W: CreateThumbnail: failed to rescale image"));
    EXPECT_TRUE(log.Contains("W: CreateThumbnail: unknown format for junk.bin"));
    EXPECT_TRUE(log.Contains("W: CreateThumbnail: unknown format for empty.png"));
    EXPECT_TRUE(log.Contains("W: CreateThumbnail: failed to load broken.png")) << log.Text();
}

// ---- scale, crop

TEST(ScaleBitmapTest, ScalesAndRefusesEmptySizes) {
    // A source of one uniform value keeps that value under any averaging filter, so the check
    // doesn't depend on how pixels are weighted.
    shared_ptr<tm::Bitmap> source = MakeBitmap(10, 8, tm::SPF_R8G8B8A8, 200);
    shared_ptr<tm::Bitmap> scaled = tm::ScaleBitmap(*source, 5, 4);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->m_Width, 5u);
    EXPECT_EQ(scaled->m_Height, 4u);
    EXPECT_EQ(*PixelAt(*scaled, 2, 2), 200);
    // A zero or negative side gives null. The sizes are signed, so -3 must be refused before it
    // could turn into a huge unsigned width.
    for (auto [w, h] : {std::pair{0, 4}, std::pair{5, 0}, std::pair{-3, 4}}) EXPECT_FALSE(tm::ScaleBitmap(*source, w, h));
    // DXT1 stores blocks of 4 x 4 pixels, not single pixels that could be scaled.
    EXPECT_FALSE(tm::ScaleBitmap(*MakeBitmap(4, 4, tm::SPF_DXT1), 2, 2));
}

TEST(CropBitmapTest, CopiesTheRectangleAndRefusesOutsideOnes) {
    shared_ptr<tm::Bitmap> source = MakeBitmap(4, 3, tm::SPF_R8G8B8);
    // The first byte of each pixel encodes its place as row * 10 + column, so a copied pixel tells
    // where it came from.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) PixelAt(*source, x, y)[0] = uint8_t(y * 10 + x);
    // The arguments are left, top, right and bottom, with right and bottom exclusive. (1, 1, 3, 3)
    // gives 2 x 2 pixels, and the last one is source column 2, row 2, value 22.
    shared_ptr<tm::Bitmap> cropped = tm::CropBitmap(*source, 1, 1, 3, 3);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->m_PixelFormat.GetFormat(), tm::SPF_R8G8B8);
    EXPECT_EQ(PixelAt(*cropped, 0, 0)[0], 11);
    EXPECT_EQ(PixelAt(*cropped, 1, 1)[0], 22);

    // Left equal to right is still a valid rectangle: the result is a bitmap of width 0, not null.
    shared_ptr<tm::Bitmap> empty = tm::CropBitmap(*source, 2, 0, 2, 3);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->m_Width, 0u);
    EXPECT_EQ(empty->m_Height, 3u);

    LogCapture log;
    // One rectangle for each limit: left below 0, right past the width of 4, bottom past the
    // height of 3, left beyond right, and top beyond bottom.
    struct Rect {
        int32_t l, t, r, b;
    } outside[] = {{-1, 0, 2, 2}, {0, 0, 5, 2}, {0, 0, 2, 4}, {3, 0, 2, 2}, {0, 2, 2, 1}};
    for (const Rect& r : outside) EXPECT_FALSE(tm::CropBitmap(*source, r.l, r.t, r.r, r.b));
    EXPECT_TRUE(log.Contains("W: CropBitmap: (0, 0, 5, 2) is outside the 4 x 3 bitmap"));
}

// ---- encoders

TEST(SaveBitmapToMemTest, FormatTextsAndRoundTrip) {
    shared_ptr<tm::Bitmap> rgba = MakeBitmap(3, 2, tm::SPF_R8G8B8A8);
    // 24 bytes with values from 0 to 161, all different, so a swapped channel or row can't go
    // unnoticed in the round trip.
    for (size_t i = 0; i < rgba->m_Bits.size(); ++i) rgba->m_Bits[i] = uint8_t(i * 7);
    shared_ptr<tm::Bitmap> rgb = MakeBitmap(3, 2, tm::SPF_R8G8B8, 90);

    // The format text is case-sensitive: "JPEG" isn't recognised and falls back to PNG, as the
    // empty text does, while "jpeg" selects JPEG.
    EXPECT_EQ(FormatOf(tm::SaveBitmapToMem(*rgba, "JPEG")), tm::IMAGE_FORMAT_PNG);
    EXPECT_EQ(FormatOf(tm::SaveBitmapToMem(*rgba, "")), tm::IMAGE_FORMAT_PNG);
    EXPECT_EQ(FormatOf(tm::SaveBitmapToMem(*rgb, "jpeg")), tm::IMAGE_FORMAT_JPEG);
    shared_ptr<tm::FileInMemory> bmp = tm::SaveBitmapToMem(*rgb, "bmp");
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->GetData()[0], 'B');
    // A file made in memory has no path, so code that receives one can't rely on a name.
    EXPECT_TRUE(bmp->GetPath().IsEmpty());

    shared_ptr<tm::Bitmap> back = tm::LoadBitmap(tm::SaveBitmapToMem(*rgba, "png"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_PixelFormat.GetFormat(), tm::SPF_R8G8B8A8);
    // PNG is lossless, so the whole buffer can be compared, alpha included.
    EXPECT_EQ(back->m_Bits, rgba->m_Bits);
}

// The two cases fail at different stages, one while the pixels are converted for the encoder and
// one in the encoder itself; each has its own warning.
TEST(SaveBitmapToMemTest, FailuresAnswerNullWithTheLog) {
    LogCapture log;
    // Two-byte pixels have no colour bytes to take.
    EXPECT_FALSE(tm::SaveBitmapToMem(*MakeBitmap(2, 2, tm::SPF_R5G6B5), "png"));
    EXPECT_TRUE(log.Contains("W: SaveBitmap: failed to allocate dib"));
    // FreeImage writes no JPEG of 32-bit pixels.
    EXPECT_FALSE(tm::SaveBitmapToMem(*MakeBitmap(2, 2, tm::SPF_R8G8B8A8), "jpeg"));
    EXPECT_TRUE(log.Contains("W: SaveBitmap: Failed to save dib to memory")) << log.Text();
}

TEST(SaveBitmapTest, WritesAPngFile) {
    ScratchFolder folder;
    // The fill also puts 77 into the unused fourth byte. It must not be taken for alpha, or the
    // file would come back with 32-bit pixels.
    shared_ptr<tm::Bitmap> bitmap = MakeBitmap(3, 3, tm::SPF_R8G8B8X8, 77);
    tm::SaveBitmap(*bitmap, folder.Path("out.png").c_str());
    const std::string png = folder.Read("out.png");
    shared_ptr<tm::Bitmap> back = tm::LoadBitmap(FileOf(Bytes(png.begin(), png.end())));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_Width, 3u);
    // Opaque 32-bit pixels are written as a 24-bit PNG.
    EXPECT_EQ(back->m_PixelFormat.GetFormat(), tm::SPF_R8G8B8);
    EXPECT_EQ(Bytes(PixelAt(*back, 2, 2), PixelAt(*back, 2, 2) + 3), Bytes(3, 77));

    LogCapture log;
    // Conversion fails before any output file is created, so a refused bitmap leaves no empty file
    // behind.
    tm::SaveBitmap(*MakeBitmap(2, 2, tm::SPF_V8U8), folder.Path("none.png").c_str());
    EXPECT_FALSE(folder.Exists("none.png"));
    EXPECT_TRUE(log.Contains("W: SaveBitmap: failed to allocate dib"));
    // This bitmap is fine, but its folder doesn't exist. SaveBitmap returns nothing that the test
    // could check, so the log is what shows the failure.
    tm::SaveBitmap(*bitmap, folder.Path("missing/out.png").c_str());
    EXPECT_TRUE(log.Contains("W: SaveBitmap: Failed to save dib to " + folder.Path("missing/out.png")));
}

// ---- visible area

TEST(VisibleAreaTest, AlphaAboveFiveCounts) {
    // Areas are a first corner and an exclusive second one: a single visible pixel at (3, 4) gives
    // (3, 4) to (4, 5). When no pixel is visible, the area is all zeros. The X8 row shows that the
    // fourth byte counts even in a format that doesn't call it alpha.
    struct Row {
        uint8_t alpha;
        int32_t format;
        tm::TBox2D<int32_t> area;
    } rows[] = {
        {6, tm::SPF_R8G8B8A8, {{3, 4}, {4, 5}}},
        {5, tm::SPF_R8G8B8A8, {{0, 0}, {0, 0}}},
        {0, tm::SPF_R8G8B8X8, {{0, 0}, {0, 0}}},
        // No alpha byte: the offsets are 0 and the whole bitmap counts.
        {6, tm::SPF_R8G8B8, {{0, 0}, {10, 10}}},
        {6, tm::SPF_R5G6B5, {{0, 0}, {10, 10}}},
    };
    for (const Row& row : rows) {
        shared_ptr<tm::Bitmap> bitmap = MakeBitmap(10, 10, row.format);
        // Only 32-bit pixels have a byte at index 3; in the smaller formats this write would land
        // in a neighbouring pixel.
        if (tm::GetBitsPerPixel(row.format) == 32) PixelAt(*bitmap, 3, 4)[3] = row.alpha;
        EXPECT_EQ(tm::GetVisibleArea(bitmap, 0), row.area) << int(row.alpha) << " format " << row.format;
    }
    shared_ptr<tm::Bitmap> bitmap = MakeBitmap(10, 10, tm::SPF_R8G8B8A8);
    PixelAt(*bitmap, 3, 4)[3] = 6;
    // Each offset counts the invisible rows or columns from its own side. For the pixel at (3, 4)
    // in 10 x 10 that is 4 from the top, 10 - 1 - 4 = 5 from the bottom, 3 from the left and 10 -
    // 1 - 3 = 6 from the right.
    EXPECT_EQ(tm::GetImageTopOffset(bitmap, 5), 4u);
    EXPECT_EQ(tm::GetImageBottomOffset(bitmap, 5), 5u);
    EXPECT_EQ(tm::GetImageLeftOffset(bitmap, 5), 3u);
    EXPECT_EQ(tm::GetImageRightOffset(bitmap, 5), 6u);
    // The alpha must be greater than the limit, not equal to it. With limit 6 no pixel counts and
    // the offset is the full width.
    EXPECT_EQ(tm::GetImageRightOffset(bitmap, 6), 10u);
    EXPECT_EQ(tm::GetImageTopOffset(nullptr, 5), 0u);
    EXPECT_EQ(tm::GetVisibleArea(nullptr, 0), tm::TBox2D<int32_t>());
}

// ---- bump map, swap, flip

TEST(BumpMapTest, SlopesWrapAtTheEdges) {
    // Flat colour has no slope, so each output byte is the neutral 127. The mip level has a
    // different gray, which would show up if levels were mixed.
    shared_ptr<tm::Bitmap> constant = MakeBitmap(5, 3, tm::SPF_R8G8B8A8, 90);
    constant->m_MipLevels.push_back(MakeBitmap(2, 1, tm::SPF_R8G8B8A8, 40));
    shared_ptr<tm::Bitmap> bump = tm::GenerateBumpMap(constant);
    ASSERT_TRUE(bump);
    EXPECT_EQ(bump->m_PixelFormat.GetFormat(), tm::SPF_V8U8);
    ASSERT_EQ(bump->m_MipLevels.size(), 1u);
    EXPECT_EQ(bump->m_MipLevels[0]->m_Width, 2u);
    EXPECT_EQ(bump->m_MipLevels[0]->m_PixelFormat.GetFormat(), tm::SPF_V8U8);
    // The output has two bytes per pixel, so width * 2 covers the pixels and leaves out the row
    // padding.
    for (const tm::Surface* s : {static_cast<tm::Surface*>(bump.get()), bump->m_MipLevels[0].get()})
        for (uint32_t y = 0; y < s->m_Height; ++y)
            for (uint32_t x = 0; x < s->m_Width * 2; ++x) EXPECT_EQ(s->GetData()[y * s->GetStride() + x], 127);

    // A gray ramp 0, 10, 20, 30 in every row, and a column ramp.
    shared_ptr<tm::Bitmap> ramp = MakeBitmap(4, 3, tm::SPF_A8);
    // The largest value is 30 + 100 = 130, so nothing wraps in a byte. Columns differ by 10 and
    // rows by 50, which keeps the two slopes apart.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) *PixelAt(*ramp, x, y) = uint8_t(x * 10 + y * 50);
    bump = tm::GenerateBumpMap(ramp);
    // The first byte is (left - right) / 2 + 127 and the second (above - below) / 2 + 127. At (1,
    // 1) the neighbours left and right are 50 and 70; the row's share of 50 cancels out, giving
    // 117.
    EXPECT_EQ(PixelAt(*bump, 1, 1)[0], (10 - 30) / 2 + 127);
    EXPECT_EQ(PixelAt(*bump, 0, 1)[0], (30 - 10) / 2 + 127);   // left of x = 0 is x = 3
    EXPECT_EQ(PixelAt(*bump, 1, 0)[1], (110 - 60) / 2 + 127);  // above row 0 is row 2
    EXPECT_EQ(PixelAt(*bump, 1, 1)[1], (10 - 110) / 2 + 127);
}

TEST(SwapRedBlueTest, OnlyThreeAndFourBytePixels) {
    struct Row {
        int32_t format;
        bool swaps;
    } rows[] = {{tm::SPF_R8G8B8A8, true}, {tm::SPF_R8G8B8X8, true}, {tm::SPF_R8G8B8, true},
                {tm::SPF_B8G8R8, true},   {tm::SPF_R5G6B5, false},   {tm::SPF_A8, false}};
    for (const Row& row : rows) {
        shared_ptr<tm::Bitmap> bitmap = MakeBitmap(3, 2, row.format);
        // Each byte holds its own index, so a moved byte shows where it came from.
        for (size_t i = 0; i < bitmap->m_Bits.size(); ++i) bitmap->m_Bits[i] = uint8_t(i);
        const Bytes before = bitmap->m_Bits;
        tm::SwapRedBlue(*bitmap);
        if (!row.swaps) {
            EXPECT_EQ(bitmap->m_Bits, before) << row.format;
            continue;
        }
        // The last pixel of the second row is only reached correctly when the swap steps by stride
        // and not by packed width.
        const uint8_t* last = PixelAt(*bitmap, 2, 1);
        const size_t at = size_t(last - bitmap->GetData());
        EXPECT_EQ(last[0], before[at + 2]) << row.format;
        EXPECT_EQ(last[2], before[at]) << row.format;
        EXPECT_EQ(last[1], before[at + 1]) << row.format;
        // The last byte of the first row is padding for three-byte pixels and the fourth channel
        // for four-byte ones; the swap must leave both alone.
        EXPECT_EQ(bitmap->m_Bits[bitmap->GetStride() - 1], before[bitmap->GetStride() - 1]) << "padding";
    }
    // The Bitmap overload also swaps the mip levels, each by its own pixel size: four bytes in the
    // base, three in the level.
    shared_ptr<tm::Bitmap> withLevel = MakeBitmap(1, 1, tm::SPF_R8G8B8A8);
    withLevel->m_Bits = {1, 2, 3, 4};
    shared_ptr<tm::Surface> level(new tm::Surface(1, 1, tm::SPF_R8G8B8));
    // The fourth byte pads the row to 4 bytes and must stay where it is.
    level->m_Bits = {5, 6, 7, 0};
    withLevel->m_MipLevels.push_back(level);
    tm::SwapRedBlue(*withLevel);
    EXPECT_EQ(withLevel->m_Bits, (Bytes{3, 2, 1, 4}));
    EXPECT_EQ(level->m_Bits, (Bytes{7, 6, 5, 0}));
}

TEST(FlipVerticalTest, ReversesTheRows) {
    shared_ptr<tm::Bitmap> bitmap = MakeBitmap(1, 3, tm::SPF_A8);
    // A row of one A8 pixel takes 4 bytes, so the values 1, 2 and 3 stand at the row starts. With
    // an odd number of rows the middle one stays in place.
    bitmap->m_Bits = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    tm::FlipVertical(bitmap);
    EXPECT_EQ(bitmap->m_Bits, (Bytes{3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
    // A null bitmap must be accepted; the test passes when the call simply returns.
    tm::FlipVertical(nullptr);
}

}  // namespace
}  // namespace mirel
