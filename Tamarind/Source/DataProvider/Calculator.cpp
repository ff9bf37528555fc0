#include "DataProvider/Calculator.h"

#include "Core/Exception.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ValueArithmetic.h"
#include "DataProvider/ValueComparisons.h"
#include "DataProvider/ValueConversions.h"

#include <cmath>
#include <string>

namespace mirel::tm {

namespace {

constexpr const char* kSource = "Tamarind\\Source\\DataProvider\\Calculator";

// Token codes; single-character tokens are the character's own code.
enum Token : int {
    kName = 0,
    kInteger = 1,
    kReal = 2,
    kString = 3,
    kEnd = 4,
    kEqual = 5,
    kAnd = 6,
    kOr = 7,
    kNot = 9,
    kNotEqual = 10,
    kLessEq = 11,
    kGreaterEq = 12,
    kComma = 44,
    kLess = 60,
    kAssign = 61,
    kGreater = 62,
};

// A call takes at most this many arguments.
constexpr int kMaxArguments = 16;
// Primaries nest at most this deep (parentheses, unary operators, calls), so
// that a hostile text cannot exhaust the stack.
constexpr int kMaxDepth = 256;

template <class... P>
[[noreturn]] void Fail(int line, const char* function, const P&... parts) {
    tm_private::ThrowCheck(kSource, line, function, tm_private::JoinParts("TMCHECKM: ", parts...));
}

bool IsBlankCharacter(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameCharacter(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

}  // namespace

// The text being read, in place.
struct CalculatorStream {
    const char* ptr;
    int length;
    int pos;

    bool get(char& ch) {
        if (pos >= length) return false;
        ch = ptr[pos++];
        return true;
    }
    void unget() { --pos; }
};

// Shared by the evaluator and everything it calls during one evaluation.
struct CalculatorContext {
    CalculatorStream m_Stream;
    weak_ptr<DataSource> m_DataSource;
    CalculatorService* m_Service;  // held by Calculate
    int m_Depth = 0;
};

// Recursive-descent evaluator over one text; lives on the stack for one evaluation.
class Calculator {
public:
    explicit Calculator(CalculatorContext& ctx) : m_Ctx(ctx) {}

    int get_token();
    variant logic(bool get);
    variant compare(bool get);
    variant expr(bool get);
    variant term(bool get);
    variant prim(bool get);
    void CallFunction(const TDesC8& name, const variant* arguments, int count, variant& result);

    CalculatorContext& m_Ctx;
    float m_Real = 0.0f;
    int m_Int = 0;
    // The last name or string literal: a view into the text, or into m_Unescaped
    // for a literal that held escaped quotes.
    TDesC8 m_Text;
    CStringA m_Unescaped;
    int m_Token = kEnd;

private:
    void GetQuotedString();
    void ReadNumber();
    void ReadName();
    variant Call(const TDesC8& name);
    variant LookUp(const TDesC8& name);
};

// Walks the same stream and token state as its evaluator without evaluating:
// no function is called and no name looked up.
class CalculatorNothing {
public:
    explicit CalculatorNothing(Calculator& c) : calc(c) {}

    // Reads the first token itself, then skips compare phrases joined by AND or OR.
    void SkipLogic();
    // The next four start at the current token.
    void SkipCompare();
    void SkipExpr();
    // One primary.
    void SkipArguments();

    Calculator& calc;
};

namespace {

class DepthGuard {
public:
    DepthGuard(CalculatorContext& ctx, const char* function) : m_Ctx(ctx) {
        if (++m_Ctx.m_Depth > kMaxDepth) {
            --m_Ctx.m_Depth;
            Fail(__LINE__, function, "Expression nested too deeply");
        }
    }
    ~DepthGuard() { --m_Ctx.m_Depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    CalculatorContext& m_Ctx;
};

bool IsComparison(int token) {
    return token == kEqual || token == kNotEqual || token == kLessEq || token == kGreaterEq || token == kLess ||
           token == kGreater;
}

bool IsProduct(int token) { return token == '*' || token == '/' || token == '%'; }

// The fractional part of left / right in [0, 1); a zero divisor keeps the left value.
void FractionalQuotient(variant& left, const variant& right) {
    const float divisor = tm_private::VariantToReal(right);
    if (divisor == 0.0f) return;
    const float q = tm_private::VariantToReal(left) / divisor;
    left = q - std::floor(q);
}

}  // namespace

int Calculator::get_token() {
    CalculatorStream& s = m_Ctx.m_Stream;
    char ch = 0;
    do {
        if (!s.get(ch)) return m_Token = kEnd;
    } while (IsBlankCharacter(ch));

    switch (ch) {
        case '\0':
            // Whatever follows a NUL byte is not part of the expression.
            s.length = s.pos;
            return m_Token = kEnd;
        case '\n':
        case ';':
            return m_Token = kComma;
        case '%':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case '-':
        case '/':
        case ':':
        case '?':
            return m_Token = ch;
        case '!':
            if (!s.get(ch)) return m_Token = kEnd;
            if (ch == '=') return m_Token = kNotEqual;
            s.unget();
            return m_Token = kNot;
        case '<':
            if (!s.get(ch)) return m_Token = kEnd;
            if (ch == '=') return m_Token = kLessEq;
            s.unget();
            return m_Token = kLess;
        case '=':
            if (s.get(ch)) {
                if (ch == '=') return m_Token = kEqual;
                s.unget();
            }
            return m_Token = kAssign;
        case '>':
            if (!s.get(ch)) Fail(__LINE__, "tm::Calculator::get_token", "m_Ctx.m_Stream.get( ch )");
            if (ch == '=') return m_Token = kGreaterEq;
            s.unget();
            return m_Token = kGreater;
        case '&':
            if (!(s.get(ch) && ch == '&'))
                Fail(__LINE__, "tm::Calculator::get_token", "m_Ctx.m_Stream.get( ch ) && ch == '&'");
            return m_Token = kAnd;
        case '|':
            if (!(s.get(ch) && ch == '|'))
                Fail(__LINE__, "tm::Calculator::get_token", "m_Ctx.m_Stream.get( ch ) && ch == '|'");
            return m_Token = kOr;
        case '\'':
            GetQuotedString();
            return m_Token = kString;
        default:
            break;
    }
    if (IsDigit(ch) || ch == '.') {
        ReadNumber();
        return m_Token;
    }
    if (IsLetter(ch)) {
        ReadName();
        return m_Token;
    }
    // Any other character separates like a comma.
    return m_Token = kComma;
}

// The opening quote is consumed. A backslash takes the next character into the
// literal unchanged; only a backslash-quote pair is turned into a quote.
void Calculator::GetQuotedString() {
    CalculatorStream& s = m_Ctx.m_Stream;
    const int start = s.pos;
    bool escapedQuote = false;
    char ch = 0;
    for (;;) {
        if (!s.get(ch)) Fail(__LINE__, "tm::Calculator::GetQuotedString", "m_Ctx.m_Stream.get( ch )");
        if (ch == '\\') {
            if (!s.get(ch)) Fail(__LINE__, "tm::Calculator::GetQuotedString", "m_Ctx.m_Stream.get( ch )");
            if (ch == '\'') escapedQuote = true;
            continue;
        }
        if (ch == '\'') break;
    }
    m_Text = TDesC8(s.ptr + start, s.pos - 1 - start);
    if (escapedQuote) {
        m_Unescaped = m_Text;
        m_Unescaped.Replace("\\'", "'");
        m_Text = m_Unescaped.Des();
    }
}

// The first character (a digit or '.') is consumed. A '.' before the first
// non-digit makes a real; the parsers read from the literal's start.
void Calculator::ReadNumber() {
    CalculatorStream& s = m_Ctx.m_Stream;
    const int start = s.pos - 1;
    int i = start;
    while (i < s.length && IsDigit(s.ptr[i])) ++i;
    const TDesC8 rest(s.ptr + start, s.length - start);
    int32_t consumed = 0;
    if (i < s.length && s.ptr[i] == '.') {
        m_Real = ParseFloat(rest, &consumed);
        m_Token = kReal;
    } else {
        m_Int = ParseInt(rest, &consumed);
        m_Token = kInteger;
    }
    s.pos = start + (consumed > 0 ? consumed : 1);
}

void Calculator::ReadName() {
    CalculatorStream& s = m_Ctx.m_Stream;
    const int start = s.pos - 1;
    while (s.pos < s.length && IsNameCharacter(s.ptr[s.pos])) ++s.pos;
    m_Text = TDesC8(s.ptr + start, s.pos - start);
    if (m_Text == TDesC8("AND", 3))
        m_Token = kAnd;
    else if (m_Text == TDesC8("OR", 2))
        m_Token = kOr;
    else
        m_Token = kName;
}

// compare { (AND | OR) compare }: once one operand decides, the rest of the
// chain is skipped and that operand's own value is the result.
variant Calculator::logic(bool get) {
    variant left = compare(get);
    for (;;) {
        switch (m_Token) {
            case kEnd:
            case ')':
                return left;
            case kAnd:
            case kOr: {
                const bool decided = m_Token == kAnd ? !tm_private::IsTrue(left) : tm_private::IsTrue(left);
                if (decided) {
                    CalculatorNothing(*this).SkipLogic();
                    return left;
                }
                left = compare(true);
                break;
            }
            default:
                Fail(__LINE__, "tm::Calculator::logic", "Unknown token: ", m_Token);
        }
    }
}

// expr [ comparison expr ]: one comparison at most.
variant Calculator::compare(bool get) {
    variant left = expr(get);
    const int op = m_Token;
    if (!IsComparison(op)) return left;
    const variant right = expr(true);
    switch (op) {
        case kEqual:
            return tm_private::IsEqual(left, right);
        case kNotEqual:
            return !tm_private::IsEqual(left, right);
        case kLess:
            return tm_private::IsLess(left, right);
        case kGreater:
            return tm_private::IsLess(right, left);
        case kLessEq:
            return tm_private::IsLessEq(left, right);
        default:  // kGreaterEq
            return tm_private::IsLessEq(right, left);
    }
}

variant Calculator::expr(bool get) {
    variant left = term(get);
    while (m_Token == '+' || m_Token == '-') {
        const int op = m_Token;
        const variant right = term(true);
        if (op == '+')
            tm_private::ValueAdd(left, right);
        else
            tm_private::ValueSubtract(left, right);
    }
    return left;
}

variant Calculator::term(bool get) {
    variant left = prim(get);
    while (IsProduct(m_Token)) {
        const int op = m_Token;
        const variant right = prim(true);
        if (op == '*')
            tm_private::ValueMultiply(left, right);
        else if (op == '/')
            tm_private::ValueDivide(left, right);
        else
            FractionalQuotient(left, right);
    }
    return left;
}

variant Calculator::prim(bool get) {
    if (get) get_token();
    const DepthGuard depth(m_Ctx, "tm::Calculator::prim");
    switch (m_Token) {
        case kInteger: {
            variant value = m_Int;
            get_token();
            return value;
        }
        case kReal: {
            variant value = m_Real;
            get_token();
            return value;
        }
        case kString: {
            variant value = CStringA(m_Text);
            get_token();
            return value;
        }
        case kName: {
            // A view into the text: it outlives the tokens read after it.
            const TDesC8 name = m_Text;
            get_token();
            if (m_Token == '(') return Call(name);
            return LookUp(name);
        }
        case kNot: {
            variant value = prim(true);
            tm_private::ValueNot(value);
            return value;
        }
        case '-': {
            variant value = prim(true);
            tm_private::ValueNegate(value);
            return value;
        }
        case '(': {
            variant value = logic(true);
            if (m_Token != ')') return 0.0f;
            get_token();
            return value;
        }
        default:
            // Not an operand: 0.0, the token stays current.
            return 0.0f;
    }
}

// The current token is the "(" after the name. Arguments are exprs split by
// commas; any other token ends the list, and the token after it is read.
variant Calculator::Call(const TDesC8& name) {
    variant arguments[kMaxArguments];
    int count = 0;
    for (;;) {
        get_token();
        if (m_Token == ')') break;
        if (count == kMaxArguments) Fail(__LINE__, "tm::Calculator::prim", "Too many arguments: ", name);
        arguments[count++] = expr(false);
        if (m_Token != kComma) break;
    }
    get_token();
    variant result;
    CallFunction(name, arguments, count, result);
    return result;
}

// A bare name is a value of the data source in scope.
variant Calculator::LookUp(const TDesC8& name) {
    DataSource* source = m_Ctx.m_DataSource.get();
    variant value;
    if (!source || !source->FindValue(name, value)) Fail(__LINE__, "tm::Calculator::prim", "finded");
    return value;
}

// A data-source function shadows a value function of the same name only while
// the data source in scope is alive.
void Calculator::CallFunction(const TDesC8& name, const variant* arguments, int count, variant& result) {
    CalculatorService& service = *m_Ctx.m_Service;
    if (!m_Ctx.m_DataSource.expired()) {
        if (const DataSourceFunction function = service.FindDataSourceFunction(name)) {
            function(result, m_Ctx.m_DataSource, arguments, count);
            return;
        }
    }
    if (const ValueFunction function = service.FindValueFunction(name)) {
        function(result, arguments, count);
        return;
    }
    Fail(__LINE__, "tm::Calculator::CallFunction", "Unknown function: ", name);
}

void CalculatorNothing::SkipLogic() {
    do {
        calc.get_token();
        SkipCompare();
    } while (calc.m_Token == kAnd || calc.m_Token == kOr);
}

void CalculatorNothing::SkipCompare() {
    SkipExpr();
    if (IsComparison(calc.m_Token)) {
        calc.get_token();
        SkipExpr();
    }
}

void CalculatorNothing::SkipExpr() {
    SkipArguments();
    while (IsProduct(calc.m_Token)) {
        calc.get_token();
        SkipArguments();
    }
    while (calc.m_Token == '+' || calc.m_Token == '-') {
        calc.get_token();
        SkipArguments();
        while (IsProduct(calc.m_Token)) {
            calc.get_token();
            SkipArguments();
        }
    }
}

// A call's argument list is skipped as raw characters up to the matching ")",
// counting every parenthesis, also those inside string literals.
void CalculatorNothing::SkipArguments() {
    const DepthGuard depth(calc.m_Ctx, "tm::CalculatorNothing::SkipArguments");
    switch (calc.m_Token) {
        case kName: {
            calc.get_token();
            if (calc.m_Token != '(') return;
            CalculatorStream& s = calc.m_Ctx.m_Stream;
            int open = 1;
            char ch = 0;
            while (open > 0) {
                if (!s.get(ch)) Fail(__LINE__, "tm::CalculatorNothing::SkipArguments", "calc.m_Ctx.m_Stream.get( ch )");
                if (ch == '(')
                    ++open;
                else if (ch == ')')
                    --open;
            }
            calc.get_token();
            return;
        }
        case kInteger:
        case kReal:
        case kString:
            calc.get_token();
            return;
        case kNot:
        case '-':
            calc.get_token();
            SkipArguments();
            return;
        case '(':
            SkipLogic();
            if (calc.m_Token == ')') calc.get_token();
            return;
        default:
            return;
    }
}

variant Calculate(const shared_ptr<CalculatorService>& service, const weak_ptr<DataSource>& dataSource,
                  const TDesC8& text) noexcept {
    const shared_ptr<CalculatorService> held = service;
    if (!held) return variant();
    try {
        CalculatorContext ctx{CalculatorStream{text.Ptr(), text.Length(), 0}, dataSource, held.get()};
        Calculator calc(ctx);
        calc.get_token();
        return calc.logic(false);
    } catch (...) {
        return variant();
    }
}

}  // namespace mirel::tm
