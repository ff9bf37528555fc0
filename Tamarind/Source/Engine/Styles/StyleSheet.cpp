/*
 * Answers lookups by name against the tables that StyleSheet::Load fills. Plain values come back
 * through an out parameter with a success flag, while objects and functors are returned directly
 * and are empty when the name is unknown. Fonts and global colours are handed out as stored, so
 * callers share them. Scene elements are cloned for each request, so a caller can change its copy
 * without altering the sheet.
 */
#include "Engine/Styles/StyleSheet.h"

#include "Engine/Script/ScriptImpl.h"
#include "Graphics/NativeConverter.h"
#include "SceneGraph/CloneController.h"

namespace mirel::tm {

namespace {

// On a miss the out value is left untouched, so a caller can preset a default and ignore the
// result.
template <class V>
bool Lookup(const StyleSheet::Table<V>& table, const TDesC8& name, V& value) {
    const auto found = table.find(name);
    if (found == table.end()) return false;
    value = found->second;
    return true;
}

template <class V>
V LookupObject(const StyleSheet::Table<V>& table, const TDesC8& name) {
    const auto found = table.find(name);
    return found == table.end() ? V() : found->second;
}

}  // namespace

StyleSheet::StyleSheet() = default;

StyleSheet::StyleSheet(const StyleSheet&) = default;

// The body runs before the members are destroyed, so the sheet lets go of the script runtime while
// its tables, functors included, still exist.
StyleSheet::~StyleSheet() { m_Script = nullptr; }

const TypeDesc* StyleSheet::GetType() const { return TypeOf<StyleSheet>(); }

shared_ptr<SceneDataProvider> StyleSheet::GetItem(const TDesC8& name) {
    static constexpr TDesC8 kClone("clone", 5);
    shared_ptr<SceneDataProvider> item = LookupObject(m_Items, name);
    if (!item) return nullptr;
    // If the item answers "clone" with a provider, the caller gets that one; otherwise the stored
    // item itself is shared between callers.
    if (shared_ptr<SceneDataProvider> copy = item->GetItem(kClone)) return copy;
    return item;
}

Functor StyleSheet::GetFunctor(const TDesC8& name) { return LookupObject(m_Functors, name); }

// The type must be exactly one of the three shared_ptr descriptors tested here; a derived element
// type, for example, gives null.
shared_ptr<Referenced> StyleSheet::GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) {
    if (!type) return nullptr;
    if (type == TypeOf<shared_ptr<Font>>()) return LookupObject(m_Fonts, name);
    if (type == TypeOf<shared_ptr<IUniformSource<Color>>>()) return LookupObject(m_GlobalColors, name);
    if (type != TypeOf<shared_ptr<BaseSGElement>>()) return nullptr;
    const shared_ptr<BaseSGElement> element = LookupObject(m_Elements, name);
    if (!element) return nullptr;
    CloneController controller;
    shared_ptr<BaseSGElement> copy = controller.CloneScene(element);
    // Only the copy is initialised, never the stored element. Without services the clone is
    // returned as CloneScene made it.
    if (copy && services) {
        NodeInitializer initializer(services);
        copy->Accept(initializer);
    }
    return copy;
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
