/*
 * Manages the reference-counted blocks that hold variant values, deep-copies them and converts
 * them to integers and text. A conversion compares the stored type's descriptor by address and
 * then reads the raw bytes. The integer conversions form chains: each handles the types it knows
 * and hands the rest to a narrower one, which ends in zero. An empty variant converts to zero or
 * to an empty text.
 */
#include "Core/Variant.h"

#include "Core/Exception.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"

#include <cstring>
#include <string>

namespace mirel::tm {

namespace tm_private {

// Header and value share one allocation. The block starts with a count of one and raw value
// storage, so the caller must construct the value before the block may go to ReleaseBlock.
VariantBlock* AllocateBlock(const TypeDesc* type) {
    void* memory = ::operator new(sizeof(VariantBlock) + type->storage, std::align_val_t(kMaxValueAlign));
    VariantBlock* block = ::new (memory) VariantBlock;
    block->type = type;
    block->count = 1;
    return block;
}

// Frees memory only, without destroying the value. The alignment argument must match the one used
// in AllocateBlock.
void FreeBlock(VariantBlock* block) noexcept {
    ::operator delete(block, std::align_val_t(kMaxValueAlign));
}

void ReleaseBlock(VariantBlock* block) noexcept {
    if (--block->count > 0) return;
    // The value goes before the memory that holds it. A type with no destroy function is simply
    // freed.
    if (block->type->destroy) block->type->destroy(block->Value());
    FreeBlock(block);
}

void ThrowVariantCast(const TypeDesc* from, const TypeDesc* to) {
    // A null from stands for an empty variant and is printed as 'empty'; to must not be null.
    ThrowCheck("Tamarind\\Include\\Core\\rtl_variant", 144, "tm::variant_cast",
               JoinParts("TMCHECKM: ", "Variant cannot be casted from: ", from ? from->name : "'empty'",
                         ", to: ", to->name));
}

}  // namespace tm_private

namespace {

template <class T>
T Read(const void* value) {
    T result;
    // Copying bytes allows a Color or UtcTime to be read as a plain integer without accessing it
    // through a pointer of the wrong type.
    std::memcpy(&result, value, sizeof(T));
    return result;
}

}  // namespace

// Gives the copy a block of its own instead of another reference. An empty variant clones to an
// empty one, and a type without a copy constructor is reported through ThrowCheck.
variant variant::Clone() const {
    variant copy;
    if (!m_Block) return copy;
    const TypeDesc* type = m_Block->type;
    if (!type->copy_constructor)
        tm_private::ThrowCheck("Tamarind\\Source\\Core\\rtl_variant", 34, "tm::variant::Clone",
                               "TMCHECKM: type->copy_constructor");
    tm_private::VariantBlock* block = tm_private::AllocateBlock(type);
    try {
        type->copy_constructor(block->Value(), m_Block->Value());
    } catch (...) {
        // No value was constructed, so ReleaseBlock would be wrong here: it would run destroy on
        // raw storage.
        tm_private::FreeBlock(block);
        throw;
    }
    // Attached only after construction succeeded, so copy stays empty if an exception passes
    // through.
    copy.m_Block = block;
    return copy;
}

// End of the signed chain: types other than short and bool give 0.
int16_t variant::ToShort() const noexcept {
    const TypeDesc* type = GetType();
    if (!type) return 0;
    if (type == TypeOf<short>()) return Read<int16_t>(m_Block->Value());
    if (type == TypeOf<bool>()) return Read<bool>(m_Block->Value()) ? 1 : 0;
    return 0;
}

uint16_t variant::ToUShort() const noexcept {
    const TypeDesc* type = GetType();
    if (!type) return 0;
    if (type == TypeOf<unsigned short>()) return Read<uint16_t>(m_Block->Value());
    if (type == TypeOf<bool>()) return Read<bool>(m_Block->Value()) ? 1 : 0;
    return 0;
}

int32_t variant::ToInt() const noexcept {
    const TypeDesc* type = GetType();
    if (!type) return 0;
    // Unsigned and colour bits are taken unchanged, so 4294967295 comes out as -1.
    if (type == TypeOf<int>() || type == TypeOf<unsigned int>() || type == TypeOf<Color>())
        return Read<int32_t>(m_Block->Value());
    // Keeps the low 32 bits: 4294967301 gives 5.
    if (type == TypeOf<UtcTime>()) return int32_t(uint32_t(uint64_t(Read<int64_t>(m_Block->Value()))));
    // Handled before the fallback because ToShort does not know this type; 65535 stays 65535.
    if (type == TypeOf<unsigned short>()) return Read<uint16_t>(m_Block->Value());
    return ToShort();
}

uint32_t variant::ToUInt() const noexcept {
    const TypeDesc* type = GetType();
    if (!type) return 0;
    if (type == TypeOf<unsigned int>() || type == TypeOf<Color>()) return Read<uint32_t>(m_Block->Value());
    if (type == TypeOf<UtcTime>()) return uint32_t(uint64_t(Read<int64_t>(m_Block->Value())));
    // Sign-extended first, so a short of -1 becomes 4294967295.
    if (type == TypeOf<short>()) return uint32_t(int32_t(Read<int16_t>(m_Block->Value())));
    return ToUShort();
}

int64_t variant::ToInt64() const noexcept {
    const TypeDesc* type = GetType();
    if (!type) return 0;
    if (type == TypeOf<int64_t>()) return Read<int64_t>(m_Block->Value());
    // Must precede the fallback, since ToInt would turn 4294967295 into -1.
    if (type == TypeOf<unsigned int>()) return Read<uint32_t>(m_Block->Value());
    return ToInt();
}

uint64_t variant::ToUInt64() const noexcept {
    const TypeDesc* type = GetType();
    if (!type) return 0;
    if (type == TypeOf<UtcTime>() || type == TypeOf<uint64_t>() || type == TypeOf<int64_t>())
        return Read<uint64_t>(m_Block->Value());
    if (type == TypeOf<unsigned int>()) return Read<uint32_t>(m_Block->Value());
    if (type == TypeOf<unsigned short>()) return Read<uint16_t>(m_Block->Value());
    // Widened with its sign, so -1 becomes 18446744073709551615.
    if (type == TypeOf<int>()) return uint64_t(int64_t(Read<int32_t>(m_Block->Value())));
    return uint64_t(int64_t(ToShort()));
}

CStringA variant::ToCStringA() const {
    const TypeDesc* type = GetType();
    if (!type) return CStringA();
    const void* value = m_Block->Value();
    if (type == TypeOf<CStringA>()) return *static_cast<const CStringA*>(value);
    if (type == TypeOf<CString>()) return CStringA::FromWide(static_cast<const CString*>(value)->Des());
    if (type == TypeOf<bool>()) return CStringA(Read<bool>(value) ? "1" : "0");
    // A char becomes a one-byte text, not its number. The length is passed because no terminator
    // follows the stored byte.
    if (type == TypeOf<char>()) return CStringA(static_cast<const char*>(value), 1);
    if (type == TypeOf<short>()) return CStringA::FromInt64(Read<int16_t>(value));
    if (type == TypeOf<int>()) return CStringA::FromInt64(Read<int32_t>(value));
    if (type == TypeOf<int64_t>()) return CStringA::FromInt64(Read<int64_t>(value));
    if (type == TypeOf<unsigned short>()) return CStringA::FromUInt64(Read<uint16_t>(value));
    if (type == TypeOf<unsigned int>()) return CStringA::FromUInt64(Read<uint32_t>(value));
    if (type == TypeOf<uint64_t>()) return CStringA::FromUInt64(Read<uint64_t>(value));
    if (type == TypeOf<float>()) {
        char buffer[32];
        const int length = FormatFloat(buffer, Read<float>(value));
        return CStringA(buffer, length);
    }
    if (type == TypeOf<UtcTime>()) return CStringA::FromInt64(Read<int64_t>(value));
    if (type == TypeOf<Color>()) return CStringA::FromHex(Read<uint32_t>(value));
    // Types without a text form, such as vectors or pointers, give an empty text, not an error.
    return CStringA();
}

}  // namespace mirel::tm
