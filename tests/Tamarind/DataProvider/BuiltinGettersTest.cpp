// The typed data-source getters of expressions: own getters, path finders,
// defaults and existence tests.
#include "Core/Referenced.h"
#include "Core/Types.h"
#include "DataProvider/BuiltinFunctions.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SameVariant.h"
#include "TestSupport/ValueProvider.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

using tm::DataSource;
using tm::variant;
using namespace tm::tm_private;
using Vec2 = tm::TVec2<float>;
using Vec3 = tm::TVec3<float>;
using Vec4 = tm::TVec4<float>;
using Rect = tm::TBox2D<int32_t>;
using Matrix = tm::TMatrix4<float>;

// Answers every typed getter from the value table when the stored value has
// exactly the getter's type.
class TypedProvider : public ValueProvider {
public:
    // The overrides differ only in value type and all go through Read. GetInt, GetStringId and
    // GetValue are not overridden here and come from ValueProvider.
    bool GetString(const tm::TDesC8& name, tm::CString& value) override { return Read(name, value); }
    bool GetReal(const tm::TDesC8& name, float& value) override { return Read(name, value); }
    bool GetVec2(const tm::TDesC8& name, Vec2& value) override { return Read(name, value); }
    bool GetVec3(const tm::TDesC8& name, Vec3& value) override { return Read(name, value); }
    bool GetVec4(const tm::TDesC8& name, Vec4& value) override { return Read(name, value); }
    bool GetRect(const tm::TDesC8& name, Rect& value) override { return Read(name, value); }
    bool GetMatrix(const tm::TDesC8& name, Matrix& value) override { return Read(name, value); }
    bool GetColor(const tm::TDesC8& name, tm::Color& value) override { return Read(name, value); }

private:
    // On a miss or a type mismatch this returns false and leaves value untouched. There is no
    // conversion: the int stored under "Volume" is not found by GetReal.
    template <class T>
    bool Read(const tm::TDesC8& name, T& value) {
        // The whole name is the key and is never split at a colon. The descriptor carries its own
        // length, so the key is built from pointer and length.
        const auto found = values.find(std::string(name.Ptr(), size_t(name.Length())));
        // The type has to be compared before the cast below, which is reached only when the stored
        // type is exactly T.
        if (found == values.end() || found->second.GetType() != tm::TypeOf<T>()) return false;
        value = tm::variant_cast<T>(found->second);
        return true;
    }
};

struct Entry {
    const char* name;
    tm::DataSourceFunction function;
};

// Each name selects one template, instantiated with a value type and the DataSource member that
// does the lookup. These members are virtual, so a call through the pointer still reaches the
// TypedProvider overrides. The Is rows use the Find members, which is why existence tests follow
// paths. A new getter needs a row here before an expression can call it.
const Entry kFunctions[] = {
    {"GetStringId", &DGetFromDataSource<tm::CStringA, &DataSource::GetStringId>},
    {"GetStringIdOr", &DGetFromDataSourceOr<tm::CStringA, &DataSource::GetStringId>},
    {"GetString", &DGetFromDataSource<tm::CString, &DataSource::GetString>},
    {"GetStringOr", &DGetFromDataSourceOr<tm::CString, &DataSource::GetString>},
    {"GetReal", &DGetFromDataSource<float, &DataSource::GetReal>},
    {"GetVec2", &DGetFromDataSource<Vec2, &DataSource::GetVec2>},
    {"GetVec3", &DGetFromDataSource<Vec3, &DataSource::GetVec3>},
    {"GetVec4", &DGetFromDataSource<Vec4, &DataSource::GetVec4>},
    {"GetRect", &DGetFromDataSource<Rect, &DataSource::GetRect>},
    {"GetMatrix", &DGetFromDataSource<Matrix, &DataSource::GetMatrix>},
    {"GetColor", &DGetFromDataSource<tm::Color, &DataSource::GetColor>},
    {"GetValue", &DGetFromDataSource<variant, &DataSource::GetValue>},
    {"FindStringId", &DFindFromDataSource<tm::CStringA, &DataSource::FindStringId>},
    {"FindStringIdOr", &DFindFromDataSourceOr<tm::CStringA, &DataSource::FindStringId>},
    {"FindString", &DFindFromDataSource<tm::CString, &DataSource::FindString>},
    {"FindStringOr", &DFindFromDataSourceOr<tm::CString, &DataSource::FindString>},
    {"FindInt", &DFindFromDataSource<int32_t, &DataSource::FindInt>},
    {"FindIntOr", &DFindFromDataSourceOr<int32_t, &DataSource::FindInt>},
    {"FindReal", &DFindFromDataSource<float, &DataSource::FindReal>},
    {"FindRealOr", &DFindFromDataSourceOr<float, &DataSource::FindReal>},
    {"FindVec2", &DFindFromDataSource<Vec2, &DataSource::FindVec2>},
    {"FindVec3", &DFindFromDataSource<Vec3, &DataSource::FindVec3>},
    {"FindVec4", &DFindFromDataSource<Vec4, &DataSource::FindVec4>},
    {"FindRect", &DFindFromDataSource<Rect, &DataSource::FindRect>},
    {"FindMatrix", &DFindFromDataSource<Matrix, &DataSource::FindMatrix>},
    {"FindColor", &DFindFromDataSource<tm::Color, &DataSource::FindColor>},
    {"FindValue", &DFindFromDataSource<variant, &DataSource::FindValue>},
    {"FindValueOr", &DFindFromDataSourceOr<variant, &DataSource::FindValue>},
    {"IsStringId", &DIs<tm::CStringA, &DataSource::FindStringId>},
    {"IsString", &DIs<tm::CString, &DataSource::FindString>},
    {"IsInt", &DIs<int32_t, &DataSource::FindInt>},
    {"IsValue", &DIs<variant, &DataSource::FindValue>},
    {"GetInt", &DGetFromDataSource<int32_t, &DataSource::GetInt>},
    {"GetIntOr", &DGetFromDataSourceOr<int32_t, &DataSource::GetInt>},
};

// All sixteen entries differ and none is zero, so a swapped, dropped or transposed entry shows up
// in the comparison.
Matrix Counting() {
    Matrix m;
    // Entry 0 becomes 1 and entry 15 becomes 16.
    for (int i = 0; i < 16; ++i) m.m[i] = float(i + 1);
    return m;
}

class BuiltinGettersTest : public ::testing::Test {
protected:
    // Builds the service and both sources anew for each test, with one value per getter type in
    // the root.
    void SetUp() override {
        service = tm::make_shared<tm::CalculatorService>();
        for (const Entry& e : kFunctions) service->RegisterDataSourceFunction(e.name, e.function);
        root = tm::make_shared<TypedProvider>();
        root->values["Volume"] = 7;
        // A name that itself contains the path separator. GetInt('A:B') must find it as one name,
        // which shows that the own getters do not split.
        root->values["A:B"] = 3;
        // Reached through GetInt(5): a number given as the name is turned into the text "5".
        root->values["5"] = 55;
        root->values["Id"] = tm::CStringA("ch-1");
        root->values["Title"] = tm::CString(u"News");
        root->values["Ratio"] = 0.5f;
        root->values["Pos2"] = Vec2(1.0f, 2.0f);
        root->values["Pos3"] = Vec3(1.0f, 2.0f, 3.0f);
        root->values["Pos4"] = Vec4(1.0f, 2.0f, 3.0f, 4.0f);
        root->values["Area"] = Rect({1, 2}, {3, 4});
        root->values["Transform"] = Counting();
        root->values["Tint"] = tm::Color(0x11223344u);
        // The child reuses names of the root with other values, so a lookup that stops at the
        // wrong source is noticed: Volume is 7 in the root and 9 in the child.
        child = tm::make_shared<TypedProvider>();
        child->values["Volume"] = 9;
        child->values["Title"] = tm::CString(u"Inner");
        child->values["Tint"] = tm::Color(0x01020304u);
        child->values["Pos2"] = Vec2(5.0f, 6.0f);
        child->values["Ratio"] = 0.25f;
        // The key is the first part of every path such as 'Child:Volume'.
        root->children["Child"] = child;
    }

    // Evaluates against the root source; the raw pointer becomes a weak one, so root has to stay
    // alive until the call returns.
    variant Eval(const std::string& text) {
        return tm::Calculate(service, tm::weak_ptr<DataSource>(root.get()),
                             tm::TDesC8(text.data(), int32_t(text.size())));
    }

    tm::shared_ptr<tm::CalculatorService> service;
    tm::shared_ptr<TypedProvider> root;
    tm::shared_ptr<TypedProvider> child;
};

struct Case {
    std::string text;
    variant expected;
};

// Own getters, defaults, path finders and existence tests share one table because each is a single
// expression with a single result. 'Child:Volume' shows the split: GetInt looks for that whole
// name in the root and gives 0, while FindInt goes into the child and gives 9.
TEST_F(BuiltinGettersTest, Lookups) {
    // GetValue has no type whose zero it could return, so a miss gives an empty variant, where
    // GetInt gives 0 and GetVec2 a default vector.
    const variant empty;
    // A default is returned with its own type and is not converted to the getter's:
    // GetIntOr('Missing', 'none') gives the narrow text "none", not an int. It is ignored when the
    // value exists, so GetIntOr('Volume', 'none') is 7. Without a second argument the Or forms
    // behave like the plain ones: 0 for an int, empty for a value. A stored value of another type
    // counts as missing, so IsInt('Title') is false.
    const Case cases[] = {
        // Own getters ask for the whole name and give the type's zero when it is missing.
        {"GetInt('Volume')", 7},
        {"GetInt('Missing')", 0},
        {"GetInt('A:B')", 3},
        {"GetInt('Child:Volume')", 0},
        {"GetInt(5)", 55},
        {"GetInt('Title')", 0},
        {"GetStringId('Id')", tm::CStringA("ch-1")},
        {"GetStringId('Missing')", tm::CStringA()},
        {"GetString('Title')", tm::CString(u"News")},
        {"GetString('Missing')", tm::CString()},
        {"GetReal('Ratio')", 0.5f},
        {"GetReal('Missing')", 0.0f},
        {"GetVec2('Pos2')", Vec2(1.0f, 2.0f)},
        {"GetVec2('Missing')", Vec2()},
        {"GetVec3('Pos3')", Vec3(1.0f, 2.0f, 3.0f)},
        {"GetVec3('Missing')", Vec3()},
        {"GetVec4('Pos4')", Vec4(1.0f, 2.0f, 3.0f, 4.0f)},
        {"GetVec4('Missing')", Vec4()},
        {"GetRect('Area')", Rect({1, 2}, {3, 4})},
        {"GetRect('Missing')", Rect()},
        {"GetMatrix('Transform')", Counting()},
        {"GetMatrix('Missing')", Matrix()},
        {"GetColor('Tint')", tm::Color(0x11223344u)},
        {"GetColor('Missing')", tm::Color(0u)},
        {"GetValue('Ratio')", 0.5f},
        {"GetValue('Missing')", empty},
        {"GetValue('Child:Volume')", empty},
        // Defaults: the second argument as it is, of its own type.
        {"GetIntOr('Missing', 'none')", tm::CStringA("none")},
        {"GetIntOr('Missing')", 0},
        {"GetIntOr('Volume', 'none')", 7},
        {"GetStringIdOr('Missing', 2.5)", 2.5f},
        {"GetStringOr('Title', 1)", tm::CString(u"News")},
        {"GetStringOr('Missing', 1)", 1},
        // Path finders walk into child sources.
        {"FindInt('Child:Volume')", 9},
        {"FindInt('Volume')", 7},
        {"FindInt('Child:Missing')", 0},
        {"FindIntOr('Child:Missing', -1)", -1},
        {"FindString('Child:Title')", tm::CString(u"Inner")},
        {"FindStringOr('Child:Missing', 'x')", tm::CStringA("x")},
        {"FindStringId('Id')", tm::CStringA("ch-1")},
        {"FindStringIdOr('Missing', 3)", 3},
        {"FindReal('Child:Ratio')", 0.25f},
        {"FindRealOr('Missing', 'r')", tm::CStringA("r")},
        {"FindVec2('Child:Pos2')", Vec2(5.0f, 6.0f)},
        {"FindVec3('Pos3')", Vec3(1.0f, 2.0f, 3.0f)},
        {"FindVec4('Missing')", Vec4()},
        {"FindRect('Area')", Rect({1, 2}, {3, 4})},
        {"FindMatrix('Missing')", Matrix()},
        {"FindColor('Child:Tint')", tm::Color(0x01020304u)},
        {"FindColor('Child:Missing')", tm::Color(0u)},
        {"FindValue('Child:Volume')", 9},
        {"FindValue('Missing')", empty},
        {"FindValueOr('Missing', 'd')", tm::CStringA("d")},
        {"FindValueOr('Missing')", empty},
        // Existence.
        {"IsValue('Missing')", false},
        {"IsValue('Child:Volume')", true},
        {"IsInt('Child:Volume')", true},
        {"IsInt('Title')", false},
        {"IsString('Title')", true},
        {"IsString('Child:Missing')", false},
        {"IsStringId('Id')", true},
        {"IsStringId('Volume')", false},
    };
    for (const Case& c : cases) {
        // Created for each row, so a message can be traced to the expression that caused it.
        LogCapture log;
        EXPECT_TRUE(SameVariant(Eval(c.text), c.expected)) << c.text;
        // Missing names and mismatched types are normal results and must stay silent; only wrong
        // argument counts are reported.
        EXPECT_EQ(log.Size(), 0u) << c.text << "\n" << log.Text();
    }
}

// The plain getters, the finders and the Is tests accept exactly one argument, the Or forms one or
// two. The rows therefore try none and too many: GetIntOr fails with three arguments but not with
// one.
TEST_F(BuiltinGettersTest, ArgumentCounts) {
    const struct {
        const char* text;
        const char* condition;
        const char* function;
    } failures[] = {
        {"GetInt()", "number_of_arguments == 1", "tm::tm_private::DGetFromDataSource"},
        {"GetInt('a', 'b')", "number_of_arguments == 1", "tm::tm_private::DGetFromDataSource"},
        {"GetIntOr('a', 'b', 'c')", "number_of_arguments == 1 || number_of_arguments == 2",
         "tm::tm_private::DGetFromDataSourceOr"},
        {"GetStringIdOr()", "number_of_arguments == 1 || number_of_arguments == 2",
         "tm::tm_private::DGetFromDataSourceOr"},
        {"FindInt()", "number_of_arguments == 1", "tm::tm_private::DFindFromDataSource"},
        {"FindValueOr(1, 2, 3)", "number_of_arguments == 1 || number_of_arguments == 2",
         "tm::tm_private::DFindFromDataSourceOr"},
        {"IsInt('a', 'b')", "number_of_arguments == 1", "tm::tm_private::DIs"},
    };
    for (const auto& f : failures) {
        LogCapture log;
        // The result is empty rather than the type's zero, so GetInt() can be told apart from
        // GetInt('Missing'), which gives 0.
        EXPECT_TRUE(Eval(f.text).IsEmpty()) << f.text;
        // "; File" follows the condition directly, so the one-argument check cannot be mistaken
        // for the longer one of the Or forms, which begins with the same words.
        EXPECT_TRUE(log.ContainsText(std::string("E: Assert: TMCHECKM: ") + f.condition +
                                     "; File: Tamarind\\Source\\DataProvider\\Calculator:"))
            << f.text << "\n"
            << log.Text();
        // The function name is given without template arguments, so all getters built from one
        // template report the same name.
        EXPECT_TRUE(log.ContainsText(std::string("; Function: ") + f.function)) << f.text;
    }
}

// Without a data source the names are unknown; a found value is the stored block itself.
TEST_F(BuiltinGettersTest, SourceAndSharing) {
    LogCapture log;
    // GetInt is registered on this service, yet without a source the call is reported as an
    // unknown function and gives an empty variant instead of 0.
    EXPECT_TRUE(tm::Calculate(service, tm::weak_ptr<DataSource>(), "GetInt('Volume')").IsEmpty());
    EXPECT_TRUE(log.ContainsText("E: Assert: TMCHECKM: Unknown function: GetInt; File: "));

    // From here the built-ins are called directly, without the calculator, so nothing else can
    // copy the value between the table and the result. A single variant serves as an argument
    // array of length 1.
    const variant name = tm::CStringA("Ratio");
    variant result;
    DGetFromDataSource<variant, &DataSource::GetValue>(result, tm::weak_ptr<DataSource>(root.get()), &name, 1);
    // Compares addresses, not values: an equal copy of 0.5f would fail. The result and the table
    // share one block, so code that changes such a result must detach it first.
    EXPECT_EQ(result.GetValuePtr(), root->values["Ratio"].GetValuePtr());
    const variant fallback = tm::CStringA("default");
    // The array holds a copy of fallback, which shares its block; the address must therefore
    // survive both this copy and the one into the result.
    const variant arguments[] = {tm::CStringA("Missing"), fallback};
    // The result still holds the ratio from the first call, so the default has to replace an
    // existing value here.
    DFindFromDataSourceOr<variant, &DataSource::FindValue>(result, tm::weak_ptr<DataSource>(root.get()), arguments,
                                                           2);
    // A default is handed through in the same way as a found value, as the caller's own block.
    EXPECT_EQ(result.GetValuePtr(), fallback.GetValuePtr());
}

}  // namespace
}  // namespace mirel
