/*
 * Answers name lookups from two sources: a generator's variables and the index of a dynamic key.
 * Both report through the return value and write the output only on success, so a caller's default
 * survives a miss.
 */
#include "Engine/Templates/GeneratorProviders.h"

#include "Engine/Templates/Generator.h"

namespace mirel::tm {

VariableDataProvider::VariableDataProvider(Generator* generator) : m_Generator(generator) {}

VariableDataProvider::~VariableDataProvider() = default;

const TypeDesc* VariableDataProvider::GetType() const { return TypeOf<VariableDataProvider>(); }

void VariableDataProvider::Serialize(ISerializator&) {}

bool VariableDataProvider::GetValue(const TDesC8& name, variant& value) {
    // The lock keeps the generator alive for the whole lookup; once it has expired, every name is
    // a miss.
    const shared_ptr<Generator> generator = m_Generator.lock();
    if (!generator) return false;
    variant found = generator->GetVariable(name);
    if (found.IsEmpty()) return false;
    value = found;
    return true;
}

DynamicKeyIndexDataProvider::~DynamicKeyIndexDataProvider() = default;

const TypeDesc* DynamicKeyIndexDataProvider::GetType() const { return TypeOf<DynamicKeyIndexDataProvider>(); }

void DynamicKeyIndexDataProvider::Serialize(ISerializator&) {}

bool DynamicKeyIndexDataProvider::GetReal(const TDesC8& name, float& value) {
    // Only this exact name is answered, with index 3 given as 3.0.
    if (name != TDesC8("DynamicKeyIndex")) return false;
    value = float(m_KeyIndex);
    return true;
}

}  // namespace mirel::tm
