// The expression language end to end: lexer, grammar, literals, names,
// short-circuit, calls and the failures that end in an empty result.
#include "Core/Referenced.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SameVariant.h"
#include "TestSupport/ValueProvider.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::variant;

// Every call of "f": its arguments.
std::vector<std::vector<variant>> g_Calls;

// Main thread, during a calculation.
variant& RecordCall(variant& result, const variant* arguments, int count) {
    // Copies the values out, since the pointer is only given for the length of the call. With a
    // count of 0 this still adds an empty vector, so a call such as f() is recorded too.
    g_Calls.emplace_back(arguments, arguments + count);
    // The argument count is the function's value, so a test can read from the result alone how
    // many arguments arrived.
    result = count;
    return result;
}

class CalculatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // g_Calls is a global that outlives each fixture object, so calls recorded by an earlier
        // test would otherwise be counted here.
        g_Calls.clear();
        service = tm::make_shared<tm::CalculatorService>();
        service->RegisterBuiltins();
        // Added beside the built-ins. The table in Expressions relies on x and F staying
        // unregistered; F also shows that function names are matched by case.
        service->RegisterValueFunction("f", &RecordCall);
        provider = tm::make_shared<ValueProvider>();
        // The value types matter to the expected results: this one is an int, so "Volume * 2 + 1"
        // must come out as the int 15.
        provider->values["Volume"] = 7;
        provider->values["Title"] = tm::CStringA("News");
        provider->values["abc_1"] = 2.5f;
    }

    variant Eval(const std::string& text) {
        // The length is passed along with the pointer so that a zero byte inside the text reaches
        // the evaluator. The six bytes of "2\0 + 3" then evaluate to 2, which shows that reading
        // ends at the zero byte itself.
        return tm::Calculate(service, tm::weak_ptr<tm::DataSource>(provider.get()),
                             tm::TDesC8(text.data(), int32_t(text.size())));
    }

    // The assertion line that the failure with this text logged.
    static std::string Assert(const std::string& message) { return "E: Assert: TMCHECKM: " + message + "; File: "; }

    tm::shared_ptr<tm::CalculatorService> service;
    // Eval hands out only a weak reference, so this member has to keep the provider alive for
    // names to resolve.
    tm::shared_ptr<ValueProvider> provider;
};

struct Case {
    // A std::string, because a plain character pointer would lose whatever follows an embedded
    // zero byte.
    std::string text;
    variant expected;
    const char* error;  // the failure's text after "TMCHECKM: ", or null
};

// AND and OR have no precedence over each other: "0 AND Undefined() OR 1" gives 0 because
// everything after AND is its skipped right side, while "(0 AND Missing) OR 1" gives 1. A skipped
// operand is still scanned for its end, so "1 OR Undefined(" fails although the function would not
// be called. The number in "Unknown token" is the token's character code, for example 60 for "<"
// and 44 for the comma, as which a semicolon, a newline and a byte above 127 are also read.
TEST_F(CalculatorTest, Expressions) {
    // The result expected of a failed evaluation. It differs from the 0.0f expected for an empty
    // text and for an unclosed parenthesis, neither of which logs an error.
    const variant empty;
    // The % rows expect the fraction of the quotient, not a remainder: 7 / 2 is 3.5, so "7 % 2"
    // gives 0.5. With 0 on the right the left operand comes back unchanged, even when it is text.
    const Case cases[] = {
        // Arithmetic and precedence.
        {"1 + 2 * 3", 7, nullptr},
        {"(1 + 2) * 3", 9, nullptr},
        {"-2 * 3", -6, nullptr},
        {"7 / 2", 3, nullptr},
        {"7 / 2.0", 3.5f, nullptr},
        {"7 % 2", 0.5f, nullptr},
        {"-7 % 2", 0.5f, nullptr},
        {"5 % 0", 5, nullptr},
        {"'a' % 0", tm::CStringA("a"), nullptr},
        {"+5", 5.0f, nullptr},
        {"1.5 + 'x'", tm::CStringA("1.5x"), nullptr},
        {"1 - 2 - 3", -4, nullptr},
        // Comparisons.
        {"1 < 2", true, nullptr},
        {"2 > 1", true, nullptr},
        {"1 >= 1", true, nullptr},
        {"1 <= 0", false, nullptr},
        {"1 != 2", true, nullptr},
        {"1 == 1.0", true, nullptr},
        {"5 == '5'", true, nullptr},
        {"10 < '9'", true, nullptr},
        {"!1 == 0", true, nullptr},
        {"1 < 2 < 3", empty, "Unknown token: 60"},
        // AND and OR give an operand's own value.
        {"1 AND 0", 0, nullptr},
        {"1 AND 2", 2, nullptr},
        {"0 OR 'x'", tm::CStringA("x"), nullptr},
        {"1 && 0", 0, nullptr},
        {"0 || 3", 3, nullptr},
        {"0 AND Undefined() OR 1", 0, nullptr},
        {"1 OR Missing + g(h(1), ')(') * 2 AND x", 1, nullptr},
        {"(0 AND Missing) OR 1", 1, nullptr},
        {"1 OR Undefined(", empty, "calc.m_Ctx.m_Stream.get( ch )"},
        // Literals.
        {"12", 12, nullptr},
        {".5", 0.5f, nullptr},
        {"1.0e5", 100000.0f, nullptr},
        {"1e5", empty, "Unknown token: 0"},
        {"'It\\'s'", tm::CStringA("It's"), nullptr},
        {"'a\\nb'", tm::CStringA("a\\nb"), nullptr},
        {"'abc", empty, "m_Ctx.m_Stream.get( ch )"},
        {"'abc\\", empty, "m_Ctx.m_Stream.get( ch )"},
        {"", 0.0f, nullptr},
        {std::string("2\0 + 3", 6), 2, nullptr},
        // Names.
        {"Volume", 7, nullptr},
        {"Volume * 2 + 1", 15, nullptr},
        {"abc_1", 2.5f, nullptr},
        {"Missing", empty, "finded"},
        {"Missing = 1", empty, "finded"},
        // Tokens that belong to no rule, and separators.
        {"1 = 1", empty, "Unknown token: 61"},
        {"1 ? 2 : 3", empty, "Unknown token: 63"},
        {"1 : 2", empty, "Unknown token: 58"},
        {"1; 2", empty, "Unknown token: 44"},
        {"1\n2", empty, "Unknown token: 44"},
        {"1 \xC3\x84", empty, "Unknown token: 44"},
        {"1 & 2", empty, "m_Ctx.m_Stream.get( ch ) && ch == '&'"},
        {"1 | 2", empty, "m_Ctx.m_Stream.get( ch ) && ch == '|'"},
        {"1 >", empty, "m_Ctx.m_Stream.get( ch )"},
        {"1 <", 1, nullptr},
        {"(1 + 2", 0.0f, nullptr},
        {"1 + 2)", 3, nullptr},
        // Calls.
        {"x()", empty, "Unknown function: x"},
        {"F(1)", empty, "Unknown function: F"},
        {"f(1 < 2)", empty, "Unknown token: 1"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each row keeps a message from one row out of the checks of the next.
        // It must exist before Eval runs.
        LogCapture log;
        EXPECT_TRUE(SameVariant(Eval(c.text), c.expected)) << c.text;
        if (c.error) {
            // Assert closes the message with "; File: ", so the row must give the whole text:
            // "Unknown token: 6" would not match a logged "Unknown token: 60".
            EXPECT_TRUE(log.ContainsText(Assert(c.error))) << c.text << "\n" << log.Text();
        } else {
            // A row without an error must also be silent, which shows that skipped names such as
            // Missing are not reported.
            EXPECT_EQ(log.Size(), 0u) << c.text << "\n" << log.Text();
        }
    }
}

TEST_F(CalculatorTest, FailuresNameTheirFunction) {
    // "1 OR f(" fails while the skipped operand is scanned, hence the other class name. Evaluated
    // directly, "f(" succeeds with one argument, as ArgumentLists shows.
    const struct {
        const char* text;
        const char* function;
    } cases[] = {
        {"1 = 1", "tm::Calculator::logic"},
        {"Missing", "tm::Calculator::prim"},
        {"x()", "tm::Calculator::CallFunction"},
        {"1 >", "tm::Calculator::get_token"},
        {"'abc", "tm::Calculator::GetQuotedString"},
        {"1 OR f(", "tm::CalculatorNothing::SkipArguments"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_TRUE(Eval(c.text).IsEmpty()) << c.text;
        EXPECT_TRUE(log.ContainsText(std::string("; File: Tamarind\\Source\\DataProvider\\Calculator:"))) << c.text;
        EXPECT_TRUE(log.ContainsText(std::string("; Function: ") + c.function)) << c.text << "\n" << log.Text();
    }
}

TEST_F(CalculatorTest, ArgumentLists) {
    // An empty place before a comma counts as 0.0f, so "f(,2)" has two arguments, but a trailing
    // comma adds none. A comparison needs its own parentheses to be an argument: "f((1 < 2))"
    // passes true, while "f(1 < 2)" fails in Expressions.
    const struct {
        const char* text;
        std::vector<variant> arguments;
    } cases[] = {
        {"f()", {}},
        {"f(1,)", {1}},
        {"f(,2)", {0.0f, 2}},
        {"f(1; 2)", {1, 2}},
        {"f(1\n2)", {1, 2}},
        {"f((1 < 2))", {true}},
        {"f(1", {1}},
        {"f(", {0.0f}},
        {"f('a' + 1, Volume, -Volume)", {tm::CStringA("a1"), 7, -7}},
        {"f(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const auto& c : cases) {
        g_Calls.clear();
        EXPECT_TRUE(SameVariant(Eval(c.text), int(c.arguments.size()))) << c.text;
        // Fatal on purpose: the lines below index g_Calls[0] and its elements, which would be out
        // of bounds if the call or an argument were absent.
        ASSERT_EQ(g_Calls.size(), 1u) << c.text;
        ASSERT_EQ(g_Calls[0].size(), c.arguments.size()) << c.text;
        for (size_t i = 0; i < c.arguments.size(); ++i)
            EXPECT_TRUE(SameVariant(g_Calls[0][i], c.arguments[i])) << c.text << " argument " << i;
    }

    // Nested calls run innermost first; the outer call's name is kept.
    g_Calls.clear();
    // The inner call returns its count 2, the outer one receives (2, 3) and also returns 2, and
    // adding 1 gives 3.
    EXPECT_TRUE(SameVariant(Eval("f(f(1, 2), 3) + 1"), 3));
    ASSERT_EQ(g_Calls.size(), 2u);
    EXPECT_EQ(g_Calls[0].size(), 2u);
    EXPECT_EQ(g_Calls[1].size(), 2u);
}

// The argument array holds 16 values: a 17th fails the evaluation, never writes past it.
TEST_F(CalculatorTest, SeventeenthArgumentFails) {
    LogCapture log;
    g_Calls.clear();
    EXPECT_TRUE(Eval("f(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)").IsEmpty());
    // The function must not run with the first 16 arguments either, so the failure has to come
    // before the call.
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_TRUE(log.ContainsText(Assert("Too many arguments: f")));
}

TEST_F(CalculatorTest, SkippedOperandsCallNothing) {
    LogCapture log;
    g_Calls.clear();
    // The 0 decides the AND, and its skipped right side takes in "OR f(2) AND Missing" as well.
    EXPECT_TRUE(SameVariant(Eval("0 AND f(1) OR f(2) AND Missing"), 0));
    EXPECT_TRUE(SameVariant(Eval("1 OR f(1) * -f(2) < !f(3) + (f(4) OR 1)"), 1));
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(log.Size(), 0u) << log.Text();
}

TEST_F(CalculatorTest, WithoutService) {
    // The text holds only literals, so the empty result comes from the null service and not from a
    // failed name lookup.
    EXPECT_TRUE(tm::Calculate(nullptr, tm::weak_ptr<tm::DataSource>(provider.get()), "1 + 2").IsEmpty());
}

// A bare name with no live data source fails like an unknown name.
TEST_F(CalculatorTest, BareNameWithoutDataSource) {
    LogCapture log;
    EXPECT_TRUE(tm::Calculate(service, tm::weak_ptr<tm::DataSource>(), "Volume").IsEmpty());
    EXPECT_TRUE(log.ContainsText(Assert("finded")));

    auto dying = tm::make_shared<ValueProvider>();
    dying->values["Volume"] = 1;
    const tm::weak_ptr<tm::DataSource> weak(dying.get());
    // Shows that the weak reference works while the provider lives, so the failure after the reset
    // can only come from its expiry.
    EXPECT_TRUE(SameVariant(tm::Calculate(service, weak, "Volume"), 1));
    dying.reset();
    EXPECT_TRUE(tm::Calculate(service, weak, "Volume + 1").IsEmpty());
}

// Nesting is capped so that a hostile text cannot exhaust the stack.
TEST_F(CalculatorTest, DeepNesting) {
    // Together with the texts below this brackets the cap: 100 levels must still evaluate, 100000
    // must fail.
    const std::string shallow = std::string(100, '(') + "1" + std::string(100, ')');
    EXPECT_TRUE(SameVariant(Eval(shallow), 1));
    EXPECT_TRUE(SameVariant(Eval(std::string(100, '-') + "1"), 1));

    LogCapture log;
    // Each text reaches the recursion by its own route: parentheses, unary operators, a skipped
    // operand and a call's argument list. The cap has to hold on each of them.
    EXPECT_TRUE(Eval(std::string(100000, '(') + "1").IsEmpty());
    EXPECT_TRUE(Eval(std::string(100000, '!') + "1").IsEmpty());
    EXPECT_TRUE(Eval("1 OR " + std::string(100000, '(')).IsEmpty());
    EXPECT_TRUE(Eval(std::string(100000, 'f') + std::string(100000, '(')).IsEmpty());
    EXPECT_TRUE(log.ContainsText(Assert("Expression nested too deeply")));
}

}  // namespace
}  // namespace mirel
