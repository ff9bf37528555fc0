// The built-in function table: every name, its function and its place in the
// registration order, the two tables kept apart, and what each function does
// with an argument count it does not accept.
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
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirel {
namespace {

using namespace tm::tm_private;
using tm::variant;
using DS = tm::DataSource;
using Vec2 = tm::TVec2<float>;
using Vec3 = tm::TVec3<float>;
using Vec4 = tm::TVec4<float>;
using Rect = tm::TBox2D<int32_t>;
using Matrix = tm::TMatrix4<float>;

// Holds a hand-written copy of the built-in tables as rows and compares the real tables, the
// service's lookups and the failure messages with it. V, VResult and D build the rows, and AllRows
// lists them in registration order, value functions first. One test walks the rows beside
// BuiltinValueFunctions and BuiltinDataSourceFunctions, another turns each row into a call with a
// wrong argument count, and the last checks exact names and calls without a data source. A
// built-in that is added, moved or renamed needs the same change in AllRows, and the sizes
// asserted in the first test follow the number of rows.
constexpr const char* kOne = "number_of_arguments == 1";
constexpr const char* kTwo = "number_of_arguments == 2";
constexpr const char* kThree = "number_of_arguments == 3";
constexpr const char* kOneOrTwo = "number_of_arguments == 1 || number_of_arguments == 2";

// One built-in: its name, its function (in the table it belongs to), a call
// with a count it does not accept and what that call gives: the failure's
// text after "TMCHECKM: " in the named function, or, when `message` is null,
// the result (the functions that take any count, the matrix constructors).
struct Row {
    const char* name;
    // Exactly one of this pointer and dataSource is set, and it tells which table the row belongs
    // to; the helpers below fill the other with null.
    tm::ValueFunction value;
    tm::DataSourceFunction dataSource;
    // Holds the parentheses too, because it is appended to the name as it stands: Min and (1) make
    // the call Min(1).
    const char* badArguments;
    const char* message;
    // The qualified name as the log prints it; null in the rows that expect a result.
    const char* function;
    // Compared only when message is null. The other rows leave it empty, and their calls must
    // return an empty variant.
    variant result;
};

// Fills Row by position. The three texts after the functions have the same type, so swapping two
// of them here or in a row still compiles and shows up only as a failing test.
Row V(const char* name, tm::ValueFunction f, const char* bad, const char* message, const char* function) {
    return {name, f, nullptr, bad, message, function, variant()};
}
// For functions that answer an unaccepted count with a value instead of an assertion. The null
// message is what makes ArgumentCounts compare result and require an empty log.
Row VResult(const char* name, tm::ValueFunction f, const char* bad, variant result) {
    return {name, f, nullptr, bad, nullptr, nullptr, std::move(result)};
}
// The counterpart of V for the data-source table: null goes in the value slot and the function in
// the next one, which is what the order test relies on to pick the table.
Row D(const char* name, tm::DataSourceFunction f, const char* bad, const char* message, const char* function) {
    return {name, nullptr, f, bad, message, function, variant()};
}

// The log names a function template without its arguments, so the many instantiations share these
// five texts. GetReal and GetVec2 both report kGet, and the call printed with a failing check is
// what tells them apart.
const char* const kGet = "tm::tm_private::DGetFromDataSource";
const char* const kGetOr = "tm::tm_private::DGetFromDataSourceOr";
const char* const kFind = "tm::tm_private::DFindFromDataSource";
const char* const kFindOr = "tm::tm_private::DFindFromDataSourceOr";
const char* const kIs = "tm::tm_private::DIs";

// Position matters: row i is compared with entry i of the value table, and from index 63,
// GetStringId, with entry i - 63 of the data-source table. A template row names both the result
// type and the DataSource method that fetches it, which is how one template serves GetReal and
// GetVec2. The vector is built anew on each call, so the tests share no rows.
std::vector<Row> AllRows() {
    // The VResult rows differ in what they give back: the matrix constructors an empty variant,
    // Replace() empty wide text, ReplaceId() empty narrow text, and Length('abc', 1, 2) the int 0.
    // Find('abc', 'c', 'x') gives 2, the index of c in abc, in spite of the third argument.
    return {
        V("IsIpAddress", &VIsIpAddress, "()", kOne, "tm::tm_private::VIsIpAddress"),
        V("IsEmail", &VIsEmail, "('a', 'b')", kOne, "tm::tm_private::VIsEmail"),
        V("Min", &VMin, "(1)", kTwo, "tm::tm_private::VMin"),
        V("Max", &VMax, "(1)", kTwo, "tm::tm_private::VMax"),
        V("Lerp", &VLerp, "(1, 2)", kThree, "tm::tm_private::VLerp"),
        V("Dot", &VDot, "(1)", kTwo, "tm::tm_private::VDot"),
        V("Vec2", &VVec2, "(1)", kTwo, "tm::tm_private::VVec2"),
        V("Vec3", &VVec3, "(1, 2)", kThree, "tm::tm_private::VVec3"),
        V("Vec4", &VVec4, "(1, 2, 3)", "number_of_arguments == 4", "tm::tm_private::VVec4"),
        V("Quat", &VQuat, "(1, 2, 3)", "Quat: unknown number of arguments", "tm::tm_private::VQuat"),
        V("Scale", &VScale, "(1, 2, 3, 4)", "number_of_arguments >= 0 && number_of_arguments <= 3",
          "tm::tm_private::VScale"),
        V("Sign", &VSign, "()", kOne, "tm::tm_private::VSign"),
        V("Rand", &VRand, "(1, 2, 3)", "unknown number of arguments", "tm::tm_private::VRand"),
        V("RandPassword", &VRandPassword, "()", kOne, "tm::tm_private::VRandPassword"),
        V("RandSeed", &VRandSeed, "(1, 2)", kOne, "tm::tm_private::VRandSeed"),
        V("Mod", &VModulo, "(1)", kTwo, "tm::tm_private::VModulo"),
        V("Div", &VDivision, "(1, 2, 3)", kTwo, "tm::tm_private::VDivision"),
        V("Round", &VRound, "()", kOne, "tm::tm_private::VRound"),
        V("StringIdRoundBy", &VStringIdRoundBy, "(1)", kTwo, "tm::tm_private::VStringIdRoundBy"),
        V("DegToRad", &VDegToRad, "()", kOne, "tm::tm_private::VDegToRad"),
        V("RadToDeg", &VRadToDeg, "()", kOne, "tm::tm_private::VRadToDeg"),
        VResult("MatTranslate", &VMatTranslate, "(1)", variant()),
        VResult("MatRotateX", &VMatRotateX, "(1, 2)", variant()),
        VResult("MatRotateY", &VMatRotateY, "()", variant()),
        VResult("MatRotateZ", &VMatRotateZ, "()", variant()),
        VResult("MatRotateAxis", &VMatRotateAxis, "(1)", variant()),
        VResult("MatScale", &VMatScale, "(1, 2)", variant()),
        V("GetOrigin", &MatGetOrigin, "()", kOne, "tm::tm_private::MatGetOrigin"),
        V("BoxPx", &BoxPx, "()", kOneOrTwo, "tm::tm_private::BoxPx"),
        V("MixProvider", &VMixProvider, "(1)", kTwo, "tm::tm_private::VMixProvider"),
        V("ToInt", &ToInt, "()", kOne, "tm::tm_private::ToInt"),
        V("ToReal", &ToReal, "(1, 2)", kOne, "tm::tm_private::ToReal"),
        V("ToUint", &ToUint, "()", kOne, "tm::tm_private::ToUint"),
        V("Format", &VStringFormat, "()", "number_of_arguments >= 1", "tm::tm_private::VStringFormat"),
        VResult("Replace", &VReplace, "()", tm::CString()),
        VResult("ReplaceId", &VReplaceId, "()", tm::CStringA()),
        VResult("Find", &VFind, "('abc', 'c', 'x')", 2),
        V("String", &VString, "()", kOne, "tm::tm_private::VString"),
        V("UtfW", &VUtfW, "()", kOne, "tm::tm_private::VUtfW"),
        V("StringId", &VStringId, "(1, 2)", kOne, "tm::tm_private::VStringId"),
        V("ToLower", &VToLower, "()", kOne, "tm::tm_private::VToLower"),
        V("ToUpper", &VToUpper, "()", kOne, "tm::tm_private::VToUpper"),
        V("ToColor", &VToColor, "()", kOne, "tm::tm_private::VToColor"),
        V("FirstCharToUpper", &VFirstCharToUpper, "()", kOne, "tm::tm_private::VFirstCharToUpper"),
        V("LocStr", &VLocStr, "()", kOne, "tm::tm_private::VLocStr"),
        V("IsLocalized", &VIsLocalized, "('a', 'b')", kOne, "tm::tm_private::VIsLocalized"),
        V("Not", &VNotFunc, "()", kOne, "tm::tm_private::VNotFunc"),
        V("And", &VAndFunc, "(1)", kTwo, "tm::tm_private::VAndFunc"),
        V("Or", &VOrFunc, "(1)", kTwo, "tm::tm_private::VOrFunc"),
        V("Equal", &VEqualFunc, "(1)", kTwo, "tm::tm_private::VEqualFunc"),
        V("Contains", &VContainsFunc, "('a')", kTwo, "tm::tm_private::VContainsFunc"),
        V("NotEqual", &VNotEqualFunc, "(1)", kTwo, "tm::tm_private::VNotEqualFunc"),
        V("Less", &VLessFunc, "(1)", kTwo, "tm::tm_private::VLessFunc"),
        V("LessEq", &VLessEqFunc, "(1)", kTwo, "tm::tm_private::VLessEqFunc"),
        V("More", &VMoreFunc, "(1)", kTwo, "tm::tm_private::VMoreFunc"),
        V("MoreEq", &VMoreEqFunc, "(1, 2, 3)", kTwo, "tm::tm_private::VMoreEqFunc"),
        VResult("First", &VFirst, "('abc', 1, 2)", tm::CString()),
        VResult("Last", &VLast, "()", tm::CString()),
        VResult("Length", &VLength, "('abc', 1, 2)", 0),
        V("DeleteFuture", &VDeleteFuture, "()", kOne, "tm::tm_private::VDeleteFuture"),
        V("IfCondition", &VIfCondition, "(1, 2)", kThree, "tm::tm_private::VIfCondition"),
        V("IsDigit", &VIsDigit, "()", kOne, "tm::tm_private::VIsDigit"),
        V("NewLine", &VNewLine, "(1)", "number_of_arguments == 0", "tm::tm_private::VNewLine"),

        D("GetStringId", &DGetFromDataSource<tm::CStringA, &DS::GetStringId>, "()", kOne, kGet),
        D("GetStringIdOr", &DGetFromDataSourceOr<tm::CStringA, &DS::GetStringId>, "(1, 2, 3)", kOneOrTwo, kGetOr),
        D("GetString", &DGetFromDataSource<tm::CString, &DS::GetString>, "()", kOne, kGet),
        D("GetStringOr", &DGetFromDataSourceOr<tm::CString, &DS::GetString>, "()", kOneOrTwo, kGetOr),
        D("GetReal", &DGetFromDataSource<float, &DS::GetReal>, "(1, 2)", kOne, kGet),
        D("GetVec2", &DGetFromDataSource<Vec2, &DS::GetVec2>, "()", kOne, kGet),
        D("GetVec3", &DGetFromDataSource<Vec3, &DS::GetVec3>, "()", kOne, kGet),
        D("GetVec4", &DGetFromDataSource<Vec4, &DS::GetVec4>, "()", kOne, kGet),
        D("GetRect", &DGetFromDataSource<Rect, &DS::GetRect>, "()", kOne, kGet),
        D("GetMatrix", &DGetFromDataSource<Matrix, &DS::GetMatrix>, "()", kOne, kGet),
        D("GetColor", &DGetFromDataSource<tm::Color, &DS::GetColor>, "()", kOne, kGet),
        D("GetValue", &DGetFromDataSource<variant, &DS::GetValue>, "()", kOne, kGet),
        D("GetItem", &DGetItem, "()", kOne, "tm::tm_private::DGetItem"),
        D("FindStringId", &DFindFromDataSource<tm::CStringA, &DS::FindStringId>, "()", kOne, kFind),
        D("FindStringIdOr", &DFindFromDataSourceOr<tm::CStringA, &DS::FindStringId>, "()", kOneOrTwo, kFindOr),
        D("FindString", &DFindFromDataSource<tm::CString, &DS::FindString>, "()", kOne, kFind),
        D("FindStringOr", &DFindFromDataSourceOr<tm::CString, &DS::FindString>, "()", kOneOrTwo, kFindOr),
        D("FindInt", &DFindFromDataSource<int32_t, &DS::FindInt>, "()", kOne, kFind),
        D("FindIntOr", &DFindFromDataSourceOr<int32_t, &DS::FindInt>, "(1, 2, 3)", kOneOrTwo, kFindOr),
        D("FindReal", &DFindFromDataSource<float, &DS::FindReal>, "()", kOne, kFind),
        D("FindRealOr", &DFindFromDataSourceOr<float, &DS::FindReal>, "()", kOneOrTwo, kFindOr),
        D("FindVec2", &DFindFromDataSource<Vec2, &DS::FindVec2>, "()", kOne, kFind),
        D("FindVec3", &DFindFromDataSource<Vec3, &DS::FindVec3>, "()", kOne, kFind),
        D("FindVec4", &DFindFromDataSource<Vec4, &DS::FindVec4>, "()", kOne, kFind),
        D("FindRect", &DFindFromDataSource<Rect, &DS::FindRect>, "()", kOne, kFind),
        D("FindMatrix", &DFindFromDataSource<Matrix, &DS::FindMatrix>, "()", kOne, kFind),
        D("FindColor", &DFindFromDataSource<tm::Color, &DS::FindColor>, "()", kOne, kFind),
        D("FindValue", &DFindFromDataSource<variant, &DS::FindValue>, "()", kOne, kFind),
        D("FindValueOr", &DFindFromDataSourceOr<variant, &DS::FindValue>, "()", kOneOrTwo, kFindOr),
        D("FindItem", &DFindItem, "()", kOne, "tm::tm_private::DFindItem"),
        D("FindDate", &DFindDate, "('a')", kTwo, "tm::tm_private::DFindDate"),
        D("IsStringId", &DIs<tm::CStringA, &DS::FindStringId>, "()", kOne, kIs),
        D("IsString", &DIs<tm::CString, &DS::FindString>, "()", kOne, kIs),
        D("IsItem", &DIsItem, "()", kOne, "tm::tm_private::DIsItem"),
        D("IsFunctor", &DIsFunctor, "()", kOne, "tm::tm_private::DIsFunctor"),
        D("IsFunction", &DIsFunction, "()", kOne, "tm::tm_private::DIsFunction"),
        D("IsEvent", &DIsEvent, "()", kOne, "tm::tm_private::DIsEvent"),
        D("IsInt", &DIs<int32_t, &DS::FindInt>, "()", kOne, kIs),
        D("IsValue", &DIs<variant, &DS::FindValue>, "()", kOne, kIs),
        D("GetInt", &DGetFromDataSource<int32_t, &DS::GetInt>, "()", kOne, kGet),
        D("GetIntOr", &DGetFromDataSourceOr<int32_t, &DS::GetInt>, "()", kOneOrTwo, kGetOr),
        D("GetItemsIterator", &DGetItemsIterator, "()", kOne, "tm::tm_private::DGetItemsIterator"),
        D("FindItemsIterator", &DFindItemsIterator, "()", kOne, "tm::tm_private::DFindItemsIterator"),
        D("FindAndDeleteItem", &DFindAndDeleteItem, "('a')", kTwo, "tm::tm_private::DFindAndDeleteItem"),
    };
}

// Each test gets a newly filled service, so what a lookup finds depends on RegisterBuiltins alone
// and not on an earlier test.
class BuiltinTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = tm::make_shared<tm::CalculatorService>();
        // Fills both tables of the service; without it the lookups by name would find nothing and
        // the calls would fail as unknown functions.
        service->RegisterBuiltins();
        provider = tm::make_shared<ValueProvider>();
        // The one value the Lookup test reads, through GetInt('Count').
        provider->values["Count"] = 3;
    }

    // Passing false gives the calculator an empty weak pointer instead of the provider, which is
    // how Lookup makes calls with no data source. The default suits ArgumentCounts, whose
    // data-source functions must be found before they can reject the count.
    variant Eval(const std::string& text, bool withDataSource = true) {
        // Both branches spell out the weak_ptr type, so the conditional expression has a single
        // type.
        const tm::weak_ptr<tm::DataSource> source = withDataSource ? tm::weak_ptr<tm::DataSource>(provider.get())
                                                                   : tm::weak_ptr<tm::DataSource>();
        // The descriptor is built from a pointer and a length into text, and text outlives the
        // call.
        return tm::Calculate(service, source, tm::TDesC8(text.data(), int32_t(text.size())));
    }

    tm::shared_ptr<tm::CalculatorService> service;
    // Owns the provider that Eval hands out weakly; it has to live as long as expressions are
    // evaluated against it.
    tm::shared_ptr<ValueProvider> provider;
};

// 63 value functions, then 44 data-source functions, each under its name and
// with its own function, in this order, and no name in both tables.
TEST_F(BuiltinTableTest, NamesOrderAndTables) {
    const std::vector<Row> rows = AllRows();
    // Fatal, like the two sizes below: the loop indexes the real tables by row number, and 107
    // rows must split into 63 and 44 for the indexes to stay inside them.
    ASSERT_EQ(rows.size(), 107u);
    const auto values = BuiltinValueFunctions();
    const auto dataSources = BuiltinDataSourceFunctions();
    ASSERT_EQ(values.size(), 63u);
    ASSERT_EQ(dataSources.size(), 44u);

    // Spans both tables, so insert reports a repeat within one table as well as a name that is in
    // both.
    std::set<std::string> names;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_TRUE(names.insert(row.name).second) << "twice: " << row.name;
        // Rows 0 to 62 belong to the value table, rows 63 to 106 to the data-source table.
        if (i < values.size()) {
            // Checked first because the lookup gives null for a name it does not have, and a null
            // in the row would then compare equal to it.
            ASSERT_TRUE(row.value) << row.name;
            // Compares the characters, not the pointers; the row number in the message counts from
            // 1.
            EXPECT_STREQ(values[i].name, row.name) << "row " << i + 1;
            EXPECT_EQ(values[i].function, row.value) << row.name;
            EXPECT_EQ(service->FindValueFunction(row.name), row.value) << row.name;
            // The name must be missing from the other table, since a function registered in both
            // would have two candidates for one call.
            EXPECT_EQ(service->FindDataSourceFunction(row.name), nullptr) << row.name;
        } else {
            ASSERT_TRUE(row.dataSource) << row.name;
            // Row 63 becomes entry 0 and row 106 becomes entry 43. The unsigned subtraction cannot
            // wrap, since this branch runs only when i is at least values.size().
            const auto& entry = dataSources[i - values.size()];
            EXPECT_STREQ(entry.name, row.name) << "row " << i + 1;
            EXPECT_EQ(entry.function, row.dataSource) << row.name;
            EXPECT_EQ(service->FindDataSourceFunction(row.name), row.dataSource) << row.name;
            EXPECT_EQ(service->FindValueFunction(row.name), nullptr) << row.name;
        }
    }
}

// Each built-in with a count it does not accept: the failure text in its own
// function, or the result of the functions that fail no count.
TEST_F(BuiltinTableTest, ArgumentCounts) {
    // The temporary vector lives until the loop ends, so row stays valid in the body.
    for (const Row& row : AllRows()) {
        // Converting the name to std::string first makes + append; two plain character pointers
        // cannot be added.
        const std::string call = std::string(row.name) + row.badArguments;
        LogCapture log;
        const variant result = Eval(call);
        if (!row.message) {
            EXPECT_TRUE(SameVariant(result, row.result)) << call;
            EXPECT_EQ(log.Size(), 0u) << call << "\n" << log.Text();
            // Skips the checks below, which append message and function to a std::string; both are
            // null in these rows, and a null pointer may not be appended.
            continue;
        }
        EXPECT_TRUE(result.IsEmpty()) << call;
        // Starts at the severity and runs on into the path, so message has to match in full: a
        // logged condition for one or two arguments does not pass as number_of_arguments == 1.
        const std::string line = std::string("E: Assert: TMCHECKM: ") + row.message +
                                 "; File: Tamarind\\Source\\DataProvider\\Calculator:";
        EXPECT_TRUE(log.ContainsText(line)) << call << "\n" << log.Text();
        // Searched separately, because the text between the path and the function name is left
        // open.
        EXPECT_TRUE(log.ContainsText(std::string("; Function: ") + row.function)) << call << "\n" << log.Text();
    }
}

// Names are exact; data-source functions need a live data source, value
// functions do not.
TEST_F(BuiltinTableTest, Lookup) {
    struct Failure {
        std::string text;
        bool withDataSource;
        // The name as it appears in the message, without the arguments.
        std::string name;
    };
    // getitem and min differ from GetItem and Min in case alone. FindDate and GetInt are spelled
    // correctly and get a count they accept, so the missing data source is the cause; it is
    // reported as an unknown function, not as a missing source.
    const Failure unknown[] = {
        {"getitem('x')", true, "getitem"},
        {"min(1, 2)", true, "min"},
        {"FindDate('Day', 'DIGIT')", false, "FindDate"},
        {"GetInt('Count')", false, "GetInt"},
    };
    for (const Failure& f : unknown) {
        LogCapture log;
        EXPECT_TRUE(Eval(f.text, f.withDataSource).IsEmpty()) << f.text;
        EXPECT_TRUE(log.ContainsText("E: Assert: TMCHECKM: Unknown function: " + f.name + "; File: "))
            << f.text << "\n"
            << log.Text();
    }
    // The same GetInt call as in the table above, now with the provider: it returns the stored 3,
    // so the earlier failure came from the missing source.
    EXPECT_TRUE(SameVariant(Eval("GetInt('Count')"), 3));
    // Format is a value function and gives the same wide text without a source as it does with one
    // on the next line.
    EXPECT_TRUE(SameVariant(Eval("Format('{0}', 1)", false), tm::CString(u"1")));
    EXPECT_TRUE(SameVariant(Eval("Format('{0}', 1)"), tm::CString(u"1")));
}

}  // namespace
}  // namespace mirel
