#include "Serialization/Json.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "Core/Exception.h"
#include "Core/Logger.h"

namespace mirel::json {

// ---------------------------------------------------------------------------
// Value kinds

Value::~Value() = default;

tm::shared_ptr<Node> Value::GetNode() const { return nullptr; }
const Value::Items* Value::GetItems() const { return nullptr; }
tm::TDesC8 Value::GetText() const { return tm::TDesC8(); }
int64_t Value::GetInt64() const { return 0; }
double Value::GetReal() const { return 0; }
bool Value::IsTrue() const { return kind == True; }
tm::shared_ptr<Value> Value::Get(const tm::TDesC8&) const { return nullptr; }
tm::shared_ptr<Value> Value::First() const { return nullptr; }
tm::shared_ptr<Value> Value::FindShallow(const tm::TDesC8&) const { return nullptr; }
tm::shared_ptr<Value> Value::FindDeep(const tm::TDesC8&) const { return nullptr; }

tm::TDesC8 Value::GetTextOf(const tm::TDesC8& key) const {
    // The found value stays alive in this tree, and with it the text.
    const tm::shared_ptr<Value> found = FindDeep(key);
    return found ? found->GetText() : tm::TDesC8();
}

tm::shared_ptr<Value> Value::NextWithKey(const Value*, const tm::TDesC8&) const { return nullptr; }
tm::shared_ptr<Value> Value::NextAfter(const Value*) const { return nullptr; }
bool Value::Remove(const Value*) { return true; }

Node::~Node() = default;

Value* Node::Find(const tm::TDesC8& key) const noexcept {
    for (const Member& member : members)
        if (member.key.Des() == key) return member.value.get();
    return nullptr;
}

namespace {

struct NodeValue final : Node {
    explicit NodeValue(std::vector<Member> m) noexcept { members = std::move(m); }

    tm::shared_ptr<Node> GetNode() const override { return const_cast<NodeValue*>(this); }
    tm::shared_ptr<Value> Get(const tm::TDesC8& key) const override { return Find(key); }
    tm::shared_ptr<Value> First() const override {
        return members.empty() ? nullptr : members.front().value;
    }
    tm::shared_ptr<Value> FindShallow(const tm::TDesC8& key) const override {
        if (Value* own = Find(key)) return own;
        for (const Member& member : members) {
            if (member.value->kind != Object && member.value->kind != Array) continue;
            if (tm::shared_ptr<Value> found = member.value->Get(key)) return found;
        }
        return nullptr;
    }
    tm::shared_ptr<Value> FindDeep(const tm::TDesC8& key) const override {
        if (Value* own = Find(key)) return own;
        for (const Member& member : members) {
            if (member.value->kind != Object) continue;
            if (tm::shared_ptr<Value> found = member.value->FindDeep(key)) return found;
        }
        return nullptr;
    }
    tm::shared_ptr<Value> NextWithKey(const Value* value, const tm::TDesC8& key) const override {
        for (size_t i = 0; i < members.size(); ++i) {
            if (members[i].value.get() == value && members[i].key.Des() == key)
                return i + 1 < members.size() ? members[i + 1].value : nullptr;
        }
        return nullptr;
    }
    tm::shared_ptr<Value> NextAfter(const Value* value) const override {
        for (size_t i = 0; i < members.size(); ++i) {
            if (members[i].value.get() == value) return i + 1 < members.size() ? members[i + 1].value : nullptr;
        }
        for (const Member& member : members) {
            if (member.value->kind != Object) continue;
            if (tm::shared_ptr<Value> found = member.value->NextAfter(value)) return found;
        }
        return nullptr;
    }
    bool Remove(const Value* value) override {
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (it->value.get() == value) {
                members.erase(it);
                return true;
            }
        }
        return false;
    }
};

struct ArrayValue final : Value {
    explicit ArrayValue(Items i) noexcept : Value(Array), items(std::move(i)) {}

    const Items* GetItems() const override { return &items; }
    int64_t GetInt64() const override { return int64_t(items.size()); }
    tm::shared_ptr<Value> Get(const tm::TDesC8& key) const override {
        for (const tm::shared_ptr<Value>& item : items)
            if (tm::shared_ptr<Value> found = item->Get(key)) return found;
        return nullptr;
    }
    tm::shared_ptr<Value> First() const override { return items.empty() ? nullptr : items.front(); }
    tm::shared_ptr<Value> FindDeep(const tm::TDesC8& key) const override {
        for (const tm::shared_ptr<Value>& item : items) {
            if (item->kind == Array) continue;
            if (tm::shared_ptr<Value> found = item->FindDeep(key)) return found;
        }
        return nullptr;
    }
    tm::shared_ptr<Value> NextWithKey(const Value* value, const tm::TDesC8&) const override {
        return NextAfter(value);
    }
    tm::shared_ptr<Value> NextAfter(const Value* value) const override {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].get() == value) return i + 1 < items.size() ? items[i + 1] : nullptr;
        }
        return nullptr;
    }

    Items items;  // no null entries
};

// The text lives in the same allocation, after the object: one allocation
// per string.
struct StringValue final : Value {
    static StringValue* Create(const char* text, size_t length) {
        void* memory = ::operator new(sizeof(StringValue) + length + 1);
        return new (memory) StringValue(text, length);
    }
    // Unsized: the allocation is larger than the object.
    static void operator delete(void* memory) { ::operator delete(memory); }

    tm::TDesC8 GetText() const override { return tm::TDesC8(Text(), length); }

    int32_t length;

private:
    StringValue(const char* text, size_t n) noexcept : Value(String), length(int32_t(n)) {
        std::memcpy(Text(), text, n);
        Text()[n] = 0;
    }
    char* Text() const noexcept { return const_cast<char*>(reinterpret_cast<const char*>(this + 1)); }
};

struct IntValue final : Value {
    explicit IntValue(int64_t v) noexcept : Value(Integer), value(v) {}
    int64_t GetInt64() const override { return value; }
    // The decimal text is made on first request.
    tm::TDesC8 GetText() const override {
        if (length < 0) length = int8_t(tm::FormatInteger(buffer, 10, uint64_t(value), value < 0));
        return tm::TDesC8(buffer, length);
    }

    int64_t value;
    mutable int8_t length = -1;
    mutable char buffer[36];
};

struct RealValue final : Value {
    explicit RealValue(double v) noexcept : Value(Real), value(v) {}
    double GetReal() const override { return value; }
    // The float text is made on first request.
    tm::TDesC8 GetText() const override {
        if (length < 0) length = int8_t(tm::FormatFloat(buffer, float(value)));
        return tm::TDesC8(buffer, length);
    }

    double value;
    mutable int8_t length = -1;
    mutable char buffer[36];
};

// true, false and null. One instance of each per parse: the counts are not
// atomic, and trees are parsed on worker threads too.
struct StaticValue final : Value {
    explicit StaticValue(int k) noexcept : Value(k) {}
    tm::TDesC8 GetText() const override {
        if (kind == True) return tm::TDesC8("1", 1);
        if (kind == False) return tm::TDesC8("0", 1);
        return tm::TDesC8();
    }
};

// ---------------------------------------------------------------------------
// Parser

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline bool HasByte(uint64_t word, uint64_t pattern) noexcept {
    const uint64_t x = word ^ pattern;
    return ((x - kOnes) & ~x & kHighs) != 0;
}

// The first quote or backslash in [p, end), or end.
inline const char* FindQuoteOrBackslash(const char* p, const char* end, char quote) noexcept {
    const uint64_t quotes = kOnes * uint8_t(quote);
    const uint64_t backslashes = kOnes * uint8_t('\\');
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (HasByte(word, quotes) || HasByte(word, backslashes)) break;
        p += 8;
    }
    while (p < end && *p != quote && *p != '\\') ++p;
    return p;
}

inline bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
inline bool IsNumberChar(char c) noexcept { return IsDigit(c) || c == '-' || c == '.'; }

inline int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Keys repeat throughout an answer: equal keys of one parse share one text.
class KeyCache {
public:
    tm::CStringA Get(const char* p, int32_t length) {
        if (length > kMaxKey) return tm::CStringA(p, length);
        uint32_t hash = 2166136261u;
        for (int32_t i = 0; i < length; ++i) hash = (hash ^ uint8_t(p[i])) * 16777619u;
        tm::CStringA& slot = m_Slots[(hash ^ (hash >> 16)) & (kSlots - 1)];
        if (slot.Length() != length || std::memcmp(slot.Ptr(), p, size_t(length)) != 0) slot = tm::CStringA(p, length);
        return slot;
    }

private:
    static constexpr int32_t kMaxKey = 40;
    static constexpr uint32_t kSlots = 256;
    tm::CStringA m_Slots[kSlots];
};

class Parser {
public:
    Parser(const char* begin, const char* end) noexcept : m_Pos(begin), m_End(end) {}

    tm::shared_ptr<Value> ParseValue(int depth);

private:
    void SkipWhiteSpace() noexcept;
    bool ParseString(tm::TDesC8& out);
    void DecodeEscapedRun(const char* p);
    const char* DecodeUnicodeEscape(const char* p);
    tm::shared_ptr<Value> ParseNumber();
    tm::shared_ptr<Value> ParseArray(int depth);
    tm::shared_ptr<Value> ParseObject(int depth);
    tm::shared_ptr<Value> Literal(int kind, const char* word, int32_t length);
    const tm::shared_ptr<Value>& Constant(int kind);
    void CheckDepth(int depth) const;
    void ReportBadEscape(const char* afterU);

    const char* m_Pos;
    const char* m_End;
    const char* m_StringEnd = nullptr;  // set by a successful ParseString
    tm::shared_ptr<Value> m_Constants[3];
    // Members and items under construction, for all levels at once: each
    // object or array takes its own range off the top when it ends.
    std::vector<Node::Member> m_Members;
    Value::Items m_Items;
    std::string m_Scratch;
    KeyCache m_Keys;
    bool m_EscapeReported = false;
};

void Parser::SkipWhiteSpace() noexcept {
    while (m_Pos < m_End) {
        const auto c = uint8_t(*m_Pos);
        if (c == ' ' || (c >= 9 && c <= 13)) {
            ++m_Pos;
        } else if (c == 0xE2 && m_End - m_Pos >= 3 && uint8_t(m_Pos[1]) == 0x80 &&
                   (uint8_t(m_Pos[2]) == 0x82 || uint8_t(m_Pos[2]) == 0x83)) {
            m_Pos += 3;  // en space, em space
        } else {
            break;
        }
    }
}

void Parser::CheckDepth(int depth) const {
    TMCHECKM(depth <= JsonParser::kMaxDepth, "Json: nesting deeper than ", JsonParser::kMaxDepth, " levels");
}

const tm::shared_ptr<Value>& Parser::Constant(int kind) {
    tm::shared_ptr<Value>& constant = m_Constants[kind - Value::True];
    if (!constant) constant = new StaticValue(kind);
    return constant;
}

// A literal counts only when at least one more character follows it.
tm::shared_ptr<Value> Parser::Literal(int kind, const char* word, int32_t length) {
    if (m_End - m_Pos <= length || std::memcmp(m_Pos, word, size_t(length)) != 0) return nullptr;
    m_Pos += length;
    return Constant(kind);
}

tm::shared_ptr<Value> Parser::ParseValue(int depth) {
    SkipWhiteSpace();
    if (m_Pos >= m_End) return nullptr;
    switch (*m_Pos) {
        case '"':
        case '\'': {
            tm::TDesC8 text;
            if (!ParseString(text)) return nullptr;
            return StringValue::Create(text.Ptr(), size_t(text.Length()));
        }
        case '-':
        case '.':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return ParseNumber();
        case '[':
            return ParseArray(depth + 1);
        case '{':
            return ParseObject(depth + 1);
        case 't':
            return Literal(Value::True, "true", 4);
        case 'f':
            return Literal(Value::False, "false", 5);
        case 'n':
            return Literal(Value::Null, "null", 4);
        default:
            return nullptr;
    }
}

// The run of '-', '.' and digits: a real when it holds a '.', else an
// integer. An exponent is not part of a number.
tm::shared_ptr<Value> Parser::ParseNumber() {
    const char* start = m_Pos;
    bool real = false;
    while (m_Pos < m_End && IsNumberChar(*m_Pos)) {
        real |= *m_Pos == '.';
        ++m_Pos;
    }
    const tm::TDesC8 run(start, int32_t(m_Pos - start));
    if (real) return new RealValue(double(tm::ParseFloat(run)));
    return new IntValue(tm::ParseInt64(run));
}

// At the opening quote. On success `out` views the decoded text (in the
// source, or in the scratch buffer until the next string) and the position is
// past the closing quote; an unterminated string gives false.
bool Parser::ParseString(tm::TDesC8& out) {
    const char quote = *m_Pos;
    const char* start = m_Pos + 1;
    const char* p = FindQuoteOrBackslash(start, m_End, quote);
    if (p >= m_End) {
        m_Pos = m_End;
        return false;
    }
    if (*p == quote) {
        out = tm::TDesC8(start, int32_t(p - start));
        m_Pos = p + 1;
        return true;
    }
    // Escapes: find the end first (a backslash takes the next byte whatever
    // it is), then decode.
    const char* q = p;
    while (q < m_End && *q != quote) {
        if (*q == '\\') {
            if (++q >= m_End) break;
            ++q;
        } else {
            q = FindQuoteOrBackslash(q, m_End, quote);
        }
    }
    if (q >= m_End) {
        m_Pos = m_End;
        return false;
    }
    m_StringEnd = q;
    m_Scratch.assign(start, p);
    DecodeEscapedRun(p);
    out = tm::TDesC8(m_Scratch.data(), int32_t(m_Scratch.size()));
    m_Pos = q + 1;
    return true;
}

// Decodes from the first backslash `p` up to m_StringEnd onto the scratch buffer.
void Parser::DecodeEscapedRun(const char* p) {
    const char* end = m_StringEnd;
    while (p < end) {
        if (*p != '\\') {
            const char* next = p;
            while (next < end && *next != '\\') ++next;
            m_Scratch.append(p, next);
            p = next;
            continue;
        }
        const char c = p[1];  // within the string: the closing quote is never escaped
        p += 2;
        switch (c) {
            case '"':
            case '/':
            case '\\':
                m_Scratch += c;
                break;
            case 'b':
                m_Scratch += '\b';
                break;
            case 'f':
                m_Scratch += '\f';
                break;
            case 'n':
                m_Scratch += '\n';
                break;
            case 'r':
                m_Scratch += '\r';
                break;
            case 't':
                m_Scratch += '\t';
                break;
            case 'u':
                p = DecodeUnicodeEscape(p);
                break;
            default:
                // Any other escaped character is dropped with its backslash;
                // a multi-byte character goes whole, so the text stays UTF-8.
                if (uint8_t(c) >= 0xC0)
                    while (p < end && (uint8_t(*p) & 0xC0) == 0x80) ++p;
                break;
        }
    }
}

// After "\u": four hexadecimal digits give a code; a high surrogate combines
// with a following "\u" low surrogate. Anything malformed gives U+FFFD and
// consumes only the hexadecimal digits it used. Returns the position after.
const char* Parser::DecodeUnicodeEscape(const char* p) {
    const char* end = m_StringEnd;
    const char* afterU = p;
    auto readHex = [end](const char*& at, uint32_t& code) {
        int count = 0;
        code = 0;
        for (; count < 4 && at < end; ++count, ++at) {
            const int d = HexDigit(*at);
            if (d < 0) break;
            code = code * 16 + uint32_t(d);
        }
        return count;
    };
    uint32_t code = 0;
    if (readHex(p, code) < 4) {
        ReportBadEscape(afterU);
        AppendUtf8(m_Scratch, kReplacement);
        return p;
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        if (end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
            const char* low = p + 2;
            uint32_t second = 0;
            if (readHex(low, second) == 4 && second >= 0xDC00 && second <= 0xDFFF) {
                AppendUtf8(m_Scratch, 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00));
                return low;
            }
        }
        code = kReplacement;  // a high surrogate alone
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
        code = kReplacement;  // a low surrogate alone
    }
    if (code == kReplacement) ReportBadEscape(afterU);
    AppendUtf8(m_Scratch, code);
    return p;
}

// Logged once per parse: hostile input must not flood the log.
void Parser::ReportBadEscape(const char* afterU) {
    if (m_EscapeReported) return;
    m_EscapeReported = true;
    const auto shown = int32_t(std::min<ptrdiff_t>(8, m_End - afterU));
    TMLOG(tm::LogWarning, "json::ParseString: can't parse utf symbol ", tm::TDesC8(afterU, shown));
}

// An array that fails anywhere (an item that is nothing, a wrong separator,
// the end of the text) is nothing; there is no exception.
tm::shared_ptr<Value> Parser::ParseArray(int depth) {
    CheckDepth(depth);
    ++m_Pos;
    SkipWhiteSpace();
    if (m_Pos < m_End && *m_Pos == ']') {
        ++m_Pos;
        return new ArrayValue(Value::Items());
    }
    const size_t base = m_Items.size();
    for (;;) {
        tm::shared_ptr<Value> item = ParseValue(depth);
        if (!item) break;
        m_Items.push_back(std::move(item));
        SkipWhiteSpace();
        if (m_Pos >= m_End) break;
        if (*m_Pos == ',') {
            ++m_Pos;
            continue;
        }
        if (*m_Pos != ']') break;
        ++m_Pos;
        Value::Items items(std::make_move_iterator(m_Items.begin() + ptrdiff_t(base)),
                           std::make_move_iterator(m_Items.end()));
        m_Items.resize(base);
        return new ArrayValue(std::move(items));
    }
    m_Items.resize(base);
    return nullptr;
}

// An empty object, and one whose last member is followed by a comma, are
// the null value. Malformed objects throw.
tm::shared_ptr<Value> Parser::ParseObject(int depth) {
    CheckDepth(depth);
    ++m_Pos;
    SkipWhiteSpace();
    if (m_Pos < m_End && *m_Pos == '}') {
        ++m_Pos;
        return Constant(Value::Null);
    }
    const size_t base = m_Members.size();
    // A throw leaves the range behind; the parser ends with the exception.
    for (;;) {
        TMCHECKM(m_Pos < m_End && (*m_Pos == '"' || *m_Pos == '\''), "Json: incorrect format of object");
        tm::TDesC8 keyText;
        TMCHECKM(ParseString(keyText), "Json: incorrect format of object");
        tm::CStringA key = m_Keys.Get(keyText.Ptr(), keyText.Length());
        SkipWhiteSpace();
        TMCHECKM(m_Pos < m_End && *m_Pos == ':', "Json: incorrect format of object");
        ++m_Pos;
        tm::shared_ptr<Value> value = ParseValue(depth);
        m_Members.push_back(Node::Member{std::move(key), value ? std::move(value) : Constant(Value::Null)});
        SkipWhiteSpace();
        TMCHECKM(m_Pos < m_End, "Json: incorrect format of object");
        if (*m_Pos == '}') {
            ++m_Pos;
            break;
        }
        TMCHECKM(*m_Pos == ',', "Json: incorrect format of object");
        ++m_Pos;
        SkipWhiteSpace();
        if (m_Pos < m_End && *m_Pos == '}') {
            ++m_Pos;
            m_Members.resize(base);
            return Constant(Value::Null);
        }
    }
    std::vector<Node::Member> members(std::make_move_iterator(m_Members.begin() + ptrdiff_t(base)),
                                      std::make_move_iterator(m_Members.end()));
    m_Members.resize(base);
    return new NodeValue(std::move(members));
}

}  // namespace

bool JsonParser::Parse(const tm::TDesC8& text) {
    if (text.IsEmpty()) {
        TMLOG(tm::LogError, "Json: body is empty");
        return false;
    }
    Parser parser(text.Ptr(), text.Ptr() + text.Length());
    m_Root = parser.ParseValue(0);
    return m_Root != nullptr;
}

}  // namespace mirel::json
