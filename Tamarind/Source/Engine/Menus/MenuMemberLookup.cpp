// The menu's "Get:" member lookup.

#include "Engine/Menus/MenuMemberLookup.h"

#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/ElementSearch.h"
#include "Serialization/MemberFinder.h"

namespace mirel::tm {

namespace {

// Looks at the first and last characters alone and takes off one pair: "(Title)" gives "Title",
// "((a))" gives "(a)", and a single "(" is returned as it is.
TDesC8 StripOuterParentheses(const TDesC8& text) {
    if (text.Length() >= 2 && text[0] == '(' && text[text.Length() - 1] == ')')
        return text.Mid(1, text.Length() - 2);
    return text;
}

}  // namespace

template <class T>
bool GetMenuMemeber(Menu& menu, const SplitResult& name, T& value) {
    // Any other prefix is not meant for this lookup and fails without a warning. The failures
    // below are logged, and a menu without a record counts as an element not found.
    if (name.head != TDesC8("Get")) return false;
    const SplitResult parts = Split(name.tail, ':');
    const TDesC8 typeName(TypeOf<T>()->name);
    shared_ptr<BaseSGElement> element;
    if (shared_ptr<MenuInfo> record = menu.GetMenuInfo())
        element = FindElementByName(shared_ptr<BaseSGElement>(record), StripOuterParentheses(parts.head));
    if (!element) {
        TMLOG(LogWarning, "Menu::GetMemeber ", typeName, " : Element ", parts.head, " not found");
        return false;
    }
    // A one-part name takes a shared functor by its name, not the first one of its type.
    T* found = FindMember<T>(*element, StripOuterParentheses(parts.tail), nullptr, true);
    if (!found) {
        TMLOG(LogWarning, "Menu::GetMemeber ", typeName, " : Memeber ", parts.tail, " not found");
        return false;
    }
    // The caller's value is written only here, so after a false result it still holds what it held
    // before.
    value = *found;
    return true;
}

// The template's body is in this source file, so other sources can link only against the types
// instantiated here. A further type needs its own line.
template bool GetMenuMemeber<Functor>(Menu&, const SplitResult&, Functor&);
template bool GetMenuMemeber<CString>(Menu&, const SplitResult&, CString&);
template bool GetMenuMemeber<CStringA>(Menu&, const SplitResult&, CStringA&);
template bool GetMenuMemeber<float>(Menu&, const SplitResult&, float&);
template bool GetMenuMemeber<int32_t>(Menu&, const SplitResult&, int32_t&);
template bool GetMenuMemeber<TVec3<float>>(Menu&, const SplitResult&, TVec3<float>&);

}  // namespace mirel::tm
