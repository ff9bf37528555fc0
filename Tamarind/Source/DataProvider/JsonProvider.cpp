/*
 * Presents a parsed JSON tree through the scene data interfaces. A lookup finds a raw pointer to a
 * value inside the tree and wraps it in a new provider: objects and strings in a JsonProvider,
 * arrays in an iterator that is itself a provider. The iterators hold the array and keep positions
 * into its item list, so that list must not change while one is in use. Handles are built again
 * and again from raw pointers to the same value, which needs the reference count to be kept with
 * the value itself.
 */
#include "DataProvider/JsonProvider.h"

#include "Core/Functor.h"
#include "Core/TextView.h"

#include <utility>

namespace mirel::tm::data_provider {

namespace {

// What the positions of an iterator over a non-array point into.
const json::Value::Items& NoItems() {
    // One list shared for the whole run, so that two calls give positions of the same container
    // and begin equals end. A fresh list per call would leave the iterators with dangling,
    // unrelated positions.
    static const json::Value::Items s_None;
    return s_None;
}

const json::Value::Items& ItemsOf(const shared_ptr<json::Value>& array) {
    const json::Value::Items* items = array ? array->GetItems() : nullptr;
    return items ? *items : NoItems();
}

// Cuts a name at its first '.'; false when there is none.
bool SplitAtDot(const TDesC8& name, TDesC8& key, TDesC8& text) {
    const int32_t at = FindSeparator(name, '.');
    // A negative position and one at the end of the name both count as "not found". The outputs
    // are then left as they were, which the filtered iterator's constructor relies on. "Id.a"
    // gives key "Id" and text "a".
    if (at < 0 || at >= name.Length()) return false;
    key = name.Left(at);
    text = name.Mid(at + 1);
    return true;
}

// The member of an object value with the key; null for other kinds or no such member.
json::Value* MemberOf(const json::Value& value, const TDesC8& key) {
    if (value.kind != json::Value::Object) return nullptr;
    const shared_ptr<json::Node> node = value.GetNode();
    return node ? node->Find(key) : nullptr;
}

// An object item whose member at the key has the text.
bool HasMemberText(const json::Value& item, const TDesC8& key, const TDesC8& text) {
    const json::Value* member = MemberOf(item, key);
    // A missing member does not match, even when the wanted text is empty.
    return member && member->GetText() == text;
}

shared_ptr<SceneDataProvider> ProviderOver(json::Value* value) {
    return shared_ptr<SceneDataProvider>(new JsonProvider(shared_ptr<json::Value>(value)));
}

// "tv_channel" gives "TvChannel": the first character and each one after an
// underscore upper-cased (ASCII only), underscores dropped.
CStringA CamelCase(const TDesC8& text) {
    CStringA out;
    // The result is never longer than the input, so one reservation is enough.
    out.Reserve(text.Length());
    bool upper = true;
    for (const char c : text) {
        if (upper) {
            // This branch is tested before the underscore one, so an underscore in an upper-case
            // position is copied: "a__b" gives "A_b".
            out.Append(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
            upper = false;
        } else if (c == '_') {
            upper = true;
        } else {
            out.Append(c);
        }
    }
    return out;
}

}  // namespace

// ---- JsonProvider ----

JsonProvider::JsonProvider(shared_ptr<json::Value> value) : m_Value(std::move(value)) {}

JsonProvider::~JsonProvider() = default;

TDesC8 JsonProvider::GetClassName() const { return "JsonProvider"; }

const TypeDesc* JsonProvider::GetType() const { return TypeOf<JsonProvider>(); }

json::Value* JsonProvider::FindMember(const TDesC8& name) const {
    if (!m_Value) return nullptr;
    // The empty name means the wrapped value itself, so the getters below can read a provider that
    // holds a bare string or number.
    if (name.IsEmpty()) return m_Value.get();
    return MemberOf(*m_Value, name);
}

// Works the type out once and keeps it in m_Type, so a later change of the "object" member is not
// seen. A value that is no object, or whose "object" text is empty, gets the fixed fallback name.
TDesC8 JsonProvider::GetType() {
    if (m_Type.IsEmpty()) {
        if (const json::Value* object = m_Value ? MemberOf(*m_Value, "object") : nullptr) {
            const TDesC8 text = object->GetText();
            if (!text.IsEmpty()) m_Type = CamelCase(text);
        }
        if (m_Type.IsEmpty()) m_Type = "JsonProvider";
    }
    return m_Type;
}

shared_ptr<SceneDataProvider> JsonProvider::GetItem(const TDesC8& name) {
    // Tested before the members, so it works without a value too and hides a member with the same
    // key.
    if (name == TDesC8("SelfJsonProvider")) return share<SceneDataProvider>(this);
    json::Value* member = FindMember(name);
    if (!member) return nullptr;
    switch (member->kind) {
        case json::Value::Object:
        case json::Value::String:
            return ProviderOver(member);
        case json::Value::Array:
            return shared_ptr<SceneDataProvider>(new JsonProviderIterator(shared_ptr<json::Value>(member)));
        // Numbers, booleans and null give no provider; they are read by name through the typed
        // getters.
        default:
            return nullptr;
    }
}

shared_ptr<SceneDataIterator> JsonProvider::GetItemsIterator(const TDesC8& name) {
    if (!m_Value) return nullptr;
    json::Value* array = nullptr;
    if (name.IsEmpty()) {
        array = m_Value.get();
    } else if (m_Value->kind == json::Value::Object) {
        array = MemberOf(*m_Value, name);
    }
    // A value of another kind gives no iterator at all, while an empty array gives one that is at
    // its end from the start.
    if (!array || array->kind != json::Value::Array) return nullptr;
    return shared_ptr<SceneDataIterator>(new JsonProviderIterator(shared_ptr<json::Value>(array)));
}

bool JsonProvider::GetStringId(const TDesC8& name, CStringA& value) {
    const json::Value* member = FindMember(name);
    if (!member) return false;
    if (member->kind == json::Value::String) {
        value = member->GetText();
        return true;
    }
    // A JSON null answers as empty text, so the caller cannot tell it from "". For the remaining
    // kinds the call fails and leaves the output untouched.
    if (member->kind == json::Value::Null) {
        value.Empty();
        return true;
    }
    return false;
}

bool JsonProvider::GetString(const TDesC8& name, CString& value) {
    CStringA text;
    if (!GetStringId(name, text)) return false;
    value = CString::FromUtf8(text);
    return true;
}

bool JsonProvider::GetInt(const TDesC8& name, int32_t& value) {
    const json::Value* member = FindMember(name);
    if (!member) return false;
    switch (member->kind) {
        case json::Value::Integer:
            // Keeps the low 32 bits of the stored number: 4294967297 comes out as 1.
            value = int32_t(member->GetInt64());
            return true;
        case json::Value::True:
            value = 1;
            return true;
        case json::Value::False:
        case json::Value::Null:
            value = 0;
            return true;
        // Reals and strings are refused, not rounded or parsed.
        default:
            return false;
    }
}

bool JsonProvider::GetReal(const TDesC8& name, float& value) {
    const json::Value* member = FindMember(name);
    if (!member) return false;
    if (member->kind == json::Value::Real) {
        value = float(member->GetReal());
        return true;
    }
    // A number written without a fraction is an Integer in the tree, so it has to be accepted here
    // as well. Large ones lose precision in the float: 16777217 becomes 16777216.
    if (member->kind == json::Value::Integer) {
        value = float(double(member->GetInt64()));
        return true;
    }
    return false;
}

// ---- JsonProviderIterator ----

JsonProviderIterator::JsonProviderIterator() : JsonProviderIterator(nullptr) {}

// The positions are taken from m_Array, not from the moved-from argument, so m_Array must be
// declared before them in the class: members are initialised in declaration order.
JsonProviderIterator::JsonProviderIterator(shared_ptr<json::Value> array)
    : m_Array(std::move(array)),
      m_Begin(ItemsOf(m_Array).begin()),
      m_End(ItemsOf(m_Array).end()),
      m_Current(m_Begin),
      m_Count(int32_t(m_End - m_Begin)) {}

JsonProviderIterator::~JsonProviderIterator() = default;

bool JsonProviderIterator::Seek(int32_t index) {
    // A bad index, negative ones included, moves to the end instead of keeping the old position.
    // With three items, Seek(2) succeeds and Seek(3) leaves the iterator invalid.
    if (index < 0 || index >= m_Count) {
        m_Current = m_End;
        return false;
    }
    m_Current = m_Begin + index;
    return true;
}

TDesC8 JsonProviderIterator::GetClassName() const { return "JsonProviderIterator"; }

const TypeDesc* JsonProviderIterator::GetType() const { return TypeOf<JsonProviderIterator>(); }

shared_ptr<SceneDataProvider> JsonProviderIterator::GetItem(const TDesC8& name) {
    // "First" is the item at the current position, not the first of the array.
    if (name.IsEmpty() || name == TDesC8("First")) return IsValid() ? ProviderOver(m_Current->get()) : nullptr;
    if (name == TDesC8("Second")) {
        if (!IsValid()) return nullptr;
        // Asking for "Second" moves the iterator. From position 0 it returns item 1, and a
        // following "First" returns item 1 too.
        Next();
        return IsValid() ? ProviderOver(m_Current->get()) : nullptr;
    }
    TDesC8 key, text;
    if (!SplitAtDot(name, key, text)) return nullptr;
    // The search for "key.text" covers the whole array whatever the current position is, and does
    // not move it. The first match wins.
    for (Position it = m_Begin; it != m_End; ++it) {
        if (HasMemberText(**it, key, text)) return ProviderOver(it->get());
    }
    return nullptr;
}

bool JsonProviderIterator::GetStringId(const TDesC8& name, CStringA& value) {
    // The current item must be a string even for the search below, so an iterator at its end finds
    // nothing.
    if (!IsValid() || (*m_Current)->kind != json::Value::String) return false;
    if (name.IsEmpty() || name == TDesC8("First")) {
        value = (*m_Current)->GetText();
        return true;
    }
    // Another name works as a membership test: over ["a", "b"], the name "b" gives back "b" and
    // "c" fails.
    for (Position it = m_Begin; it != m_End; ++it) {
        if ((*it)->GetText() == name) {
            value = name;
            return true;
        }
    }
    return false;
}

Functor JsonProviderIterator::GetFunctor(const TDesC8& name) {
    // Weak: a skin that keeps the functor does not keep the iterator.
    if (name == TDesC8("SetNext"))
        return MakeWeakMemberFunctor(weak_ptr<JsonProviderIterator>(this), &JsonProviderIterator::Next);
    return nullptr;
}

shared_ptr<SceneDataIterator> JsonProviderIterator::GetItemsIterator(const TDesC8& name) {
    TDesC8 key, text;
    // Without a usable filter the caller gets a new iterator at the start of the same array,
    // independent of this one's position. A leading '.' would mean an empty key, so it counts as
    // no filter.
    if (name.IsEmpty() || name[0] == '.' || !SplitAtDot(name, key, text))
        return shared_ptr<SceneDataIterator>(new JsonProviderIterator(m_Array));
    return shared_ptr<SceneDataIterator>(new JsonProviderFilteredIterator(m_Array, name));
}

// ---- JsonProviderFilteredIterator ----

JsonProviderFilteredIterator::JsonProviderFilteredIterator() : JsonProviderFilteredIterator(nullptr, TDesC8()) {}

JsonProviderFilteredIterator::JsonProviderFilteredIterator(shared_ptr<json::Value> array, const TDesC8& filter)
    : m_Array(std::move(array)), m_Start(ItemsOf(m_Array).begin()), m_End(ItemsOf(m_Array).end()) {
    // The key is preset to the whole filter because SplitAtDot leaves it alone when there is no
    // dot. The filter then selects objects whose member of that name has empty text.
    TDesC8 key = filter, text;
    SplitAtDot(filter, key, text);
    // Both parts must be stored before the first call of Matches, which reads them. With items
    // whose "Id" is 1, 2, 1 and the filter "Id.1", m_Start is item 0 and the count is 2.
    m_Key = key;
    m_Text = text;
    while (m_Start != m_End && !Matches(**m_Start)) ++m_Start;
    for (Position it = m_Start; it != m_End; ++it) {
        if (Matches(**it)) ++m_Count;
    }
    m_Current = m_Start;
}

JsonProviderFilteredIterator::~JsonProviderFilteredIterator() = default;

bool JsonProviderFilteredIterator::Matches(const json::Value& item) const { return HasMemberText(item, m_Key, m_Text); }

void JsonProviderFilteredIterator::Next() {
    if (m_Current == m_End) return;
    // Steps at least once to leave the current match, then skips items that do not match.
    do {
        ++m_Current;
    } while (m_Current != m_End && !Matches(**m_Current));
}

bool JsonProviderFilteredIterator::Seek(int32_t index) {
    m_Current = m_Start;
    // The index counts matches, not array items, so the walk restarts from the first match. The
    // result is true even when the walk runs off the end; callers have to test IsValid.
    for (int32_t i = 0; i < index && IsValid(); ++i) Next();
    return true;
}

TDesC8 JsonProviderFilteredIterator::GetClassName() const { return "JsonProviderFilteredIterator"; }

const TypeDesc* JsonProviderFilteredIterator::GetType() const { return TypeOf<JsonProviderFilteredIterator>(); }

shared_ptr<SceneDataProvider> JsonProviderFilteredIterator::GetItem(const TDesC8&) {
    if (m_Current != m_End) return ProviderOver(m_Current->get());
    // Past the end the first match is returned again, and null means that nothing matched. A loop
    // must therefore stop on IsValid, not on a null item.
    return m_Start != m_End ? ProviderOver(m_Start->get()) : nullptr;
}

shared_ptr<SceneDataIterator> JsonProviderFilteredIterator::GetItemsIterator(const TDesC8&) {
    // Returns this same object, so the caller shares its position, unlike JsonProviderIterator,
    // which hands out a new one.
    return share<SceneDataIterator>(this);
}

}  // namespace mirel::tm::data_provider
