/*
 * Pins down the pixel format table, the row stride computed from it and the storage that Surface
 * allocates. The parts build on each other: bits per pixel give the stride, and stride times
 * height gives the byte count.
 */
#include "Graphics/PixelFormat.h"
#include "Graphics/Surface.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace mirel::tm {
namespace {

std::string Str(const TDesC8& text) {
    return std::string(text.Ptr(), size_t(text.Length()));
}

// Codes 1 to 14 must map to a name and back. The compressed formats, 9 to 14, report 0 bits per
// pixel.
TEST(PixelFormat, NamesAndSizesByCode) {
    struct Row {
        int32_t code;
        const char* name;
        int32_t bits;
    };
    const Row rows[] = {{1, "R8G8B8A8", 32}, {2, "R8G8B8X8", 32}, {3, "R8G8B8", 24}, {4, "B8G8R8", 24},
                        {5, "R5G6B5", 16},   {6, "A8", 8},         {7, "V8U8", 16},   {8, "V16U16", 32},
                        {9, "DXT1", 0},      {10, "DXT2", 0},      {11, "DXT3", 0},   {12, "DXT4", 0},
                        {13, "DXT5", 0},     {14, "ETC1", 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(Str(PixelFormatToText(row.code)), row.name) << row.code;
        EXPECT_EQ(PixelFormatFromText(row.name), row.code) << row.name;
        EXPECT_EQ(GetBitsPerPixel(row.code), row.bits) << row.code;
    }
    // 0 and 15 lie just outside the table on either side.
    for (int32_t code : {0, 15, 100, -1}) {
        EXPECT_EQ(Str(PixelFormatToText(code)), "") << code;
        EXPECT_EQ(GetBitsPerPixel(code), 0) << code;
    }
    // Names compare whole and case-sensitively.
    for (const char* name : {"etc1", "ETC", "ETC1 ", " A8", "", "Unknown"}) EXPECT_EQ(PixelFormatFromText(name), 0) << name;
}

// The stride is (bytes + 3) with the low two bits cleared. Five pixels of 24 bits take 15 bytes,
// 15 + 3 = 18, and that becomes 16. The last row gives 2^33, which needs 64-bit arithmetic
// throughout.
TEST(PixelFormat, RowsAreRoundedDownToFourBytesAfterAddingThree) {
    struct Row {
        uint64_t width;
        int32_t format;
        uint64_t stride;
    };
    const Row rows[] = {{5, SPF_A8, 8},       {5, SPF_R8G8B8X8, 20}, {5, SPF_R8G8B8, 16}, {3, SPF_R5G6B5, 8},
                        {1, SPF_A8, 4},       {4, SPF_A8, 4},        {0, SPF_R8G8B8A8, 0}, {100, SPF_ETC1, 0},
                        {13, SPF_A8, 16},     {1u << 31, SPF_V16U16, uint64_t(1) << 33}};
    for (const Row& row : rows) EXPECT_EQ(GetRowStride(row.width, row.format), row.stride) << row.width;
}

// Five pixels of three bytes make 15, padded to 16, and three rows of 16 give the 48 bytes.
TEST(Surface, HoldsStrideTimesHeightZeroBytes) {
    const Surface surface(5, 3, SPF_R8G8B8);
    EXPECT_EQ(surface.GetStride(), 16u);
    EXPECT_EQ(surface.m_Bits, std::vector<uint8_t>(48, 0));
    EXPECT_EQ(surface.m_Width, 5u);
    EXPECT_EQ(surface.m_Height, 3u);
    EXPECT_EQ(surface.m_PixelFormat, PixelFormat(SPF_R8G8B8));

    EXPECT_TRUE(Surface(0, 7, SPF_R8G8B8A8).m_Bits.empty());
    EXPECT_TRUE(Surface(64, 64, SPF_DXT5).m_Bits.empty());
    // A compressed format has stride 0, so even the largest size needs no bytes and must not
    // throw.
    EXPECT_TRUE(Surface(UINT32_MAX, UINT32_MAX, SPF_ETC1).m_Bits.empty());
}

TEST(Surface, RefusesASizeWhoseByteCountWraps) {
    // 2^34 bytes a row times 2^32 rows would wrap to a short buffer.
    try {
        Surface(UINT32_MAX, UINT32_MAX, SPF_R8G8B8A8);
        FAIL() << "no exception";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "Surface: 4294967295 x 4294967295 pixels of format 1 are too large");
    }
}

// The level is held by the local variable and by the mip list, hence 2; when the bitmap goes, its
// reference goes too.
TEST(Surface, BitmapReleasesItsLevels) {
    shared_ptr<Surface> level(new Surface(2, 2, SPF_A8));
    {
        const shared_ptr<Bitmap> bitmap(new Bitmap(4, 4, SPF_A8));
        bitmap->m_MipLevels.push_back(level);
        EXPECT_EQ(level->GetRefCount(), 2);
        EXPECT_EQ(bitmap->GetStride(), 4u);
    }
    EXPECT_EQ(level->GetRefCount(), 1);
}

}  // namespace
}  // namespace mirel::tm
