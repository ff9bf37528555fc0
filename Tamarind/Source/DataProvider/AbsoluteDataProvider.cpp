/*
 * Serves a map of named variants through typed getters. A getter looks for the whole name as a key
 * first; the numeric, vector, colour and string id getters then treat it as a path and ask a child
 * provider. GetFunctor hands out stored functors or builds ones that later call SaveValue or
 * RemoveValue on the map. Serialize passes the same map through a container adapter that reads and
 * writes it pair by pair.
 */
#include "DataProvider/AbsoluteDataProvider.h"

#include "Core/TextView.h"
#include "DataProvider/Future.h"
#include "DataProvider/ValueConversions.h"

namespace mirel::tm::data_provider {

namespace {

using tm_private::HeldValue;
using ValueMap = AbsoluteDataProvider::ValueMap;

// A part of two or more bytes wrapped in '(' and ')' loses that one pair.
TDesC8 Unwrap(const TDesC8& view) noexcept {
    const int32_t n = view.Length();
    // The length test keeps a lone "(" from matching as both ends. "(a:b)" becomes "a:b" and "()"
    // becomes empty.
    if (n >= 2 && view[0] == '(' && view[n - 1] == ')') return view.Mid(1, n - 2);
    return view;
}

// A name that is no key: "head:tail" asks the child provider at head for tail.
template <class V>
bool FindThroughChild(DataSource& self, const TDesC8& name, V& value, bool (DataSource::*find)(const TDesC8&, V&)) {
    const SplitResult parts = Split(name, ':');
    // A head as long as the name leaves nothing for a child to look up. This and the missing-child
    // return below leave value untouched.
    if (parts.head.Length() >= name.Length()) return false;
    const shared_ptr<SceneDataProvider> child = self.FindItem(Unwrap(parts.head));
    if (!child) return false;
    // The lookup goes through the DataSource base, so the child may be any kind of provider.
    // Parentheses are stripped from each part only here, after the split.
    return (static_cast<DataSource&>(*child).*find)(Unwrap(parts.tail), value);
}

// The stored T, or a zero T for a value of another type.
template <class T>
T HeldOrZero(const variant& stored) {
    if (const T* held = HeldValue<T>(stored)) return *held;
    return T{};
}

// One "Pair" element: "Key" and "Value", both attributes. A key copied out
// of the map (keys are constant) is marked transient, so that no member path
// keeps its address.
class Entry final : public ISerializable {
public:
    // Borrows both arguments by address, so key and value must outlive the entry. Both uses below
    // keep it within a single call.
    Entry(CStringA& key, variant& value, bool keyIsCopy = false) noexcept
        : m_Key(&key), m_Value(&value), m_KeyFlags(MemberFlags::Attribute | (keyIsCopy ? uint32_t(MemberFlags::Transient) : 0u)) {}
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& serializator) override {
        serializator.Process(MakeMember("Key", *m_Key, m_KeyFlags));
        serializator.Process(MakeMember("Value", *m_Value, MemberFlags::Attribute));
    }

private:
    CStringA* m_Key;
    variant* m_Value;
    uint32_t m_KeyFlags;
};

// The entries of the map, one item element each; a key read twice keeps the last value.
class ValueMapContainer final : public IContainerIO {
public:
    // The position matters for writing only; reading inserts by key and never moves it.
    explicit ValueMapContainer(ValueMap& values) : m_Values(&values), m_Current(values.begin()) {}

    void Next() override {
        if (m_Current != m_Values->end()) ++m_Current;
    }
    bool WriteCurrent(ISerializator& serializator, const ISerializator::Member<>& item) override {
        // Writes the current pair without advancing, so the caller has to call Next between items.
        // False means the end was reached.
        if (m_Current == m_Values->end()) return false;
        // Entry needs a key it may modify, which a map key is not, so a local copy is written. The
        // value is passed as the map's own object.
        CStringA key = m_Current->first;
        Entry entry(key, m_Current->second, true);
        serializator.ProcessGroup(MakeDescriptor(item.name), entry);
        return true;
    }
    int32_t Size() const override { return int32_t(m_Values->size()); }
    void Reserve(int32_t) override {}
    void AddObject(const shared_ptr<Referenced>&) override {}
    void ReadAppend(ISerializator& serializator, const ISerializator::Member<>&) override {
        // Key and value are read into locals because the key must be known before the pair can be
        // placed in the map. If reading throws, the map has not been touched.
        CStringA key;
        variant value;
        Entry entry(key, value);
        serializator.ProcessGroup(MakeDescriptor(TDesC8()), entry);
        m_Values->insert_or_assign(std::move(key), std::move(value));
    }
    void ReadPrepend(ISerializator& serializator, const ISerializator::Member<>& item) override {
        // An entry is found by its key, not by a position, so prepending means the same as
        // appending.
        ReadAppend(serializator, item);
    }
    const TypeDesc* GetItemType() const override { return nullptr; }

private:
    ValueMap* m_Values;
    ValueMap::iterator m_Current;
};

}  // namespace

AbsoluteDataProvider::~AbsoluteDataProvider() = default;

const TypeDesc* AbsoluteDataProvider::GetType() const { return TypeOf<AbsoluteDataProvider>(); }

void AbsoluteDataProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Type", m_TypeName, MemberFlags::Attribute));
    // The adapter only points at m_Values. Nothing here clears the map first, so pairs read in
    // join those already there and replace the ones with equal keys.
    ValueMapContainer values(m_Values);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Pair"), values);
}

// Matches the whole key, colons included. The pointer leads into the map, so use it before the
// entry can be erased.
const variant* AbsoluteDataProvider::Find(const TDesC8& key) const {
    const auto entry = m_Values.find(key);
    return entry != m_Values.end() ? &entry->second : nullptr;
}

// A key holding some other type gives null, just like a missing key.
shared_ptr<SceneDataProvider> AbsoluteDataProvider::GetItem(const TDesC8& name) {
    if (const variant* stored = Find(name))
        if (const auto* provider = HeldValue<shared_ptr<SceneDataProvider>>(*stored)) return *provider;
    return nullptr;
}

shared_ptr<SceneDataIterator> AbsoluteDataProvider::GetItemsIterator(const TDesC8& name) {
    const variant* stored = Find(name);
    if (!stored) return nullptr;
    // A stored provider is asked for its own items under the empty name; one stored as a null
    // pointer gives null.
    if (const auto* provider = HeldValue<shared_ptr<SceneDataProvider>>(*stored))
        return *provider ? (*provider)->GetItemsIterator(TDesC8()) : nullptr;
    // The stored iterator itself is returned, so all its holders share one object and its
    // position.
    if (const auto* iterator = HeldValue<shared_ptr<SceneDataIterator>>(*stored)) return *iterator;
    return nullptr;
}

shared_ptr<Future> AbsoluteDataProvider::GetEvent(const TDesC8& name) {
    if (const variant* stored = Find(name))
        if (const auto* future = HeldValue<shared_ptr<Future>>(*stored)) return *future;
    return nullptr;
}

Functor AbsoluteDataProvider::GetFunctor(const TDesC8& name) {
    // A functor stored under the full name wins over the built-in names below.
    if (const variant* stored = Find(name))
        if (const Functor* functor = HeldValue<Functor>(*stored)) return *functor;
    // The functors reach the provider weakly: called after it is gone they do nothing.
    const SplitResult parts = Split(name, ':');
    // "SaveValue:title:Hello" binds "title:Hello", which SaveValue splits again when the functor
    // is called. The tail is copied into a CStringA because name is only a view and may be gone by
    // then.
    if (parts.head == TDesC8("SaveValue"))
        return MakeWeakMemberFunctor(weak_ptr<AbsoluteDataProvider>(this), &AbsoluteDataProvider::SaveValue,
                                     CStringA(parts.tail));
    // The whole tail is the key here and is not split again.
    if (parts.head == TDesC8("RemoveValue"))
        return MakeWeakMemberFunctor(weak_ptr<AbsoluteDataProvider>(this), &AbsoluteDataProvider::RemoveValue,
                                     CStringA(parts.tail));
    return nullptr;
}

// Any stored type counts as found. Numbers come back as decimal text, a Color as hex, and types
// ToCStringA does not know as an empty text.
bool AbsoluteDataProvider::GetStringId(const TDesC8& name, CStringA& value) {
    if (const variant* stored = Find(name)) {
        value = stored->ToCStringA();
        return true;
    }
    return FindThroughChild(*this, name, value, &DataSource::FindStringId);
}

bool AbsoluteDataProvider::GetString(const TDesC8& name, CString& value) {
    variant found;
    // On failure value keeps what the caller had in it.
    if (!FindValue(name, found)) return false;
    value = tm_private::VariantToCString(found);
    return true;
}

bool AbsoluteDataProvider::GetInt(const TDesC8& name, int32_t& value) {
    if (const variant* stored = Find(name)) {
        // ToInt reports no failure: a stored float, for example, gives 0 and the key still counts
        // as found.
        value = stored->ToInt();
        return true;
    }
    return FindThroughChild(*this, name, value, &DataSource::FindInt);
}

bool AbsoluteDataProvider::GetReal(const TDesC8& name, float& value) {
    if (const variant* stored = Find(name)) {
        value = tm_private::VariantToReal(*stored);
        return true;
    }
    return FindThroughChild(*this, name, value, &DataSource::FindReal);
}

// A key held with a different type still ends the search: value becomes zero, the result is true
// and no child is asked. GetVec3, GetRect and GetMatrix follow the same rule.
bool AbsoluteDataProvider::GetVec2(const TDesC8& name, TVec2<float>& value) {
    if (const variant* stored = Find(name)) {
        value = HeldOrZero<TVec2<float>>(*stored);
        return true;
    }
    return FindThroughChild(*this, name, value, &DataSource::FindVec2);
}

bool AbsoluteDataProvider::GetVec3(const TDesC8& name, TVec3<float>& value) {
    if (const variant* stored = Find(name)) {
        value = HeldOrZero<TVec3<float>>(*stored);
        return true;
    }
    return FindThroughChild(*this, name, value, &DataSource::FindVec3);
}

bool AbsoluteDataProvider::GetRect(const TDesC8& name, TBox2D<int32_t>& value) {
    if (const variant* stored = Find(name)) {
        value = HeldOrZero<TBox2D<int32_t>>(*stored);
        return true;
    }
    return FindThroughChild(*this, name, value, &DataSource::FindRect);
}

bool AbsoluteDataProvider::GetMatrix(const TDesC8& name, TMatrix4<float>& value) {
    if (const variant* stored = Find(name)) {
        value = HeldOrZero<TMatrix4<float>>(*stored);
        return true;
    }
    return FindThroughChild(*this, name, value, &DataSource::FindMatrix);
}

bool AbsoluteDataProvider::GetColor(const TDesC8& name, Color& value) {
    if (const variant* stored = Find(name)) {
        // The integer's bits are taken as the packed colour, so -1 becomes 0xFFFFFFFF.
        value = Color(uint32_t(tm_private::VariantToInt(*stored)));
        return true;
    }
    return FindThroughChild(*this, name, value, &DataSource::FindColor);
}

// Looks in this map alone; a "head:tail" path is not followed.
bool AbsoluteDataProvider::GetValue(const TDesC8& name, variant& value) {
    const variant* stored = Find(name);
    if (!stored) return false;
    value = *stored;
    return true;
}

void AbsoluteDataProvider::SaveValue(const CStringA& argument) {
    // Both parts are views into argument. Nothing is copied until a new entry or a new text is
    // stored.
    const SplitResult parts = Split(argument.Des(), ':');
    const auto entry = m_Values.find(parts.head);
    if (entry == m_Values.end()) {
        m_Values.emplace(CStringA(parts.head), variant(CStringA(parts.tail)));
        return;
    }
    // A text held by this map alone is rewritten in place; a shared block is left to its other holders.
    CStringA* text = nullptr;
    // GetPtr comes first because it fills text, which is dereferenced only when both tests hold.
    // An entry of another type, say an int, is replaced by the text through Set.
    if (entry->second.GetPtr(text) && entry->second.GetRefCount() == 1)
        *text = parts.tail;
    else
        entry->second.Set(CStringA(parts.tail));
}

void AbsoluteDataProvider::RemoveValue(const CStringA& key) {
    const auto entry = m_Values.find(key.Des());
    // Removing an absent key does nothing, so a functor may run more than once.
    if (entry != m_Values.end()) m_Values.erase(entry);
}

}  // namespace mirel::tm::data_provider
