// Screen scaling of design values, image address templates and the choice of
// a picture for a tile.
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "Core/Variant.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SameVariant.h"
#include "TestSupport/ScreenScale.h"
#include "TestSupport/ServiceCalculator.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

// Checks the picture functions in two ways: as text expressions evaluated by a ServiceCalculator,
// and as direct calls whose variants or strings are compared. A ScreenScale is set up at the start
// of every test, because the expected sizes depend on its two factors. Images() turns short
// entries into the JSON from which the calculator hands out an image list. Bad arguments are
// recognised by an empty result together with the message that LogCapture recorded.
std::string S(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The two factors differ, so the vector cases show which axis uses which: (10, 10) becomes (15,
// 20), and (0.3, 0.3) becomes (0.45, 0.6), rounded to (0, 1). Floats are rounded too but stay
// floats, and text passes through unscaled even if it reads as a number.
TEST(CalculatorImagesTest, DoScaleRoundsEachComponentByItsFactor) {
    ScreenScale screen(1.5f, 2.0f);
    ServiceCalculator calc;
    const struct {
        const char* what;
        tm::variant value;
        tm::variant scaled;
    } cases[] = {
        {"float", tm::variant(10.0f), tm::variant(15.0f)},
        {"int", tm::variant(int32_t(10)), tm::variant(int32_t(15))},
        {"int vector", tm::variant(tm::TVec2<int32_t>(10, 10)), tm::variant(tm::TVec2<int32_t>(15, 20))},
        {"float vector", tm::variant(tm::TVec2<float>(0.3f, 0.3f)), tm::variant(tm::TVec2<float>(0.0f, 1.0f))},
        {"text", tm::variant(tm::CStringA("10")), tm::variant(tm::CStringA("10"))},
    };
    for (const auto& c : cases) EXPECT_TRUE(SameVariant(calc.Call("DoScale", {c.value}), c.scaled)) << c.what;
    // The larger factor would give 40 here.
    EXPECT_EQ(calc.Text("DoScale(20)"), "30");  // by the smaller factor
}

// Factors of 1 leave only the rounding to be seen. Rounding half to even would turn 2.5 into 2,
// and adding 0.5 before a floor would turn -0.5 into 0.
TEST(CalculatorImagesTest, DoScaleRoundsHalfAwayFromZero) {
    ScreenScale screen(1.0f, 1.0f);
    ServiceCalculator calc;
    EXPECT_TRUE(SameVariant(calc.Call("DoScale", {tm::variant(-0.5f)}), tm::variant(-1.0f)));
    EXPECT_TRUE(SameVariant(calc.Call("DoScale", {tm::variant(2.5f)}), tm::variant(3.0f)));
    // Adding 0.5 and truncating would turn -7 into -6, so a whole negative number is checked as
    // well.
    EXPECT_TRUE(SameVariant(calc.Call("DoScale", {tm::variant(int32_t(-7))}), tm::variant(int32_t(-7))));
}

// {crop} becomes "c" when the fourth argument is 1 and vanishes when it is left out. A height of 0
// empties the whole address instead of writing a zero into it.
TEST(CalculatorImagesTest, ImageUrlFillsTheTemplate) {
    ScreenScale screen(1.0f, 1.0f);
    ServiceCalculator calc;
    EXPECT_EQ(calc.Text("ImageUrl('https://img/{width}x{height}{crop}', 300, 200)"), "https://img/300x200");
    EXPECT_EQ(calc.Text("ImageUrl('https://img/{width}x{height}{crop}', 300, 200, 1)"), "https://img/300x200c");
    EXPECT_EQ(calc.Text("ImageUrl('https://img/{width}x{height}', 300, 0)"), "");

    LogCapture log;
    // Two and five arguments lie just outside the accepted three to four.
    for (const char* expression : {"ImageUrl('u', 1)", "ImageUrl('u', 1, 2, 0, 5)"}) {
        // Without this, the message left by the first expression could satisfy the check on the
        // second.
        log.Clear();
        EXPECT_TRUE(calc.Eval(expression).IsEmpty()) << expression;
        EXPECT_TRUE(log.ContainsText("TMCHECKM: number_of_arguments >= 3 && number_of_arguments < 5")) << expression;
    }
    log.Clear();
    EXPECT_TRUE(calc.Eval("FindImageUrl(FindItem('x'), 1)").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: number_of_arguments >= 3 && number_of_arguments < 6"));
    log.Clear();
    // The list has to be passed as a provider; its name as text fails the cast.
    EXPECT_TRUE(calc.Eval("FindImageUrl('images', 300, 200)").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Variant cannot be casted from: "));
}

// Entries "<type>:<width>x<height>"; each answers the template "<type>/{width}x{height}{crop}".
std::string Images(std::initializer_list<const char*> entries) {
    // For "a:600x400" this writes type "a", width 600, height 400 and the template
    // "a/{width}x{height}{crop}", so the address found later tells which entry was chosen.
    std::string json = R"({"images": [)";
    bool first = true;
    for (const char* entry : entries) {
        const std::string e(entry);
        const size_t colon = e.find(':');
        // The search starts at the colon so that an 'x' inside the type is not taken for the one
        // between the sizes.
        const size_t x = e.find('x', colon);
        const std::string type = e.substr(0, colon);
        json += std::string(first ? "" : ",") + R"({"type": ")" + type + R"(", "original_width": )" +
                e.substr(colon + 1, x - colon - 1) + R"(, "original_height": )" + e.substr(x + 1) +
                R"(, "url_template": ")" + type + R"(/{width}x{height}{crop}"})";
        first = false;
    }
    return json + "]}";
}

// The box is 300x200, a shape of 1.5. In the "wider" case 620x400 (1.55) is off by 0.05 and
// 900x590 (about 1.525) by 0.025: a gain below 0.05, which counts only because the second picture
// is wider. With crop, the 200x100 picture halves the box to 150x100, which keeps the shape.
TEST(CalculatorImagesTest, FindBestImageUrlTakesTheClosestShape) {
    ScreenScale screen(1.0f, 1.0f);
    const struct {
        const char* what;
        std::string json;
        const char* kind;
        bool crop;
        const char* url;
    } cases[] = {
        {"same shape: the first stays", Images({"a:600x400", "b:1200x800"}), "", false, "a/300x200"},
        {"closer by more than 0.05 replaces", Images({"a:400x400", "b:900x600"}), "", false, "b/300x200"},
        {"closer and wider replaces", Images({"a:620x400", "b:900x590"}), "", false, "b/300x200"},
        {"closer but narrower stays", Images({"a:900x620", "b:620x410"}), "", false, "a/300x200"},
        {"crop shrinks the box into the picture", Images({"a:200x100"}), "", true, "a/150x100c"},
        {"crop keeps a box that fits", Images({"a:600x400"}), "", true, "a/300x200c"},
        {"kind by substring", Images({"backdrop:300x200", "poster_big:100x400"}), "poster", false,
         "poster_big/300x200"},
        {"unmatched kind: all entries", Images({"backdrop:300x200", "logo:100x400"}), "poster", false,
         "backdrop/300x200"},
        {"height 0 never taken", Images({"a:300x0"}), "", false, ""},
        {"empty list", Images({}), "", false, ""},
    };
    for (const auto& c : cases) {
        ServiceCalculator calc(c.json.c_str());
        EXPECT_EQ(S(orb::FindBestImageUrl(calc.Item("images"), c.kind, c.crop, 300.0f, 200.0f)), c.url) << c.what;
    }
    // A null list gives the same empty address as an empty one.
    EXPECT_EQ(S(orb::FindBestImageUrl(nullptr, "", false, 300.0f, 200.0f)), "");
}

// For a 300x300 box the first entry (1.5) is off by 0.5 and the second (1.0) fits exactly, so it
// displaces the first. It brings no template, and the one already held is kept and filled with the
// width 300.
TEST(CalculatorImagesTest, FindBestImageUrlKeepsTheLastTemplateTaken) {
    ScreenScale screen(1.0f, 1.0f);
    ServiceCalculator calc(R"({"images": [
        {"original_width": 600, "original_height": 400, "url_template": "first/{width}"},
        {"original_width": 300, "original_height": 300},
        {"original_width": 900, "original_height": 600}
    ]})");
    // The third is closer than the second and wider, but has no template: the first's stays.
    EXPECT_EQ(S(orb::FindBestImageUrl(calc.Item("images"), "", false, 300.0f, 300.0f)), "first/300");
}

// With factors 1.5 and 1.0 the cropped size becomes 450x200, while the uncropped one stays
// 300x200. 450 exceeds the picture's own width of 300, so the box is not cut down to the picture
// after scaling.
TEST(CalculatorImagesTest, FindImageUrlInAnExpression) {
    ScreenScale screen(1.5f, 1.0f);
    ServiceCalculator calc(Images({"backdrop:600x400", "poster_big:300x200"}).c_str());
    EXPECT_EQ(calc.Text("FindImageUrl(FindItem('images'), 300, 200)"), "backdrop/300x200");
    EXPECT_EQ(calc.Text("FindImageUrl(FindItem('images'), 300, 200, 1, 'poster')"), "poster_big/450x200c");
    EXPECT_EQ(calc.Text("FindImageUrl(FindItem('images'), 300, 200, 0, 5)"), "backdrop/300x200");  // kind not a text
    EXPECT_EQ(calc.Text("FindImageUrl(FindItem('missing'), 300, 200)"), "");
}

}  // namespace
}  // namespace mirel
