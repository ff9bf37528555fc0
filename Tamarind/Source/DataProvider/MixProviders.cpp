/*
 * Pairs the items of a source provider with a second provider, the mixer. IteratorMixDataProvider
 * asks its source for a list or window and wraps it in MixDataIterator or MixDataWindow, which
 * carry the mixer and the forced type along; each item fetched is then joined with the mixer by
 * MixItem. MixSelection does no mixing: it forwards lookups to its source and adds an integer,
 * "SelectedItem", which may be computed from a condition. Both providers accept a missing source,
 * but a window needs its inner window.
 */
#include "DataProvider/MixProviders.h"

#include "Core/Exception.h"
#include "Core/TextView.h"
#include "Core/Variant.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/ValueConversions.h"

namespace mirel::tm::data_provider {

namespace {

// The numbers are the byte lengths of the literals and must change together with the text.
constexpr TDesC8 kSelf("Self", 4);
constexpr TDesC8 kSelectedItem("SelectedItem", 12);

// An unnamed polymorphic member: the element named by its class. A held
// object names its class, so that writers record it.
void SerializeUnnamedProvider(ISerializator& serializator, shared_ptr<SceneDataProvider>& provider) {
    const TDesC8 className = provider ? provider->GetClassName() : TDesC8();
    ISerializator::SerializeObject(serializator, MakeMember("", provider, MemberFlags::ItemClassFromTag, className));
}

// The content of the "MixProvider" element: the mixer as its only child.
class MixerGroup final : public ISerializable {
public:
    // Keeps the address of the caller's handle, so a provider that is read lands directly in the
    // caller's member. The group must not outlive that member.
    explicit MixerGroup(shared_ptr<SceneDataProvider>& mixer) noexcept : m_Mixer(&mixer) {}
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& serializator) override { SerializeUnnamedProvider(serializator, *m_Mixer); }

private:
    shared_ptr<SceneDataProvider>* m_Mixer;
};

}  // namespace

shared_ptr<SceneDataProvider> MixItem(const shared_ptr<SceneDataProvider>& item,
                                      const shared_ptr<SceneDataProvider>& mixer, const CStringA& forcedType) {
    // Both sides are needed: a list without a mixer gives null for its items even when the source
    // has them.
    if (!item || !mixer) return nullptr;
    shared_ptr<MixProvider> mixed(new MixProvider(item, mixer));
    // The item's type is asked once, here, and copied. A forced type replaces it, so that items of
    // different types can all report the same one.
    mixed->m_TypeName = forcedType.IsEmpty() ? CStringA(item->GetType()) : forcedType;
    return mixed;
}

// ---- MixDataIterator ----

MixDataIterator::~MixDataIterator() = default;

const TypeDesc* MixDataIterator::GetType() const { return TypeOf<MixDataIterator>(); }

shared_ptr<SceneDataProvider> MixDataIterator::GetItem(const TDesC8& name) {
    // The inner iterator can be null, because IteratorMixDataProvider wraps whatever its source
    // returned without testing it.
    if (!m_Inner) return nullptr;
    return MixItem(m_Inner->GetItem(name), m_Mixer, m_ForcedType);
}

// ---- MixDataWindow ----

MixDataWindow::MixDataWindow(shared_ptr<SceneDataWindow> inner, shared_ptr<SceneDataProvider> mixer,
                             const TDesC8& forcedType)
    : m_Inner(std::move(inner)), m_Mixer(std::move(mixer)), m_ForcedType(forcedType) {
    // The methods below use m_Inner without a test, so a missing one has to be caught here.
    TMCHECKM(m_Inner, "MixDataWindow: no inner window");
}

MixDataWindow::~MixDataWindow() = default;

shared_ptr<SceneDataIterator> MixDataWindow::CreateIterator() {
    // Mixing neither adds nor removes items, so just the iterator is wrapped; sizes, ranges and
    // loading calls go straight to the inner window.
    return shared_ptr<SceneDataIterator>(new MixDataIterator(m_Inner->CreateIterator(), m_Mixer, m_ForcedType));
}

std::pair<int32_t, int32_t> MixDataWindow::GetLoadedRange() { return m_Inner->GetLoadedRange(); }
int32_t MixDataWindow::GetTotalSize() { return m_Inner->GetTotalSize(); }
bool MixDataWindow::IsComplete() { return m_Inner->IsComplete(); }
bool MixDataWindow::IsLoading() { return m_Inner->IsLoading(); }
void MixDataWindow::CancelLoading() { m_Inner->CancelLoading(); }
void MixDataWindow::SetChangedCallback(ChangedCallback callback) { m_Inner->SetChangedCallback(std::move(callback)); }
void MixDataWindow::SetSecondCallback(Functor callback) { m_Inner->SetSecondCallback(std::move(callback)); }

void MixDataWindow::SetWindow(int32_t chunk, int32_t distance, int32_t third) {
    // Unlike the other calls this one goes to the base class too, so both windows receive the same
    // three numbers.
    SceneDataWindow::SetWindow(chunk, distance, third);
    m_Inner->SetWindow(chunk, distance, third);
}

int32_t MixDataWindow::RequestOffset(int32_t index) { return m_Inner->RequestOffset(index); }
int32_t MixDataWindow::LoadNext() { return m_Inner->LoadNext(); }
int32_t MixDataWindow::LoadPrevious() { return m_Inner->LoadPrevious(); }
bool MixDataWindow::RemoveByIndex(int32_t index) { return m_Inner->RemoveByIndex(index); }

// ---- IteratorMixDataProvider ----

IteratorMixDataProvider::~IteratorMixDataProvider() = default;

const TypeDesc* IteratorMixDataProvider::GetType() const { return TypeOf<IteratorMixDataProvider>(); }

void IteratorMixDataProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    SerializeUnnamedProvider(serializator, m_Source);
    // The source and the mixer are both unnamed elements, so the mixer goes one level deeper,
    // inside "MixProvider", to be told apart from the source.
    MixerGroup mixer(m_Mixer);
    serializator.ProcessGroup(MakeDescriptor("MixProvider", MemberFlags::ItemClassFromTag), mixer);
    serializator.Process(MakeMember("ForceType", m_ForceType, MemberFlags::Attribute | MemberFlags::SkipEmpty));
}

shared_ptr<SceneDataProvider> IteratorMixDataProvider::GetItem(const TDesC8& name) {
    // The part before ':' decides, so "Self" and "Self:x" both give this provider, ahead of
    // anything the source has under that name.
    if (Split(name, ':').head == kSelf) return share<SceneDataProvider>(this);
    if (m_Source)
        if (shared_ptr<SceneDataProvider> found = m_Source->GetItem(name)) return found;
    // The mixer answers just for names the source does not have; on a clash the source wins.
    return m_Mixer ? m_Mixer->GetItem(name) : nullptr;
}

bool IteratorMixDataProvider::GetInt(const TDesC8& name, int32_t& value) {
    if (m_Source && m_Source->GetInt(name, value)) return true;
    return m_Mixer && m_Mixer->GetInt(name, value);
}

Functor IteratorMixDataProvider::GetFunctor(const TDesC8& name) {
    // Functors and events come from the source alone, with no fallback to the mixer.
    return m_Source ? m_Source->GetFunctor(name) : nullptr;
}

shared_ptr<Future> IteratorMixDataProvider::GetEvent(const TDesC8& name) {
    return m_Source ? m_Source->GetEvent(name) : nullptr;
}

shared_ptr<SceneDataIterator> IteratorMixDataProvider::GetItemsIterator(const TDesC8& name) {
    if (!m_Source) return nullptr;
    // The result is not null even when the source has no such list; it then wraps a null iterator.
    return shared_ptr<SceneDataIterator>(new MixDataIterator(m_Source->GetItemsIterator(name), m_Mixer, m_ForceType));
}

shared_ptr<SceneDataWindow> IteratorMixDataProvider::CreateDataWindow(const TDesC8& name) {
    if (!m_Source) return nullptr;
    shared_ptr<SceneDataWindow> inner = m_Source->CreateDataWindow(name);
    // Must be tested before the wrapping, since the MixDataWindow constructor insists on an inner
    // window.
    if (!inner) return nullptr;
    return shared_ptr<SceneDataWindow>(new MixDataWindow(std::move(inner), m_Mixer, m_ForceType));
}

// ---- MixSelection ----

MixSelection::MixSelection() = default;
MixSelection::MixSelection(shared_ptr<CalculatorService> calculator) : m_Calculator(std::move(calculator)) {}
MixSelection::MixSelection(const MixSelection& other) = default;
MixSelection::~MixSelection() = default;

const TypeDesc* MixSelection::GetType() const { return TypeOf<MixSelection>(); }

void MixSelection::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("SelectedItem", m_SelectedItem, MemberFlags::Attribute | MemberFlags::SkipEmpty));
    serializator.Process(MakeMember("Condition", m_Condition, MemberFlags::Attribute | MemberFlags::SkipEmpty));
    SerializeUnnamedProvider(serializator, m_Source);
}

shared_ptr<SceneDataProvider> MixSelection::GetItem(const TDesC8& name) {
    return m_Source ? m_Source->GetItem(name) : nullptr;
}

shared_ptr<Future> MixSelection::GetEvent(const TDesC8& name) {
    return m_Source ? m_Source->GetEvent(name) : nullptr;
}

shared_ptr<SceneDataIterator> MixSelection::GetItemsIterator(const TDesC8& name) {
    return m_Source ? m_Source->GetItemsIterator(name) : nullptr;
}

shared_ptr<SceneDataWindow> MixSelection::CreateDataWindow(const TDesC8& name) {
    return m_Source ? m_Source->CreateDataWindow(name) : nullptr;
}

bool MixSelection::GetInt(const TDesC8& name, int32_t& value) {
    // Other names fail here and are not passed on to the source.
    if (name != kSelectedItem) return false;
    value = SelectedItem();
    return true;
}

// Gives the index of the first item for which the condition is true, evaluated anew on each call.
// If it holds for the second of three items the result is 1; if it holds for none, or there is no
// condition, source or list, the result is the stored m_SelectedItem.
int32_t MixSelection::SelectedItem() {
    if (m_Condition.IsEmpty() || !m_Source) return m_SelectedItem;
    const shared_ptr<SceneDataIterator> iterator = m_Source->GetItemsIterator(TDesC8());
    if (!iterator) return m_SelectedItem;
    int32_t index = 0;
    for (; iterator->IsValid(); iterator->Next(), ++index) {
        const shared_ptr<SceneDataProvider> item = iterator->GetItem(TDesC8());
        // The scope is a weak handle, so the local `item` has to stay alive until Calculate
        // returns.
        const weak_ptr<DataSource> scope(static_cast<DataSource*>(item.get()));
        if (tm_private::IsTrue(Calculate(m_Calculator, scope, m_Condition))) return index;
    }
    return m_SelectedItem;
}

}  // namespace mirel::tm::data_provider
