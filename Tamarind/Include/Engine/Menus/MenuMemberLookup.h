#pragma once
// "Get:" element ":" member names of a menu: the current value of a member of
// an element of the menu scene, found by walking the element's Serialize.
//
//     float time = 0;
//     tm::GetMenuMemeber(menu, tm::Split("Get:Anim:AnimaControl:Time", ':'), time);
//
// Main thread only.

#include "Core/TextView.h"

namespace mirel::tm {

class Menu;

// False when the head is not "Get"; logs at level 2 and answers false when the
// element or the member is missing. Instantiated for Functor, CString,
// CStringA, float, int32_t and TVec3<float>; a variant or material uniform of
// another type throws.
template <class T>
bool GetMenuMemeber(Menu& menu, const SplitResult& name, T& value);

}  // namespace mirel::tm
