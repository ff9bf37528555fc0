/*
 * A data provider with a single entry, the variant m_Value, which answers to the name "Value" and
 * to no other. The scalar and text getters check the name, convert whatever the variant holds and
 * report success, so true says that the name matched and not that the held type did. The two
 * pointer getters also demand an exact type and otherwise return null.
 */
#include "DataProvider/ValueProvider.h"

#include "DataProvider/ValueConversions.h"
#include "Serialization/Serializator.h"

namespace mirel::tm::data_provider {

namespace {

bool IsValueName(const TDesC8& name) { return name == TDesC8("Value"); }

}  // namespace

ValueProvider::~ValueProvider() = default;

const TypeDesc* ValueProvider::GetType() const { return TypeOf<ValueProvider>(); }

void ValueProvider::Serialize(ISerializator& serializator) {
    SceneDataProvider::Serialize(serializator);
    serializator.Process(MakeMember("Value", m_Value, MemberFlags::Attribute));
}

TDesC8 ValueProvider::GetType() { return "Value"; }

shared_ptr<SceneDataProvider> ValueProvider::GetItem(const TDesC8& name) {
    // The exact type test must come before the cast, which reads the stored bytes as a shared_ptr.
    // The caller gets a copy that shares ownership.
    if (!IsValueName(name) || m_Value.GetType() != TypeOf<shared_ptr<SceneDataProvider>>()) return nullptr;
    return *static_cast<const shared_ptr<SceneDataProvider>*>(m_Value.GetValuePtr());
}

shared_ptr<SceneDataIterator> ValueProvider::GetItemsIterator(const TDesC8& name) {
    if (!IsValueName(name) || m_Value.GetType() != TypeOf<shared_ptr<SceneDataIterator>>()) return nullptr;
    return *static_cast<const shared_ptr<SceneDataIterator>*>(m_Value.GetValuePtr());
}

bool ValueProvider::GetStringId(const TDesC8& name, CStringA& value) {
    // On a wrong name the output argument keeps its earlier value.
    if (!IsValueName(name)) return false;
    value = m_Value.ToCStringA();
    return true;
}

bool ValueProvider::GetString(const TDesC8& name, CString& value) {
    if (!IsValueName(name)) return false;
    // Wide text is copied directly; only other types take the route through 8-bit text.
    if (const CString* wide = tm_private::HeldValue<CString>(m_Value))
        value = *wide;
    else
        value = CString::FromUtf8(m_Value.ToCStringA());
    return true;
}

bool ValueProvider::GetInt(const TDesC8& name, int32_t& value) {
    if (!IsValueName(name)) return false;
    value = m_Value.ToInt();
    return true;
}

bool ValueProvider::GetReal(const TDesC8& name, float& value) {
    if (!IsValueName(name)) return false;
    value = tm_private::VariantToReal(m_Value);
    return true;
}

bool ValueProvider::GetValue(const TDesC8& name, variant& value) {
    if (!IsValueName(name)) return false;
    value = m_Value;
    return true;
}

}  // namespace mirel::tm::data_provider
