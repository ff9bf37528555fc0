/*
 * Checks how texture parameters turn from text into numeric codes and back. Three routes are
 * covered: a colon-separated keyword list parsed onto existing values, the XML attributes, and the
 * lookup functions for a single key. Expected results are built with Make and compared as whole
 * objects, so a field changed by mistake fails the test too.
 */
#include "Graphics/TextureParameters.h"
#include "Serialization/Serializator.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace mirel::tm {

// GoogleTest finds this printer through the namespace of its argument, so it stands outside the
// unnamed namespace below. It lets a failed comparison show the five codes.
void PrintTo(const TextureParameters& p, std::ostream* out) {
    *out << "{" << p.MinFilter << ", " << p.MagFilter << ", " << p.WrapX << ", " << p.WrapY << ", " << p.Mipmap
         << "}";
}

namespace {

using Strings = std::vector<std::string>;

// The arguments follow the order PrintTo writes. For the wraps 0 is repeat and 1 is clamp, so
// Make(4, 1, 1, 0, 1) is trilinear, bilinear, clamp in x, repeat in y, with mipmaps.
TextureParameters Make(int32_t min, int32_t mag, int32_t wrapX, int32_t wrapY, int32_t mipmap) {
    TextureParameters p;
    p.MinFilter = min;
    p.MagFilter = mag;
    p.WrapX = wrapX;
    p.WrapY = wrapY;
    p.Mipmap = mipmap;
    return p;
}

TEST(TextureParameters, DefaultsAreBilinearClampedWithoutMipmaps) {
    EXPECT_EQ(TextureParameters(), Make(1, 1, 1, 1, 0));
}

TEST(TextureParameters, ParseAppliesKeywordsInOrderToTheStartingValues) {
    struct Row {
        const char* text;
        TextureParameters expected;
        Strings log;
    };
    // A later keyword overrides an earlier one for the same field. The two min filters ending in
    // _mipmap also set Mipmap, while min_trilinear leaves it at 0. An empty text is no error, but
    // an empty keyword between two colons is logged.
    const Row rows[] = {
        {"mipmap:clamp_x:repeat_y:min_trilinear", Make(4, 1, 1, 0, 1), {}},
        {"min_trilinear", Make(4, 1, 1, 1, 0), {}},
        {"min_nearest_mipmap", Make(2, 1, 1, 1, 1), {}},
        {"min_bilinear_mipmap", Make(3, 1, 1, 1, 1), {}},
        {"repeat_x:repeat_y:mag_nearest:min_nearest", Make(0, 0, 0, 0, 0), {}},
        {"repeat_x:repeat_y:clamp_x:clamp_y", Make(1, 1, 1, 1, 0), {}},
        {"mag_nearest:mag_bilinear:min_nearest:min_bilinear", Make(1, 1, 1, 1, 0), {}},
        {"", Make(1, 1, 1, 1, 0), {}},
        {"Clamp_x", Make(1, 1, 1, 1, 0), {"E: TextureParameter: unsupported parameter: Clamp_x"}},
        // Unknown and empty keywords are skipped; the others still apply.
        {"repeat_x:bogus:mipmap", Make(1, 1, 0, 1, 1), {"E: TextureParameter: unsupported parameter: bogus"}},
        {"repeat_x::repeat_y", Make(1, 1, 0, 0, 0), {"E: TextureParameter: unsupported parameter: "}},
        {"MIPMAP", Make(1, 1, 1, 1, 0), {"E: TextureParameter: unsupported parameter: MIPMAP"}},
    };
    for (const Row& row : rows) {
        // A fresh capture for each row keeps the lines of earlier rows out of the comparison.
        LogCapture log;
        TextureParameters p;
        p.Parse(row.text);
        EXPECT_EQ(p, row.expected) << row.text;
        EXPECT_EQ(log.Lines(), row.log) << row.text;
    }
}

TEST(TextureParameters, SerializedAsFourAttributesWithoutMipmap) {
    // Mipmap is 1 here, yet no attribute for it appears in the expected XML.
    TextureParameters p = Make(4, 0, 0, 1, 1);
    ISerializator::Serializable<TextureParameters> object(p);
    EXPECT_EQ(WriteXml(object, "DefaultTextureParameters"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<DefaultTextureParameters MinFilter=\"min_trilinear\" MagFilter=\"mag_nearest\" WrapX=\"repeat\" "
              "WrapY=\"clamp\"/>\n");

    // A code without text is written as the empty text, which reads as 1.
    TextureParameters odd = Make(7, -1, 2, 0, 0);
    ISerializator::Serializable<TextureParameters> oddObject(odd);
    const std::string xml = WriteXml(oddObject, "P");
    EXPECT_NE(xml.find("<P MinFilter=\"\" MagFilter=\"\" WrapX=\"\" WrapY=\"repeat\"/>"), std::string::npos) << xml;

    EmptyObjectsFactory factory;
    // The filters and WrapX start at 0, so the 1s after reading come from the empty attributes and
    // not from old values. Mipmap starts at 1 to show that it is left alone.
    TextureParameters back = Make(0, 0, 0, 0, 1);
    ISerializator::Serializable<TextureParameters> backObject(back);
    ReadXml(xml, "P", backObject, factory);
    EXPECT_EQ(back, Make(1, 1, 1, 0, 1));  // Mipmap is not read
}

TEST(TextureParameters, KeyTextsReadByTable) {
    struct Row {
        int32_t (*read)(const TDesC8&);
        const char* text;
        int32_t code;
    };
    // Matching is exact, including case and prefix: "trilinear" and "Mag_nearest" are unknown. An
    // unknown or empty key gives 1, which is bilinear or clamp.
    const Row rows[] = {
        {&MinFilterFromText, "min_nearest", 0},         {&MinFilterFromText, "min_bilinear", 1},
        {&MinFilterFromText, "min_nearest_mipmap", 2},  {&MinFilterFromText, "min_bilinear_mipmap", 3},
        {&MinFilterFromText, "min_trilinear", 4},       {&MinFilterFromText, "trilinear", 1},
        {&MinFilterFromText, "", 1},                    {&MagFilterFromText, "mag_nearest", 0},
        {&MagFilterFromText, "mag_bilinear", 1},        {&MagFilterFromText, "Mag_nearest", 1},
        {&TextureWrapFromText, "repeat", 0},            {&TextureWrapFromText, "clamp", 1},
        {&TextureWrapFromText, "mirror", 1},
    };
    for (const Row& row : rows) EXPECT_EQ(row.read(row.text), row.code) << row.text;
    EXPECT_EQ(Str(MinFilterToText(2)), "min_nearest_mipmap");
    // Code 2 exists for the min filter but not for the mag filter, so the text is empty.
    EXPECT_EQ(Str(MagFilterToText(2)), "");
    EXPECT_EQ(Str(TextureWrapToText(0)), "repeat");
}

}  // namespace
}  // namespace mirel::tm
