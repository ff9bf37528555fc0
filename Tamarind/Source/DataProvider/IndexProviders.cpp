// Index, counter, character and scroll-bar providers.

#include "DataProvider/StockProviders.h"

#include <cmath>

namespace mirel::tm::data_provider {

namespace {

constexpr uint32_t kSkippedWhenZero = MemberFlags::Attribute | MemberFlags::SkipEmpty;

}  // namespace

// ---- IndexProvider ----

const TypeDesc* IndexProvider::GetType() const { return TypeOf<IndexProvider>(); }

void IndexProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Index", m_Index, MemberFlags::Attribute));
    serializator.Process(MakeMember("Size", m_Size, kSkippedWhenZero));
}

// Maps a position to an opaque grey, from black at index 0 to white at index size - 1. With size
// 5, index 2 gives 2 / 4 * 255 = 127.5, cut to level 127. An index past the end is not clamped:
// index 5 gives 318, whose low 8 bits are 62.
Color IndexProvider::Gradient(int32_t index, int32_t size) {
    // Single precision, truncated toward zero, low 8 bits. A single position
    // (a division by zero) and quotients outside the int range give level 0.
    uint32_t level = 0;
    if (size != 1) {
        // The size is widened before the subtraction, so that the lowest int cannot overflow.
        const float quotient = float(index) / float(int64_t(size) - 1) * 255.0f;
        // This check must come before the cast to int, since converting a float outside the int
        // range is undefined.
        if (std::isfinite(quotient) && std::fabs(quotient) < 2147483648.0f)
            level = uint32_t(int32_t(quotient)) & 0xFFu;
    }
    // The product repeats the level in the three low bytes, and the unsigned subtraction wraps to
    // set the top byte to 0xFF: level 0x7F gives 0xFF7F7F7F.
    return Color(level * 0x10101u - 0x1000000u);
}

bool IndexProvider::GetColor(const TDesC8& name, Color& value) {
    // The gradient is computed on request from the index and size; other names go on to the base
    // class.
    if (name == TDesC8("gradient")) {
        value = Gradient(m_Index, m_Size);
        return true;
    }
    return SerializableToDataSource<IndexProvider>::GetColor(name, value);
}

// ---- Counter ----

const TypeDesc* CounterIterator::GetType() const { return TypeOf<CounterIterator>(); }

// Asking for "index" makes a new provider from the current position and count. Any other name
// returns the iterator itself, so that item moves on when the iterator does.
shared_ptr<SceneDataProvider> CounterIterator::GetItem(const TDesC8& name) {
    if (name == TDesC8("index")) return shared_ptr<SceneDataProvider>(new IndexProvider(m_Current, m_Count));
    return share<SceneDataProvider>(this);
}

const TypeDesc* Counter::GetType() const { return TypeOf<Counter>(); }

void Counter::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Number", m_Number, MemberFlags::Attribute));
    serializator.Process(MakeMember("Min", m_Min, kSkippedWhenZero));
    serializator.Process(MakeMember("Step", m_Step, kSkippedWhenZero));
}

// The name is ignored, and each call makes a new iterator, so separate walks do not share a
// position.
shared_ptr<SceneDataIterator> Counter::GetItemsIterator(const TDesC8&) {
    return shared_ptr<SceneDataIterator>(new CounterIterator(m_Number));
}

// ---- CharGenerator ----

const TypeDesc* CharGenerator::GetType() const { return TypeOf<CharGenerator>(); }

void CharGenerator::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("String", m_String, MemberFlags::Attribute));
}

// The iterator takes a counted reference to the generator, whose string it reads at each step.
shared_ptr<SceneDataIterator> CharGenerator::GetItemsIterator(const TDesC8&) {
    return shared_ptr<SceneDataIterator>(new CharIterator(share<CharGenerator>(this)));
}

const TypeDesc* CharIterator::GetType() const { return TypeOf<CharIterator>(); }

shared_ptr<SceneDataProvider> CharIterator::GetItem(const TDesC8& name) {
    if (name == TDesC8("index")) return shared_ptr<SceneDataProvider>(new IndexProvider(m_Current, Size()));
    return share<SceneDataProvider>(this);
}

// Gives the character at the current position as a string of length 1: for "abc" at position 1,
// that is "b". The position is checked before the pointer is formed. Outside the string the value
// is emptied and the result is still true, so callers cannot detect the end by the return value.
bool CharIterator::GetString(const TDesC8&, CString& value) {
    if (m_Current >= 0 && IsValid())
        value = CString(m_Generator->m_String.Ptr() + m_Current, 1);
    else
        value = CString();
    return true;
}

// ---- ScrollBarData ----

const TypeDesc* ScrollBarData::GetType() const { return TypeOf<ScrollBarData>(); }

void ScrollBarData::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Length", m_Length, MemberFlags::Attribute));
    serializator.Process(MakeMember("Pos", m_Pos, MemberFlags::Attribute));
    serializator.Process(MakeMember("PosX", m_PosX, MemberFlags::Attribute));
    serializator.Process(MakeMember("PosY", m_PosY, MemberFlags::Attribute));
}

// Only "LengthIterator" is known here, and it walks m_Length steps; callers must expect null for
// other names.
shared_ptr<SceneDataIterator> ScrollBarData::GetItemsIterator(const TDesC8& name) {
    if (name == TDesC8("LengthIterator")) return shared_ptr<SceneDataIterator>(new CounterIterator(m_Length));
    return nullptr;
}

// An unknown name returns false and leaves the value untouched.
bool ScrollBarData::GetInt(const TDesC8& name, int32_t& value) {
    if (name == TDesC8("Pos")) {
        value = m_Pos;
        return true;
    }
    if (name == TDesC8("Length")) {
        value = m_Length;
        return true;
    }
    return false;
}

// The real positions are separate members, with no conversion from the integer one: "Pos" is
// answered by GetInt and refused here.
bool ScrollBarData::GetReal(const TDesC8& name, float& value) {
    if (name == TDesC8("PosX")) {
        value = m_PosX;
        return true;
    }
    if (name == TDesC8("PosY")) {
        value = m_PosY;
        return true;
    }
    return false;
}

}  // namespace mirel::tm::data_provider
