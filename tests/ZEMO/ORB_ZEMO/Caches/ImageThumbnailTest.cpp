// Thumbnails of image files: kept, fitted or filled and cut; every failure is
// a silent null; the pixel-row rule of surfaces; thumbnails made on the worker
// thread while the main thread draws.

#include "Core/Worker.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/Renderer.h"
#include "Graphics/Surface.h"
#include "ORB_ZEMO/Caches/ImageThumbnail.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

using zemo::GetImageThumbnail;

// Steps over whole rows by the stride, not by the width, because rows may end in padding. With 3
// pixels of 3 bytes the stride is 12, so pixel (1, 1) starts at byte 12 + 3 = 15. The pointer is
// into the bitmap and is valid only while the bitmap lives.
const uint8_t* PixelAt(const tm::Bitmap& bitmap, uint32_t x, uint32_t y) {
    return bitmap.GetData() + y * bitmap.GetStride() + x * size_t(tm::GetBitsPerPixel(bitmap.m_PixelFormat) / 8);
}

class ImageThumbnailTest : public ::testing::Test {
protected:
    tm::CStringA PathOf(const std::string& name) const { return tm::CStringA(folder.Path(name).c_str()); }

    ScratchFolder folder;
};

TEST_F(ImageThumbnailTest, SmallImagesComeBackAsTheyAre) {
    folder.Write("small.png", ThreeBandPng(100, 50));
    LogCapture log;
    const auto thumb = GetImageThumbnail(PathOf("small.png"), 200, 200, false);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->m_Width, 100u);
    EXPECT_EQ(thumb->m_Height, 50u);
    EXPECT_EQ(PixelAt(*thumb, 50, 10)[1], 255);  // decoded, not just sized
    // The scaling path logs this line, so its absence shows that the image was not scaled.
    EXPECT_FALSE(log.Contains("I: scale bitmap for create thumbnail"));
    // Equal to the box in one direction is not larger: still unchanged.
    const auto same = GetImageThumbnail(PathOf("small.png"), 100, 50, true);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->m_Width, 100u);
}

TEST_F(ImageThumbnailTest, FitScalesInsideTheBoxAndFillCutsTheCentre) {
    folder.Write("wide.png", ThreeBandPng(400, 200));
    LogCapture log;
    // Fitting takes the smaller of the ratios 100/400 and 100/200, so 400 x 200 becomes 100 x 50
    // and nothing is cut.
    const auto fit = GetImageThumbnail(PathOf("wide.png"), 100, 100, false);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->m_Width, 100u);
    EXPECT_EQ(fit->m_Height, 50u);
    EXPECT_TRUE(log.Contains("I: scale bitmap for create thumbnail"));

    // Filling takes the larger ratio, 100/200, so the height fits exactly and the surplus width is
    // cut equally on both sides.
    const auto fill = GetImageThumbnail(PathOf("wide.png"), 100, 100, true);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->m_Width, 100u);
    EXPECT_EQ(fill->m_Height, 100u);
    // Scaled to 200 x 100, columns 50 to 150 kept: the green middle band only.
    for (uint32_t x : {5u, 50u, 94u}) {
        SCOPED_TRACE(x);
        const uint8_t* p = PixelAt(*fill, x, 50);
        // The limits leave room for small changes of colour from scaling, where an exact 0 or 255
        // might fail.
        EXPECT_LT(p[0], 40);
        EXPECT_GT(p[1], 215);
        EXPECT_LT(p[2], 40);
    }
    // The fitted one still shows all three bands.
    EXPECT_GT(PixelAt(*fit, 5, 25)[0], 215);
    EXPECT_GT(PixelAt(*fit, 95, 25)[2], 215);
}

// The usual CRC-32 that PNG chunks carry, worked out bit by bit: it starts from all ones and is
// inverted at the end.
uint32_t Crc32(const char* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint8_t(data[i]);
        // The bracket with the minus gives all ones when the lowest bit is set and 0 otherwise, so
        // the constant is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A 1 x 1 PNG whose header claims width 0 (with a valid checksum).
std::string ZeroWidthPng() {
    std::string png = ThreeBandPng(1, 1);
    // Signature (8), length (4), "IHDR" (4), then width at 16.
    for (int i = 16; i < 20; ++i) png[size_t(i)] = 0;
    // A PNG checksum covers the chunk type and its data but not the length: 4 + 13 = 17 bytes from
    // offset 12. It has to match the changed width, or a decoder may reject the file for its
    // checksum before it looks at the size.
    const uint32_t crc = Crc32(png.data() + 12, 17);
    // The checksum follows at 12 + 17 = 29, highest byte first.
    for (int i = 0; i < 4; ++i) png[size_t(29 + i)] = char(uint8_t(crc >> (24 - 8 * i)));
    return png;
}

TEST_F(ImageThumbnailTest, EveryFailureIsANull) {
    folder.Write("noise.png", "this is not an image at all");
    folder.Write("empty.png", "");
    folder.Write("zero.png", ZeroWidthPng());
    {
        LogCapture log;
        // A missing file, a missing folder, a file that is no image, an empty file and the folder
        // itself.
        for (const std::string& path : {folder.Path("missing.png"), folder.Path("nofolder/a.png"),
                                        folder.Path("noise.png"), folder.Path("empty.png"), folder.Path("")}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(GetImageThumbnail(tm::CStringA(path.c_str()), 10, 10, false), nullptr);
            EXPECT_EQ(GetImageThumbnail(tm::CStringA(path.c_str()), 10, 10, true), nullptr);
        }
        // None of these may log anything. The capture ends with this block, so the log is not
        // checked for the zero-width image below.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{});
    }
    // An image without width: null, no division by zero.
    EXPECT_EQ(GetImageThumbnail(PathOf("zero.png"), 10, 10, true), nullptr);
    EXPECT_EQ(GetImageThumbnail(PathOf("zero.png"), 10, 10, false), nullptr);
}

TEST_F(ImageThumbnailTest, APathWithoutFolderIsNullEvenForAFileHere) {
    folder.Write("here.png", ThreeBandPng(8, 8));
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The working directory belongs to the whole process. The results are therefore kept in locals
    // and the old directory is restored before any check on them can leave the test.
    ASSERT_EQ(chdir(folder.Path("").c_str()), 0);
    const auto bare = GetImageThumbnail("here.png", 100, 100, false);
    const auto rooted = GetImageThumbnail("/here.png", 100, 100, false);  // empty folder part
    const auto relative = GetImageThumbnail("./here.png", 100, 100, false);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(bare, nullptr);
    EXPECT_EQ(rooted, nullptr);
    EXPECT_NE(relative, nullptr);
    // Either separator splits.
    std::string back = folder.Path("here.png");
    // Only the last separator is changed, the one between folder and file name.
    back[back.rfind('/')] = '\\';
    EXPECT_NE(GetImageThumbnail(tm::CStringA(back.c_str()), 100, 100, false), nullptr);
}

TEST(SurfaceRowsTest, RowsAreRoundedToFourBytes) {
    struct Row {
        uint32_t width;
        int32_t format;
        size_t stride;
    };
    // Bytes for a row are rounded up to a multiple of four: 3 pixels of 24 bits take 9 bytes and
    // give 12, and 3 of 16 bits take 6 and give 8. DXT1 packs blocks of pixels, has no such row
    // and gives 0.
    for (const Row& row : {Row{3, tm::SPF_R8G8B8, 12}, Row{3, tm::SPF_A8, 4}, Row{3, tm::SPF_R8G8B8A8, 12},
                           Row{3, tm::SPF_R5G6B5, 8}, Row{1, tm::SPF_B8G8R8, 4}, Row{3, tm::SPF_DXT1, 0}}) {
        SCOPED_TRACE(row.format);
        tm::Surface surface(row.width, 2, row.format);
        EXPECT_EQ(surface.GetStride(), row.stride);
        EXPECT_EQ(surface.m_Bits.size(), row.stride * 2);
    }
    // Numbers without a pixel size give 0, so code that divides by the result must check it first.
    for (int32_t format : {0, 9, 14, 15, -1}) EXPECT_EQ(tm::GetBitsPerPixel(format), 0) << format;
    EXPECT_EQ(tm::GetBitsPerPixel(tm::SPF_V16U16), 32);
    EXPECT_EQ(tm::GetBitsPerPixel(tm::SPF_V8U8), 16);
}

// The thumbnail sequences call it on the worker: it must share nothing with
// the main thread, which keeps drawing meanwhile (the sanitizers watch).
TEST_F(ImageThumbnailTest, MadeOnTheWorkerWhileTheMainThreadDraws) {
    folder.Write("a.png", ThreeBandPng(400, 200));
    folder.Write("b.jpg", [] {
        const Bytes jpeg = EncodeJpeg(Gradient(300, 120, 3));
        return std::string(jpeg.begin(), jpeg.end());
    }());
    HeadlessGL gl(16, 16);
    const std::string a = folder.Path("a.png"), b = folder.Path("b.jpg");
    // The worker counts while the main thread reads the sum, so both counters must be atomic.
    std::atomic<int> made{0}, wrong{0};
    tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
    worker->Start();
    constexpr int kJobs = 12;
    // The index is captured by value because the loop moves on before a job runs. Everything else
    // is captured by reference, so those locals must outlive the jobs.
    for (int i = 0; i < kJobs; ++i)
        worker->Push([&, i](tm::Condition&) {
            const std::string& path = i % 2 ? b : a;
            // Both images go through both modes: job 0 fills the PNG, 1 fits the JPEG, 2 fits the
            // PNG and 3 fills the JPEG.
            tm::shared_ptr<tm::Bitmap> thumb = GetImageThumbnail(tm::CStringA(path.c_str()), 64, 64, i % 3 == 0);
            if (thumb && thumb->m_Width <= 64 && thumb->m_Height <= 64)
                ++made;
            else
                ++wrong;
        });
    // A job adds one to exactly one counter, good or bad, so the sum reaches 12 and the loop ends
    // even when thumbnails fail.
    for (int frame = 0; made + wrong < kJobs; ++frame) {
        tm::ClearParams clear;
        clear.Flags = tm::ClearParams::kColor;
        clear.Color = tm::Color(frame % 2 ? 0xFF0000FFu : 0xFF00FF00u);
        gl.renderer->Clear(clear);
        ReadPixel(1, 1);
    }
    worker->Stop();
    EXPECT_EQ(made.load(), kJobs);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace mirel
