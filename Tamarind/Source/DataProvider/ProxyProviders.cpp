/*
 * Providers that hold no data themselves and hand requests on to other providers. PickSources
 * lists the sources to ask for a given name and may rewrite that name on the way. MixProvider and
 * PairDataSources list both of theirs, while MixDataSource lists exactly one, chosen by the prefix
 * of the name.
 */
#include "DataProvider/ProxyProviders.h"

#include "Core/TextView.h"
#include "DataProvider/MixRequestProviderImpl.h"

namespace mirel::tm {

namespace {

constexpr TDesC8 kPrimary("primary", 7);
constexpr TDesC8 kSecondary("secondary", 9);

}  // namespace

// ---- MixProvider ----

MixProvider::~MixProvider() = default;

const TypeDesc* MixProvider::GetType() const { return TypeOf<MixProvider>(); }

MixProvider::Sources MixProvider::PickSources(TDesC8&) { return {m_Primary.get(), m_Secondary.get()}; }

TDesC8 MixProvider::GetType() {
    if (!m_TypeName.IsEmpty()) return m_TypeName;
    return ForwardingDataSource::GetType();
}

// The two reserved names give the sources themselves and are tested before forwarding, so an item
// called "primary" inside a source is not reached from here.
shared_ptr<SceneDataProvider> MixProvider::GetItem(const TDesC8& name) {
    if (name == kPrimary) return m_Primary;
    if (name == kSecondary) return m_Secondary;
    return ForwardingDataSource::GetItem(name);
}

shared_ptr<SceneDataWindow> MixProvider::CreateDataWindow(const TDesC8&) { return nullptr; }

// ---- PairDataSources ----

PairDataSources::~PairDataSources() = default;

PairDataSources::Sources PairDataSources::PickSources(TDesC8&) { return {m_First.get(), m_Second.get()}; }

// ---- MixDataSource ----

MixDataSource::~MixDataSource() = default;

// The name is changed in place for the chosen source. With the prefix "a", the name "a:b" goes to
// m_Prefixed as "b", while "c:b" goes to m_Default whole.
MixDataSource::Sources MixDataSource::PickSources(TDesC8& name) {
    const SplitResult parts = Split(name, ':');
    if (parts.head == m_Prefix.Des()) {
        name = parts.tail;
        return {m_Prefixed.get()};
    }
    return {m_Default.get()};
}

TDesC8 MixDataSource::GetType() { return TDesC8(); }

shared_ptr<SceneDataIterator> MixDataSource::GetItemsIterator(const TDesC8&) { return nullptr; }

shared_ptr<SceneDataWindow> MixDataSource::CreateDataWindow(const TDesC8&) { return nullptr; }

// ---- MixRequestProvider ----

template class MixRequestProvider<SceneDataProvider>;

}  // namespace mirel::tm
