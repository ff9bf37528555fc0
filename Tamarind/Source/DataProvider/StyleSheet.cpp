/*
 * Named style values, kept in a separate table for each kind. Plain values go through Lookup,
 * which reports whether the name exists, and objects through LookupObject, where a miss gives an
 * empty result. GetObject chooses the table from the requested type, while GetItem also gives the
 * found provider a chance to supply a copy of itself.
 */
#include "DataProvider/StyleSheet.h"

#include <cstring>

namespace mirel::tm {

namespace {

// The object kinds a sheet hands out, told by the requested type's name:
// names are interned one per type, so equal names mean the same type. Fonts
// and colour sources belong to areas above this one.
constexpr const char* kFontType = "class tm::shared_ptr<class tm::Font>";
constexpr const char* kElementType = "class tm::shared_ptr<class tm::BaseSGElement>";
// The match is letter for letter, down to the space in "> >"; with another spelling GetObject
// would not find the colour table.
constexpr const char* kColorSourceType = "class tm::shared_ptr<class tm::IUniformSource<class tm::Color> >";

bool IsType(const TypeDesc* type, const char* name) { return type && std::strcmp(type->name, name) == 0; }

// On a miss the value is left untouched, so a caller can set its default beforehand and ignore the
// answer.
template <class V>
bool Lookup(const StyleSheet::Table<V>& table, const TDesC8& name, V& value) {
    const auto found = table.find(name);
    if (found == table.end()) return false;
    value = found->second;
    return true;
}

// The caller cannot tell a missing name from an entry that is itself empty.
template <class V>
V LookupObject(const StyleSheet::Table<V>& table, const TDesC8& name) {
    const auto found = table.find(name);
    return found == table.end() ? V() : found->second;
}

}  // namespace

StyleSheet::~StyleSheet() = default;

const TypeDesc* StyleSheet::GetType() const { return TypeOf<StyleSheet>(); }

// A provider that answers to "clone" hands out that answer in its place. One that does not is
// returned itself, so its users share one object and see each other's changes.
shared_ptr<SceneDataProvider> StyleSheet::GetItem(const TDesC8& name) {
    static constexpr TDesC8 kClone("clone", 5);
    shared_ptr<SceneDataProvider> item = LookupObject(m_Items, name);
    if (!item) return nullptr;
    if (shared_ptr<SceneDataProvider> copy = item->GetItem(kClone)) return copy;
    return item;
}

Functor StyleSheet::GetFunctor(const TDesC8& name) { return LookupObject(m_Functors, name); }

// The same name may stand in several tables, and only the type decides which one is read. A null
// or unlisted type gives null.
shared_ptr<Referenced> StyleSheet::GetObject(const TDesC8& name, IServiceProvider*, const TypeDesc* type) {
    if (IsType(type, kFontType)) return LookupObject(m_Fonts, name);
    if (IsType(type, kElementType)) return LookupObject(m_Elements, name);
    if (IsType(type, kColorSourceType)) return LookupObject(m_GlobalColors, name);
    return nullptr;
}

bool StyleSheet::GetStringId(const TDesC8& name, CStringA& value) { return Lookup(m_StringIds, name, value); }
bool StyleSheet::GetString(const TDesC8& name, CString& value) { return Lookup(m_Strings, name, value); }
bool StyleSheet::GetInt(const TDesC8& name, int32_t& value) { return Lookup(m_Ints, name, value); }
bool StyleSheet::GetReal(const TDesC8& name, float& value) { return Lookup(m_Reals, name, value); }
bool StyleSheet::GetVec2(const TDesC8& name, TVec2<float>& value) { return Lookup(m_Vec2s, name, value); }
bool StyleSheet::GetVec3(const TDesC8& name, TVec3<float>& value) { return Lookup(m_Vec3s, name, value); }
bool StyleSheet::GetRect(const TDesC8& name, TBox2D<int32_t>& value) { return Lookup(m_Rects, name, value); }
bool StyleSheet::GetMatrix(const TDesC8& name, TMatrix4<float>& value) { return Lookup(m_Matrices, name, value); }
bool StyleSheet::GetColor(const TDesC8& name, Color& value) { return Lookup(m_Colors, name, value); }

}  // namespace mirel::tm
