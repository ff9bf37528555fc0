// The joiner provider and its iterator.

#include "DataProvider/StockProviders.h"
#include "Serialization/StdContainers.h"

#include <algorithm>
#include <cstdint>

namespace mirel::tm::data_provider {

namespace {

// The length is given by hand and must match the text if that changes.
constexpr TDesC8 kLoading("Loading", 7);

}  // namespace

JoinerDataProvider::JoinerDataProvider() : MixRequestProvider<SceneDataProvider>(TDesC8(), kLoading) {}

JoinerDataProvider::JoinerDataProvider(std::vector<shared_ptr<SceneDataProvider>> joined)
    : MixRequestProvider<SceneDataProvider>(TDesC8(), kLoading), m_Joined(std::move(joined)) {}

JoinerDataProvider::JoinerDataProvider(const JoinerDataProvider& other) = default;

JoinerDataProvider::~JoinerDataProvider() = default;

const TypeDesc* JoinerDataProvider::GetType() const { return TypeOf<JoinerDataProvider>(); }

void JoinerDataProvider::Serialize(ISerializator& serializator) {
    ISerializator::StdObjectsContainer<std::vector<shared_ptr<SceneDataProvider>>> joined(m_Joined);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), joined);
}

void JoinerDataProvider::StartRequest() {
    shared_ptr<MultiRequestHandle> handle(new MultiRequestHandle());
    // Reset before the loop, since a provider that answers at once raises the count from inside
    // it.
    m_Answered = 0;
    // Three futures per provider is the upper limit; missing events add none.
    handle->m_Futures.reserve(m_Joined.size() * 3);
    // The callback must stay weak: the joiner holds the handle, the handle holds the futures and
    // they hold the callback, so a counted pointer would close a cycle.
    const ProviderFunction callback = MakeWeakMemberFunction<void, shared_ptr<SceneDataProvider>>(
        weak_ptr<JoinerDataProvider>(this), &JoinerDataProvider::OnAnswer);
    // A copy: an answer that comes at once may fire subscribers that change the list.
    const std::vector<shared_ptr<SceneDataProvider>> joined = m_Joined;
    // Null entries are not skipped: SubscribeProviderEvent calls the callback at once for them, so
    // they count as answered and the total can still reach the size of the list.
    for (const shared_ptr<SceneDataProvider>& provider : joined) {
        // A provider without the unnamed event answers at once.
        shared_ptr<Future> subscriptions[] = {
            SubscribeProviderEvent(provider, callback, TDesC8()),
            provider ? SubscribeEvent(provider.get(), callback, "Failed") : nullptr,
            provider ? SubscribeEvent(provider.get(), callback, "NotChanged") : nullptr,
        };
        for (shared_ptr<Future>& future : subscriptions)
            if (future) handle->m_Futures.push_back(std::move(future));
    }
    m_Subscriptions = handle;
}

// Cancelling empties the list as well as dropping the subscriptions, so later lookups find nothing
// and a new iterator starts out ended.
void JoinerDataProvider::CancelRequest() {
    m_Joined.clear();
    m_Subscriptions.reset();
}

void JoinerDataProvider::OnAnswer(shared_ptr<SceneDataProvider>) {
    // The weak callback holds a count on the joiner for the duration of the call.
    ++m_Answered;
    // Success, "Failed" and "NotChanged" all arrive here and count alike, so a failed provider
    // does not hold back the rest. With three providers, the first two answers only raise the
    // count and the third fires the event.
    if (m_Answered == int32_t(m_Joined.size())) m_Changed.Fire(share<SceneDataProvider>(this));
}

// List order is precedence: the first provider with a non-null item wins. GetInt searches in the
// same way.
shared_ptr<SceneDataProvider> JoinerDataProvider::GetItem(const TDesC8& name) {
    for (const shared_ptr<SceneDataProvider>& provider : m_Joined)
        if (provider)
            if (shared_ptr<SceneDataProvider> item = provider->GetItem(name)) return item;
    return nullptr;
}

bool JoinerDataProvider::GetInt(const TDesC8& name, int32_t& value) {
    for (const shared_ptr<SceneDataProvider>& provider : m_Joined)
        if (provider && provider->GetInt(name, value)) return true;
    return false;
}

shared_ptr<SceneDataIterator> JoinerDataProvider::GetItemsIterator(const TDesC8& name) {
    return shared_ptr<SceneDataIterator>(
        new JoinerDataProviderIterator(share<JoinerDataProvider>(this), name));
}

// ---- JoinerDataProviderIterator ----

JoinerDataProvider::JoinerDataProviderIterator::JoinerDataProviderIterator(shared_ptr<JoinerDataProvider> joiner,
                                                                           const TDesC8& name)
    : m_Joiner(std::move(joiner)), m_IteratorName(name) {
    // Places the iterator on the first element, so it can be read before any call to Next.
    SkipEmptyParts();
}

const TypeDesc* JoinerDataProvider::JoinerDataProviderIterator::GetType() const {
    return TypeOf<JoinerDataProviderIterator>();
}

// Searches from m_Position onward for a provider whose iterator has elements, passing over null
// providers, null iterators and sizes 0 and -1. With part sizes 0, 3 and 2 it stops at position 1.
// If none is left, the part is dropped and the iterator is marked as ended.
void JoinerDataProvider::JoinerDataProviderIterator::SkipEmptyParts() {
    const size_t count = m_Joiner ? m_Joiner->m_Joined.size() : 0;
    for (; m_Position < count; ++m_Position) {
        const shared_ptr<SceneDataProvider>& provider = m_Joiner->m_Joined[m_Position];
        m_Part = provider ? provider->GetItemsIterator(m_IteratorName) : nullptr;
        if (m_Part) {
            const int32_t size = m_Part->Size();
            if (size != 0 && size != -1) {
                m_Ended = false;
                return;
            }
        }
    }
    m_Part.reset();
    m_Ended = true;
}

void JoinerDataProvider::JoinerDataProviderIterator::Next() {
    if (m_Ended || !m_Part) return;
    m_Part->Next();
    if (!m_Part->IsValid()) {
        // The position must advance first, or the search would open the part just finished again.
        ++m_Position;
        SkipEmptyParts();
    }
}

// Starts over from the first part and steps forward, so the cost grows with the index. With parts
// of 3 and 2 elements, Seek(4) crosses into the second part on its third step and stops on the
// last element, while Seek(5) runs off the end and returns false.
bool JoinerDataProvider::JoinerDataProviderIterator::Seek(int32_t index) {
    m_Position = 0;
    SkipEmptyParts();
    for (int32_t i = 0; i < index; ++i) {
        Next();
        if (m_Ended) return false;
    }
    return true;
}

int32_t JoinerDataProvider::JoinerDataProviderIterator::Size() {
    if (!m_Joiner) return 0;
    // Sizes come from skin files: summed in 64 bits, kept inside the int range.
    int64_t size = 0;
    // Asks the providers for iterators of their own, leaving m_Part and the current position
    // alone.
    for (const shared_ptr<SceneDataProvider>& provider : m_Joiner->m_Joined) {
        if (!provider) continue;
        if (shared_ptr<SceneDataIterator> part = provider->GetItemsIterator(m_IteratorName)) size += part->Size();
    }
    // A total of 3000000000 is returned as 2147483647 instead of wrapping to a negative number.
    return int32_t(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX));
}

shared_ptr<SceneDataProvider> JoinerDataProvider::JoinerDataProviderIterator::GetItem(const TDesC8& name) {
    if (m_Ended || !m_Part) return nullptr;
    return m_Part->GetItem(name);
}

}  // namespace mirel::tm::data_provider
