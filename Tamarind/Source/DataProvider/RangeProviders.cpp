// Range providers: a window of a list, and a list padded for grids.

#include "DataProvider/StockProviders.h"

#include <algorithm>
#include <limits>

namespace mirel::tm::data_provider {

namespace {

// Seek takes an int32_t, so positions past this size could not be addressed.
constexpr uint64_t kMaxSize = uint64_t(std::numeric_limits<int32_t>::max());

}  // namespace

// ---- RangeSceneDataIterator ----

template <class Inner>
RangeSceneDataIterator<Inner>::RangeSceneDataIterator(shared_ptr<Inner> inner, uint32_t first, uint32_t count)
    : m_Count(count), m_First(first), m_Inner(std::move(inner)) {
    // The answer is not needed: a seek past the end leaves the inner iterator not valid.
    if (m_Inner) m_Inner->Seek(int32_t(first));
}

template <class Inner>
const TypeDesc* RangeSceneDataIterator<Inner>::GetType() const {
    return TypeOf<RangeSceneDataIterator>();
}

// The range ends at whichever comes first, the end of the inner list or m_Count steps. The inner
// iterator alone would walk on past the range.
template <class Inner>
bool RangeSceneDataIterator<Inner>::IsValid() {
    return m_Inner && m_Inner->IsValid() && m_Steps < m_Count;
}

template <class Inner>
void RangeSceneDataIterator<Inner>::Next() {
    if (!m_Inner) return;
    m_Inner->Next();
    ++m_Steps;
}

// The index counts from the start of the range: with m_First 10, index 3 moves the inner iterator
// to 13. An index of m_Count or more still moves the inner iterator, but the step count then makes
// both this call and IsValid answer false. A negative index changes nothing.
template <class Inner>
bool RangeSceneDataIterator<Inner>::Seek(int32_t index) {
    if (!m_Inner || index < 0) return false;
    const bool found = m_Inner->Seek(int32_t(m_First + uint32_t(index)));
    // Steps count from the seek, so that a walk from here ends with the range.
    m_Steps = uint32_t(index);
    return found && m_Steps < m_Count;
}

template <class Inner>
shared_ptr<SceneDataProvider> RangeSceneDataIterator<Inner>::GetItem(const TDesC8& name) {
    return m_Inner ? m_Inner->GetItem(name) : nullptr;
}

template class RangeSceneDataIterator<SceneDataIterator>;

// ---- RangeDataProvider ----

const TypeDesc* RangeDataProvider::GetType() const { return TypeOf<RangeDataProvider>(); }

void RangeDataProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    ISerializator::SerializeObject(serializator, MakeMember("", m_Source, MemberFlags::ItemClassFromTag));
    serializator.Process(MakeMember("First", m_First, MemberFlags::Attribute));
    serializator.Process(MakeMember("Length", m_Length, MemberFlags::Attribute));
}

shared_ptr<Future> RangeDataProvider::GetEvent(const TDesC8& name) {
    return m_Source ? m_Source->GetEvent(name) : nullptr;
}

shared_ptr<SceneDataIterator> RangeDataProvider::GetItemsIterator(const TDesC8& name) {
    using Iterator = RangeSceneDataIterator<SceneDataIterator>;
    shared_ptr<SceneDataIterator> inner = m_Source ? m_Source->GetItemsIterator(name) : nullptr;
    // The caller gets an iterator without an inner one, which is never valid, so it can loop
    // without a null test. RangeDivisibleByProvider returns null in the same case.
    if (!inner) return shared_ptr<SceneDataIterator>(new Iterator());
    // Unsigned throughout: a list whose length is still open (-1) counts as very long.
    const uint32_t innerSize = uint32_t(inner->Size());
    // A length of 0 means everything from m_First to the end of the list.
    uint32_t count = m_Length != 0 ? m_Length : innerSize;
    // Testing m_First against the size first keeps the subtraction from wrapping. With first 10
    // and length 5, a list of 12 gives min(2, 5) = 2 items, a list of 8 gives none, and a list of
    // open length gives 5.
    count = m_First < innerSize ? std::min(innerSize - m_First, count) : 0;
    return shared_ptr<SceneDataIterator>(new Iterator(std::move(inner), m_First, count));
}

// ---- FixLengthDataIterator ----

FixLengthDataIterator::FixLengthDataIterator(shared_ptr<SceneDataIterator> inner, shared_ptr<SceneDataProvider> filler,
                                             uint32_t length, uint32_t spacing)
    : m_Inner(std::move(inner)), m_Filler(std::move(filler)), m_Spacing(spacing) {
    // Counts come from skin files: the product is taken in 64 bits and capped.
    m_Total = uint32_t(std::min(uint64_t(length) * (uint64_t(spacing) + 1), kMaxSize));
    m_InnerCount = m_Inner ? m_Inner->Size() : 0;
    if (m_InnerCount != 0) m_Inner->Seek(0);
}

const TypeDesc* FixLengthDataIterator::GetType() const { return TypeOf<FixLengthDataIterator>(); }

// Items stand at multiples of the stride, with filler between them and after the last one. With a
// spacing of 2 the stride is 3, so positions 0, 3 and 6 show items 0, 1 and 2. The stride is
// formed in 64 bits because the largest 32-bit spacing plus one would wrap to 0 and then be used
// as a divisor.
bool FixLengthDataIterator::IsItemSlot(uint32_t position) const {
    const uint64_t stride = uint64_t(m_Spacing) + 1;
    return position % stride == 0 && int64_t(position / stride) < int64_t(m_InnerCount);
}

void FixLengthDataIterator::Next() {
    if (m_Position >= m_Total) return;
    // The inner iterator moves only on leaving an item slot, so through the filler it already
    // stands on the next item. With a spacing of 1, the step from 0 to 1 moves it to item 1, and
    // the step from 1 to 2 leaves it there for position 2 to show.
    if (IsItemSlot(m_Position) && m_Inner) m_Inner->Next();
    ++m_Position;
}

bool FixLengthDataIterator::Seek(int32_t index) {
    // A negative index parks the position at the end, so the call answers false and Next does
    // nothing.
    m_Position = index < 0 ? m_Total : uint32_t(index);
    if (IsItemSlot(m_Position) && m_Inner) m_Inner->Seek(int32_t(m_Position / (uint64_t(m_Spacing) + 1)));
    return m_Position < m_Total;
}

shared_ptr<SceneDataProvider> FixLengthDataIterator::GetItem(const TDesC8& name) {
    if (IsItemSlot(m_Position)) return m_Inner ? m_Inner->GetItem(name) : nullptr;
    return m_Filler;
}

// ---- RangeDivisibleByProvider ----

const TypeDesc* RangeDivisibleByProvider::GetType() const { return TypeOf<RangeDivisibleByProvider>(); }

void RangeDivisibleByProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    ISerializator::SerializeObject(serializator, MakeMember("", m_Source, MemberFlags::ItemClassFromTag));
    serializator.Process(MakeMember("DivisibleBy", m_DivisibleBy, MemberFlags::Attribute));
    serializator.Process(MakeMember("SpaceElements", m_SpaceElements, MemberFlags::Attribute));
}

shared_ptr<Future> RangeDivisibleByProvider::GetEvent(const TDesC8& name) {
    return m_Source ? m_Source->GetEvent(name) : nullptr;
}

// Rounds the list up to a full multiple of m_DivisibleBy: 7 items with a divisor of 4 leave a rest
// of 3 and give 7 + 4 - 3 = 8 slots, the last one filler. An exact multiple, and so an empty list
// too, gets no padding. A divisor of 0 is turned away first, since the remainder below could not
// be taken.
shared_ptr<SceneDataIterator> RangeDivisibleByProvider::GetItemsIterator(const TDesC8& name) {
    if (m_DivisibleBy == 0 || !m_Source) return nullptr;
    shared_ptr<SceneDataIterator> inner = m_Source->GetItemsIterator(name);
    if (!inner) return nullptr;
    // Held in 64 bits so that rounding up a size near the 32-bit limit cannot wrap before the cap
    // is applied.
    const uint64_t size = uint32_t(inner->Size());
    const uint64_t rest = size % m_DivisibleBy;
    const uint64_t length = rest == 0 ? size : size + m_DivisibleBy - rest;
    return shared_ptr<SceneDataIterator>(new FixLengthDataIterator(
        std::move(inner), GetEmptyDataProvider(), uint32_t(std::min(length, kMaxSize)), m_SpaceElements));
}

}  // namespace mirel::tm::data_provider
