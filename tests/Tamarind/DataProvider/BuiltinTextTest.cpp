// The text, conversion, translation, logic and provider built-ins, called by
// name from expressions through the registered built-in table.
#include "Core/Localizer.h"
#include "Core/Referenced.h"
#include "Core/Types.h"
#include "DataProvider/BuiltinFunctions.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SameVariant.h"
#include "TestSupport/ValueProvider.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

using tm::variant;
using Provider = tm::shared_ptr<tm::SceneDataProvider>;
using Iterator = tm::shared_ptr<tm::SceneDataIterator>;

// Evaluates calls against the complete built-in table and compares their values and log output
// with what is expected. The fixture fills a provider with named operands, such as wide text, a
// null provider and very small floats, which the expressions use by name. Most tests list Case
// rows and pass them to Expect, which evaluates each through Eval; the tests for failures run
// their own loops and look for the logged assertion. The active localizer is shared state outside
// the fixture, so it is cleared before and after each test.
tm::CString W(const char16_t* text) { return tm::CString(text); }
// Narrow text. The choice between this and W matters in the expectations: Replace returns wide
// text, ReplaceId narrow text, and First keeps the kind of text it was given.
tm::CStringA A(const char* text) { return tm::CStringA(text); }

// A provider of a given type name that lists its items under the empty name
// and hands out a subscription for every event name.
class ListProvider : public ValueProvider {
public:
    // Keeps the pointer without copying the characters, so type must outlive the provider; the
    // tests pass string literals.
    explicit ListProvider(const char* type) : m_Type(type) {}
    // An override hides the base class's other overloads of the same name, which is why the using
    // declaration follows.
    tm::TDesC8 GetType() override { return m_Type; }
    using ValueProvider::GetType;
    // Gives a new iterator over items for the empty name and null for other names, so a caller has
    // to test the result before using a named list.
    Iterator GetItemsIterator(const tm::TDesC8& name) override {
        return name.IsEmpty() ? tm::make_shared<tm::StdSceneDataIterator>(items) : nullptr;
    }
    // Returns a subscription whatever name is asked, which lets the DeleteFuture test show that a
    // null event comes from the wrapper and not from the provider.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8&) override { return tm::make_shared<tm::Future>(); }

    // Public so that a test can fill it after construction. When it is left empty, the iterator
    // for the empty name still exists and has size 0.
    tm::ProviderVector items;

private:
    const char* m_Type;
};

// An expression with the variant it must give. The type is part of the expectation: ToLower(5)
// expects the int 5, since a value that is not text passes through unchanged.
struct Case {
    std::string text;
    variant expected;
};

class BuiltinTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes LocStr start without translations, whichever test ran before.
        tm::SetActiveLocalizer(nullptr);
        service = tm::make_shared<tm::CalculatorService>();
        service->RegisterBuiltins();
        provider = tm::make_shared<ValueProvider>();
        auto list = tm::make_shared<ListProvider>("Channels");
        // Three items and a Count of 3 agree, and Length(List) expects 3.
        list->items = {tm::make_shared<ValueProvider>(), tm::make_shared<ValueProvider>(),
                       tm::make_shared<ValueProvider>()};
        list->values["Count"] = 3;
        // Two entries, so Length(Iter, 9) must give 2 and not its fallback 9. The list is a
        // member, so it is still there when a test uses the iterator made from it below.
        walked = {tm::make_shared<ValueProvider>(), tm::make_shared<ValueProvider>()};
        // The explicit conversion makes the variant hold a pointer to SceneDataProvider. Casts out
        // of a variant are exact, so a pointer to ListProvider would not be taken for a provider.
        provider->values["List"] = Provider(list);
        provider->values["Iter"] = Iterator(tm::make_shared<tm::StdSceneDataIterator>(walked));
        // A provider-typed value that holds null, which differs from an empty variant:
        // IfCondition(Null, 1, 2) takes the 2 and Length(Null, 7) the fallback 7.
        provider->values["Null"] = Provider();
        // Has no values set, so Length(Plain, 4) falls back to 4.
        provider->values["Plain"] = Provider(tm::make_shared<ValueProvider>());
        provider->values["Wide"] = W(u"abc");
        provider->values["Cyrillic"] = W(u"ABC Привет");
        // These two lie on either side of the limit for truth: IfCondition treats 1e-7 as false
        // and 2e-7 as true.
        provider->values["Tiny"] = 1e-7f;
        provider->values["Small"] = 2e-7f;
        // Once C++ has read the escapes, the text is a quoted local part that holds a backslash
        // and a quote, followed by @c.d. Taking it from the provider avoids a further layer of
        // quoting inside the expression.
        provider->values["Escaped"] = A("\"a\\\"b\"@c.d");
    }
    void TearDown() override { tm::SetActiveLocalizer(nullptr); }

    // Passes the same provider object on each call, so a value that a test adds later, such as
    // WideHello, is visible to the expressions that follow.
    variant Eval(const std::string& text) {
        return tm::Calculate(service, tm::weak_ptr<tm::DataSource>(provider.get()),
                             tm::TDesC8(text.data(), int32_t(text.size())));
    }

    // Each case gives its value and logs nothing.
    template <size_t N>
    void Expect(const Case (&cases)[N]) {
        // The array is taken by reference, so its size N is deduced and the loop covers the whole
        // table.
        for (const Case& c : cases) {
            LogCapture log;
            EXPECT_TRUE(SameVariant(Eval(c.text), c.expected)) << c.text;
            EXPECT_EQ(log.Size(), 0u) << c.text << "\n" << log.Text();
        }
    }

    tm::shared_ptr<tm::CalculatorService> service;
    tm::shared_ptr<ValueProvider> provider;
    tm::ProviderVector walked;
};

// An IP address needs four numbers up to 255, made of digits. One trailing dot is accepted but a
// second is not, and a leading zero as in 010 passes, while spaces and signs fail.
TEST_F(BuiltinTextTest, Addresses) {
    // In an e-mail address a quoted piece must fill the whole stretch between dots, so text
    // directly before or after the quotes is refused. Inside quotes, spaces and @ are ordinary
    // characters, and spaces around the whole address are ignored. The last rows hold the limits:
    // 64 characters before the @ and 255 after it pass, 65 and 256 fail.
    const Case cases[] = {
        {"IsIpAddress('192.168.0.1')", true},
        {"IsIpAddress('010.0.0.1')", true},
        {"IsIpAddress('255.255.255.255')", true},
        {"IsIpAddress('1.2.3.4.')", true},
        {"IsIpAddress('256.1.1.1')", false},
        {"IsIpAddress('1.2.3')", false},
        {"IsIpAddress('1.2.3.4.5')", false},
        {"IsIpAddress('1.2.3.4..')", false},
        {"IsIpAddress('1..2.3')", false},
        {"IsIpAddress('1.2. 3.4')", false},
        {"IsIpAddress(' 1.2.3.4')", false},
        {"IsIpAddress('1.2.3.+4')", false},
        {"IsIpAddress('')", false},
        {"IsEmail('a@b.c')", true},
        {"IsEmail('@b.c')", true},
        {"IsEmail('a.@b.c')", false},
        {"IsEmail('.a@b.c')", false},
        {"IsEmail('a..b@c.d')", false},
        {"IsEmail('\"a b\"@c.d')", true},
        {"IsEmail('\"a\".b@c.d')", true},
        {"IsEmail('\"a\"b@c.d')", false},
        {"IsEmail('a\"b\"@c.d')", false},
        {"IsEmail('\"a@b(c)\"@d.e')", true},
        {"IsEmail('\"ab@c.d')", false},
        {"IsEmail(Escaped)", true},
        {"IsEmail('a b@c.d')", false},
        {"IsEmail('a@b@c.d')", false},
        {"IsEmail('a!#$%&*+-/=?^_`{|}~@b.c')", true},
        {"IsEmail('a@-b')", false},
        {"IsEmail('a@b-.c')", true},
        {"IsEmail('a@b..c')", false},
        {"IsEmail('a@b_c')", false},
        {"IsEmail('a@')", false},
        {"IsEmail('a@[IPv6:fe80::1]')", true},
        {"IsEmail('a@[192.168.0.1]')", true},
        {"IsEmail('a@[IPv6:fe80::g]')", false},
        {"IsEmail('a@b.c   ')", true},
        {"IsEmail('  a@b.c')", true},
        {"IsEmail('   ')", false},
        {"IsEmail('abc')", false},
        {"IsEmail('" + std::string(64, 'a') + "@b.c')", true},
        {"IsEmail('" + std::string(65, 'a') + "@b.c')", false},
        {"IsEmail('a@" + std::string(255, 'b') + "')", true},
        {"IsEmail('a@" + std::string(256, 'b') + "')", false},
    };
    Expect(cases);
}

// Format does not scan what it has inserted: '{0}' with the arguments '{1}' and 'z' gives {1}, not
// z. Replace does feed each pair the result of the one before: a-b becomes a+b, then x+b.
TEST_F(BuiltinTextTest, Texts) {
    // In narrow text é takes two bytes, so the first l of héllo is at 3 and the length is 6. Case
    // changes leave À and é alone in narrow text but turn Cyrillic letters in wide text. First and
    // Last clamp their count: -1 gives nothing and 9 the whole of abc. The second argument of
    // Length is the answer for values without a size, so Length(5, 9) is 9, and Length(5) is 0.
    const Case cases[] = {
        // Placeholders: each number up to the first one missing, at its first occurrence.
        {"Format('{1} {0}', 'x', 'y')", W(u"y x")},
        {"Format('{0} {2}', 'a', 'b', 'c')", W(u"a {2}")},
        {"Format('{0}{0}', 'a')", W(u"a{0}")},
        {"Format('{0} {1}', 'a')", W(u"a {1}")},
        {"Format('{1}{0}', 'x')", W(u"{1}x")},
        {"Format('{0}:{1}', 5, Wide)", W(u"5:abc")},
        {"Format('plain')", W(u"plain")},
        {"Format('{0}', '{1}', 'z')", W(u"{1}")},
        // Replacing: pairs in turn; a last search text without a replacement is removed.
        {"Replace('a-b-c', '-')", W(u"abc")},
        {"Replace('a-b', '-', '+', 'a', 'x')", W(u"x+b")},
        {"Replace('abc')", W(u"abc")},
        {"Replace()", W(u"")},
        {"ReplaceId('a-b-c', '-', '+')", A("a+b+c")},
        {"ReplaceId('a-b-c', 'b')", A("a--c")},
        // Searching counts bytes of the narrow text.
        {"Find('hello', 'll')", 2},
        {"Find('héllo', 'l')", 3},
        {"Find('hello', 'z')", -1},
        {"Find('hello')", 0},
        {"Contains('hello', 'ell')", true},
        {"Contains('hello', 'z')", false},
        // Case.
        {"ToLower(Cyrillic)", W(u"abc привет")},
        {"ToLower('ÀBC')", A("Àbc")},
        {"ToLower(5)", 5},
        {"ToUpper(ToLower(Cyrillic))", W(u"ABC ПРИВЕТ")},
        {"ToUpper('abc é')", A("ABC é")},
        {"ToUpper(2.5)", 2.5f},
        {"FirstCharToUpper('abc')", A("Abc")},
        {"FirstCharToUpper(String('привет'))", W(u"Привет")},
        {"FirstCharToUpper('')", A("")},
        {"FirstCharToUpper(7)", 7},
        {"IsDigit('7a')", 1},
        {"IsDigit('a7')", 0},
        {"IsDigit('')", 0},
        {"IsDigit(42)", 1},
        {"NewLine()", A("\r\n")},
        // Cutting.
        {"First(Wide, 5)", W(u"abc")},
        {"First(Wide, 0)", W(u"")},
        {"First(Wide, 2)", W(u"ab")},
        {"First('abc')", A("a")},
        {"First('abc', -1)", A("")},
        {"Last('abc', 2)", A("bc")},
        {"Last(Wide)", W(u"c")},
        {"Last(Wide, 9)", W(u"abc")},
        {"First(5, 2)", W(u"")},
        {"First('abc', 1, 2)", W(u"")},
        {"Last()", W(u"")},
        // Sizes.
        {"Length('héllo')", 6},
        {"Length(Wide)", 3},
        {"Length(List)", 3},
        {"Length(Iter, 9)", 2},
        {"Length(Null, 7)", 7},
        {"Length(Plain, 4)", 4},
        {"Length(5, 9)", 9},
        {"Length(5)", 0},
        {"Length('ab', 1, 2)", 0},
    };
    Expect(cases);

    // Called directly from C++: narrow format text still gives a wide result.
    EXPECT_TRUE(tm::FormatText(A("n={0}"), 3) == W(u"n=3"));
    // The single argument has number 0, so {1} has no match and remains.
    EXPECT_TRUE(tm::FormatText(W(u"{1}"), A("x")) == W(u"{1}"));
}

// Nested replacements grow a text exponentially (found by fuzzing): a result
// above 65536 units fails, a long text that does not grow is replaced.
TEST_F(BuiltinTextTest, ReplaceRefusesToGrowPastTheLimit) {
    // Doubling this gives 65536, exactly the limit; one more a makes 32769 * 2 = 65538, which
    // fails.
    const std::string half(32768, 'a');
    // The tail of a Replace call with its closing parenthesis, so each use ends one nested call
    // and makes the text ten times longer. Three levels take 10 characters to 10000, which passes;
    // a fourth would reach 100000.
    const std::string tenfold = "'0', '0000000000')";
    // The rows with 65537 characters start above the limit and still pass, because the text does
    // not grow. With two pairs, 65537 a's become 32768 b's and one a, and removing the b's leaves
    // a length of 1.
    const struct {
        std::string text;
        int32_t length;  // of the result; -1: the call fails
    } cases[] = {
        {"Length(Replace('" + half + "', 'a', 'bb'))", 65536},
        {"Length(Replace('" + half + "a', 'a', 'bb'))", -1},
        {"Length(ReplaceId('" + half + "', 'a', 'bb'))", 65536},
        {"Length(ReplaceId('" + half + "a', 'a', 'bb'))", -1},
        {"Length(Replace('" + half + half + "a', 'a', 'b'))", 65537},
        {"Length(Replace('" + half + half + "a', 'aa', 'b', 'b', ''))", 1},
        {"Length(Replace(Replace(Replace('0000000000', " + tenfold + ", " + tenfold + ", " + tenfold + ")", 10000},
        {"Length(Replace(Replace(Replace(Replace('0000000000', " + tenfold + ", " + tenfold + ", " + tenfold + ", " +
             tenfold + ")",
         -1},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const variant result = Eval(c.text);
        // A failure inside Replace ends the whole expression, so the outer Length gives an empty
        // variant and not 0.
        if (c.length < 0) {
            // Cut to 80 characters, since the expression itself can hold more than 65000.
            EXPECT_TRUE(result.IsEmpty()) << c.text.substr(0, 80);
            EXPECT_TRUE(log.ContainsText("E: Assert: TMCHECKM: Replace: text above 65536 characters; File: "))
                << log.Text();
        } else {
            EXPECT_TRUE(SameVariant(result, c.length)) << c.text.substr(0, 80);
            EXPECT_EQ(log.Size(), 0u) << log.Text();
        }
    }
}

// Fractions are cut toward zero, so -2.9 gives -2. Text is read up to the first character that
// does not fit, and a value beyond 32 bits wraps: 4294967297 is 2^32 + 1 and gives 1. ToUint(-1)
// likewise becomes 2^32 - 1.
TEST_F(BuiltinTextTest, Conversions) {
    // ToColor takes the base from the prefix: 0x means hexadecimal, a leading 0 octal, so 010 is
    // 8, and otherwise decimal. FF0000FF without its 0x does not start with a decimal digit and
    // gives 0.
    const Case cases[] = {
        {"ToInt('42abc')", 42},
        {"ToInt(2.9)", 2},
        {"ToInt(-2.9)", -2},
        {"ToInt('4294967297')", 1},
        {"ToReal('2.5')", 2.5f},
        {"ToReal(3)", 3.0f},
        {"ToUint(-1)", 4294967295u},
        {"ToUint('7')", 7u},
        {"String(5)", W(u"5")},
        {"String(Wide)", W(u"abc")},
        {"StringId(Wide)", A("abc")},
        {"StringId(7)", A("7")},
        {"UtfW('héllo')", W(u"héllo")},
        {"UtfW(5)", W(u"")},
        {"ToColor('0xFF0000FF')", tm::Color::FromRGBA(255, 0, 0, 255)},
        {"ToColor('FF0000FF')", tm::Color(0)},
        {"ToColor('255')", tm::Color(255)},
        {"ToColor('010')", tm::Color(8)},
    };
    Expect(cases);
}

TEST_F(BuiltinTextTest, Translation) {
    // No localizer: every text is its own translation and none is known.
    const Case before[] = {
        {"LocStr('Hello')", W(u"Hello")},
        {"IsLocalized('Hello')", false},
    };
    // Has to run before a localizer is set below; afterwards Hello would come back as Bonjour.
    Expect(before);

    auto localizer = tm::make_shared<tm::COrbLocalizer>();
    // One entry per line, key and translation separated by a bar. Fatal, because the cases below
    // depend on the loaded texts.
    ASSERT_TRUE(localizer->Load("Hello|Bonjour\nПривет|Здравствуйте\n"));
    // Takes effect for the calls that follow without registering the functions again. TearDown
    // clears it even when a check fails.
    tm::SetActiveLocalizer(localizer);
    // The same letters as the narrow literal 'Hello', to show that both kinds of text find one
    // entry.
    provider->values["WideHello"] = W(u"Hello");
    // Numbers are returned as they are, and that holds for IsLocalized too: IsLocalized(5) gives
    // the int 5, not a bool.
    const Case cases[] = {
        {"LocStr('Hello')", W(u"Bonjour")},
        {"LocStr(WideHello)", W(u"Bonjour")},
        {"LocStr('Привет')", W(u"Здравствуйте")},  // UTF-8 keys are decoded, not widened byte by byte
        {"LocStr('Unknown')", W(u"Unknown")},
        {"LocStr(5)", 5},
        {"LocStr(2.5)", 2.5f},
        {"IsLocalized('Hello')", true},
        {"IsLocalized(WideHello)", true},
        {"IsLocalized('Привет')", true},
        {"IsLocalized('Unknown')", false},
        {"IsLocalized('')", false},
        {"IsLocalized(5)", 5},
    };
    Expect(cases);
    // The C++ function, called directly on wide text, must agree with the built-in, including
    // false for empty text.
    EXPECT_TRUE(tm::IsLocalized(W(u"Привет")));
    EXPECT_FALSE(tm::IsLocalized(W(u"")));
}

TEST_F(BuiltinTextTest, Logic) {
    // Text counts as true by its numeric reading: '3' is true, while 'abc' and 'x' have no number
    // and are false. IfCondition hands back the chosen argument with its own type, so Wide stays
    // wide text and 2 stays an int.
    const Case cases[] = {
        {"Not(1)", false},
        {"Not(0)", true},
        {"Not(Not(1))", true},
        {"Not('abc')", true},
        {"And(1, 2)", true},
        {"And(1, 0)", false},
        {"Or(0, 'x')", false},
        {"Or(0, '3')", true},
        {"Equal(1, 1)", true},
        {"Equal('a', 'b')", false},
        {"NotEqual(1, 2)", true},
        {"Less(1, 2)", true},
        {"Less(2, 2)", false},
        {"LessEq(2, 2)", true},
        {"More(1, 2)", false},
        {"More(3, 2)", true},
        {"MoreEq(2, 2)", true},
        {"MoreEq(1, 2)", false},
        {"IfCondition(Tiny, 'a', 'b')", A("b")},
        {"IfCondition(Small, 'a', 'b')", A("a")},
        {"IfCondition(1, Wide, 2)", W(u"abc")},
        {"IfCondition(Null, 1, 2)", 2},
    };
    Expect(cases);
}

TEST_F(BuiltinTextTest, Providers) {
    // Title is set in both providers with different texts and Volume in the second alone, so the
    // reads below show both which provider wins and when the other is asked.
    auto primary = tm::make_shared<ListProvider>("Loading");
    primary->values["Title"] = A("News");
    auto secondary = tm::make_shared<ListProvider>("Settings");
    secondary->values["Volume"] = 7;
    secondary->values["Title"] = A("Other");
    provider->values["Primary"] = Provider(primary);
    provider->values["Secondary"] = Provider(secondary);

    // The mix keeps the primary's type as it was when it was built.
    const variant mixed = Eval("MixProvider(Primary, Secondary)");
    // Fatal, so the test stops before the cast below, which needs exactly this type.
    ASSERT_EQ(mixed.GetType(), tm::TypeOf<Provider>());
    const Provider& mix = tm::variant_cast<Provider>(mixed);
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->GetClassName(), tm::TDesC8("MixProvider"));
    EXPECT_EQ(mix->GetType(), tm::TDesC8("Loading"));
    tm::CStringA title;
    int32_t volume = 0;
    EXPECT_TRUE(mix->GetStringId("Title", title));
    EXPECT_EQ(title, "News");
    // Absent from the primary, so the 7 can only come from the secondary.
    EXPECT_TRUE(mix->GetInt("Volume", volume));
    EXPECT_EQ(volume, 7);
    // Compares addresses: the item is the secondary provider itself, not a copy.
    EXPECT_EQ(mix->GetItem("secondary").get(), secondary.get());

    // DeleteFuture: everything forwarded but events.
    ASSERT_TRUE(primary->GetEvent("Changed"));
    const variant wrapped = Eval("DeleteFuture(Primary)");
    ASSERT_EQ(wrapped.GetType(), tm::TypeOf<Provider>());
    const Provider& proxy = tm::variant_cast<Provider>(wrapped);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->GetEvent("Changed"), nullptr);
    EXPECT_EQ(proxy->GetEvent(""), nullptr);
    EXPECT_EQ(proxy->GetType(), tm::TDesC8("Loading"));
    // Clears the News left by the mix check, which would otherwise satisfy the comparison below
    // even if nothing was written.
    title.Empty();
    EXPECT_TRUE(proxy->GetStringId("Title", title));
    EXPECT_EQ(title, "News");
    // The primary's items were not filled, so the forwarded iterator is present but empty.
    EXPECT_EQ(proxy->GetItemsIterator("")->Size(), 0);

    struct Failure {
        std::string text;
        std::string line;  // the start of the logged assertion
    };
    // An iterator is a shared pointer too but not a provider, so DeleteFuture refuses it like the
    // number 5. The two MixProvider rows put the wrong type in the first and then in the second
    // place, since both are cast; the literal 'x' is narrow text, hence CStringA in the message.
    const Failure failures[] = {
        {"DeleteFuture(5)", "E: Assert: TMCHECKM: unknown type; File: Tamarind\\Source\\DataProvider\\Calculator:"},
        {"DeleteFuture(Iter)", "E: Assert: TMCHECKM: unknown type; File: "},
        {"MixProvider(1, Secondary)",
         "E: Assert: TMCHECKM: Variant cannot be casted from: int, to: class tm::shared_ptr<class "
         "tm::SceneDataProvider>; File: "},
        {"MixProvider(Primary, 'x')",
         "E: Assert: TMCHECKM: Variant cannot be casted from: class tm::CStringA, to: class tm::shared_ptr<class "
         "tm::SceneDataProvider>; File: "},
    };
    for (const Failure& f : failures) {
        LogCapture log;
        EXPECT_TRUE(Eval(f.text).IsEmpty()) << f.text;
        EXPECT_TRUE(log.ContainsText(f.line)) << f.text << "\n" << log.Text();
    }
}

}  // namespace
}  // namespace mirel
