// Rich texts and the element-text setter.
#include "Graphics/ElementText.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Label.h"
#include "Graphics/RichText.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "TestSupport/FontKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::shared_ptr;

// Answers each request for an object with null, so an element read through this factory gets
// nothing from outside and the rows below depend on plain attributes alone.
class NoObjects final : public tm::IObjectsFactory {
public:
    void Create(shared_ptr<tm::Referenced>& object, const tm::TDesC8&, const tm::TypeDesc*) override { object = nullptr; }
};

// Stands in for the rich-text layout, which comes with its own library: it
// records the calls it gets.
class RecordingLayout final : public tm::RichTextLayout {
public:
    void SetStyle(const shared_ptr<tm::Font>& font, const shared_ptr<tm::Font>&, tm::Color color,
                  const shared_ptr<tm::Material>&, const shared_ptr<tm::Material>&, int32_t& alignment,
                  int32_t clip) override {
        // The record holds the alignment, then the clip: "SetStyle 1 0" is alignment 1 with clip
        // 0. The first font and the colour are kept in fields, while the second font and both
        // materials are not recorded.
        calls.push_back("SetStyle " + std::to_string(alignment) + " " + std::to_string(clip));
        styleFont = font;
        styleColor = color;
    }
    void SetBounds(int32_t, int32_t, int32_t, int32_t) override {}
    void SetText(const tm::CString& text) override { calls.push_back("SetText " + tm::Str(tm::CStringA::FromWide(text))); }
    tm::TVec2<int32_t> GetSize() override { return {}; }
    void Draw(tm::Renderer&) override {}

    std::vector<std::string> calls;
    shared_ptr<tm::Font> styleFont;
    tm::Color styleColor;
};

// Does not own the layout: the shared pointer returned by CreateLayout does, so this is valid only
// while some element still holds that layout. It changes with each layout made, which is how a
// test notices a second one.
RecordingLayout* g_Made = nullptr;

// A rich-text service whose layouts record what they are given.
class RecordingProvider final : public tm::RichTextProvider {
public:
    shared_ptr<tm::RichTextLayout> CreateLayout() override {
        g_Made = new RecordingLayout();
        return shared_ptr<tm::RichTextLayout>(g_Made);
    }
};

class Services final : public tm::IServiceProvider {
public:
    // Services are keyed by the descriptor of the pointer type, RichTextProvider*, not of the
    // class. An unknown type gives null, and so does the right type once provider has been reset,
    // so a caller has to be ready for null even from an existing service provider.
    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<tm::RichTextProvider*>() ? provider.get() : nullptr;
    }
    shared_ptr<tm::RichTextProvider> provider{new RecordingProvider()};
};

class RichTextTest : public ::testing::Test {
protected:
    FontKit kit;
    Services services;
};

TEST_F(RichTextTest, AlignReadsItsFourWordsAndClipZeroIsNotWritten) {
    struct Row {
        const char* align;
        int32_t expected;
    };
    const Row rows[] = {{"left", 0}, {"center", 1}, {"right", 2}, {"width", 3}, {"justify", 0}, {"", 0}};
    NoObjects factory;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.align);
        tm::RichText text;
        // Starts from 2 so that a result of 0 proves the reader wrote the field. "justify" and the
        // empty word come out as 0, the same as "left", instead of leaving the earlier 2 standing.
        text.m_Align = 2;
        tm::ReadXml(std::string("<RichText Align=\"") + row.align + "\" Clip=\"1\" Text=\"x\"/>", "RichText", text,
                    factory);
        EXPECT_EQ(text.m_Align, row.expected);
        EXPECT_EQ(text.m_Clip, 1);
    }
    tm::RichText text;
    EXPECT_EQ(text.m_Color.value, tm::Color::FromRGBA(255, 0, 255, 255).value);
    // With clip still 0 its attribute is left out, while the alignment is written even at its
    // default of 0. Setting the clip to 1 below makes the attribute appear.
    std::string xml = tm::WriteXml(text, "RichText");
    EXPECT_EQ(xml.find("Clip"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Align=\"left\""), std::string::npos) << xml;
    text.m_Clip = 1;
    xml = tm::WriteXml(text, "RichText");
    EXPECT_NE(xml.find("Clip=\"1\""), std::string::npos) << xml;
}

TEST_F(RichTextTest, WithoutTheServiceNoLayoutIsMade) {
    tm::RichText text;
    text.m_Name = "about";
    text.m_Font = kit.Create(20);
    LogCapture log;
    text.CreateLayout(nullptr);
    EXPECT_FALSE(text.m_Layout);
    // A provider object that exists but has no rich-text service, as opposed to the null pointer
    // passed above. Both cases end in the same error line, hence the count of 2.
    Services none;
    none.provider.reset();
    text.CreateLayout(&none);
    EXPECT_FALSE(text.m_Layout);
    EXPECT_EQ(log.Count("E: RichText::CreateLayout: no rich-text service for about"), 2u) << log.Text();
    // Nor without a font.
    text.m_Font.reset();
    text.CreateLayout(&services);
    EXPECT_FALSE(text.m_Layout);
    EXPECT_TRUE(log.Contains("E: RichText::CreateLayout: no font for about"));
}

TEST_F(RichTextTest, ATextSetBeforeTheLayoutIsHandedOver) {
    tm::RichText text;
    text.m_Font = kit.Create(20);
    text.m_Align = 1;
    const tm::CString early(u"early");
    // No layout exists yet, so the text is only stored in m_Text. CreateLayout hands it over
    // later, after the style, which gives the order of the two recorded calls.
    text.SetText(early);
    EXPECT_EQ(text.m_Text, early);
    text.CreateLayout(&services);
    ASSERT_TRUE(text.m_Layout);
    // Kept apart from g_Made, which would move on if the second CreateLayout below made another
    // layout; comparing the two shows that it did not.
    RecordingLayout* layout = g_Made;
    EXPECT_EQ(layout->calls, (std::vector<std::string>{"SetStyle 1 0", "SetText early"}));
    EXPECT_EQ(layout->styleFont, text.m_Font);
    // The drawing passes the element's own text each frame: nothing new.
    text.SetText(text.m_Text);
    text.SetText(tm::CString(u"late"));
    EXPECT_EQ(layout->calls.back(), "SetText late");
    // The three calls are the style, "early" and "late". A fourth would mean that setting the
    // element's own text again had reached the layout.
    EXPECT_EQ(layout->calls.size(), 3u);
    // Made once; a copy shares it.
    text.CreateLayout(&services);
    EXPECT_EQ(g_Made, layout);
    shared_ptr<tm::BaseSGElement> copy = text.Copy();
    EXPECT_EQ(static_cast<tm::RichText&>(*copy).m_Layout, text.m_Layout);
}

TEST(SetElementText, SetsLabelsAndRichTextsOnly) {
    shared_ptr<tm::Group> root(new tm::Group());
    shared_ptr<tm::Group> group(new tm::Group());
    group->m_Name = "header";
    shared_ptr<tm::Label> label(new tm::Label());
    label->m_Name = "title";
    shared_ptr<tm::RichText> richText(new tm::RichText());
    richText->m_Name = "body";
    root->AddChild(group);
    group->AddChild(label);
    root->AddChild(richText);

    const tm::CString news(u"News");
    // The path names elements below the root, parted by colons: "header:title" goes through the
    // group to the label. The root itself has no part in it.
    EXPECT_TRUE(tm::SetElementText(root, "header:title", news));
    EXPECT_EQ(label->m_Text.Ptr(), news.Ptr());  // shared, not copied
    EXPECT_TRUE(tm::SetElementText(root, "body", tm::CString(u"Text")));
    EXPECT_EQ(richText->m_Text, tm::CString(u"Text"));
    // False has two causes that the caller cannot tell apart: "header" is found but is a group
    // without a text, and "missing" is not found at all.
    EXPECT_FALSE(tm::SetElementText(root, "header", news));
    EXPECT_FALSE(tm::SetElementText(root, "missing", news));
    EXPECT_EQ(group->m_Name, "header");

    EXPECT_EQ(tm::SGConvert<tm::Label>(label), label);
    EXPECT_EQ(tm::SGConvert<tm::RichText>(label), nullptr);
    EXPECT_EQ(tm::SGConvert<tm::RichText>(richText), richText);
}

TEST(TextElementRows, TheRegistrationCallFillsLabelAndRichText) {
    // Null is the right answer only while nothing in this process has called
    // RegisterGraphicsObjects, so a test that registers must not run before this one.
    EXPECT_EQ(tm::CreateSceneGraphObject("Label", tm::TypeOf<tm::BaseSGElement>()), nullptr);
    tm::RegisterGraphicsObjects();
    const shared_ptr<tm::Referenced> label = tm::CreateSceneGraphObject("Label", tm::TypeOf<tm::BaseSGElement>());
    const shared_ptr<tm::Referenced> richText =
        tm::CreateSceneGraphObject("RichText", tm::TypeOf<tm::BaseSGElement>());
    EXPECT_NE(dynamic_cast<tm::Label*>(label.get()), nullptr);
    EXPECT_NE(dynamic_cast<tm::RichText*>(richText.get()), nullptr);
    EXPECT_EQ(tm::Str(dynamic_cast<tm::Label&>(*label).GetClassName()), "Label");
    EXPECT_EQ(tm::Str(dynamic_cast<tm::RichText&>(*richText).GetClassName()), "RichText");
}

}  // namespace
}  // namespace mirel
