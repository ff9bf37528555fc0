// The application's typed-value texts over a data source that answers by name.

#include "Core/Types.h"
#include "Core/Variant.h"
#include "DataProvider/CalculatorService.h"
#include "ORB_ZEMO/ZEMOVariantSerializator.h"
#include "SceneGraph/UniformSource.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SameVariant.h"
#include "TestSupport/SceneLoadKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using ColorSource = tm::IUniformSource<tm::Color>;

// A colour that is reached as an object rather than as a plain value. The table test expects
// "Color:$Pulse" to yield this source itself, not the 0x11223344 it would report.
class FixedColor final : public ColorSource {
public:
    bool GetValue(tm::Color& value) override {
        value = tm::Color(0x11223344);
        return true;
    }
    // With no stored colour to point at, the value can be had only through GetValue.
    tm::Color* GetValuePointer() override { return nullptr; }
    tm::shared_ptr<ColorSource> Clone() override { return tm::shared_ptr<ColorSource>(new FixedColor()); }
};

// The variant holds exactly the deduced T, so expected values spell their type out: int32_t(0) or
// 0.0f, and CStringA("abc") because a bare literal would deduce a character pointer.
template <class T>
tm::variant Of(T value) {
    tm::variant v;
    v.Set(std::move(value));
    return v;
}

class ZEMOVariantSerializatorTest : public ::testing::Test {
protected:
    ZEMOVariantSerializatorTest() : m_Values(tm::make_shared<SceneValues>()) {
        m_Services.calculator = tm::make_shared<tm::CalculatorService>();
        m_Services.calculator->RegisterBuiltins();
        m_Values->ints["$w"] = 7;
        m_Values->colors["$Accent"] = tm::Color(0x80FF0000);
        // $Accent is registered as a colour value but $Pulse as an object, so the two names
        // exercise different lookups.
        m_Values->objects["$Pulse"] = m_Pulse;
        // The serializer gets only a weak pointer to the values and a raw pointer to the services,
        // so the fixture has to own both while it is in use.
        m_Serializator = tm::shared_ptr<zemo::ZEMOVariantSerializator>(
            new zemo::ZEMOVariantSerializator(tm::weak_ptr<tm::DataSource>(m_Values.get()), &m_Services));
    }

    // Reference result from a fresh framework converter that knows neither the scene values nor
    // the services.
    static tm::variant Base(const char* text) { return tm::MaterialVariantSerializator().Load(text, nullptr); }

    LoadServices m_Services;
    tm::shared_ptr<SceneValues> m_Values;
    tm::shared_ptr<ColorSource> m_Pulse{new FixedColor()};
    tm::shared_ptr<zemo::ZEMOVariantSerializator> m_Serializator;
};

TEST_F(ZEMOVariantSerializatorTest, CommonTypesReadTheirValueWithTheSceneConversions) {
    tm::TMatrix4<float> translation = tm::TMatrix4<float>::Identity();
    // Element 12 is the thirteenth number in the Matrix4 row's text, the 5 that follows three
    // groups of four.
    translation.m[12] = 5;
    // Only the first colon separates type from value, so "s:a:b" gives "a:b", and text without a
    // colon is a string as a whole. An empty value gives the type's default, and an unknown name
    // such as "int:$unknown" gives 0.
    const struct {
        const char* text;
        tm::variant expected;
    } rows[] = {
        {"abc", Of(tm::CStringA("abc"))},
        {"", Of(tm::CStringA())},
        {"s:a:b", Of(tm::CStringA("a:b"))},
        {"s:", Of(tm::CStringA())},
        {"int:", Of(int32_t(0))},
        {"int:-42", Of(int32_t(-42))},
        {"int:$w", Of(int32_t(7))},
        {"int:$unknown", Of(int32_t(0))},
        {"int:?2+3", Of(int32_t(5))},
        {"real:", Of(0.0f)},
        {"real:0.5", Of(0.5f)},
        {"Vec2:", Of(tm::TVec2<float>{})},
        {"Vec2:1 2", Of(tm::TVec2<float>{1, 2})},
        {"Vec3:", Of(tm::TVec3<float>{})},
        {"Vec3:1 2 3", Of(tm::TVec3<float>{1, 2, 3})},
        {"Matrix4:", Of(tm::TMatrix4<float>{})},
        {"Matrix4:1 0 0 0 0 1 0 0 0 0 1 0 5 0 0 1", Of(translation)},
        {"CString:", Of(tm::CString())},
        {"CString:wide", Of(tm::CString(u"wide"))},
        {"CStringA:", Of(tm::CStringA())},
        {"CStringA:x:y", Of(tm::CStringA("x:y"))},
        {"Color:$Accent", Of(tm::Color(0x80FF0000))},
        {"Color:$Pulse", Of(m_Pulse)},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(SameVariant(m_Serializator->Load(row.text, nullptr), row.expected)) << row.text;
    }
}

TEST_F(ZEMOVariantSerializatorTest, OtherTextsGoToTheFrameworkConverter) {
    // Type names are case-sensitive: "INT:5" and "Int:5" land here although "int:" is handled
    // above. Colours join them when their value is a literal or empty rather than a $ name.
    for (const char* text : {"Vec4:1 2 3 4", "INT:5", "Int:5", "Quat:0 0 0 1", "Unknown:1", "Color:ff0000", "Color:80ff0000",
                             "Color:"}) {
        LogCapture log;
        EXPECT_TRUE(SameVariant(m_Serializator->Load(text, nullptr), Base(text))) << text;
        EXPECT_TRUE(log.Lines().empty()) << text << ": " << log.Text();
    }
    // Two empty variants could also match, so these checks prove that the framework converter
    // really produces values for such texts.
    EXPECT_FALSE(Base("Vec4:1 2 3 4").IsEmpty());
    EXPECT_FALSE(Base("Color:ff0000").IsEmpty());
}

TEST_F(ZEMOVariantSerializatorTest, AColourNameNeitherSourceAnswersIsLogged) {
    LogCapture log;
    EXPECT_TRUE(SameVariant(m_Serializator->Load("Color:$Missing", nullptr), Base("Color:$Missing")));
    // The capture also spans the Base call, so the single line shows that the framework converter
    // adds no message of its own.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"E: Color $Missing not found!"});

    // Without a live data source nothing answers either.
    zemo::ZEMOVariantSerializator orphan(tm::weak_ptr<tm::DataSource>(), nullptr);
    LogCapture orphanLog;
    EXPECT_TRUE(SameVariant(orphan.Load("Color:$Accent", nullptr), Base("Color:$Accent")));
    // The fixture's $w is 7, but without a source the result is 0, and unlike the missing colour
    // it logs nothing.
    EXPECT_TRUE(SameVariant(orphan.Load("int:$w", nullptr), Of(int32_t(0))));
    EXPECT_EQ(orphanLog.Lines(), std::vector<std::string>{"E: Color $Accent not found!"});
}

}  // namespace
}  // namespace mirel
