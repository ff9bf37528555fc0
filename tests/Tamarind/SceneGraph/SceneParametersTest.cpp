/*
 * Checks the text form of the graphic parameters and the enum tables behind it. The parameter
 * tests write objects to XML and compare the exact element, clone them, and read elements back
 * into fresh objects; the table test calls the converters directly in both directions. The reading
 * rule they share is that an unknown enum text gives a fixed fallback value rather than an error
 * or the member's default.
 */
#include "SceneGraph/EnumTexts.h"
#include "SceneGraph/GraphicParameters.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using namespace graphic_parameters;

// The element a parameter writes, without the declaration line.
std::string Written(SceneParameter& parameter) {
    const std::string xml = WriteXml(parameter, Str(parameter.GetClassName()).c_str());
    // If the text had no newline, find would return npos and npos + 1 wraps to 0, so the whole
    // text would be returned.
    return xml.substr(xml.find('\n') + 1);
}

template <class T>
T Read(const std::string& xml) {
    // The object starts default-constructed, so a member whose attribute is absent keeps its
    // default.
    T parameter;
    EmptyObjectsFactory factory;
    ReadXml(xml, "", parameter, factory);
    return parameter;
}

TEST(SceneParametersTest, KindsClassNamesAndDefaultsAsWritten) {
    Stencil stencil;
    CullFace cull;
    DepthTest depth;
    PrimitiveSize size;
    Viewport viewport;
    Scissor scissor;
    MaterialMode mode;
    SortingOrder order;
    const struct {
        SceneParameter& parameter;
        int32_t kind;
        const char* xml;
    } rows[] = {
        {stencil, 0,
         R"(<Stencil Name="" Func="Never" Ref="0" Mask="4294967295" OpFail="Zero" OpZFail="Zero" OpZPass="Zero"/>)"},
        {cull, 1, R"(<CullFace Name="" Face="Back"/>)"},
        {depth, 2, R"(<DepthTest Name="" DepthFunc="Lequal" ZWrite="0"/>)"},
        {size, 3, R"(<PrimitiveSize Name="" Size="1"/>)"},
        {viewport, 4, R"(<Viewport Name="" Viewport="0 0 0 0"/>)"},
        {scissor, 5, R"(<Scissor Name="" Scissor="0 0 0 0"/>)"},
        {mode, 6, R"(<MaterialMode Name="" Mode=""/>)"},
        {order, 7, R"(<SortingOrder Name="" Order="0.0"/>)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.parameter.GetKind(), row.kind);
        // The writer ends the element with a newline, which the raw strings leave out.
        EXPECT_EQ(Written(row.parameter), std::string(row.xml) + "\n");
        // The type's name starts with "class tm::", without the enclosing mirel namespace, so it
        // is not the qualified C++ name.
        EXPECT_EQ(row.parameter.GetType()->name, "class tm::graphic_parameters::" + Str(row.parameter.GetClassName()));
        const shared_ptr<SceneParameter> clone = row.parameter.Clone();
        EXPECT_EQ(clone->GetRefCount(), 1);
        EXPECT_EQ(clone->GetKind(), row.kind);
        EXPECT_EQ(Written(*clone), std::string(row.xml) + "\n");
    }

    // The base itself answers kind 9.
    class Bare final : public SceneParameter {
    public:
        // GetKind is not overridden here, so the base's answer shows; 9 lies outside the kinds 0
        // to 7 in the table.
        TDesC8 GetClassName() const override { return "Bare"; }
        const TypeDesc* GetType() const override { return nullptr; }
        shared_ptr<SceneParameter> Clone() const override { return nullptr; }
    };
    EXPECT_EQ(Bare().GetKind(), 9);
}

TEST(SceneParametersTest, BaseFlagsAndDefaultsAreLeftOutOrWritten) {
    // Name and Viewport are written even when empty or zero, while flags at 0 and depths at their
    // defaults are left out.
    Viewport viewport;
    viewport.m_Enabled = 1;
    viewport.m_Ignored = 1;
    viewport.m_Name = "vp";
    viewport.m_DepthMin = 0.5f;
    viewport.m_Viewport = TBox2D<int32_t>({1, 2}, {3, 4});
    EXPECT_EQ(Written(viewport),
              R"(<Viewport Ignored="1" Enabled="1" Name="vp" Viewport="1 2 3 4" DepthMin="0.5"/>)"
              "\n");
    viewport.m_DepthMax = 0.75f;
    // The current value decides, not whether a member was ever set: back at 0, DepthMin and
    // Enabled vanish from the text, while Ignored is still 1 and stays.
    viewport.m_DepthMin = 0.0f;
    viewport.m_Enabled = 0;
    EXPECT_EQ(Written(viewport), R"(<Viewport Ignored="1" Name="vp" Viewport="1 2 3 4" DepthMax="0.75"/>)"
                                 "\n");

    // Clones copy every member and stand alone.
    Stencil stencil;
    // Each value differs from its default (function 0, mask 4294967295, operation 1), so a member
    // missed by Clone would show.
    stencil.m_Func = 7;
    stencil.m_Mask = 0xFF;
    stencil.m_OpZPass = 2;
    stencil.m_Name = "s";
    shared_ptr<SceneParameter> clone = stencil.Clone();
    // Changed after cloning: the copy has to keep 7.
    stencil.m_Func = 0;
    auto& copy = static_cast<Stencil&>(*clone);
    EXPECT_EQ(copy.m_Func, 7);
    EXPECT_EQ(copy.m_Mask, 0xFFu);
    EXPECT_EQ(copy.m_OpZPass, 2);
    EXPECT_EQ(copy.m_Name, "s");
}

TEST(SceneParametersTest, ReadsTheirTexts) {
    // The member starts at 515 ("Lequal"), so a result of 512 shows that an unmatched text
    // overwrites the default instead of leaving it.
    const DepthTest depth = Read<DepthTest>(R"(<DepthTest Enabled="1" DepthFunc="lequal" ZWrite="1"/>)");
    EXPECT_EQ(depth.m_Enabled, 1);
    EXPECT_EQ(depth.m_DepthFunc, 512);  // exact case: another text is "Never"
    EXPECT_EQ(depth.m_ZWrite, 1);
    EXPECT_EQ(Read<DepthTest>(R"(<DepthTest DepthFunc="Greater"/>)").m_DepthFunc, 516);

    // CullFace accepts two spellings of each face. The other texts tried, even "BACK" and the
    // empty one, give 1028, although a new CullFace holds 1029 ("Back").
    const struct {
        const char* text;
        int32_t face;
    } faces[] = {{"Front", 1028}, {"front", 1028}, {"Back", 1029}, {"back", 1029},
                 {"FRONT", 1028}, {"BACK", 1028},  {"", 1028}};
    for (const auto& row : faces)
        EXPECT_EQ(Read<CullFace>(std::string(R"(<CullFace Face=")") + row.text + R"("/>)").m_Face, row.face) << row.text;

    // "x" is no operation, so OpZFail falls to 0 ("Keep") and not to its default 1 ("Zero").
    const Stencil stencil =
        Read<Stencil>(R"(<Stencil Name="s" Func="Always" Ref="3" Mask="255" OpFail="Replace" OpZFail="x" OpZPass="Invert"/>)");
    EXPECT_EQ(stencil.m_Name, "s");
    EXPECT_EQ(stencil.m_Func, 7);
    EXPECT_EQ(stencil.m_Ref, 3);
    EXPECT_EQ(stencil.m_Mask, 255u);
    EXPECT_EQ(stencil.m_OpFail, 2);
    EXPECT_EQ(stencil.m_OpZFail, 0);
    EXPECT_EQ(stencil.m_OpZPass, 5);

    const Viewport viewport = Read<Viewport>(R"(<Viewport Viewport="0 0 640 360" DepthMax="0.5"/>)");
    EXPECT_EQ(viewport.m_Viewport, TBox2D<int32_t>({0, 0}, {640, 360}));
    EXPECT_EQ(viewport.m_DepthMax, 0.5f);
    EXPECT_EQ(viewport.m_DepthMin, 0.0f);
}

TEST(EnumTextsTest, EveryTableBothWays) {
    // In each row readOther equals the value of the first entry, so an unmatched text reads the
    // same as that entry.
    const struct {
        const char* table;
        TDesC8 (*toText)(int32_t);
        int32_t (*fromText)(const TDesC8&);
        std::vector<std::pair<int32_t, const char*>> entries;
        // The ranges are separate: 2 is "Lequal" for the stencil function but has no text as a
        // depth function, where "Lequal" is 515. The order differs as well, so adding 512 does not
        // convert one into the other.
        int32_t outside;           // a value without text
        const char* writtenOutside;
        int32_t readOther;         // what another text reads as
    } tables[] = {
        {"stencil function", &StencilFuncToText, &StencilFuncFromText,
         {{0, "Never"}, {1, "Less"}, {2, "Lequal"}, {3, "Greater"}, {4, "Gequal"}, {5, "Equal"}, {6, "Notequal"},
          {7, "Always"}},
         8, "Unknown", 0},
        {"depth function", &DepthFuncToText, &DepthFuncFromText,
         {{512, "Never"}, {513, "Less"}, {514, "Equal"}, {515, "Lequal"}, {516, "Greater"}, {517, "Notequal"},
          {518, "Gequal"}, {519, "Always"}},
         2, "Unknown", 512},
        {"stencil operation", &StencilOpToText, &StencilOpFromText,
         {{0, "Keep"}, {1, "Zero"}, {2, "Replace"}, {3, "Incr"}, {4, "Decr"}, {5, "Invert"}}, 6, "Unknown", 0},
        {"cull face", &CullFaceToText, &CullFaceFromText, {{1028, "Front"}, {1029, "Back"}}, 0, "Unknown", 1028},
        {"camera type", &CameraTypeToText, &CameraTypeFromText, {{0, "Ortho"}, {1, "Perspective"}, {2, "UseMatrix"}},
         3, "Unknown", 0},
        {"light type", &LightTypeToText, &LightTypeFromText, {{0, "Point"}, {1, "Direct"}}, 2, "Unknown", 0},
        {"scroll direction", &ScrollDirectionToText, &ScrollDirectionFromText,
         {{0, "fixed"}, {1, "vertical"}, {2, "horizontal"}, {3, "both"}}, 4, "Unknown", 0},
        {"scroll type", &ScrollTypeToText, &ScrollTypeFromText, {{0, "inertial"}, {1, "spring"}}, -1, "Unknown", 0},
        {"clip mode", &ClipModeToText, &ClipModeFromText, {{0, "none"}, {1, "clip"}}, 2, "Unknown", 0},
        {"rich-text alignment", &RichTextAlignToText, &RichTextAlignFromText,
         {{0, "left"}, {1, "center"}, {2, "right"}, {3, "width"}}, 4, "", 0},
    };
    for (const auto& table : tables) {
        for (const auto& [value, text] : table.entries) {
            EXPECT_EQ(Str(table.toText(value)), text) << table.table;
            EXPECT_EQ(table.fromText(text), value) << table.table << ": " << text;
        }
        EXPECT_EQ(Str(table.toText(table.outside)), table.writtenOutside) << table.table;
        // "Unknown" does not come back as the value it was written for: stencil function 8 is
        // written as "Unknown" and read as 0.
        EXPECT_EQ(table.fromText("Unknown"), table.readOther) << table.table;
        EXPECT_EQ(table.fromText(""), table.readOther) << table.table;
        // Exact case: the first text in upper case is another text.
        std::string upper = table.entries.front().second;
        for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        EXPECT_EQ(table.fromText(TDesC8(upper.data(), int32_t(upper.size()))), table.readOther) << table.table;
    }
}

}  // namespace
}  // namespace mirel::tm
