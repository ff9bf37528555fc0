#include "Serialization/Json.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define MIREL_JSON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIREL_JSON_ASAN 1
#endif
#endif

#if defined(MIREL_JSON_ASAN)
#include <sanitizer/asan_interface.h>
// Memory of dead values and cached blocks is poisoned, so that a stale
// pointer into a document still trips the address sanitizer.
#define MIREL_JSON_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MIREL_JSON_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define MIREL_JSON_POISON(p, n) ((void)(p), (void)(n))
#define MIREL_JSON_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include "Core/Exception.h"
#include "Core/Logger.h"

namespace mirel::json {

// ---------------------------------------------------------------------------
// Document memory

namespace json_private {

// Blocks are aligned to kBlockAlign and no value starts further than that
// into its block, so a value finds its arena from its own address.
constexpr size_t kBlockAlign = size_t(64) * 1024;
// A little under the alignment, so that the heap's own chunk header fits
// between two blocks and consecutive blocks are carved without a gap.
constexpr size_t kBlockSize = kBlockAlign - 256;
// Larger requests get a block of their own.
constexpr size_t kLargeRequest = kBlockAlign / 4;
// Full-size blocks kept for the next parse (16 MiB): parsing answer after
// answer then neither calls the heap for blocks nor faults their pages in
// again once the heap has given them back to the system.
constexpr int kCachedBlocks = 256;

constexpr size_t RoundUp(size_t bytes) noexcept { return (bytes + 7) & ~size_t(7); }

struct Block {
    Arena* arena;
    Block* next;
    size_t size;
};
constexpr size_t kHeader = RoundUp(sizeof(Block));

// Straight from the C allocator: the aligned operator new rounds the size up
// to the alignment, which would leave a gap of one alignment between blocks.
Block* NewBlock(size_t size) {
    void* memory = nullptr;
    if (::posix_memalign(&memory, kBlockAlign, size) != 0) throw std::bad_alloc();
    Block* block = static_cast<Block*>(memory);
    block->size = size;
    return block;
}

// The full-size blocks that documents gave back, for parses on any thread.
class BlockCache {
public:
    // Never destroyed: documents may go after static destruction began.
    static BlockCache& Instance() {
        static BlockCache* const cache = new BlockCache();
        return *cache;
    }

    Block* Take() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Block* block = m_Free;
        if (!block) return nullptr;
        m_Free = block->next;
        --m_Count;
        MIREL_JSON_UNPOISON(reinterpret_cast<char*>(block) + kHeader, kBlockSize - kHeader);
        return block;
    }
    // Keeps the chain's blocks while there is room; returns the rest.
    Block* Keep(Block* chain) noexcept {
        std::lock_guard<std::mutex> lock(m_Mutex);
        while (chain && m_Count < kCachedBlocks) {
            Block* next = chain->next;
            chain->next = m_Free;
            m_Free = chain;
            ++m_Count;
            MIREL_JSON_POISON(reinterpret_cast<char*>(chain) + kHeader, kBlockSize - kHeader);
            chain = next;
        }
        return chain;
    }

private:
    std::mutex m_Mutex;
    Block* m_Free = nullptr;
    int m_Count = 0;
};

class Arena {
public:
    // A new arena holding itself once, for the parse; sized from the text.
    static Arena* Create(size_t textLength);

    void Hold() noexcept { ++m_Holds; }
    void Drop() noexcept {
        if (--m_Holds == 0) Destroy();
    }

    static Arena* Of(const void* value) noexcept {
        return reinterpret_cast<const Block*>(reinterpret_cast<uintptr_t>(value) & ~(kBlockAlign - 1))->arena;
    }

    // Memory for a value: the value holds the arena until it is deleted.
    void* AllocateValue(size_t bytes) {
        void* p = Allocate(bytes);
        ++m_Holds;
        return p;
    }

    // 8-byte aligned memory that lives as long as the arena.
    void* Allocate(size_t bytes) {
        bytes = RoundUp(bytes);
        if (bytes > size_t(m_End - m_Next)) return Grow(bytes);
        char* p = m_Next;
        m_Next += bytes;
        return p;
    }

private:
    Arena(Block* first, size_t size) noexcept
        : m_Blocks(first),
          m_Next(reinterpret_cast<char*>(first) + kHeader + RoundUp(sizeof(Arena))),
          m_End(reinterpret_cast<char*>(first) + size),
          m_NextSize(std::min(kBlockSize, size * 2)) {}

    static Block* Obtain(size_t size) {
        if (size == kBlockSize)
            if (Block* block = BlockCache::Instance().Take()) return block;
        return NewBlock(size);
    }
    void* Grow(size_t bytes);
    void Destroy() noexcept;

    Block* m_Blocks;  // newest first; the first block, which holds the arena, last
    char* m_Next;
    char* m_End;
    size_t m_NextSize;
    size_t m_Holds = 1;
};

Arena* Arena::Create(size_t textLength) {
    BlockCache::Instance();  // made here, where a failure may throw, not when blocks go back
    // Values, tables and texts take about twice the text; small texts get a
    // small first block.
    const size_t wanted = kHeader + RoundUp(sizeof(Arena)) + RoundUp(std::min(textLength, kBlockAlign) * 2);
    Block* block = Obtain(std::clamp<size_t>(wanted, 1024, kBlockSize));
    block->next = nullptr;
    Arena* arena = new (reinterpret_cast<char*>(block) + kHeader) Arena(block, block->size);
    block->arena = arena;
    return arena;
}

void* Arena::Grow(size_t bytes) {
    if (bytes > kLargeRequest) {
        // A block of its own; the current block goes on serving.
        Block* block = NewBlock(kHeader + bytes);
        block->arena = this;
        block->next = m_Blocks;
        m_Blocks = block;
        return reinterpret_cast<char*>(block) + kHeader;
    }
    Block* block = Obtain(std::max(m_NextSize, kHeader + bytes));
    m_NextSize = std::min(kBlockSize, m_NextSize * 2);
    block->arena = this;
    block->next = m_Blocks;
    m_Blocks = block;
    m_Next = reinterpret_cast<char*>(block) + kHeader + bytes;
    m_End = reinterpret_cast<char*>(block) + block->size;
    return reinterpret_cast<char*>(block) + kHeader;
}

void Arena::Destroy() noexcept {
    // `this` lives in the last block of the list: nothing of it is read once
    // the blocks are handed on.
    Block* full = nullptr;
    Block* other = nullptr;
    for (Block* block = m_Blocks; block;) {
        Block* next = block->next;
        Block*& list = block->size == kBlockSize ? full : other;
        block->next = list;
        list = block;
        block = next;
    }
    if (full) full = BlockCache::Instance().Keep(full);
    for (Block* chain : {full, other}) {
        while (chain) {
            Block* next = chain->next;
            std::free(chain);
            chain = next;
        }
    }
}

void Hold(Arena* arena) noexcept {
    if (arena) arena->Hold();
}

void Drop(Arena* arena) noexcept {
    if (arena) arena->Drop();
}

void* AllocateTable(Arena* arena, size_t bytes) { return arena->Allocate(bytes); }

}  // namespace json_private

using json_private::Arena;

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

namespace {

inline bool SameText(const tm::TDesC8& a, const tm::TDesC8& b) noexcept {
    return a.Length() == b.Length() && std::memcmp(a.Ptr(), b.Ptr(), size_t(a.Length())) == 0;
}

}  // namespace

Value* Node::Find(const tm::TDesC8& key) const noexcept {
    for (const Member& member : members)
        if (SameText(member.key.Des(), key)) return member.value.get();
    return nullptr;
}

namespace {

// Values of a parse live in its arena; deleting one gives its hold back.
struct InArena {
    static void* operator new(size_t size, Arena& arena) { return arena.AllocateValue(size); }
    static void* operator new(size_t size, Arena& arena, size_t extra) { return arena.AllocateValue(size + extra); }
    static void operator delete(void* p, size_t size) noexcept {
        Arena* arena = Arena::Of(p);
        MIREL_JSON_POISON(p, size);
        arena->Drop();
    }
    static void operator delete(void* p, Arena&) noexcept { Arena::Of(p)->Drop(); }
    static void operator delete(void* p, Arena&, size_t) noexcept { Arena::Of(p)->Drop(); }
};

struct NodeValue final : Node, InArena {
    explicit NodeValue(Arena* arena) noexcept : Node(TableAllocator<Member>(arena)) {}

    tm::shared_ptr<Node> GetNode() const override { return tm::share<Node>(const_cast<NodeValue*>(this)); }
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
            if (members[i].value.get() == value && SameText(members[i].key.Des(), key))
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

struct ArrayValue final : Value, InArena {
    explicit ArrayValue(Arena* arena) noexcept : Value(Array), items(TableAllocator<tm::shared_ptr<Value>>(arena)) {}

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

// The text follows the object in the same allocation.
struct StringValue final : Value, InArena {
    static StringValue* Create(Arena& arena, const char* text, int32_t length) {
        return new (arena, size_t(length) + 1) StringValue(text, length);
    }

    tm::TDesC8 GetText() const override { return tm::TDesC8(Text(), length); }

    int32_t length;

private:
    StringValue(const char* text, int32_t n) noexcept : Value(String), length(n) {
        std::memcpy(Text(), text, size_t(n));
        Text()[n] = 0;
    }
    char* Text() const noexcept { return const_cast<char*>(reinterpret_cast<const char*>(this + 1)); }
};

// The decimal text follows the object in the same allocation.
struct IntValue final : Value, InArena {
    static IntValue* Create(Arena& arena, int64_t value, const char* text, int32_t length) {
        return new (arena, size_t(length) + 1) IntValue(value, text, length);
    }

    int64_t GetInt64() const override { return value; }
    tm::TDesC8 GetText() const override { return tm::TDesC8(Text(), length); }

    int64_t value;
    int32_t length;

private:
    IntValue(int64_t v, const char* text, int32_t n) noexcept : Value(Integer), value(v), length(n) {
        std::memcpy(Text(), text, size_t(n));
        Text()[n] = 0;
    }
    char* Text() const noexcept { return const_cast<char*>(reinterpret_cast<const char*>(this + 1)); }
};

struct RealValue final : Value, InArena {
    explicit RealValue(double v) noexcept : Value(Real), value(v) {}
    double GetReal() const override { return value; }
    // The float text is made on first request.
    tm::TDesC8 GetText() const override {
        if (length < 0) length = int8_t(tm::FormatFloat(buffer, float(value)));
        return tm::TDesC8(buffer, length);
    }

    double value;
    mutable int8_t length = -1;
    mutable char buffer[32];
};

// true, false and null. One instance of each per parse: the counts are not
// atomic, and trees are parsed on worker threads too.
struct StaticValue final : Value, InArena {
    explicit StaticValue(int k) noexcept : Value(k) {}
    tm::TDesC8 GetText() const override {
        if (kind == True) return tm::TDesC8("1", 1);
        if (kind == False) return tm::TDesC8("0", 1);
        return tm::TDesC8();
    }
};

// ---------------------------------------------------------------------------
// Parser

// The first quote or backslash in [p, end), or end.
inline const char* FindQuoteOrBackslash(const char* p, const char* end, char quote) noexcept {
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8(quote);
    const __m128i backslashes = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, quotes), _mm_cmpeq_epi8(chunk, backslashes)));
        if (hits != 0) return p + std::countr_zero(unsigned(hits));
        p += 16;
    }
#else
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    auto hasByte = [](uint64_t word, uint64_t pattern) {
        const uint64_t x = word ^ pattern;
        return ((x - kOnes) & ~x & kHighs) != 0;
    };
    const uint64_t quotes = kOnes * uint8_t(quote);
    const uint64_t backslashes = kOnes * uint8_t('\\');
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (hasByte(word, quotes) || hasByte(word, backslashes)) break;
        p += 8;
    }
#endif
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

// The first `n` (0..8) bytes of a word loaded from memory; the others zero.
inline uint64_t LeadingBytes(uint64_t word, int32_t n) noexcept {
    if (n >= 8) return word;
    if (n <= 0) return 0;
    if constexpr (std::endian::native == std::endian::little) return word & ((uint64_t(1) << (8 * n)) - 1);
    return word & ~(~uint64_t(0) >> (8 * n));
}

// Keys repeat throughout an answer: equal keys of one parse share one string,
// and a member takes a counted copy of it. Table entries never move, so the
// parser may point at them until the parse ends.
class KeyTable {
public:
    KeyTable() = default;
    KeyTable(const KeyTable&) = delete;
    KeyTable& operator=(const KeyTable&) = delete;
    ~KeyTable() {
        for (int32_t i = 0; i < m_Count; ++i) Stored(i)->~CStringA();
    }

    // `wide`: 16 bytes may be read from p.
    const tm::CStringA* Get(const char* p, int32_t length, bool wide) {
        uint64_t head[2] = {0, 0};
        std::memcpy(head, p, wide ? 16 : size_t(std::min(length, 16)));
        head[0] = LeadingBytes(head[0], length);
        head[1] = LeadingBytes(head[1], length - 8);
        uint64_t hash = (head[0] ^ std::rotl(head[1], 29) ^ uint64_t(length)) * 0x9E3779B97F4A7C15ull;
        for (uint32_t i = uint32_t(hash >> 55);; i = (i + 1) & (kSlots - 1)) {
            Slot& slot = m_Slots[i];
            if (slot.index == 0) return Add(slot, head, p, length);
            if (slot.length == length && slot.head[0] == head[0] && slot.head[1] == head[1]) {
                const tm::CStringA* key = Stored(slot.index - 1);
                if (length <= 16 || std::memcmp(key->Ptr() + 16, p + 16, size_t(length - 16)) == 0) return key;
            }
        }
    }

private:
    static constexpr uint32_t kSlots = 512;  // a power of two, 2 ^ (64 - 55)
    static constexpr int32_t kMaxKeys = 256;

    struct Slot {
        uint64_t head[2];  // the first 16 bytes, zero-padded
        int32_t length;
        int32_t index;  // 1 + the entry's index; 0 for an empty slot
    };

    tm::CStringA* Stored(int32_t i) noexcept { return std::launder(reinterpret_cast<tm::CStringA*>(m_Store[i])); }

    const tm::CStringA* Add(Slot& slot, const uint64_t head[2], const char* p, int32_t length) {
        if (m_Count == kMaxKeys) {
            // A document of many different keys: the rest are not shared.
            m_Overflow.push_back(std::make_unique<tm::CStringA>(p, length));
            return m_Overflow.back().get();
        }
        new (m_Store[m_Count]) tm::CStringA(p, length);
        slot = Slot{{head[0], head[1]}, length, ++m_Count};
        return Stored(m_Count - 1);
    }

    Slot m_Slots[kSlots] = {};
    alignas(tm::CStringA) unsigned char m_Store[kMaxKeys][sizeof(tm::CStringA)];
    int32_t m_Count = 0;
    std::vector<std::unique_ptr<tm::CStringA>> m_Overflow;
};

// A malformed text ends the parse. JsonParser::Parse turns it into the
// framework's exception; TryParse into its error text, with nothing logged.
struct Malformed {
    const char* message;
};

constexpr char kObjectFault[] = "Json: incorrect format of object";
static_assert(JsonParser::kMaxDepth == 512, "the depth text names the limit");
constexpr char kDepthFault[] = "Json: nesting deeper than 512 levels";

inline void Require(bool ok, const char* message) {
    if (!ok) [[unlikely]]
        throw Malformed{message};
}

class Parser {
public:
    Parser(const char* begin, const char* end)
        : m_Arena(Arena::Create(size_t(end - begin))), m_Pos(begin), m_End(end) {}

    tm::shared_ptr<Value> ParseValue(int depth);

private:
    struct Pending {
        const tm::CStringA* key;
        tm::shared_ptr<Value> value;
    };
    // The parse's own hold on the arena; given back last.
    struct ArenaHold {
        explicit ArenaHold(Arena* a) noexcept : arena(a) {}
        ArenaHold(const ArenaHold&) = delete;
        ArenaHold& operator=(const ArenaHold&) = delete;
        ~ArenaHold() { arena->Drop(); }
        Arena* arena;
    };

    void SkipWhiteSpace() noexcept {
        if (m_Pos < m_End && uint8_t(*m_Pos) > ' ' && uint8_t(*m_Pos) != 0xE2) return;
        SkipWhiteSpaceRun();
    }
    void SkipWhiteSpaceRun() noexcept;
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

    ArenaHold m_Arena;
    const char* m_Pos;
    const char* m_End;
    // Set by a successful ParseString: the end of the string in the source,
    // and whether the text was decoded into the scratch buffer.
    const char* m_StringEnd = nullptr;
    bool m_Decoded = false;
    tm::shared_ptr<Value> m_Constants[3];
    // Members and items under construction, for all levels at once: each
    // object or array takes its own range off the top when it ends.
    std::vector<Pending> m_Members;
    std::vector<tm::shared_ptr<Value>> m_Items;
    std::string m_Scratch;
    KeyTable m_Keys;
    bool m_EscapeReported = false;
};

void Parser::SkipWhiteSpaceRun() noexcept {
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

void Parser::CheckDepth(int depth) const { Require(depth <= JsonParser::kMaxDepth, kDepthFault); }

const tm::shared_ptr<Value>& Parser::Constant(int kind) {
    tm::shared_ptr<Value>& constant = m_Constants[kind - Value::True];
    if (!constant) constant = new (*m_Arena.arena) StaticValue(kind);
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
            return StringValue::Create(*m_Arena.arena, text.Ptr(), text.Length());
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
    const bool negative = *start == '-';
    const char* digits = start + (negative ? 1 : 0);
    const char* p = digits;
    uint64_t magnitude = 0;
    while (p < m_End && IsDigit(*p)) magnitude = magnitude * 10 + uint64_t(*p++ - '0');
    const auto count = p - digits;
    if (p < m_End && (*p == '.' || *p == '-')) {
        // Any other run, read by the framework's number parsers.
        bool real = false;
        while (p < m_End && IsNumberChar(*p)) real |= *p++ == '.';
        m_Pos = p;
        const tm::TDesC8 run(start, int32_t(p - start));
        if (real) return new (*m_Arena.arena) RealValue(double(tm::ParseFloat(run)));
        const int64_t value = tm::ParseInt64(run);
        char text[24];
        return IntValue::Create(*m_Arena.arena, value, text, tm::FormatInteger(text, 10, uint64_t(value), value < 0));
    }
    m_Pos = p;
    // An optional minus and digits. Up to 19 digits cannot wrap; longer runs
    // wrap as the framework's integer parser does.
    if (count > 19) magnitude = uint64_t(tm::ParseInt64(tm::TDesC8(digits, int32_t(count))));
    const auto value = int64_t(negative ? uint64_t(0) - magnitude : magnitude);
    // The text as written when that is the value's own decimal text.
    const bool canonical = count > 0 && count <= 19 && (digits[0] != '0' || count == 1) &&
                           !(negative && magnitude == 0) && (value < 0) == negative;
    if (canonical) return IntValue::Create(*m_Arena.arena, value, start, int32_t(p - start));
    char text[24];
    return IntValue::Create(*m_Arena.arena, value, text, tm::FormatInteger(text, 10, uint64_t(value), value < 0));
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
        m_Decoded = false;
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
    m_Decoded = true;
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
        return new (*m_Arena.arena) ArrayValue(m_Arena.arena);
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
        ArrayValue* array = new (*m_Arena.arena) ArrayValue(m_Arena.arena);
        tm::shared_ptr<Value> result(array);
        array->items.reserve(m_Items.size() - base);
        for (size_t i = base; i < m_Items.size(); ++i) array->items.push_back(std::move(m_Items[i]));
        m_Items.resize(base);
        return result;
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
        Require(m_Pos < m_End && (*m_Pos == '"' || *m_Pos == '\''), kObjectFault);
        tm::TDesC8 keyText;
        Require(ParseString(keyText), kObjectFault);
        const tm::CStringA* key =
            m_Keys.Get(keyText.Ptr(), keyText.Length(), !m_Decoded && m_End - keyText.Ptr() >= 16);
        SkipWhiteSpace();
        Require(m_Pos < m_End && *m_Pos == ':', kObjectFault);
        ++m_Pos;
        tm::shared_ptr<Value> value = ParseValue(depth);
        m_Members.push_back(Pending{key, value ? std::move(value) : Constant(Value::Null)});
        SkipWhiteSpace();
        Require(m_Pos < m_End, kObjectFault);
        if (*m_Pos == '}') {
            ++m_Pos;
            break;
        }
        Require(*m_Pos == ',', kObjectFault);
        ++m_Pos;
        SkipWhiteSpace();
        if (m_Pos < m_End && *m_Pos == '}') {
            ++m_Pos;
            m_Members.resize(base);
            return Constant(Value::Null);
        }
    }
    NodeValue* node = new (*m_Arena.arena) NodeValue(m_Arena.arena);
    tm::shared_ptr<Value> result(node);
    node->members.reserve(m_Members.size() - base);
    for (size_t i = base; i < m_Members.size(); ++i)
        node->members.emplace_back(*m_Members[i].key, std::move(m_Members[i].value));
    m_Members.resize(base);
    return result;
}

}  // namespace

void AppendJsonString(tm::CStringA& out, const tm::TDesC8& text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (uint8_t(c) < 0x20) {
            out.AppendFormat("\\u%04x", int32_t(uint8_t(c)));
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendJsonValue(tm::CStringA& out, const Value& value) {
    switch (value.kind) {
        case Value::Object: {
            out += '{';
            const tm::shared_ptr<Node> node = value.GetNode();
            const size_t count = node ? node->members.size() : 0;
            for (size_t i = 0; i < count; ++i) {
                const Node::Member& member = node->members[i];
                if (i > 0) out += ',';
                AppendJsonString(out, member.key);
                out += ':';
                if (member.value)
                    AppendJsonValue(out, *member.value);
                else
                    out += "null";
            }
            out += '}';
            return;
        }
        case Value::Array: {
            out += '[';
            const Value::Items* items = value.GetItems();
            for (size_t i = 0; items && i < items->size(); ++i) {
                if (i > 0) out += ',';
                if ((*items)[i])
                    AppendJsonValue(out, *(*items)[i]);
                else
                    out += "null";
            }
            out += ']';
            return;
        }
        case Value::String:
            AppendJsonString(out, value.GetText());
            return;
        case Value::Integer:
        case Value::Real:
            out += value.GetText();
            return;
        case Value::True:
            out += "true";
            return;
        case Value::False:
            out += "false";
            return;
        case Value::Null:
            out += "null";
            return;
    }
    out += "null";
}

bool JsonParser::Parse(const tm::TDesC8& text) {
    if (text.IsEmpty()) {
        TMLOG(tm::LogError, "Json: body is empty");
        return false;
    }
    tm::shared_ptr<Value> root;
    try {
        Parser parser(text.Ptr(), text.Ptr() + text.Length());
        root = parser.ParseValue(0);
    } catch (const Malformed& fault) {
        TMCHECKM(false, fault.message);
    }
    m_Root = std::move(root);
    return m_Root != nullptr;
}

bool JsonParser::TryParse(const tm::TDesC8& text, tm::CStringA& error) {
    if (text.IsEmpty()) {
        error = "Json: body is empty";
        return false;
    }
    tm::shared_ptr<Value> root;
    try {
        Parser parser(text.Ptr(), text.Ptr() + text.Length());
        root = parser.ParseValue(0);
    } catch (const Malformed& fault) {
        error = fault.message;
        return false;
    }
    if (!root) {
        error = "Json: no value";
        return false;
    }
    m_Root = std::move(root);
    return true;
}

}  // namespace mirel::json
