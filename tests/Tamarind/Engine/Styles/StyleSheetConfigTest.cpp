// The style-sheet configuration read from a scratch skin folder.
#include "Core/Exception.h"
#include "DataProvider/CalculatorService.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Styles/StyleSheet.h"
#include "Engine/Styles/StyleSheetConfig.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

class StyleSheetConfigTest : public ::testing::Test {
protected:
    // The context points at the factory and services held by the fixture, so they have to live as
    // long as it is used.
    StyleSheetConfigTest() {
        services.calculator = make_shared<CalculatorService>();
        context.Files = folder.Filter();
        context.Factory = &factory;
        context.Services = &services;
        // Each file sets some of A, B, C to its own number, so the values
        // left show which files loaded and in which order.
        Sheet("1.xml", 1, "AB");
        Sheet("2.xml", 2, "ABC");
        Sheet("3.xml", 3, "A");
    }

    // Sheet("1.xml", 1, "AB") writes one group with two int controls, A and B, both with the value
    // 1.
    void Sheet(const char* file, int value, const std::string& names) {
        std::string text = "<Scene><Group>";
        for (char name : names)
            text += "<IntControl Name=\"" + std::string(1, name) + "\" Value=\"" + std::to_string(value) + "\"/>";
        folder.Write(file, text + "</Group></Scene>");
    }

    // Both sheets are handed in as they are, so a test that reads twice must put in a new sheet if
    // it wants to start empty.
    void Read(const std::string& config, const char* section = "Initial") {
        folder.Write("css_config.xml", config);
        ReadStyleSheetConfig(context, "css_config.xml", section, css, controls);
    }

    // A missing name gives 0. The files use 1 to 3, so 0 means that no loaded file set it.
    static int Get(StyleSheet& sheet, const char* name) {
        int32_t value = 0;
        return sheet.GetInt(name, value) ? value : 0;
    }

    ScratchFolder folder;
    LoadServices services;
    EngineObjectsFactory factory;
    SceneLoadContext context;
    shared_ptr<StyleSheet> css{new StyleSheet()};
    shared_ptr<StyleSheet> controls{new StyleSheet()};
};

TEST_F(StyleSheetConfigTest, MatchingSectionsApplyWhenTheirConditionHolds) {
    Read(R"(<Config>
        <Section Name="Initial" Condition="0"><Css File="3.xml"/></Section>
        <Section Name="Other"><Css File="3.xml"/></Section>
        <Section Name="Initial"><Css File="1.xml"/><Controls File="2.xml"/></Section>
        <Section Name="Initial" Condition="1"><Css File="missing.xml"/><Unknown File="3.xml"/><Controls File="3.xml"/></Section>
      </Config>)");
    EXPECT_EQ(Get(*css, "A"), 1);
    // The controls sheet takes A, B and C from 2.xml, then A from 3.xml, which leaves A at 3 and C
    // at 2. The missing file and the unknown element do not stop the rest of the section.
    EXPECT_EQ(Get(*controls, "A"), 3);
    EXPECT_EQ(Get(*controls, "C"), 2);
}

TEST_F(StyleSheetConfigTest, IncludedSectionsLoadInPlace) {
    // The including element is read under the spelling "SectonId", so it must be written that way.
    Read(R"(<Config>
        <Section Name="Initial"><Css File="1.xml"/><SectonId Name="Inner"/><Css File="3.xml"/></Section>
        <Section Name="Inner"><Css File="2.xml"/></Section>
      </Config>)");
    // The files load in the order 1, 2, 3: A goes 1, 2, 3, while B ends at 2 because 3.xml does
    // not set it.
    EXPECT_EQ(Get(*css, "A"), 3);
    EXPECT_EQ(Get(*css, "B"), 2);
    EXPECT_EQ(Get(*css, "C"), 2);
}

TEST_F(StyleSheetConfigTest, SectionsThatIncludeThemselvesAreAppliedOnce) {
    // Initial enters Loop, whose references to Initial and to itself are skipped since both are
    // already being applied. Loop then goes on to load 2.xml.
    Read(R"(<Config>
        <Section Name="Initial"><Css File="1.xml"/><SectonId Name="Loop"/></Section>
        <Section Name="Loop"><SectonId Name="Initial"/><SectonId Name="Loop"/><Controls File="2.xml"/></Section>
      </Config>)");
    EXPECT_EQ(Get(*css, "A"), 1);
    EXPECT_EQ(Get(*controls, "A"), 2);
}

TEST_F(StyleSheetConfigTest, WithoutSectionsTheListsLoadMainFilesFirst) {
    Read(R"(<Config><Controls><File>2.xml</File></Controls><Css><File>3.xml</File><File>1.xml</File></Css></Config>)",
         "Whatever");
    // The section name matches nothing, but without any section the lists apply regardless. 3.xml
    // loads before 1.xml, so A ends at 1.
    EXPECT_EQ(Get(*css, "A"), 1);
    EXPECT_EQ(Get(*controls, "C"), 2);

    // With sections and no match, the simple lists are not read.
    shared_ptr<StyleSheet> fresh(new StyleSheet());
    // An empty sheet is needed here, as the A left by the first read would hide whether a file was
    // loaded.
    css = fresh;
    Read(R"(<Config><Section Name="Other"><Css File="1.xml"/></Section><Css><File>3.xml</File></Css></Config>)");
    EXPECT_EQ(Get(*css, "A"), 0);
}

TEST_F(StyleSheetConfigTest, MissingFilesDoNothingAndBrokenOnesThrow) {
    ReadStyleSheetConfig(context, "absent.xml", "Initial", css, controls);
    EXPECT_EQ(Get(*css, "A"), 0);
    try {
        // The text ends inside an open section, so parsing fails; an absent file, in contrast,
        // leaves the sheets as they were.
        Read("<Config><Section Name=\"Initial\">");
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_NE(error.Message().find("TMCHECKM: XmlParsing error: "), std::string::npos) << error.Message();
    }
}

}  // namespace
}  // namespace mirel::tm
