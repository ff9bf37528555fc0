/*
 * Checks that orb::FormatImageUrl scales a width and height to the screen, rounds them and puts
 * them into the placeholders of a template. ScreenScale supplies the two factors while it is
 * alive, so each test declares its own, and the last test has none in order to see the plain
 * sizes.
 */
#include "Protocols/Model/ImageUrl.h"
#include "TestSupport/ScreenScale.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

std::string Url(int32_t width, int32_t height, bool crop, const char* urlTemplate) {
    const tm::CStringA url = orb::FormatImageUrl(width, height, crop, urlTemplate);
    return std::string(url.Ptr(), size_t(url.Length()));
}

TEST(ImageUrlTest, FillsTheTemplateForTheScreensScale) {
    ScreenScale screen(1.5f, 1.0f);
    // A side of 0 or less gives an empty url even where the template has no placeholder to fill.
    // {crop} becomes "c" with crop and disappears without it.
    const struct {
        int32_t width;
        int32_t height;
        bool crop;
        const char* urlTemplate;
        const char* expected;
    } rows[] = {
        // Without crop both sides take the smaller factor; with crop each its own (151.5 rounds up).
        {101, 50, false, "{width}x{height}{crop}", "101x50"},
        {101, 50, true, "{width}x{height}{crop}", "152x50c"},
        {101, 50, true, "w={width}&w2={width}&h={height}", "w=152&w2=152&h=50"},
        {10, 10, false, "https://img.example/fixed.png", "https://img.example/fixed.png"},
        {0, 50, false, "https://img.example/fixed.png", ""},
        {50, 0, true, "{width}", ""},
        {-5, 50, true, "{width}", ""},
        {10, 10, true, "", ""},
        // Sizes from the back end may be huge: held to the int range.
        {INT_MAX, 1, true, "{width}x{height}", "2147483647x1"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Url(row.width, row.height, row.crop, row.urlTemplate), row.expected)
            << row.width << "x" << row.height << " " << row.crop << " " << row.urlTemplate;
}

TEST(ImageUrlTest, SmallerFactorAndRoundingHalfAwayFromZero) {
    // Without crop both sides use 0.5, so height 5 becomes 2.5 and then 3; with crop the height
    // uses 0.75 and 3.75 becomes 4.
    ScreenScale screen(0.5f, 0.75f);
    EXPECT_EQ(Url(3, 5, false, "{width}x{height}"), "2x3");  // 1.5 and 2.5 round up
    EXPECT_EQ(Url(3, 5, true, "{width}x{height}"), "2x4");   // 1.5 and 3.75
}

TEST(ImageUrlTest, WithoutAnApplicationTheFactorsAreOne) {
    // A precondition of this test: a ScreenScale still alive would change the factors.
    EXPECT_EQ(tm::GetApplicationServiceProvider(), nullptr);
    EXPECT_EQ(Url(101, 50, true, "{width}x{height}{crop}"), "101x50c");
}

}  // namespace
}  // namespace mirel
