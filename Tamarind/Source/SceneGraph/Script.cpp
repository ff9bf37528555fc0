/*
 * Reads, writes, copies and merges named lists of statements. SerializeStatements wraps a list in
 * StatementsIO for the serializer; writing moves one position through WriteCurrent and Next, while
 * reading adds slots. Empty entries keep their place in memory and in clones but are passed over
 * in writing. Lookup goes by name and takes the first match, and merging uses it to choose between
 * extending a script and adding one.
 */
#include "SceneGraph/Script.h"

#include "Serialization/StdContainers.h"

namespace mirel::tm::scripts {

namespace {

// The statement list as a container of the reader and writers. Unlike the
// stock object containers, an item that could not be made stays as an empty
// entry, so that the list keeps the document's positions.
class StatementsIO final : public IContainerIO {
public:
    explicit StatementsIO(Statements& statements) noexcept : m_Statements(&statements) {}

    void Next() override { ++m_Index; }
    // Moves m_Index over empty entries but leaves it on the written one, so Next has to follow
    // before another entry can come out. For a list of empty, A, empty, B, the first call stops at
    // 1 and writes A, Next gives 2, and the second call stops at 3 and writes B.
    bool WriteCurrent(ISerializator& serializator, const ISerializator::Member<>&) override {
        while (m_Index < m_Statements->size() && !(*m_Statements)[m_Index]) ++m_Index;
        if (m_Index >= m_Statements->size()) return false;
        shared_ptr<Configuration>& statement = (*m_Statements)[m_Index];
        ISerializator::Member<shared_ptr<Configuration>> member{statement->GetClassName(), TDesC8(), 0, &statement,
                                                               nullptr, nullptr};
        ISerializator::SerializeObject(serializator, member);
        return true;
    }
    // What is written: the entries that are not empty.
    int32_t Size() const override {
        int32_t count = 0;
        for (const shared_ptr<Configuration>& statement : *m_Statements)
            if (statement) ++count;
        return count;
    }
    void Reserve(int32_t count) override { tm_private::ReserveItems(count, *m_Statements); }
    // The entry WriteCurrent would write.
    bool GetCurrentObject(shared_ptr<Referenced>& object) override {
        // A local index, so that looking does not move the position WriteCurrent and Next share.
        size_t index = m_Index;
        while (index < m_Statements->size() && !(*m_Statements)[index]) ++index;
        return tm_private::CountedItem(*m_Statements, index, object);
    }
    void AddObject(const shared_ptr<Referenced>& object) override {
        // An object that is no Configuration makes the cast null and so becomes an empty entry.
        m_Statements->push_back(shared_ptr<Configuration>(dynamic_cast<Configuration*>(object.get())));
    }
    void ReadAppend(ISerializator& serializator, const ISerializator::Member<>& item) override {
        // The slot exists before the item is read into it, so it stays as an empty entry if no
        // object is stored.
        m_Statements->emplace_back();
        Read(serializator, item, m_Statements->size() - 1);
    }
    void ReadPrepend(ISerializator& serializator, const ISerializator::Member<>& item) override {
        m_Statements->emplace(m_Statements->begin());
        Read(serializator, item, 0);
    }
    const TypeDesc* GetItemType() const override { return TypeOf<shared_ptr<Configuration>>(); }

private:
    void Read(ISerializator& serializator, const ISerializator::Member<>& item, size_t index) {
        ISerializator::Member<shared_ptr<Configuration>> member{item.name, item.className, item.flags,
                                                               &(*m_Statements)[index], nullptr, nullptr};
        ISerializator::SerializeObject(serializator, member);
    }

    Statements* m_Statements;
    size_t m_Index = 0;
};

}  // namespace

Configuration::~Configuration() = default;

void SerializeStatements(ISerializator& serializator, Statements& statements) {
    StatementsIO io(statements);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), io);
}

shared_ptr<Script> Script::Clone(CloneController& controller) const {
    shared_ptr<Script> copy(new Script());
    copy->m_Name = m_Name;
    copy->m_Statements.reserve(m_Statements.size());
    for (const shared_ptr<Configuration>& statement : m_Statements)
        copy->m_Statements.push_back(statement ? statement->Clone(controller) : nullptr);
    return copy;
}

void Script::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    SerializeStatements(serializator, m_Statements);
}

shared_ptr<Script> FindScript(const Scripts& scripts, const TDesC8& name) {
    for (const shared_ptr<Script>& script : scripts)
        if (script && TDesC8(script->m_Name) == name) return script;
    return nullptr;
}

// A new name stores the given script itself, not a copy. A known name only adds pointers, so both
// scripts then share those statements; merging a listed script of 3 statements with itself leaves
// 6.
void MergeScript(const shared_ptr<Script>& script, Scripts& scripts) {
    if (!script) return;
    if (const shared_ptr<Script> existing = FindScript(scripts, script->m_Name)) {
        // Copied first: the statements may be appended to the list they come from.
        const Statements added = script->m_Statements;
        existing->m_Statements.insert(existing->m_Statements.end(), added.begin(), added.end());
        return;
    }
    scripts.push_back(script);
}

}  // namespace mirel::tm::scripts
