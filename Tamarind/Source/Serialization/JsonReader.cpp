/*
 * Reads objects from a parsed JSON tree by letting each object describe its own members to a
 * cursor. JsonReader::operator& finds the start value and passes a Cursor to the object's
 * Serialize, which calls back into the Process methods. Those look up keys in m_Current, the one
 * value all lookups start from, and CurrentScope swaps it while a group, shared object or array
 * item is read. Named arrays are removed from the tree once read, so the order of reads matters
 * and lasts across cursors on the same parser.
 */
#include "Serialization/JsonReader.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Variant.h"
#include "Serialization/TextForms.h"
#include "Serialization/VariantSerializator.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace mirel::tm {

namespace private_json_reader {

// Turns a found text into a member value by the text forms.
struct DefaultConvertStrategy {
    template <class V>
    static void Convert(const TDesC8& text, V& value) {
        TextToValue(text, value);
    }
};

// JSON has no shared ids: every reference resolves to null.
class FakeIIdToReferenced final : public IIdToReferenced {
public:
    void Find(shared_ptr<Referenced>& object, const TDesC8&) override { object = nullptr; }
};

// Makes a value current for one scope and restores the previous one on every exit.
class CurrentScope {
public:
    // next is taken by value, so the new value is already owned before current is moved out into
    // m_Saved.
    CurrentScope(shared_ptr<json::Value>& current, shared_ptr<json::Value> next) noexcept
        : m_Current(current), m_Saved(std::move(current)) {
        m_Current = std::move(next);
    }
    ~CurrentScope() { m_Current = std::move(m_Saved); }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    // Refers to the cursor's own field, so a scope must end before its cursor does; nested scopes
    // unwind in reverse order and bring back each outer value.
    shared_ptr<json::Value>& m_Current;
    shared_ptr<json::Value> m_Saved;
};

// Strategy decides only how text turns into a value; the walk through the tree does not depend on
// it.
template <class Strategy>
class Cursor final : public SerializatorForBasicTypes<Cursor<Strategy>> {
public:
    template <class T = void>
    using Member = ISerializator::Member<T>;
    using ObjectHolder = ISerializator::ObjectHolder;
    using EnumValue = ISerializator::EnumValue;

    Cursor(shared_ptr<json::Value> current, IObjectsFactory& factory, IVariantSerializator* variants) noexcept
        : m_Current(std::move(current)), m_Factory(factory), m_Variants(variants) {}

    using SerializatorForBasicTypes<Cursor<Strategy>>::Process;

    // Basic values: converted only from a non-empty text.
    template <class V>
    void ProcessValue(const Member<V>& member, V& value) {
        // A missing key and an empty string look alike here: both leave the value the caller
        // already had.
        const TDesC8 text = Lookup(member);
        if (!text.IsEmpty()) Strategy::Convert(text, value);
    }
    // A narrow string becomes empty when its key is missing, unless SkipEmpty.
    void ProcessValue(const Member<CStringA>& member, CStringA& value) {
        const TDesC8 text = Lookup(member);
        if (!text.IsEmpty() || !(member.flags & MemberFlags::SkipEmpty)) value = text;
    }

    void Process(const Member<IStringMappedObject>& member) override {
        ObjectHolder holder = MakeObjectHolder(*member.value);
        ProcessSharedGroup(ISerializator::Untyped(member), holder);
    }

    // Peeks at the first member without descending: {"Sphere": "a"} gives the name "Sphere" and
    // the text "a". Both become empty when there are no members, since front() on an empty list is
    // undefined.
    void Process(ISerializator::Node& node) override {
        const shared_ptr<json::Node> members = m_Current->GetNode();
        const bool any = members && !members->members.empty();
        if (node.name) *node.name = any ? members->members.front().key : CStringA();
        if (node.text) *node.text = any ? CStringA(members->members.front().value->GetText()) : CStringA();
    }

    void Process(const Member<EnumValue>& member) override {
        const TDesC8 text = Lookup(member);
        if (!text.IsEmpty() && member.fromText) *member.value = EnumValue(member.fromText(text));
    }

    // Functors are not read from JSON, so the member keeps what it holds.
    void Process(const Member<Functor>&) override {}

    // Converted at once: the member may not outlive the read of its container item.
    void Process(const Member<variant>& member) override {
        const TDesC8 text = Lookup(member);
        if (text.IsEmpty() || !m_Variants) return;
        // The id map lives on the stack, so Load must not keep its address.
        FakeIIdToReferenced ids;
        *member.value = m_Variants->Load(text, &ids);
    }

    // An unnamed group adds no level: its members are read straight from the current value. A
    // named group whose key is missing is logged and left untouched, with Serialize not called.
    void ProcessGroup(const Member<>& member, ISerializable& object) override {
        if (member.name.IsEmpty()) {
            object.Serialize(*this);
            return;
        }
        shared_ptr<json::Value> child = m_Current->Get(member.name);
        if (!child) {
            TMLOG(LogInfo, "Node not found: ", member.name);
            return;
        }
        CurrentScope scope(m_Current, std::move(child));
        object.Serialize(*this);
    }

    // Picks the class in a fixed order: the member's className, then the holder's creator, then
    // the name found in the document. That last one is the value's own text for an unnamed member
    // and its "ClassName" entry for a named one.
    void ProcessSharedGroup(const Member<>& member, ObjectHolder& holder) override {
        shared_ptr<json::Value> source = m_Current;
        if (!member.name.IsEmpty()) {
            source = m_Current->Get(member.name);
            if (!source) {
                TMLOG(LogInfo, "Node not found: ", member.name);
                return;
            }
        } else if (!holder.create && member.className.IsEmpty()) {
            // Only an unnamed member with neither class nor creator steps down to the first value;
            // otherwise an unnamed one is read from the current value itself.
            source = m_Current->First();
            if (!source) return;
        }
        shared_ptr<Referenced> object;
        if (!member.className.IsEmpty()) {
            m_Factory.Create(object, member.className, holder.baseType);
        } else if (holder.create) {
            object = holder.create(holder.target);
        } else {
            const TDesC8 className = member.name.IsEmpty() ? source->GetText() : source->GetTextOf("ClassName");
            if (!className.IsEmpty()) m_Factory.Create(object, className, holder.baseType);
        }
        // Without an object the holder is not assigned, so the member stays as it was.
        if (!object) return;
        holder.Assign(object);
        CurrentScope scope(m_Current, std::move(source));
        holder.serialize(holder, *this);
    }

    void ProcessArray(const Member<>& member, IContainerIO& container) override { ReadArray(member, container, false); }
    void ProcessArrayInPlace(const Member<>& member, IContainerIO& container) override {
        ReadArray(member, container, true);
    }

private:
    // The text of a member by its flags; empty when the key is missing. The
    // view lives in the document, which outlives the cursor.
    template <class V>
    TDesC8 Lookup(const Member<V>& member) const {
        // ElementName is tested first and ignores the member's name: it yields the first key of
        // the current value, not a text stored under a key.
        if (member.flags & MemberFlags::ElementName) {
            const shared_ptr<json::Node> members = m_Current->GetNode();
            return members && !members->members.empty() ? members->members.front().key.Des() : TDesC8();
        }
        if (member.flags & MemberFlags::Attribute) return m_Current->GetTextOf(member.name);
        if (member.name.IsEmpty()) return m_Current->GetText();
        const shared_ptr<json::Value> value = m_Current->Get(member.name);
        return value ? value->GetText() : TDesC8();
    }

    static int32_t ReserveCount(int64_t count) {
        // Clamps before narrowing, as a plain cast could wrap: -1 becomes 0 and 3000000000 becomes
        // 2147483647.
        return int32_t(std::clamp<int64_t>(count, 0, std::numeric_limits<int32_t>::max()));
    }

    void ReadArray(const Member<>& member, IContainerIO& container, bool inPlace) {
        const shared_ptr<json::Value> parent = m_Current;
        const shared_ptr<json::Value> array = member.name.IsEmpty() ? parent : parent->Get(member.name);
        if (!array) return;
        if (inPlace) {
            // The count only sizes the container; the loop below follows the real number of items.
            // In place, a missing or non-positive size skips Reserve altogether.
            const shared_ptr<json::Value> size = array->FindDeep("ArraySize");
            const int64_t count = size ? size->GetInt64() : 0;
            if (count > 0) container.Reserve(ReserveCount(count));
        } else {
            container.Reserve(ReserveCount(array->GetInt64()));
        }

        shared_ptr<json::Value> list;
        // With name "Points" and class "Item" the items come from {"Points": {"Item": [...]}};
        // with no class, the value under "Points" is the list itself. An unnamed array without a
        // class uses the entry with the empty key.
        if (!member.className.IsEmpty()) {
            list = array->Get(member.className);
        } else if (member.name.IsEmpty()) {
            list = parent->Get(TDesC8());
            if (!list) TMLOG(LogInfo, "UnnamedArray not found");
        } else {
            list = array;
        }
        // Items are held while they are read; reading never changes an array.
        if (const json::Value::Items* items = list ? list->GetItems() : nullptr) {
            for (size_t i = 0; i < items->size(); ++i) {
                shared_ptr<json::Value> item = (*items)[i];
                CStringA className;
                // Here the item's first key names its class: {"Sphere": {...}} gives "Sphere".
                // Without the flag the class name passed on stays empty.
                if (member.flags & MemberFlags::ItemClassFromTag) {
                    const shared_ptr<json::Node> members = item->GetNode();
                    if (members && !members->members.empty()) className = members->members.front().key;
                }
                CurrentScope scope(m_Current, std::move(item));
                // The empty name makes the element read from the current value, which the scope
                // has just set to this item. The class name is a view of a local string, valid
                // only during this call.
                container.ReadAppend(*this, Member<>{TDesC8(), className.Des(), member.flags, nullptr, nullptr, nullptr});
            }
        }

        // The member read goes from its parent: the first one of that key,
        // which is the one Get found (shared null values are not confused).
        if (!inPlace && !member.name.IsEmpty()) {
            // Removing the array lets repeated keys be read in turn: with {"A": [1], "A": [2]} the
            // first read of "A" takes [1] and the next finds [2]. It also happens when no item
            // list was found, but not for in-place or unnamed arrays.
            if (const shared_ptr<json::Node> members = parent->GetNode()) {
                auto& list_ = members->members;
                auto it = std::find_if(list_.begin(), list_.end(),
                                       [&](const json::Node::Member& m) { return m.key.Des() == member.name; });
                if (it != list_.end() && it->value == array) list_.erase(it);
            }
        }
    }

    shared_ptr<json::Value> m_Current;  // never null
    IObjectsFactory& m_Factory;
    // May be null; variant members are then left unread.
    IVariantSerializator* m_Variants;
};

}  // namespace private_json_reader

// The factory and the variant serializator are kept as plain pointers, so both must outlive the
// reader.
JsonReader::JsonReader(shared_ptr<json::JsonParser> parser, IObjectsFactory& factory, IVariantSerializator* variants)
    : m_Parser(std::move(parser)), m_Factory(&factory), m_Variants(variants) {}

JsonReader::~JsonReader() = default;

// Without a parser or root any key gives a fresh empty object, so reading goes on and finds no
// members. With a root, a missing key gives whatever Get returns, which operator& then checks.
shared_ptr<json::Value> JsonReader::GetNode(const TDesC8& key) const {
    const shared_ptr<json::Value> root = m_Parser ? m_Parser->GetRoot() : nullptr;
    if (!root) return shared_ptr<json::Value>(new json::Value(json::Value::Object));
    if (key.IsEmpty()) return root;
    return root->Get(key);
}

JsonReader& JsonReader::operator&(const Named& named) {
    shared_ptr<json::Value> node = GetNode(named.key);
    // Must come before the cursor is built, since the cursor uses m_Current without testing it for
    // null.
    TMCHECKM(node, "first_element");
    private_json_reader::Cursor<private_json_reader::DefaultConvertStrategy> cursor(std::move(node), *m_Factory,
                                                                                    m_Variants);
    named.object.Serialize(cursor);
    return *this;
}

}  // namespace mirel::tm
