/*
 * Fills a style sheet's public tables by hand and checks what its lookups then answer. The fixture
 * loads one or two entries of each plain kind, and the tests read them back by name, either with
 * the Find calls or with the Get calls of the data provider interface. Nested providers, fonts and
 * generators are added in the tests that need them. A failed lookup must report false or null and
 * leave the caller's variable as it was, so several outputs start with a marker value.
 */
#include "Core/Variant.h"
#include "Engine/Styles/StyleSheet.h"
#include "Graphics/Texture.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/UniformSource.h"

#include <gtest/gtest.h>

namespace mirel::tm {
namespace {

// The text is copied by pointer and length, so it needs no terminating zero.
std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Objects are requested by the type of the shared pointer, not by Font itself.
const TypeDesc* FontPointerType() { return TypeOf<shared_ptr<Font>>(); }

// A font that draws nothing: only its identity matters here.
class BlankFont final : public Font {
public:
    BlankFont() : Font("Blank", 10, 0) {}
    shared_ptr<ITextLayout> CreateLayout() override { return nullptr; }
    void SetLetterSpacing(int32_t) override {}
    void SetOffset(TVec2<float>) override {}
    float GetDescent() override { return 0; }
    float GetAscent() override { return 0; }
    int32_t DrawText(const PixelView&, const CString&, const TextRect&, int32_t, int32_t) override { return 0; }
    TVec2<int32_t> MeasureText(const CString&) override { return {}; }
    CString GetTextBySize(const CString& text, int32_t, int32_t) override { return text; }
};

// Answers "clone" with a fresh copy of itself.
class Clonable final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "Clonable"; }
    // Declaring this overload hides the one inherited from DataSource, which the using line brings
    // back.
    const TypeDesc* GetType() const override { return nullptr; }
    using DataSource::GetType;
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override {
        // A new object is made on each matching call, so two answers held at the same time differ
        // in address. Other names give null.
        return name == TDesC8("clone") ? shared_ptr<SceneDataProvider>(new Clonable()) : nullptr;
    }
};

class StyleSheetTest : public ::testing::Test {
protected:
    // The sheet already exists here, because members with initializers are set up before the
    // constructor body runs.
    StyleSheetTest() {
        sheet->m_Colors["Accent"] = Color(0xFF112233u);
        sheet->m_StringIds["Title"] = "Films";
        sheet->m_Strings["Title"] = CString(u"Фильмы");
        sheet->m_Ints["Size"] = 12;
        sheet->m_Ints[""] = 1;  // the empty name is an ordinary key
        sheet->m_Reals["Alpha"] = 0.5f;
        sheet->m_Vec2s["Pad"] = TVec2<float>(1, 2);
        sheet->m_Vec3s["Pos"] = TVec3<float>(1, 2, 3);
        sheet->m_Rects["Frame"] = TBox2D<int32_t>{};
        sheet->m_Matrices["Skew"] = TMatrix4<float>{};
        // The functor captures the fixture, so it must not run after the test object is gone.
        sheet->m_Functors["Open"] = MakeStaticFunctor([this] { ++opened; });
    }

    shared_ptr<StyleSheet> sheet{new StyleSheet()};
    int opened = 0;
};

// "Title" is both a string id and a string, with different values, so a lookup in the wrong table
// would show.
TEST_F(StyleSheetTest, EachKindIsAnsweredFromItsOwnTable) {
    Color color;
    EXPECT_TRUE(sheet->FindColor("Accent", color));
    EXPECT_EQ(color.value, 0xFF112233u);
    CStringA id;
    EXPECT_TRUE(sheet->FindStringId("Title", id));
    EXPECT_EQ(Str(id), "Films");
    CString text;
    EXPECT_TRUE(sheet->FindString("Title", text));
    EXPECT_EQ(text, CString(u"Фильмы"));
    int32_t size = 0;
    EXPECT_TRUE(sheet->FindInt("Size", size));
    EXPECT_EQ(size, 12);
    EXPECT_TRUE(sheet->GetInt("", size));
    EXPECT_EQ(size, 1);
    float alpha = 0;
    EXPECT_TRUE(sheet->FindReal("Alpha", alpha));
    EXPECT_EQ(alpha, 0.5f);
    TVec2<float> pad;
    EXPECT_TRUE(sheet->FindVec2("Pad", pad));
    EXPECT_EQ(pad, TVec2<float>(1, 2));
    TVec3<float> pos;
    EXPECT_TRUE(sheet->FindVec3("Pos", pos));
    EXPECT_EQ(pos, TVec3<float>(1, 2, 3));
    TBox2D<int32_t> frame;
    EXPECT_TRUE(sheet->FindRect("Frame", frame));
    TMatrix4<float> skew;
    EXPECT_TRUE(sheet->FindMatrix("Skew", skew));
    Functor open = sheet->FindFunctor("Open");
    // An empty functor has to end the test here, since the next step calls it.
    ASSERT_TRUE(open);
    open();
    EXPECT_EQ(opened, 1);
    // Finds the same functor by name through the provider interface and runs it, which takes the
    // counter from 1 to 2.
    EXPECT_TRUE(CallProviderFunctor(sheet, "Open"));
    EXPECT_EQ(opened, 2);
}

TEST_F(StyleSheetTest, TablesAreSeparateAndUnknownNamesLeaveTheOutput) {
    int32_t value = -7;
    EXPECT_FALSE(sheet->GetInt("Accent", value));  // a colour, asked as an int
    EXPECT_FALSE(sheet->GetInt("size", value));    // case counts
    // The beginning of a name is no match: "Siz" does not find "Size".
    EXPECT_FALSE(sheet->GetInt("Siz", value));
    EXPECT_EQ(value, -7);
    CStringA id = "kept";
    EXPECT_FALSE(sheet->GetStringId("Accent", id));
    EXPECT_EQ(Str(id), "kept");
    Color color(0x1u);
    EXPECT_FALSE(sheet->GetColor("Title", color));
    EXPECT_EQ(color.value, 0x1u);

    // Kinds the sheet does not answer.
    TVec4<float> v4;
    // "Pad" is stored with two components and is not widened to four.
    EXPECT_FALSE(sheet->GetVec4("Pad", v4));
    variant any;
    EXPECT_FALSE(sheet->GetValue("Size", any));
    EXPECT_FALSE(sheet->GetEvent("Open"));
    EXPECT_FALSE(sheet->GetFunction("Open"));
    EXPECT_FALSE(sheet->GetItemsIterator("Size"));
    EXPECT_EQ(Str(sheet->GetType()), "");
}

TEST_F(StyleSheetTest, NestedProvidersAreHandedOutOrClonedWhenTheyCan) {
    shared_ptr<SceneDataProvider> plain(new EmptyProvider());
    sheet->m_Items["Plain"] = plain;
    sheet->m_Items["Fresh"] = shared_ptr<SceneDataProvider>(new Clonable());
    // A key that exists but holds null; it must answer like a key that is absent.
    sheet->m_Items["Null"] = nullptr;

    EXPECT_EQ(sheet->GetItem("Plain"), plain);
    // Asked twice, because a provider that cannot clone must come back as the same object both
    // times.
    EXPECT_EQ(sheet->GetItem("Plain"), plain);
    const shared_ptr<SceneDataProvider> a = sheet->GetItem("Fresh");
    const shared_ptr<SceneDataProvider> b = sheet->GetItem("Fresh");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // The stored object is the pattern for the clones and is not handed out itself.
    EXPECT_NE(a, sheet->m_Items["Fresh"]);
    EXPECT_FALSE(sheet->GetItem("Null"));
    EXPECT_FALSE(sheet->GetItem("Missing"));
}

TEST_F(StyleSheetTest, ObjectsAreAnsweredByTheRequestedType) {
    const shared_ptr<Font> font(new BlankFont());
    sheet->m_Fonts["Body"] = font;
    // Shares its name with the font, so the requested type alone decides the answer.
    sheet->m_Generators["Body"] = shared_ptr<BaseSGElement>(new Group());

    EXPECT_EQ(sheet->GetObject("Body", nullptr, FontPointerType()), font);
    EXPECT_FALSE(sheet->GetObject("Body", nullptr, TypeOf<shared_ptr<BaseSGElement>>()));  // generators never
    EXPECT_FALSE(sheet->GetObject("Body", nullptr, TypeOf<shared_ptr<IUniformSource<Color>>>()));
    // Types the sheet does not answer, a missing name, no type.
    EXPECT_FALSE(sheet->GetObject("Body", nullptr, TypeOf<shared_ptr<Texture>>()));
    EXPECT_FALSE(sheet->GetObject("Body", nullptr, TypeOf<int>()));
    EXPECT_FALSE(sheet->GetObject("Other", nullptr, FontPointerType()));
    EXPECT_FALSE(sheet->GetObject("Body", nullptr, nullptr));
}

TEST_F(StyleSheetTest, ACopyHasItsOwnTablesSharingTheObjects) {
    const shared_ptr<Font> font(new BlankFont());
    sheet->m_Fonts["Body"] = font;
    sheet->m_Name = "css";

    // The cast selects the GetType that returns a type descriptor; called on the sheet directly,
    // GetType returns a text.
    const TypeDesc* type = static_cast<const ISerializable&>(*sheet).GetType();
    ASSERT_EQ(type, TypeOf<StyleSheet>());
    EXPECT_EQ(Str(sheet->GetClassName()), "StyleSheet");
    shared_ptr<StyleSheet> copy(new StyleSheet(*sheet));
    EXPECT_EQ(Str(copy->m_Name), "css");
    // Equal pointers: the copy duplicates the table but not the font in it.
    EXPECT_EQ(copy->GetObject("Body", nullptr, FontPointerType()), font);
    // "Size" is 12 in both sheets up to here; writing 99 into the copy must not reach the first
    // one.
    copy->m_Ints["Size"] = 99;
    int32_t size = 0;
    EXPECT_TRUE(sheet->GetInt("Size", size));
    EXPECT_EQ(size, 12);
}

}  // namespace
}  // namespace mirel::tm
