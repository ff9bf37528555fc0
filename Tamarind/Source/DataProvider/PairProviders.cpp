// Pair and triple providers.

#include "DataProvider/StockProviders.h"

#include <initializer_list>

namespace mirel::tm {

namespace {

// A child element of that name; its "ClassName" names the class to create. A
// provider already held names its own class, so that writers record it.
void SerializeNamedProvider(ISerializator& serializator, const TDesC8& name, shared_ptr<SceneDataProvider>& provider) {
    const TDesC8 className = provider ? provider->GetClassName() : TDesC8();
    ISerializator::SerializeObject(serializator, MakeMember(name, provider, MemberFlags::ItemClassFromTag, className));
}

// The first non-empty of an own type and the types of the providers, in order.
TDesC8 FirstType(const CStringA& own, std::initializer_list<SceneDataProvider*> providers) {
    if (!own.IsEmpty()) return own.Des();
    for (SceneDataProvider* provider : providers)
        if (provider) return provider->GetType();
    return TDesC8();
}

}  // namespace

const TypeDesc* PairProvider::GetType() const { return TypeOf<PairProvider>(); }

void PairProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Type", m_TypeName, MemberFlags::Attribute));
    SerializeNamedProvider(serializator, "First", m_First);
    SerializeNamedProvider(serializator, "Second", m_Second);
}

TDesC8 PairProvider::GetType() { return FirstType(m_TypeName, {m_First.get(), m_Second.get()}); }

shared_ptr<SceneDataProvider> PairProvider::GetItem(const TDesC8& name) {
    if (name == m_FirstName.Des()) return m_First;
    if (name == m_SecondName.Des()) return m_Second;
    return nullptr;
}

const TypeDesc* TripleProvider::GetType() const { return TypeOf<TripleProvider>(); }

void TripleProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Type", m_TypeName, MemberFlags::Attribute));
    SerializeNamedProvider(serializator, "First", m_First);
    SerializeNamedProvider(serializator, "Second", m_Second);
    SerializeNamedProvider(serializator, "Third", m_Third);
}

TDesC8 TripleProvider::GetType() { return FirstType(m_TypeName, {m_First.get(), m_Second.get(), m_Third.get()}); }

shared_ptr<SceneDataProvider> TripleProvider::GetItem(const TDesC8& name) {
    if (name == m_FirstName.Des()) return m_First;
    if (name == m_SecondName.Des()) return m_Second;
    if (name == m_ThirdName.Des()) return m_Third;
    return nullptr;
}

}  // namespace mirel::tm
