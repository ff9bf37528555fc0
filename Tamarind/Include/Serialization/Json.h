#pragma once
// The JSON document model and its parser. A json::JsonParser turns one answer
// text into a tree of counted json::Value objects; the JSON reader, the JSON
// data provider and the back-end converters query it by key.
//
//     tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
//     if (parser->Parse(body)) {
//         tm::shared_ptr<json::Value> data = parser->GetRoot()->Get("data");
//         // read the members of data
//     }
//
// The parser is forgiving in places (single-quoted strings, en and em spaces
// as white space, literals and numbers read loosely) and strict in others:
// a malformed object throws tm::Exception ("TMCHECKM: Json: incorrect format
// of object"). Nesting deeper than kMaxDepth throws too, so hostile input
// never exhausts the stack while parsing, searching or freeing the tree.
// Answers from outside go through TryParse, which reports the same faults
// as an error text instead: a bad answer is no broken invariant of ours.
//
// The values of one parse, their tables and their texts live in one block
// list that goes when the last value held from it goes: holding any value
// keeps the memory of its whole document. Blocks of documents that went are
// kept for later parses, up to 16 MiB for the process.
//
// A parser and its values are used by one thread at a time (the counts are
// not atomic); a tree parsed on a worker thread may be handed over whole.

#include "Core/Referenced.h"
#include "Core/String.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace mirel::json {

class Node;

namespace json_private {

// The memory of one parse: its values, their member and item tables and
// their texts come from it in blocks, and it goes when the last of them goes.
class Arena;
void Hold(Arena* arena) noexcept;
void Drop(Arena* arena) noexcept;
void* AllocateTable(Arena* arena, size_t bytes);

}  // namespace json_private

// Allocator of the member and item tables: a parsed table takes its memory
// from its document, any other table (a copy included) from the heap. A table
// keeps its document's memory alive.
template <class T>
class TableAllocator {
public:
    static_assert(alignof(T) <= 8, "tables are 8-byte aligned");
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    TableAllocator() noexcept = default;
    explicit TableAllocator(json_private::Arena* arena) noexcept : m_Arena(arena) { json_private::Hold(m_Arena); }
    TableAllocator(const TableAllocator& other) noexcept : TableAllocator(other.m_Arena) {}
    template <class U>
    TableAllocator(const TableAllocator<U>& other) noexcept : TableAllocator(other.arena()) {}
    TableAllocator& operator=(const TableAllocator& other) noexcept {
        json_private::Hold(other.m_Arena);
        json_private::Drop(m_Arena);
        m_Arena = other.m_Arena;
        return *this;
    }
    ~TableAllocator() { json_private::Drop(m_Arena); }

    T* allocate(size_t n) {
        if (!m_Arena) return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(json_private::AllocateTable(m_Arena, n * sizeof(T)));
    }
    // Document memory goes with the document.
    void deallocate(T* p, size_t) noexcept {
        if (!m_Arena) ::operator delete(p);
    }
    TableAllocator select_on_container_copy_construction() const noexcept { return TableAllocator(); }
    // Aggregates (the members) are built in place from their fields, which
    // not every compiler does with parentheses.
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (std::is_aggregate_v<U>)
            ::new (static_cast<void*>(p)) U{std::forward<Args>(args)...};
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    json_private::Arena* arena() const noexcept { return m_Arena; }
    friend bool operator==(const TableAllocator& a, const TableAllocator& b) noexcept { return a.m_Arena == b.m_Arena; }

private:
    json_private::Arena* m_Arena = nullptr;
};

template <class T>
using Table = std::vector<T, TableAllocator<T>>;

// One JSON value. The base answers every query with nothing; the concrete
// kinds live in the parser's unit. A base instance of kind Object is the
// empty document the JSON reader answers when there is no root.
class Value : public tm::Referenced {
public:
    enum Kind : int { Object = 0, Array = 1, String = 2, Integer = 3, Real = 4, True = 5, False = 6, Null = 7 };
    using Items = Table<tm::shared_ptr<Value>>;

    explicit Value(int kind) noexcept : kind(kind) {}
    ~Value() override;

    // The members of an object; null for other kinds.
    virtual tm::shared_ptr<Node> GetNode() const;
    // The items of an array, in document order; null for other kinds.
    virtual const Items* GetItems() const;
    // A string's text; an integer's decimal text; a real's float text; "1"
    // for true and "0" for false; empty otherwise. The view lives as long as
    // the value.
    virtual tm::TDesC8 GetText() const;
    // An integer's value; an array's item count; 0 otherwise.
    virtual int64_t GetInt64() const;
    // A real's value (read in single precision); 0 otherwise.
    virtual double GetReal() const;
    virtual bool IsTrue() const;
    // Object: the first member with the key. Array: the first item whose own
    // Get finds the key.
    virtual tm::shared_ptr<Value> Get(const tm::TDesC8& key) const;
    // Object: the first member's value. Array: the first item.
    virtual tm::shared_ptr<Value> First() const;
    // Object: the member with the key, else the Get of each member that is an
    // object or an array, in order.
    virtual tm::shared_ptr<Value> FindShallow(const tm::TDesC8& key) const;
    // Object: the member with the key, else FindDeep in each member that is an
    // object, depth first. Array: FindDeep in each item that is not an array.
    virtual tm::shared_ptr<Value> FindDeep(const tm::TDesC8& key) const;
    // Objects and arrays: GetText of FindDeep (key); empty when not found.
    virtual tm::TDesC8 GetTextOf(const tm::TDesC8& key) const;
    // Object: the value of the member after the one holding exactly `value`
    // under `key`; null when that is the last or absent. Array: NextAfter.
    virtual tm::shared_ptr<Value> NextWithKey(const Value* value, const tm::TDesC8& key) const;
    // Object: the value of the member after the one holding exactly `value`;
    // when no own member holds it, NextAfter in each member that is an object.
    // Array: the item after `value`.
    virtual tm::shared_ptr<Value> NextAfter(const Value* value) const;
    // Object: removes the first member holding exactly `value` (later members
    // move up); true when one was removed. Other kinds: true, nothing removed.
    // true, false and null are one value each per document: pass those with care.
    virtual bool Remove(const Value* value);

    const int kind;
};

// The members of an object, in document order. Duplicate keys stay; lookups
// find the first. The object value is its own node, so a held node keeps its
// object alive.
class Node : public Value {
public:
    struct Member {
        tm::CStringA key;
        tm::shared_ptr<Value> value;
    };

    // The value of the first member with the key, or null.
    Value* Find(const tm::TDesC8& key) const noexcept;

    Table<Member> members;

protected:
    explicit Node(const TableAllocator<Member>& allocator = {}) noexcept : Value(Object), members(allocator) {}
    ~Node() override;
};

// Parses one JSON text into its root value.
class JsonParser : public tm::Referenced {
public:
    // Objects and arrays nested deeper than this throw.
    static constexpr int kMaxDepth = 512;

    // An empty text logs "Json: body is empty" at level 1 and returns false,
    // leaving the root as it was. Otherwise parses one value from the start of
    // the text (text after it is ignored) and makes it the root, null when
    // nothing could be parsed; returns whether the root is not null. Malformed
    // objects throw tm::Exception and leave the root as it was.
    bool Parse(const tm::TDesC8& text);
    // For texts from outside, such as network answers: parses as Parse does,
    // but a text that is empty, holds no value or is malformed gives false
    // and the reason in `error` ("Json: body is empty", "Json: no value", or
    // Parse's exception text without "TMCHECKM: "), and neither throws nor
    // logs. The root changes only when a value was parsed.
    bool TryParse(const tm::TDesC8& text, tm::CStringA& error);

    const tm::shared_ptr<Value>& GetRoot() const noexcept { return m_Root; }

private:
    tm::shared_ptr<Value> m_Root;
};

// Appends the text as a JSON string: in double quotes, with quotes and
// backslashes escaped and control characters as \u00xx; other bytes (UTF-8
// included) as they are.
void AppendJsonString(tm::CStringA& out, const tm::TDesC8& text);

// Appends the value as JSON text: a string through AppendJsonString, a number
// as its text, true, false and null as their words, an object or an array
// whole, members and items in document order.
void AppendJsonValue(tm::CStringA& out, const Value& value);

}  // namespace mirel::json
