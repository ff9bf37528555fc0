#pragma once
// tm::variant: a value of any named type, held in a shared block that starts
// with the type's descriptor. Copies share the block; Clone makes a deep copy.
// Blocks are counted plainly: a variant and its copies belong to one thread.

#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace mirel::tm {

namespace tm_private {

// The shared value block: type, plain count, then the value (descriptor's storage bytes).
struct alignas(kMaxValueAlign) VariantBlock {
    const TypeDesc* type;
    int32_t count;

    void* Value() noexcept { return reinterpret_cast<char*>(this) + sizeof(VariantBlock); }
    const void* Value() const noexcept { return reinterpret_cast<const char*>(this) + sizeof(VariantBlock); }
};

// A block for the type with count 1 and the value not yet constructed.
VariantBlock* AllocateBlock(const TypeDesc* type);
// Frees the memory only (the value is not destroyed).
void FreeBlock(VariantBlock* block) noexcept;
// count - 1; at 0 or less the value is destroyed and the block freed.
void ReleaseBlock(VariantBlock* block) noexcept;

[[noreturn]] void ThrowVariantCast(const TypeDesc* from, const TypeDesc* to);

}  // namespace tm_private

class variant;

// What a variant is built from or assigned: any named type but variant itself.
template <class T>
concept VariantValue = !std::is_same_v<std::remove_cvref_t<T>, variant> && NamedType<std::remove_cvref_t<T>>;

class variant {
public:
    variant() noexcept = default;
    variant(const variant& other) noexcept : m_Block(other.m_Block) {
        if (m_Block) ++m_Block->count;
    }
    variant(variant&& other) noexcept : m_Block(other.m_Block) { other.m_Block = nullptr; }
    template <VariantValue T>
    variant(T&& value) {
        Set(std::forward<T>(value));
    }
    ~variant() {
        if (m_Block) tm_private::ReleaseBlock(m_Block);
    }

    variant& operator=(const variant& other) noexcept {
        if (other.m_Block) ++other.m_Block->count;
        Replace(other.m_Block);
        return *this;
    }
    variant& operator=(variant&& other) noexcept {
        if (this != &other) {
            tm_private::VariantBlock* block = other.m_Block;
            other.m_Block = nullptr;
            Replace(block);
        }
        return *this;
    }
    template <VariantValue T>
    variant& operator=(T&& value) {
        Set(std::forward<T>(value));
        return *this;
    }

    // A new block for TypeOf<T> holding a copy (or the moved value); the old
    // block is released after, so setting a variant from its own value is safe.
    template <VariantValue T>
    void Set(T&& value) {
        using V = std::remove_cvref_t<T>;
        tm_private::VariantBlock* block = tm_private::AllocateBlock(TypeOf<V>());
        try {
            ::new (block->Value()) V(std::forward<T>(value));
        } catch (...) {
            tm_private::FreeBlock(block);
            throw;
        }
        Replace(block);
    }

    void Clear() noexcept { Replace(nullptr); }

    bool IsEmpty() const noexcept { return m_Block == nullptr; }
    const TypeDesc* GetType() const noexcept { return m_Block ? m_Block->type : nullptr; }
    // The value inside the block, or null when empty.
    void* GetValuePtr() noexcept { return m_Block ? m_Block->Value() : nullptr; }
    const void* GetValuePtr() const noexcept { return m_Block ? m_Block->Value() : nullptr; }
    // When the variant holds a T: its address into `out`, true. Otherwise false, `out` unchanged.
    template <class T>
    bool GetPtr(T*& out) {
        if (!m_Block || m_Block->type != TypeOf<T>()) return false;
        out = static_cast<T*>(m_Block->Value());
        return true;
    }
    // How many variants share the block (0 when empty).
    int32_t GetRefCount() const noexcept { return m_Block ? m_Block->count : 0; }

    // A deep copy in a block of its own; throws "TMCHECKM: type->copy_constructor"
    // for a type that cannot be copied.
    variant Clone() const;

    // Readings of the stored bits of the listed types; 0 for any other type. Never throw.
    int16_t ToShort() const noexcept;
    uint16_t ToUShort() const noexcept;
    int32_t ToInt() const noexcept;
    uint32_t ToUInt() const noexcept;
    int64_t ToInt64() const noexcept;
    uint64_t ToUInt64() const noexcept;
    // The value as narrow text; empty for an empty variant or a type without a text form.
    CStringA ToCStringA() const;

private:
    void Replace(tm_private::VariantBlock* block) noexcept {
        tm_private::VariantBlock* old = m_Block;
        m_Block = block;
        if (old) tm_private::ReleaseBlock(old);
    }

    tm_private::VariantBlock* m_Block = nullptr;
};

// The T held by the variant. Throws "TMCHECKM: Variant cannot be casted from: <held
// type or 'empty'>, to: <T>" when it holds another type or nothing.
template <class T>
T& variant_cast(variant& v) {
    T* value = nullptr;
    if (!v.GetPtr(value)) tm_private::ThrowVariantCast(v.GetType(), TypeOf<T>());
    return *value;
}
template <class T>
const T& variant_cast(const variant& v) {
    return variant_cast<T>(const_cast<variant&>(v));
}

}  // namespace mirel::tm
